// Surface groups and banks, and the values, texts and labels sent back to the surfaces.
#include <gtest/gtest.h>

#include "assignment_fixture.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace surfacetest;
using namespace mizar::hardware::surface;
namespace devhdr = mizar::hardware::surface::devhdr;

// Writes the device's position straight into its record as two little-endian 16-bit numbers.
// Grouping reads it only at the next Rebuild, so a move must be followed by one.
void Place(Handle d, int x, int y) {
    mizar::platform::put_le16(d->data + 8, uint16_t(x));
    mizar::platform::put_le16(d->data + 10, uint16_t(y));
}
// The cast keeps the sign: a stored 0xFFFF comes back as -1, not 65535.
int16_t Field(Handle d, int offset) {
    return int16_t(mizar::platform::le16(d->data + offset));
}

class GroupTest : public AssignmentTest {
protected:
    // A strip-relative fader for each of `strips` strips of the device.
    void Strips(Handle d, int strips) {
        // The status byte is pitch bend with the channel in its low four bits, so at most 16
        // strips fit; a 17th would give 0xF0, which is no channel message.
        for (int k = 0; k < strips; ++k)
            Add({.object = int16_t(k), .memory = 7, .message = {uint8_t(0xE0 + k), 0xF5, 0xF4}, .device = d});
    }
};

TEST_F(GroupTest, DevicesSideBySideContinueTheStripsOthersStartAGroup) {
    Handle second = AddDevice(kDispatchType, 0);
    Program().tracks = 16;
    Place(device, 0, 0);
    Strips(device, 8);
    Strips(second, 4);
    // Both devices stay in place horizontally and only the height of the second changes. At 20 it
    // joins the first: its strips start at offset 8, so its first fader shows track 9. At 40 it
    // opens group 1 and starts again at track 1.
    struct Case {
        int y;
        int groups, second_group, second_offset;
        int32_t second_strip0_track;
    } cases[] = {{20, 1, 0, 8, TrackRef(9)}, {40, 2, 1, 0, TrackRef(1)}};
    for (const Case& c : cases) {
        Place(second, 100, c.y);
        Rebuild();
        EXPECT_EQ(SurfaceGroupCount(), c.groups) << c.y;
        EXPECT_EQ(Field(second, 222), c.second_group);
        EXPECT_EQ(Field(second, 220), c.second_offset);
        EXPECT_EQ(Field(second, 218), c.groups == 1 ? 1 : 0) << "chain position";
        Handle strip0 = AssignmentAt(8); // the second device's first fader
        EXPECT_EQ(AssignmentTrackRef(strip0->data), c.second_strip0_track);
    }
    // Checked after the second case, when the devices are apart, so group 0 counts only the first
    // device's eight strips.
    EXPECT_EQ(GroupStripTotal(0), 8);
}

TEST_F(GroupTest, MoreDevicesThanGroupRowsReadTheLastRow) {
    std::vector<Handle> devices = {device};
    for (int k = 1; k < 22; ++k)
        devices.push_back(AddDevice(kDispatchType, 0));
    // Steps of 100 in height keep the devices from joining, so 22 devices ask for more groups than
    // there are rows.
    for (size_t k = 0; k < devices.size(); ++k)
        Place(devices[k], 0, int(k) * 100);
    Rebuild();
    EXPECT_EQ(SurfaceGroupCount(), kSurfaceGroups);
    StoreSurfaceDeviceSetting(19, 0, 3);
    // The device at index 21 is held at row 19, the last one, instead of getting an index past the
    // table.
    EXPECT_EQ(DeviceGroup(devices[21]), 19);
    EXPECT_EQ(GetSurfaceDeviceSetting(25, 0), 3) << "a group above 19 reads row 19";
}

TEST_F(GroupTest, TheFaderBankFollowsTheSelectedTrack) {
    Program().tracks = 24;
    Strips(device, 8);
    Rebuild();
    StoreSurfaceDeviceSetting(0, 2, 0);
    // The bank moves by a whole page of eight: showing 13 takes the offset from 0 to 8, not just
    // far enough to bring the track into view.
    KeepTrackInBank(0, 21, 13);
    EXPECT_EQ(GetSurfaceDeviceSetting(0, 21), 8);
    KeepTrackInBank(0, 21, 9); // already shown
    EXPECT_EQ(GetSurfaceDeviceSetting(0, 2), 8);
    // With 24 tracks and 8 strips the last full page starts at 24 - 8 = 16, so 40 reads back as
    // 16.
    StoreSurfaceDeviceSetting(0, 2, 40);
    EXPECT_EQ(GetSurfaceDeviceSetting(0, 2), 16) << "limited to the tracks less one page";
}

TEST_F(GroupTest, PluginPagesOfElevenParametersOnEightSlots) {
    // These two services replace the program's answers: the group's track is track 1, and its
    // plug-in reports 11 parameters whatever is asked.
    SurfaceProgramServices().group_track = [](int, bool) { return TrackRef(1); };
    SurfaceProgramServices().plugin_parameter_count = [](int32_t, int) { return int32_t(11); };
    for (int k = 0; k < 8; ++k)
        Add({.object = 0x1000, .memory = 8704 + k, .message = {0xB0, uint8_t(16 + k), 0xF5}});
    Rebuild();
    BankInfoRecord b;
    EXPECT_EQ(BankInfo(&b, 0, 11), 3);
    EXPECT_EQ(b.page, 8);
    EXPECT_EQ(b.step, 1);
    EXPECT_EQ(BankItemCount(0, 11), 11);
    // Two controls per parameter, with the one-page rule: 8 / 11 < 2 leaves one.
    SurfacePreferences().controls_power = 1;
    EXPECT_EQ(BankStep(0, 11, 11), 1);
    // Clearing bit 0x20 turns the one-page rule off, so the step stays at 2 although a page then
    // covers fewer than the 11 parameters.
    SurfacePreferences().feedback_flags &= uint8_t(~0x20);
    EXPECT_EQ(BankStep(0, 11, 11), 2);
}

class FeedbackTest : public AssignmentTest {
protected:
    // Gives the newest request of one kind. When there is none, the test is marked failed and an
    // empty request is returned, because back() on an empty vector is undefined. ASSERT cannot be
    // used here, as it needs a function returning void.
    DmRequest Last(int request) {
        auto v = Requests(request);
        EXPECT_FALSE(v.empty()) << request;
        return v.empty() ? DmRequest{} : v.back();
    }
};

TEST_F(FeedbackTest, TwoStateLedsByDisplayMode) {
    // value, reference, display mode -> what the LED gets.
    struct Case {
        // Mode 4 inverts the state (0 sends 1), mode 2 sends it as it is, mode 1 passes the 5
        // through, and mode 5 lights the LED for a value of 0 with reference 0.
        int32_t value, ref;
        uint8_t mode;
        intptr_t sent;
    } cases[] = {{0, 0, 4, 1}, {1, 0, 4, 0}, {0, 0, 2, 0}, {1, 0, 2, 1}, {5, 2, 1, 5}, {0, 0, 5, 1}};
    for (const Case& c : cases) {
        ClearAssignments();
        Program().params[{TrackRef(1), 128}] = Param(c.value, 0, c.value > 1 ? 9 : 1, c.ref);
        Handle h = Add({.memory = 128, .feedback = c.mode, .lo = 0, .hi = 1});
        Rebuild();
        // Drops what Rebuild sent, so that Last sees only the request made by the next call.
        dm->count = 0;
        SendAssignmentValue(h, 0);
        const DmRequest r = Last(2);
        EXPECT_EQ(r.a3, c.sent) << c.value << " mode " << int(c.mode);
        EXPECT_EQ(r.a7, c.mode);
    }
}

TEST_F(FeedbackTest, AutomaticModeResolvesPerParameter) {
    // Code 40 appears three times with different ranges: from 0 up gives mode 2, across zero gives
    // 3, and up to 0 gives 4. Code 261 gets 6 although its range also starts at 0, so there the
    // code decides and not the range.
    struct Case {
        int32_t code, min, max;
        intptr_t mode;
    } cases[] = {{10, -64, 63, 3}, {7, 0, 127, 2}, {261, 0, 10, 6},
                 {40, 0, 127, 2},  {40, -5, 5, 3}, {40, -5, 0, 4}};
    for (const Case& c : cases) {
        ClearAssignments();
        Program().params[{TrackRef(1), c.code}] = Param(0, c.min, c.max);
        Handle h = Add({.memory = c.code, .feedback = 9});
        Rebuild();
        SendAssignmentValue(h, 0);
        EXPECT_EQ(Last(2).a7, c.mode) << c.code;
    }
}

TEST_F(FeedbackTest, ValueTextsWithTheSendSwitchAndBlanks) {
    Program().params[{TrackRef(1), 304}] = Param(3, 0, 127, 0, 1, "-3.0");
    // Parameter 288 is the on/off switch of the send level 304. It has no assignment of its own;
    // its value only decides whether the level's text gets a leading asterisk.
    Program().params[{TrackRef(1), 288}] = Param(1, 0, 1);
    Handle send = Add({.memory = 304, .feedback = 2});
    Rebuild();
    SendAssignmentValue(send, 0);
    EXPECT_STREQ(Last(7).text, "*-3.0");
    // Changed without a Rebuild: the switch is read again each time the value is sent.
    Program().params[{TrackRef(1), 288}].value = 0;
    SendAssignmentValue(send, 0);
    EXPECT_STREQ(Last(7).text, "-3.0");
    dm->value_width = 0; // no value display: no text
    dm->count = 0;
    SendAssignmentValue(send, 0);
    EXPECT_TRUE(Requests(7).empty());
}

TEST_F(FeedbackTest, LabelTemplates) {
    Program().tracks = 8;
    Program().names[TrackRef(3)] = "Audio\\Bass";
    Program().params[{TrackRef(3), 7}] = Param(0, 0, 127);
    Program().params[{TrackRef(3), 7}].name = "Volume";
    Handle h = Add({.object = 2, .memory = 7});
    Rebuild();
    StoreSurfaceDeviceSetting(0, 18, 1);
    // The track name loses everything up to the backslash, and setting 18 puts the track number in
    // front, so "3:Bass" cut to width 4 is "3:Ba". A closing bar goes to the last column, and tabs
    // share the spare columns: three letters in width 7 leave four, two per tab. An unknown code
    // gives nothing.
    struct Case {
        std::string templ;
        int width;
        std::string out;
    } cases[] = {
        {"@tn", 7, "3:Bass"},      {"@tn", 4, "3:Ba"}, {"abc|", 8, "abc    |"}, {"Vol @", 10, "Vol Volume"},
        {"a\tb\tc", 7, "a  b  c"}, {"@t#", 5, "3"},    {"@x", 5, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatAssignmentLabel(h, c.templ, c.width), c.out) << c.templ << " " << c.width;
    StoreSurfaceDeviceSetting(0, 18, 0);
    EXPECT_EQ(FormatAssignmentLabel(h, "@tn", 7), "Bass");
}

TEST(SurfaceDisplayText, CopyDisplayTextMapsForTheDisplays) {
    // Umlauts become two letters and other accents are dropped. A character without a replacement
    // gives one underscore however many bytes it has, as does a byte that is not valid UTF-8.
    // Outer blanks go, no-break spaces included.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\xC3\xA4", "ae"},
        {"\xC3\x9C", "Ue"},
        {"\xC3\xA9", "e"},
        {"a\\b", "a/b"},
        {"  \xC2\xA0 Bass  ", "Bass"},
        {"\xC2\xB0", "oo"},
        {"\xC3\x9F", "ss"},
        {"\xE2\x82\xAC", "_"},
        {"\xFF", "_"},
        {"Mi\xC3\x9F", "Miss"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CopyDisplayText(c.in), c.out) << c.in;
    EXPECT_EQ(CopyDisplayText("abcdef", 3), "abc");
}

TEST_F(FeedbackTest, RefreshPacingFollowsTheBytesSent) {
    std::vector<uint8_t> bytes(200, 0x10);
    // Clears the byte count, so the load measured next comes from this test's message alone.
    ResetSurfacePortBytes();
    SurfaceMidiSendRaw(device, bytes.data(), 200);
    // A MIDI byte takes 0.32 ms on the cable, so 200 bytes make 64 ms. At 25 percent the pause is
    // 64 * 100 / 25 = 256.
    EXPECT_EQ(SurfaceSendLoad(), 64);
    EXPECT_EQ(SurfaceRefreshPause(SurfaceSendLoad(), 25), 256);
    ResetSurfacePortBytes();
    SurfaceMidiSendRaw(device, bytes.data(), 10);
    // Ten bytes take about 3 ms, which at 50 percent would give only about 6; the pause does not
    // go below 20 here.
    EXPECT_EQ(SurfaceRefreshPause(SurfaceSendLoad(), 50), 20);
    EXPECT_EQ(SurfaceRefreshPause(SurfaceSendLoad(), 0), 20) << "0 counts as 50";
    EXPECT_EQ(SurfaceRefreshPause(SurfaceSendLoad(), 100), -1) << "every call is due";
}

TEST_F(FeedbackTest, NestedBatchesEndWithOneRefreshPerDevice) {
    Handle second = AddDevice(kDispatchType, 0);
    Program().params[{TrackRef(1), 7}] = Param(1, 0, 127);
    Add({.memory = 7, .feedback = 2});
    Add({.memory = 7, .feedback = 2, .device = second});
    Rebuild();
    dm->count = 0;
    BeginSurfaceUpdate();
    SurfaceNotifyParameter(kClassTrack, -1, 7, 0);
    SurfaceNotifyParameter(kClassTrack, -1, -1, 0);
    EndSurfaceUpdate();
    // Both notifications reach both devices, so four values go out (2 x 2), but the refresh waits
    // for the end of the batch and is sent once per device.
    EXPECT_EQ(Requests(10).size(), 2u);
    EXPECT_EQ(Requests(2).size(), 4u);
    // A track no record shows sends nothing.
    dm->count = 0;
    NotifyTrackInGroups(TrackRef(5), 7, 7, 0);
    EXPECT_EQ(dm->count, 0);
}

TEST_F(FeedbackTest, TouchShowsNameAndValueUntilTheHoldEnds) {
    Program().params[{TrackRef(1), 10}] = Param(4, -64, 63, 0, 1, "+4");
    Handle h =
        Add({.memory = 10, .message = {0xB0, 16, 0xF5}, .mode = kModeRelative, .format = 3, .flash = "Pan"});
    Rebuild();
    dm->count = 0;
    Match({0xB0, 16, 1}); // no feedback of its own: the dispatcher posts the touch display
    EXPECT_STREQ(Last(5).text, "Pan");
    dm->count = 0;
    // The test clock stops 1 ms short of the hold, where the display must still stand. The next
    // millisecond reaches exactly 2000, which already counts as ended.
    Now() += 1999;
    RefreshSurfaceFeedback();
    EXPECT_TRUE(Requests(8).empty());
    Now() += 1;
    RefreshSurfaceFeedback();
    EXPECT_EQ(Requests(8).size(), 1u) << "the hold of 2 s ended";
    (void)h;
}

} // namespace
