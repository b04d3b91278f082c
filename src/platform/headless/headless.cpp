// FIXME: placeholder until the headless back end lands.
#include "platform/platform.h"
