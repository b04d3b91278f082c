// The animated PNG: the header with the frame count and the palette written again at the end,
// then per frame a frame control (the changed rectangle, the delay) and its deflated rows.
#include "platform/headless/animated_png.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace platform {
namespace {

constexpr std::uint8_t Signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t MaxDelayTerm = 0xFFFF;  // the frame control's delay is two 16-bit terms

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    appendBytes(out,
                {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                 static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    assert(value <= 0xFFFF);
    appendBytes(out, {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

// A chunk whole: its length, type, data and the check of type and data.
std::vector<std::uint8_t> chunkOf(const char* type, std::span<const std::uint8_t> data) {
    assert(std::strlen(type) == 4);
    std::vector<std::uint8_t> chunk;
    chunk.reserve(data.size() + 12);
    put32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    const uLong check =
        crc32(crc32(0, nullptr, 0), chunk.data() + 4, static_cast<uInt>(data.size() + 4));
    put32(chunk, static_cast<std::uint32_t>(check));
    return chunk;
}

}  // namespace

AnimatedPngWriter::~AnimatedPngWriter() {
    if (isZlibReady_) {
        deflateEnd(&zlib_);
    }
}

void AnimatedPngWriter::putChunk(const char* type, std::span<const std::uint8_t> data) {
    const std::vector<std::uint8_t> chunk = chunkOf(type, data);
    file_.pending().insert(file_.pending().end(), chunk.begin(), chunk.end());
}

std::vector<std::uint8_t> AnimatedPngWriter::animationControl() const {
    std::vector<std::uint8_t> data;
    put32(data, static_cast<std::uint32_t>(frames_));
    put32(data, 0);  // played in a loop
    return data;
}

std::vector<std::uint8_t> AnimatedPngWriter::paletteData() const {
    std::vector<std::uint8_t> data;
    for (const Rgb8& colour : colours_) {
        appendBytes(data, {colour.red, colour.green, colour.blue});
    }
    return data;
}

bool AnimatedPngWriter::open(const std::string& path, int scale, FrameRate rate) {
    assert(scale >= 1 && rate.frames > 0);
    scale_ = scale;
    rate_ = rate;
    width_ = ScreenWidth * scale;
    height_ = ScreenHeight * scale;
    // The delay's denominator is the rate's frames where they fit: every delay is then the
    // frame period exactly. Otherwise the delays are whole units of 1/65535 s, rounded on the
    // clip's frame grid.
    delayUnitsPerSecond_ =
        static_cast<std::uint32_t>(std::min<std::int64_t>(rate.frames, MaxDelayTerm));
    mapped_.resize(ScreenPixels);
    picture_.resize(static_cast<std::size_t>(width_) * height_);
    previous_.resize(picture_.size());
    rows_.reserve(picture_.size() + height_);
    // Level 6, zlib's default: over a pass, a sixth smaller than level 1 for twice its time
    // (about 1 ms a frame); level 9 saves 4 % more for three times the time again.
    if (deflateInit(&zlib_, Z_DEFAULT_COMPRESSION) != Z_OK) {
        failure_ = "cannot start the compression";
        return false;
    }
    isZlibReady_ = true;
    if (!file_.create(path)) {
        return false;
    }

    std::vector<std::uint8_t>& out = file_.pending();
    out.insert(out.end(), std::begin(Signature), std::end(Signature));
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(width_));
    put32(header, static_cast<std::uint32_t>(height_));
    // 8 bits of palette index, deflate, adaptive filters, not interlaced.
    appendBytes(header, {8, 3, 0, 0, 0});
    putChunk("IHDR", header);
    animationControlAt_ = file_.position();
    putChunk("acTL", animationControl());
    paletteAt_ = file_.position();
    putChunk("PLTE", paletteData());
    return file_.flush();
}

bool AnimatedPngWriter::mapColours(std::span<const std::uint8_t> palette) {
    std::array<bool, PaletteEntries> isUsed{};
    for (const std::uint8_t index : mapped_) {
        isUsed[index] = true;
    }
    const Colours colours = widenPalette(palette);
    const auto isSame = [](const Rgb8& a, const Rgb8& b) {
        return a.red == b.red && a.green == b.green && a.blue == b.blue;
    };
    for (int index = 0; index < PaletteEntries; ++index) {
        if (!isUsed[index] || entryOf_[index] >= 0) {
            continue;
        }
        const Rgb8& colour = colours[index];
        // The index itself where it can stay; then an entry that holds the colour already; then
        // any entry not used yet.
        int entry = -1;
        if (!isTaken_[index] || isSame(colours_[index], colour)) {
            entry = index;
        }
        for (int other = 0; entry < 0 && other < PaletteEntries; ++other) {
            if (isTaken_[other] && isSame(colours_[other], colour)) {
                entry = other;
            }
        }
        for (int other = 0; entry < 0 && other < PaletteEntries; ++other) {
            if (!isTaken_[other]) {
                entry = other;
            }
        }
        if (entry < 0) {
            return false;
        }
        isTaken_[entry] = true;
        colours_[entry] = colour;
        entryOf_[index] = entry;
    }
    return true;
}

void AnimatedPngWriter::compress(const ClipRect& rect) {
    rows_.clear();
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        // Filter 0: a palette picture's indices are no smoother for a predictor.
        rows_.push_back(0);
        const auto start = picture_.begin() + static_cast<std::ptrdiff_t>(y) * width_ + rect.x;
        rows_.insert(rows_.end(), start, start + rect.width);
    }
    deflateReset(&zlib_);
    compressed_.resize(deflateBound(&zlib_, static_cast<uLong>(rows_.size())));
    zlib_.next_in = rows_.data();
    zlib_.avail_in = static_cast<uInt>(rows_.size());
    zlib_.next_out = compressed_.data();
    zlib_.avail_out = static_cast<uInt>(compressed_.size());
    [[maybe_unused]] const int status = deflate(&zlib_, Z_FINISH);
    assert(status == Z_STREAM_END);  // the output has deflateBound's room
    compressed_.resize(zlib_.total_out);
}

bool AnimatedPngWriter::write(const ShownFrame& frame) {
    assert(frame.pixels.size() >= static_cast<std::size_t>(ScreenPixels) &&
           frame.palette.size() == lastPalette_.size());
    if (!failure().empty()) {
        return false;
    }
    if (frames_ == 0 || !std::equal(frame.palette.begin(), frame.palette.end(),
                                    lastPalette_.begin(), lastPalette_.end())) {
        std::copy(frame.palette.begin(), frame.palette.end(), lastPalette_.begin());
        entryOf_.fill(-1);
    }
    std::copy_n(frame.pixels.begin(), ScreenPixels, mapped_.begin());
    if (!mapColours(frame.palette)) {
        failure_ =
            "the clip shows more than 256 colours, and an animated PNG has one palette for all "
            "its frames";
        return false;
    }
    std::array<std::uint8_t, PaletteEntries> entry{};
    for (int index = 0; index < PaletteEntries; ++index) {
        entry[index] = static_cast<std::uint8_t>(std::max(entryOf_[index], 0));
    }
    for (std::uint8_t& index : mapped_) {
        index = entry[index];
    }
    scaleIndices(mapped_, scale_, picture_);
    const ClipRect rect =
        frames_ == 0 ? ClipRect{0, 0, width_, height_} : changedRect(previous_, picture_, width_);
    compress(rect);

    std::vector<std::uint8_t> control;
    put32(control, sequence_++);
    put32(control, static_cast<std::uint32_t>(rect.width));
    put32(control, static_cast<std::uint32_t>(rect.height));
    put32(control, static_cast<std::uint32_t>(rect.x));
    put32(control, static_cast<std::uint32_t>(rect.y));
    const std::int64_t delay = frameStartIn(frames_ + 1, rate_, delayUnitsPerSecond_) -
                               frameStartIn(frames_, rate_, delayUnitsPerSecond_);
    put16(control, static_cast<std::uint32_t>(std::min<std::int64_t>(delay, MaxDelayTerm)));
    put16(control, delayUnitsPerSecond_);
    // The frame stays when the next is drawn, and replaces what it covers.
    appendBytes(control, {0, 0});
    putChunk("fcTL", control);
    if (frames_ == 0) {
        // The first frame is also the picture that viewers without animation show.
        putChunk("IDAT", compressed_);
    } else {
        std::vector<std::uint8_t> data;
        data.reserve(compressed_.size() + 4);
        put32(data, sequence_++);
        data.insert(data.end(), compressed_.begin(), compressed_.end());
        putChunk("fdAT", data);
    }
    if (!file_.flush()) {
        return false;
    }
    picture_.swap(previous_);
    ++frames_;
    return true;
}

bool AnimatedPngWriter::close() {
    if (frames_ == 0 || !failure().empty()) {
        static_cast<void>(file_.close());
        return false;
    }
    putChunk("IEND", {});
    // The count of frames and the palette are known only now.
    const bool whole = file_.flush() &&
                       file_.overwrite(animationControlAt_, chunkOf("acTL", animationControl())) &&
                       file_.overwrite(paletteAt_, chunkOf("PLTE", paletteData()));
    return file_.close() && whole;
}

}  // namespace platform
