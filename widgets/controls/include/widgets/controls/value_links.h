#pragma once
// An invisible link view that ties one control to another: whenever the source broadcasts a
// value it forces a fixed value onto a target's value id; the source's notices (gestures, hover)
// are passed on through the link view's own port. It is a child of the source and goes with it.
#include "widgets/core/control.h"
#include "widgets/core/link_port.h"

#include <vector>

namespace mizar::widgets {

class PluginPanelPage : public View {
public:
    struct PageLinkEntry {
        Control* target = nullptr;
        int32_t value = 0;
        int32_t valueId = 0;
        uint8_t busy = 0; // set while applied: the target's broadcast may come back here
    };

    // A null target makes a link view that is not connected and never reacts.
    PluginPanelPage(Control* source, Control* target, int32_t value, int32_t valueId);

    void PageLinkReceive(const ValuePort& record);

    class PageLink : public PluginPanelLink {
    public:
        explicit PageLink(PluginPanelPage& owner) : owner_(owner) {}
        void PluginPanelLinkReceive(const ValuePort& record) override { owner_.PageLinkReceive(record); }

    private:
        PluginPanelPage& owner_;
    };

    PageLink link{*this};
    LinkPort port;
    std::vector<PageLinkEntry> entries;
};

} // namespace mizar::widgets
