// FIXME: placeholder until the display lands.
#include "display/display.h"
