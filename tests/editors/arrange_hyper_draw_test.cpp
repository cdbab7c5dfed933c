// The arrange's Hyper Draw commands: the automatic choice of the kind a sequence holds, the
// channel items, the selected objects of a folder (aliases switched off) and the menu's handlers.
#include "arrange_fixture.h"

#include <cstring>

#include "app/menu_items.h"
#include "editors/arrange_hyper_draw.h"
#include "song/events.h"
#include "song/sequence.h"

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace mizar::editors {
app::MenuItem* ArrangeMenuBar();
}

namespace {

class ArrangeHyperDrawTest : public ArrangeTest {
protected:
    int32_t Launched(int track, bool selected) {
        EnsureTracks(track);
        const song::Addr l = song::CreateLaunch(folder, song::ev::kBar1, -1, track, selected);
        EXPECT_NE(l, 0u);
        return l ? int16_t(platform::le16(song->ptr(l + 12))) : 0;
    }
    void Event(int32_t n, uint8_t status, int number, int32_t ticks) {
        uint8_t u[6] = {status, 0, 0, 0, 64, uint8_t(number)};
        const int32_t p = song::ev::kBar1 + ticks * 256;
        platform::put_le32(u, uint32_t(p) | status);
        ASSERT_NE(song::InsertEventSorted(song::kTableSequences, n, p, u, 1, 0), 0u);
    }
    uint8_t* Record(int32_t n) { return song->ptr(song::SequenceByNumber(n) + kSequenceHyperDraw); }
};

TEST_F(ArrangeHyperDrawTest, AutodefineFindsTheFirstKindInOrderAndNoneBelowTheCurrentNumber) {
    const int32_t n = song::CreateNamedSequence(" Bend");
    ASSERT_GT(n, 0);
    Event(n, 0xE2, 0, 0);
    uint8_t record[4] = {};
    ApplyHyperDrawValue(record, kHyperAutodefine, n);
    EXPECT_EQ(record[2], kHyperChannelGiven | 2);
    EXPECT_EQ(record[3], kHyperPitchBend);
    // Controllers come first; controller 0 becomes 128; notes are velocity.
    Event(n, 0x90, 60, 10);
    Event(n, 0xB5, 0, 20);
    std::memset(record, 0, 4);
    ApplyHyperDrawValue(record, kHyperAutodefine, n);
    EXPECT_EQ(record[2], kHyperChannelGiven | 5);
    EXPECT_EQ(record[3], kHyperController0);
    // From pitch bend on, the next kind present is the notes'.
    record[3] = kHyperPitchBend + 1;
    ASSERT_TRUE(HyperDrawAutodefine(record, n));
    EXPECT_EQ(record[3], kHyperVelocity);
    EXPECT_EQ(record[2], kHyperChannelGiven);
    // Nothing at or above velocity: the record stays.
    record[3] = kHyperVelocity + 1;
    EXPECT_FALSE(HyperDrawAutodefine(record, n));
    EXPECT_EQ(record[3], kHyperVelocity + 1);
    // Channel values: a channel, then "any".
    ApplyHyperDrawValue(record, kHyperChannelValue | 9, n);
    EXPECT_EQ(record[2], kHyperChannelGiven | 9);
    ApplyHyperDrawValue(record, kHyperChannelValue | 16, n);
    EXPECT_EQ(record[2], 0);
    ApplyHyperDrawValue(record, 7, n);
    EXPECT_EQ(record[3], 7);
}

TEST_F(ArrangeHyperDrawTest, AFolderChangesItsSelectedObjectsAndSwitchesAliasesOff) {
    const int32_t a = Launched(1, true), b = Launched(2, false), c = Launched(3, true);
    ASSERT_TRUE(a > 0 && b > 0 && c > 0);
    song::MakeSequenceAlias(c, a, false);
    Record(c)[3] = 7;
    EXPECT_EQ(HyperDrawSet(folder, 10), 2);
    EXPECT_EQ(Record(a)[3], 10);
    EXPECT_EQ(Record(b)[3], 0) << "not selected";
    EXPECT_EQ(Record(c)[3], 0) << "an alias gets hyper draw off";
    // With nothing selected the current track's view takes the value.
    song::DeselectAllEvents(song::FirstEventOfSequence(folder));
    MakeCurrent(2);
    EXPECT_EQ(HyperDrawSet(folder, kHyperChannelValue | 3), 1);
    EXPECT_EQ(Track(2)[kTrackHyperDraw + 2], kHyperChannelGiven | 3);
    EXPECT_EQ(Record(b)[2], 0);
}

TEST_F(ArrangeHyperDrawTest, TheMenuItemsGetTheirHandlers) {
    InstallArrangeHyperDrawMenu();
    const app::MenuItem* hyper = nullptr;
    for (const app::MenuItem* m = ArrangeMenuBar(); m->kind; ++m)
        for (const app::MenuItem* i = m->list; i && i->kind; ++i)
            if (i->kind == app::kMenuSubmenu && i->title && std::strcmp(i->title, "Hyper Draw") == 0)
                hyper = i->list;
    ASSERT_NE(hyper, nullptr);
    const auto find = [&](const app::MenuItem* list, const char* title) {
        for (const app::MenuItem* i = list; i->kind; ++i)
            if (i->title && std::strcmp(i->title, title) == 0) return i;
        return static_cast<const app::MenuItem*>(nullptr);
    };
    const int32_t n = Launched(1, true);
    Event(n, 0xE4, 0, 0);
    const app::MenuItem* autodefine = find(hyper, " Autodefine");
    ASSERT_NE(autodefine, nullptr);
    ASSERT_NE(autodefine->handler, app::MenuNotBuilt);
    autodefine->handler(int16_t(autodefine->parameter & 0xFF));
    EXPECT_EQ(Record(n)[3], kHyperPitchBend);
    EXPECT_EQ(Record(n)[2], kHyperChannelGiven | 4);
    const app::MenuItem* foot = find(hyper, " Foot Control");
    foot->handler(int16_t(foot->parameter & 0xFF));
    EXPECT_EQ(Record(n)[3], 4) << "same item value as Autodefine, another handler";
    const app::MenuItem* channel = find(hyper, " Channel");
    ASSERT_NE(channel, nullptr);
    const app::MenuItem* any = find(channel->list, " Any");
    any->handler(int16_t(any->parameter & 0xFF));
    EXPECT_EQ(Record(n)[2], 0);
    EXPECT_NE(find(hyper, " Other...")->handler, app::MenuNotBuilt) << "it opens the HyperDraw window";
}

} // namespace

namespace {

// " Other..." opens the "HyperDraw" window on the first selected object; its two fields set the
// channel and the number as the menu does.
TEST_F(ArrangeHyperDrawTest, TheHyperDrawWindowSetsTheChannelAndTheNumber) {
    const int32_t seq = Launched(1, true);
    view::SetCurrentContent(content);
    ASSERT_TRUE(OpenHyperDrawWindow());
    EXPECT_TRUE(HyperDrawWindowSetChannel("3"));
    EXPECT_TRUE(HyperDrawWindowSetNumber("0"));
    const uint8_t* r = Record(seq);
    EXPECT_EQ(r[2] & (kHyperChannelGiven | kHyperChannelMask), kHyperChannelGiven | 2);
    EXPECT_EQ(r[3], kHyperController0) << "0 stands for controller 0";
    EXPECT_TRUE(HyperDrawWindowSetNumber("7"));
    EXPECT_EQ(Record(seq)[3], 7);
    EXPECT_TRUE(HyperDrawWindowSetChannel("Any"));
    EXPECT_EQ(Record(seq)[2] & kHyperChannelGiven, 0);
    CloseHyperDrawWindow();
}

} // namespace
