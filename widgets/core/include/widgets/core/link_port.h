#pragma once
// Links between a panel's controls and the plug-in they belong to. A control's LinkPort and a
// plug-in's PluginPanelLink list each other; a control announces a change by broadcasting a
// ValuePort message through its port to every connected, enabled link. Delivery is synchronous on
// the calling (panel window's) thread.
#include "graphics/values.h"

#include <cstdint>
#include <vector>

namespace mizar::widgets {

class PluginPanelLink;

// The message: negative codes are events (-1 a port going away), positive codes a control's tag
// announcing a value change. Built on the stack by the sender, never kept by receivers.
struct ValuePort {
    ValuePort() = default;
    ValuePort(int32_t code, intptr_t argA, int32_t argB, float amount, bool flag);
    virtual ~ValuePort() = default;

    void ValuePortSetFlag0(bool on) { flags = on ? (flags | 1u) : (flags & ~1u); }
    bool Flag0() const { return (flags & 1u) != 0; }

    int32_t code = 0;
    intptr_t argA = 0; // view id, value id, or the detaching port's address
    int32_t argB = 0;
    float amount = 0;
    uint32_t flags = 0;
    graphics::FloatRect bounds;
};
using LinkMessage = ValuePort;

constexpr int32_t kLinkPortDetached = -1;

class LinkPort {
public:
    LinkPort() = default;
    LinkPort(const LinkPort&) = delete;
    LinkPort& operator=(const LinkPort&) = delete;
    // Links still listed drop this port, so none keeps a dangling entry.
    virtual ~LinkPort();
    // Also the receiving entry: a port passes what it receives on to its own peers.
    virtual void LinkPortBroadcast(const ValuePort& message);

    // Once per peer: a second connect of the same link changes nothing.
    void LinkPortConnect(PluginPanelLink* peer);
    // Leaves every link it is on, then connects to `peer` alone.
    void LinkPortConnectExclusive(PluginPanelLink* peer);
    void LinkPortDisconnect(PluginPanelLink* peer);
    // With notify, first tells every peer the port goes away (code -1); then leaves them all.
    void LinkPortDetachAll(bool notify);

    std::vector<PluginPanelLink*> peers; // an entry may be null while a broadcast runs
    uint8_t enabled = 1;

private:
    int32_t delivering_ = 0;
};

// The plug-in side of a link; a plug-in's interface object overrides the receiving operation.
class PluginPanelLink {
public:
    PluginPanelLink() = default;
    PluginPanelLink(const PluginPanelLink&) = delete;
    PluginPanelLink& operator=(const PluginPanelLink&) = delete;
    // Every port it is connected to drops it.
    virtual ~PluginPanelLink();
    virtual void PluginPanelLinkReceive(const ValuePort&) {}
    // Delivers a message built from plain values to this link's own receiver: the factor is the
    // low byte of `factorByte` as a float (0 to 255) and flag bit 0 is set.
    void PanelLinkReceiveValues(int32_t code, intptr_t sender, int32_t value, uint32_t factorByte);

    // No duplicate check: LinkPortConnect makes sure it is called once per port.
    void PanelLinkConnectBack(LinkPort* port) { peers.push_back(port); }
    void PanelLinkDisconnect(LinkPort* port);

    std::vector<LinkPort*> peers;
    uint8_t enabled = 1; // the owner clears it while it forwards a message, so it does not come back
};

} // namespace mizar::widgets
