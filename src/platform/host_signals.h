// The process's standard streams and the signals that stop a run.
#pragma once

namespace platform {

// Descriptors 0, 1 and 2 that the program was started without are opened on /dev/null, so
// that no file opened later takes their place and receives console text. Call it first.
void openMissingStandardStreams();
// SIGPIPE and SIGXFSZ are ignored, so that a console that has gone away or a file that hits
// the size limit comes back as a failed write instead of ending the program before its files
// are finished.
void ignoreWriteSignals();

// SIGINT, SIGTERM and SIGHUP put a key in the buffer so the end screen is printed. The handler
// only sets a flag; the machine turns it into a key when it next polls.
void installSignalKeys();
bool takeSignalKey();
// Whether one of those signals has arrived at any time in this run; the recorder then gives
// its child processes only a short time more.
bool hasStopSignalArrived();

}  // namespace platform
