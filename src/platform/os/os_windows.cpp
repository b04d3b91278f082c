// The operating system's services on Windows. Names go to the system's wide-character calls,
// converted from the process's code page; files are opened in binary mode (the C runtime's
// default, text mode, would end a read at the first 0x1A byte and put a CR before every LF
// written) and are not inherited by child processes.
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>
#include <psapi.h>
#include <shlobj.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/os/os.h"

namespace platform::os {
namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string narrow(const wchar_t* text, int length) {
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string narrowed(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, length, narrowed.data(), bytes, nullptr, nullptr);
    return narrowed;
}

// errno for the system's last error, for the messages that strerror makes.
int errnoOfLastError() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

void (*StopHandler)() = nullptr;
std::atomic<bool> Exiting{false};
std::atomic<bool> ConsoleClosing{false};
UINT ConsoleCodePage = 0;
bool HoldsConsole = false;

BOOL WINAPI onConsoleEvent(DWORD event) {
    StopHandler();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        return TRUE;
    }
    // A closed console, a log-off or a shutdown ends the process once this returns: the main
    // thread is given the time the system allows to finish its files, and its exit ends this
    // thread with the process.
    ConsoleClosing.store(true);
    for (int wait = 0; wait < 490 && !Exiting.load(); ++wait) {
        Sleep(10);
    }
    return TRUE;
}

void waitForConsoleKey() {
    std::fputs("\nPress any key to close this window.\n", stdout);
    std::fflush(stdout);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record{};
    DWORD count = 0;
    while (!ConsoleClosing.load() && ReadConsoleInputW(input, &record, 1, &count)) {
        if (count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
            return;
        }
    }
}

void restoreConsole() {
    if (HoldsConsole && !ConsoleClosing.load()) {
        waitForConsoleKey();
    }
    Exiting.store(true);
    if (ConsoleCodePage != 0) {
        SetConsoleOutputCP(ConsoleCodePage);
    }
}

}  // namespace

std::FILE* openRegularFile(const std::string& path) {
    const int descriptor =
        _wopen(widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT | _O_SEQUENTIAL);
    if (descriptor < 0) {
        return nullptr;
    }
    struct _stat64 info {};
    if (_fstat64(descriptor, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        _close(descriptor);
        errno = EISDIR;
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "rb");
    if (file == nullptr) {
        _close(descriptor);
    }
    return file;
}

int createFile(const std::string& path) {
    return _wopen(widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

std::FILE* createStream(const std::string& path) {
    const int descriptor = createFile(path);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
        const int error = errno;
        _close(descriptor);
        errno = error;
    }
    return file;
}

bool writeAt(int descriptor, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &at)) {
        errno = errnoOfLastError();
        return false;
    }
    if (written != bytes.size()) {
        errno = EIO;
        return false;
    }
    return true;
}

bool isWritable(const std::string& path, bool isFolder) {
    // A folder's read-only flag does not keep files out of it; its permissions are the
    // system's to check when the file is made.
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        errno = errnoOfLastError();
        return false;
    }
    if (!isFolder && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        errno = EACCES;
        return false;
    }
    return true;
}

std::optional<FileIdentity> identityOf(const std::string& path) {
    // The C runtime's stat gives every file the inode 0; the volume and the file index say
    // which file it is. Backup semantics opens folders too.
    const HANDLE file = CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known) {
        return std::nullopt;
    }
    return FileIdentity{info.dwVolumeSerialNumber,
                        static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

bool replaceFile(const std::string& from, const std::string& to) {
    // The C runtime's rename refuses a name that is taken.
    if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        errno = errnoOfLastError();
        return false;
    }
    return true;
}

std::optional<std::string> makeUniqueFolder(const std::string& prefix) {
    std::random_device seed;
    std::mt19937 random(seed());
    constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = prefix;
        for (int i = 0; i < 6; ++i) {
            path += Letters[random() % (sizeof Letters - 1)];
        }
        if (CreateDirectoryW(widen(path).c_str(), nullptr)) {
            return path;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            errno = errnoOfLastError();
            return std::nullopt;
        }
    }
    errno = EEXIST;
    return std::nullopt;
}

std::string picturesFolder() {
    PWSTR folder = nullptr;
    std::string path;
    if (SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_CREATE, nullptr, &folder) == S_OK) {
        path = narrow(folder, -1);
        path.pop_back();  // the terminating zero, which the length -1 counts
    }
    CoTaskMemFree(folder);
    return path;
}

std::string executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), path.size());
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            return narrow(path.data(), static_cast<int>(length));
        }
        path.resize(path.size() * 2);
    }
}

char** environment() {
    return _environ;
}

ResidentMemory residentMemory() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return {};
    }
    return {static_cast<long>(counters.WorkingSetSize / 1024),
            static_cast<long>(counters.PeakWorkingSetSize / 1024)};
}

void openMissingStandardStreams() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (_get_osfhandle(descriptor) >= 0) {
            continue;
        }
        const int opened = _wopen(L"NUL", descriptor == 0 ? _O_RDONLY : _O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            _dup2(opened, descriptor);
            _close(opened);
        }
    }
}

int silenceStandardError() {
    std::fflush(stderr);
    int saved = _dup(2);
    const int null = _wopen(L"NUL", _O_WRONLY | _O_NOINHERIT);
    if (saved >= 0 && (null < 0 || _dup2(null, 2) < 0)) {
        _close(saved);
        saved = -1;
    }
    if (null >= 0) {
        _close(null);
    }
    return saved;
}

void restoreStandardError(int saved) {
    if (saved >= 0) {
        std::fflush(stderr);
        _dup2(saved, 2);
        _close(saved);
    }
}

void ignoreWriteSignals() {
    // Windows has no such signals: those writes fail by themselves.
}

void onStopRequest(void (*onStop)()) {
    StopHandler = onStop;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void printText(std::string_view utf8) {
    std::fflush(stdout);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(output, &mode)) {
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
        std::fflush(stdout);
        return;
    }
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                            static_cast<int>(wide.size()))));
    DWORD written = 0;
    WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

void prepareConsole() {
    const UINT codePage = GetConsoleOutputCP();
    if (codePage != 0 && codePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        ConsoleCodePage = codePage;
    }
    // The console is the program's own when no other process (a shell) is attached to it, and
    // only then when both input and output are the console's.
    DWORD processes[2] = {};
    DWORD mode = 0;
    HoldsConsole = GetConsoleProcessList(processes, 2) == 1 &&
                   GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
                   GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
    std::atexit(restoreConsole);
}

}  // namespace platform::os
