// The Debian package `make package` makes: its name and fields, the same files as an install
// into a prefix, an unpacked copy that plays with its banks from any folder, and lintian.
#include <gtest/gtest.h>

#include <set>

#include "common/program_run.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// A command's standard output, run in `dir`, without its last newline; the test fails if the
// command does.
std::string outputOf(const fs::path& dir, const std::string& command) {
    const CommandRun run = runIn(dir, command);
    EXPECT_EQ(run.status, 0) << command << "\n" << run.err;
    std::string out = run.out;
    if (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

// The package the fixture made: named by Debian's rule from the version and the architecture.
fs::path packageFile(const fs::path& dir) {
    const std::string architecture = outputOf(dir, "dpkg --print-architecture");
    std::string name = "starwake_";
    name += STARWAKE_PROJECT_VERSION;
    name += "_" + architecture + ".deb";
    return fs::path(STARWAKE_PACKAGE_DIR) / name;
}

std::string field(const fs::path& dir, const fs::path& deb, const std::string& name) {
    return outputOf(dir, "dpkg-deb -f '" + deb.string() + "' " + name);
}

// Every regular file under `root`, as paths relative to it.
std::set<std::string> filesUnder(const fs::path& root) {
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files.insert(fs::relative(entry.path(), root).string());
        }
    }
    return files;
}

// Unpacks the package into dir/root, as dpkg would install it under /.
fs::path unpack(const fs::path& dir, const fs::path& deb) {
    const fs::path root = dir / "root";
    outputOf(dir, "dpkg -x '" + deb.string() + "' '" + root.string() + "'");
    return root;
}

TEST(Package, FieldsAndFilesAreThoseOfTheVersionAndTheInstall) {
    const fs::path dir = scratch("package-files");
    const fs::path deb = packageFile(dir);
    ASSERT_TRUE(fs::exists(deb)) << deb << " was not made";
    EXPECT_EQ(field(dir, deb, "Package"), "starwake");
    EXPECT_EQ(field(dir, deb, "Version"), STARWAKE_PROJECT_VERSION);
    // dpkg-shlibdeps names the packages of the libraries the program links.
    const std::string depends = field(dir, deb, "Depends");
    for (const char* library : {"libc6 ", "libpng16-16 ", "libstdc++6 "}) {
        EXPECT_NE(depends.find(library), std::string::npos) << library << "in " << depends;
    }
    EXPECT_EQ(depends.find("libsdl2-2.0-0 ") != std::string::npos, bool(STARWAKE_WITH_SDL))
        << depends;

    const fs::path root = unpack(dir, deb);
    const fs::path prefix = dir / "prefix";
    outputOf(dir, std::string(STARWAKE_CMAKE) + " --install '" + STARWAKE_BINARY_DIR +
                      "' --prefix '" + prefix.string() + "'");
    const std::set<std::string> packaged = filesUnder(root / "usr");
    EXPECT_EQ(packaged, filesUnder(prefix));
    for (const char* file : {"bin/starwake", "share/starwake/bank0.gus", "share/starwake/bank2.gus",
                             "share/doc/starwake/copyright", "share/doc/starwake/changelog.gz"}) {
        EXPECT_EQ(packaged.count(file), 1u) << file;
    }
}

// Width and height from a PNG's header; zeros when the file is no PNG.
std::pair<int, int> pngSize(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
        return {0, 0};
    }
    const auto bigEndian = [&bytes](std::size_t at) {
        int value = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            value = value << 8 | static_cast<unsigned char>(bytes[i]);
        }
        return value;
    };
    return {bigEndian(16), bigEndian(20)};
}

TEST(Package, PutsTheDemoInTheDesktopsMenuWithItsIcon) {
    const fs::path dir = scratch("package-desktop");
    const fs::path deb = packageFile(dir);
    ASSERT_TRUE(fs::exists(deb)) << deb << " was not made";
    const fs::path root = unpack(dir, deb);
    const std::string entry = readFile(root / "usr/share/applications/starwake.desktop");
    ASSERT_FALSE(entry.empty()) << "no desktop entry";
    for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=Starwake\n",
                             "\nExec=starwake\n", "\nIcon=starwake\n", "\nTerminal=false\n"}) {
        EXPECT_NE(entry.find(line), std::string::npos) << line << "in\n" << entry;
    }
    EXPECT_TRUE(fs::exists(root / "usr/bin/starwake"));
    // The icon theme's folders say the size; each icon is a PNG of that size.
    for (const int size : {32, 48, 64, 128}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const fs::path icon = root / "usr/share/icons/hicolor" / folder / "apps/starwake.png";
        EXPECT_EQ(pngSize(readFile(icon)), std::make_pair(size, size)) << icon;
    }
    if (isOnPath("desktop-file-validate")) {
        const CommandRun check =
            runIn(dir, "desktop-file-validate '" +
                           (root / "usr/share/applications/starwake.desktop").string() + "'");
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }
}

TEST(Package, UnpackedProgramHasTheBuildsVersionAndFindsItsBanksFromAnotherFolder) {
    const fs::path dir = scratch("package-run");
    const fs::path deb = packageFile(dir);
    ASSERT_TRUE(fs::exists(deb)) << deb << " was not made";
    const fs::path root = unpack(dir, deb);
    const fs::path program = root / "usr" / "bin" / "starwake";

    std::string command = "'";  // appended: see runInstalledCopy on g++ 12
    command += program.string() + "' --version";
    const std::string version = outputOf(dir, command);
    EXPECT_EQ(version, outputOf(dir, std::string(STARWAKE_EXE) + " --version"));
    EXPECT_EQ(version.rfind("starwake " + field(dir, deb, "Version"), 0), 0u) << version;

    const fs::path elsewhere = dir / "elsewhere";
    const CommandRun run = runInstalledCopy(program, elsewhere);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("Error loading"), std::string::npos) << run.out;
    EXPECT_EQ(loadedBanks(readFile(elsewhere / "trace.txt")),
              (std::vector<std::string>{"bank0.gus", "bank1.gus", "bank2.gus"}));
}

TEST(Package, LintianReportsNoErrorOrWarning) {
    if (!isOnPath("lintian")) {
        GTEST_SKIP() << "lintian is not installed (sudo apt-get install lintian)";
    }
    const fs::path dir = scratch("package-lint");
    const fs::path deb = packageFile(dir);
    ASSERT_TRUE(fs::exists(deb)) << deb << " was not made";
    const CommandRun lint = runIn(dir, "lintian --fail-on error,warning '" + deb.string() + "'");
    EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
}

}  // namespace
