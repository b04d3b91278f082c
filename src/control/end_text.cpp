// The framed end screen in code page 437, with the rate field the exit stage fills in.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "control/control.h"

namespace control {
namespace {

// Code page 437 box-drawing characters.
constexpr std::uint8_t Horizontal = 0xC4;
constexpr std::uint8_t Vertical = 0xB3;
constexpr std::uint8_t TopLeft = 0xDA;
constexpr std::uint8_t TopRight = 0xBF;
constexpr std::uint8_t BottomLeft = 0xC0;
constexpr std::uint8_t BottomRight = 0xD9;
constexpr std::uint8_t TeeRight = 0xC3;  // ├
constexpr std::uint8_t TeeLeft = 0xB4;   // ┤
constexpr std::uint8_t TeeDown = 0xC2;   // ┬
constexpr std::uint8_t TeeUp = 0xC1;     // ┴

// With its two borders a row is 79 columns wide, so the last column of an 80-column screen stays
// free and the cursor does not wrap before the line break.
constexpr int InnerWidth = EndColumns - 2;  // 77
// The two cells and the bar between them must fill the frame, 34 + 1 + 42 = 77, or the tees and
// the right border would not line up.
constexpr int ContactWidth = 34;
constexpr int RateCellWidth = 42;

constexpr std::string_view Title =
    "STARWAKE - a real-time space demo made in 1996 - thank you for watching!";
// The technique rows after the first, which is made with the models' polygon counts.
constexpr std::string_view MoreTechniques[] = {
    " 16-bit software depth buffer. Planets are Gouraud-shaded Bresenham circles.",
    " It all goes into a triple-buffered 320x240 screen mode with 256 colours.",
    " Music: 16-bit stereo samples at 44.1 or 22.05 kHz on the wavetable card,",
    " played from our own event-based song format by the card's timer interrupt.",
};
constexpr std::string_view Greetings[] = {
    " Thanks to everyone who swapped disks, shared tricks and stayed up all night",
    " at the parties, to the people who wrote down how the hardware really works,",
    " and to our families for the loan of the family PC. Greetings to every crew",
    " that still codes for the love of it - see you at the next party!",
};
constexpr std::string_view Usage =
    " The demo loops endlessly unless you start it with the option -once.";
constexpr std::string_view Contact = " Mail: crew@starwake.invalid";
// The placeholder 00.0 is as wide as the four characters rateText() sets, so filling it in keeps
// the row's length.
constexpr std::string_view RateCell = "  The average framerate was 00.0 fps.";

// Appends from the first byte on and never goes back, so the order of the calls is the layout of
// the screen. Nothing checks the position: the rows must fit in an EndText.
class RowWriter {
public:
    explicit RowWriter(EndText& text) : text_(text) {}

    void put(std::uint8_t c) { text_[at_++] = c; }
    void repeat(std::uint8_t c, int count) {
        for (int i = 0; i < count; ++i) {
            put(c);
        }
    }
    // The text cut or padded with blanks to the cell's width.
    void cell(std::string_view words, int width) {
        // Lengths count bytes, one to a column, so words must be single-byte text.
        const int used = std::min(static_cast<int>(words.size()), width);
        for (int i = 0; i < used; ++i) {
            put(static_cast<std::uint8_t>(words[static_cast<std::size_t>(i)]));
        }
        repeat(' ', width - used);
    }
    void rule(std::uint8_t left, std::uint8_t right) {
        put(left);
        repeat(Horizontal, InnerWidth);
        put(right);
        endRow();
    }
    // The rule above and below the contact and rate cells, with the tee between them.
    void splitRule(std::uint8_t left, std::uint8_t middle, std::uint8_t right) {
        put(left);
        repeat(Horizontal, ContactWidth);
        put(middle);
        repeat(Horizontal, RateCellWidth);
        put(right);
        endRow();
    }
    void line(std::string_view words) {
        put(Vertical);
        cell(words, InnerWidth);
        put(Vertical);
        endRow();
    }
    void endRow() {
        put('\r');
        put('\n');
    }
    std::size_t at() const { return at_; }

private:
    EndText& text_;
    std::size_t at_ = 0;
};

}  // namespace

EndText buildEndText(std::uint32_t polygonsA, std::uint32_t polygonsB) {
    EndText text{};
    RowWriter row(text);
    // 68 fixed characters, two numbers of at most ten digits and the closing zero need 89 bytes.
    // The row itself has room for nine digits in all; line() cuts what goes past that.
    char ships[96];
    std::snprintf(ships, sizeof ships,
                  " Two ship models of %u and %u polygons, drawn with Gouraud shading and a",
                  static_cast<unsigned>(polygonsA), static_cast<unsigned>(polygonsB));

    row.rule(TopLeft, TopRight);
    // The 72-character title gets (77 - 72) / 2 = 2 blanks on the left, and cell() pads 3 on the
    // right. The title must not outgrow the frame, as a negative margin would become a huge length
    // in the cast.
    const int margin = (InnerWidth - static_cast<int>(Title.size())) / 2;
    row.line(std::string(static_cast<std::size_t>(margin), ' ') + std::string(Title));
    row.rule(TeeRight, TeeLeft);
    row.line(ships);
    for (const std::string_view words : MoreTechniques) {
        row.line(words);
    }
    row.rule(TeeRight, TeeLeft);
    for (const std::string_view words : Greetings) {
        row.line(words);
    }
    row.rule(TeeRight, TeeLeft);
    row.line(Usage);

    row.splitRule(TeeRight, TeeDown, TeeLeft);

    row.put(Vertical);
    row.cell(Contact, ContactWidth);
    row.put(Vertical);
    // Sixteen rows of 81 bytes, line breaks included, come before this one, so 00.0 starts at byte
    // 16 * 81 + 1 + 34 + 1 + 28 = 1360. A row added above or a changed width moves it.
    row.cell(RateCell, RateCellWidth);
    row.put(Vertical);
    row.endRow();

    row.splitRule(BottomLeft, TeeUp, BottomRight);
    // DOS's print-string call stops at a dollar sign, so none may occur in the rows above.
    row.put('$');
    return text;
}

}  // namespace control
