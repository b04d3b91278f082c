// The terminal's keys for a recording: its mode taken and given back, also around signals.
#include "platform/headless/terminal_keys.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/key_ring.h"

namespace platform {
namespace {

// The signal handlers below reach these; only one terminal is ever taken over, and the
// fields are written before the handlers are installed.
struct TerminalState {
    termios saved{};  // the mode as the program found it
    termios keys{};   // ours: a key at a time, no echo
    volatile sig_atomic_t isTaken = 0;
    bool isGivenBackAtExit = false;
};
TerminalState Terminal;

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

bool isForeground() {
    return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

void giveBack() {
    if (Terminal.isTaken != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &Terminal.saved);
        Terminal.isTaken = 0;
    }
}

void takeOver() {
    if (isForeground() && tcsetattr(STDIN_FILENO, TCSANOW, &Terminal.keys) == 0) {
        Terminal.isTaken = 1;
    }
}

// Ctrl+Z: the shell gets its terminal as it left it while the program is stopped; the program
// takes it again when it goes on in the foreground (or at its next look, after `bg` and `fg`).
// Only async-signal-safe calls.
void onStop(int) {
    const int error = errno;
    giveBack();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &stop, nullptr);
    sigset_t stopOnly;
    sigemptyset(&stopOnly);
    sigaddset(&stopOnly, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stopOnly, nullptr);
    raise(SIGTSTP);  // stops here until SIGCONT
    struct sigaction again {};
    again.sa_handler = onStop;
    sigemptyset(&again.sa_mask);
    sigaction(SIGTSTP, &again, nullptr);
    takeOver();
    errno = error;
}

// A signal that kills the program gives the terminal back first, then kills as it would have.
void onFatal(int number) {
    giveBack();
    signal(number, SIG_DFL);
    raise(number);
}

}  // namespace

bool TerminalKeys::start() {
    if (active_ || isatty(STDIN_FILENO) != 1 || !isForeground() ||
        tcgetattr(STDIN_FILENO, &Terminal.saved) != 0) {
        return false;
    }
    Terminal.keys = Terminal.saved;
    Terminal.keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    Terminal.keys.c_cc[VMIN] = 0;  // a read returns at once, with what is there
    Terminal.keys.c_cc[VTIME] = 0;
    struct sigaction stop {};
    stop.sa_handler = onStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    for (const int number : FatalSignals) {
        struct sigaction fatal {};
        fatal.sa_handler = onFatal;
        sigemptyset(&fatal.sa_mask);
        sigaction(number, &fatal, nullptr);
    }
    // An exit that skips the destructors (std::exit from deep down) gives it back as well.
    if (!Terminal.isGivenBackAtExit) {
        Terminal.isGivenBackAtExit = std::atexit(giveBack) == 0;
    }
    takeOver();
    active_ = Terminal.isTaken != 0;
    return active_;
}

TerminalKeys::~TerminalKeys() {
    if (!active_) {
        return;
    }
    giveBack();
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &standard, nullptr);
    for (const int number : FatalSignals) {
        sigaction(number, &standard, nullptr);
    }
}

bool TerminalKeys::hasKeyArrived() {
    const auto now = std::chrono::steady_clock::now();
    if (!active_ || now < nextLook_) {
        return false;
    }
    nextLook_ = now + std::chrono::milliseconds(20);
    // In the background a read would stop the program (SIGTTIN): the keys wait till it is back.
    if (!isForeground()) {
        return false;
    }
    if (Terminal.isTaken == 0) {
        takeOver();
    }
    bool typed = false;
    char bytes[64];
    while (::read(STDIN_FILENO, bytes, sizeof bytes) > 0) {
        typed = true;
    }
    return typed;
}

void TerminalKeyboard::service(HostInput& input, const ScreenView&) {
    if (keys_.hasKeyArrived()) {
        input.keyPressed(EscKey);
    }
}

void TerminalKeyboard::wait(const ScreenView&, std::int64_t ns) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

}  // namespace platform
