// Little-endian numbers in byte buffers, as the built-in data formats store them: read by the
// program, written by the tools that make the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace data {

// The caller has checked that the bytes reach at + 1 (or at + 3).
constexpr std::uint16_t readU16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
constexpr std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{readU16(bytes, at)} | (std::uint32_t{readU16(bytes, at + 2)} << 16);
}

inline void appendU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
inline void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    appendU16(out, static_cast<std::uint16_t>(value));
    appendU16(out, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace data
