// The clips this program writes itself, without ffmpeg: the shown palette frames as an
// animated PNG or a GIF, each frame equal to the screen pixel for pixel.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/video.h"
#include "platform/video_format.h"

namespace platform {

// A frame rate as an exact fraction in lowest terms: `frames` frames every `seconds` seconds.
struct FrameRate {
    std::int64_t frames = 0;
    std::int64_t seconds = 1;
};

// The start of a frame `index` frames into the clip, in whole units of 1/`unitsPerSecond` s,
// rounded to nearest (halves up). The difference of two neighbours is a frame's delay: each
// frame then starts within half a unit of its true time, however long the clip.
std::int64_t frameStartIn(std::int64_t index, FrameRate rate, std::int64_t unitsPerSecond);

// Appends `bytes` to `out` one by one: GCC 12 at -O3 takes vector's insert of a short list
// for an overflow.
inline void appendBytes(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
        out.push_back(byte);
    }
}

// A rectangle of the clip's picture.
struct ClipRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The smallest rectangle that holds every pixel where `now` differs from `before`, two
// pictures of `width` columns. A frame equal to the one before still needs a picture of its
// own: it is then the top left pixel.
ClipRect changedRect(std::span<const std::uint8_t> before, std::span<const std::uint8_t> now,
                     int width);

// Each of the screen's 320x240 pixels repeated `scale` times across and down.
void scaleIndices(std::span<const std::uint8_t> screen, int scale, std::span<std::uint8_t> out);

// The output file of a clip. Each frame's bytes are gathered in memory and written in one go;
// header fields that are known only at the end are written again in place. The first failure
// is kept, its reason told by failure(), and nothing more is written after it.
class ClipFile {
public:
    ClipFile() = default;
    ~ClipFile();
    ClipFile(const ClipFile&) = delete;
    ClipFile& operator=(const ClipFile&) = delete;

    // Creates `path` (close-on-exec); false when it cannot.
    [[nodiscard]] bool create(const std::string& path);
    // The bytes not yet written, to be added to.
    std::vector<std::uint8_t>& pending() { return pending_; }
    // Where the next byte added goes in the file.
    std::uint64_t position() const { return written_ + pending_.size(); }
    // Writes what is pending.
    [[nodiscard]] bool flush();
    // Writes `bytes` over the file's bytes at `offset`, which were written before.
    [[nodiscard]] bool overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Writes what is pending and closes the file.
    [[nodiscard]] bool close();
    const std::string& failure() const { return failure_; }

private:
    bool fail(const char* what);

    int descriptor_ = -1;
    std::vector<std::uint8_t> pending_;
    std::uint64_t written_ = 0;
    std::string failure_;
};

// One of the clip formats, written frame by frame into a file.
class ClipWriter {
public:
    virtual ~ClipWriter() = default;

    // Creates `path` for frames of 320x240 scaled by `scale`, each shown for one period of
    // `rate`. false with failure() set when it cannot.
    [[nodiscard]] virtual bool open(const std::string& path, int scale, FrameRate rate) = 0;
    // Adds the next frame. The frame's bytes are read now and not kept.
    [[nodiscard]] virtual bool write(const ShownFrame& frame) = 0;
    // Completes the file and closes it. false with failure() set when the file is not whole.
    [[nodiscard]] virtual bool close() = 0;
    // Why the last call failed, as a message's end: "No space left on device".
    virtual const std::string& failure() const = 0;
};

// The writer of an animated PNG or a GIF; none for the formats ffmpeg makes.
std::unique_ptr<ClipWriter> makeClipWriter(VideoFormat format);

}  // namespace platform
