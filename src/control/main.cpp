// The program's entry point: the host command line, a back end, then the demo.
#include <cstdio>

#include "control/control.h"
#include "platform/headless/headless.h"
#include "platform/host.h"

int main(int argc, char** argv) {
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
        headless.finish();
        return status;
    }
    // FIXME: the window back end is not in yet; until it is, only headless runs work.
    std::fprintf(stderr, "starwake: no window back end in this build; run it with --headless\n");
    return 1;
}
