/*
 * Makes a group of controls act as one choice, with the group's value naming the member that is
 * on. A member's notice switches that member on, the others off, and updates the group; a change
 * of the group's own value is passed to the members in turn.
 */
#include "widgets/controls/selection_groups.h"

namespace mizar::widgets {

StateButton::StateButton(View* parent, int32_t id, int32_t tag) : Control(parent, id, tag, -2, 0, 100, 1) {}

StateButton::~StateButton() = default;

void StateButton::StateButtonAddMember(Control* member) {
    if (!member) return;
    // A member's range runs from -1 for off to its own index for on: the first gets -1..0, the
    // second -1..1. The maximum thus identifies the member, and the group's maximum is the last
    // index.
    member->ControlSetValueMin(-1, 0);
    member->ControlSetValueMax(memberCount, 0);
    member->linkPort.LinkPortConnectExclusive(&memberPort);
    ControlSetValueMax(memberCount, 0);
    members.push_back(member);
    ++memberCount;
}

void StateButton::StateButtonReceive(const ValuePort& m) {
    // Positive codes are taken as member ids; other messages are passed on to whoever listens to
    // the group.
    if (m.code <= 0) {
        // Cleared while forwarding, so a notice coming back here is not delivered twice.
        memberPort.enabled = 0;
        linkPort.LinkPortBroadcast(m);
        memberPort.enabled = 1;
        return;
    }
    controlFlags &= ~ControlFlag::Busy;
    for (Control* member : members) {
        if (member->id != m.code) {
            member->ControlSetValueFromUser(member->ControlGetValueMin(0), false, false, false, 0, kGestureDrag);
            member->ViewRedrawNow(nullptr, nullptr);
            continue;
        }
        // The member's maximum is its index, which becomes the group's value.
        const int32_t on = member->ControlGetValueMax(0);
        member->ControlSetValueFromUser(on, false, false, false, 0, kGestureDrag);
        member->ViewRedrawNow(nullptr, nullptr);
        ControlSetValueFromUser(on, false, true, true, 0, 0);
    }
}

void StateButton::ControlOnValueChanged(bool, bool, bool, int32_t) {
    const int32_t v = ControlGetValue(0);
    for (Control* member : members) {
        // The member whose maximum equals the group's value goes on; the rest go to their minimum.
        const int32_t target = member->ControlGetValueMax(0) == v ? v : member->ControlGetValueMin(0);
        member->ControlSetValueFromUser(target, true, false, false, 0, kGestureDrag);
    }
}

void StateButton::ViewOnPanelOpened() {
    for (Control* member : members)
        member->ControlSetValueParam2(ControlGetValueParam(0), 0);
}

} // namespace mizar::widgets
