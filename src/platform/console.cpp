// Code page 437, the PC's character set, as UTF-8 for a modern terminal.
#include <array>

#include "platform/console.h"

namespace platform {
namespace {

// Bytes 0 to 31 and 127 to 255 as the PC's display showed them; 32 to 126 are ASCII.
constexpr std::array<std::string_view, 32> LowGlyphs = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};

constexpr std::array<std::string_view, 129> HighGlyphs = {
    "⌂", "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê",     "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö",     "Ü", "¢", "£", "¥", "₧", "ƒ", "á",
    "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬",     "½", "¼", "¡", "«", "»", "░", "▒",
    "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗",     "╝", "╜", "╛", "┐", "└", "┴", "┬",
    "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠",     "═", "╬", "╧", "╨", "╤", "╥", "╙",
    "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌",     "▐", "▀", "α", "ß", "Γ", "π", "Σ",
    "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε",     "∩", "≡", "±", "≥", "≤", "⌠", "⌡",
    "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00a0"};

constexpr std::array<char, 95> Printable = [] {
    std::array<char, 95> chars{};
    for (int i = 0; i < 95; ++i) {
        chars[static_cast<std::size_t>(i)] = static_cast<char>(32 + i);
    }
    return chars;
}();

}  // namespace

std::string_view cp437ToUtf8(std::uint8_t byte) {
    if (byte < 32) {
        return LowGlyphs[byte];
    }
    if (byte < 127) {
        return {&Printable[static_cast<std::size_t>(byte - 32)], 1};
    }
    return HighGlyphs[static_cast<std::size_t>(byte - 127)];
}

std::string dosTextToUtf8(std::span<const std::uint8_t> text) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && text[i] != '$'; ++i) {
        const std::uint8_t byte = text[i];
        if (byte == '\r') {
            // CR LF is one line end; a lone CR returns the cursor, which a stream cannot do.
            continue;
        }
        if (byte == '\n') {
            out += '\n';
        } else if (byte == 0x07) {
            continue;  // the bell
        } else {
            out += cp437ToUtf8(byte);
        }
    }
    return out;
}

}  // namespace platform
