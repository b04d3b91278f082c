// Shown frames as 8-bit indexed PNG files (the capture's and the screenshot's), and the views'
// pictures and depth buffers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/video.h"

namespace platform {

// Writes a shown frame as an 8-bit indexed PNG: its palette indices unchanged, the 6-bit DAC
// palette widened to 8 bits. false with the system's reason in `error` when the file cannot be
// created, written or closed; a file left unfinished is removed.
[[nodiscard]] bool writeIndexedPng(const std::string& path, const ShownFrame& frame,
                                   std::string& error);

// A view of the frame as an 8-bit RGB PNG of 320x240.
[[nodiscard]] bool writeRgbPng(const std::string& path, std::span<const Rgb8> pixels,
                               std::string& error);
// A depth buffer as a 16-bit grey PNG, 320 wide and `rows` high, holding the buffer's values.
[[nodiscard]] bool writeDepthPng(const std::string& path, std::span<const std::uint16_t> depth,
                                 int rows, std::string& error);

// Alt+S: the frame on screen as starwake-NNNN.png in `folder` (made when missing), at the next
// free number from 1, never over a file that is there; one line on stderr says where, or why
// not. The file's name when it was saved.
std::optional<std::string> saveScreenshot(const ShownFrame& frame, const std::string& folder);

}  // namespace platform
