// The recording: the frame grid, the frames and the cut sound handed to their encoders, and the
// run of ffmpeg that joins the two into the video.
#include "platform/headless/video_recorder.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <optional>

#include "platform/os/os.h"

#include "platform/console.h"

namespace platform {
namespace {

// Silence to hand on where the video's span has no samples of the run: before time 0, and after
// a run that ended during the title holds short of the last sampled period.
constexpr std::array<std::int16_t, 4096> Silence{};

VideoFormat formatOf(const HostOptions& options) {
    return videoFormatOf(options.recordVideo).value_or(VideoFormat::Mp4);
}

int scaleOf(const HostOptions& options) {
    if (options.scale) {
        return *options.scale;
    }
    return isExact(formatOf(options), options.lossless) ? DefaultExactScale : DefaultVideoScale;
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

// The options every ffmpeg run starts with: errors only, and never a question on the terminal.
std::vector<std::string> ffmpegCommand() {
    return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin"};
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

VideoRecorder::VideoRecorder(const HostOptions& options, OutputReports& reports)
    : options_(options),
      reports_(reports),
      size_(videoSizeFor(scaleOf(options))),
      format_(formatOf(options)),
      progress_(quote(options.recordVideo)),
      frame_(Pal8FrameBytes) {}

VideoRecorder::~VideoRecorder() {
    // Without finish() the run never got going (another file could not be made): the encoders
    // are stopped without a word rather than left to complain about an empty picture, and
    // before their folder goes.
    EncoderProcess::stopAll({&picture_, &sound_});
    if (!workDirectory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(workDirectory_, ignored);
    }
}

std::string VideoRecorder::workFile(std::string_view name) const {
    return workDirectory_ + "/" + std::string(name);
}

bool VideoRecorder::prepare() {
    // A write to an encoder that has died must come back as EPIPE, not end this program.
    os::ignoreWriteSignals();
    if (isMadeByFfmpeg(format_) && !isOnPath("ffmpeg")) {
        printMissingFfmpeg();
        return false;
    }

    // Beside the output, so that the finished video is renamed into place on the same file
    // system.
    const std::filesystem::path output(options_.recordVideo);
    const std::filesystem::path folder =
        output.parent_path().empty() ? std::filesystem::path(".") : output.parent_path();
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    const std::optional<std::string> made = os::makeUniqueFolder(
        ((error ? folder : absolute.lexically_normal()) / ".starwake-video-").string());
    if (!made) {
        std::fprintf(stderr, "starwake: cannot create a temporary folder in %s: %s\n",
                     quote(folder.string()).c_str(), std::strerror(errno));
        return false;
    }
    workDirectory_ = *made;
    return true;
}

void VideoRecorder::timelineKnown(const FramePacing& pacing, const Timeline& timeline) {
    if (picture_.isRunning() || clip_ || failed_) {
        return;
    }
    if (!pacing.isPaced()) {
        std::fprintf(stderr, "starwake: a video needs paced frames\n");
        abandon();
        return;
    }
    pacing_ = pacing;
    timeline_ = timeline;
    const FrameRate rate = frameRateOf(pacing_);
    if (!isMadeByFfmpeg(format_)) {
        clip_ = makeClipWriter(format_);
        if (!clip_->open(workFile("clip"), size_.width / ScreenWidth, rate)) {
            failClip();
            return;
        }
        progress_.start();
        return;
    }
    const bool lossless = options_.lossless;
    const std::string scaling = "scale=" + std::to_string(size_.width) + ":" +
                                std::to_string(size_.height) + ":flags=neighbor,format=";
    std::vector<std::string> picture = ffmpegCommand();
    picture.insert(
        picture.end(),
        {// The screen as it is shown, at the exact pacing rate.
         "-f", "rawvideo", "-pixel_format", "pal8", "-video_size",
         std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight), "-framerate",
         std::to_string(rate.frames) + "/" + std::to_string(rate.seconds), "-i", "pipe:0"});
    if (lossless) {
        // Each pixel repeated and made RGB, which FFV1 keeps exactly. Every frame is a key
        // frame, so that any one of them can be cut out of the file as it is.
        picture.insert(picture.end(), {"-vf", scaling + "bgr0", "-c:v", "ffv1", "-level", "3", "-g",
                                       "1", "-f", "matroska", "-y", workFile("picture.mkv")});
    } else {
        picture.insert(picture.end(),
                       {// Each pixel repeated, without smoothing, and only then reduced to 4:2:0,
                        // so that the colour of a block is the pixel's own wherever whole 2x2
                        // blocks fall inside it.
                        "-vf", scaling + "yuv420p",
                        // H.264, what players and sharing sites expect. The palette is made YUV by
                        // the BT.601 matrix: the stream says so, since players take untagged HD
                        // video for BT.709.
                        "-c:v", "libx264", "-preset", "fast", "-crf", "18", "-colorspace",
                        "smpte170m", "-f", "mp4", "-y", workFile("picture.mp4")});
    }
    std::vector<std::string> sound = ffmpegCommand();
    sound.insert(sound.end(),
                 {"-f", "s16le", "-ar", std::to_string(AudioRateHz), "-ac", "2", "-i", "pipe:0"});
    if (format_ == VideoFormat::Matroska) {
        sound.insert(sound.end(), {"-c:a", "flac", "-f", "flac", "-y", workFile("sound.flac")});
    } else {
        sound.insert(sound.end(),
                     {"-c:a", "aac", "-b:a", "192k", "-f", "mp4", "-y", workFile("sound.m4a")});
    }
    if (!picture_.start(picture, EncoderProcess::Input::Pipe) ||
        !sound_.start(sound, EncoderProcess::Input::Pipe)) {
        abandon();
        return;
    }
    // The sound of the title holds waits here until the grid is fixed.
    heldSound_.reserve(
        static_cast<std::size_t>(2 * samplesAt(timeline.titleHoldsNs + NsPerSecond)));
    progress_.start();
}

void VideoRecorder::displayChanged(bool isOn, std::int64_t nowNs) {
    if (!isOn) {
        if (displayOpen_) {
            progress_.show(state(), RecordingProgress::Moment::Last);
        }
        return;
    }
    reports_.startFreshConsoleLine();
    if (!displayOpen_) {
        displayOpen_ = true;
        displayOpenNs_ = nowNs;
        videoStartNs_ = nowNs;
        // From --from's frame on: the machine passed the frames before it over, the card's
        // output made as ever and put out nowhere, and tells of the display as that frame is
        // handed over. The sound that comes next is from this moment's sample on.
        if (options_.from) {
            heldFirstSample_ = audioFramesAt(nowNs);
            soundSentTo_ = heldFirstSample_;
        }
    }
}

void VideoRecorder::timePassed(std::int64_t nowNs, const VideoSource* video) {
    if (!displayOpen_ || passStarted_ || video == nullptr || !pacing_.isPaced()) {
        return;
    }
    while (!failed_ && pacing_.frameEnd(displayOpenNs_, titleFrames_) <= nowNs) {
        writeFrame(video->shownFrame());
        ++titleFrames_;
    }
}

void VideoRecorder::frameShown(std::uint32_t, std::int64_t nowNs, const ShownFrame& frame) {
    if (!pacing_.isPaced()) {
        return;
    }
    if (!passStarted_) {
        passStarted_ = true;
        // Every title sample was taken at or before this moment; put the first shown frame on
        // the grid line right after them.
        videoStartNs_ = nowNs - pacing_.frameEnd(0, titleFrames_);
        gridFixed_ = true;
        soundSentTo_ = samplesAt(videoStartNs_);
    }
    writeFrame(frame);
}

void VideoRecorder::writeFrame(const ShownFrame& frame) {
    if (failed_) {
        return;
    }
    if (clip_) {
        if (!clip_->write(frame)) {
            failClip();
            return;
        }
        ++framesWritten_;
        progress_.show(state(), RecordingProgress::Moment::Update);
        return;
    }
    if (!picture_.isRunning()) {
        return;
    }
    assert(frame.pixels.size() >= static_cast<std::size_t>(ScreenPixels));
    std::copy_n(frame.pixels.begin(), ScreenPixels, frame_.begin());
    // The palette is set once and seldom changes: its words are made again only when it does.
    if (!std::equal(frame.palette.begin(), frame.palette.end(), lastPalette_.begin(),
                    lastPalette_.end())) {
        lastPalette_.assign(frame.palette.begin(), frame.palette.end());
        const Colours colours = widenPalette(frame.palette);
        std::uint8_t* word = frame_.data() + ScreenPixels;
        for (const Rgb8& colour : colours) {
            *word++ = colour.blue;
            *word++ = colour.green;
            *word++ = colour.red;
            *word++ = 0xFF;
        }
    }
    if (!picture_.feed(frame_, stopDeadline_)) {
        // Still running: the stop signal's time ran out while the pipe was full.
        fail(picture_,
             picture_.isRunning() ? "did not take the frames in time" : "stopped taking frames");
        return;
    }
    ++framesWritten_;
    forwardSound();
    progress_.show(state(), RecordingProgress::Moment::Update);
}

void VideoRecorder::soundMade(std::span<const std::int16_t> interleavedStereo) {
    if (failed_ || !isMadeByFfmpeg(format_)) {
        return;
    }
    heldSound_.insert(heldSound_.end(), interleavedStereo.begin(), interleavedStereo.end());
    forwardSound();
}

std::int64_t VideoRecorder::videoEndNs() const {
    return videoStartNs_ + pacing_.frameEnd(0, framesWritten_);
}

void VideoRecorder::forwardSound() {
    if (!gridFixed_ || failed_) {
        return;
    }
    const std::int64_t end = samplesAt(videoEndNs());
    if (!sendSilenceTo(std::min(end, heldFirstSample_))) {
        return;
    }
    const auto heldFrames = static_cast<std::int64_t>(heldSound_.size() / 2);
    const std::int64_t from = std::max(soundSentTo_, heldFirstSample_);
    const std::int64_t to = std::min(end, heldFirstSample_ + heldFrames);
    if (to > from) {
        const std::span<const std::int16_t> held(heldSound_);
        if (!feedSound(held.subspan(static_cast<std::size_t>(2 * (from - heldFirstSample_)),
                                    static_cast<std::size_t>(2 * (to - from))))) {
            return;
        }
        soundSentTo_ = to;
    }
    // What lies before the next sample to send is of no more use.
    const std::int64_t done =
        std::clamp<std::int64_t>(soundSentTo_ - heldFirstSample_, 0, heldFrames);
    heldSound_.erase(heldSound_.begin(), heldSound_.begin() + 2 * done);
    heldFirstSample_ += done;
}

bool VideoRecorder::sendSilenceTo(std::int64_t sample) {
    while (soundSentTo_ < sample) {
        const auto frames = std::min<std::int64_t>(sample - soundSentTo_,
                                                   static_cast<std::int64_t>(Silence.size() / 2));
        if (!feedSound({Silence.data(), static_cast<std::size_t>(2 * frames)})) {
            return false;
        }
        soundSentTo_ += frames;
    }
    return true;
}

bool VideoRecorder::feedSound(std::span<const std::int16_t> interleavedStereo) {
    soundBytes_.resize(2 * interleavedStereo.size());
    std::uint8_t* at = soundBytes_.data();
    for (const std::int16_t sample : interleavedStereo) {
        const auto bits = static_cast<std::uint16_t>(sample);
        *at++ = static_cast<std::uint8_t>(bits);
        *at++ = static_cast<std::uint8_t>(bits >> 8);
    }
    if (!sound_.feed(soundBytes_, stopDeadline_)) {
        fail(sound_,
             sound_.isRunning() ? "did not take the sound in time" : "stopped taking the sound");
        return false;
    }
    return true;
}

RecordingState VideoRecorder::state() const {
    RecordingState state;
    if (!pacing_.isPaced()) {
        return state;
    }
    const auto framesIn = [this](std::int64_t ns) {
        return static_cast<std::uint64_t>(static_cast<__int128>(ns) * pacing_.periodDenominator /
                                          pacing_.periodNumeratorNs);
    };
    state.framesWritten = framesWritten_;
    state.videoSeconds = static_cast<double>(pacing_.frameEnd(0, framesWritten_)) / 1e9;
    // A recording from a later frame has no title holds, and none of the frames before it.
    std::uint64_t titles = passStarted_ ? titleFrames_ : framesIn(timeline_.titleHoldsNs);
    std::uint64_t last = 0;
    if (timeline_.end == RunEnd::AfterFirstPass) {
        last = timeline_.passFrames + framesIn(timeline_.afterPassNs);
    }
    if (options_.stopAfter && (last == 0 || *options_.stopAfter < last)) {
        last = *options_.stopAfter;
    }
    const std::uint64_t first = options_.from.value_or(1);
    if (options_.from) {
        titles = 0;
    }
    state.framesExpected = last < first ? 0 : titles + last - first + 1;
    return state;
}

void VideoRecorder::abandon() {
    failed_ = true;
    progress_.interrupt();
    EncoderProcess::stopAll({&picture_, &sound_});
    heldSound_.clear();
}

void VideoRecorder::failClip() {
    abandon();
    std::fprintf(stderr, "starwake: cannot write %s: %s\n", quote(options_.recordVideo).c_str(),
                 clip_ ? clip_->failure().c_str() : "");
}

void VideoRecorder::fail(const EncoderProcess& process, const std::string& what) {
    // Stopped first, so that the report can say how it ended.
    abandon();
    reportEncoderFailure(process, what);
}

bool VideoRecorder::finish() {
    if (!failed_) {
        progress_.show(state(), RecordingProgress::Moment::Last);
        if (framesWritten_ == 0) {
            std::fprintf(stderr, "starwake: nothing was shown, so no video was written\n");
            abandon();
        }
    }
    if (!failed_ && clip_) {
        if (!clip_->close()) {
            failClip();
        } else if (!moveIntoPlace(workFile("clip"))) {
            failed_ = true;
        }
    } else if (!failed_) {
        encodeTheRest();
        if (!failed_ && !mux()) {
            failed_ = true;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(workDirectory_, ignored);
    workDirectory_.clear();
    return !failed_;
}

void VideoRecorder::encodeTheRest() {
    // A run that ended during the title holds keeps the grid from the display's start.
    if (!gridFixed_) {
        gridFixed_ = true;
        soundSentTo_ = samplesAt(videoStartNs_);
    }
    forwardSound();
    // The sound lasts as long as the picture, whatever the run left unmade.
    static_cast<void>(sendSilenceTo(samplesAt(videoEndNs())));
    if (failed_) {
        return;
    }
    picture_.closeInput();
    sound_.closeInput();
    EncoderProcess::waitAll({&picture_, &sound_}, stopDeadline_);
    if (!picture_.hasSucceeded()) {
        fail(picture_, "could not encode the picture");
    } else if (!sound_.hasSucceeded()) {
        fail(sound_, "could not encode the sound");
    }
}

bool VideoRecorder::mux() {
    const bool matroska = format_ == VideoFormat::Matroska;
    const std::string video = workFile(matroska ? "video.mkv" : "video.mp4");
    std::vector<std::string> arguments = ffmpegCommand();
    arguments.insert(arguments.end(),
                     {"-i", workFile(options_.lossless ? "picture.mkv" : "picture.mp4"), "-i",
                      workFile(matroska ? "sound.flac" : "sound.m4a"), "-map", "0:v:0", "-map",
                      "1:a:0", "-c", "copy"});
    if (matroska) {
        arguments.insert(arguments.end(), {"-f", "matroska"});
    } else {
        arguments.insert(arguments.end(), {"-movflags", "+faststart", "-f", "mp4"});
    }
    arguments.insert(arguments.end(), {"-y", video});

    EncoderProcess muxer;
    if (!muxer.start(arguments, EncoderProcess::Input::None)) {
        return false;
    }
    if (!muxer.finish(stopDeadline_)) {
        reportEncoderFailure(muxer, "could not join the picture and the sound");
        return false;
    }
    return moveIntoPlace(video);
}

bool VideoRecorder::moveIntoPlace(const std::string& video) {
    if (!os::replaceFile(video, options_.recordVideo)) {
        std::fprintf(stderr, "starwake: cannot write %s: %s\n", quote(options_.recordVideo).c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace platform
