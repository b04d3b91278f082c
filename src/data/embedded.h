// The built-in data files of data/, linked into the program by the build.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace data {

// The bytes of the checked-in file data/NAME (for instance "model-a.bin"); empty when the build
// found no such file. The bytes live for the whole run and are 16-byte aligned.
std::span<const std::uint8_t> embeddedFile(std::string_view name);

}  // namespace data
