/*
 * Builds a machine from the options, starting with its clock and then adding one output for each
 * kind of file asked for. The machine comes first because its report object is handed to the
 * outputs as they are made. An output that could not be set up is still added, so the caller has
 * to ask the machine whether it is ready before running it.
 */
#include "platform/headless/headless.h"

#include "platform/clocks.h"
#include "platform/headless/file_outputs.h"
#include "platform/headless/inspect_outputs.h"
#include "platform/headless/terminal_keys.h"
#include "platform/headless/video_recorder.h"

namespace platform {

std::unique_ptr<EmulatedPc> makeHeadlessPc(const HostOptions& options) {
    // An fps of 0 selects the wall clock just as realtime does. With fps unset or, say, 30, time
    // is virtual. The optional is tested before it is read.
    const bool isVirtual = !options.realtime && !(options.fps && *options.fps == 0);
    auto machine = std::make_unique<EmulatedPc>(options, makeClock<WallClock>(isVirtual));
    OutputReports& reports = machine->reports();
    if (!options.recordAudio.empty()) {
        machine->addOutput(std::make_unique<SoundFile>(options.recordAudio, reports));
    }
    // The capture folder takes either the plain picture or a view, not both. The depth capture
    // below is independent and can run beside either.
    if (!options.captureDirectory.empty() && options.view.view == View::Picture) {
        machine->addOutput(std::make_unique<FrameCapture>(options, reports));
    } else if (!options.captureDirectory.empty()) {
        machine->addOutput(std::make_unique<InsideCapture>(Inside::View, options, reports));
    }
    if (!options.captureDepth.empty()) {
        machine->addOutput(std::make_unique<InsideCapture>(Inside::Depth, options, reports));
    }
    if (!options.recordStems.empty()) {
        machine->addOutput(std::make_unique<StemFiles>(options.recordStems, reports));
    }
    if (!options.traceVoices.empty()) {
        machine->addOutput(std::make_unique<VoiceTableFile>(options.traceVoices, reports));
    }
    // The recorder's temporary folder is made only once every other output could be.
    if (machine->isReady() && !options.recordVideo.empty()) {
        auto recorder = std::make_unique<VideoRecorder>(options, reports);
        static_cast<void>(recorder->prepare());
        // A key typed in the recording's terminal ends it, as a key in the window would.
        auto keyboard = std::make_unique<TerminalKeyboard>();
        // Asked while this function still holds both objects: the keyboard is moved into the
        // machine next, and the recorder after it.
        recorder->setKeysEndTheRun(keyboard->isActive());
        if (keyboard->isActive()) {
            machine->setScreen(std::move(keyboard));
        }
        machine->addOutput(std::move(recorder));
    }
    if (!options.memoryLog.empty()) {
        machine->addOutput(std::make_unique<MemoryLog>(options.memoryLog, reports));
    }
    return machine;
}

}  // namespace platform
