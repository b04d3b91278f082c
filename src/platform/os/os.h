// The few services the program takes from the operating system itself, one implementation for
// POSIX systems (os_posix.cpp) and one for Windows (os_windows.cpp). Paths are the narrow
// strings the program has everywhere: the command line's bytes on POSIX, and on Windows the
// process's code page, which the program's manifest makes UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::os {

// The characters that end a folder's name in a path.
#ifdef _WIN32
inline constexpr char PathSeparators[] = "/\\";
#else
inline constexpr char PathSeparators[] = "/";
#endif

// Files. Every file is opened in binary mode and kept from child processes.

// Opens `path` for reading only if it is a regular file: a folder, a named pipe or a device
// fails (without blocking on the pipe). Null with errno set otherwise.
std::FILE* openRegularFile(const std::string& path);
// Creates `path`, or empties it, for writing, without blocking on a named pipe. A descriptor,
// or -1 with errno set. The caller checks that it is a regular file.
int createFile(const std::string& path);
// createFile as a stream; null with errno set.
std::FILE* createStream(const std::string& path);
// Writes `bytes` at `offset` of the file; false with errno set when not all were written.
bool writeAt(int descriptor, std::span<const std::uint8_t> bytes, std::uint64_t offset);
// Whether this process may write the file `path`, or make files in it when it is a folder.
// errno tells why not.
bool isWritable(const std::string& path, bool isFolder);

// Which file a path names, the same for every path to it (links included).
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identityOf(const std::string& path);

// Renames `from` to `to`, putting it in place of a file `to` that exists; false with errno
// set.
bool replaceFile(const std::string& from, const std::string& to);
// Makes a new folder `prefix` plus a few random characters; its path, or none with errno set.
std::optional<std::string> makeUniqueFolder(const std::string& prefix);

// The user's pictures folder as the system keeps it, on Windows; empty elsewhere, where the
// XDG folders tell it (pictures_folder.cpp).
std::string picturesFolder();

// The process.

// The running executable's full path; empty when unknown.
std::string executablePath();
// The environment as NAME=value entries, ending with a null pointer.
char** environment();
// The resident memory now and at its highest, in KiB; zero where unknown. Allocates nothing.
struct ResidentMemory {
    long currentKb = 0;
    long peakKb = 0;
};
ResidentMemory residentMemory();

// Descriptors 0, 1 and 2 that the program was started without are opened on the null device.
void openMissingStandardStreams();
// Points the standard error at the null device; a copy of what it was (kept from child
// processes), or -1 when it could not be done. restoreStandardError puts the copy back.
int silenceStandardError();
void restoreStandardError(int saved);
// Writes to a pipe or console that has gone away, or past a size limit, fail instead of ending
// the program.
void ignoreWriteSignals();
// Calls `onStop` when the user asks the program to stop from outside: Ctrl+C, a closed
// terminal or console, SIGTERM, a log-off. It runs in a signal handler or on a thread of the
// system's, so it may only set flags. When a closed console would end the process as soon as
// the handler returns, the handler waits instead, so that the program finishes its files.
void onStopRequest(void (*onStop)());
// The console shows the UTF-8 the program prints (Windows' consoles start in a code page of
// their own); the console's own setting is put back at exit. A console window that is the
// program's alone (Windows opens one for a program started from the desktop) would close with
// it and take the end screen along: it stays until a key is pressed in it.
void prepareConsole();
// Writes UTF-8 text to the standard output and flushes it. A Windows console takes it as
// UTF-16, which shows it whatever its code page; anything else gets the bytes.
void printText(std::string_view utf8);

}  // namespace platform::os
