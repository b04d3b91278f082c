/*
 * Turns the page's settings into HostOptions and builds the machine from them, giving it the
 * page's clock, screen, sound and readout.
 */
#include "platform/web/web.h"

#include "platform/web/page_bridge.h"
#include "platform/web/page_devices.h"
#include "platform/web/page_readout.h"

namespace platform {

HostOptions pageOptions() {
    HostOptions options;
    options.headless = page::flag("headless");
    options.noSound = page::flag("no-sound");
    // A missing number comes as -1 and leaves the option unset, while 0 is a value of its own.
    if (const double frames = page::number("stop-after"); frames >= 0) {
        options.stopAfter = static_cast<std::uint32_t>(frames);
    }
    if (const double fps = page::number("fps"); fps >= 0) {
        options.fps = static_cast<int>(fps);
    }
    if (page::flag("once")) {
        options.programArguments.push_back("-once");
    }
    options.directory = "/banks";
    return options;
}

std::unique_ptr<EmulatedPc> makePagePc(const HostOptions& options) {
    // A headless run has a virtual clock unless fps is given as 0; with no fps at all it stays
    // virtual.
    const bool isVirtual = options.headless && !(options.fps && *options.fps == 0);
    auto machine = std::make_unique<EmulatedPc>(options, makeClock<PageClock>(isVirtual));
    machine->setScreen(std::make_unique<PageScreen>(options.headless));
    // Headless runs make the card's output as time moves and keep it for the page.
    if (!options.headless) {
        machine->setAudioPath(std::make_unique<PageAudio>());
    }
    machine->addOutput(std::make_unique<PageReadout>());
    return machine;
}

}  // namespace platform
