// Text for the terminal: the PC's code page as UTF-8, and names from the command line made
// safe to print in a message.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Code page 437 to UTF-8 for the console, one byte at a time.
std::string_view cp437ToUtf8(std::uint8_t byte);
// A text for DOS print as UTF-8: the bytes up to the first '$', CR LF as one line end ('\n'),
// a zero byte as a blank, the bell left out.
std::string dosTextToUtf8(std::span<const std::uint8_t> text);

// A file name or value from the command line as a message shows it: in single quotes, with
// control characters, quotes and bytes that are not UTF-8 spelled out, and shortened in the
// middle when long.
std::string quote(std::string_view text);
// A message line that may hold command-line text (a library's error): control characters
// spelled out and the line cut after a few hundred bytes.
std::string sanitizeLine(std::string_view line);

}  // namespace platform
