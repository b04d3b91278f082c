// The Debian package `make package` makes: its name and fields, the same files as an install
// into a prefix, an unpacked copy that plays with its banks from any folder, and lintian.
#include <gtest/gtest.h>

#include <set>
#include <vector>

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
    // The pedantic notes on how the program was built: the sections a packager strips, and
    // the distribution's hardening flags where the build uses them (not the sanitizer's).
    const CommandRun notes = runIn(dir, "lintian --pedantic -I '" + deb.string() + "'");
    std::vector<const char*> tags = {"binary-has-unneeded-section"};
    if (STARWAKE_HARDENED) {
        tags.insert(tags.end(), {"hardening-no-bindnow", "hardening-no-fortify-functions",
                                 "hardening-no-relro"});
    }
    for (const char* tag : tags) {
        EXPECT_EQ(notes.out.find(tag), std::string::npos) << notes.out;
    }
}

}  // namespace
