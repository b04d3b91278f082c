// The pictures folder from xdg-user-dirs' file, read as text and never run.
#include "platform/pictures_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// The first test gives picturesFolderIn the text of a settings file and a home folder and compares
// the folder it returns. The second builds a real home folder under the build directory and calls
// defaultScreenshotFolder in five settings, each inside the scope of one Environment object. Order
// matters there: the first two settings need user-dirs.dirs to be absent, the later ones need it
// written.
struct FolderCase {
    const char* file;
    const char* expected;  // null: the file names no usable folder
};

TEST(PicturesFolder, ReadsTheSettingAsXdgUserDirsWritesIt) {
    // A later assignment replaces an earlier one, so a then b gives /home/ann/b. A closing slash
    // is dropped, which turns $HOME/ into the home folder itself, and that counts as no folder.
    const FolderCase cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/ann/Pictures"},
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         "/home/ann/Bilder"},
        {"XDG_PICTURES_DIR=\"/srv/photos/\"  # shared\n", "/srv/photos"},
        {"XDG_PICTURES_DIR=\"$HOME/My \\\"best\\\" \\$shots\"\n", "/home/ann/My \"best\" $shots"},
        {"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", "/home/ann/b"},
        {"  XDG_PICTURES_DIR=\"$HOME/Indented\"", "/home/ann/Indented"},
        // Turned off: the home folder itself.
        {"XDG_PICTURES_DIR=\"$HOME/\"\n", nullptr},
        // Anything a shell would have to run or expand is not taken.
        {"XDG_PICTURES_DIR=\"$(rm -rf ~)\"\n", nullptr},
        {"XDG_PICTURES_DIR=\"`id`\"\n", nullptr},
        {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", nullptr},
        {"XDG_PICTURES_DIR=\"$XDG_DATA_HOME/x\"\n", nullptr},
        {"XDG_PICTURES_DIR=$HOME/Unquoted\n", nullptr},
        {"XDG_PICTURES_DIR=\"relative/path\"\n", nullptr},
        {"XDG_PICTURES_DIR=\"$HOME/open\n", nullptr},
        {"XDG_PICTURES_DIR=\"$HOME/x\"; touch /tmp/y\n", nullptr},
        {"XDG_PICTURES_DIRS=\"$HOME/x\"\nMY_XDG_PICTURES_DIR=\"$HOME/y\"\n", nullptr},
        {"", nullptr},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.file);
        const auto folder = platform::picturesFolderIn(c.file, "/home/ann");
        if (c.expected == nullptr) {
            EXPECT_FALSE(folder.has_value()) << *folder;
        } else {
            // A missing folder becomes "(none)", which no case expects, so the check fails with a
            // readable text instead of reading an empty optional.
            EXPECT_EQ(folder.value_or("(none)"), c.expected);
        }
    }
}

// HOME and the two XDG variables for one scope.
class Environment {
public:
    Environment(const std::string& home, const char* configHome, const char* pictures) {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_PICTURES_DIR"}) {
            const char* value = std::getenv(name);
            // The value is copied because a later setenv may invalidate getenv's pointer. An empty
            // optional means the variable was unset, which differs from set to an empty string.
            saved_.emplace_back(name, value == nullptr ? std::optional<std::string>()
                                                       : std::optional<std::string>(value));
        }
        setenv("HOME", home.c_str(), 1);
        set("XDG_CONFIG_HOME", configHome);
        set("XDG_PICTURES_DIR", pictures);
    }
    // Variables that were unset before are removed again, not left empty.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            set(name, value ? value->c_str() : nullptr);
        }
    }

private:
    static void set(const char* name, const char* value) {
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    }
    // The names are string literals, so the stored pointers stay valid until the destructor uses
    // them.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(PicturesFolder, FileFirstThenTheEnvironmentThenPicturesStarwake) {
    const std::filesystem::path home =
        std::filesystem::path(STARWAKE_BINARY_DIR) / "pictures-folder-test";
    // A settings file left by an earlier run would make the first two checks find a folder in it.
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / ".config");
    std::filesystem::create_directories(home / "elsewhere");
    const std::string h = home.string();
    {
        const Environment environment(h, nullptr, nullptr);
        EXPECT_EQ(platform::defaultScreenshotFolder(), h + "/Pictures/starwake");
    }
    {
        const Environment environment(h, nullptr, "/srv/shots");
        EXPECT_EQ(platform::defaultScreenshotFolder(), "/srv/shots");
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call reads it.
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n";
    std::ofstream(home / "elsewhere/user-dirs.dirs") << "XDG_PICTURES_DIR=\"/other\"\n";
    {
        // The file wins over the variable: the answer is Fotos although XDG_PICTURES_DIR names
        // /srv/shots.
        const Environment environment(h, nullptr, "/srv/shots");
        EXPECT_EQ(platform::defaultScreenshotFolder(), h + "/Fotos");
    }
    {
        // The file in .config still says Fotos, so /other proves that XDG_CONFIG_HOME chose the
        // file.
        const Environment environment(h, (h + "/elsewhere").c_str(), nullptr);
        EXPECT_EQ(platform::defaultScreenshotFolder(), "/other");
    }
    {
        // With an empty HOME there is no base for Pictures/starwake, and the answer is the current
        // folder.
        const Environment environment("", nullptr, nullptr);
        EXPECT_EQ(platform::defaultScreenshotFolder(), ".");
    }
}

}  // namespace
