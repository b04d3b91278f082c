// PNG frames through libpng, written straight to their descriptors so that every failed write
// is seen with its reason.
#include "platform/png_file.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/console.h"
#include "platform/output_files.h"

namespace platform {
namespace {

// Where libpng's output goes, and the errno of a write that failed.
struct PngSink {
    int descriptor = -1;
    int error = 0;
};

void writeToSink(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    std::size_t written = 0;
    if (!writeFully(sink->descriptor, {data, length}, written)) {
        sink->error = errno;
        png_error(png, "write failed");
    }
}

void flushNothing(png_structp) {}

// libpng's own handlers print to stderr; the caller reports the failure instead.
[[noreturn]] void stopOnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// An image as libpng writes it: rows of `rowBytes` one after another, and the palette of an
// indexed image.
struct PngImage {
    int width = 0;
    int height = 0;
    int bitDepth = 8;
    int colourType = PNG_COLOR_TYPE_PALETTE;
    std::span<const png_color> palette;
    const std::uint8_t* rows = nullptr;
    std::size_t rowBytes = 0;
};

// libpng reports its errors by longjmp: this frame holds nothing with a destructor, and what
// the caller reads afterwards lives in the caller's frame.
bool encodePng(png_structp png, png_infop info, const PngImage& image) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    // Frames are many and mostly black: a light compression keeps capture fast.
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), image.bitDepth, image.colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!image.palette.empty()) {
        png_set_PLTE(png, info, image.palette.data(), static_cast<int>(image.palette.size()));
    }
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, image.rows + static_cast<std::size_t>(y) * image.rowBytes);
    }
    png_write_end(png, nullptr);
    return true;
}

bool writePng(const std::string& path, const PngImage& image, std::string& error) {
    PngSink sink;
    sink.descriptor = createOutputFile(path, error);
    if (sink.descriptor < 0) {
        return false;
    }
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, stopOnError, ignoreWarning);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    bool written = false;
    if (info == nullptr) {
        error = "libpng could not start";
    } else {
        png_set_write_fn(png, &sink, writeToSink, flushNothing);
        written = encodePng(png, info, image);
        if (!written) {
            error = sink.error != 0 ? std::strerror(sink.error) : "libpng could not encode it";
        }
    }
    png_destroy_write_struct(&png, &info);
    if (::close(sink.descriptor) != 0 && written) {
        error = std::strerror(errno);
        written = false;
    }
    if (!written) {
        // Half a frame is no frame: a tool reading the folder would stumble on it.
        ::unlink(path.c_str());
    }
    return written;
}

}  // namespace

bool writeIndexedPng(const std::string& path, const ShownFrame& frame, std::string& error) {
    if (frame.pixels.size() < static_cast<std::size_t>(ScreenPixels)) {
        error = "no frame to write";
        return false;
    }
    std::array<png_color, PaletteEntries> colours{};
    const Colours widened = widenPalette(frame.palette);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = {widened[i].red, widened[i].green, widened[i].blue};
    }
    return writePng(path,
                    {ScreenWidth, ScreenHeight, 8, PNG_COLOR_TYPE_PALETTE, colours,
                     frame.pixels.data(), ScreenWidth},
                    error);
}

bool writeRgbPng(const std::string& path, std::span<const Rgb8> pixels, std::string& error) {
    static_assert(sizeof(Rgb8) == 3);
    if (pixels.size() < static_cast<std::size_t>(ScreenPixels)) {
        error = "no picture to write";
        return false;
    }
    return writePng(path,
                    {ScreenWidth,
                     ScreenHeight,
                     8,
                     PNG_COLOR_TYPE_RGB,
                     {},
                     reinterpret_cast<const std::uint8_t*>(pixels.data()),
                     3 * ScreenWidth},
                    error);
}

bool writeDepthPng(const std::string& path, std::span<const std::uint16_t> depth, int rows,
                   std::string& error) {
    if (depth.size() < static_cast<std::size_t>(ScreenWidth * rows)) {
        error = "no depth buffer to write";
        return false;
    }
    // PNG keeps 16-bit samples most significant byte first.
    std::vector<std::uint8_t> bytes(2 * depth.size());
    for (std::size_t at = 0; at < depth.size(); ++at) {
        bytes[2 * at] = static_cast<std::uint8_t>(depth[at] >> 8);
        bytes[2 * at + 1] = static_cast<std::uint8_t>(depth[at]);
    }
    return writePng(path,
                    {ScreenWidth, rows, 16, PNG_COLOR_TYPE_GRAY, {}, bytes.data(), 2 * ScreenWidth},
                    error);
}

std::optional<std::string> saveScreenshot(const ShownFrame& frame, const std::string& folder) {
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        std::fprintf(stderr, "starwake: cannot save a screenshot in %s: %s\n",
                     quote(folder).c_str(), made.message().c_str());
        return std::nullopt;
    }
    char name[32];
    for (int number = 1; number <= 9999; ++number) {
        std::snprintf(name, sizeof name, "starwake-%04d.png", number);
        const std::string path = folder == "." ? std::string(name) : folder + "/" + name;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
            std::string error;
            if (!writeIndexedPng(path, frame, error)) {
                std::fprintf(stderr, "starwake: cannot save %s: %s\n", quote(path).c_str(),
                             error.c_str());
                return std::nullopt;
            }
            std::fprintf(stderr, "starwake: saved %s\n", path.c_str());
            return name;
        }
    }
    std::fprintf(stderr,
                 "starwake: cannot save a screenshot: starwake-0001.png to "
                 "starwake-9999.png in %s are all taken\n",
                 quote(folder).c_str());
    return std::nullopt;
}

}  // namespace platform
