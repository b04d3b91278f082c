// FIXME: placeholder so that the program links before the scene lands.
#include "scene/scene.h"

namespace scene {

void initScene(Scene& scene) { scene = Scene{}; }
void updateScene(Scene& scene) { ++scene.cameraTick; }

}  // namespace scene
