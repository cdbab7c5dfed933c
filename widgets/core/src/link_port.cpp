/*
 * Links ports to panel links many to many and broadcasts messages from a port to its enabled
 * peers. Each side lists the other, so connecting and disconnecting must update both lists, and
 * each teardown first empties its own entry or list so that a call back finds nothing left to
 * remove.
 */
#include "widgets/core/link_port.h"

#include <algorithm>

namespace mizar::widgets {

ValuePort::ValuePort(int32_t c, intptr_t a, int32_t b, float x, bool flag)
    : code(c), argA(a), argB(b), amount(x), flags(flag ? 1u : 0u) {}

LinkPort::~LinkPort() {
    std::vector<PluginPanelLink*> left;
    left.swap(peers);
    for (PluginPanelLink* peer : left)
        if (peer) peer->PanelLinkDisconnect(this);
}

void LinkPort::LinkPortConnect(PluginPanelLink* peer) {
    // A second connection of the same peer is ignored, so a message reaches it once.
    if (!peer || std::find(peers.begin(), peers.end(), peer) != peers.end()) return;
    peers.push_back(peer);
    peer->PanelLinkConnectBack(this);
}

void LinkPort::LinkPortConnectExclusive(PluginPanelLink* peer) {
    for (PluginPanelLink*& old : peers) {
        PluginPanelLink* p = old;
        old = nullptr;
        if (p) p->PanelLinkDisconnect(this);
    }
    peers.clear();
    if (!peer) return;
    peers.push_back(peer);
    peer->PanelLinkConnectBack(this);
}

void LinkPort::LinkPortDisconnect(PluginPanelLink* peer) {
    auto it = std::find(peers.begin(), peers.end(), peer);
    // The null test matters during a broadcast, when cleared entries would match a null peer.
    if (!peer || it == peers.end()) return;
    // While a broadcast walks the list the entry is only cleared; the broadcast removes it.
    if (delivering_ > 0)
        *it = nullptr;
    else
        peers.erase(it);
    peer->PanelLinkDisconnect(this);
}

void LinkPort::LinkPortBroadcast(const ValuePort& message) {
    if (!enabled) return;
    ++delivering_;
    // By index and with the size read anew, because a receiver may connect or disconnect peers and
    // so move the storage.
    for (size_t i = 0; i < peers.size(); ++i) {
        PluginPanelLink* peer = peers[i];
        if (peer && peer->enabled) peer->PluginPanelLinkReceive(message);
    }
    // Broadcasts can nest; just the outermost one removes cleared entries, so no outer index
    // shifts.
    if (--delivering_ == 0) peers.erase(std::remove(peers.begin(), peers.end(), nullptr), peers.end());
}

void LinkPort::LinkPortDetachAll(bool notify) {
    if (notify)
        LinkPortBroadcast(ValuePort(kLinkPortDetached, reinterpret_cast<intptr_t>(this), 0, 0.0f, true));
    // The list is emptied too, so a port used again reaches none of the links it left.
    std::vector<PluginPanelLink*> left;
    // Done after the broadcast, which still needs the peers in the list.
    left.swap(peers);
    for (PluginPanelLink* peer : left)
        if (peer) peer->PanelLinkDisconnect(this);
}

PluginPanelLink::~PluginPanelLink() {
    for (LinkPort*& entry : peers) {
        LinkPort* port = entry;
        // With the entry cleared, the port's call back to PanelLinkDisconnect finds no match and
        // erases nothing from the list being walked.
        entry = nullptr;
        if (port) port->LinkPortDisconnect(this);
    }
    peers.clear();
}

void PluginPanelLink::PanelLinkReceiveValues(int32_t code, intptr_t sender, int32_t value, uint32_t factorByte) {
    const ValuePort message(code, sender, value, float(factorByte & 0xFFu), true);
    PluginPanelLinkReceive(message);
}

void PluginPanelLink::PanelLinkDisconnect(LinkPort* port) {
    auto it = std::find(peers.begin(), peers.end(), port);
    if (it != peers.end()) peers.erase(it);
}

} // namespace mizar::widgets
