#pragma once
// Check marks and enabled states of the command items of a menu specification. GUI thread only.
#include "viewengine/spec.h"

namespace mizar::view {

// Sets the state of the items whose handler is `handler` (null: any) and whose parameter byte is
// `parameter` (-1: any). Mode 0 clears the check mark, 1 sets it, 2 checks only the matching
// item among all of the handler's items. A null menu does nothing.
void MenuSetItemState(SpecEntry* menu, SpecMenuHandler handler, int32_t parameter, int mode);
// The worker over one item list (and its submenus): 0 uncheck, 1 check, 2 disable, 3 enable.
void MenuSetItemStateRec(SpecEntry* menu, SpecMenuHandler handler, int32_t parameter, int mode);

} // namespace mizar::view
