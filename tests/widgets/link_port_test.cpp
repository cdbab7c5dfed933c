// Links between controls and plug-ins: both sides list each other, broadcasts reach enabled peers.
#include "widgets/core/link_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace mizar::widgets;

namespace {

class LoggingLink : public PluginPanelLink {
public:
    // The code is logged before the callback runs, because the callback may change or destroy
    // links. An empty std::function throws when called, hence the test.
    void PluginPanelLinkReceive(const ValuePort& m) override {
        codes.push_back(m.code);
        if (onReceive) onReceive();
    }
    std::vector<int32_t> codes;
    std::function<void()> onReceive;
};

// Asks for exactly one entry, so a duplicate fails just as a missing one does.
bool Lists(const PluginPanelLink& link, const LinkPort* port) {
    return std::count(link.peers.begin(), link.peers.end(), port) == 1;
}

} // namespace

TEST(LinkPort, ConnectionsAreTwoSidedAndUnique) {
    LinkPort port;
    LoggingLink a, b, c;
    port.LinkPortConnect(&a);
    port.LinkPortConnect(&a);
    EXPECT_EQ(port.peers.size(), 1u);
    EXPECT_EQ(a.peers.size(), 1u);
    port.LinkPortConnect(&c);
    // Drops every earlier peer on both sides: a and c must no longer list the port either.
    port.LinkPortConnectExclusive(&b);
    EXPECT_EQ(port.peers, std::vector<PluginPanelLink*>{&b});
    EXPECT_TRUE(a.peers.empty());
    EXPECT_TRUE(c.peers.empty());
    EXPECT_TRUE(Lists(b, &port));
    port.LinkPortConnectExclusive(&b); // already the peer: still one entry each side
    EXPECT_EQ(port.peers.size(), 1u);
    EXPECT_TRUE(Lists(b, &port));
    port.LinkPortDisconnect(&b);
    EXPECT_TRUE(port.peers.empty());
    EXPECT_TRUE(b.peers.empty());
}

TEST(LinkPort, BroadcastReachesEnabledPeersOnly) {
    LinkPort port;
    port.LinkPortBroadcast(ValuePort(5, 0, 1, 1.0f, false)); // no peers: nothing
    LoggingLink a, b;
    port.LinkPortConnect(&a);
    port.LinkPortConnect(&b);
    b.enabled = 0;
    port.LinkPortBroadcast(ValuePort(5, 0, 1, 1.0f, false));
    EXPECT_EQ(a.codes, std::vector<int32_t>{5});
    EXPECT_TRUE(b.codes.empty());
    EXPECT_EQ(port.peers.size(), 2u); // skipped, still connected
    // The sender has a flag as well; switched off, it sends nothing even to enabled peers.
    port.enabled = 0;
    port.LinkPortBroadcast(ValuePort(6, 0, 1, 1.0f, false));
    EXPECT_EQ(a.codes.size(), 1u);
}

TEST(LinkPort, ALinkLeavingDuringDeliveryIsDroppedByTheEnd) {
    LinkPort port;
    LoggingLink a, c;
    auto b = std::make_unique<LoggingLink>();
    port.LinkPortConnect(&a);
    port.LinkPortConnect(b.get());
    port.LinkPortConnect(&c);
    // b is destroyed while the port is still walking its peers. The walk must neither touch b nor
    // lose its place: c, which comes after b, still gets the message, and afterwards the list
    // holds just a and c.
    a.onReceive = [&] { b.reset(); }; // a link destroyed while the message travels
    port.LinkPortBroadcast(ValuePort(7, 0, 0, 0.0f, false));
    EXPECT_EQ(c.codes, std::vector<int32_t>{7});
    EXPECT_EQ(port.peers, (std::vector<PluginPanelLink*>{&a, &c}));
}

TEST(LinkPort, DetachAllTellsThePeersAndForgetsThem) {
    LoggingLink a, b;
    {
        LinkPort port;
        port.LinkPortConnect(&a);
        port.LinkPortConnect(&b);
        // With true, the peers receive kLinkPortDetached before the connection is gone on both
        // sides.
        port.LinkPortDetachAll(true);
        EXPECT_EQ(a.codes, std::vector<int32_t>{kLinkPortDetached});
        EXPECT_TRUE(a.peers.empty());
        EXPECT_TRUE(port.peers.empty());
        port.LinkPortBroadcast(ValuePort(9, 0, 0, 0.0f, false)); // reused: reaches nobody
        EXPECT_EQ(a.codes.size(), 1u);
        // Connected again so that the port's destructor has a peer to leave.
        port.LinkPortConnect(&b);
    } // a port going away drops out of the links still holding it
    EXPECT_TRUE(b.peers.empty());

    LinkPort port;
    {
        // The opposite case: the link goes first and must take itself out of the port's list.
        LoggingLink gone;
        port.LinkPortConnect(&gone);
    }
    EXPECT_TRUE(port.peers.empty());
}
