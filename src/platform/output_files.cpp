// Output files: their names checked before the run, and each one created and written whole.
#include "platform/output_files.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/bank_files.h"
#include "platform/console.h"
#include "platform/host_options.h"
#include "platform/os/os.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Checks the output options before the run and later opens and writes the files. findOutputProblem
// turns the options that were given into Outputs, tests each alone with checkFile or checkFolder,
// then compares the resulting Targets with one another, with the bank files and with the capture's
// frame names. The first problem ends the check and comes back as a message that starts with the
// option's name; nothing is created on the way. createOutputFile and writeFully do the real work
// afterwards, and test again, since the file system may have changed in between.
enum class Kind { File, Video, Folder };

struct Output {
    std::string_view option;
    std::string path;  // as given
    Kind kind;
};

// What an output names: its resolved path and, when the file exists, which file it is.
struct Target {
    // Points into the candidates array of findOutputProblem, so a Target must not outlive it. It
    // is null for bank files; use it just for targets made from options.
    const Output* output = nullptr;
    fs::path resolved;
    std::optional<os::FileIdentity> identity;  // when the file exists
};

std::string problem(std::string_view option, const std::string& text) {
    return std::string(option) + ": " + text;
}

std::string reasonOf(int error) {
    return std::strerror(error);
}

fs::path resolvedPath(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    // Links are resolved in the part of the path that exists and the rest is tidied by its text,
    // so files not made yet can be compared too. In /work, "x/../a.wav" with no x becomes
    // /work/a.wav. On an error the purely textual form serves instead.
    const fs::path resolved = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : resolved;
}

// A file output: a regular file or none yet, in a folder that takes new files. The video also
// needs its folder when the file exists: its temporary files go beside it.
std::optional<std::string> checkFile(const Output& output) {
    struct stat info {};
    const bool exists = ::stat(output.path.c_str(), &info) == 0;
    // These two errors mean there is no such file yet, and the folder check below finds out
    // whether it can be made. For "a.txt/b.wav" with a.txt a file, stat gives ENOTDIR and the
    // message becomes that a.txt is not a folder.
    if (!exists && errno != ENOENT && errno != ENOTDIR) {
        return problem(output.option, "cannot use " + quote(output.path) + ": " + reasonOf(errno));
    }
    if (exists && S_ISDIR(info.st_mode)) {
        return problem(output.option, quote(output.path) + " is a folder, not a file");
    }
    if (exists && !S_ISREG(info.st_mode)) {
        return problem(output.option, quote(output.path) + " is not a regular file");
    }
    // An existing plain output is emptied and rewritten in place, which needs permission on the
    // file itself but not on its folder.
    if (exists && output.kind == Kind::File) {
        if (!os::isWritable(output.path, false)) {
            return problem(output.option,
                           "cannot write " + quote(output.path) + ": " + reasonOf(errno));
        }
        return std::nullopt;
    }
    const fs::path parent = fs::path(output.path).parent_path();
    // A bare name such as "a.wav" has an empty parent, and stat on an empty path fails, so the
    // current folder is named outright.
    const fs::path folder = parent.empty() ? fs::path(".") : parent;
    struct stat folderInfo {};
    if (::stat(folder.string().c_str(), &folderInfo) != 0) {
        if (errno == ENOENT) {
            return problem(output.option,
                           "the folder " + quote(folder.string()) + " does not exist");
        }
        return problem(output.option,
                       "cannot use " + quote(folder.string()) + ": " + reasonOf(errno));
    }
    if (!S_ISDIR(folderInfo.st_mode)) {
        return problem(output.option, quote(folder.string()) + " is not a folder");
    }
    if (!os::isWritable(folder.string(), true)) {
        return problem(output.option,
                       "cannot write into " + quote(folder.string()) + ": " + reasonOf(errno));
    }
    return std::nullopt;
}

// The capture folder is made with its parents when missing, so the nearest one that exists
// must be a folder that takes new files.
std::optional<std::string> checkFolder(const Output& output) {
    fs::path folder = output.path;
    // Climbs one parent at a time. For "shots/a/b" with just shots present, b and a give ENOENT
    // and shots is the folder tested. A file in the middle of the path gives ENOTDIR below it, and
    // is reported once the climb reaches it.
    while (true) {
        struct stat info {};
        if (::stat(folder.string().c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                return problem(output.option, quote(folder.string()) + " is not a folder");
            }
            if (!os::isWritable(folder.string(), true)) {
                return problem(output.option, "cannot write into " + quote(folder.string()) + ": " +
                                                  reasonOf(errno));
            }
            return std::nullopt;
        }
        if (errno != ENOENT && errno != ENOTDIR) {
            return problem(output.option,
                           "cannot use " + quote(folder.string()) + ": " + reasonOf(errno));
        }
        fs::path parent = folder.parent_path();
        if (parent.empty()) {
            parent = ".";
        }
        // The root is its own parent, and "." becomes "." again through the empty parent, so
        // either one ends the climb here instead of looping for good.
        if (parent == folder) {
            return std::nullopt;
        }
        folder = parent;
    }
}

Target targetOf(const Output& output) {
    return {&output, resolvedPath(output.path), os::identityOf(output.path)};
}

bool isSameFile(const Target& a, const Target& b) {
    // The resolved name matches files that do not exist yet; the identity matches hard links and
    // other spellings of one file. Two empty identities compare equal, so without the test of
    // a.identity any two missing files would count as the same.
    return a.resolved == b.resolved || (a.identity && a.identity == b.identity);
}

bool isBankName(const std::string& name) {
    return std::any_of(BankFileNames.begin(), BankFileNames.end(), [&](std::string_view bank) {
        // strcasecmp reads up to a terminating zero, so the names in BankFileNames must be views
        // of zero-terminated strings.
        return strcasecmp(name.c_str(), bank.data()) == 0;
    });
}

// frame-NNNNN.png, the frame count in five digits or more.
bool isFrameName(std::string_view name) {
    constexpr std::string_view Prefix = "frame-";
    constexpr std::string_view Suffix = ".png";
    // The length test also keeps the prefix and suffix from overlapping, and the subtraction below
    // from wrapping round.
    if (name.size() < Prefix.size() + 5 + Suffix.size() || !name.starts_with(Prefix) ||
        !name.ends_with(Suffix)) {
        return false;
    }
    // 10 is the 6 characters of the prefix plus the 4 of the suffix: "frame-00012.png" has 15,
    // which leaves the 5 digits from position 6.
    const std::string_view digits = name.substr(Prefix.size(), name.size() - 10);
    return std::all_of(digits.begin(), digits.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The bank files in the --dir folder: every name the case-blind lookup could open.
std::vector<Target> bankFilesIn(const std::string& directory) {
    std::vector<Target> banks;
    std::error_code error;
    // Stepped with an error code: a folder that cannot be read ends the list, never the program.
    for (fs::directory_iterator entry(directory, error);
         !error && entry != fs::directory_iterator(); entry.increment(error)) {
        if (isBankName(entry->path().filename().string())) {
            // An entry without an identity, such as a broken link, is left out; findOutputProblem
            // still compares names in this folder.
            if (auto identity = os::identityOf(entry->path().string())) {
                banks.push_back({nullptr, entry->path(), identity});
            }
        }
    }
    return banks;
}

}  // namespace

int createOutputFile(const std::string& path, std::string& reason) {
    const int descriptor = os::createFile(path);
    if (descriptor < 0) {
        reason = reasonOf(errno);
        return -1;
    }
    struct stat info {};
    // Checked on the open descriptor, so the answer holds for the very file that will be written.
    // On success the caller owns the descriptor and `reason` is left alone.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        reason = "not a regular file";
        return -1;
    }
    return descriptor;
}

bool writeFully(int descriptor, std::span<const std::uint8_t> bytes, std::size_t& written) {
    written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than asked: if 4 of 10 go out, the next round sends 6 from
        // offset 4. `written` is kept current, so after a failure it tells how much was accepted.
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        // A signal came before anything was written; the same bytes are tried again.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // A count of zero sets no errno, so one is supplied for the caller's message; retrying
            // could loop without end.
            if (count == 0) {
                errno = EIO;
            }
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

std::optional<std::string> findOutputProblem(const HostOptions& options) {
    const Output candidates[] = {
        {"--record-audio", options.recordAudio, Kind::File},
        {"--trace-card", options.traceCard, Kind::File},
        {"--record-video", options.recordVideo, Kind::Video},
        {"--capture", options.captureDirectory, Kind::Folder},
        {"--capture-depth", options.captureDepth, Kind::Folder},
        {"--record-stems", options.recordStems, Kind::Folder},
        {"--trace-voices", options.traceVoices, Kind::File},
    };
    std::vector<Target> targets;
    for (const Output& output : candidates) {
        // An empty path means the option takes no part in the checks.
        if (output.path.empty()) {
            continue;
        }
        const auto found = output.kind == Kind::Folder ? checkFolder(output) : checkFile(output);
        if (found) {
            return found;
        }
        targets.push_back(targetOf(output));
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // Taking j below i visits a pair once and blames the later entry of candidates: if
        // --record-audio and --trace-card both name a.txt, the message is --trace-card's. A file
        // and a folder of the same name also clash, which matters when neither exists yet and both
        // passed alone.
        for (std::size_t j = 0; j < i; ++j) {
            // Folders may be shared: each output names its files its own way.
            const bool areFolders =
                targets[i].output->kind == Kind::Folder && targets[j].output->kind == Kind::Folder;
            if (!areFolders && isSameFile(targets[i], targets[j])) {
                return problem(targets[i].output->option,
                               quote(targets[i].output->path) + " is also written by " +
                                   std::string(targets[j].output->option));
            }
        }
    }
    const std::vector<Target> banks =
        options.directory.empty() ? std::vector<Target>{} : bankFilesIn(options.directory);
    const fs::path bankFolder = resolvedPath(options.directory);
    const auto capture = std::find_if(targets.begin(), targets.end(), [](const Target& target) {
        return target.output->option == std::string_view("--capture");
    });
    for (const Target& target : targets) {
        if (target.output->kind == Kind::Folder) {
            continue;
        }
        const std::string name = target.resolved.filename().string();
        // The name test covers a bank file that is not there yet; the identity test covers a link
        // elsewhere that leads to an existing one. bankFolder means something just when a
        // directory was given, hence the first condition.
        const bool isBank = (!options.directory.empty() &&
                             target.resolved.parent_path() == bankFolder && isBankName(name)) ||
                            std::any_of(banks.begin(), banks.end(), [&](const Target& bank) {
                                return isSameFile(target, bank);
                            });
        if (isBank) {
            return problem(target.output->option,
                           quote(target.output->path) + " is a bank file the demo reads");
        }
        // Concerns files directly in the capture folder: frame-00012.png there could be
        // overwritten by a captured frame, while one in a subfolder is accepted.
        if (capture != targets.end() && target.resolved.parent_path() == capture->resolved &&
            isFrameName(name)) {
            return problem(target.output->option,
                           quote(target.output->path) + " is a frame file of --capture");
        }
    }
    return std::nullopt;
}

}  // namespace platform
