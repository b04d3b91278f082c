// --record-video: the shown pictures and the card's sound of a virtual-time run, as a video
// made by the host's ffmpeg program.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/encoder_process.h"
#include "platform/headless/files.h"
#include "platform/headless/recording_progress.h"
#include "platform/host.h"

namespace platform {

// The video's picture size when --scale does not say: 1280x960, where every 2x2 block of
// H.264's 4:2:0 colour falls inside one screen pixel, so that no colour bleeds across a
// pixel's edge.
constexpr int DefaultVideoScale = 4;

// A frame rate as an exact fraction in lowest terms: `frames` frames every `seconds` seconds.
struct FrameRate {
    std::int64_t frames = 0;
    std::int64_t seconds = 1;
};
FrameRate frameRateOf(const FramePacing& pacing);

// The video's picture: the 320x240 screen scaled by a whole factor. That is 4:3 with even sides
// at every scale, which is what H.264 in 4:2:0 and every player want, so it is never padded.
struct VideoSize {
    int width = 0;
    int height = 0;
};
VideoSize videoSizeFor(int scale);

// A shown frame as rgb24, each pixel repeated `scale` times across and down (no smoothing),
// through the 6-bit DAC palette widened to 8 bits. `rgb` holds width x height x 3 bytes of
// videoSizeFor(scale).
void expandPage(const ShownFrame& frame, int scale, std::span<std::uint8_t> rgb);

// Runs ffmpeg twice: while the demo runs, an encoder reads raw frames on a pipe; at the end a
// second run joins that picture with the sound (kept in a WAV file beside it, since both
// cannot share one pipe) and trims the sound to the picture. Both work in a temporary folder
// beside the output, removed at the end.
//
// Time: the video's frame grid is the pacing's, known once the demo tells its timeline. Every shown
// frame is one video frame. Before the first one, while the title pictures are held, the shown page
// is sampled once a frame period from the moment the display is set up, and the grid is then
// shifted (by less than one period) so that the first shown frame starts exactly on a grid line:
// the sound is cut from that same instant.
class VideoRecorder {
public:
    explicit VideoRecorder(const HostOptions& options);
    ~VideoRecorder();
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // What can be made before the run: the temporary folder and the sound file, and a look for
    // ffmpeg on PATH. false with one line printed on stderr when it cannot.
    [[nodiscard]] bool prepare();
    // Starts the encoder at the pacing's frame rate; the timeline gives the length the
    // progress line expects. A failure is printed and fails the recording.
    void start(const FramePacing& pacing, const Timeline& timeline);

    void displayOpened(std::int64_t nowNs);
    // The start-up video mode is back: the console is about to print the end screen, so the
    // progress line is closed first.
    void displayClosed();
    // Emulated time has moved on to `nowNs`: samples the shown page for each grid line passed,
    // until the first frame is shown.
    // `video` is null until the display is set up.
    void timePassed(std::int64_t nowNs, const VideoSource* video);
    // A frame handed to the display at `nowNs`; it is shown until the next one.
    void frameShown(std::int64_t nowNs, const ShownFrame& frame);
    // The card's output, from emulated time 0 on, without gaps.
    void writeAudio(std::span<const std::int16_t> interleavedStereo);

    // Closes the picture, waits for the encoder and joins the sound. false (with the reason
    // printed) when no video could be made.
    [[nodiscard]] bool finish();

private:
    void writeFrame(const ShownFrame& frame);
    // The frames written and expected, for the progress line.
    RecordingState state() const;
    // Closes the picture's pipe and waits for the encoder; a failure fails the recording.
    void finishEncoder();
    [[nodiscard]] bool mux();

    const HostOptions options_;
    const int scale_;
    FramePacing pacing_;
    Timeline timeline_;
    const VideoSize size_;
    std::vector<std::uint8_t> rgb_;
    std::string workDirectory_;
    WavWriter wav_;
    std::int64_t nextSampleFrame_ = 0;  // emulated sample index of the next frame of sound
    EncoderProcess encoder_;
    RecordingProgress progress_;
    bool failed_ = false;
    bool displayOpen_ = false;
    bool passStarted_ = false;
    std::int64_t displayOpenNs_ = 0;
    std::int64_t videoStartNs_ = 0;  // emulated time of the video's first frame; may be < 0
    std::uint64_t titleFrames_ = 0;
    std::uint64_t framesWritten_ = 0;
};

}  // namespace platform
