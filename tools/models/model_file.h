// Turning a mesh into the program's model block, in the stored layout of render/model_format.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh.h"

namespace models {

struct ModelFigures {
    int vertexCount = 0;
    int polygonCount = 0;
    int faceNormalCount = 0;
    int normalCount = 0;
    int litFirst = 0;
    int litCount = 0;
    double farthestVertex = 0;  // model units from the origin
};

// Encodes the mesh, or stops the tool with a message when it breaks a rule the renderer relies
// on (counts, vertex range, winding, degenerate faces, marking placement).
std::vector<std::uint8_t> encodeModel(const Mesh& mesh, const std::string& name,
                                      ModelFigures& figures);

}  // namespace models
