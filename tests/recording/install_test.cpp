// make install: an installed copy in a temporary prefix, run from another folder.
#include <gtest/gtest.h>

#include "common/program_run.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

}  // namespace

// Checks what the build delivers, working from its finished files and programs. One test installs
// the build into an emptied scratch folder, then runs the copy where no banks lie beside it, so
// the console text and the card trace show whether the banks were found. The other takes the man
// page from the build folder and compares it with what the built program prints for --help. Both
// skip the man page checks when STARWAKE_MAN_PAGE is false.
TEST(Install, InstalledCopyFindsItsBanksFromAnyFolder) {
    const fs::path dir = scratch("install");
    const fs::path prefix = dir / "prefix";
    const CommandRun install =
        runIn(dir, std::string(STARWAKE_CMAKE) + " --install '" + STARWAKE_BINARY_DIR +
                       "' --prefix '" + prefix.string() + "'");
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const char* file : {"bin/starwake", "share/starwake/bank0.gus", "share/starwake/bank1.gus",
                             "share/starwake/bank2.gus"}) {
        EXPECT_TRUE(fs::exists(prefix / file)) << file;
    }
    if (STARWAKE_MAN_PAGE) {
        EXPECT_TRUE(fs::exists(prefix / "share/man/man1/starwake.1.gz"));
    }

    const CommandRun run = runInstalledCopy(prefix / "bin" / "starwake", dir / "elsewhere");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Please wait, loading GUS DRAM banks...\n", 0), 0u) << run.out;
    EXPECT_EQ(run.out.find("Error loading"), std::string::npos) << run.out;
    // Loads of zero bytes are left out of this list, so equality shows that each bank had data,
    // was loaded once and came in this order.
    EXPECT_EQ(loadedBanks(readFile(dir / "elsewhere" / "trace.txt")),
              (std::vector<std::string>{"bank0.gus", "bank1.gus", "bank2.gus"}));
}

TEST(Install, ManPageIsMadeFromTheHelp) {
    if (!STARWAKE_MAN_PAGE) {
        GTEST_SKIP() << "help2man is not installed, so the build made no man page";
    }
    const std::string page = readFile(fs::path(STARWAKE_BINARY_DIR) / "starwake.1");
    // Equal positions mean the first .TH is this one, but two failed searches are equal too, which
    // the next check rules out.
    EXPECT_EQ(page.find(".TH STARWAKE \"1\""), page.find(".TH"));
    EXPECT_NE(page.find(".TH"), std::string::npos);
    // The usual sections, in this order; the keys and the exit status come from the help.
    std::size_t previous = 0;
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "\"KEYS\"",
                                "\"EXIT STATUS\"", "ENVIRONMENT", "FILES", "EXAMPLES"}) {
        const std::size_t at = page.find(std::string("\n.SH ") + section + "\n");
        // Must stop the test here: npos is the largest value, so it would pass the order check
        // below.
        ASSERT_NE(at, std::string::npos) << section << " is missing";
        EXPECT_GT(at, previous) << section << " is out of order";
        previous = at;
    }
    EXPECT_EQ(page.find(".SS"), std::string::npos) << "a section of the help stayed a sub-section";
    for (const char* entry : {"Alt+Enter", "SDL_AUDIODRIVER", "bank0.gus", "starwake\\-NNNN.png"}) {
        EXPECT_NE(page.find(entry), std::string::npos) << entry;
    }
    const CommandRun help = runIn(STARWAKE_BINARY_DIR, std::string(STARWAKE_EXE) + " --help");
    ASSERT_EQ(help.status, 0);
    // Every option of the help is in the page, in roff's spelling of its dashes.
    int options = 0;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("  --")) {
            continue;
        }
        // "  --fps N" gives "--fps": the first other character is at 7, less 2 is length 5. With
        // nothing after the name, npos - 2 still reaches the line's end.
        const std::string name =
            line.substr(2, line.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", 2) - 2);
        ++options;
        std::string roff;
        for (const char c : name) {
            roff += c == '-' ? std::string("\\-") : std::string(1, c);
        }
        EXPECT_NE(page.find(roff), std::string::npos) << name;
    }
    // Without this, help text with no matching lines would pass the loop unchecked.
    EXPECT_GT(options, 10);
}
