// --record-video: the shown pictures and the card's sound of a virtual-time run, as a video
// made by the host's ffmpeg program, or as a clip of the pictures alone written here.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices.h"
#include "platform/headless/clip_writer.h"
#include "platform/headless/encoder_process.h"
#include "platform/headless/recording_progress.h"
#include "platform/host_options.h"
#include "platform/pacing.h"
#include "platform/video.h"
#include "platform/video_format.h"

namespace platform {

// The video's picture size when --scale does not say: 1280x960, where every 2x2 block of
// H.264's 4:2:0 colour falls inside one screen pixel, so that no colour bleeds across a
// pixel's edge.
constexpr int DefaultVideoScale = 4;
// The exact formats' picture is the screen's own 320x240 unless --scale asks for more.
constexpr int DefaultExactScale = 1;

FrameRate frameRateOf(const FramePacing& pacing);

// The video's picture: the 320x240 screen scaled by a whole factor. That is 4:3 with even sides
// at every scale, which is what H.264 in 4:2:0 and every player want, so it is never padded.
struct VideoSize {
    int width = 0;
    int height = 0;
};
VideoSize videoSizeFor(int scale);

// One frame as the encoder reads it (ffmpeg's raw "pal8"): the 320x240 palette indices, then
// the 256 colours as 32-bit words 0xAARRGGBB, least significant byte first, opaque, from the
// 6-bit DAC palette widened to 8 bits. The encoder scales it, each pixel repeated.
constexpr std::size_t Pal8FrameBytes = ScreenPixels + PaletteEntries * 4;

// An animated PNG or a GIF is written here, frame by frame, into a file in a temporary folder
// beside the output, which then takes the output's name; the sound is not kept.
//
// Every other video is three ffmpeg runs, each without a shell. While the demo runs, one encodes
// the picture from the frames on its pipe and one the sound from the samples on its own; at the end
// a third copies the two into one file. Their files, and the video until it is complete, are kept
// in a temporary folder beside the output, removed at the end; the video then takes the output's
// name in one step, so that a failed recording leaves any earlier file of that name alone.
//
// Time: the video's frame grid is the pacing's, known once the demo tells its timeline. Every shown
// frame is one video frame. Before the first one, while the title pictures are held, the shown page
// is sampled once a frame period from the moment the display is set up, and the grid is then
// shifted (by less than one period) so that the first shown frame starts exactly on a grid line.
// The sound is cut at the same instants: samples are held back until the grid is known and
// handed on only as far as the frames written reach. A recording from --from's frame has no
// title holds: the grid starts as that frame is handed over, and so does the sound.
//
// Failure: the first write that an encoder does not take (it died, or a stop signal's time
// ran out) ends the recording with one report, its last words included, and stops the other
// processes; hasFailed() then tells the machine to end the demo, and nothing more is sent.
class VideoRecorder final : public OutputSink {
public:
    VideoRecorder(const HostOptions& options, OutputReports& reports);
    ~VideoRecorder() override;
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // What can be made before the run: the temporary folder, and a look for ffmpeg on PATH
    // when the format is made by it.
    // false with one line printed on stderr when it cannot.
    [[nodiscard]] bool prepare();
    bool isReady() const override { return !workDirectory_.empty(); }
    // Starts the encoders at the pacing's frame rate; the timeline gives the length the
    // progress line expects. A failure is printed and fails the recording.
    void timelineKnown(const FramePacing& pacing, const Timeline& timeline) override;
    // Whether a key on the terminal ends the run, as the progress line then says.
    void setKeysEndTheRun(bool keysEnd) { progress_.setKeysEndTheRun(keysEnd); }

    // On: the progress line goes below the set-up messages. Off: the start-up video mode is
    // back and the console is about to print the end screen, so the progress line is closed
    // first.
    void displayChanged(bool isOn, std::int64_t nowNs) override;
    // Emulated time has moved on to `nowNs`: samples the shown page for each grid line passed,
    // until the first frame is shown.
    void timePassed(std::int64_t nowNs, const VideoSource* video) override;
    // A frame handed to the display at `nowNs`; it is shown until the next one.
    void frameShown(std::uint32_t number, std::int64_t nowNs, const ShownFrame& frame) override;
    // The card's output, from emulated time 0 on, without gaps.
    void soundMade(std::span<const std::int16_t> interleavedStereo) override;
    // The clips have no sound.
    bool recordsSilence() const override { return isMadeByFfmpeg(format_); }

    // Whether the recording has failed: nothing more is recorded.
    bool hasFailed() const override { return failed_; }
    // Closes the inputs, waits for the encoders and joins picture and sound. false (with the
    // reason printed) when no video could be made.
    [[nodiscard]] bool finish() override;

private:
    void writeFrame(const ShownFrame& frame);
    // Hands the held samples on to the sound encoder, as far as the frames written reach.
    void forwardSound();
    // Silence from the next sample to send up to `sample`.
    [[nodiscard]] bool sendSilenceTo(std::int64_t sample);
    [[nodiscard]] bool feedSound(std::span<const std::int16_t> interleavedStereo);
    std::int64_t videoEndNs() const;
    // The frames written and expected, for the progress line.
    RecordingState state() const;
    // Ends the recording after a failure that the caller has reported; the other processes
    // are stopped without a word.
    void abandon();
    // Writes `process`'s failure, after closing the progress line, and abandons the recording.
    void fail(const EncoderProcess& process, const std::string& what);
    // Hands on the last of the sound and waits for both encoders.
    void encodeTheRest();
    // Writes the clip's failure and abandons the recording.
    void failClip();
    [[nodiscard]] bool mux();
    // Gives the finished video in the temporary folder the output's name.
    [[nodiscard]] bool moveIntoPlace(const std::string& video);
    std::string workFile(std::string_view name) const;

    const HostOptions options_;
    OutputReports& reports_;
    const VideoSize size_;
    const VideoFormat format_;  // .mkv: FLAC sound; .mp4: AAC sound; the clips: none
    FramePacing pacing_;
    Timeline timeline_;
    std::string workDirectory_;         // absolute, so that ffmpeg never reads a name as an option
    std::unique_ptr<ClipWriter> clip_;  // the writer of an animated PNG or a GIF
    EncoderProcess picture_;
    EncoderProcess sound_;
    StopDeadline stopDeadline_;
    RecordingProgress progress_;
    std::vector<std::uint8_t> frame_;        // one Pal8FrameBytes frame for the picture encoder
    std::vector<std::uint8_t> lastPalette_;  // the 6-bit palette the frame's colours are from
    std::vector<std::int16_t> heldSound_;    // samples not yet handed on, interleaved stereo
    std::int64_t heldFirstSample_ = 0;       // the emulated sample index of heldSound_'s first
    std::int64_t soundSentTo_ = 0;           // the emulated sample index of the next one to send
    std::vector<std::uint8_t> soundBytes_;   // samples as the encoder reads them (s16le)
    bool failed_ = false;
    bool displayOpen_ = false;
    bool passStarted_ = false;
    bool gridFixed_ = false;  // videoStartNs_ is final: the sound can be cut
    std::int64_t displayOpenNs_ = 0;
    std::int64_t videoStartNs_ = 0;  // emulated time of the video's first frame; may be < 0
    std::uint64_t titleFrames_ = 0;
    std::uint64_t framesWritten_ = 0;
};

}  // namespace platform
