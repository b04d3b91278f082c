// The standard streams a run needs, and the signals that ask it to stop.
#include "platform/host_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace platform {
namespace {

volatile std::sig_atomic_t SignalArrived = 0;   // taken as a key by the next poll
volatile std::sig_atomic_t StopSignalSeen = 0;  // stays set for the rest of the run

void onSignal(int) {
    SignalArrived = 1;
    StopSignalSeen = 1;
}

}  // namespace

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

void ignoreWriteSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void installSignalKeys() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Closing the terminal is one more way of asking the demo to stop.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

bool hasStopSignalArrived() {
    return StopSignalSeen != 0;
}

bool takeSignalKey() {
    if (SignalArrived == 0) {
        return false;
    }
    SignalArrived = 0;
    return true;
}

}  // namespace platform
