// Writes the two ship models into the folder given on the command line.
#include <cstdio>
#include <string>

#include "common/data_file.h"

#include "model_file.h"
#include "ships.h"

namespace {

// Encoding comes first because encodeModel fills in the figures reported below. The report is
// printed only once the file has been written.
bool writeModel(const std::string& folder, const std::string& name, const models::Mesh& mesh) {
    models::ModelFigures figures;
    const std::vector<std::uint8_t> block = models::encodeModel(mesh, name, figures);
    if (!tools::writeDataFile(folder + "/" + name, block)) {
        return false;
    }
    // The lit range is printed with both ends included, so litFirst 10 and litCount 5 show as
    // 10..14.
    std::printf(
        "%s: %d vertices, %d triangles, %d face normals, %d normals, lit %d..%d, farthest "
        "vertex %.0f, %zu bytes\n",
        name.c_str(), figures.vertexCount, figures.polygonCount, figures.faceNormalCount,
        figures.normalCount, figures.litFirst, figures.litFirst + figures.litCount - 1,
        figures.farthestVertex, block.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tool_models OUTDIR\n");
        return 2;
    }
    // The && stops at the first failure: if the first model cannot be written, the second is
    // neither built nor written.
    const bool written = writeModel(argv[1], "model-a.bin", models::buildShipA()) &&
                         writeModel(argv[1], "model-b.bin", models::buildShipB());
    return written ? 0 : 1;
}
