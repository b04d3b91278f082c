// The video recorder: shown pages scaled to rgb24 on a pipe into ffmpeg, the sound in a WAV file
// beside it, and a second ffmpeg run that joins the two.
#include "platform/headless/video_recorder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>

extern char** environ;

namespace platform {
namespace {

// The sound file starts this many sample frames before time 0, in silence, so that the video's
// start, which can lie up to a frame period before the display opens, is always in it: a second
// (the longest period, at --fps 1) and a sample. It is written before the pacing is known.
constexpr std::int64_t LeadFrames = AudioRateHz + 1;

bool endsWith(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) {
        return false;
    }
    return std::equal(end.rbegin(), end.rend(), text.rbegin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
    });
}

// Whole sample frames at an emulated time, rounded towards minus infinity: the video may start
// a little before time 0.
std::int64_t samplesAt(std::int64_t ns) {
    const __int128 scaled = static_cast<__int128>(ns) * AudioRateHz;
    __int128 samples = scaled / NsPerSecond;
    if (scaled % NsPerSecond < 0) {
        --samples;
    }
    return static_cast<std::int64_t>(samples);
}

// Whether the spawn's search of PATH would find `program`, so that a missing ffmpeg is told
// before the demo starts rather than when the encoder is.
bool isOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
    while (true) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        const std::string candidate =
            (folder.empty() ? std::string(".") : std::string(folder)) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        if (colon == std::string_view::npos) {
            return false;
        }
        folders.remove_prefix(colon + 1);
    }
}

std::string minutesAndSeconds(double seconds) {
    const auto whole = static_cast<long>(std::max(0.0, seconds) + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// Starts `arguments` (arguments[0] is looked up on PATH) without a shell. The child reads
// `stdinFd` (or /dev/null when -1) and runs in a process group of its own, so that Ctrl+C at
// the terminal reaches only this program, which then ends the demo and closes the video
// properly. -1 with errno-style code in `error` when it cannot be started.
pid_t spawn(const std::vector<std::string>& arguments, int stdinFd, int& error) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    error = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? child : -1;
}

// The child's exit status, or -1 when it did not exit normally.
int waitFor(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void printMissingFfmpeg() {
    std::fprintf(stderr,
                 "starwake: --record-video needs ffmpeg, which is not installed; install it "
                 "with: sudo apt-get install ffmpeg\n");
}

}  // namespace

FrameRate frameRateOf(const FramePacing& pacing) {
    assert(pacing.isPaced());
    // frames a second = denominator / (numerator ns / 1e9)
    const std::int64_t frames = pacing.periodDenominator * NsPerSecond;
    const std::int64_t divisor = std::gcd(frames, pacing.periodNumeratorNs);
    return {frames / divisor, pacing.periodNumeratorNs / divisor};
}

VideoSize videoSizeFor(int scale) {
    return {ScreenWidth * scale, ScreenHeight * scale};
}

void expandPage(const ShownFrame& frame, int scale, std::span<std::uint8_t> rgb) {
    const VideoSize size = videoSizeFor(scale);
    assert(frame.pixels.size() >= static_cast<std::size_t>(ScreenPixels));
    assert(rgb.size() == static_cast<std::size_t>(size.width) * size.height * 3);
    const Colours colours = widenPalette(frame.palette);
    const std::size_t rowBytes = static_cast<std::size_t>(size.width) * 3;
    for (int y = 0; y < ScreenHeight; ++y) {
        std::uint8_t* row = rgb.data() + static_cast<std::size_t>(y) * scale * rowBytes;
        std::uint8_t* at = row;
        for (int x = 0; x < ScreenWidth; ++x) {
            const Rgb8 colour =
                colours[frame.pixels[static_cast<std::size_t>(y) * ScreenWidth + x]];
            for (int repeat = 0; repeat < scale; ++repeat) {
                *at++ = colour.red;
                *at++ = colour.green;
                *at++ = colour.blue;
            }
        }
        // The other rows of the block repeat the first one.
        for (int repeat = 1; repeat < scale; ++repeat) {
            std::copy(row, row + rowBytes, row + repeat * rowBytes);
        }
    }
}

VideoRecorder::VideoRecorder(const HostOptions& options)
    : options_(options),
      size_(videoSizeFor(options.scale)),
      rgb_(static_cast<std::size_t>(size_.width) * size_.height * 3) {}

VideoRecorder::~VideoRecorder() {
    // Without finish() the run never got going (another file could not be made): the encoder
    // is stopped without a word rather than left to complain about an empty picture.
    if (encoder_ > 0) {
        kill(encoder_, SIGTERM);
        failed_ = true;
    }
    stopEncoder();
    wav_.close();
    if (!workDirectory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(workDirectory_, ignored);
    }
}

bool VideoRecorder::prepare() {
    // A write to an encoder that has died must come back as EPIPE, not end this program.
    std::signal(SIGPIPE, SIG_IGN);
    if (!isOnPath("ffmpeg")) {
        printMissingFfmpeg();
        return false;
    }

    std::filesystem::path output(options_.recordVideo);
    std::filesystem::path folder = output.parent_path().empty() ? "." : output.parent_path();
    std::string pattern = (folder / ".starwake-video-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "starwake: cannot create a temporary folder in %s: %s\n",
                     quote(folder.string()).c_str(), std::strerror(errno));
        return false;
    }
    workDirectory_ = pattern;

    const std::string audioPath = workDirectory_ + "/sound.wav";
    if (!wav_.open(audioPath, AudioRateHz)) {
        std::fprintf(stderr, "starwake: cannot create %s: %s\n", quote(audioPath).c_str(),
                     std::strerror(errno));
        return false;
    }
    const std::vector<std::int16_t> silence(static_cast<std::size_t>(2 * LeadFrames), 0);
    wav_.write(silence);
    nextSampleFrame_ = -LeadFrames;
    return true;
}

void VideoRecorder::start(const FramePacing& pacing, const Timeline& timeline) {
    if (encoder_ > 0 || failed_) {
        return;
    }
    if (!pacing.isPaced()) {
        std::fprintf(stderr, "starwake: a video needs paced frames\n");
        failed_ = true;
        return;
    }
    assert(samplesAt(pacing.frameEnd(0, 1)) < LeadFrames);
    pacing_ = pacing;
    timeline_ = timeline;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "starwake: cannot make a pipe for ffmpeg: %s\n", std::strerror(errno));
        failed_ = true;
        return;
    }
    const FrameRate rate = frameRateOf(pacing_);
    const std::vector<std::string> arguments = {
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
        // The input: raw frames at the exact pacing rate.
        "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size",
        std::to_string(size_.width) + "x" + std::to_string(size_.height), "-framerate",
        std::to_string(rate.frames) + "/" + std::to_string(rate.seconds), "-i", "pipe:0",
        // H.264 in 4:2:0, what players and sharing sites expect.
        "-c:v", "libx264", "-preset", "fast", "-crf", "18", "-pix_fmt", "yuv420p", "-y",
        workDirectory_ + "/picture.mp4"};
    int error = 0;
    encoder_ = spawn(arguments, fds[0], error);
    close(fds[0]);
    if (encoder_ < 0) {
        close(fds[1]);
        if (error == ENOENT) {
            printMissingFfmpeg();
        } else {
            std::fprintf(stderr, "starwake: cannot start ffmpeg: %s\n", std::strerror(error));
        }
        failed_ = true;
        return;
    }
    pipe_ = fds[1];
    wallStart_ = std::chrono::steady_clock::now();
    lastProgress_ = wallStart_;
    progressOnTerminal_ = isatty(STDERR_FILENO) == 1;
}

void VideoRecorder::displayOpened(std::int64_t nowNs) {
    if (!displayOpen_) {
        displayOpen_ = true;
        displayOpenNs_ = nowNs;
        videoStartNs_ = nowNs;
    }
}

void VideoRecorder::displayClosed() {
    if (displayOpen_) {
        showProgress(true);
    }
}

void VideoRecorder::timePassed(std::int64_t nowNs, const VideoSource* video) {
    if (!displayOpen_ || passStarted_ || video == nullptr || !pacing_.isPaced()) {
        return;
    }
    while (pacing_.frameEnd(displayOpenNs_, titleFrames_) <= nowNs) {
        writeFrame(video->shownFrame());
        ++titleFrames_;
    }
}

void VideoRecorder::frameShown(std::int64_t nowNs, const ShownFrame& frame) {
    if (!pacing_.isPaced()) {
        return;
    }
    if (!passStarted_) {
        passStarted_ = true;
        // Every title sample was taken at or before this moment; put the first shown frame on
        // the grid line right after them.
        videoStartNs_ = nowNs - pacing_.frameEnd(0, titleFrames_);
    }
    writeFrame(frame);
}

void VideoRecorder::writeAudio(std::span<const std::int16_t> interleavedStereo) {
    wav_.write(interleavedStereo);
    nextSampleFrame_ += static_cast<std::int64_t>(interleavedStereo.size() / 2);
}

void VideoRecorder::writeFrame(const ShownFrame& frame) {
    if (pipe_ < 0) {
        return;
    }
    expandPage(frame, options_.scale, rgb_);
    std::size_t at = 0;
    while (at < rgb_.size()) {
        const ssize_t written = write(pipe_, rgb_.data() + at, rgb_.size() - at);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            std::fprintf(stderr, "\nstarwake: ffmpeg stopped taking frames (%s)\n",
                         std::strerror(errno));
            failed_ = true;
            stopEncoder();
            return;
        }
        at += static_cast<std::size_t>(written);
    }
    ++framesWritten_;
    showProgress(false);
}

std::uint64_t VideoRecorder::expectedFrames() const {
    const auto framesIn = [this](std::int64_t ns) {
        return static_cast<std::uint64_t>(static_cast<__int128>(ns) * pacing_.periodDenominator /
                                          pacing_.periodNumeratorNs);
    };
    const std::uint64_t titles = passStarted_ ? titleFrames_ : framesIn(timeline_.titleHoldsNs);
    std::uint64_t pass = 0;
    if (timeline_.end == RunEnd::AfterFirstPass) {
        pass = timeline_.passFrames + framesIn(timeline_.afterPassNs);
    }
    if (options_.stopAfter && (pass == 0 || *options_.stopAfter < pass)) {
        pass = *options_.stopAfter;
    }
    return pass == 0 ? 0 : titles + pass;
}

void VideoRecorder::showProgress(bool last) {
    // Without a started encoder there is nothing to report.
    if (progressClosed_ || !pacing_.isPaced()) {
        return;
    }
    progressClosed_ = last;
    const auto now = std::chrono::steady_clock::now();
    const auto sinceLast = now - lastProgress_;
    if (!last && sinceLast < (progressOnTerminal_ ? std::chrono::milliseconds(250)
                                                  : std::chrono::milliseconds(10'000))) {
        return;
    }
    lastProgress_ = now;
    const double wallSeconds = std::chrono::duration<double>(now - wallStart_).count();
    const std::uint64_t expected = expectedFrames();
    char line[160];
    if (expected == 0) {
        const double videoSeconds = static_cast<double>(framesWritten_) *
                                    static_cast<double>(pacing_.periodNumeratorNs) /
                                    static_cast<double>(pacing_.periodDenominator) / 1e9;
        std::snprintf(line, sizeof line,
                      "recording %s: %llu frames (%s of video); a key or Ctrl+C ends the demo",
                      quote(options_.recordVideo).c_str(),
                      static_cast<unsigned long long>(framesWritten_),
                      minutesAndSeconds(videoSeconds).c_str());
    } else {
        const std::uint64_t total = std::max(expected, framesWritten_);
        const double perFrame = framesWritten_ == 0 ? 0.0 : wallSeconds / framesWritten_;
        // The first second's pace is mostly start-up: no guess until then.
        const std::string left =
            wallSeconds < 1.0 && !last
                ? std::string("?:??")
                : minutesAndSeconds(perFrame * static_cast<double>(total - framesWritten_));
        std::snprintf(line, sizeof line, "recording %s: frame %llu of ~%llu, %s left",
                      quote(options_.recordVideo).c_str(),
                      static_cast<unsigned long long>(framesWritten_),
                      static_cast<unsigned long long>(total), left.c_str());
    }
    if (progressOnTerminal_) {
        // Clear to the end of the line: the new text can be shorter than the old.
        std::fprintf(stderr, "\r%s\033[K%s", line, last ? "\n" : "");
    } else {
        std::fprintf(stderr, "%s\n", line);
    }
}

void VideoRecorder::stopEncoder() {
    if (pipe_ >= 0) {
        close(pipe_);
        pipe_ = -1;
    }
    if (encoder_ > 0) {
        const int status = waitFor(encoder_);
        encoder_ = -1;
        if (status != 0 && !failed_) {
            std::fprintf(stderr, "starwake: ffmpeg could not encode the picture (status %d)\n",
                         status);
            failed_ = true;
        }
    }
}

bool VideoRecorder::finish() {
    showProgress(true);
    stopEncoder();
    if (!failed_ && framesWritten_ == 0) {
        std::fprintf(stderr, "starwake: nothing was shown, so no video was written\n");
        failed_ = true;
    }
    if (!failed_) {
        failed_ = !mux();
    }
    std::error_code ignored;
    std::filesystem::remove_all(workDirectory_, ignored);
    workDirectory_.clear();
    return !failed_;
}

bool VideoRecorder::mux() {
    // The sound file's sample 0 is at emulated time -lead; cut it to the picture's span.
    const std::int64_t videoEndNs = videoStartNs_ + pacing_.frameEnd(0, framesWritten_);
    const std::int64_t first = samplesAt(videoStartNs_) + LeadFrames;
    const std::int64_t end = samplesAt(videoEndNs) + LeadFrames;
    // A run that ended during the title holds can stop short of the last sampled period.
    const std::int64_t missing = end - (nextSampleFrame_ + LeadFrames);
    if (missing > 0) {
        const std::vector<std::int16_t> silence(static_cast<std::size_t>(2 * missing), 0);
        wav_.write(silence);
    }
    wav_.close();

    const bool matroska = endsWith(options_.recordVideo, ".mkv");
    std::vector<std::string> arguments = {"ffmpeg",
                                          "-hide_banner",
                                          "-loglevel",
                                          "error",
                                          "-nostdin",
                                          "-i",
                                          workDirectory_ + "/picture.mp4",
                                          "-i",
                                          workDirectory_ + "/sound.wav",
                                          "-map",
                                          "0:v:0",
                                          "-map",
                                          "1:a:0",
                                          "-c:v",
                                          "copy",
                                          "-af",
                                          "atrim=start_sample=" + std::to_string(first) +
                                              ":end_sample=" + std::to_string(end) +
                                              ",asetpts=PTS-STARTPTS"};
    if (matroska) {
        arguments.insert(arguments.end(), {"-c:a", "flac"});
    } else {
        arguments.insert(arguments.end(),
                         {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"});
    }
    arguments.insert(arguments.end(), {"-y", options_.recordVideo});

    int error = 0;
    const pid_t muxer = spawn(arguments, -1, error);
    if (muxer < 0) {
        if (error == ENOENT) {
            printMissingFfmpeg();
        } else {
            std::fprintf(stderr, "starwake: cannot start ffmpeg: %s\n", std::strerror(error));
        }
        return false;
    }
    const int status = waitFor(muxer);
    if (status != 0) {
        std::fprintf(stderr, "starwake: ffmpeg could not write %s (status %d)\n",
                     quote(options_.recordVideo).c_str(), status);
        return false;
    }
    return true;
}

}  // namespace platform
