// The kinds of video --record-video makes, told by the output file's ending.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

enum class VideoFormat {
    Mp4,          // .mp4: H.264 and AAC, for sharing; close to the screen, not equal to it
    Matroska,     // .mkv: H.264 and FLAC, or with --lossless FFV1 and FLAC, exact
    AnimatedPng,  // .apng or .png: the palette frames at their exact times, without sound
    Gif,          // .gif: the palette frames on a grid of hundredths, without sound
};

// The format for a file name by its ending, in any case; none for any other ending.
std::optional<VideoFormat> videoFormatOf(std::string_view path);

// Whether ffmpeg makes the format (picture and sound); the others this program writes itself.
constexpr bool isMadeByFfmpeg(VideoFormat format) {
    return format == VideoFormat::Mp4 || format == VideoFormat::Matroska;
}

// Whether every frame of the video is the shown frame exactly.
constexpr bool isExact(VideoFormat format, bool lossless) {
    return !isMadeByFfmpeg(format) || (format == VideoFormat::Matroska && lossless);
}

// The shortest frame a GIF can be trusted to show for its time: players hold frames of 0 or 1
// hundredths for a tenth of a second instead.
constexpr int GifShortestDelayCentiseconds = 2;

}  // namespace platform
