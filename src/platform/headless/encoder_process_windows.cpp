// The encoder's process on Windows: found on PATH as ffmpeg.exe, started with CreateProcess
// in a process group of its own (Ctrl+C at the console reaches only this program) with its
// input on a pipe or the null device, its output on the null device, its error output on a
// second pipe, and no other handle of this program.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/console.h"
#include "platform/headless/encoder_process.h"
#include "platform/host_signals.h"

namespace platform {
namespace {

constexpr auto ExitSlice = std::chrono::milliseconds(10);
// How long a process has to end after Ctrl+Break before it is ended by force.
constexpr auto BreakGrace = std::chrono::milliseconds(200);
// The input pipe's size, a dozen frames; the writes go in slices of a frame, so that a stop
// is seen between them.
constexpr DWORD PipeBytes = 1 << 20;
constexpr std::size_t FeedSlice = 1 << 16;
constexpr std::size_t ErrorTailBytes = 8192;

std::wstring widen(const std::string& text) {
    const int length =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// One argument as the C runtime's parser reads it back: in quotes when it has a blank or a
// quote, with the backslashes before a quote doubled.
void appendArgument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) {
        line += L' ';
    }
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

std::string systemMessage(DWORD error) {
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(error) : message;
}

HANDLE openNullDevice(DWORD access) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                       OPEN_EXISTING, 0, nullptr);
}

}  // namespace

bool isOnPath(const std::string& program) {
    wchar_t found[MAX_PATH];
    return SearchPathW(nullptr, widen(program).c_str(), L".exe", MAX_PATH, found, nullptr) > 0;
}

void printMissingFfmpeg() {
    std::fprintf(stderr,
                 "starwake: --record-video needs ffmpeg.exe, which is not on the PATH; get a "
                 "Windows build from https://ffmpeg.org/download.html and add the folder that "
                 "holds ffmpeg.exe to the PATH\n");
}

bool EncoderProcess::start(const std::vector<std::string>& arguments, Input input) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE inputRead = nullptr;
    HANDLE inputWrite = nullptr;
    HANDLE errorRead = nullptr;
    HANDLE errorWrite = nullptr;
    const bool piped = input == Input::Pipe
                           ? CreatePipe(&inputRead, &inputWrite, &inherited, PipeBytes) != 0
                           : (inputRead = openNullDevice(GENERIC_READ)) != INVALID_HANDLE_VALUE;
    if (!piped || !CreatePipe(&errorRead, &errorWrite, &inherited, 0)) {
        std::fprintf(stderr, "starwake: cannot make a pipe for ffmpeg: %s\n",
                     systemMessage(GetLastError()).c_str());
        for (HANDLE handle : {inputRead, inputWrite, errorRead}) {
            if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
                CloseHandle(handle);
            }
        }
        return false;
    }
    // This side's ends stay here.
    if (inputWrite != nullptr) {
        SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
    }
    SetHandleInformation(errorRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE outputNull = openNullDevice(GENERIC_WRITE);

    std::wstring line;
    for (const std::string& argument : arguments) {
        appendArgument(line, widen(argument));
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inputRead;
    startup.StartupInfo.hStdOutput = outputNull;
    startup.StartupInfo.hStdError = errorWrite;
    // Only these three are inherited, whatever else this program has open.
    HANDLE handles[] = {inputRead, outputNull, errorWrite};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> list(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
    DWORD flags = CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
    if (InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
        UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                  sizeof handles, nullptr, nullptr)) {
        startup.lpAttributeList = attributes;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION child{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags,
                                        nullptr, nullptr, &startup.StartupInfo, &child);
    const DWORD error = GetLastError();
    if (startup.lpAttributeList != nullptr) {
        DeleteProcThreadAttributeList(attributes);
    }
    CloseHandle(inputRead);
    CloseHandle(errorWrite);
    if (outputNull != INVALID_HANDLE_VALUE) {
        CloseHandle(outputNull);
    }
    if (!started) {
        if (inputWrite != nullptr) {
            CloseHandle(inputWrite);
        }
        CloseHandle(errorRead);
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            printMissingFfmpeg();
        } else {
            std::fprintf(stderr, "starwake: cannot start ffmpeg: %s\n",
                         systemMessage(error).c_str());
        }
        return false;
    }
    CloseHandle(child.hThread);
    process_ = child.hProcess;
    pipe_ = inputWrite;
    errorTail_.clear();
    status_ = 0;
    stopped_ = false;
    errorsRead_ = std::make_shared<ErrorsRead>();
    std::thread([errors = errorsRead_, errorRead] {
        char chunk[4096];
        DWORD count = 0;
        while (ReadFile(errorRead, chunk, sizeof chunk, &count, nullptr) && count > 0) {
            const std::lock_guard<std::mutex> hold(errors->lock);
            errors->text.append(chunk, count);
            if (errors->text.size() > ErrorTailBytes) {
                errors->text.erase(0, errors->text.size() - ErrorTailBytes);
            }
        }
        CloseHandle(errorRead);
    }).detach();
    return true;
}

bool EncoderProcess::feed(std::span<const std::uint8_t> bytes, StopDeadline& stopDeadline) {
    if (pipe_ == nullptr) {
        return false;
    }
    readErrors();
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (stopDeadline.hasPassed()) {
            return false;
        }
        const DWORD slice = static_cast<DWORD>(std::min(FeedSlice, bytes.size() - at));
        DWORD written = 0;
        if (!WriteFile(pipe_, bytes.data() + at, slice, &written, nullptr)) {
            // The reading end is closed: the process has ended, or is about to.
            static_cast<void>(finish(stopDeadline));
            return false;
        }
        at += written;
    }
    return true;
}

void EncoderProcess::closeInput() {
    if (pipe_ != nullptr) {
        CloseHandle(pipe_);
        pipe_ = nullptr;
    }
}

bool EncoderProcess::reap(int waitMs) {
    if (WaitForSingleObject(process_, static_cast<DWORD>(waitMs)) != WAIT_OBJECT_0) {
        return false;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    status_ = code;
    CloseHandle(process_);
    process_ = nullptr;
    // What it wrote last is in the pipe by now, and shortly with the thread; a process it left
    // behind could keep the pipe open, so the rest is not waited for.
    for (int wait = 0; wait < 5 && errorsRead_.use_count() > 1; ++wait) {
        Sleep(2);
    }
    readErrors();
    return true;
}

void EncoderProcess::readErrors() {
    if (!errorsRead_) {
        return;
    }
    const std::lock_guard<std::mutex> hold(errorsRead_->lock);
    errorTail_ += errorsRead_->text;
    errorsRead_->text.clear();
    if (errorTail_.size() > ErrorTailBytes) {
        errorTail_.erase(0, errorTail_.size() - ErrorTailBytes);
    }
}

bool EncoderProcess::finish(StopDeadline& stopDeadline) {
    closeInput();
    waitAll({this}, stopDeadline);
    return hasSucceeded();
}

bool EncoderProcess::hasSucceeded() const {
    return process_ == nullptr && !stopped_ && status_ == 0;
}

bool EncoderProcess::isAnyRunning(std::initializer_list<EncoderProcess*> processes) {
    bool running = false;
    for (EncoderProcess* process : processes) {
        process->readErrors();
        running = (process->process_ != nullptr && !process->reap(0)) || running;
    }
    return running;
}

void EncoderProcess::waitAll(std::initializer_list<EncoderProcess*> processes,
                             StopDeadline& stopDeadline) {
    while (isAnyRunning(processes)) {
        if (stopDeadline.hasPassed()) {
            stopAll(processes);
            return;
        }
        std::this_thread::sleep_for(ExitSlice);
    }
}

void EncoderProcess::stopAll(std::initializer_list<EncoderProcess*> processes) {
    for (EncoderProcess* process : processes) {
        process->closeInput();
        if (process->process_ != nullptr) {
            // Ctrl+Break to its group: ffmpeg then closes its file as it does on Ctrl+C.
            process->stopped_ = true;
            GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, GetProcessId(process->process_));
        }
    }
    const auto endAt = std::chrono::steady_clock::now() + BreakGrace;
    while (isAnyRunning(processes) && std::chrono::steady_clock::now() < endAt) {
        std::this_thread::sleep_for(ExitSlice);
    }
    for (EncoderProcess* process : processes) {
        if (process->process_ != nullptr) {
            TerminateProcess(process->process_, 1);
            process->reap(INFINITE);
        }
    }
}

std::string EncoderProcess::end() const {
    if (stopped_) {
        char text[64];
        std::snprintf(text, sizeof text, "stopped %.1f s after the stop signal",
                      std::chrono::duration<double>(StopDeadline::StopBudget).count());
        return text;
    }
    return "exit status " + std::to_string(status_);
}

}  // namespace platform
