// Lettering with FreeType: outlines scaled without hinting (the same shapes on every machine
// with the same library and fonts), rendered to coverage and cut at one half.
#include "canvas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <vector>

namespace pictures {
namespace {

constexpr int CoverageThreshold = 128;  // of 255: the pixel is inside when half covered

struct Glyphs {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Glyphs() {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }
};

// The advance of the whole line in 26.6 pixels at the face's current size.
long lineAdvance(FT_Face face, const std::string& text, int letterSpacing) {
    long advance = 0;
    for (unsigned char c : text) {
        if (FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
            continue;
        }
        advance += face->glyph->advance.x + letterSpacing * 64;
    }
    return advance;
}

void plot(Canvas& canvas, int x, int y, std::uint8_t colour) {
    if (x >= 0 && x < Width && y >= 0 && y < FirstBlankRow) {
        canvas.pixels[y * Width + x] = colour;
    }
}

}  // namespace

bool drawLine(Canvas& canvas, const TextLine& line, Shadow shadow) {
    Glyphs glyphs;
    if (FT_Init_FreeType(&glyphs.library) != 0 ||
        FT_New_Face(glyphs.library, line.fontFile.c_str(), 0, &glyphs.face) != 0) {
        std::fprintf(stderr, "tool_pictures: cannot open the font %s\n", line.fontFile.c_str());
        return false;
    }
    FT_Face face = glyphs.face;
    int size = line.pixelsPerEm;
    long advance = 0;
    for (; size > 4; --size) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
        advance = lineAdvance(face, line.text, line.letterSpacing);
        if (advance <= 64L * line.maxWidth) {
            break;
        }
    }
    // The pen moves in 26.6 units; each glyph is shifted by the pen's fraction before it is
    // rendered, so joined script letters meet where the font means them to.
    std::vector<bool> inside(Width * Height, false);
    long pen = 64L * line.centreX - advance / 2;
    for (unsigned char c : line.text) {
        FT_Vector shift = {pen & 63, 0};
        FT_Set_Transform(face, nullptr, &shift);
        if (FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0) {
            continue;
        }
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        const int left = static_cast<int>(pen >> 6) + slot->bitmap_left;
        const int top = line.baseline - slot->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const int x = left + static_cast<int>(column);
                const int y = top + static_cast<int>(row);
                if (x >= 0 && x < Width && y >= 0 && y < Height &&
                    bitmap.buffer[row * bitmap.pitch + column] >= CoverageThreshold) {
                    inside[y * Width + x] = true;
                }
            }
        }
        pen += slot->advance.x + line.letterSpacing * 64;
    }
    // The whole line's shadow first, farthest copy first, then the letters over it.
    for (int pass = shadow.depth; pass >= 0; --pass) {
        const std::uint8_t colour = pass == 0 ? line.colour : shadow.colour;
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                if (inside[y * Width + x]) {
                    plot(canvas, x + pass * shadow.dx, y + pass * shadow.dy, colour);
                }
            }
        }
    }
    FT_Set_Transform(face, nullptr, nullptr);
    return true;
}

}  // namespace pictures
