// What the clip formats share: the frame grid in whole units, the changed part of a frame, the
// scaling and the output file.
#include "platform/headless/clip_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/headless/animated_png.h"
#include "platform/headless/gif_writer.h"
#include "platform/output_files.h"

namespace platform {

// Works in doubled integers so that halves need no fraction: at 70 frames a second and 100 units,
// frames 1, 2 and 3 start at 1, 3 and 4 (exactly 1.43, 2.86 and 4.29), giving delays of 1, 2 and
// 1. The product is taken in 128 bits because it may not fit 64. The index must not be negative,
// since the division truncates towards zero.
std::int64_t frameStartIn(std::int64_t index, FrameRate rate, std::int64_t unitsPerSecond) {
    assert(rate.frames > 0 && index >= 0);
    // index x seconds / frames in units, to nearest: (2 x exact + 1) / 2, in integers.
    const __int128 twice = static_cast<__int128>(2) * index * rate.seconds * unitsPerSecond;
    return static_cast<std::int64_t>((twice + rate.frames) / (2 * rate.frames));
}

// Trims equal rows from the top and bottom first, then looks for the outer columns in the rows
// left. Differences at (5,2) and (3,4) give left 3, right 5, top 2 and bottom 4, so {3, 2, 3, 3}.
ClipRect changedRect(std::span<const std::uint8_t> before, std::span<const std::uint8_t> now,
                     int width) {
    assert(before.size() == now.size() && width > 0 && now.size() % width == 0);
    const int height = static_cast<int>(now.size() / width);
    const auto row = [width](std::span<const std::uint8_t> picture, int y) {
        return picture.data() + static_cast<std::size_t>(y) * width;
    };
    const auto rowDiffers = [&](int y) { return std::memcmp(row(before, y), row(now, y), width); };
    int top = 0;
    while (top < height && rowDiffers(top) == 0) {
        ++top;
    }
    if (top == height) {
        return {0, 0, 1, 1};
    }
    int bottom = height - 1;
    // Needs no lower bound: row `top` is known to differ, so the loop stops there at the latest.
    while (rowDiffers(bottom) == 0) {
        --bottom;
    }
    int left = width;
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const std::uint8_t* a = row(before, y);
        const std::uint8_t* b = row(now, y);
        // Only columns outside the bounds found so far are compared, as a difference inside them
        // cannot widen the rectangle.
        for (int x = 0; x < left; ++x) {
            if (a[x] != b[x]) {
                left = x;
                break;
            }
        }
        for (int x = width - 1; x > right; --x) {
            if (a[x] != b[x]) {
                right = x;
                break;
            }
        }
    }
    return {left, top, right - left + 1, bottom - top + 1};
}

void scaleIndices(std::span<const std::uint8_t> screen, int scale, std::span<std::uint8_t> out) {
    assert(screen.size() >= static_cast<std::size_t>(ScreenPixels) &&
           out.size() == static_cast<std::size_t>(ScreenPixels) * scale * scale);
    const std::size_t outWidth = static_cast<std::size_t>(ScreenWidth) * scale;
    std::uint8_t* at = out.data();
    for (int y = 0; y < ScreenHeight; ++y) {
        const std::uint8_t* source = screen.data() + static_cast<std::size_t>(y) * ScreenWidth;
        std::uint8_t* first = at;
        for (int x = 0; x < ScreenWidth; ++x) {
            at = std::fill_n(at, scale, source[x]);
        }
        // The widened row is copied scale - 1 times below itself; at scale 1 it already stands
        // alone.
        for (int copy = 1; copy < scale; ++copy) {
            at = std::copy_n(first, outWidth, at);
        }
    }
}

ClipFile::~ClipFile() {
    // Without a close() before it, the pending bytes are dropped here, not written.
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

// A null `what` takes the reason from errno, so no call that may change errno can come between the
// failure and this one.
bool ClipFile::fail(const char* what) {
    if (failure_.empty()) {
        failure_ = what != nullptr ? what : std::strerror(errno);
    }
    pending_.clear();
    return false;
}

bool ClipFile::create(const std::string& path) {
    std::string reason;
    descriptor_ = createOutputFile(path, reason);
    if (descriptor_ < 0) {
        failure_ = reason;
        return false;
    }
    return true;
}

bool ClipFile::flush() {
    if (!failure_.empty() || descriptor_ < 0) {
        return fail("the file is closed");
    }
    std::size_t written = 0;
    const bool whole = writeFully(descriptor_, pending_, written);
    // Counted before the result is looked at, so that a partial write still moves position().
    written_ += written;
    if (!whole) {
        return fail(nullptr);
    }
    pending_.clear();
    return true;
}

bool ClipFile::overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // Pending bytes do not count as written: flush() must come before a header in them can be
    // overwritten.
    assert(offset + bytes.size() <= written_);
    if (!failure_.empty()) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pwrite leaves the file offset alone, so a later flush() continues where the last one
        // ended.
        const ssize_t count = ::pwrite(descriptor_, bytes.data() + done, bytes.size() - done,
                                       static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A count of zero sets no errno, hence a message of its own.
        if (count <= 0) {
            return fail(count == 0 ? "the file would not take its header" : nullptr);
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

bool ClipFile::close() {
    const bool flushed = failure_.empty() && flush();
    const int descriptor = descriptor_;
    // Cleared before the descriptor is closed, so the destructor cannot close the same number
    // twice.
    descriptor_ = -1;
    // A close error is reported only after a good flush; otherwise the earlier reason stands.
    if (descriptor >= 0 && ::close(descriptor) != 0 && flushed) {
        return fail(nullptr);
    }
    return flushed;
}

std::unique_ptr<ClipWriter> makeClipWriter(VideoFormat format) {
    switch (format) {
        case VideoFormat::AnimatedPng:
            return std::make_unique<AnimatedPngWriter>();
        case VideoFormat::Gif:
            return std::make_unique<GifWriter>();
        case VideoFormat::Mp4:
        case VideoFormat::Matroska:
            break;
    }
    // The caller has to check for null before using the writer.
    return nullptr;
}

}  // namespace platform
