// The two built-in title pictures: stream form, colours, layout and the palette block.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "data/embedded.h"

namespace {

// Expands the run-length coded title pictures with a plain decoder that also records how the
// stream was coded, then checks both the pixels and the coding. The fixture decodes its picture
// before each test and stops if the stream is too short, so the tests can read a full screen of
// pixels. The decoder's byte count also marks where the palette block starts. The layout tests
// decode one picture each and judge it by the mean rows of its colours.
constexpr int Width = 320;
constexpr int Height = 240;
constexpr int PixelCount = Width * Height;
// One marker byte and 256 entries of three bytes: 1 + 768.
constexpr int PaletteBlockBytes = 769;

// A reference decoder that also reports how the stream was coded.
struct Decoded {
    std::vector<std::uint8_t> pixels;
    std::size_t streamBytes = 0;  // bytes read up to and including the last pixel's item
    int longestRun = 0;
    int zeroCounts = 0;
    bool truncated = false;  // the stream ran out before the last pixel
    bool runPassesEnd = false;
};

// A byte below 0xC0 is one pixel. Any other byte holds a count in its low six bits, and the next
// byte is the colour: C5 04 gives five pixels of colour 4. A colour of 0xC0 or more therefore
// needs a run even for a single pixel.
Decoded decode(std::span<const std::uint8_t> bytes) {
    Decoded d;
    std::size_t at = 0;
    while (static_cast<int>(d.pixels.size()) < PixelCount) {
        if (at >= bytes.size()) {
            // An early return leaves `streamBytes` at 0, so it is only meaningful when the stream
            // was not truncated.
            d.truncated = true;
            return d;
        }
        const std::uint8_t b = bytes[at++];
        if (b < 0xC0) {
            d.pixels.push_back(b);
            continue;
        }
        // A count byte at the very end has no colour byte after it.
        if (at >= bytes.size()) {
            d.truncated = true;
            return d;
        }
        // A count of zero is taken as 256, so C0 is the longest run and FF gives 63. Such counts
        // are tallied apart, because the pictures must not use them.
        const int count = (b & 0x3F) == 0 ? 256 : (b & 0x3F);
        d.zeroCounts += (b & 0x3F) == 0 ? 1 : 0;
        d.longestRun = std::max(d.longestRun, count);
        const std::uint8_t colour = bytes[at++];
        for (int i = 0; i < count; ++i) {
            // Cuts a run that crosses the end of the screen, so there are never more than
            // PixelCount pixels. The run's two bytes still count as read.
            if (static_cast<int>(d.pixels.size()) == PixelCount) {
                d.runPassesEnd = true;
                break;
            }
            d.pixels.push_back(colour);
        }
    }
    d.streamBytes = at;
    return d;
}

// The mean row of the pixels of one colour, or -1 when it does not occur.
double meanRow(const std::vector<std::uint8_t>& pixels, std::uint8_t colour) {
    double sum = 0;
    int count = 0;
    for (int i = 0; i < PixelCount; ++i) {
        if (pixels[i] == colour) {
            // Whole-number division gives the row: pixel 700 is in row 700 / 320 = 2.
            sum += i / Width;
            ++count;
        }
    }
    return count == 0 ? -1 : sum / count;
}

struct PictureCase {
    const char* file;
    // The exact set: a listed colour that never occurs fails the test just as an extra one does.
    std::set<int> colours;
    int trailingBytes;  // after the palette block: the zero byte behind the first picture
};

void PrintTo(const PictureCase& c, std::ostream* out) {
    *out << c.file;
}

const PictureCase PictureCases[] = {
    {"title1.rle", {0, 4, 14}, 1},
    {"title2.rle", {0, 2, 10, 16}, 0},
};

class TitlePicture : public testing::TestWithParam<PictureCase> {
protected:
    void SetUp() override {
        bytes = data::embeddedFile(GetParam().file);
        decoded = decode(bytes);
        // Fatal, so that no test body runs on a partly filled screen.
        ASSERT_FALSE(decoded.truncated) << "the stream ends before the last pixel";
    }
    std::span<const std::uint8_t> bytes;
    Decoded decoded;
};

TEST_P(TitlePicture, StreamCodesExactlyOneScreenWithShortRuns) {
    EXPECT_EQ(decoded.pixels.size(), static_cast<std::size_t>(PixelCount));
    EXPECT_FALSE(decoded.runPassesEnd);
    EXPECT_EQ(decoded.zeroCounts, 0);
    EXPECT_LE(decoded.longestRun, 63);
}

TEST_P(TitlePicture, UsesOnlyItsColoursAndLeavesTheTextLineBlack) {
    std::set<int> used;
    for (int i = 0; i < PixelCount; ++i) {
        used.insert(decoded.pixels[i]);
        // The last six rows, 234 to 239, stay at colour 0. The assertion stops at the first wrong
        // pixel instead of reporting thousands.
        if (i / Width >= 234) {
            ASSERT_EQ(decoded.pixels[i], 0) << "at column " << i % Width << " row " << i / Width;
        }
    }
    EXPECT_EQ(used, GetParam().colours);
}

TEST_P(TitlePicture, PaletteBlockFollowsTheStream) {
    // The exact size must be settled first, since the block is indexed below without further
    // checks.
    ASSERT_EQ(bytes.size(), decoded.streamBytes + PaletteBlockBytes + GetParam().trailingBytes);
    const std::span<const std::uint8_t> block = bytes.subspan(decoded.streamBytes);
    EXPECT_EQ(block[0], 0x0C);
    // The colours the pictures use, from the program's fixed colours, 6-bit levels times 4.
    const std::map<int, std::array<int, 3>> used = {
        {0, {0, 0, 0}},     {2, {0, 21, 0}},    {4, {30, 0, 0}},
        {10, {10, 63, 10}}, {14, {63, 63, 10}}, {16, {63, 0, 0}},
    };
    for (const auto& [entry, rgb] : used) {
        for (int k = 0; k < 3; ++k) {
            // Entry 16 starts at byte 1 + 48 = 49 of the block. A full level of 63 is stored as
            // 252, not 255.
            EXPECT_EQ(block[1 + 3 * entry + k], rgb[k] * 4) << "entry " << entry;
        }
    }
    // Every entry the program loads matches its palette, where that file is built in.
    const auto palette = data::embeddedFile("palette.bin");
    // An empty palette skips the loop, and the limit of 768 keeps 1 + i inside the block.
    for (std::size_t i = 0; i < palette.size() && i < 768; ++i) {
        EXPECT_EQ(block[1 + i], palette[i] * 4) << "entry " << i / 3;
    }
    if (GetParam().trailingBytes == 1) {
        EXPECT_EQ(bytes.back(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, TitlePicture, testing::ValuesIn(PictureCases),
                         [](const testing::TestParamInfo<PictureCase>& info) {
                             // Keeps "title1" or "title2" and drops the extension, whose dot is
                             // not allowed in a test name.
                             return std::string(info.param.file).substr(0, 6);
                         });

TEST(TitleLayout, CreditsHaveScriptInTheUpperThirdAndRedLetteringBelowTheMiddle) {
    const Decoded d = decode(data::embeddedFile("title1.rle"));
    // `meanRow` reads a full screen without checking the size, so a short picture must stop here.
    ASSERT_EQ(d.pixels.size(), static_cast<std::size_t>(PixelCount));
    const double script = meanRow(d.pixels, 14);
    const double lettering = meanRow(d.pixels, 4);
    // A missing colour gives -1, which would pass the upper limit of row 80 below.
    EXPECT_GE(script, 0);
    EXPECT_LT(script, Height / 3.0);
    EXPECT_GT(lettering, Height / 2.0);
}

TEST(TitleLayout, TitleCardHasTheNameOnTopAndDarkLetteringBetweenScriptLines) {
    const Decoded d = decode(data::embeddedFile("title2.rle"));
    ASSERT_EQ(d.pixels.size(), static_cast<std::size_t>(PixelCount));
    const double name = meanRow(d.pixels, 10);
    const double lettering = meanRow(d.pixels, 2);
    EXPECT_GE(name, 0);
    EXPECT_LT(name, Height / 3.0);
    EXPECT_GT(lettering, name);
    // Red script both above and below the dark green line.
    int above = 0;
    int below = 0;
    for (int i = 0; i < PixelCount; ++i) {
        // Splits the red pixels at the mean row of the dark lettering; a pixel exactly on that row
        // counts as below.
        if (d.pixels[i] == 16) {
            (i / Width < lettering ? above : below) += 1;
        }
    }
    EXPECT_GT(above, 0);
    EXPECT_GT(below, above) << "two of the three script lines belong below the dark line";
}

}  // namespace
