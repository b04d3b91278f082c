// FIXME: placeholder until the control issue lands.
#include "control/control.h"

namespace control {

int runDemo(platform::Platform&) { return 0; }

}  // namespace control
