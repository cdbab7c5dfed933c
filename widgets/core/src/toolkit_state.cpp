#include "widgets/core/toolkit_state.h"

namespace mizar::widgets {

ToolkitState& WidgetsState() {
    static ToolkitState state;
    return state;
}

void WidgetsStateReset() {
    WidgetsState() = ToolkitState{};
}

} // namespace mizar::widgets
