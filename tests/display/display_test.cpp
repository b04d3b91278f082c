// The display stand-in: pages, flips, clears, plane stores, palette, text and pictures.
#include "display/display.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "data/embedded.h"
#include "display/recording_platform.h"

namespace {

using display::Display;
using testing_support::RecordingPlatform;

// Drives the display through a RecordingPlatform and checks the outcome directly in the adapter's
// pixels, palette and start register. Most tests begin with readyDisplay, which leaves page 0
// shown and page 1 as the drawing page, and many then flood the pixels with a marker value so that
// untouched pixels stand out. The plane and DAC tests use a bare Adapter and need no platform.
// pixelAt sees memory as one byte per pixel, page after page, while text and plane stores use
// offsets that each cover four pixels.
constexpr std::size_t PagePixels = display::PagePixels;

// Dirties the pixels with 0x55 before initialising, so that the clearing done by initDisplay can
// be observed. A failed initialisation is reported, but the display is still returned. The
// platform stays with the caller, who reads its records afterwards.
std::unique_ptr<Display> readyDisplay(RecordingPlatform& platform) {
    auto d = std::make_unique<Display>();
    std::fill(d->adapter.pixels.begin(), d->adapter.pixels.end(), std::uint8_t{0x55});
    EXPECT_TRUE(display::initDisplay(*d, platform));
    return d;
}

// The linear index is page, then row, then column: page 1, x 12, y 10 is 76800 + 3200 + 12 =
// 80012. The coordinates are not checked, so callers must stay inside the three pages.
std::uint8_t pixelAt(const Display& d, int page, int x, int y) {
    return d.adapter
        .pixels[static_cast<std::size_t>(page) * PagePixels +
                static_cast<std::size_t>(y) * display::Width + static_cast<std::size_t>(x)];
}

TEST(Pages, InitDisplayClearsAllPagesShowsPageZeroAndDrawsIntoPageOne) {
    RecordingPlatform platform;
    const auto d = readyDisplay(platform);
    EXPECT_EQ(display::shownPage(d->adapter), 0);
    EXPECT_EQ(d->drawingPage, 1);
    EXPECT_EQ(std::count(d->adapter.pixels.begin(), d->adapter.pixels.end(), 0),
              static_cast<long>(d->adapter.pixels.size()));
    EXPECT_EQ(d->depth.size(), static_cast<std::size_t>(display::DepthEntries));
    // Comparing the whole list also proves that the mode was set exactly once.
    EXPECT_EQ(platform.modes, std::vector<std::uint8_t>{0x13});
    ASSERT_NE(platform.video, nullptr);
    const platform::ShownFrame shown = platform.video->shownFrame();
    // Addresses are compared, not contents: the frame must view the adapter's own memory, so that
    // later drawing shows through it without a copy.
    EXPECT_EQ(shown.pixels.data(), d->adapter.pixels.data());
    EXPECT_EQ(shown.pixels.size(), PagePixels);
    EXPECT_EQ(shown.palette.data(), d->adapter.dac.data());
    EXPECT_EQ(shown.palette.size(), 3u * 256);
}

TEST(Pages, InitDisplayFailsWithoutDepthBufferAndLeavesTheModeAlone) {
    RecordingPlatform platform;
    platform.refuseDepthBuffer = true;
    Display d;
    EXPECT_FALSE(display::initDisplay(d, platform));
    // The refused buffer must be noticed before any mode change, so a failed start leaves the
    // screen as it was.
    EXPECT_TRUE(platform.modes.empty());
    EXPECT_TRUE(d.depth.empty());
}

TEST(Pages, ShowDrawingPageCyclesShownAndDrawingPages) {
    RecordingPlatform platform;
    const auto d = readyDisplay(platform);
    // Drawing stays one page ahead of the shown page, modulo 3. Starting from shown 0 and drawing
    // 1, the third flip wraps the shown page to 0 and the fourth repeats the first.
    constexpr int Shown[] = {1, 2, 0, 1};
    constexpr int Drawing[] = {2, 0, 1, 2};
    // High bytes of the page starts 0, 0x4B00 and 0x9600. Their low bytes are zero, so the high
    // byte alone tells the pages apart.
    constexpr std::uint8_t StartHigh[] = {0x4B, 0x96, 0x00, 0x4B};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "after " << i + 1 << " flips");
        display::showDrawingPage(*d, platform);
        EXPECT_EQ(display::shownPage(d->adapter), Shown[i]);
        EXPECT_EQ(d->drawingPage, Drawing[i]);
        EXPECT_EQ(d->adapter.startHigh.load(), StartHigh[i]);
        // The page handed over, and the screen from then on, is the one just shown.
        const std::uint8_t* page = d->adapter.pixels.data() + Shown[i] * PagePixels;
        ASSERT_EQ(platform.shownFrames.size(), static_cast<std::size_t>(i) + 1);
        EXPECT_EQ(platform.shownFrames.back().pixels.data(), page);
        EXPECT_EQ(platform.shownFrames.back().pixels.size(), PagePixels);
        EXPECT_EQ(platform.shownFrames.back().palette.data(), d->adapter.dac.data());
        EXPECT_EQ(platform.video->shownFrame().pixels.data(), page);
    }
}

TEST(Pages, ClearFrameTouchesOnlyTheSceneAreaOfTheDrawingPage) {
    RecordingPlatform platform;
    const auto d = readyDisplay(platform);
    // The markers differ from what clearing writes, 0 for pixels and 0xFFFF for depth, so both
    // missed and stray writes can be seen.
    std::fill(d->adapter.pixels.begin(), d->adapter.pixels.end(), std::uint8_t{7});
    std::fill(d->depth.begin(), d->depth.end(), std::uint16_t{5});
    display::clearFrame(*d);
    for (int page = 0; page < 3; ++page) {
        for (int y = 0; y < display::Height; ++y) {
            const std::uint8_t expected = (page == 1 && y < display::SceneRows) ? 0 : 7;
            for (int x = 0; x < display::Width; ++x) {
                // Compared by hand so that the first wrong pixel ends the test with a single
                // message.
                if (pixelAt(*d, page, x, y) != expected) {
                    FAIL() << "page " << page << " (" << x << ", " << y << ") is "
                           << int{pixelAt(*d, page, x, y)} << ", expected " << int{expected};
                }
            }
        }
    }
    EXPECT_EQ(std::count(d->depth.begin(), d->depth.end(), 0xFFFF),
              static_cast<long>(display::DepthEntries));
}

TEST(Adapter, ByteStoreWritesEverySelectedPlaneAtThatOffset) {
    // Covers all 16 plane combinations, including mask 0, which must write nothing.
    for (int mask = 0; mask < 16; ++mask) {
        SCOPED_TRACE(testing::Message() << "mask " << mask);
        auto adapter = std::make_unique<display::Adapter>();
        display::selectPlanes(*adapter, static_cast<std::uint8_t>(mask));
        constexpr std::uint32_t Offset = 0x4B00 + 80 * 10 + 3;  // page 1, row 10, x 12 to 15
        display::storeByte(*adapter, Offset, 9);
        for (int plane = 0; plane < 4; ++plane) {
            // An offset covers four neighbouring pixels, one per plane. Here it is 19200 + 800 + 3
            // = 20003, so the pixels are 80012 to 80015, and mask 5 sets the first and third of
            // them.
            EXPECT_EQ(adapter->pixels[4 * Offset + plane], ((mask >> plane) & 1) ? 9 : 0);
        }
        // The total over all pages catches writes that land outside those four pixels.
        EXPECT_EQ(std::count(adapter->pixels.begin(), adapter->pixels.end(), 9),
                  std::popcount(static_cast<unsigned>(mask)));
    }
}

TEST(Adapter, StoresPastTheThreePagesAreDropped) {
    auto adapter = std::make_unique<display::Adapter>();
    display::selectPlanes(*adapter, 0x0F);
    // This is the first offset after page 2, and the next store uses the largest 16-bit offset.
    display::storeByte(*adapter, 3 * 0x4B00, 9);
    display::storeByte(*adapter, 0xFFFF, 9);
    EXPECT_EQ(std::count(adapter->pixels.begin(), adapter->pixels.end(), 9), 0);
}

struct PaletteCase {
    int entry;
    std::uint8_t red, green, blue;
};
// Many cases sit on both sides of a band edge, such as 21 and 22, 95 and 96 or 223 and 224, where
// a band one entry too long or too short would show.
constexpr PaletteCase PaletteCases[] = {
    {0, 0, 0, 0},      {1, 0, 0, 24},     {15, 63, 63, 50}, {21, 35, 35, 35},
    {22, 0, 34, 27},   {31, 0, 34, 27},   {32, 0, 34, 27},  {95, 0, 3, 2},
    {96, 2, 2, 2},     {159, 2, 2, 2},    {160, 2, 2, 2},   {223, 63, 63, 63},
    {224, 63, 63, 63}, {231, 63, 63, 63}, {232, 0, 0, 0},   {255, 0, 0, 0},
};

TEST(Palette, SetPaletteLoadsTheBandsAndLeavesTheTopEntries) {
    RecordingPlatform platform;
    const auto d = readyDisplay(platform);
    display::setPalette(*d);
    const auto& dac = d->adapter.dac;
    for (const PaletteCase& c : PaletteCases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.entry);
        EXPECT_EQ(dac[3 * c.entry], c.red);
        EXPECT_EQ(dac[3 * c.entry + 1], c.green);
        EXPECT_EQ(dac[3 * c.entry + 2], c.blue);
    }
    for (int i = 96; i < 160; ++i) {
        // Entries 96 to 159 must repeat all three levels of entry 160, the dark end of the ramp
        // that begins there.
        EXPECT_TRUE(std::equal(&dac[3 * i], &dac[3 * i + 3], &dac[3 * 160])) << "entry " << i;
    }
    // The ramps are monotonic: model B darkens upwards, model A brightens upwards.
    for (int i = 33; i < 96; ++i) {
        // Equal neighbours are allowed: 64 entries go from green 34 down to 3, only 32 distinct
        // levels, so some must repeat.
        EXPECT_LE(dac[3 * i + 1], dac[3 * (i - 1) + 1]) << "entry " << i;
    }
    for (int i = 161; i < 224; ++i) {
        EXPECT_GE(dac[3 * i], dac[3 * (i - 1)]) << "entry " << i;
    }
}

TEST(Palette, DacIndexAdvancesAfterEveryThirdWriteAndWraps) {
    auto adapter = std::make_unique<display::Adapter>();
    // Entry 255 occupies bytes 765 to 767, so the first three writes fill it and the next three
    // must land in entry 0, leaving the index at 1.
    display::setDacWriteIndex(*adapter, 255);
    for (std::uint8_t level : {1, 2, 3, 4, 5, 6}) {
        display::writeDacData(*adapter, level);
    }
    EXPECT_EQ(adapter->dac[765], 1);
    EXPECT_EQ(adapter->dac[767], 3);
    EXPECT_EQ(adapter->dac[0], 4);
    EXPECT_EQ(adapter->dac[2], 6);
    EXPECT_EQ(adapter->dacWriteIndex, 1);
}

// Copies the characters, embedded zeros included. A temporary result lives until the end of the
// full expression, long enough for the drawText call it is passed to.
std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Text, LoopMessageFillsColumns64To255OfRows235To239) {
    RecordingPlatform platform;
    const auto d = readyDisplay(platform);
    std::fill(d->adapter.pixels.begin(), d->adapter.pixels.end(), std::uint8_t{0xEE});
    d->textColour = 1;
    d->drawingPage = 0;
    const auto message = bytes("THE DEMO WILL LOOP ENDLESSLY UNTIL YOU PRESS ESC");
    // Offsets count from the drawing page, here page 0, so one loop reaches all three pages.
    // 0x4980 is 235 * 80 + 16, which is row 235 at x 64, and each further offset adds 0x4B00. The
    // 48 characters at four pixels each end at x 255.
    for (const std::uint32_t offset : {0x4980u, 0x9480u, 0xDF80u}) {
        display::drawText(*d, message, offset);
    }
    for (int page = 0; page < 3; ++page) {
        int lit = 0;
        for (int y = 0; y < display::Height; ++y) {
            for (int x = 0; x < display::Width; ++x) {
                const std::uint8_t p = pixelAt(*d, page, x, y);
                const bool inside = x >= 64 && x <= 255 && y >= 235;
                if (!inside) {
                    ASSERT_EQ(p, 0xEE) << "page " << page << " (" << x << ", " << y << ")";
                } else {
                    // A cell is opaque: its unlit pixels are written as 0, so no 0xEE may survive
                    // inside the text area.
                    ASSERT_TRUE(p == 0 || p == 1)
                        << "page " << page << " (" << x << ", " << y << ") is " << int{p};
                    lit += p;
                    if (x % 4 == 3) {
                        ASSERT_EQ(p, 0) << "the fourth column of a cell is blank";
                    }
                }
            }
        }
        // Guards against a message drawn entirely as blank cells, which would pass the checks
        // above.
        EXPECT_GT(lit, 200) << "page " << page;
    }
}

TEST(Text, GlyphRowsFollowTheFontBits) {
    RecordingPlatform platform;
    const auto d = readyDisplay(platform);
    d->drawingPage = 0;
    d->textColour = 15;
    display::drawText(*d, bytes("A_#"), 0);
    // Bit 0 is the leftmost column: 7 lights columns 0 to 2, while 5 lights columns 0 and 2. Bit 3
    // is clear in each row, which keeps the fourth column dark.
    constexpr std::uint8_t A[] = {7, 5, 7, 5, 5};
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 4; ++column) {
            SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
            EXPECT_EQ(pixelAt(*d, 0, column, row), ((A[row] >> column) & 1) ? 15 : 0);
            EXPECT_EQ(pixelAt(*d, 0, 4 + column, row), 15);  // the underscore is a solid block
            EXPECT_EQ(pixelAt(*d, 0, 8 + column, row), 0);   // '#' has no glyph
        }
    }
}

TEST(Text, TextEndsAtAnyByteOutside32To127) {
    // Each text starts with the byte that must end it, so not even the letters after it may be
    // drawn. The explicit length keeps the leading zero byte in the view, and the split literals
    // stop the hex escapes from swallowing the letters A and B as digits.
    for (const std::string_view text : {std::string_view("\0AB", 3), std::string_view("\nAB"),
                                        std::string_view("\x80"
                                                         "AB"),
                                        std::string_view("\x1f"
                                                         "A")}) {
        RecordingPlatform platform;
        const auto d = readyDisplay(platform);
        std::fill(d->adapter.pixels.begin(), d->adapter.pixels.end(), std::uint8_t{0xEE});
        display::drawText(*d, bytes(text), 0);
        EXPECT_EQ(std::count(d->adapter.pixels.begin(), d->adapter.pixels.end(), 0xEE),
                  static_cast<long>(d->adapter.pixels.size()));
    }
}

TEST(Text, TextRunningPastTheLastPageStopsAtItsEnd) {
    RecordingPlatform platform;
    const auto d = readyDisplay(platform);
    d->drawingPage = 2;
    const std::vector<std::uint8_t> text(20, '_');
    // Ten cells fill x 280 to 319 of the last row. The other ten, and the lower rows of every
    // cell, would fall past the end of the pixels and must be dropped.
    display::drawText(*d, text, 239 * 80 + 70);  // the last row of page 2, ten cells from its end
    // textColour is not set in this test, so the value 15 also depends on the display's initial
    // text colour.
    EXPECT_EQ(pixelAt(*d, 2, 319, 239), 15);
    EXPECT_EQ(pixelAt(*d, 2, 280, 239), 15);
}

TEST(Picture, AllZeroStreamGivesABlackPage) {
    RecordingPlatform platform;
    const auto d = readyDisplay(platform);
    std::fill(d->adapter.pixels.begin(), d->adapter.pixels.end(), std::uint8_t{0xEE});
    // A zero byte paints a single pixel, so a full page takes PagePixels bytes. The picture lands
    // on page 0 even though page 1 is the drawing page.
    display::decodePicture(*d, std::vector<std::uint8_t>(PagePixels, 0));
    EXPECT_EQ(std::count(d->adapter.pixels.begin(), d->adapter.pixels.begin() + PagePixels, 0),
              static_cast<long>(PagePixels));
    EXPECT_EQ(d->adapter.pixels[PagePixels], 0xEE);
}

TEST(Picture, RunsOf63AreCutAtTheLastPixelAndNothingAfterIsRead) {
    RecordingPlatform platform;
    const auto d = readyDisplay(platform);
    std::fill(d->adapter.pixels.begin(), d->adapter.pixels.end(), std::uint8_t{0xEE});
    std::vector<std::uint8_t> stream;
    // 0xFF is a run of 63, the largest count its low six bits can hold. The page's 76800 pixels
    // need 1220 runs, which make 76860, so only 3 pixels of the last run may be painted.
    for (std::size_t pixels = 0; pixels < PagePixels; pixels += 63) {
        stream.insert(stream.end(), {0xFF, 0x05});
    }
    stream.insert(stream.end(), {0xC0, 0x09, 0xC0, 0x09});  // would reach page 1 if read
    display::decodePicture(*d, stream);
    EXPECT_EQ(std::count(d->adapter.pixels.begin(), d->adapter.pixels.begin() + PagePixels, 5),
              static_cast<long>(PagePixels));
    EXPECT_EQ(std::count(d->adapter.pixels.begin() + PagePixels, d->adapter.pixels.end(), 0xEE),
              static_cast<long>(2 * PagePixels));
}

TEST(Picture, RunCountZeroPaintsTwoHundredFiftySixPixelsAcrossRowEnds) {
    RecordingPlatform platform;
    const auto d = readyDisplay(platform);
    std::fill(d->adapter.pixels.begin(), d->adapter.pixels.end(), std::uint8_t{0xEE});
    // 200 single pixels, then one run of 256 that crosses from row 0 into row 1, then a
    // colour above 0xBF as a run of one.
    std::vector<std::uint8_t> stream(200, 3);
    // The run covers pixels 200 to 455, and 455 - 320 puts its end at column 135 of row 1. Bytes
    // from 0xC0 up introduce a run, so the colour 0xD0 has to follow a count of one, 0xC1.
    stream.insert(stream.end(), {0xC0, 0x07, 0xC1, 0xD0});
    display::decodePicture(*d, stream);
    EXPECT_EQ(pixelAt(*d, 0, 199, 0), 3);
    EXPECT_EQ(pixelAt(*d, 0, 200, 0), 7);
    EXPECT_EQ(pixelAt(*d, 0, 319, 0), 7);
    EXPECT_EQ(pixelAt(*d, 0, 135, 1), 7);  // pixel 455, the run's last
    EXPECT_EQ(pixelAt(*d, 0, 136, 1), 0xD0);
    EXPECT_EQ(pixelAt(*d, 0, 137, 1), 0xEE);  // the stream ended there
}

TEST(Picture, TruncatedStreamStopsWithoutReadingPastItsEnd) {
    RecordingPlatform platform;
    const auto d = readyDisplay(platform);
    std::fill(d->adapter.pixels.begin(), d->adapter.pixels.end(), std::uint8_t{0xEE});
    // A run item whose colour byte is missing.
    const std::vector<std::uint8_t> stream = {1, 2, 0xC5};
    display::decodePicture(*d, std::span(stream.data(), stream.size()));
    EXPECT_EQ(pixelAt(*d, 0, 0, 0), 1);
    EXPECT_EQ(pixelAt(*d, 0, 1, 0), 2);
    // The run announces five pixels but has no colour, so none of them may be painted.
    EXPECT_EQ(pixelAt(*d, 0, 2, 0), 0xEE);
}

TEST(Picture, BuiltInTitlesDecodeWithBlackTextLine) {
    RecordingPlatform platform;
    for (const char* name : {"title1.rle", "title2.rle"}) {
        SCOPED_TRACE(name);
        // A new display for each title keeps the second from passing on pixels left by the first.
        const auto d = readyDisplay(platform);
        std::fill(d->adapter.pixels.begin(), d->adapter.pixels.end(), std::uint8_t{0xEE});
        display::decodePicture(*d, data::embeddedFile(name));
        // No marker may remain, so each title must paint the whole page and cannot use colour 0xEE
        // itself.
        EXPECT_EQ(
            std::count(d->adapter.pixels.begin(), d->adapter.pixels.begin() + PagePixels, 0xEE), 0);
        // Covers the five rows where the loop message is drawn, 235 to 239, and one row above
        // them.
        for (int y = 234; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                ASSERT_EQ(pixelAt(*d, 0, x, y), 0) << "(" << x << ", " << y << ")";
            }
        }
    }
}

}  // namespace
