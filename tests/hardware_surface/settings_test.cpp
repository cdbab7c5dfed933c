// Group settings changed from the program or a surface, and what the change tells the surfaces.
#include <gtest/gtest.h>

#include "assignment_fixture.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace surfacetest;
using namespace mizar::hardware::surface;

// These tests change the settings of surface group 0, directly or through posted calls and
// incoming messages, then check the stored values and the requests that went out. SetUp gives the
// program 16 tracks with distinct names and values, so a label or value shows which track it came
// from. Faders adds eight strips, rebuilds and then lays out the groups, and has to run before
// anything that depends on the bank. Where requests are counted, dm->count is set to 0 just before
// the tested step, so that earlier traffic stays out of the result.
class SettingsTest : public AssignmentTest {
protected:
    void SetUp() override {
        AssignmentTest::SetUp();
        Program().tracks = 16;
        // Parameter 7 starts equal to the track number, so track 9 reads 9 until something moves
        // it.
        for (int t = 1; t <= 16; ++t) {
            Program().names[TrackRef(t)] = "T" + std::to_string(t);
            Program().params[{TrackRef(t), 7}] = Param(t, 0, 127);
        }
    }
    void Faders() {
        // The strips take objects 0 to 7 and status bytes 0xE0 to 0xE7, so a message's first byte
        // picks the strip.
        for (int k = 0; k < 8; ++k)
            Add({.object = int16_t(k),
                 .memory = 7,
                 .message = {uint8_t(0xE0 + k), 0xF5, 0xF4},
                 .feedback = 2,
                 .label = "@tn"});
        Rebuild();
        LayoutSurfaceGroups();
    }
    std::vector<std::string> Texts(int request) const {
        std::vector<std::string> out;
        for (const DmRequest& r : Requests(request))
            out.push_back(r.text);
        return out;
    }
};

TEST_F(SettingsTest, BankRightRelabelsTheStripsInOneBatchAndAnEqualValueSendsNothing) {
    Faders();
    dm->count = 0;
    // Setting 21 moves the bank held in setting 2 by the given amount: 0 leaves it alone and sends
    // nothing, 8 takes it from 0 to 8.
    SetSurfaceDeviceSetting(0, 21, 0, true);
    EXPECT_EQ(dm->count, 0);
    SetSurfaceDeviceSetting(0, 21, 8, true);
    const std::vector<std::string> labels = Texts(4);
    ASSERT_EQ(labels.size(), 16u);
    // The blanks for all eight strips come before the first new name. For k = 0 the entries are 0
    // (blank) and 8 ("T9"), for k = 7 they are 7 and 15 ("T16").
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(labels[size_t(k)], std::string(7, ' ')) << "blanked with the old bank";
        EXPECT_EQ(labels[size_t(8 + k)], "T" + std::to_string(9 + k));
    }
    EXPECT_EQ(Requests(2).size(), 8u);
    EXPECT_EQ(Requests(10).size(), 1u);
    EXPECT_EQ(StoredSurfaceDeviceSetting(0, 2), 8);
    // A Track view with fewer tracks than the bank shows clamps the bank when the mode changes.
    Program().tracks = 4;
    // Storing 1 first makes the next call a real change of mode, from 1 to 0. With four tracks the
    // stored bank of 8 then drops to 3, the last track counted from zero.
    StoreSurfaceDeviceSetting(0, 3, 1);
    SetSurfaceDeviceSetting(0, 3, 0, true);
    EXPECT_EQ(StoredSurfaceDeviceSetting(0, 2), 3);
}

TEST_F(SettingsTest, TrackLockKeepsTheGroupTrackAndUnlockingFollowsTheSelection) {
    Faders();
    Program().selected = TrackRef(3);
    SurfaceFollowSelectedTrack();
    EXPECT_EQ(SurfaceGroupTrack(0), TrackRef(3));
    // The lock takes effect although the last argument is false, so selecting track 5 below leaves
    // both the group track and the lower track at 3.
    SetSurfaceDeviceSetting(0, 36, 1, false);
    Program().selected = TrackRef(5);
    SurfaceFollowSelectedTrack();
    EXPECT_EQ(SurfaceGroupTrack(0), TrackRef(3));
    EXPECT_EQ(SurfaceGroupSplitLowerTrack(0), TrackRef(3));
    // Unlocking picks up track 5 by itself; SurfaceFollowSelectedTrack is not called again.
    SetSurfaceDeviceSetting(0, 36, 0, false);
    EXPECT_EQ(SurfaceGroupTrack(0), TrackRef(5));
    EXPECT_EQ(SurfaceGroupSplitLowerTrack(0), TrackRef(5));
}

TEST_F(SettingsTest, SplitParametersUseTheLowerTrack) {
    // A non-zero setting 33 turns the split on; 34 and 35 hold the upper and lower track. They
    // differ here, so each case shows which one was used.
    StoreSurfaceDeviceSetting(0, 33, 4);
    StoreSurfaceDeviceSetting(0, 34, TrackRef(1));
    StoreSurfaceDeviceSetting(0, 35, TrackRef(2));
    struct Case {
        uint32_t cls;
        int16_t object;
        int32_t memory;
        int32_t track;
    } cases[] = {
        {kClassTrack, 0x1000, 8708, TrackRef(2)}, {kClassTrack, 0x1000, 8707, TrackRef(1)},
        {kClassTrack, 0x1000, 8964, TrackRef(2)}, {kClassTrack, 0x1000, 7, TrackRef(1)},
        {kClassGroupSetting, 35, 0, TrackRef(2)}, {kClassGroupSetting, 2, 0, TrackRef(1)},
    };
    for (const Case& c : cases) {
        Handle h = MakeRecord({.cls = c.cls, .object = c.object, .memory = c.memory, .device = device});
        EXPECT_EQ(SurfaceTrackForRecord(h->data), c.track) << c.memory << " " << c.object;
        mizar::app::HandleFree(h);
    }
    // Setting 35 still holds track 2, yet memory 8708, which gave track 2 above, now falls back to
    // track 1.
    StoreSurfaceDeviceSetting(0, 33, 0);
    Handle h = MakeRecord({.object = 0x1000, .memory = 8708, .device = device});
    EXPECT_EQ(SurfaceTrackForRecord(h->data), TrackRef(1)) << "no split";
    mizar::app::HandleFree(h);
}

TEST_F(SettingsTest, NotificationsReachTheirRecordsAndARefreshResendsEverything) {
    // The group track is pinned to track 1 so that the record with object 0x1000 has a track to
    // show, whatever is selected.
    SurfaceProgramServices().group_track = [](int, bool) { return TrackRef(1); };
    for (int16_t object : {0, 1, 2, 0x1000})
        Add({.object = object, .memory = 7, .feedback = 2, .label = "@tn"});
    Rebuild();
    dm->count = 0;
    // The two -1 arguments match any object and memory, so all four records answer. With 0x10 in
    // the last argument the 0x1000 record drops out, which leaves three.
    SurfaceNotifyParameter(kClassTrack, -1, -1, 0);
    EXPECT_EQ(Requests(2).size(), 4u);
    dm->count = 0;
    SurfaceNotifyParameter(kClassTrack, -1, -1, 0x10);
    EXPECT_EQ(Requests(2).size(), 3u) << "only the strips of real tracks";
    dm->count = 0;
    SurfaceNotifyParameterRange(kClassTrack, 1, -1, 7, 7, 0);
    EXPECT_EQ(Requests(2).size(), 3u) << "strips from the second on, and the group track";
    // A held control with echo suppression is not sent its own value back.
    Handle held = AssignmentIndexEntry(kFeedbackIndex, 0);
    // Both flags are needed to hold the value back: this one asks for the suppression, kAsgTouched
    // says the control is held. One record of four is silenced, hence three requests.
    held->data[asg::kModeFlags] |= kModeLocalFeedback;
    held->data[asg::kFlags] |= kAsgTouched;
    dm->count = 0;
    SurfaceNotifyParameter(kClassTrack, -1, -1, 0);
    EXPECT_EQ(Requests(2).size(), 3u);
    // Only the touch is cleared. The four values in the refresh below show that kModeLocalFeedback
    // alone does not hold a record back.
    held->data[asg::kFlags] &= uint8_t(~kAsgTouched);
    dm->count = 0;
    SurfaceRefreshDevice(nullptr, false);
    EXPECT_EQ(Requests(8).size(), 1u);
    EXPECT_EQ(Requests(11).size(), 4u);
    EXPECT_EQ(Requests(4).size(), 4u);
    EXPECT_EQ(Requests(2).size(), 4u);
    EXPECT_EQ(Requests(10).size(), 1u);
}

TEST_F(SettingsTest, ZoneOfModeAndAPostedSettingChange) {
    // The order of the Add calls matters: the two titles after the zone become its modes 0 and 1.
    // There is no third title, so mode 2 has no zone.
    Handle zone = Add({.cls = kClassZone, .name = "Zone"});
    Add({.cls = kClassModeTitle, .name = "A"});
    Add({.cls = kClassModeTitle, .name = "B"});
    Handle bank = Add({.cls = kClassGroupSetting, .object = 2, .memory = 0, .feedback = 2});
    Faders();
    EXPECT_EQ(ZoneOfMode(0), zone);
    EXPECT_EQ(ZoneOfMode(1), zone);
    EXPECT_EQ(ZoneOfMode(2), nullptr);
    ASSERT_TRUE(PostSurfaceSettingChange(bank, 2, 8));
    EXPECT_EQ(StoredSurfaceDeviceSetting(0, 2), 0) << "applied later, on the GUI thread";
    RunSurfaceCalls();
    EXPECT_EQ(StoredSurfaceDeviceSetting(0, 2), 8);
    // A record deleted before its change runs changes nothing.
    PostSurfaceSettingChange(bank, 2, 0);
    // The queued change would set the bank to 0, so a bank still at 8 proves it was dropped. The
    // test frees the removed handle itself, and only after the queue has run.
    RemoveAssignment(bank);
    RunSurfaceCalls();
    EXPECT_EQ(StoredSurfaceDeviceSetting(0, 2), 8);
    mizar::app::HandleFree(bank);
}

TEST_F(SettingsTest, SwitchingAZonesModeResetsOnceAndSendsTheNewModeInOneBatch) {
    Add({.cls = kClassZone, .name = "Zone"});
    Handle mode = Add({.cls = kClassMode, .object = 1, .feedback = 9});
    Add({.cls = kClassModeTitle, .name = "Volume"});
    Add({.object = 0, .memory = 7, .feedback = 2, .label = "Vol"});
    Add({.cls = kClassModeTitle, .name = "Pan"});
    // SetUp creates only parameter 7, so the Pan mode needs a parameter 10 of its own.
    Program().params[{TrackRef(1), 10}] = Param(3, -64, 63);
    Add({.object = 0, .memory = 10, .feedback = 2, .label = "Pan"});
    Add({.object = 1, .memory = 10, .feedback = 2, .label = "Pan"});
    Rebuild();
    dm->count = 0;
    ActivateSurfaceMode(mode, 1, 0);
    EXPECT_EQ(Requests(8).size(), 1u);
    EXPECT_EQ(Requests(12).size(), 1u) << "the old mode's element";
    EXPECT_EQ(Requests(11).size(), 2u) << "the new mode's elements";
    // One blank clears the single Volume element, then the two Pan elements are labelled. The
    // blank has to come first, since both modes use object 0 and a later blank would wipe the new
    // label.
    EXPECT_EQ(Texts(4), (std::vector<std::string>{std::string(7, ' '), "Pan", "Pan"}));
    EXPECT_EQ(Requests(10).size(), 1u);
    // The first record is the zone, whose object now holds the index of the active mode, 1 for
    // "Pan".
    EXPECT_EQ(AsgObject(AssignmentAt(0)->data), 1);
}

TEST_F(SettingsTest, AFaderAfterBankRightMovesTheTrackItNowShows) {
    Faders();
    Add({.cls = kClassGroupSetting,
         .object = 21,
         .memory = 1,
         .message = {0x90, 49, 0xF5},
         .mode = kModeRelative,
         .lo = 127,
         .hi = 127});
    Rebuild();
    Match({0x90, 49, 0x7F}); // "Bank Right", a page at a time
    // The bank is checked before it is used, because the track numbers below are built from it:
    // strip 0 now shows track 1 + 8 = 9.
    const int32_t bank = StoredSurfaceDeviceSetting(0, 2);
    ASSERT_EQ(bank, 8);
    Match({0xE0, 0x00, 0x40});
    // Track 9 started at 9, so any other value means the fader reached it. Track 1, which the same
    // fader moved before the bank change, must still read 1.
    EXPECT_NE(ParamValue(1 + bank, 7), 1 + bank);
    EXPECT_EQ(ParamValue(1, 7), 1);
}

// The track mixer follows the fader bank: moving right shows the bank's last strip, moving left
// its first; a bank past the last track shows that track; a change not applied moves nothing.
std::vector<int32_t>& RevealedTracks() {
    // The list is static and outlives a test, so its user has to clear it before recording. The
    // same holds for ViewMessages.
    static std::vector<int32_t> v;
    return v;
}
std::vector<uint32_t>& ViewMessages() {
    static std::vector<uint32_t> v;
    return v;
}

TEST_F(SettingsTest, TheMixerScrollsWithTheFaderBankAndLearnsTheViewMode) {
    Faders();
    ASSERT_EQ(GroupStripTotal(0), 8);
    RevealedTracks().clear();
    ViewMessages().clear();
    // Both services are replaced by recorders, so the test sees what the mixer would be told
    // without needing a mixer.
    SurfaceProgramServices().reveal_mixer_track = [](int32_t t) { RevealedTracks().push_back(t); };
    SurfaceProgramServices().post_view_message = [](uint32_t k) { ViewMessages().push_back(k); };
    struct Case {
        int32_t bank;
        bool apply;
        std::vector<int32_t> revealed;
    } cases[] = {
        {8, true, {16}},    // right: the last of tracks 9-16
        {4, true, {5}},     // left: the first of tracks 5-12
        {4, true, {}},      // unchanged
        {12, true, {16}},   // 13-20 reaches past track 16
        {0, false, {}},     // stored only (a bank the mixer moved itself)
        {1, true, {9}},     // right by one: tracks 2-9
        {9000, true, {16}}, // a bank stored far past the tracks shows the last one
    };
    // The rows depend on their order, since each starts from the bank the row before it left. Bank
    // 1 reveals 1 + 8 = 9 only because 0 was stored just before; coming from 12 it would be a move
    // left and reveal track 2.
    for (const Case& c : cases) {
        RevealedTracks().clear();
        SetSurfaceDeviceSetting(0, 2, c.bank, c.apply);
        EXPECT_EQ(RevealedTracks(), c.revealed) << "bank " << c.bank;
    }
    // Track View Mode and the Global View Filter: the mixer gets the global kinds in the high
    // half, or 0 for the track view.
    StoreSurfaceDeviceSetting(0, 16, 1024);
    // The filter of 1024 was stored silently, so the first message comes from the mode change and
    // carries 0xFBFF in its high half. The filter of 512 then gives 0xFDFF, and leaving the mode
    // gives 0. The last call has apply false and adds nothing, so three messages are expected.
    SetSurfaceDeviceSetting(0, 3, 1, true);
    SetSurfaceDeviceSetting(0, 16, 512, true);
    SetSurfaceDeviceSetting(0, 3, 0, true);
    SetSurfaceDeviceSetting(0, 3, 1, false);
    // The mixer hears the kinds to hide: all but the ones the filter shows.
    EXPECT_EQ(ViewMessages(), (std::vector<uint32_t>{(~1024u & 0xFFFF) << 16, (~512u & 0xFFFF) << 16, 0}));
}

} // namespace
