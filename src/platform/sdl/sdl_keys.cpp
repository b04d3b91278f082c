/*
 * Turns one SDL event into one HostEvent and keeps no state: whether the machine is paused comes
 * in as an argument. The tests stand in order of precedence and the first match decides: a close,
 * the host's shortcuts, the moves that exist only while paused, and last a key for the BIOS
 * buffer. What gets that far is dropped or packed as a PC scan code and a character, so a new
 * shortcut belongs above that point.
 */
#include "platform/sdl/sdl_keys.h"

#include <SDL2/SDL.h>

namespace platform {
namespace {

// Keys that a PC BIOS keeps to itself: the shift keys and locks change its flags, Pause and
// Print Screen run their own handlers. None of them lands in the keyboard buffer.
bool isBufferedKey(SDL_Scancode code) {
    switch (code) {
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_RSHIFT:
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL:
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT:
        case SDL_SCANCODE_LGUI:
        case SDL_SCANCODE_RGUI:
        case SDL_SCANCODE_MODE:
        case SDL_SCANCODE_CAPSLOCK:
        case SDL_SCANCODE_NUMLOCKCLEAR:
        case SDL_SCANCODE_SCROLLLOCK:
        case SDL_SCANCODE_PAUSE:
        case SDL_SCANCODE_PRINTSCREEN:
        case SDL_SCANCODE_UNKNOWN:
            return false;
        default:
            return true;
    }
}

// The PC keyboard's scan code (set 1, as the BIOS keeps it in the high byte of a key) of a key
// where the window's key is; 0 for a key the PC's keyboard did not have. SDL numbers keys by
// their USB usage, which is another order altogether.
std::uint8_t pcScanCode(SDL_Scancode code) {
    // The letters A to Z, in SDL's order.
    constexpr std::uint8_t Letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // The subtraction relies on SDL numbering A to Z without gaps: D is index 3 and gives 20h.
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
        return Letters[code - SDL_SCANCODE_A];
    }
    // 1 to 9, then 0: 02h to 0Bh.
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0) {
        return static_cast<std::uint8_t>(0x02 + (code - SDL_SCANCODE_1));
    }
    // F1 to F10 run from 3Bh to 44h. F11 and F12 do not carry on that run, so they stand in the
    // table below.
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10) {
        return static_cast<std::uint8_t>(0x3B + (code - SDL_SCANCODE_F1));
    }
    struct Key {
        SDL_Scancode code;
        std::uint8_t scan;
    };
    // Scan codes may repeat here: an arrow and the keypad digit in its place share one, as do the
    // two Enters. An SDL key should stand here once, since the search stops at the first match.
    constexpr Key Others[] = {
        {SDL_SCANCODE_ESCAPE, 0x01},
        {SDL_SCANCODE_MINUS, 0x0C},
        {SDL_SCANCODE_EQUALS, 0x0D},
        {SDL_SCANCODE_BACKSPACE, 0x0E},
        {SDL_SCANCODE_TAB, 0x0F},
        {SDL_SCANCODE_LEFTBRACKET, 0x1A},
        {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
        {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_KP_ENTER, 0x1C},
        {SDL_SCANCODE_SEMICOLON, 0x27},
        {SDL_SCANCODE_APOSTROPHE, 0x28},
        {SDL_SCANCODE_GRAVE, 0x29},
        {SDL_SCANCODE_BACKSLASH, 0x2B},
        {SDL_SCANCODE_COMMA, 0x33},
        {SDL_SCANCODE_PERIOD, 0x34},
        {SDL_SCANCODE_SLASH, 0x35},
        {SDL_SCANCODE_KP_DIVIDE, 0x35},
        {SDL_SCANCODE_KP_MULTIPLY, 0x37},
        {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_HOME, 0x47},
        {SDL_SCANCODE_KP_7, 0x47},
        {SDL_SCANCODE_UP, 0x48},
        {SDL_SCANCODE_KP_8, 0x48},
        {SDL_SCANCODE_PAGEUP, 0x49},
        {SDL_SCANCODE_KP_9, 0x49},
        {SDL_SCANCODE_KP_MINUS, 0x4A},
        {SDL_SCANCODE_LEFT, 0x4B},
        {SDL_SCANCODE_KP_4, 0x4B},
        {SDL_SCANCODE_KP_5, 0x4C},
        {SDL_SCANCODE_RIGHT, 0x4D},
        {SDL_SCANCODE_KP_6, 0x4D},
        {SDL_SCANCODE_KP_PLUS, 0x4E},
        {SDL_SCANCODE_END, 0x4F},
        {SDL_SCANCODE_KP_1, 0x4F},
        {SDL_SCANCODE_DOWN, 0x50},
        {SDL_SCANCODE_KP_2, 0x50},
        {SDL_SCANCODE_PAGEDOWN, 0x51},
        {SDL_SCANCODE_KP_3, 0x51},
        {SDL_SCANCODE_INSERT, 0x52},
        {SDL_SCANCODE_KP_0, 0x52},
        {SDL_SCANCODE_DELETE, 0x53},
        {SDL_SCANCODE_KP_PERIOD, 0x53},
        {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
        {SDL_SCANCODE_F11, 0x57},
        {SDL_SCANCODE_F12, 0x58},
    };
    for (const Key& key : Others) {
        if (key.code == code) {
            return key.scan;
        }
    }
    // hostEventOf still sends such a key, with 0 in the high byte.
    return 0;
}

}  // namespace

// A repeat of a one-shot shortcut returns None at once and does not fall through: holding Alt+S
// asks for one screenshot, and its repeats do not reach the BIOS buffer as the letter S.
HostEvent hostEventOf(const SDL_Event& event, bool isPaused) {
    using Kind = HostEvent::Kind;
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
        return {Kind::Close};
    }
    if (event.type != SDL_KEYDOWN) {
        return {};
    }
    const SDL_Keysym& key = event.key.keysym;
    const bool isAlt = (key.mod & KMOD_ALT) != 0;
    const bool isRepeat = event.key.repeat != 0;
    // Enter is matched by `sym`, its meaning in the host's layout; the letter shortcuts below go
    // by `scancode`, the key's place on the keyboard.
    if (isAlt && (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER)) {
        return {isRepeat ? Kind::None : Kind::Fullscreen};
    }
    if (isAlt && key.scancode == SDL_SCANCODE_S) {
        return {isRepeat ? Kind::None : Kind::Screenshot};
    }
    if (isAlt && key.scancode == SDL_SCANCODE_F) {
        return {isRepeat ? Kind::None : Kind::Fit};
    }
    if (isAlt && key.scancode >= SDL_SCANCODE_1 && key.scancode <= SDL_SCANCODE_8) {
        HostEvent chosen{Kind::View};
        chosen.number = key.scancode - SDL_SCANCODE_1 + 1;
        return isRepeat ? HostEvent{} : chosen;
    }
    // Repeats count here, so a held key keeps stepping. This stands before the paused moves and
    // takes Alt with Up or Down in either state. Alt+Shift+Down gives -1 * 10 = -10.
    if (isAlt && (key.scancode == SDL_SCANCODE_UP || key.scancode == SDL_SCANCODE_DOWN)) {
        HostEvent step{Kind::ViewStep};
        step.number =
            (key.scancode == SDL_SCANCODE_UP ? 1 : -1) * ((key.mod & KMOD_SHIFT) != 0 ? 10 : 1);
        return step;
    }
    if (isAlt && key.scancode == SDL_SCANCODE_M) {
        return {isRepeat ? Kind::None : Kind::MuteVoice};
    }
    if (isAlt && key.scancode == SDL_SCANCODE_O) {
        return {isRepeat ? Kind::None : Kind::SoloVoice};
    }
    // The Pause key needs no Alt. It has to be caught here, because isBufferedKey would drop it
    // further down.
    if (key.scancode == SDL_SCANCODE_PAUSE || (isAlt && key.scancode == SDL_SCANCODE_P)) {
        return {isRepeat ? Kind::None : Kind::Pause};
    }
    using Move = HostInput::Move;
    // Matched by symbol, so the brackets work wherever the layout puts them. They return in every
    // case and thus never become BIOS keys.
    if (key.sym == SDLK_LEFTBRACKET || key.sym == SDLK_RIGHTBRACKET) {
        return {isRepeat ? Kind::None : Kind::Explore, 0,
                key.sym == SDLK_LEFTBRACKET ? Move::Slower : Move::Faster};
    }
    if (isPaused) {
        const bool isShift = (key.mod & KMOD_SHIFT) != 0;
        const auto explore = [](Move move) { return HostEvent{Kind::Explore, 0, move}; };
        // A key without a case here leaves the switch and can still become a BIOS key, paused or
        // not.
        switch (key.scancode) {
            case SDL_SCANCODE_LEFT:
                return explore(isShift ? Move::SecondBack : Move::StepBack);
            case SDL_SCANCODE_RIGHT:
                return explore(isShift ? Move::SecondOn : Move::StepOn);
            case SDL_SCANCODE_PAGEUP:
                return explore(Move::BarBack);
            case SDL_SCANCODE_PAGEDOWN:
                return explore(Move::BarOn);
            case SDL_SCANCODE_HOME:
                // One jump a press, unlike the steps and bars above, which follow the key's
                // repeats.
                return isRepeat ? HostEvent{} : explore(Move::PassStart);
            case SDL_SCANCODE_END:
                return isRepeat ? HostEvent{} : explore(Move::PassEnd);
            default:
                break;
        }
    }
    if (!isBufferedKey(key.scancode)) {
        return {};
    }
    // A key without a character (an arrow, a function key) has none in the buffer either.
    const auto character = static_cast<std::uint16_t>(key.sym >= 0 && key.sym < 0x80 ? key.sym : 0);
    // The A key gives 1Eh << 8 | 61h = 1E61h. Left, whose SDL symbol lies far above 7Fh, gives
    // 4B00h.
    return {Kind::BiosKey, static_cast<std::uint16_t>(pcScanCode(key.scancode) << 8 | character)};
}

}  // namespace platform
