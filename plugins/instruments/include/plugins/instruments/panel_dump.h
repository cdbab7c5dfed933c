#pragma once
// A panel's control tree as text, one line per filled slot: id, class, frame in panel
// coordinates and, for each value, its id and the parameter bound to it. Tests compare it with a
// fixture; it names the controls of every instrument panel the same way.
#include "plugins/framework/panel/panel_plugin.h"

#include <string>

namespace mizar::widgets {
class View;
}

namespace mizar::plugins {

const char* InstrumentPanelClassName(const widgets::View& view);
std::string InstrumentPanelDumpControls(const PanelPlugin& plugin);

} // namespace mizar::plugins
