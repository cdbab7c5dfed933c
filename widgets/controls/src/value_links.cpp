/*
 * Answers a positive record code by setting each linked target to its preset value as a user edit,
 * and rebroadcasts other records through its own port.
 */
#include "widgets/controls/value_links.h"

namespace mizar::widgets {

PluginPanelPage::PluginPanelPage(Control* source, Control* target, int32_t value, int32_t valueId)
    : View(source, 0, FloatRect{}, false, false) {
    if (!source || !target) return;
    source->linkPort.LinkPortConnect(&link);
    entries.push_back(PageLinkEntry{target, value, valueId, 0});
}

void PluginPanelPage::PageLinkReceive(const ValuePort& record) {
    // Hover, drag and edit reports, -10 to -15, take this branch and leave targets untouched.
    if (record.code <= 0) {
        link.enabled = 0;
        port.LinkPortBroadcast(record);
        link.enabled = 1;
        return;
    }
    for (PageLinkEntry& e : entries) {
        if (e.busy || !e.target) continue;
        // If the edit leads back here, this entry is skipped, which stops a loop.
        e.busy = 1;
        e.target->ControlSetValueFromUser(e.value, false, true, true, e.valueId, kGestureDrag);
        e.target->ControlEndGesture(kGestureDrag);
        e.target->ViewRedrawNow(nullptr, nullptr);
        e.busy = 0;
    }
}

} // namespace mizar::widgets
