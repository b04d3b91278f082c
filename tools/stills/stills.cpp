// Makes the pictures that show the program before it runs from two of its own captured frames:
// the page's poster and link preview (the second ship) and the program's icon at the sizes a
// desktop asks for (the first ship, whole).
//   tool_stills SHIP_A.png SHIP_B.png OUTDIR
// writes OUTDIR/poster.png (320x240), preview.png (960x720, each pixel a 3x3 block) and
// icon-N.png for N in 32, 48, 64 and 128.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // red, green, blue, row by row
};

bool readPicture(const std::string& path, Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        std::fprintf(stderr, "tool_stills: cannot read %s: %s\n", path.c_str(), image.message);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "tool_stills: cannot decode %s: %s\n", path.c_str(), image.message);
        return false;
    }
    return true;
}

bool writePicture(const std::string& path, const Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    if (png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "tool_stills: cannot write %s: %s\n", path.c_str(), image.message);
        return false;
    }
    return true;
}

// Each pixel repeated `factor` times in both directions: the picture as the window shows it.
Picture enlarged(const Picture& source, int factor) {
    Picture out{source.width * factor, source.height * factor, {}};
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const std::size_t from =
                3 * (static_cast<std::size_t>(y / factor) * source.width + x / factor);
            std::copy_n(&source.rgb[from], 3,
                        &out.rgb[3 * (static_cast<std::size_t>(y) * out.width + x)]);
        }
    }
    return out;
}

// The square of `side` pixels at (left, top) shrunk to `size`: each output pixel is the mean of
// the source area it covers, partly covered pixels weighted by their share, so that the small
// icons keep the ship's shape instead of dropping every other row.
Picture shrunkSquare(const Picture& source, int left, int top, int side, int size) {
    Picture out{size, size, {}};
    out.rgb.resize(static_cast<std::size_t>(size) * size * 3);
    const double step = static_cast<double>(side) / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double sum[3] = {0, 0, 0};
            double area = 0;
            const double x0 = x * step, x1 = x0 + step, y0 = y * step, y1 = y0 + step;
            for (int sy = static_cast<int>(y0); sy < y1; ++sy) {
                const double h = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
                for (int sx = static_cast<int>(x0); sx < x1; ++sx) {
                    const double w = std::min<double>(sx + 1, x1) - std::max<double>(sx, x0);
                    const std::uint8_t* p =
                        &source.rgb[3 * (static_cast<std::size_t>(top + sy) * source.width + left +
                                         sx)];
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += w * h * p[c];
                    }
                    area += w * h;
                }
            }
            for (int c = 0; c < 3; ++c) {
                out.rgb[3 * (static_cast<std::size_t>(y) * size + x) + c] =
                    static_cast<std::uint8_t>(sum[c] / area + 0.5);
            }
        }
    }
    return out;
}

// In the first ship's frame the whole ship, engines to wing tips, lies in this square.
constexpr int IconLeft = 24;
constexpr int IconTop = 34;
constexpr int IconSide = 204;
constexpr int IconSizes[] = {32, 48, 64, 128};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tool_stills SHIP_A.png SHIP_B.png OUTDIR\n");
        return 2;
    }
    Picture shipA;
    Picture shipB;
    if (!readPicture(argv[1], shipA) || !readPicture(argv[2], shipB)) {
        return 1;
    }
    if (shipA.width < IconLeft + IconSide || shipA.height < IconTop + IconSide) {
        std::fprintf(stderr, "tool_stills: %s is %dx%d, too small for the icon\n", argv[1],
                     shipA.width, shipA.height);
        return 1;
    }
    const std::string folder = argv[3];
    bool written = writePicture(folder + "/poster.png", shipB) &&
                   writePicture(folder + "/preview.png", enlarged(shipB, 3));
    for (const int size : IconSizes) {
        written = written && writePicture(folder + "/icon-" + std::to_string(size) + ".png",
                                          shrunkSquare(shipA, IconLeft, IconTop, IconSide, size));
    }
    return written ? 0 : 1;
}
