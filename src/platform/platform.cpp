// FIXME: placeholder until the platform lands.
#include "platform/platform.h"
