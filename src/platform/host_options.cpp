// The host command line: options of the emulated machine start with "--", the rest is the
// demo's own command tail.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

#include "platform/console.h"
#include "platform/host_options.h"
#include "platform/os/os.h"
#include "platform/output_files.h"
#include "platform/version.h"
#include "platform/video_format.h"

namespace platform {

// Both ends of a range count, so 100-120 takes in frames 100 and 120. The whole list is scanned,
// so the order of the ranges and any overlap between them make no difference. With all unset and
// no ranges the answer is false for every frame.
bool FrameSelection::contains(std::uint32_t frame) const {
    if (all) {
        return true;
    }
    return std::any_of(ranges.begin(), ranges.end(),
                       [frame](const auto& r) { return frame >= r.first && frame <= r.second; });
}

namespace {

// Strict reading of one decimal number. from_chars takes no leading blanks and no plus sign, and
// for an unsigned value no minus sign either. A value above 4294967295 comes back as an error
// rather than wrapped.
std::optional<std::uint32_t> parseFrameNumber(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses text with something left over: for "12a" from_chars stops at the "a"
    // with 12 read and no error, so without it the item would pass as 12.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// "all", or comma-separated frame numbers and ranges FIRST-LAST, e.g. "1,2,100-120".
std::optional<FrameSelection> parseFrameSelection(std::string_view text) {
    FrameSelection selection;
    if (text == "all") {
        selection.all = true;
        return selection;
    }
    // Each turn takes the text up to the next comma. "1,2,100-120" gives the pairs (1,1), (2,2)
    // and (100,120). A trailing or doubled comma leaves an empty item, which parseFrameNumber
    // refuses, and with it the whole list.
    while (true) {
        const auto comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        // The first dash splits the item, so "1-2-3" has the last frame "2-3" and is refused.
        // Without a dash, substr(0, npos) is the whole item and the number serves as both ends of
        // the range.
        const auto dash = item.find('-');
        const auto first = parseFrameNumber(item.substr(0, dash));
        const auto last =
            dash == std::string_view::npos ? first : parseFrameNumber(item.substr(dash + 1));
        // A range that runs backwards, such as 5-3, is an error and is not swapped. Equal ends are
        // accepted.
        if (!first || !last || *last < *first) {
            return std::nullopt;
        }
        selection.ranges.emplace_back(*first, *last);
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return selection;
}

// A bare "--" passes this test as well, and the caller picks it out to end the host options. A
// single "-" or "-once" does not pass and goes to the demo.
bool startsWithDashes(std::string_view arg) {
    return arg.size() >= 2 && arg.substr(0, 2) == "--";
}

// The host option that is the demo's -once with one dash too many ("--once", "--ONCE"), or "".
std::string demoOptionWithTwoDashes(const std::vector<std::string>& hostArgs) {
    // The five-character prefix is compared in all lower or all upper case, so "--Once" is not
    // recognised. A value after "=" is cut off first, so "--once=1" comes back as "--once".
    for (const std::string& arg : hostArgs) {
        const std::string_view name = std::string_view(arg).substr(0, arg.find('='));
        if (name.substr(0, 5) == "--onc" || name.substr(0, 5) == "--ONC") {
            return std::string(name);
        }
    }
    return {};
}

// The help's own sections; help2man makes the manual page from them (Keys and Exit status
// become sections of their own there, see src/control/CMakeLists.txt). A paragraph whose
// description starts on the next line is indented by 20 or more blanks.
constexpr const char* HelpFooter =
    "Arguments that do not start with -- are the demo's own command line: -once plays one "
    "pass and fades the music out; without it the demo loops. -- ends the host options.\n"
    "\n"
    "Keys:\n"
    "  any key        ends the demo and shows its end screen (so do closing the window, "
#ifdef _WIN32
    "Ctrl+C and closing the console)\n"
#else
    "Ctrl+C and SIGTERM)\n"
#endif
    "  Alt+Enter      toggles fullscreen\n"
    "  Alt+F          toggles fit: the picture as large as it fits, not by whole numbers\n"
    "  Pause, Alt+P   stands still on the frame shown (picture, music and clocks), with a read-out "
    "of the pass, frame, time, bar and beat over a timeline; again (or any key) plays on\n"
    "  Left, Right    while paused: a frame back or on (held, they repeat)\n"
    "  Shift+Left, Shift+Right\n"
    "                 while paused: a second back or on\n"
    "  Page Up, Page Down\n"
    "                 while paused: a bar of the song (100 frames) back or on\n"
    "  Home, End      while paused: the pass's first or last frame\n"
    "  [, ]           halve or double the speed of the whole machine, 1/8x to 4x (the sound "
    "like a tape, silent below 1/4x)\n"
    "  Alt+S          saves the shown frame as starwake-NNNN.png in the pictures folder "
    "(--screenshot-dir)\n"
    "  Alt+1 to Alt+8 shows a view of the frame: picture, depth, wireframe, overdraw, layers, "
    "triangles, palette, voices\n"
    "  Alt+Up, Alt+Down\n"
    "                 one triangle more or fewer (10 with Shift), or the voice panel's voice\n"
    "  Alt+M, Alt+O   mutes the voice panel's voice, or hears it alone\n"
    "\n"
    "Video formats:\n"
    "  .mp4           for sharing: H.264 and AAC, made by ffmpeg; close to the screen, not "
    "equal to it\n"
    "  .mkv           H.264 and FLAC, made by ffmpeg; with --lossless exact: FFV1 with every "
    "frame's colours and FLAC with every sample of --record-audio\n"
    "  .apng, .png    exact: an animated PNG of the screen's frames at their exact times; no "
    "sound\n"
    "  .gif           for forums: the screen's frames and 256 colours, each frame within half a "
    "hundredth of a second of its time; no sound, and --fps 50 at most\n"
    "\n"
    "Exit status:\n"
    "  0              the demo ended and showed its end screen (after a key, a closed window, "
#ifdef _WIN32
    "Ctrl+C or a closed console as well)\n"
#else
    "Ctrl+C or SIGTERM as well)\n"
#endif
    "  1              no display, or a file or video that could not be made or written\n"
    "  2              a mistake on the command line, or an unknown --audio-device\n"
    "\n"
    "Environment:\n"
    "  ULTRASND         the sound card's setting (port, DMA, IRQ), e.g. 220,1,1,5,5; set by "
    "the emulated machine when missing\n"
#ifdef _WIN32
    "  SDL_AUDIODRIVER  the audio driver SDL uses (e.g. wasapi, directsound, dummy)\n"
    "  SDL_VIDEODRIVER  the video driver SDL uses (e.g. windows, dummy)\n"
#else
    "  SDL_AUDIODRIVER  the audio driver SDL uses (e.g. pulseaudio, alsa, dummy)\n"
    "  SDL_VIDEODRIVER  the video driver SDL uses (e.g. x11, wayland, KMSDRM)\n"
#endif
    "\n"
    "Files:\n"
    "  bank0.gus, bank1.gus, bank2.gus\n"
#ifdef _WIN32
    "                      the sample banks, looked up in --dir DIR; by default beside the "
    "program\n"
#else
    "                      the sample banks, looked up in --dir DIR; by default beside the "
    "program (a build) or in share/starwake beside its bin/ (an installed copy)\n"
#endif
    "\n"
    "Examples:\n"
    "  starwake                           the demo in a window, looping until a key\n"
    "  starwake -once --fullscreen        one pass, full screen\n"
    "  starwake --volume 50 --scale 2     at half the sound's level in a 640x480 window\n"
    "  starwake --headless -once --capture frames --capture-frames 1,1900\n"
    "                      two frames as PNG files in the folder frames\n"
    "  starwake --headless --from 1900 --stop-after 2000 --record-audio climax.wav\n"
    "                      the sound of frames 1900 to 2000, as a whole run makes it\n"
    "  starwake --record-video demo.mp4 -once\n"
    "                      one pass as a 1280x960 video with its sound (needs ffmpeg)\n"
    "  starwake --record-video arrival.gif --from 1850 --stop-after 1950\n"
    "                      the second ship's arrival as a 320x240 GIF";

}  // namespace

std::string versionLine() {
    std::string line = "starwake ";
    line += ProgramVersion;
    // An empty commit string leaves the line at the name and version, without empty brackets.
    if (BuildCommit[0] != '\0') {
        line += " (commit ";
        line += BuildCommit;
        line += ")";
    }
    return line;
}

std::string executableDirectory() {
    const std::string full = os::executablePath();
    // Cuts at the last of any of the platform's separators: /opt/demo/bin/starwake gives
    // /opt/demo/bin. A path without a separator, which includes an empty one, gives ".".
    const auto slash = full.find_last_of(os::PathSeparators);
    return slash == std::string_view::npos ? std::string(".") : std::string(full.substr(0, slash));
}

// Works in four stages: the options are registered, argv is split by hand into host and demo
// arguments, CLI11 parses the host part, and then the rules between options are checked. Those
// rules throw CLI11's own ValidationError, so a bad combination is reported just as a bad value
// is, with status 2. When exitStatus is still empty on return, the program is to run with these
// options.
ParsedCommandLine parseHostOptions(int argc, const char* const* argv, std::FILE* out,
                                   std::FILE* err) {
    ParsedCommandLine result;
    HostOptions& options = result.options;

    CLI::App app{"Starwake: a real-time 3D space demo with wavetable music.", "starwake"};
    app.set_help_flag("--help", "print this help and exit");
    app.set_version_flag("--version", versionLine(), "print the version and exit");
    app.add_flag("--headless", options.headless, "no window and no audio device; files on request");
    app.add_flag("--realtime", options.realtime, "headless runs on the wall clock");
    // The field is an optional, so a missing --fps stays distinct from --fps 0. The checks on
    // video recording below refuse 0 but accept no rate at all.
    app.add_option("--fps", options.fps,
                   "frames a second (0: as fast as possible; default: a pass lasts as long as "
                   "one loop of the song)")
        ->type_name("N")
        ->check(CLI::Range(0, 100000).description(""));
    // Taken as text because the value is either a number or the word fit. It is turned into
    // options.scale and options.isFitted after the parse.
    std::string scaleText;
    const CLI::Option* scale =
        app.add_option(
               "--scale", scaleText,
               "window or video size as a whole multiple of 320x240, 1 to 16 (window: "
               "the largest that fits the display; video: 4; the exact formats: 1); fit: the "
               "window's "
               "picture as large as the window, each pixel a block of whole pixels")
            ->type_name("N|fit")
            ->check(
                [](const std::string& value) {
                    // The tests rely on their order: at most two characters and digits alone are
                    // settled before std::stoi runs, so it can neither throw nor overflow. "16"
                    // passes, "17" fails on the range and "016" on its length. A validator returns
                    // an empty string for a good value and the message for a bad one.
                    const bool isWhole =
                        !value.empty() && value.size() <= 2 &&
                        value.find_first_not_of("0123456789") == std::string::npos &&
                        std::stoi(value) >= 1 && std::stoi(value) <= 16;
                    return isWhole || value == "fit"
                               ? std::string()
                               : "takes a whole number from 1 to 16, or fit: " + quote(value);
                },
                "");
    app.add_option("--display", options.display, "open the window on monitor N (0 the first)")
        ->type_name("N")
        ->check(CLI::Range(0, 63).description(""));
    app.add_flag("--fullscreen", options.fullscreen,
                 "fill the screen (the picture keeps its shape)");
    app.add_flag("--no-sound", options.noSound, "no sound card and no ULTRASND");
    app.add_option("--volume", options.volumePercent, "the sound at PERCENT of its level (100)")
        ->type_name("PERCENT")
        ->check(CLI::Range(0, 100).description(""));
    app.add_option("--audio-device", options.audioDevice,
                   "play the sound on the output device called NAME (list: print the names)")
        ->type_name("NAME");
    app.add_flag("--verbose", options.verbose,
                 "let the libraries under the window and the sound (SDL, ALSA) print their "
                 "own messages");
    app.add_option("--screenshot-dir", options.screenshotDirectory,
                   "Alt+S saves screenshots in DIR (default: the pictures folder, "
                   "XDG_PICTURES_DIR, else ~/Pictures/starwake)")
        ->type_name("DIR");
    app.add_option("--dir", options.directory,
                   "emulated current directory, where the bank files are looked up")
        ->type_name("DIR")
        ->check(CLI::ExistingDirectory.description(""));
    app.add_option("--stop-after", options.stopAfter, "a key arrives after frame N is shown")
        ->type_name("N");
    // Shown frames count from 1, so 0 is refused by the range.
    app.add_option("--from", options.from,
                   "start the outputs at shown frame N (1 the first, counted across passes as "
                   "--stop-after and --capture-frames count); the frames before it are passed "
                   "over")
        ->type_name("N")
        ->check(CLI::Range(1u, 0xFFFFFFFFu).description(""));
    app.add_option("--capture", options.captureDirectory, "write shown frames as PNG into DIR")
        ->type_name("DIR");
    // CLI11 keeps a reference to this string and fills it during app.parse. The same holds for
    // view, layers, muted and solo below, which must therefore stay in scope until the parse is
    // done. The try block then turns their text into fields of options.
    std::string frames;
    app.add_option("--capture-frames", frames, "frames to capture: all, or e.g. 1,2,100-120")
        ->type_name("LIST");
    app.add_option("--record-audio", options.recordAudio,
                   "write the sound as a 16-bit stereo WAV file")
        ->type_name("FILE");
    std::string view;
    app.add_option("--view", view,
                   "what is shown and captured: picture, depth, wireframe, overdraw, layers, "
                   "triangles:K (the filler's first K triangles) or palette")
        ->type_name("NAME");
    std::string layers;
    app.add_option("--layers", layers,
                   "the layers the layers view draws, of stars,sun,planets,ships,text")
        ->type_name("LIST");
    app.add_option("--capture-depth", options.captureDepth,
                   "write the depth buffer of each captured frame as a 16-bit PNG into DIR")
        ->type_name("DIR");
    app.add_option("--record-stems", options.recordStems,
                   "write each voice of the sound card as a WAV file into DIR")
        ->type_name("DIR");
    app.add_option("--trace-voices", options.traceVoices,
                   "write the sound card's voices once a frame as CSV")
        ->type_name("FILE");
    std::string muted;
    app.add_option("--mute", muted, "leave the card's voices LIST (e.g. 0,3) out of the sound")
        ->type_name("LIST");
    std::string solo;
    app.add_option("--solo", solo, "hear only the card's voices LIST")->type_name("LIST");
    app.add_option("--record-video", options.recordVideo,
                   "record the demo as a video of the format FILE's ending names (see Video "
                   "formats); runs headless on virtual time")
        ->type_name("FILE");
    app.add_flag("--lossless", options.lossless,
                 "with --record-video FILE.mkv: the picture in FFV1, every frame exact");
    app.add_option("--trace-card", options.traceCard, "write every sound-card access to FILE")
        ->type_name("FILE");
    // An empty group name keeps an option out of the help, though it is still parsed. The same
    // goes for --memory-log.
    app.add_flag("--fail-depth-buffer", options.failDepthBuffer)->group("");
    app.add_option("--memory-log", options.memoryLog)->group("");
    app.footer(HelpFooter);

    // CLI11 would read "-once" as four short flags, so the demo's arguments are taken out
    // first. A host option's value is the next argument unless it was given with "=".
    std::vector<std::string> hostArgs;
    bool optionsEnded = false;
    // Starts at 1, past the program's name. Given "--capture frames -once", hostArgs ends as
    // "--capture", "frames" and programArguments as "-once". Demo arguments keep their order and
    // may stand between host options.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Once "--" has been seen everything goes to the demo, even arguments that start with
        // dashes, so a second "--" is passed on as it stands.
        if (optionsEnded || !startsWithDashes(arg)) {
            options.programArguments.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        hostArgs.emplace_back(arg);
        if (arg.find('=') != std::string_view::npos) {
            continue;
        }
        // Asks the registered options whether this one needs a value; flags expect none. Without
        // this, the "frames" of "--capture frames" would land among the demo's arguments. An
        // unknown option gives null here and takes nothing with it; the parse below then reports
        // it.
        const CLI::Option* option = app.get_option_no_throw(std::string(arg));
        if (option != nullptr && option->get_items_expected_min() > 0 && i + 1 < argc) {
            hostArgs.emplace_back(argv[++i]);
        }
    }

    try {
        // CLI11's parse from a vector takes its arguments from the back, so they are handed over
        // in reverse. It works on this copy and may consume it; hostArgs stays whole for the
        // search for a mistaken --once in the error path.
        std::vector<std::string> reversed(hostArgs.rbegin(), hostArgs.rend());
        app.parse(reversed);
        // Elsewhere an empty string in these fields means that the option was not given, so an
        // empty name would quietly produce no output. The option's count tells the two cases
        // apart. Each name here must match one registered above: get_option throws for an unknown
        // name, and that exception is not a ParseError, so the handlers below would not catch it.
        for (const char* name : {"--record-audio", "--record-video", "--trace-card", "--capture",
                                 "--capture-depth", "--record-stems", "--trace-voices"}) {
            const CLI::Option* option = app.get_option(name);
            if (option->count() > 0 && option->as<std::string>().empty()) {
                throw CLI::ValidationError(name, "needs a name, and was given an empty one");
            }
        }
        if (!frames.empty()) {
            auto selection = parseFrameSelection(frames);
            if (!selection) {
                throw CLI::ValidationError(
                    "--capture-frames", "expects all or a list like 1,2,100-120: " + quote(frames));
            }
            // An explicit list wins. With --capture and no list every frame is taken, and
            // --capture-depth gets the same default further down.
            options.captureFrames = *selection;
        } else if (!options.captureDirectory.empty()) {
            options.captureFrames.all = true;
        }
        // A file ending that names no known format gives no value, which also differs from
        // Matroska. With --lossless such a name is therefore refused here, before the message
        // about endings is reached.
        const std::optional<VideoFormat> format = videoFormatOf(options.recordVideo);
        if (options.lossless && format != VideoFormat::Matroska) {
            throw CLI::ValidationError("--lossless",
                                       "needs --record-video FILE.mkv (.apng and "
                                       ".gif are exact as they are)");
        }
        if (!options.recordVideo.empty()) {
            if (!format) {
                throw CLI::ValidationError("--record-video",
                                           "FILE must end in .mp4, .mkv, .apng, .png or .gif: " +
                                               quote(options.recordVideo));
            }
            // Compares hundredths of a second: with the shortest delay of 2 that the message
            // names, 50 frames a second make 100 and pass, 51 make 102 and fail. Without --fps
            // there is nothing to check, and --fps 0 gets through to the next test, which refuses
            // it.
            if (format == VideoFormat::Gif && options.fps &&
                *options.fps * GifShortestDelayCentiseconds > 100) {
                throw CLI::ValidationError(
                    "--record-video",
                    "a GIF's frames last whole hundredths of a second, and players do not keep to "
                    "fewer than 2: use --fps 50 or less");
            }
            if (options.realtime || (options.fps && *options.fps == 0)) {
                throw CLI::ValidationError("--record-video",
                                           "records on virtual time at a fixed rate; drop "
                                           "--realtime and --fps 0");
            }
            // Must be set before the tests below that ask for --headless, so that --record-video
            // alone satisfies them. It also brings such a run under the note on idle window
            // options at the end.
            options.headless = true;
        }
        if (!options.headless && !options.captureDirectory.empty()) {
            throw CLI::ValidationError("--capture", "needs --headless");
        }
        if (!options.headless && !options.recordAudio.empty()) {
            throw CLI::ValidationError("--record-audio", "needs --headless");
        }
        if (options.from && !options.headless) {
            throw CLI::ValidationError("--from", "needs --headless or --record-video");
        }
        // Equal numbers are allowed and leave a single frame to show: --from 1900 --stop-after
        // 1900.
        if (options.from && options.stopAfter && *options.stopAfter < *options.from) {
            throw CLI::ValidationError("--stop-after",
                                       "comes before --from: nothing would be shown");
        }
        // Either picture output gives the list a use, so --capture-depth without --capture is
        // accepted too.
        if (!frames.empty() && options.captureDirectory.empty() && options.captureDepth.empty()) {
            throw CLI::ValidationError("--capture-frames", "needs --capture DIR");
        }
        if (frames.empty() && !options.captureDepth.empty()) {
            options.captureFrames.all = true;
        }
        // Pairs each option's name with a pointer to its field, so that one loop can test them and
        // name the option at fault.
        for (const auto& [name, value] : {std::pair{"--capture-depth", &options.captureDepth},
                                          std::pair{"--record-stems", &options.recordStems},
                                          std::pair{"--trace-voices", &options.traceVoices}}) {
            if (!options.headless && !value->empty()) {
                throw CLI::ValidationError(name, "needs --headless");
            }
        }
        for (const auto& [name, text] : {std::pair{"--mute", &muted}, std::pair{"--solo", &solo}}) {
            if (app.get_option(name)->count() == 0) {
                continue;
            }
            const auto voices = parseVoiceList(*text);
            if (!voices) {
                throw CLI::ValidationError(name,
                                           "expects voice numbers 0 to 31 separated by "
                                           "commas: " +
                                               quote(*text));
            }
            // The result is a mask of silenced voices, to which both options add. --solo
            // contributes the complement of its list, that is, every voice not named. With --mute
            // 0 --solo 0,3 the solo part silences all but 0 and 3 and the mute part adds 0, which
            // leaves voice 3 to be heard.
            options.mutedVoices |= std::string_view(name) == "--solo" ? ~*voices : *voices;
        }
        if (app.get_option("--view")->count() > 0) {
            const auto choice = parseView(view);
            if (!choice) {
                throw CLI::ValidationError(
                    "--view",
                    "expects picture, depth, wireframe, overdraw, layers, triangles:K "
                    "or palette: " +
                        quote(view));
            }
            options.view = *choice;
        }
        if (app.get_option("--layers")->count() > 0) {
            const auto chosen = parseLayers(layers);
            if (!chosen) {
                throw CLI::ValidationError("--layers",
                                           "expects names of stars, sun, planets, ships and text, "
                                           "separated by commas: " +
                                               quote(layers));
            }
            // --layers alone is enough to choose the layers view. Next to an explicit --view it is
            // accepted when that view is layers; with another one the two contradict each other.
            if (app.get_option("--view")->count() > 0 && options.view.view != View::Layers) {
                throw CLI::ValidationError("--layers", "goes with --view layers");
            }
            // Replaces the whole view, including the one just set from --view layers, so this
            // block has to come after the one for --view.
            options.view = {View::Layers, *chosen, 0};
        }
        // Filled in before findOutputProblem, which therefore sees the options with the bank
        // directory and all the defaults above settled.
        if (options.directory.empty()) {
            options.directory = defaultBankDirectory();
        }
        if (const auto problem = findOutputProblem(options)) {
            throw CLI::ValidationError(*problem);
        }
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), out);
        result.exitStatus = 0;
        return result;
    } catch (const CLI::CallForVersion&) {
        std::fprintf(out, "%s\n", versionLine().c_str());
        result.exitStatus = 0;
        return result;
    } catch (const CLI::ParseError& error) {
        // Runs on any parse or validation error and takes precedence over its message: if a --once
        // is among the host arguments, the hint about it is printed instead of the error and the
        // full help.
        if (const std::string mistaken = demoOptionWithTwoDashes(hostArgs); !mistaken.empty()) {
            std::fprintf(err,
                         "starwake: unknown option %s; the demo's own option is %s, with one "
                         "dash\n",
                         mistaken.c_str(), mistaken.c_str() + 1);
            // Skipping one character of the text drops one dash, so "--once" is shown as "-once".
            result.exitStatus = 2;
            return result;
        }
        // The error text can repeat what the user typed, so it goes through sanitizeLine before it
        // reaches the console.
        std::fprintf(err, "starwake: %s\n%s", sanitizeLine(error.what()).c_str(),
                     app.help().c_str());
        result.exitStatus = 2;
        return result;
    }
    options.isFitted = scaleText == "fit";
    // The count guards std::stoi, which would throw on the empty text left when --scale is not
    // given; options.scale then keeps its default. A given value has already passed the validator,
    // so it is fit or a number from 1 to 16.
    if (scale->count() > 0 && !options.isFitted) {
        options.scale = std::stoi(scaleText);
    }
    // The window's options mean nothing without a window; a user who gave them hears so.
    if (options.headless) {
        // Collects the names into one list and prints one line to err. This is a note and not an
        // error: exitStatus stays empty and the run goes on.
        std::string idle;
        for (const char* name :
             {"--fullscreen", "--display", "--audio-device", "--screenshot-dir"}) {
            if (app.get_option(name)->count() > 0) {
                idle += std::string(idle.empty() ? "" : ", ") + name;
            }
        }
        if (options.isFitted) {
            idle += std::string(idle.empty() ? "" : ", ") + "--scale fit";
        }
        if (!idle.empty()) {
            // A comma in the list means more than one name, which picks the verb: "--display does
            // nothing", but "--fullscreen, --display do nothing".
            std::fprintf(err,
                         "starwake: %s %s nothing in a headless run (no window, no audio "
                         "device)\n",
                         idle.c_str(), idle.find(',') == std::string::npos ? "does" : "do");
        }
    }
    if (options.directory.empty()) {
        options.directory = defaultBankDirectory();
    }
    return result;
}

}  // namespace platform
