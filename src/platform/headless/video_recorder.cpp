// The recording: the frame grid, shown pages scaled to rgb24 for the encoder, the sound in a WAV
// file beside it, and the run of ffmpeg that joins the two.
#include "platform/headless/video_recorder.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>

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
      scale_(options.scale.value_or(DefaultVideoScale)),
      size_(videoSizeFor(scale_)),
      rgb_(static_cast<std::size_t>(size_.width) * size_.height * 3),
      progress_(options.recordVideo) {}

VideoRecorder::~VideoRecorder() {
    // Without finish() the run never got going (another file could not be made): the encoder
    // is stopped without a word (by its own destructor) rather than left to complain about an
    // empty picture.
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
                     folder.c_str(), std::strerror(errno));
        return false;
    }
    workDirectory_ = pattern;

    const std::string audioPath = workDirectory_ + "/sound.wav";
    if (!wav_.open(audioPath, AudioRateHz)) {
        std::fprintf(stderr, "starwake: cannot create %s: %s\n", audioPath.c_str(),
                     std::strerror(errno));
        return false;
    }
    const std::vector<std::int16_t> silence(static_cast<std::size_t>(2 * LeadFrames), 0);
    wav_.write(silence);
    nextSampleFrame_ = -LeadFrames;
    return true;
}

void VideoRecorder::start(const FramePacing& pacing, const Timeline& timeline) {
    if (encoder_.isRunning() || failed_) {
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
    if (!encoder_.start(arguments, EncoderProcess::Input::Pipe)) {
        failed_ = true;
        return;
    }
    progress_.start();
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
        progress_.show(state(), RecordingProgress::Moment::Last);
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
    if (!encoder_.isRunning() || failed_) {
        return;
    }
    expandPage(frame, scale_, rgb_);
    if (!encoder_.feed(rgb_)) {
        std::fprintf(stderr, "\nstarwake: ffmpeg stopped taking frames (%s)\n",
                     std::strerror(errno));
        failed_ = true;
        static_cast<void>(encoder_.finish());
        return;
    }
    ++framesWritten_;
    progress_.show(state(), RecordingProgress::Moment::Update);
}

RecordingState VideoRecorder::state() const {
    const auto framesIn = [this](std::int64_t ns) {
        return static_cast<std::uint64_t>(static_cast<__int128>(ns) * pacing_.periodDenominator /
                                          pacing_.periodNumeratorNs);
    };
    RecordingState state;
    state.framesWritten = framesWritten_;
    state.videoSeconds = static_cast<double>(pacing_.frameEnd(0, framesWritten_)) / 1e9;
    const std::uint64_t titles = passStarted_ ? titleFrames_ : framesIn(timeline_.titleHoldsNs);
    std::uint64_t pass = 0;
    if (timeline_.end == RunEnd::AfterFirstPass) {
        pass = timeline_.passFrames + framesIn(timeline_.afterPassNs);
    }
    if (options_.stopAfter && (pass == 0 || *options_.stopAfter < pass)) {
        pass = *options_.stopAfter;
    }
    state.framesExpected = pass == 0 ? 0 : titles + pass;
    return state;
}

void VideoRecorder::finishEncoder() {
    if (!encoder_.isRunning()) {
        return;
    }
    const int status = encoder_.finish();
    if (status != 0 && !failed_) {
        std::fprintf(stderr, "starwake: ffmpeg could not encode the picture (status %d)\n", status);
        failed_ = true;
    }
}

bool VideoRecorder::finish() {
    progress_.show(state(), RecordingProgress::Moment::Last);
    finishEncoder();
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

    EncoderProcess muxer;
    if (!muxer.start(arguments, EncoderProcess::Input::None)) {
        return false;
    }
    const int status = muxer.finish();
    if (status != 0) {
        std::fprintf(stderr, "starwake: ffmpeg could not write %s (status %d)\n",
                     options_.recordVideo.c_str(), status);
        return false;
    }
    return true;
}

}  // namespace platform
