// Writes the two ship models into the folder given on the command line.
#include <cstdio>
#include <fstream>
#include <string>

#include "model_file.h"
#include "ships.h"

namespace {

bool writeModel(const std::string& folder, const std::string& name, const models::Mesh& mesh) {
    models::ModelFigures figures;
    const std::vector<std::uint8_t> block = models::encodeModel(mesh, name, figures);
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size()));
    if (!out) {
        std::fprintf(stderr, "%s: cannot write into %s\n", name.c_str(), folder.c_str());
        return false;
    }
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
    const bool written = writeModel(argv[1], "model-a.bin", models::buildShipA()) &&
                         writeModel(argv[1], "model-b.bin", models::buildShipB());
    return written ? 0 : 1;
}
