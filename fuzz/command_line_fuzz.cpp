// The host command line over any argument list (the input split at zero bytes): it answers
// with an exit status or with options inside their ranges, and never throws.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host_options.h"

// Turns the input bytes into an argv array, passes it to the host option parser and aborts on an
// answer outside the accepted ones, which the fuzzer then reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments{"starwake"};
    std::string current;
    // Splitting stops at 24 entries and the push after the loop adds one more, so the parser sees
    // at most 25.
    for (std::size_t i = 0; i < size && arguments.size() < 24; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    // The last piece has no zero byte to end it; empty input thus still gives one empty argument.
    arguments.push_back(current);
    std::vector<const char*> argv;
    // These pointers stay valid only while `arguments` is left unchanged.
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);

    static std::FILE* const sink = std::fopen("/dev/null", "w");
    const platform::ParsedCommandLine parsed =
        platform::parseHostOptions(static_cast<int>(arguments.size()), argv.data(), sink, sink);
    if (parsed.exitStatus) {
        if (*parsed.exitStatus != 0 && *parsed.exitStatus != 2) {
            std::abort();
        }
        return 0;
    }
    const platform::HostOptions& options = parsed.options;
    // An unset scale or frame rate passes.
    const bool inRange = (!options.scale || (*options.scale >= 1 && *options.scale <= 16)) &&
                         (!options.fps || (*options.fps >= 0 && *options.fps <= 100000)) &&
                         !options.directory.empty() &&
                         (options.captureDirectory.empty() || options.headless) &&
                         (options.recordAudio.empty() || options.headless);
    if (!inRange) {
        std::abort();
    }
    return 0;
}
