// The library's own module handle, where its tone clips are found.
#pragma once

#include "ce/types.h"

namespace dorvik {
HINSTANCE module_instance();
}
