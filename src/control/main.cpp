// The program's entry point: the host command line, a back end, then the demo.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "control/control.h"
#include "platform/headless/headless.h"
#include "platform/host_options.h"
#include "platform/host_signals.h"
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
    // The demo reads only the start of its command tail, for -once; it ignores the rest, as
    // it always did, but a user who meant a host option hears of it.
    for (std::size_t i = 0; i < options.programArguments.size(); ++i) {
        const std::string& argument = options.programArguments[i];
        const std::string tail = " " + argument;
        if (i == 0 && control::isOnceMode(
                          {reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size()})) {
            continue;
        }
        std::fprintf(stderr,
                     "starwake: the demo ignores %s; host options start with --, see --help\n",
                     argument.c_str());
    }
    platform::installSignalKeys();

#if STARWAKE_WITH_SDL
    if (options.audioDevice == "list") {
        return platform::listAudioDevices(options);
    }
#endif
    std::unique_ptr<platform::EmulatedPc> machine;
    if (options.headless) {
        machine = platform::makeHeadlessPc(options);
    } else {
#if STARWAKE_WITH_SDL
        std::string error;
        machine = platform::openWindowPc(options, error);
        if (!machine) {
            // A display that is there but not the one asked for: the list says which are.
            const bool isOtherDisplay = error.find("--display") != std::string::npos;
            std::fprintf(stderr, "starwake: cannot open a display (%s)%s\n", error.c_str(),
                         isOtherDisplay ? "" : "; try --headless");
            return 1;
        }
#else
        std::fprintf(stderr, "starwake: built without a window; run it with --headless\n");
        return 1;
#endif
    }
    if (!machine->isReady()) {
        return 1;
    }
#if STARWAKE_WITH_SDL
    if (!options.headless && !platform::hasAudioDevice(options)) {
        return 2;
    }
#endif
    const int status = control::runDemo(*machine);
    // A video that could not be made or a file that could not be written is a failed run,
    // whatever the demo returned.
    return machine->finish() ? status : 1;
}
