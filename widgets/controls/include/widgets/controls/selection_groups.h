#pragma once
// An invisible control that makes member controls one exclusive choice: exactly one member is on
// (at its maximum), the others off (at their minimum), and the group's one value is the index of
// the member that is on. Members talk only to the group; the group talks to the plug-in.
#include "widgets/core/control.h"
#include "widgets/core/link_port.h"

#include <vector>

namespace mizar::widgets {

class StateButton : public Control {
public:
    // An empty frame; value 0 from -2 clamped into 0..100 until members arrive.
    StateButton(View* parent, int32_t id, int32_t tag);
    // The member port leaves every member's port; the members themselves belong to the panel.
    ~StateButton() override;

    void ViewOnPanelOpened() override;
    void ControlOnValueChanged(bool redraw, bool notify, bool reportFlag, int32_t id) override;
    // Member i ranges -1..i and talks only to the group; null is ignored.
    virtual void StateButtonAddMember(Control* member);

    // A member's message: notices pass on once, any value message selects its sender.
    void StateButtonReceive(const ValuePort& message);

    class MemberPort : public PluginPanelLink {
    public:
        explicit MemberPort(StateButton& owner) : owner_(owner) {}
        void PluginPanelLinkReceive(const ValuePort& message) override { owner_.StateButtonReceive(message); }

    private:
        StateButton& owner_;
    };

    MemberPort memberPort{*this};
    std::vector<Control*> members; // not owned: children of the panel
    int32_t memberCount = 0;
};

} // namespace mizar::widgets
