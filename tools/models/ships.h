// The two ship descriptions of the demo.
#pragma once

#include "mesh.h"

namespace models {

// Model A: a sleek fighter about 32000 units long, nose along +x, wings along y, z up. It flies
// along +x and banks by rolling about that axis.
Mesh buildShipA();

// Model B: a heavy carrier about 17300 units across (x) and 25000 long, nose along +y, z up. It
// flies along +y and turns by pitching about x. Its first eight vertices carry the marking.
Mesh buildShipB();

}  // namespace models
