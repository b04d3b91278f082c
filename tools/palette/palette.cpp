// Writes data/palette.bin: DAC entries 0 to 231 as red, green, blue levels of 0 to 63, in the
// order the program writes them to the DAC. The bands follow the shading of the two models.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Colour {
    int red, green, blue;
};

// The fixed colours: background, text, stars, title pictures, sun and fixed-colour triangles.
constexpr std::array<Colour, 22> BaseColours = {{
    {0, 0, 0},    {0, 0, 24},   {0, 21, 0},   {0, 21, 21},  {30, 0, 0},   {21, 0, 21},
    {21, 21, 0},  {21, 21, 21}, {21, 21, 21}, {10, 10, 63}, {10, 63, 10}, {10, 63, 63},
    {63, 10, 10}, {63, 10, 63}, {63, 63, 10}, {63, 63, 50}, {63, 0, 0},   {63, 0, 2},
    {63, 13, 2},  {0, 0, 63},   {0, 1, 63},   {35, 35, 35},
}};

Colour entry(int i) {
    if (i < 22) {
        return BaseColours[static_cast<std::size_t>(i)];
    }
    if (i < 32) {
        return {0, 34, 27};  // star colours, the brightest teal
    }
    if (i < 96) {
        const int c = 102 - i;  // 70 down to 7: model B's ramp darkens as the index rises
        return {0, 125 * c / 256, 100 * c / 256};
    }
    if (i < 160) {
        return {2, 2, 2};  // every side turned away from the light
    }
    if (i < 224) {
        const int g = 245 * (i - 157) / 256;  // model A and the planets, 2 up to 63
        return {g, g, g};
    }
    return {63, 63, 63};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tool_palette OUTDIR\n");
        return 2;
    }
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 232; ++i) {
        const Colour c = entry(i);
        bytes.push_back(static_cast<std::uint8_t>(c.red));
        bytes.push_back(static_cast<std::uint8_t>(c.green));
        bytes.push_back(static_cast<std::uint8_t>(c.blue));
    }
    const std::string path = std::string(argv[1]) + "/palette.bin";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "tool_palette: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
