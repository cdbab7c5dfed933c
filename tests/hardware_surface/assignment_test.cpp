// Assignment records, indexes, matching and the mode arithmetic.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "assignment_fixture.h"

// Records are described by designated initializers that leave the rest at its defaults, which
// gcc 12 reports as missing initializers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace surfacetest;
using namespace mizar::hardware::surface;

// An item is a tag, a length and that many bytes, and a zero tag ends the record. A length has
// seven bits per byte, the highest first, and a set top bit announces another byte: 81 00 is 1 x
// 128 + 0 = 128.
TEST(AssignmentRecord, ItemsMustEndInsideTheRecord) {
    // head, then items; each case: the bytes after the head and whether the record is taken.
    struct Case {
        Bytes items;
        bool valid;
    } cases[] = {
        {{0}, true},
        {{1, 3, 0xB0, 7, 0xF5, 0}, true},
        {{1, 3, 0xB0, 7, 0xF5}, false},             // no end byte
        {{1, 4, 0xB0, 7, 0xF5, 0}, false},          // the length runs into the end byte and past it
        {{2, 0x81, 0x00, 0}, false},                // 128 bytes claimed, none there
        {{2, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, false}, // a length that never ends
        {{}, false},                                // no end byte at all
    };
    for (const Case& c : cases) {
        Bytes rec(kAssignmentHeadBytes, 0);
        rec.insert(rec.end(), c.items.begin(), c.items.end());
        EXPECT_EQ(AssignmentRecordValid(rec.data(), uint32_t(rec.size())), c.valid) << rec.size();
        // Building a record from bytes has to refuse exactly what the check refuses, so that no
        // damaged record gets into the list.
        Handle h = AssignmentFromBytes(rec.data(), uint32_t(rec.size()));
        EXPECT_EQ(h != nullptr, c.valid);
        mizar::app::HandleFree(h);
    }
}

TEST(AssignmentRecord, SetItemReplacesAppendsAndDeletes) {
    Handle h = NewAssignment();
    const Bytes msg = {0xB0, 7, 0xF5}, name = {'V', 'o', 'l'}, longer(200, 'x');
    ASSERT_TRUE(SetAssignmentItem(h, kItemMessage, msg.data(), 3));
    ASSERT_TRUE(SetAssignmentItem(h, kItemName, name.data(), 3));
    // The message stands before the name and grows from 3 to 200 bytes, so the name behind it has
    // to move. Both are read again afterwards, as pointers from before the change no longer count.
    ASSERT_TRUE(SetAssignmentItem(h, kItemMessage, longer.data(), 200)); // a two-byte length
    const uint8_t* d = nullptr;
    uint32_t n = 0;
    ASSERT_TRUE(AssignmentItem(h, kItemMessage, &d, &n));
    EXPECT_EQ(Bytes(d, d + n), longer);
    ASSERT_TRUE(AssignmentItem(h, kItemName, &d, &n));
    EXPECT_EQ(Bytes(d, d + n), name);
    // No bytes means that the item goes away with its tag and length. What remains is the head,
    // the name as 2 + 3 bytes and the end byte.
    SetAssignmentItem(h, kItemMessage, nullptr, 0);
    EXPECT_FALSE(AssignmentItem(h, kItemMessage, &d, &n));
    EXPECT_EQ(AssignmentRecordSize(h->data, mizar::app::HandleGetSize(h)), kAssignmentHeadBytes + 2 + 3 + 1);
    mizar::app::HandleFree(h);
}

// The results by how far an event gets: 0 nobody listens on the port, 1 only the surface itself
// does, 2 records listen there but none has this status and channel, 3 status and channel fit but
// nothing fires, 4 a record fired.
TEST_F(AssignmentTest, MatchResultsByEvent) {
    EXPECT_EQ(Match({0xB0, 7, 10}), 0) << "no records";
    Add({.message = {0xE0, 0xF5, 0xF4}, .mode = kModeScaled});
    Rebuild();
    struct Case {
        Bytes event;
        int32_t result;
    } cases[] = {
        {{0xE0, 0x10, 0x20}, 4},
        {{0xE1, 0x10, 0x20}, 2},
        {{0x90, 0x10, 0x20}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Match(c.event), c.result) << int(c.event[0]);
    // The value range begins at 1, so a controller value of 0 matches the message but is held
    // back. It still counts as consumed, not as foreign.
    Add({.message = {0xB0, 16, 0xF5}, .mode = kModeRelative, .lo = 1, .hi = 127});
    Rebuild();
    EXPECT_EQ(Match({0xB0, 17, 1}), 3) << "same status and channel, other data: consumed";
    EXPECT_EQ(Match({0xB0, 16, 0}), 3) << "value byte outside lo7Min..lo7Max";
}

TEST_F(AssignmentTest, TheSurfacesOwnPortAnswersOneWithoutRecords) {
    Add({.message = {0xE0, 0xF5, 0xF4}, .mode = kModeScaled, .input = 3});
    // The record listens on port 3 and the surface on port 5, which keeps the two reasons for an
    // answer apart. The second argument of Match is the port.
    device->data[mizar::hardware::surface::devhdr::kInPort] = 5;
    Rebuild();
    EXPECT_EQ(Match({0xE0, 1, 2}, 3), 4);
    EXPECT_EQ(Match({0xE0, 1, 2}, 5), 1) << "no record listens here, but the surface does";
    EXPECT_EQ(Match({0xE0, 1, 2}, 6), 0);
    ClearAssignments();
    Rebuild();
    // The surface's own port is known even with an empty list, so an event there is told apart
    // from one on a foreign port.
    EXPECT_EQ(Match({0x90, 1, 2}, 5), 1);
}

TEST_F(AssignmentTest, FaderMovesTrackVolumeScaledToItsRange) {
    // Param takes the value, the lowest and the highest value, then optionally the reference and
    // the step. Tracks count from 1 here, while a record's object counts from 0, so object 0 moves
    // track 1.
    Program().params[{TrackRef(1), 7}] = Param(0, 0, 127);
    Add({.object = 0, .memory = 7, .message = {0xE0, 0xF5, 0xF4}, .mode = kModeScaled});
    Rebuild();
    EXPECT_EQ(Match({0xE0, 0x7F, 0x7F}), 4);
    ASSERT_EQ(Program().events.size(), 1u);
    EXPECT_EQ(Program().events[0], (std::pair<int32_t, int32_t>{7, 127}));
    // The low byte comes first: 0x40 x 128 + 0 = 8192 of 16383. Scaled to 0..127 that is 63.5,
    // delivered as 64.
    EXPECT_EQ(Match({0xE0, 0x00, 0x40}), 4);
    EXPECT_EQ(Program().events.back().second, 64);
}

TEST_F(AssignmentTest, FourteenBitPairMatchesOnlyWhenBothArrive) {
    Program().params[{TrackRef(1), 7}] = Param(0, 0, 16383);
    // 0xF4 marks the high seven bits and 0xF5 the low ones, each in a message of its own. The
    // first half has to be remembered until the second arrives: 0x40 x 128 + 1 = 8193.
    Add({.message = {0xB0, 7, 0xF4, 0xB0, 39, 0xF5}, .mode = kModeDirect});
    Rebuild();
    EXPECT_EQ(Match({0xB0, 7, 0x40}), 3) << "the first alone is consumed and kept";
    EXPECT_TRUE(Program().events.empty());
    EXPECT_EQ(Match({0xB0, 39, 0x01}), 4);
    ASSERT_EQ(Program().events.size(), 1u);
    EXPECT_EQ(Program().events[0].second, 0x40 * 128 + 1);
    EXPECT_EQ(SurfaceMaxInputValue(), 16383);
}

TEST_F(AssignmentTest, TwoModeSelectsOnOneEventMoveOnlyTheFirstZone) {
    // Above every zone, so always active. Mode numbers count list-wide: zone 0 has modes 0 and
    // 1, zone 1 has 2 and 3.
    Add({.cls = kClassMode, .object = 1, .message = {0x90, 40, 0x7F}});
    // Answers the same button as the record above but names a mode of the second zone. One event
    // may carry out one mode change, so this record must not act after the first has.
    Add({.cls = kClassMode, .object = 3, .message = {0x90, 40, 0x7F}});
    for (int z = 0; z < 2; ++z) {
        Add({.cls = kClassZone, .object = 0, .memory = 0, .name = "Zone" + std::to_string(z)});
        Add({.cls = kClassModeTitle, .name = "A"});
        Add({.cls = kClassModeTitle, .name = "B"});
    }
    Rebuild();
    EXPECT_EQ(Match({0x90, 40, 0x7F}), 4);
    // The two mode selects take positions 0 and 1. Each zone takes three, so the zones stand at 2
    // and 5.
    Handle zone0 = AssignmentAt(2), zone1 = AssignmentAt(5);
    EXPECT_EQ(AsgMemoryOffset(zone0->data), 1) << "input mode";
    EXPECT_EQ(AsgObject(zone0->data), 1) << "display mode, set by the posted activation";
    EXPECT_EQ(AsgMemoryOffset(zone1->data), 2) << "clamped to its first mode, not moved";
}

TEST_F(AssignmentTest, ModeChangeRefillsTheInputIndexInPlace) {
    Add({.cls = kClassZone, .object = 0, .memory = 0, .name = "Z"});
    // Stands in the zone but above its first mode header, so it stays active in either mode and
    // can switch from Pan, mode 0, to Send, mode 1.
    Add({.cls = kClassMode, .object = 1, .message = {0x90, 41, 0x7F}});
    Add({.cls = kClassModeTitle, .name = "Pan"});
    Program().params[{TrackRef(1), 10}] = Param(0, -64, 63);
    Add({.memory = 10, .message = {0xB0, 16, 0xF5}, .mode = kModeDirect});
    Add({.cls = kClassModeTitle, .name = "Send"});
    Program().params[{TrackRef(1), 28}] = Param(0, 0, 127);
    // Listens to the same controller as the Pan record. Which parameter moves is decided by the
    // zone's input mode alone.
    Add({.memory = 28, .message = {0xB0, 16, 0xF5}, .mode = kModeDirect});
    Rebuild();
    EXPECT_EQ(Match({0xB0, 16, 20}), 4);
    EXPECT_EQ(Program().events.back(), (std::pair<int32_t, int32_t>{10, 20}));
    // Replacing the index would retire the old one and raise this number. A mode change has to be
    // cheaper than that and refill the existing index.
    const int retired = RetiredInputIndexes();
    EXPECT_EQ(Match({0x90, 41, 0x7F}), 4);
    EXPECT_EQ(RetiredInputIndexes(), retired) << "no new snapshot for a refill";
    EXPECT_EQ(Match({0xB0, 16, 30}), 4);
    EXPECT_EQ(Program().events.back(), (std::pair<int32_t, int32_t>{28, 30}));
}

TEST_F(AssignmentTest, RecordsOnOneElementBothFireUnlessOneIsExclusive) {
    Program().params[{TrackRef(1), 7}] = Param(0, 0, 127);
    Program().params[{TrackRef(2), 7}] = Param(0, 0, 127);
    Add({.object = 0, .message = {0xB0, 7, 0xF5}, .feedback = 2, .element = 3});
    Handle second = Add({.object = 1, .message = {0xB0, 7, 0xF5}, .feedback = 2, .element = 3});
    Rebuild();
    EXPECT_EQ(Match({0xB0, 7, 9}), 4);
    EXPECT_EQ(Program().events.size(), 2u);
    // Written straight into the record, so the indexes know nothing of it until the rebuild that
    // follows.
    second->data[asg::kModeFlags] |= kModeExclusive;
    Rebuild();
    EXPECT_EQ(AssignmentIndexCount(kInputIndex), 1);
    EXPECT_EQ(AssignmentIndexCount(kFeedbackIndex), 1);
    // The exclusive record stays, although the other one on the same element comes before it in
    // the list.
    EXPECT_EQ(AssignmentIndexEntry(kFeedbackIndex, 0), second);
    Program().events.clear();
    EXPECT_EQ(Match({0xB0, 7, 10}), 4);
    EXPECT_EQ(Program().events.size(), 1u);
}

TEST_F(AssignmentTest, ZoneModesClampAndActivity) {
    // The four records cover the four places a record can have: above all zones, in a mode without
    // a zone, in a zone above its modes, and in a mode of a zone.
    Handle above = Add({.memory = 7, .message = {0xB0, 1, 0xF5}, .feedback = 1});
    Add({.cls = kClassModeTitle, .name = "orphan"}); // a mode with no zone above it
    Handle orphaned = Add({.memory = 7, .message = {0xB0, 2, 0xF5}, .feedback = 1});
    // The header without a zone already took number 0, which leaves number 1 for M.
    Handle zone = Add({.cls = kClassZone, .object = 9, .memory = 9, .name = "Z"});
    Handle own = Add({.memory = 7, .message = {0xB0, 3, 0xF5}, .feedback = 1});
    Add({.cls = kClassModeTitle, .name = "M"});
    Handle in_mode = Add({.memory = 7, .message = {0xB0, 4, 0xF5}, .feedback = 1});
    Rebuild();
    // Zone Z's only mode is number 1; 9 is clamped to one past it.
    EXPECT_EQ(AsgObject(zone->data), 2);
    EXPECT_EQ(AsgMemoryOffset(zone->data), 2);
    EXPECT_TRUE(above->data[asg::kFlags] & kAsgActive);
    // No zone stands above this mode that could choose it, so its records never become active
    // here.
    EXPECT_FALSE(orphaned->data[asg::kFlags] & kAsgActive);
    EXPECT_TRUE(own->data[asg::kFlags] & kAsgActive);
    // The zone's number 2 lies past its last mode, so none of its modes is on. Just the two active
    // records get into the feedback index.
    EXPECT_FALSE(in_mode->data[asg::kFlags] & kAsgActive);
    EXPECT_EQ(AssignmentIndexCount(kFeedbackIndex), 2);
}

TEST_F(AssignmentTest, FindAssignmentByMaskAndTitles) {
    Add({.cls = kClassZone, .name = "Z1"});
    Add({.memory = 7, .element = 1});
    Add({.cls = kClassZone, .name = "Z2"});
    Add({.memory = 7, .element = 1});
    // A pattern to compare with, not a record of the list. The bits of the mask choose which of
    // its fields count, and the first position that fits is returned.
    Handle t = MakeRecord({.memory = 7, .device = device, .element = 1});
    const uint8_t z2[] = {'Z', '2'};
    EXPECT_EQ(FindAssignment(0x4 | 0x10 | 0x8000, t), 1);
    // Bit 0x200000 brings in the title of the zone around the record. The two records are
    // otherwise alike, so it is the title that leads to position 3 instead of 1.
    EXPECT_EQ(FindAssignment(0x4 | 0x10 | 0x8000 | 0x200000, t, z2, 2), 3);
    EXPECT_EQ(FindAssignment(0x4 | 0x200000, t), -1) << "records in zones pass only a given title";
    mizar::app::HandleFree(t);
}

TEST_F(AssignmentTest, DefaultsInstalledTwiceMakeNoDuplicatesAndSkipSmallAnswers) {
    Handle a = MakeRecord({.cls = kClassModeTitle, .name = "Mixer"});
    Handle b = MakeRecord({.memory = 7, .message = {0xE0, 0xF5, 0xF4}, .mode = kModeScaled, .feedback = 1});
    Handle c = MakeRecord({.cls = kClassMode, .object = 0, .message = {0x90, 40, 0x7F}});
    Bytes damaged(kAssignmentHeadBytes, 0);
    damaged.insert(damaged.end(), {1, 0xFF, 0xFF, 0xFF, 0xFF, 0}); // a length that never ends
    dm->templates13[0] = a->data;
    // The value 1 is an answer, not an address, and has to be sorted out before anything is read
    // through the pointer.
    dm->templates13[1] = reinterpret_cast<const uint8_t*>(intptr_t(1)); // "does not apply here"
    dm->templates13[2] = b->data;
    dm->templates13[3] = damaged.data();
    dm->templates13[4] = c->data;
    // The installer adds the zone for the device by itself. The small answer and the damaged
    // record are passed over without ending the walk, so the template behind them still arrives.
    EXPECT_EQ(InstallModuleDefaultAssignments(device, -1), 4); // zone, mode, fader, mode select
    const uint8_t* d = nullptr;
    uint32_t n = 0;
    ASSERT_TRUE(AssignmentItem(AssignmentAt(0), kItemName, &d, &n));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d), n), "Control Surface: Dispatch Surface");
    ASSERT_TRUE(AssignmentItem(AssignmentAt(2), kItemFlash, &d, &n));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d), n), "@tp");
    EXPECT_TRUE(AssignmentAt(2)->data[asg::kModeFlags] & kModeFromDefaults);
    // The second run finds each record in place already, the zone included, and adds none.
    EXPECT_EQ(InstallModuleDefaultAssignments(device, -1), 0);
    EXPECT_EQ(AssignmentListCount(), 4);
    for (Handle h : {a, b, c})
        mizar::app::HandleFree(h);
}

TEST_F(AssignmentTest, DecodingFormats) {
    // Ways to put a sign into seven bits: format 3 uses bit 6 as the sign, so 41 is -1. Format 1
    // is two's complement, where 7F is -1 and 40 is -64. Format 2 is ones' complement, where 7E is
    // -1. Format 0 has no sign.
    struct Case {
        uint8_t format, byte;
        int32_t value;
    } cases[] = {{3, 0x41, -1}, {1, 0x7F, -1}, {2, 0x7E, -1}, {0, 0x7F, 127}, {3, 0x05, 5}, {1, 0x40, -64}};
    for (const Case& c : cases) {
        ClearAssignments();
        Program().events.clear();
        Program().params[{TrackRef(1), 7}] = Param(64, 0, 127);
        Add({.memory = 7, .message = {0xB0, 16, 0xF5}, .mode = kModeRotate, .format = c.format});
        Rebuild();
        Match({0xB0, 16, c.byte});
        const int32_t moved = ParamValue(1, 7) - 64;
        // Rotate wraps around in the 128 values of the parameter. Unsigned 127 from 64 gives 191,
        // which wraps to 63, a move of -1.
        const int32_t expect = ((64 + c.value) % 128 + 128) % 128 - 64;
        EXPECT_EQ(moved, expect) << int(c.format) << " " << int(c.byte);
    }
}

TEST_F(AssignmentTest, RelativeEncoderByChangeMode) {
    // +3 per detent over 0..2047, R = 128: Coarse 48, Fine 3 x step, Full to the end.
    struct Case {
        // Coarse spreads the range over the resolution: 3 x 2048 / 128 = 48. Fine counts in the
        // parameter's own step, here 5, so three detents make 15. Full ignores the amount and goes
        // to the end in the direction turned.
        int32_t change_mode, expect;
    } cases[] = {{0, 1000 + 48}, {2, 1000 + 3 * 5}, {1, 2047}};
    for (const Case& c : cases) {
        ClearAssignments();
        Program().params[{TrackRef(1), 7}] = Param(1000, 0, 2047, 0, 5);
        StoreSurfaceDeviceSetting(0, 20, c.change_mode);
        Add({.memory = 7, .message = {0xB0, 16, 0xF5}, .mode = kModeRelative, .format = 3});
        Rebuild();
        Match({0xB0, 16, 3});
        EXPECT_EQ(ParamValue(1, 7), c.expect) << c.change_mode;
    }
}

TEST_F(AssignmentTest, ZeroResolutionReadsAs128) {
    // The resolution divides the range, so 0 must not get as far as the division. The result is
    // the same 48 as with 128.
    SurfacePreferences().relative_resolution = 0;
    Program().params[{TrackRef(1), 7}] = Param(1000, 0, 2047);
    Add({.memory = 7, .message = {0xB0, 16, 0xF5}, .mode = kModeRelative, .format = 3});
    Rebuild();
    Match({0xB0, 16, 3});
    EXPECT_EQ(ParamValue(1, 7), 1048);
}

TEST_F(AssignmentTest, ToggleAtTheButtonsValueReturnsToTheReference) {
    Program().params[{TrackRef(1), 7}] = Param(100, 0, 127, 90);
    Add({.memory = 7, .message = {0x90, 10, 0x7F}, .mode = kModeToggle, .factor = 0});
    Add({.memory = 7, .message = {0x90, 11, 0xF5}, .mode = kModeToggle});
    Rebuild();
    // The parameter already has the button's value 100, so the press takes it to its reference 90.
    // The next press finds another value there and sets 100 again.
    Match({0x90, 11, 100});
    EXPECT_EQ(ParamValue(1, 7), 90);
    Match({0x90, 11, 100});
    EXPECT_EQ(ParamValue(1, 7), 100);
}

TEST_F(AssignmentTest, ButtonWithoutValuePositionDeliversOne) {
    Program().params[{TrackRef(1), 10}] = Param(5, 0, 127);
    // The 7F is a fixed byte that has to match, not a value. With no placeholder in the message
    // the press itself counts as 1.
    Add({.memory = 10, .message = {0x90, 12, 0x7F}, .mode = kModeDirect});
    Rebuild();
    Match({0x90, 12, 0x7F});
    EXPECT_EQ(ParamValue(1, 10), 1);
}

TEST_F(AssignmentTest, FlipSwapWithoutPartnerDoesNothing) {
    StoreSurfaceDeviceSetting(0, 0, 2);
    Program().params[{TrackRef(1), 7}] = Param(5, 0, 127);
    // Both records of a swap carry the same flip number and are told apart by their elements.
    // While the partner is missing the event is consumed, but no parameter moves, not even the
    // record's own.
    Add({.memory = 7, .message = {0xB0, 16, 0xF5}, .flip = 1, .element = 1});
    Rebuild();
    EXPECT_EQ(Match({0xB0, 16, 50}), 4);
    EXPECT_TRUE(Program().events.empty());
    Program().params[{TrackRef(1), 10}] = Param(0, -64, 63);
    Add({.memory = 10, .message = {0xB0, 17, 0xF5}, .flip = 1, .element = 2});
    Rebuild();
    Match({0xB0, 16, 50});
    ASSERT_EQ(Program().events.size(), 1u);
    EXPECT_EQ(Program().events[0].first, 10) << "the fader moves its partner's parameter";
}

TEST(SurfaceJoystick, AnglesAndDiversity) {
    InstallFakeProgram();
    struct Case {
        int32_t param, value, angle, diversity;
    } cases[] = {{130, 500, 32, 64}, {131, -500, 64, 64}, {130, 0, 0, 0}};
    for (const Case& c : cases) {
        // The other axis is remembered from call to call. It is forgotten before and after each
        // case, so that a single axis decides the result: X alone to the right gives 32, Y alone
        // at -500 gives 64, a quarter turn further.
        ForgetSurroundCache(1, 1);
        const SurroundResult r = SurroundFromXY(1, 1, c.param, c.value);
        EXPECT_EQ(r.angle, c.angle) << c.param << " " << c.value;
        EXPECT_EQ(r.diversity, c.diversity);
        ForgetSurroundCache(1, 1);
    }
    SurroundFromXY(1, 1, 130, 5000);
    // X stays at its limit from the call before, so the diversity is still full although this call
    // brings a zero for Y.
    EXPECT_EQ(SurroundFromXY(1, 1, 131, 0).diversity, 127) << "full deflection, cached X";
    SurfaceProgramServices() = SurfaceProgram{};
}

TEST_F(AssignmentTest, LearningAnEncoder) {
    struct Case {
        // 65 could be a plain value or one step down. Seen twice in a row after a 1 it speaks for
        // an encoder, while the single jump in the second case leaves the mode direct.
        std::vector<uint8_t> values;
        int mode, format;
    } cases[] = {{{1, 65, 65, 1}, kModeRelative, 3}, {{1, 1, 65}, kModeDirect, 0}};
    for (const Case& c : cases) {
        // The statistics are shared by all records being learned, so the values of one case would
        // otherwise count for the next.
        ResetLearnStatistics();
        Handle h = MakeRecord({.input = 0});
        std::vector<int> modes;
        for (uint8_t v : c.values) {
            const uint8_t msg[3] = {0xB0, 16, v};
            EXPECT_NE(LearnInputMessage(h, msg, 3), 0);
            // Mode and format packed into one number after each message: 30 is relative with the
            // format still open, 33 is relative with format 3.
            modes.push_back(AsgMode(h->data) * 10 + h->data[asg::kFormat]);
        }
        const uint8_t* d = nullptr;
        uint32_t n = 0;
        ASSERT_TRUE(AssignmentItem(h, kItemMessage, &d, &n));
        EXPECT_EQ(Bytes(d, d + n), (Bytes{0xB0, 16, kValueByte}));
        EXPECT_EQ(AsgMode(h->data), c.mode);
        EXPECT_EQ(h->data[asg::kFormat], c.format);
        if (c.values.size() == 4) {
            EXPECT_EQ(modes, (std::vector<int>{0, 0, 30, 33})) << "value, mode, format";
        }
        mizar::app::HandleFree(h);
    }
}

TEST_F(AssignmentTest, LearningAFourteenBitPair) {
    Handle h = MakeRecord({.input = 0});
    for (uint8_t v : {1, 2}) {
        // Controllers 7 and 39 lie 32 apart, which in MIDI makes them the high and low half of one
        // value. The lower number gets the high placeholder, and the pair is learned as scaled.
        const uint8_t msg[6] = {0xB0, 7, v, 0xB0, 39, uint8_t(v + 10)};
        LearnInputMessage(h, msg, 6);
    }
    const uint8_t* d = nullptr;
    uint32_t n = 0;
    ASSERT_TRUE(AssignmentItem(h, kItemMessage, &d, &n));
    EXPECT_EQ(Bytes(d, d + n), (Bytes{0xB0, 7, kHighByte, 0xB0, 39, kValueByte}));
    EXPECT_EQ(AsgMode(h->data), kModeScaled);
    mizar::app::HandleFree(h);
}

TEST(SurfaceCalls, MergeOnlyIntoUntakenEntriesAndRefuseWhenFull) {
    ClearAssignments();
    static int32_t total = 0;
    static int runs = 0;
    total = 0, runs = 0;
    auto add = [](intptr_t, intptr_t, intptr_t c) { total += int32_t(c), ++runs; };
    // Same function and same first two arguments: the third is added to the waiting entry. Ten
    // posts become one call with 10 x 3 = 30.
    for (int i = 0; i < 10; ++i)
        PostSurfaceCall(add, 1, 2, 3, kCallAddC);
    EXPECT_EQ(PendingSurfaceCalls(), 1);
    RunSurfaceCalls();
    EXPECT_EQ(total, 30);
    EXPECT_EQ(runs, 1);
    // Appended calls are not merged, and the queue holds 256. The other 44 of 300 are refused and
    // counted, and none of those waiting is overwritten.
    for (int i = 0; i < 300; ++i)
        PostSurfaceCall(add, i, 0, 1, kCallAppend);
    EXPECT_EQ(PendingSurfaceCalls(), 256);
    EXPECT_EQ(RefusedSurfaceCalls(), 44u);
    RunSurfaceCalls();
    ClearAssignments();
}

TEST(SurfaceCalls, RealtimeMergesRaceTheGuiWithoutLosingCounts) {
    // The refused count has to start from zero, or the sum at the end does not come out.
    ClearAssignments();
    static std::atomic<int64_t> total{0};
    total = 0;
    auto add = [](intptr_t, intptr_t, intptr_t c) { total += c; };
    std::atomic<bool> go{false}, done{false};
    int64_t posted = 0;
    // Plays the realtime side. It waits for the flag so that posting and running overlap from the
    // start, and it counts just the posts that were accepted.
    std::thread rt([&] {
        while (!go) {
        }
        for (int i = 0; i < 200000; ++i)
            if (PostSurfaceCall(add, 7, 0, 1, kCallAddC)) ++posted;
        done = true;
    });
    go = true;
    while (!done)
        RunSurfaceCalls();
    rt.join();
    // Picks up what was posted after the last round of the loop. The plain counter may be read
    // now, because the join has ended the other thread.
    RunSurfaceCalls();
    // A merge into an entry that was already being run would be missing from this total. Accepted
    // posts have to arrive exactly once.
    EXPECT_EQ(total.load(), posted);
    EXPECT_EQ(posted + RefusedSurfaceCalls(), 200000);
    ClearAssignments();
}

TEST_F(AssignmentTest, OldSnapshotsWaitForTheMatcherToLeave) {
    Program().params[{TrackRef(1), 7}] = Param(0, 0, 127);
    Add({.memory = 7, .message = {0xB0, 7, 0xF5}});
    Rebuild();
    // A rebuild from inside a parameter call (the matcher is running): the old one is kept.
    static int retired_inside = -1;
    SurfaceProgramServices().send_parameter_event = [](int32_t, int32_t, int32_t, bool) {
        // Replaces the index while the matcher is still walking through it. The old one may not go
        // before the matcher has left, so it is counted as retired.
        RebuildAssignmentIndexes(1);
        retired_inside = RetiredInputIndexes();
    };
    Match({0xB0, 7, 1});
    EXPECT_EQ(retired_inside, 1);
    // The old index is let go with the calls that run outside the matcher.
    RunSurfaceCalls();
    EXPECT_EQ(RetiredInputIndexes(), 0);
}

} // namespace
