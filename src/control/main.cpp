// The program's entry point: the host command line, a back end, then the demo.
#include <cstdio>

#include "control/control.h"
#include "platform/headless/headless.h"
#include "platform/host.h"
#if STARWAKE_WITH_SDL
#include "platform/sdl/sdl.h"
#endif

int main(int argc, char** argv) {
    // Before any file is opened, and before the first line is printed.
    platform::openMissingStandardStreams();
    platform::ignoreWriteSignals();
    const platform::ParsedCommandLine parsed =
        platform::parseHostOptions(argc, argv, stdout, stderr);
    if (parsed.exitStatus) {
        return *parsed.exitStatus;
    }
    const platform::HostOptions& options = parsed.options;
    platform::installSignalKeys();

    if (options.headless) {
        platform::HeadlessPlatform headless(options);
        if (!headless.isReady()) {
            return 1;
        }
        const int status = control::runDemo(headless);
        // A video that could not be made or a file that could not be written is a failed run,
        // whatever the demo returned.
        return headless.finish() ? status : 1;
    }
#if STARWAKE_WITH_SDL
    std::string error;
    const auto window = platform::SdlPlatform::open(options, error);
    if (!window) {
        std::fprintf(stderr, "starwake: cannot open a display (%s); try --headless\n",
                     error.c_str());
        return 1;
    }
    if (!window->isReady()) {
        return 1;
    }
    const int status = control::runDemo(*window);
    const bool written = window->closeOutputs();
    window->printSummary();
    return written ? status : 1;
#else
    std::fprintf(stderr, "starwake: built without a window; run it with --headless\n");
    return 1;
#endif
}
