// The operating system's services on Linux and other POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/os.h"

// Wraps POSIX calls, and two entries of Linux's /proc, in the functions the rest of the program
// uses. Files are opened first and examined through their descriptor, then handed on as a
// descriptor or wrapped in a stream that owns it. Failure comes back as null, -1, false or an
// empty value. The one state kept here is StopHandler, which onStopRequest fills and the signal
// handler reads; silenceStandardError and restoreStandardError work as a pair through the
// descriptor the first returns.
extern char** environ;

namespace platform::os {
namespace {

// A "Name:   1234 kB" field of /proc/self/status, or 0.
long statusField(std::string_view status, std::string_view name) {
    const std::size_t at = status.find(name);
    if (at == std::string_view::npos) {
        return 0;
    }
    // For "VmRSS:   1234 kB", parsing starts after the colon, skips the blanks and stops before "
    // kB", giving 1234.
    return std::strtol(status.data() + at + name.size(), nullptr, 10);
}

void (*StopHandler)() = nullptr;

void onSignal(int) {
    StopHandler();
}

}  // namespace

std::FILE* openRegularFile(const std::string& path) {
    // Opening a pipe that has no writer would wait without O_NONBLOCK. The type is then checked on
    // the open descriptor, so the file tested is the one read.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        errno = EISDIR;
        return nullptr;
    }
    std::FILE* file = ::fdopen(descriptor, "rb");
    if (file == nullptr) {
        ::close(descriptor);
    }
    return file;
}

int createFile(const std::string& path) {
    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    // Non-blocking mode was for the open alone; clearing just that flag lets later writes wait as
    // usual.
    if (descriptor >= 0) {
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    }
    return descriptor;
}

std::FILE* createStream(const std::string& path) {
    const int descriptor = createFile(path);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* file = ::fdopen(descriptor, "wb");
    if (file == nullptr) {
        // close may change errno, and the caller needs fdopen's reason.
        const int error = errno;
        ::close(descriptor);
        errno = error;
    }
    return file;
}

bool writeAt(int descriptor, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    const ssize_t written =
        ::pwrite(descriptor, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    // A short write is no error to pwrite and sets no errno, so one is supplied here; on -1
    // pwrite's own stays.
    if (written >= 0 && static_cast<std::size_t>(written) != bytes.size()) {
        errno = EIO;
    }
    return written == static_cast<ssize_t>(bytes.size());
}

bool isWritable(const std::string& path, bool isFolder) {
    // AT_EACCESS asks for the effective user, as open does. Making a file in a folder takes search
    // permission (X_OK) besides write.
    return faccessat(AT_FDCWD, path.c_str(), isFolder ? W_OK | X_OK : W_OK, AT_EACCESS) == 0;
}

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link and its target give the same device and inode pair.
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

bool replaceFile(const std::string& from, const std::string& to) {
    // Both names must be on one file system: rename does not copy, and fails with EXDEV across
    // two.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

std::optional<std::string> makeUniqueFolder(const std::string& prefix) {
    std::string pattern = prefix + "XXXXXX";
    // mkdtemp overwrites the six X's in place, so afterwards `pattern` is the new folder's path.
    if (mkdtemp(pattern.data()) == nullptr) {
        return std::nullopt;
    }
    return pattern;
}

std::string picturesFolder() {
    return "";
}

std::string executablePath() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminating zero, so the string is built from the returned length.
    return length <= 0 ? std::string() : std::string(path, static_cast<std::size_t>(length));
}

char** environment() {
    return environ;
}

ResidentMemory residentMemory() {
    // Read with plain system calls into a fixed buffer, so that measuring allocates nothing.
    char status[4096];
    const int file = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    const ssize_t length = file < 0 ? 0 : ::read(file, status, sizeof status - 1);
    if (file >= 0) {
        ::close(file);
    }
    // A failed open or read gives an empty text, in which neither field is found, so both come out
    // as 0.
    const std::string_view text(status, length > 0 ? static_cast<std::size_t>(length) : 0);
    return {statusField(text, "VmRSS:"), statusField(text, "VmHWM:")};
}

void openMissingStandardStreams() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lowest free number is taken, and every one below this is open by now.
        const int opened = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
}

int silenceStandardError() {
    std::fflush(stderr);
    // The copy gets a number of 3 or more, so it cannot land on a standard stream that happens to
    // be closed.
    int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // If the switch fails the copy is closed and -1 returned, which makes restoreStandardError do
    // nothing.
    if (saved >= 0 && (null < 0 || ::dup2(null, STDERR_FILENO) < 0)) {
        ::close(saved);
        saved = -1;
    }
    if (null >= 0) {
        ::close(null);
    }
    return saved;
}

void restoreStandardError(int saved) {
    if (saved >= 0) {
        // Text still buffered from the silent period goes to the null device, not to the restored
        // stream.
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
}

void ignoreWriteSignals() {
    // With the signals ignored, write returns -1 with EPIPE or EFBIG instead.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void onStopRequest(void (*onStop)()) {
    // Set before the handlers are installed, because onSignal calls it without a null test.
    StopHandler = onStop;
    // The zeroed flags leave out SA_RESTART, so a blocking call can return EINTR when a stop
    // request arrives; writeFully in output_files.cpp retries on it.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Closing the terminal is one more way of asking the demo to stop.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

void prepareConsole() {}

void printText(std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

}  // namespace platform::os
