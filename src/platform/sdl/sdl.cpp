// FIXME: placeholder until the SDL back end lands.
#include "platform/platform.h"
