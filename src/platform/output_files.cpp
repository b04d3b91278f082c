// Output files: their names checked before the run, and each one created and written whole.
#include "platform/output_files.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The names the demo opens in the --dir folder, case-blind as DOS opens them.
constexpr std::string_view BankNames[] = {"bank0.gus", "bank1.gus", "bank2.gus"};

enum class Kind { File, Video, Folder };

struct Output {
    std::string_view option;
    std::string path;  // as given
    Kind kind;
};

// Where an output's bytes land, and which file is there now. The capture folder is its own
// path, made canonical as far as it exists.
struct Target {
    const Output* output = nullptr;
    OutputTarget where;
    bool hasFolder = false;  // the folder exists: folderDevice and folderInode say which
    dev_t folderDevice = 0;
    ino_t folderInode = 0;
    bool exists = false;  // the file exists: device and inode say which
    dev_t device = 0;
    ino_t inode = 0;
};

// More links than this in a row are a loop, as the kernel counts them.
constexpr int MaxLinks = 40;

// Follows `path` to where a write lands. On failure, `error` is the errno and `folder` the
// folder that could not be found.
bool followOutput(const std::string& path, OutputTarget& target, int& error, std::string& folder) {
    fs::path current = path;
    for (int links = 0; links <= MaxLinks; ++links) {
        fs::path parent = current.parent_path();
        if (parent.empty()) {
            parent = ".";
        }
        char* real = ::realpath(parent.c_str(), nullptr);
        if (real == nullptr) {
            error = errno;
            folder = parent.string();
            return false;
        }
        target.folder = real;
        std::free(real);
        target.name = current.filename().string();
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(target.path().c_str(), link.data(), link.size());
        if (length < 0) {
            return true;  // not a link, or no file yet
        }
        link.resize(static_cast<std::size_t>(length));
        const fs::path next(link);
        current = next.is_absolute() ? next : fs::path(target.folder) / next;
    }
    error = ELOOP;
    folder = current.parent_path().string();
    return false;
}

std::string problem(std::string_view option, const std::string& text) {
    return std::string(option) + ": " + text;
}

std::string reasonOf(int error) {
    return std::strerror(error);
}

// Whether this process may make files in `path`.
bool isWritableFolder(const std::string& path) {
    return faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

fs::path resolvedPath(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    const fs::path resolved = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : resolved;
}

void noteFolder(Target& target) {
    struct stat info {};
    if (::stat(target.where.folder.c_str(), &info) == 0) {
        target.hasFolder = true;
        target.folderDevice = info.st_dev;
        target.folderInode = info.st_ino;
    }
}

void noteFile(Target& target, const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        target.exists = true;
        target.device = info.st_dev;
        target.inode = info.st_ino;
    }
}

// A file output: a regular file or none yet, where its links lead, in a folder that takes new
// files (each output is written beside its name first).
std::optional<std::string> checkFile(const Output& output, Target& target) {
    struct stat info {};
    const bool exists = ::stat(output.path.c_str(), &info) == 0;
    if (!exists && errno != ENOENT && errno != ENOTDIR) {
        return problem(output.option, "cannot use " + quote(output.path) + ": " + reasonOf(errno));
    }
    if (exists && S_ISDIR(info.st_mode)) {
        return problem(output.option, quote(output.path) + " is a folder, not a file");
    }
    if (exists && !S_ISREG(info.st_mode)) {
        return problem(output.option, quote(output.path) + " is not a regular file");
    }
    int error = 0;
    std::string folder;
    if (!followOutput(output.path, target.where, error, folder)) {
        if (error == ENOENT) {
            return problem(output.option, "the folder " + quote(folder) + " does not exist");
        }
        if (error == ENOTDIR) {
            return problem(output.option, quote(folder) + " is not a folder");
        }
        return problem(output.option, "cannot use " + quote(folder) + ": " + reasonOf(error));
    }
    if (!isWritableFolder(target.where.folder)) {
        const int denied = errno;
        // The folder as the user spelled it, unless a link leads the output elsewhere.
        struct stat own {};
        const fs::path given = fs::path(output.path).parent_path();
        const bool isLink = ::lstat(output.path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
        const std::string shown = isLink          ? target.where.folder
                                  : given.empty() ? std::string(".")
                                                  : given.string();
        return problem(output.option,
                       "cannot write into " + quote(shown) + ": " + reasonOf(denied));
    }
    target.output = &output;
    noteFolder(target);
    noteFile(target, target.where.path());
    return std::nullopt;
}

// The capture folder is made with its parents when missing, so the nearest one that exists
// must be a folder that takes new files.
std::optional<std::string> checkFolder(const Output& output, Target& target) {
    fs::path folder = output.path;
    while (true) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                return problem(output.option, quote(folder.string()) + " is not a folder");
            }
            if (!isWritableFolder(folder.string())) {
                return problem(output.option, "cannot write into " + quote(folder.string()) + ": " +
                                                  reasonOf(errno));
            }
            break;
        }
        if (errno != ENOENT && errno != ENOTDIR) {
            return problem(output.option,
                           "cannot use " + quote(folder.string()) + ": " + reasonOf(errno));
        }
        fs::path parent = folder.parent_path();
        if (parent.empty()) {
            parent = ".";
        }
        if (parent == folder) {
            break;
        }
        folder = parent;
    }
    target.output = &output;
    target.where.folder = resolvedPath(output.path).string();
    noteFolder(target);
    return std::nullopt;
}

bool isSameFolder(const Target& a, const Target& b) {
    if (a.hasFolder && b.hasFolder) {
        return a.folderDevice == b.folderDevice && a.folderInode == b.folderInode;
    }
    return a.where.folder == b.where.folder;
}

// Two file outputs land on one file: one name in one folder (whatever links or mounts lead
// there), or two names of one existing file.
bool isSameFile(const Target& a, const Target& b) {
    return (isSameFolder(a, b) && a.where.name == b.where.name) ||
           (a.exists && b.exists && a.device == b.device && a.inode == b.inode);
}

bool isBankName(const std::string& name) {
    return std::any_of(std::begin(BankNames), std::end(BankNames), [&](std::string_view bank) {
        return strcasecmp(name.c_str(), bank.data()) == 0;
    });
}

// frame-NNNNN.png, the frame count in five digits or more.
bool isFrameName(std::string_view name) {
    constexpr std::string_view Prefix = "frame-";
    constexpr std::string_view Suffix = ".png";
    if (name.size() < Prefix.size() + 5 + Suffix.size() || !name.starts_with(Prefix) ||
        !name.ends_with(Suffix)) {
        return false;
    }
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
            Target bank;
            noteFile(bank, entry->path().string());
            if (bank.exists) {
                banks.push_back(bank);
            }
        }
    }
    return banks;
}

// Which console stream, if any, is the file `target` names: text printed there would land in
// the output, or the output over the text.
const char* consoleStreamOf(const Target& target) {
    constexpr std::pair<int, const char*> Streams[] = {{STDOUT_FILENO, "standard output"},
                                                       {STDERR_FILENO, "standard error"}};
    for (const auto& [descriptor, stream] : Streams) {
        struct stat info {};
        if (target.exists && ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_dev == target.device && info.st_ino == target.inode) {
            return stream;
        }
    }
    return nullptr;
}

// A name for the temporary file beside `name`: hidden, and short enough for any file system
// whatever the name's length.
std::string temporaryName(const std::string& name) {
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t random[6] = {};
    if (::getentropy(random, sizeof random) != 0) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        for (std::size_t i = 0; i < sizeof random; ++i) {
            random[i] = static_cast<std::uint8_t>((now >> (8 * i)) ^ ::getpid());
        }
    }
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on a string literal
    // joined in front of a temporary string.
    std::string text = ".";
    text.append(name, 0, 200);
    text += '.';
    for (const std::uint8_t byte : random) {
        text += Letters[byte % (sizeof Letters - 1)];
    }
    return text;
}

}  // namespace

bool resolveOutput(const std::string& path, OutputTarget& target, std::string& reason) {
    int error = 0;
    std::string folder;
    if (!followOutput(path, target, error, folder)) {
        reason = quote(folder) + ": " + reasonOf(error);
        return false;
    }
    return true;
}

bool OutputFile::create(const std::string& path, Links links, std::string& reason) {
    discard();
    OutputTarget target;
    if (links == Links::Follow) {
        if (!resolveOutput(path, target, reason)) {
            return false;
        }
    } else {
        const fs::path given(path);
        target.folder = given.parent_path().empty() ? "." : given.parent_path().string();
        target.name = given.filename().string();
    }
    // A name taken by another run's file is tried again with other letters.
    constexpr int Tries = 100;
    for (int attempt = 0; attempt < Tries; ++attempt) {
        const std::string temporary = target.folder + "/" + temporaryName(target.name);
        descriptor_ =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor_ >= 0) {
            temporary_ = temporary;
            final_ = target.path();
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    reason = reasonOf(errno);
    return false;
}

bool OutputFile::finish(std::string& reason) {
    if (descriptor_ < 0) {
        reason = "not open";
        return false;
    }
    const int closed = ::close(descriptor_);
    descriptor_ = -1;
    // rename() replaces the name as it stands, a link included, and never writes through it.
    if (closed != 0 || ::rename(temporary_.c_str(), final_.c_str()) != 0) {
        reason = reasonOf(errno);
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void OutputFile::discard() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool writeFully(int descriptor, std::span<const std::uint8_t> bytes, std::size_t& written) {
    written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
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
        if (output.path.empty()) {
            continue;
        }
        Target target;
        const auto found =
            output.kind == Kind::Folder ? checkFolder(output, target) : checkFile(output, target);
        if (found) {
            return found;
        }
        targets.push_back(target);
    }
    const auto capture = std::find_if(targets.begin(), targets.end(), [](const Target& target) {
        return target.output->option == std::string_view("--capture");
    });
    for (std::size_t i = 0; i < targets.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            // Folders may be shared: each output names its files its own way. A file and a
            // folder collide when the file is the folder.
            const bool isFolder[] = {targets[i].output->kind == Kind::Folder,
                                     targets[j].output->kind == Kind::Folder};
            if (isFolder[0] && isFolder[1]) {
                continue;
            }
            const Target& file = isFolder[0] ? targets[j] : targets[i];
            const Target& other = isFolder[0] ? targets[i] : targets[j];
            const bool isSame = isFolder[0] || isFolder[1] ? file.where.path() == other.where.folder
                                                           : isSameFile(targets[i], targets[j]);
            if (isSame) {
                return problem(targets[i].output->option,
                               quote(targets[i].output->path) + " is also written by " +
                                   std::string(targets[j].output->option));
            }
        }
    }
    Target bankFolder;
    bankFolder.where.folder = resolvedPath(options.directory).string();
    noteFolder(bankFolder);
    const std::vector<Target> banks =
        options.directory.empty() ? std::vector<Target>{} : bankFilesIn(options.directory);
    for (const Target& target : targets) {
        if (target.output->kind == Kind::Folder) {
            continue;
        }
        const std::string& name = target.where.name;
        const bool isBank =
            (!options.directory.empty() && isSameFolder(target, bankFolder) && isBankName(name)) ||
            std::any_of(banks.begin(), banks.end(),
                        [&](const Target& bank) { return isSameFile(target, bank); });
        if (isBank) {
            return problem(target.output->option,
                           quote(target.output->path) + " is a bank file the demo reads");
        }
        if (capture != targets.end()) {
            if (isSameFolder(target, *capture) && isFrameName(name)) {
                return problem(target.output->option,
                               quote(target.output->path) + " is a frame file of --capture");
            }
        }
        if (const char* stream = consoleStreamOf(target)) {
            return problem(target.output->option,
                           quote(target.output->path) + " is the file " + stream + " goes to");
        }
    }
    return std::nullopt;
}

}  // namespace platform
