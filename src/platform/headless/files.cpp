// PNG frames through libpng, and the WAV writer.
#include "platform/headless/files.h"

#include <png.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// Stores the low `bytes` bytes of value, lowest first, whatever the byte order of the host: 44100
// (0xAC44) in four bytes becomes 44 AC 00 00.
void putLittle(std::uint8_t* at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace

// Writes one frame as an 8-bit palette PNG, each pixel byte being an index into the palette. On
// failure it returns false with the reason in `error`; a file already begun is closed but stays on
// disk.
bool writeIndexedPng(const std::string& path, const ShownFrame& frame, std::string& error) {
    // The row loop below reads ScreenPixels bytes without further checks, so a shorter frame is
    // turned away before a file is made.
    if (frame.pixels.size() < static_cast<std::size_t>(ScreenPixels)) {
        error = "no frame to write";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // A failed png struct also leaves info null, so the one test below covers both allocations.
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        error = "libpng could not start";
        return false;
    }
    // libpng reports its errors by longjmp; nothing with a destructor lives in this frame.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        error = "libpng failed while writing";
        return false;
    }
    png_init_io(png, file);
    // Frames are many and mostly black: a light compression keeps capture fast.
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, ScreenWidth, ScreenHeight, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::array<png_color, PaletteEntries> colours{};
    const Colours widened = widenPalette(frame.palette);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = {widened[i].red, widened[i].green, widened[i].blue};
    }
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_write_info(png, info);
    for (int y = 0; y < ScreenHeight; ++y) {
        png_write_row(png, frame.pixels.data() + static_cast<std::size_t>(y) * ScreenWidth);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The last bytes may leave the stdio buffer only here, so a full disk can show up after libpng
    // has finished without an error.
    if (std::fclose(file) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool WavWriter::open(const std::string& path, int rateHz) {
    // A recording still open gets its sizes written before its handle is replaced.
    close();
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        return false;
    }
    // The size fields at offsets 4 and 40 stay zero until close() knows how much sound was
    // written.
    std::array<std::uint8_t, 44> header{};
    std::memcpy(header.data(), "RIFF", 4);
    std::memcpy(header.data() + 8, "WAVEfmt ", 8);
    putLittle(header.data() + 16, 16, 4);  // fmt chunk size
    putLittle(header.data() + 20, 1, 2);   // PCM
    putLittle(header.data() + 22, 2, 2);   // channels
    putLittle(header.data() + 24, static_cast<std::uint32_t>(rateHz), 4);
    // Two channels of two bytes make four bytes a frame, so 44100 Hz gives 176400 bytes a second.
    putLittle(header.data() + 28, static_cast<std::uint32_t>(rateHz) * 4, 4);  // bytes a second
    putLittle(header.data() + 32, 4, 2);                                       // bytes a frame
    putLittle(header.data() + 34, 16, 2);                                      // bits
    std::memcpy(header.data() + 36, "data", 4);
    std::fwrite(header.data(), 1, header.size(), file_);
    dataBytes_ = 0;
    return true;
}

void WavWriter::write(std::span<const std::int16_t> interleavedStereo) {
    if (file_ == nullptr) {
        return;
    }
    std::array<std::uint8_t, 4096> bytes{};
    std::size_t at = 0;
    while (at < interleavedStereo.size()) {
        // The buffer holds 2048 samples, so 5000 samples go out as 2048, 2048 and 904.
        const std::size_t count = std::min(bytes.size() / 2, interleavedStereo.size() - at);
        for (std::size_t i = 0; i < count; ++i) {
            // The cast keeps the two's complement bits: -2 becomes 0xFFFE and is stored as FE FF.
            putLittle(bytes.data() + 2 * i, static_cast<std::uint16_t>(interleavedStereo[at + i]),
                      2);
        }
        std::fwrite(bytes.data(), 1, 2 * count, file_);
        at += count;
    }
    dataBytes_ += 2 * interleavedStereo.size();
}

// Goes back to fill in the two sizes the header left at zero, then closes the file. Calling it
// with no file open does nothing, which open() relies on.
void WavWriter::close() {
    if (file_ == nullptr) {
        return;
    }
    // A RIFF size is 32 bits; a longer recording keeps its samples but caps the sizes.
    const auto data = static_cast<std::uint32_t>(std::min<std::uint64_t>(dataBytes_, 0xFFFFFFD3u));
    std::array<std::uint8_t, 4> field{};
    // The RIFF size leaves out its own first 8 bytes, so it is the data plus the other 36 of the
    // 44 header bytes: 4000 bytes of sound give 4036 here and 4000 at offset 40. At the cap the
    // sum is 0xFFFFFFF7, which still fits 32 bits.
    putLittle(field.data(), data + 36, 4);
    std::fseek(file_, 4, SEEK_SET);
    std::fwrite(field.data(), 1, 4, file_);
    putLittle(field.data(), data, 4);
    std::fseek(file_, 40, SEEK_SET);
    std::fwrite(field.data(), 1, 4, file_);
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace platform
