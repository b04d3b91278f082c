/*
 * Builds the environment block and the command tail once, in the constructor, and afterwards
 * serves files and console text through the C library. A file handle is an index into `files_`,
 * where a null entry is a free slot, so reads and closes check both the range and the entry.
 * openFile and print work together through `missingFile_`: a search that finds nothing leaves the
 * name there, and the next print, even of an empty text, reports it on stderr and clears it.
 */
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace platform {
namespace {

// What a DOS emulator sets for its programs when it emulates the card: port 220h, DMA 1 and 1,
// IRQ 5 and 5.
constexpr std::string_view DefaultCardSetting = "ULTRASND=220,1,1,5,5";
// DOS keeps 127 bytes for the tail, the closing CR included.
constexpr std::size_t MaxTailBytes = 126;

// Opens a regular file for reading. DOS cannot open a folder, and a named pipe or a device
// would block the open or never end, so anything but a plain file fails the open here.
std::FILE* openRegularFile(const std::string& path) {
    // O_NONBLOCK makes the open of a pipe without a writer return at once, so that the type check
    // below can turn it away.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat info {};
    // Asked of the descriptor, not the path, so the file checked is the file read.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return nullptr;
    }
    std::FILE* file = ::fdopen(descriptor, "rb");
    // On success the stream owns the descriptor and fclose closes both; on failure it is still
    // ours to close.
    if (file == nullptr) {
        ::close(descriptor);
    }
    return file;
}

bool isCardSetting(std::string_view entry) {
    return entry.size() >= 9 && strncasecmp(entry.data(), "ULTRASND=", 9) == 0;
}

}  // namespace

Dos::Dos(const HostOptions& options) : directory_(options.directory) {
    bool hasCardSetting = false;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (isCardSetting(text)) {
            if (options.noSound) {
                continue;
            }
            hasCardSetting = true;
        }
        environment_.insert(environment_.end(), text.begin(), text.end());
        environment_.push_back('\0');
    }
    if (!options.noSound && !hasCardSetting) {
        environment_.insert(environment_.end(), DefaultCardSetting.begin(),
                            DefaultCardSetting.end());
        environment_.push_back('\0');
    }
    // An empty string ends the block: a lone "A=1" is stored as A=1, 0, 0.
    environment_.push_back('\0');

    for (const std::string& argument : options.programArguments) {
        tail_.push_back(' ');
        tail_.insert(tail_.end(), argument.begin(), argument.end());
    }
    // Cut before the CR goes on, so the CR survives: 130 bytes become 126 and the CR, 127 in all.
    if (tail_.size() > MaxTailBytes) {
        tail_.resize(MaxTailBytes);
    }
    tail_.push_back('\r');
}

Dos::~Dos() {
    for (std::FILE* file : files_) {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
}

void Dos::print(std::string_view utf8) {
    if (!utf8.empty()) {
        consoleAtLineStart_ = utf8.back() == '\n';
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
        std::fflush(stdout);
    }
    if (!missingFile_.empty()) {
        startFreshLine();
        std::fprintf(stderr,
                     "starwake: there is no %s in %s; --dir DIR names the folder that holds "
                     "the bank files\n",
                     missingFile_.c_str(), directory_.c_str());
        missingFile_.clear();
    }
}

void Dos::startFreshLine() {
    if (!consoleAtLineStart_) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
        consoleAtLineStart_ = true;
    }
}

FileHandle Dos::openFile(std::string_view name) {
    const std::string wanted(name);
    std::string path = directory_ + "/" + wanted;
    std::FILE* file = openRegularFile(path);
    if (file == nullptr) {
        // DOS names are case-blind: BANK0.GUS finds bank0.gus.
        if (DIR* dir = opendir(directory_.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                if (strcasecmp(entry->d_name, wanted.c_str()) == 0) {
                    path = directory_ + "/" + entry->d_name;
                    file = openRegularFile(path);
                    // The first match ends the search even if it did not open; `path` then names
                    // an entry that exists, so the check below does not call it missing.
                    break;
                }
            }
            closedir(dir);
        }
    }
    if (file == nullptr) {
        struct stat info {};
        // A folder or an unreadable file also gives -1, but without the message.
        if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
            missingFile_ = wanted;
        }
        return -1;
    }
    // The lowest free slot is used again: with 0, 1 and 2 open, closing 1 makes the next handle 1.
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (files_[i] == nullptr) {
            files_[i] = file;
            return static_cast<FileHandle>(i);
        }
    }
    files_.push_back(file);
    return static_cast<FileHandle>(files_.size() - 1);
}

long Dos::readFile(FileHandle file, std::span<std::uint8_t> into) {
    if (file < 0 || static_cast<std::size_t>(file) >= files_.size() || files_[file] == nullptr) {
        return -1;
    }
    const std::size_t got = std::fread(into.data(), 1, into.size(), files_[file]);
    // A short count alone is the end of the file, 0 once nothing is left; only a stream error
    // gives -1.
    if (got < into.size() && std::ferror(files_[file])) {
        return -1;
    }
    return static_cast<long>(got);
}

void Dos::closeFile(FileHandle file) {
    if (file >= 0 && static_cast<std::size_t>(file) < files_.size() && files_[file] != nullptr) {
        std::fclose(files_[file]);
        files_[file] = nullptr;
    }
}

}  // namespace platform
