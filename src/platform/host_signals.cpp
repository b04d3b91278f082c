// The standard streams a run needs, and the signals that ask it to stop.
#include "platform/host_signals.h"

#include <csignal>

#include "platform/os/os.h"

namespace platform {
namespace {

volatile std::sig_atomic_t SignalArrived = 0;   // taken as a key by the next poll
volatile std::sig_atomic_t StopSignalSeen = 0;  // stays set for the rest of the run

void onStop() {
    SignalArrived = 1;
    StopSignalSeen = 1;
}

}  // namespace

void openMissingStandardStreams() {
    os::openMissingStandardStreams();
    os::prepareConsole();
}

void ignoreWriteSignals() {
    os::ignoreWriteSignals();
}

void installSignalKeys() {
    os::onStopRequest(onStop);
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
