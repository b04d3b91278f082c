// The output file's ending as the kind of video.
#include "platform/video_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace platform {

std::optional<VideoFormat> videoFormatOf(std::string_view path) {
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    // A dot before the last slash belongs to a folder's name: "out.d/clip" has its dot at 3 and
    // its slash at 5, so it has no ending.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) {
        return std::nullopt;
    }
    const std::string_view extension = path.substr(dot);
    constexpr std::array<std::pair<std::string_view, VideoFormat>, 5> Endings{{
        {".mp4", VideoFormat::Mp4},
        {".mkv", VideoFormat::Matroska},
        {".apng", VideoFormat::AnimatedPng},
        {".png", VideoFormat::AnimatedPng},
        {".gif", VideoFormat::Gif},
    }};
    for (const auto& [ending, format] : Endings) {
        // The four-iterator form also compares the lengths, so ".mp4x" is no match. Only the
        // path's letters are lowered, so the table has to stay in lower case.
        if (std::equal(
                ending.begin(), ending.end(), extension.begin(), extension.end(),
                [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
            return format;
        }
    }
    return std::nullopt;
}

}  // namespace platform
