// Text from the command line made safe to print: control characters spelled out, long names
// shortened, so that a message stays one readable line on any terminal.
#include <string>
#include <string_view>

#include "platform/console.h"

namespace platform {
namespace {

// Past these lengths a quoted name keeps its start and its end, where the file name is.
constexpr std::size_t MaxQuotedBytes = 72;
constexpr std::size_t QuotedHeadBytes = 40;
constexpr std::size_t QuotedTailBytes = 28;
constexpr std::size_t MaxLineBytes = 300;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of a well-formed UTF-8 character at the start of `text`, or 0.
std::size_t characterLength(std::string_view text, char32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC2 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    if (length == 0 || length > text.size()) {
        return 0;
    }
    codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!isContinuation(byte)) {
            return 0;
        }
        codePoint = codePoint << 6 | (byte & 0x3F);
    }
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if ((length > 1 && codePoint < smallest) || (codePoint >= 0xD800 && codePoint < 0xE000) ||
        codePoint > 0x10FFFF) {
        return 0;
    }
    return length;
}

enum class Quotes { Escape, Keep };

// Control characters (C0, DEL and C1) and bytes that are not UTF-8 become \xNN. Inside quotes
// the quote and the backslash are escaped too.
void appendEscaped(std::string& out, std::string_view text, Quotes quotes) {
    static constexpr char Hex[] = "0123456789abcdef";
    while (!text.empty()) {
        char32_t codePoint = 0;
        const std::size_t length = characterLength(text, codePoint);
        if (length == 0 || codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) {
            const std::size_t bytes = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < bytes; ++i) {
                const auto byte = static_cast<unsigned char>(text[i]);
                out += "\\x";
                out += Hex[byte >> 4];
                out += Hex[byte & 0xF];
            }
            text.remove_prefix(bytes);
            continue;
        }
        if (quotes == Quotes::Escape && (codePoint == '\'' || codePoint == '\\')) {
            out += '\\';
        }
        out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
}

// Cuts that fall inside a character move to its start.
std::size_t characterStart(std::string_view text, std::size_t at) {
    while (at > 0 && at < text.size() && isContinuation(static_cast<unsigned char>(text[at]))) {
        --at;
    }
    return at;
}

}  // namespace

std::string quote(std::string_view text) {
    std::string out = "'";
    if (text.size() <= MaxQuotedBytes) {
        appendEscaped(out, text, Quotes::Escape);
    } else {
        const std::size_t headEnd = characterStart(text, QuotedHeadBytes);
        std::size_t tailStart = text.size() - QuotedTailBytes;
        while (tailStart < text.size() &&
               isContinuation(static_cast<unsigned char>(text[tailStart]))) {
            ++tailStart;
        }
        appendEscaped(out, text.substr(0, headEnd), Quotes::Escape);
        out += "...";
        appendEscaped(out, text.substr(tailStart), Quotes::Escape);
    }
    out += '\'';
    return out;
}

std::string sanitizeLine(std::string_view line) {
    std::string out;
    if (line.size() <= MaxLineBytes) {
        appendEscaped(out, line, Quotes::Keep);
    } else {
        appendEscaped(out, line.substr(0, characterStart(line, MaxLineBytes)), Quotes::Keep);
        out += "...";
    }
    return out;
}

}  // namespace platform
