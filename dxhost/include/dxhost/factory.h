#pragma once
#include "dxhost/fxbridge.h"

namespace mizar::dxhost {

// What GetExtDirectShow returns: runs discovery and the refresh pass, then reports the names.
DxPluginFactory* CreateDxFactory(DxProgressFn progress);

} // namespace mizar::dxhost
