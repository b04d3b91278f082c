// Writes data/palette.bin: DAC entries 0 to 231 as red, green, blue levels of 0 to 63, in the
// order the program writes them to the DAC. The bands follow the shading of the two models.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/data_file.h"
#include "common/palette_bands.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tool_palette OUTDIR\n");
        return 2;
    }
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < tools::LoadedEntries; ++i) {
        const tools::Colour c = tools::paletteEntry(i);
        bytes.push_back(static_cast<std::uint8_t>(c.red));
        bytes.push_back(static_cast<std::uint8_t>(c.green));
        bytes.push_back(static_cast<std::uint8_t>(c.blue));
    }
    const std::string path = std::string(argv[1]) + "/palette.bin";
    return tools::writeDataFile(path, bytes) ? 0 : 1;
}
