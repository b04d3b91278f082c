// The real window under an X server without a screen (Xvfb), with and without a window
// manager, driven by xdotool: fullscreen and back, pause, screenshots and the size that fits.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/program_run.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

enum class Manager { None, Openbox };

struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // red, green, blue
    std::uint32_t at(int x, int y) const {
        const std::uint8_t* p = &pixels[3 * (static_cast<std::size_t>(y) * width + x)];
        return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
};

// Any PNG as 8-bit RGB; empty when it cannot be read.
Rgb readRgb(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Rgb rgb;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return rgb;
    }
    image.format = PNG_FORMAT_RGB;
    rgb.width = static_cast<int>(image.width);
    rgb.height = static_cast<int>(image.height);
    rgb.pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.pixels.data(), 0, nullptr) == 0) {
        return {};
    }
    return rgb;
}

// An X server of its own for one test, a window manager on it if asked, and the program
// running in the background in a scratch folder.
class XSession {
public:
    XSession(const std::string& name, const std::string& screen, Manager manager)
        : dir_(scratch(name)) {
        const std::string line = "Xvfb -displayfd 1 -nolisten tcp -screen 0 " + screen +
                                 " 2>/dev/null & echo $! >'" + (dir_ / "xvfb.pid").string() + "'";
        FILE* pipe = popen(line.c_str(), "r");
        int number = -1;
        if (pipe != nullptr && std::fscanf(pipe, "%d", &number) == 1) {
            display_ = ":" + std::to_string(number);
        }
        if (pipe != nullptr) {
            pclose(pipe);
        }
        if (manager == Manager::Openbox && !display_.empty()) {
            shell("openbox >/dev/null 2>&1 & echo $! >openbox.pid");
            // Up once it names its window on the root.
            for (int i = 0;
                 i < 100 && shell("xprop -root _NET_SUPPORTING_WM_CHECK 2>&1").find("window id") ==
                                std::string::npos;
                 ++i) {
                std::this_thread::sleep_for(20ms);
            }
        }
    }
    ~XSession() {
        runIn(dir_, "for f in starwake openbox xvfb; do [ -f $f.pid ] && kill $(cat $f.pid); done");
    }
    bool isUp() const { return !display_.empty(); }
    const std::filesystem::path& dir() const { return dir_; }

    // A command on this display in the scratch folder; its output.
    std::string shell(const std::string& command) const {
        const CommandRun run = runShell(
            "cd '" + dir_.string() + "' && export DISPLAY=" + display_ + " && " + command, dir_);
        return run.out;
    }
    void start(const std::string& arguments) {
        // The status goes to a file as the program ends.
        // A home of its own: nothing the program saves by default lands in the user's.
        shell("( env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy HOME=\"$PWD\" XDG_CONFIG_HOME= " +
              std::string(STARWAKE_EXE) + " " + arguments +
              " >out.txt 2>err.txt </dev/null & echo $! >starwake.pid; wait $!; echo $? "
              ">status.txt ) >/dev/null 2>&1 & true");
        for (int i = 0; i < 200 && window().empty(); ++i) {
            std::this_thread::sleep_for(20ms);
        }
    }
    std::string window() const {
        const std::string id = shell("xdotool search --onlyvisible --name '^Starwake' | head -1");
        return id.substr(0, id.find('\n'));
    }
    void key(const std::string& keys) { shell("xdotool key --window " + window() + " " + keys); }
    // x, y, width, height of the window on screen.
    std::vector<int> geometry() const {
        const std::string out = shell("xwininfo -id " + window() +
                                      " | awk '/Absolute upper-left|Width:|Height:/ {print $NF}'");
        std::vector<int> values;
        for (std::size_t at = 0; at < out.size();) {
            const std::size_t end = out.find('\n', at);
            values.push_back(std::stoi(out.substr(at, end - at)));
            at = end == std::string::npos ? out.size() : end + 1;
        }
        return values;
    }
    Rgb screenshot(const std::string& name) const {
        shell("import -window root " + name);
        return readRgb((dir_ / name).string());
    }
    std::string title() const { return shell("xdotool getwindowname " + window()); }
    // Waits for the program to end; its exit status, or -1 when it did not end in time.
    int wait(std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            const std::string status = readFile(dir_ / "status.txt");
            if (!status.empty() && status.back() == '\n') {
                return std::stoi(status);
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }
    std::string out() const { return readFile(dir_ / "out.txt"); }
    std::string err() const { return readFile(dir_ / "err.txt"); }

private:
    std::filesystem::path dir_;
    std::string display_;
};

bool hasXvfb() {
    return isOnPath("Xvfb") && isOnPath("xdotool") && isOnPath("import") && isOnPath("xwininfo");
}

class WindowTest : public testing::TestWithParam<Manager> {
protected:
    void SetUp() override {
        if (!STARWAKE_WITH_SDL) {
            GTEST_SKIP() << "this build of the program has no window";
        }
        if (!hasXvfb()) {
            GTEST_SKIP() << "Xvfb, xdotool, xwininfo or imagemagick's import is not installed";
        }
        if (GetParam() == Manager::Openbox && !isOnPath("openbox")) {
            GTEST_SKIP() << "openbox is not installed";
        }
    }
    std::string name(const std::string& test) const {
        return "window-" + test + (GetParam() == Manager::Openbox ? "-openbox" : "-bare");
    }
};

// The white pixels of the host line's text in a screenshot: the line sits in a box at the
// picture's top left, the text from page pixel (4, 4) on, `scale` screen pixels each.
int hostLinePixels(const Rgb& screen, int left, int top, int scale, int firstRow = 4) {
    int lit = 0;
    for (int y = top + firstRow * scale; y < top + (firstRow + 5) * scale; ++y) {
        for (int x = left + 4 * scale; x < left + 60 * scale; ++x) {
            lit += screen.at(x, y) == 0xFFFFFF ? 1 : 0;
        }
    }
    return lit;
}

TEST_P(WindowTest, AltEnterFillsTheScreenWithTheWholePictureAndAltSSavesIt) {
    XSession x(name("fullscreen"), "1024x768x24", GetParam());
    ASSERT_TRUE(x.isUp());
    x.start("--no-sound --screenshot-dir .");
    ASSERT_FALSE(x.window().empty()) << x.err();
    const std::vector<int> windowed = x.geometry();
    ASSERT_EQ(windowed.size(), 4u);
    EXPECT_EQ(windowed[2], 960);
    EXPECT_EQ(windowed[3], 720);

    x.key("alt+Return");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(x.geometry(), (std::vector<int>{0, 0, 1024, 768}));
    x.key("alt+s");
    std::this_thread::sleep_for(300ms);
    const Rgb screen = x.screenshot("screen.png");
    const Rgb saved = readRgb((x.dir() / "starwake-0001.png").string());
    ASSERT_EQ(saved.width, 320) << x.err();
    ASSERT_EQ(screen.width, 1024);
    // A line over the picture says so for a moment, in a box at its top left (page pixels
    // below 124 x 14); the saved frame is the demo's alone.
    EXPECT_GT(hostLinePixels(screen, 32, 24, 3), 100);
    // The picture at 3x, centred: every screen pixel is its saved pixel; the bars are black.
    int mismatches = 0;
    for (int y = 0; y < 768; ++y) {
        for (int x0 = 0; x0 < 1024; ++x0) {
            if (x0 >= 32 && x0 < 32 + 124 * 3 && y >= 24 && y < 24 + 14 * 3) {
                continue;
            }
            const bool inside = x0 >= 32 && x0 < 992 && y >= 24 && y < 744;
            const std::uint32_t want = inside ? saved.at((x0 - 32) / 3, (y - 24) / 3) : 0;
            if (screen.at(x0, y) != want && mismatches++ == 0) {
                ADD_FAILURE() << "first mismatch at (" << x0 << ", " << y << "): screen "
                              << std::hex << screen.at(x0, y) << ", saved " << want;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_NE(x.err().find("saved starwake-0001.png"), std::string::npos) << x.err();

    x.key("alt+Return");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(x.geometry(), windowed);
    x.key("Escape");
    EXPECT_EQ(x.wait(5s), 0);
    EXPECT_NE(x.out().find("The average framerate was"), std::string::npos);
}

TEST_P(WindowTest, DefaultWindowFitsAndTooLargeAScaleIsLowered) {
    XSession small(name("fit-small"), "1024x768x24", GetParam());
    ASSERT_TRUE(small.isUp());
    small.start("--no-sound");
    const std::vector<int> fits = small.geometry();
    ASSERT_EQ(fits.size(), 4u);
    EXPECT_EQ(fits[2], 960);
    EXPECT_LE(fits[1] + fits[3], 768);
    EXPECT_GE(fits[1], 0);

    XSession large(name("fit-large"), "1280x1024x24", GetParam());
    ASSERT_TRUE(large.isUp());
    large.start("--no-sound --scale 6");
    // Without decorations 4x fits 1280 exactly; a window manager's border leaves 3x. A busy
    // machine frames the window late, and the window is fitted again then.
    const int scale = GetParam() == Manager::None ? 4 : 3;
    std::vector<int> lowered = large.geometry();
    for (int i = 0; i < 60 && (lowered.size() != 4 || lowered[2] != 320 * scale); ++i) {
        std::this_thread::sleep_for(50ms);
        lowered = large.geometry();
    }
    ASSERT_EQ(lowered.size(), 4u);
    EXPECT_EQ(lowered[2], 320 * scale);
    EXPECT_LE(lowered[1] + lowered[3], 1024);
    EXPECT_NE(large.err().find("--scale 6 does not fit the display (1280x1024); using " +
                               std::to_string(scale)),
              std::string::npos)
        << large.err();
}

// Where the window's client area shows page pixel rows [first, last] at `scale` from (x, y):
// the count of screen pixels there that are not the saved frame's.
int mismatchesInRows(const Rgb& screen, const Rgb& saved, int x, int y, int scale, int first,
                     int last) {
    int mismatches = 0;
    for (int row = first * scale; row < (last + 1) * scale; ++row) {
        for (int column = 0; column < 320 * scale; ++column) {
            if (screen.at(x + column, y + row) != saved.at(column / scale, row / scale) &&
                mismatches++ == 0) {
                ADD_FAILURE() << "first mismatch at window (" << column << ", " << row << ")";
            }
        }
    }
    return mismatches;
}

TEST_P(WindowTest, DefaultWindowIsCentredOnLargeScreensWithTheLoopTextInSight) {
    struct Case {
        const char* screen;
        int width, height;
        int scale;  // the largest whole scale that fits, frame included
    };
    const bool isBare = GetParam() == Manager::None;
    const Case cases[] = {{"1920x1080x24", 1920, 1080, 4},
                          {"2560x1440x24", 2560, 1440, isBare ? 6 : 5}};
    // Both screens at once: the loop text comes with the second pass, after the title holds.
    std::vector<std::unique_ptr<XSession>> sessions;
    for (const Case& c : cases) {
        sessions.push_back(std::make_unique<XSession>(
            name(std::string("centred-") + std::to_string(c.width)), c.screen, GetParam()));
        ASSERT_TRUE(sessions.back()->isUp());
        sessions.back()->start("--no-sound --fps 2000 --screenshot-dir .");
    }
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const Case& c = cases[i];
        XSession& x = *sessions[i];
        SCOPED_TRACE(c.screen);
        const std::vector<int> window = x.geometry();
        ASSERT_EQ(window.size(), 4u) << x.err();
        EXPECT_EQ(window[2], 320 * c.scale);
        EXPECT_EQ(window[3], 240 * c.scale);
        // Wholly on the screen, and in its middle (a window manager's frame moves it a little).
        EXPECT_GE(window[0], 0);
        EXPECT_GE(window[1], 0);
        EXPECT_LE(window[0] + window[2], c.width);
        EXPECT_LE(window[1] + window[3], c.height);
        EXPECT_LE(std::abs(2 * window[0] + window[2] - c.width), isBare ? 1 : 16);
        EXPECT_LE(std::abs(2 * window[1] + window[3] - c.height), isBare ? 1 : 60);

        for (int wait = 0; wait < 400 && x.title().find("pass 2") == std::string::npos; ++wait) {
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_NE(x.title().find("pass 2"), std::string::npos) << x.title();
        x.key("Pause");
        std::this_thread::sleep_for(300ms);
        x.key("alt+s");
        std::this_thread::sleep_for(300ms);
        const Rgb screen = x.screenshot("screen.png");
        const Rgb saved = readRgb((x.dir() / "starwake-0001.png").string());
        ASSERT_EQ(saved.width, 320) << x.err();
        // The loop text's rows hold the text, and the screen shows them as the frame has them.
        bool hasText = false;
        for (int y = 234; y < 240; ++y) {
            for (int column = 0; column < 320; ++column) {
                hasText = hasText || saved.at(column, y) != 0;
            }
        }
        EXPECT_TRUE(hasText) << "no loop text in rows 234 to 239";
        EXPECT_EQ(mismatchesInRows(screen, saved, window[0], window[1], c.scale, 234, 239), 0);

        // Fullscreen and back: the same place again.
        x.key("alt+Return");
        std::this_thread::sleep_for(500ms);
        x.key("alt+Return");
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(x.geometry(), window);
        x.key("Escape");
        x.key("Escape");
        EXPECT_EQ(x.wait(5s), 0);
    }
}

TEST_P(WindowTest, FitFillsTheHeightWithWholeBlocksAndBlendsOnlyTheirEdges) {
    XSession x(name("fit"), "1920x1080x24", GetParam());
    ASSERT_TRUE(x.isUp());
    // 1080 rows are 4.5 of a page pixel each: 1440x1080, blocks of 4 and 5 pixels.
    x.start("--no-sound --scale fit --fullscreen --screenshot-dir .");
    ASSERT_FALSE(x.window().empty()) << x.err();
    std::this_thread::sleep_for(800ms);
    x.key("alt+s");
    // The first title picture holds still; the host line's box (page pixels below 124 x 14)
    // is left out.
    std::this_thread::sleep_for(300ms);
    const Rgb screen = x.screenshot("fit.png");
    const Rgb saved = readRgb((x.dir() / "starwake-0001.png").string());
    ASSERT_EQ(saved.width, 320) << x.err();
    ASSERT_EQ(screen.width, 1920);
    constexpr int Left = 240;
    // A screen pixel wholly inside a page pixel is its colour; one across an edge lies between
    // the two it straddles.
    int mismatches = 0;
    int blended = 0;
    for (int y = 0; y < 1080; ++y) {
        const int top = 2 * y / 9;
        const int bottom = std::min(239, (2 * y + 1) / 9);
        for (int column = 0; column < 1920; ++column) {
            const std::uint32_t got = screen.at(column, y);
            if (column < Left || column >= Left + 1440) {
                mismatches += got != 0 ? 1 : 0;
                continue;
            }
            const int c = column - Left;
            if (2 * c < 124 * 9 && 2 * y < 14 * 9) {
                continue;
            }
            const int first = 2 * c / 9;
            const int last = std::min(319, (2 * c + 1) / 9);
            bool isBetween = true;
            for (int shift = 0; shift < 24; shift += 8) {
                int low = 255;
                int high = 0;
                for (int sy = top; sy <= bottom; ++sy) {
                    for (int sx = first; sx <= last; ++sx) {
                        const int level = static_cast<int>(saved.at(sx, sy) >> shift & 0xFF);
                        low = std::min(low, level);
                        high = std::max(high, level);
                    }
                }
                const int level = static_cast<int>(got >> shift & 0xFF);
                isBetween = isBetween && level >= low && level <= high;
            }
            blended += top != bottom || first != last ? 1 : 0;
            if (!isBetween && mismatches++ == 0) {
                ADD_FAILURE() << "first mismatch at (" << column << ", " << y << "): " << std::hex
                              << got;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_LT(blended, 1440 * 1080 / 2) << "more edges than blocks";

    // Alt+F: whole numbers again, 1280x960 between black bars.
    x.key("alt+f");
    std::this_thread::sleep_for(300ms);
    const Rgb whole = x.screenshot("whole.png");
    EXPECT_EQ(whole.at(300, 540), 0u);
    EXPECT_EQ(whole.at(1620, 540), 0u);
    EXPECT_GT(hostLinePixels(whole, 320, 60, 4), 50) << "no host line for the new scale";
    x.key("Escape");
    EXPECT_EQ(x.wait(5s), 0);
}

TEST_P(WindowTest, PauseFreezesPictureMusicAndClocksUntilAKey) {
    XSession x(name("pause"), "1024x768x24", GetParam());
    ASSERT_TRUE(x.isUp());
    x.start("--trace-card trace.txt");
    const auto interrupts = [&x] { return std::stoi(x.shell("grep -c '^irq' trace.txt || true")); };
    // The scene starts after the title holds, 12 s into the song.
    for (int i = 0; i < 300 && x.shell("grep -c '^pass 1' trace.txt || true")[0] != '1'; ++i) {
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(300ms);
    x.key("Pause");
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(x.title().find("paused"), std::string::npos) << x.title();
    const int before = interrupts();
    const Rgb first = x.screenshot("paused-1.png");
    // Over the picture too, where a fullscreen title cannot be seen.
    const std::vector<int> window = x.geometry();
    ASSERT_EQ(window.size(), 4u);
    // Below the paused run's read-out, which takes the top 14 rows.
    EXPECT_GT(hostLinePixels(first, window[0], window[1], window[2] / 320, 14 + 4), 50);
    std::this_thread::sleep_for(2s);
    const Rgb second = x.screenshot("paused-2.png");
    EXPECT_EQ(first.pixels, second.pixels) << "the picture moved while paused";
    EXPECT_EQ(interrupts(), before) << "the song player ran while paused";

    x.key("a");  // goes on, and is swallowed
    std::this_thread::sleep_for(500ms);
    EXPECT_NE(x.screenshot("going-on.png").pixels, second.pixels);
    x.key("Escape");
    EXPECT_EQ(x.wait(8s), 0);
    EXPECT_GT(interrupts(), before + 10) << "the song did not go on";
    // The song goes on with the next interrupt at the next tick: nothing was skipped.
    const std::string after = x.shell("grep '^irq' trace.txt | sed -n '" + std::to_string(before) +
                                      "," + std::to_string(before + 1) + "p' | cut -d' ' -f2,3");
    int n1 = 0, t1 = 0, n2 = 0, t2 = 0;
    ASSERT_EQ(std::sscanf(after.c_str(), "%d %d %d %d", &n1, &t1, &n2, &t2), 4) << after;
    EXPECT_EQ(n2, n1 + 1);
    EXPECT_EQ(t2, t1 + 1);
    EXPECT_NE(x.out().find("The average framerate was"), std::string::npos);
    // The paused 2.3 s stay out of the average: the paced 3900 frames a pass keep their rate.
    const Summary summary = summaryOf({0, "", x.err()});
    EXPECT_GT(summary.fps, 25.0) << x.err();
}

// While paused the keys move through the run and the window shows each frame as a straight
// run shows it: Alt+S saves the same indexed PNG as --capture makes for that frame.
TEST_P(WindowTest, PausedKeysMoveThroughTheRunAndShowTheStraightRunsFrames) {
    XSession x(name("explore"), "1024x768x24", GetParam());
    ASSERT_TRUE(x.isUp());
    x.start("--screenshot-dir .");
    ASSERT_FALSE(x.window().empty()) << x.err();
    for (int i = 0; i < 300 && x.title().find("pass 1") == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(3s);
    const auto frameInTitle = [&x] {
        std::uint32_t frame = 0;
        for (int i = 0; i < 50; ++i) {
            const std::string title = x.title();
            const std::size_t at = title.find("paused at frame ");
            if (at != std::string::npos) {
                frame = static_cast<std::uint32_t>(std::stoul(title.substr(at + 16)));
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        return frame;
    };
    const auto moved = [&](const std::string& keys, std::uint32_t expected) {
        x.key(keys);
        std::uint32_t frame = 0;
        for (int i = 0; i < 40 && (frame = frameInTitle()) != expected; ++i) {
            std::this_thread::sleep_for(50ms);
        }
        return frame;
    };
    x.key("alt+p");
    const std::uint32_t paused = frameInTitle();
    ASSERT_GT(paused, 100u) << x.title();
    EXPECT_EQ(moved("Right Right Right", paused + 3), paused + 3);
    EXPECT_EQ(moved("Left", paused + 2), paused + 2);
    EXPECT_EQ(moved("shift+Right", paused + 44), paused + 44);  // a second: 42 frames
    EXPECT_EQ(moved("Prior", paused - 56), paused - 56);        // a bar: 100 frames
    EXPECT_EQ(moved("Home", 1), 1u);
    EXPECT_EQ(moved("End", 3900), 3900u);
    x.key("alt+s");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(moved("Left", 3899), 3899u);
    x.key("alt+s");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(moved("Next", 3999), 3999u);  // on into the next pass
    x.key("alt+s");
    std::this_thread::sleep_for(300ms);

    const CommandRun straight =
        runIn(x.dir(), std::string(STARWAKE_EXE) +
                           " --headless --stop-after 3999 --capture straight --capture-frames "
                           "3899,3900,3999");
    ASSERT_EQ(straight.status, 0) << straight.err;
    const std::pair<const char*, const char*> same[] = {
        {"starwake-0001.png", "straight/frame-03900.png"},
        {"starwake-0002.png", "straight/frame-03899.png"},
        {"starwake-0003.png", "straight/frame-03999.png"},
    };
    for (const auto& [saved, captured] : same) {
        const std::string picture = readFile(x.dir() / saved);
        EXPECT_FALSE(picture.empty()) << saved << " was not saved: " << x.err();
        EXPECT_EQ(picture, readFile(x.dir() / captured)) << saved << " is not " << captured;
    }

    // Pause again plays on; a key then ends the demo as ever.
    x.key("Pause");
    for (int i = 0; i < 40 && x.title().find("paused") != std::string::npos; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(x.title().find("paused"), std::string::npos) << x.title();
    x.key("Right");
    EXPECT_EQ(x.wait(8s), 0) << x.err();
}

// [ and ] run the whole machine slower and faster: the frames shown in a stretch of the host's
// time follow the speed, and the title names it.
TEST_P(WindowTest, BracketsRunTheWholeMachineSlowerAndFaster) {
    XSession x(name("speed"), "1024x768x24", GetParam());
    ASSERT_TRUE(x.isUp());
    x.start("--no-sound");
    ASSERT_FALSE(x.window().empty()) << x.err();
    for (int i = 0; i < 300 && x.title().find("pass 1") == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
    }
    const auto pausedFrame = [&x] {
        x.key("Pause");
        for (int i = 0; i < 60; ++i) {
            const std::string title = x.title();
            const std::size_t at = title.find("paused at frame ");
            if (at != std::string::npos) {
                return std::stoi(title.substr(at + 16));
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    };
    // Frames shown in two seconds of the host's time at a speed, from paused to paused; 1x
    // shows about 83.
    int paused = pausedFrame();
    ASSERT_GT(paused, 0) << x.title();
    const auto framesIn2s = [&](const std::string& keys) {
        const int before = paused;
        x.key(keys);
        x.key("Pause");
        std::this_thread::sleep_for(2s);
        paused = pausedFrame();
        return paused - before;
    };
    const int fast = framesIn2s("bracketright bracketright");
    EXPECT_NE(x.title().find(" - 4x"), std::string::npos) << x.title();
    const int slow = framesIn2s("bracketleft bracketleft bracketleft bracketleft bracketleft");
    EXPECT_NE(x.title().find(" - 1/8x"), std::string::npos) << x.title();
    EXPECT_GT(fast, 200) << "4x for 2 s";
    EXPECT_LT(slow, 30) << "1/8x for 2 s";
    EXPECT_GT(slow, 0);
    x.key("Pause Escape");  // plays on, then ends
    EXPECT_EQ(x.wait(8s), 0) << x.err();
}

// Alt+3 shows the paused frame's wireframe, Alt+8 the voice panel, Alt+1 the picture again.
TEST_P(WindowTest, AltNumbersShowTheViewsOfThePausedFrame) {
    XSession x(name("views"), "1024x768x24", GetParam());
    ASSERT_TRUE(x.isUp());
    x.start("--scale 1");
    ASSERT_FALSE(x.window().empty()) << x.err();
    for (int i = 0; i < 300 && x.title().find("pass 1") == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(4s);  // the first ship is on screen
    x.key("alt+p");
    std::this_thread::sleep_for(500ms);
    const auto count = [](const Rgb& shot, std::uint32_t colour) {
        int found = 0;
        for (int y = 0; y < shot.height; ++y) {
            for (int x = 0; x < shot.width; ++x) {
                found += shot.at(x, y) == colour ? 1 : 0;
            }
        }
        return found;
    };
    constexpr std::uint32_t EdgeGreen = 0x5AFF78;  // the wireframe's drawn edges
    const Rgb picture = x.screenshot("picture.png");
    EXPECT_EQ(count(picture, EdgeGreen), 0);
    x.key("alt+3");
    std::this_thread::sleep_for(500ms);
    EXPECT_GT(count(x.screenshot("wireframe.png"), EdgeGreen), 20);
    x.key("alt+8");
    std::this_thread::sleep_for(500ms);
    EXPECT_GT(count(x.screenshot("voices.png"), 0xDCDCDC), 500) << "the panel's text";
    x.key("alt+1");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(x.screenshot("picture-again.png").pixels, picture.pixels);
    x.key("Pause");
    std::this_thread::sleep_for(300ms);
    x.key("Escape");
    EXPECT_EQ(x.wait(8s), 0) << x.err();
}

TEST_P(WindowTest, WindowDestroyedFromOutsideEndsTheDemoAsACloseDoes) {
    for (const char* arguments : {"--no-sound", "--no-sound --fullscreen"}) {
        SCOPED_TRACE(arguments);
        XSession x(name("destroyed"), "1024x768x24", GetParam());
        ASSERT_TRUE(x.isUp());
        x.start(arguments);
        const std::string window = x.window();
        ASSERT_FALSE(window.empty()) << x.err();
        std::this_thread::sleep_for(300ms);
        x.shell("xdotool windowclose " + window);
        EXPECT_EQ(x.wait(5s), 0) << x.err();
        const std::string out = x.out();
        EXPECT_NE(out.find("The average framerate was"), std::string::npos) << out;
        EXPECT_EQ(x.err().find("X Error"), std::string::npos) << x.err();
    }
}

INSTANTIATE_TEST_SUITE_P(Managers, WindowTest, testing::Values(Manager::None, Manager::Openbox),
                         [](const testing::TestParamInfo<Manager>& info) {
                             return info.param == Manager::None ? "NoWindowManager" : "Openbox";
                         });

}  // namespace
