// The host command line: the options of the emulated machine, apart from the demo's own
// arguments, and where the bank files are looked up by default.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/views.h"

namespace platform {

// Which shown frames are written as PNG: every frame, or a sorted list of closed ranges.
struct FrameSelection {
    bool all = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // first, last (inclusive)
    bool contains(std::uint32_t frame) const;
};

struct HostOptions {
    bool headless = false;
    bool realtime = false;
    bool fullscreen = false;
    bool noSound = false;
    bool failDepthBuffer = false;     // hidden test hook: the extended memory block cannot be had
    std::optional<int> fps;           // frames a second; none: pace a pass to the song, 0: unpaced
    std::optional<int> scale;         // none: the window fits the display, the video is 4 times
    bool isFitted = false;            // --scale fit: the window's picture as large as it fits
    bool verbose = false;             // the libraries' own messages (SDL's, ALSA's) on stderr too
    int display = 0;                  // the monitor the window opens on
    int volumePercent = 100;          // the card's output, scaled
    std::string audioDevice;          // an output device by name; empty: the system's default
    std::string screenshotDirectory;  // Alt+S saves here; empty: the user's pictures folder
    std::string directory;            // the emulated current directory for DOS file opens
    std::optional<std::uint32_t> stopAfter;
    // --from: the run's outputs start at this shown frame (1 the first); the frames before it
    // are made as ever, and passed over.
    std::optional<std::uint32_t> from;
    std::string captureDirectory;
    FrameSelection captureFrames;
    std::string recordAudio;
    ViewChoice view;                // what --capture writes, and what the window starts with
    std::string captureDepth;       // the depth buffer of each captured frame, as 16-bit PNG
    std::string recordStems;        // one WAV a voice of the card
    std::string traceVoices;        // the voice table once a frame, as CSV
    std::uint32_t mutedVoices = 0;  // bit n: voice n of the card is not heard (--mute, --solo)
    std::string recordVideo;  // .mp4, .mkv, .apng, .png or .gif; implies headless and virtual time
    bool lossless = false;    // --lossless: the .mkv's picture is FFV1, exact
    std::string traceCard;
    std::string memoryLog;  // hidden soak hook: the resident size at the end of every pass
    std::vector<std::string> programArguments;  // everything that is not a host option
};

struct ParsedCommandLine {
    std::optional<int> exitStatus;  // set when the program must end now (help, version, error)
    HostOptions options;
};

// Splits argv into host options (starting with "--") and the program's own arguments, and
// validates the options. Help and version go to `out`, errors with the usage to `err`.
ParsedCommandLine parseHostOptions(int argc, const char* const* argv, std::FILE* out,
                                   std::FILE* err);

// The output options' names against the file system and against each other, before anything
// is written: an existing path that is not a regular file (a folder, a named pipe, a device),
// a folder that is missing or cannot be written, two outputs on one file, an output on a bank
// file the demo reads or on a frame file of the capture. The first problem as one line that
// starts with the option's name, or nothing. Empty names are the command line's to refuse.
std::optional<std::string> findOutputProblem(const HostOptions& options);

// The folder holding the running executable, from /proc/self/exe; "." when unknown.
std::string executableDirectory();

// Where the bank files are looked up by default: beside the executable (a build folder), else
// in the data folder of an installed copy (share/starwake beside its bin/), else beside the
// executable again, where the missing banks are then reported.
std::string defaultBankDirectory();

}  // namespace platform
