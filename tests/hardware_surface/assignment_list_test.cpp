// Editing the assignment list: rows and clicks, message and text fields with undo, deleting,
// pasting, learning a moved control and fitting names into a display.
#include <gtest/gtest.h>

#include "assignment_fixture.h"
#include "hardware/surface/assignment_list.h"
#include "hardware/surface/surface_windows.h"
#include "hardware/surface/transfer.h"

// Records are described by designated initializers that leave the rest at its defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace surfacetest;
using namespace mizar::hardware::surface;

namespace {

// Copies the item out, so the result stays good when a later edit changes the record. An item that
// is missing and one of length zero both come back as an empty result.
Bytes Message(Handle h, uint8_t tag = kItemMessage) {
    const uint8_t* d = nullptr;
    uint32_t n = 0;
    if (!AssignmentItem(h, tag, &d, &n)) return {};
    return Bytes(d, d + n);
}
// The whole record, head and items, for comparisons byte for byte. The head also holds list state
// such as the open and selected marks, so two images agree only when that state agrees too.
Bytes Image(Handle h) {
    return Bytes(h->data, h->data + mizar::app::HandleGetSize(h));
}

class AssignmentListTest : public AssignmentTest {
protected:
    void TearDown() override {
        // Learning ends while the list still stands: switching it off may take a record that
        // learned nothing out of the list, and the mode is global, so it would otherwise carry
        // over into the next test.
        SetLearnMode(0);
        AssignmentTest::TearDown();
    }
    // A zone with one mode and n assignment rows of the test device.
    void MakeTree(int n) {
        // Position 0 is the zone, 1 the mode header, and row i stands at i + 2. The record at
        // position k therefore listens to controller 14 + k: position 2 is Fader 1 with controller
        // 16.
        Add({.cls = kClassZone, .name = "Control Surface: Test"});
        Add({.cls = kClassModeTitle, .name = "Mixer"});
        for (int i = 0; i < n; ++i)
            Add({.message = {0xB0, uint8_t(16 + i), kValueByte},
                 .name = "Fader " + std::to_string(i + 1),
                 .flash = "Volume"});
        Rebuild();
    }
    // Positions come out in ascending order whatever the order of the clicks, so the expected
    // lists are written that way too.
    std::vector<int32_t> Selected() {
        std::vector<int32_t> v;
        for (int32_t k = 0; k < AssignmentListCount(); ++k)
            if (AssignmentSelected(k)) v.push_back(k);
        return v;
    }
};

TEST_F(AssignmentListTest, RowsShowTheTreeWithNamesLabelsAndMessages) {
    MakeTree(2);
    AssignmentRowText z = DrawAssignmentRow(0), m = DrawAssignmentRow(1), a = DrawAssignmentRow(2);
    EXPECT_EQ(z.name, "Zone: Control Surface: Test");
    EXPECT_EQ(m.name, "Mode: Mixer");
    EXPECT_EQ(m.indent, 1);
    EXPECT_EQ(a.indent, 2);
    EXPECT_EQ(a.name, "Fader 1");
    EXPECT_EQ(a.flash, "Volume");
    // A fixed byte prints as two hex digits, so controller 16 shows as 10, and the value
    // placeholder prints as Lo7. A blank follows each part, the last one included.
    EXPECT_EQ(a.message, "B0 10 Lo7 ");
    // A closed mode header hides its rows; the open flag is bit 2.
    AssignmentAt(0)->data[asg::kFlags] |= 0x04;
    EXPECT_EQ(VisibleAssignmentRows(), (std::vector<int32_t>{0, 1}));
    // Opening the zone alone brought up just its mode header. The two faders appear once the
    // header itself is open as well.
    AssignmentAt(1)->data[asg::kFlags] |= 0x04;
    EXPECT_EQ(VisibleAssignmentRows(), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST_F(AssignmentListTest, ClicksSelectFromTheAnchor) {
    MakeTree(8);
    ClickAssignmentRow(5, 0, true, false);
    // The plain click on 5 set the anchor. With modifier 0x01 the rows between anchor and click
    // are taken, and the click may lie above the anchor: 5 then 2 gives 2 to 5.
    ClickAssignmentRow(2, 0x01, true, false);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{2, 3, 4, 5}));
    // A plain click drops the range and starts over from the clicked row.
    ClickAssignmentRow(7, 0, true, false);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{7}));
    // Shift while the button is down toggles the range without deselecting.
    ClickAssignmentRow(6, 0x04, true, false);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{6, 7}));
    // The list has ten rows, 0 to 9. A click below the last one neither selects anything nor
    // clears the selection.
    ClickAssignmentRow(99, 0, true, false);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{6, 7}));
    // Keys: Down clicks below the last selected row, Up above the first.
    EXPECT_TRUE(AssignmentListKey(0x28, 0, 10));
    // Rows 6 and 7 were selected, so Down lands on 8 and, without a modifier, leaves just that
    // row. Up with 0x01 then extends from 8 to 7.
    EXPECT_EQ(Selected(), (std::vector<int32_t>{8}));
    EXPECT_TRUE(AssignmentListKey(0x26, 0x01, 10));
    EXPECT_EQ(Selected(), (std::vector<int32_t>{7, 8}));
    // A key the list has no use for is reported as not taken, and the caller can tell the two
    // cases apart by the result.
    EXPECT_FALSE(AssignmentListKey('A', 0, 10));
}

TEST_F(AssignmentListTest, DoubleClickOnAModeHeaderMakesItTheZonesMode) {
    Add({.cls = kClassZone, .object = 0, .name = "Control Surface: Test"});
    Add({.cls = kClassModeTitle, .name = "Mixer"});
    Add({.message = {0xB0, 16, kValueByte}, .name = "Vol"});
    Add({.cls = kClassModeTitle, .name = "Pan"});
    Add({.message = {0xB0, 16, kValueByte}, .name = "Pan"});
    Rebuild();
    // The rows are zone 0, Mixer 1, its record 2, Pan 3 and its record 4. A double click arrives
    // after an ordinary first click, so both are played.
    ClickAssignmentRow(3, 0, true, false);
    ClickAssignmentRow(3, 0, true, true);
    // Mode headers are numbered from 0, not by their row: Pan on row 3 is mode 1. The zone started
    // on mode 0, so a double click without effect would show here.
    EXPECT_EQ(AsgObject(AssignmentAt(0)->data), 1);
}

TEST_F(AssignmentListTest, MessageTextParsing) {
    // Each text is stored, read back as bytes and shown again in its normal form. Blanks, commas
    // and semicolons separate the parts, hex digits and the placeholder words may be in either
    // case, L or lo stands for 0xF5 and H for 0xF4.
    struct Case {
        const char* text;
        Bytes bytes;
        const char* shown;
    } cases[] = {
        {"E0 L H", {0xE0, 0xF5, 0xF4}, "E0 Lo7 Hi7 "},
        {"90 3c lo", {0x90, 0x3C, 0xF5}, "90 3C Lo7 "},
        {"B0 07 L", {0xB0, 0x07, 0xF5}, "B0 07 Lo7 "},
        {"f0,00;66", {0xF0, 0x00, 0x66}, "F0 00 66 "},
        {"123", {0x23}, "23 "}, // a long run keeps its low byte
    };
    MakeTree(1);
    Handle h = AssignmentAt(2);
    for (const Case& c : cases) {
        // One record serves for all the cases, so each store has to replace the previous message
        // completely: after F0 00 66 the last case must leave a single byte, not 23 00 66.
        EXPECT_EQ(StoreMessageText(h, kItemMessage, c.text), 1) << c.text;
        EXPECT_EQ(Message(h), c.bytes) << c.text;
        EXPECT_EQ(MessageText(h, kItemMessage), c.shown) << c.text;
    }
    // The parsed message stops at what the matcher compares.
    std::string longer;
    for (int i = 0; i < 300; ++i)
        longer += "01 ";
    // Starts out true so that the parser has to clear it. A text asks for appending with a leading
    // star, as "*F7" does in the next test, and this one has none.
    bool append = true;
    EXPECT_EQ(ParseMessageText(longer, &append).size(), 256u);
    EXPECT_FALSE(append);
    // An empty text deletes the item.
    EXPECT_EQ(StoreMessageText(h, kItemMessage, "  "), 1);
    EXPECT_TRUE(Message(h).empty());
}

TEST_F(AssignmentListTest, EditsReachEverySelectedRecordAndUndoInOneStep) {
    MakeTree(5);
    // Everything is selected first, then two rows from position 0 are taken out again, the zone
    // and the mode header. The arguments are position, count and on or off. Records 2 to 6 stay
    // selected.
    SelectAllAssignments();
    SetSelectionRange(0, 2, 0);
    // Taken after the selection is made, since the selection mark is part of the image and the
    // comparison at the end runs with the same rows selected.
    std::vector<Bytes> before;
    for (int k = 2; k < 7; ++k)
        before.push_back(Image(AssignmentAt(k)));
    EXPECT_EQ(EditMessageField(kItemMessage, "*F7"), 1);
    // The star appended F7 to each record's own message instead of giving the five records one
    // common message, so the differing controller numbers 16 to 20 are still there.
    for (int k = 2; k < 7; ++k)
        EXPECT_EQ(Message(AssignmentAt(k)), (Bytes{0xB0, uint8_t(14 + k), kValueByte, 0xF7}));
    // Blanks at the end of a typed name are dropped before it is stored.
    EXPECT_EQ(EditTextField(kItemName, "Strip  "), 1);
    EXPECT_EQ(AssignmentItemString(AssignmentAt(4), kItemName), "Strip");
    // Two edits over five records each make two steps, not ten: one field edit is undone as a
    // whole.
    ASSERT_EQ(SurfaceUndoDepth(), 2);
    EXPECT_EQ(NewestSurfaceUndoStep()->name, "Parameter Change");
    // A numeric field: Lo7 Max over the five records, then one undo.
    auto set_max = [](Handle h, intptr_t v) -> int32_t {
        h->data[asg::kLo7Max] = uint8_t(v);
        return 1;
    };
    // Gives the change to 90 a step of its own. The stack is then message, name, 90, and the box
    // adds 100 on top, which is why four undos in all lead back to the first images and a fifth
    // finds nothing.
    RequestSurfaceUndoStep();
    ApplyToSelectedAssignments(set_max, 90);
    // The value comes first, the number of the box row second. The change goes to the whole
    // selection, just like an edit of a text field.
    EXPECT_EQ(AssignmentBoxChanged(100, 5), 1); // the box's Lo7 Max row
    for (int k = 2; k < 7; ++k)
        EXPECT_EQ(AssignmentAt(k)->data[asg::kLo7Max], 100);
    // Coming back to 90 and not to the value the records were made with shows that the two changes
    // to the same byte were not merged.
    EXPECT_TRUE(UndoSurfaceStep());
    for (int k = 2; k < 7; ++k)
        EXPECT_EQ(AssignmentAt(k)->data[asg::kLo7Max], 90);
    EXPECT_TRUE(UndoSurfaceStep());
    EXPECT_TRUE(UndoSurfaceStep());
    EXPECT_TRUE(UndoSurfaceStep());
    for (int k = 2; k < 7; ++k)
        EXPECT_EQ(Image(AssignmentAt(k)), before[size_t(k - 2)]) << k;
    EXPECT_FALSE(UndoSurfaceStep());
}

TEST_F(AssignmentListTest, ClearAndUndoPutTheRecordsBackInPlace) {
    MakeTree(5);
    // The handles themselves are kept, not copies of the bytes: undo has to bring back the very
    // same records, so a cleared record must outlive its removal from the list.
    std::vector<Handle> order(5);
    for (int k = 0; k < 5; ++k)
        order[size_t(k)] = AssignmentAt(k + 2);
    ClickAssignmentRow(3, 0, true, false);
    // Modifier 0x04 adds the clicked row by itself. Rows 3 and 5 are selected and 4 is not, so
    // undo has to put records back in two separate places.
    ClickAssignmentRow(5, 0x04, true, false);
    ClearSelectedAssignmentsCommand();
    EXPECT_EQ(AssignmentListCount(), 5);
    // The former row 4 has moved up into the place of the cleared row 3.
    EXPECT_EQ(AssignmentAt(3), order[2]);
    EXPECT_EQ(NewestSurfaceUndoStep()->name, "Clear");
    EXPECT_TRUE(UndoSurfaceStep());
    ASSERT_EQ(AssignmentListCount(), 7);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(AssignmentAt(k + 2), order[size_t(k)]) << k;
}

TEST_F(AssignmentListTest, DeletingADevicesRecordsDropsLaterZonesModes) {
    Handle other = AddDevice(kDispatchType, 0);
    ASSERT_NE(other, nullptr);
    Add({.cls = kClassZone, .name = "Control Surface: One"});
    Add({.cls = kClassModeTitle, .name = "One"});
    Add({.message = {0xB0, 1, kValueByte}, .name = "a"});
    // Mode numbers run through the whole list: One is 0, Two A is 1 and Two B is 2. Object 2
    // therefore means that this zone shows Two B.
    Add({.cls = kClassZone, .object = 2, .device = other, .name = "Control Surface: Two"});
    Add({.cls = kClassModeTitle, .device = other, .name = "Two A"});
    Add({.cls = kClassModeTitle, .device = other, .name = "Two B"});
    Add({.message = {0xB0, 2, kValueByte}, .device = other, .name = "b"});
    Rebuild();
    DeleteDeviceAssignments(device);
    // The first zone kept only its mode header and went with it.
    ASSERT_EQ(AssignmentListCount(), 4);
    EXPECT_EQ(AssignmentItemString(AssignmentAt(0), kItemName), "Control Surface: Two");
    // Mode One went away, so each later mode counts one less. The zone has to follow from 2 to 1
    // to go on showing Two B; left at 2 it would point past the last mode.
    EXPECT_EQ(AsgObject(AssignmentAt(0)->data), 1);
    DeleteAllAssignments(other); // a device: nothing
    EXPECT_EQ(AssignmentListCount(), 4);
    DeleteAllAssignments(nullptr);
    EXPECT_EQ(AssignmentListCount(), 0);
}

TEST_F(AssignmentListTest, DeletedRecordsWaitForTheMatcherToLeave) {
    Program().params[{TrackRef(1), 7}] = Param(0, 0, 127);
    // Two records answer the same event, so the matcher still has the second one ahead of it when
    // the call made for the first deletes them both.
    Add({.memory = 7, .message = {0xB0, 7, kValueByte}});
    Add({.memory = 7, .message = {0xB0, 7, kValueByte}});
    Rebuild();
    // The records go while the matcher is inside (a parameter call): none is freed yet.
    static int32_t retired_inside = -1;
    SurfaceProgramServices().send_parameter_event = [](int32_t, int32_t, int32_t, bool) {
        // Deletes and counts once, even if the second record should lead to a call as well. The
        // counter is static because the lambda captures nothing, and so it is set back to -1
        // before the match.
        if (retired_inside >= 0) return;
        DeleteAllAssignments(nullptr);
        retired_inside = RetiredAssignmentRecords();
    };
    retired_inside = -1;
    Match({0xB0, 7, 1});
    // Both records have left the list but still exist, because the matcher may yet read them.
    // Freeing them at this point would leave it with dangling handles.
    EXPECT_EQ(retired_inside, 2);
    EXPECT_EQ(AssignmentListCount(), 0);
    EXPECT_EQ(RetiredAssignmentRecords(), 0) << "freed once the matcher left";
}

TEST_F(AssignmentListTest, CopyAndPaste) {
    MakeTree(3);
    SetSelectionRange(2, 2, 1);
    EXPECT_EQ(CopyAssignments(), 2);
    DeselectAllAssignments();
    // Without a selection the paste goes to the end of the list, here positions 5 and 6. The
    // result tells that something was pasted, not how many records: two were copied, yet it is 1.
    EXPECT_EQ(PasteAssignments(-1), 1);
    ASSERT_EQ(AssignmentListCount(), 7);
    // The pasted rows are the selection; otherwise they are byte for byte the copied ones.
    EXPECT_EQ(Selected(), (std::vector<int32_t>{5, 6}));
    // The selected mark sits in the record's own bytes. The pasted rows carry it and the copied
    // ones no longer do, so it has to go before the images can agree.
    DeselectAllAssignments();
    EXPECT_EQ(Image(AssignmentAt(5)), Image(AssignmentAt(2)));
    EXPECT_NE(AssignmentAt(5), AssignmentAt(2));
    // Both pasted records leave in one step, back to the zone, the mode header and three faders.
    EXPECT_TRUE(UndoSurfaceStep());
    EXPECT_EQ(AssignmentListCount(), 5);
    ClearSurfaceClipboard();
    EXPECT_EQ(PasteAssignments(-1), 0);
}

TEST_F(AssignmentListTest, NewRecordGoesAboveTheFirstSelected) {
    MakeTree(2);
    // The second fader, at position 3, is selected. The new record takes that position and pushes
    // the fader down to 4.
    SetSelectionRange(3, 1, 1);
    Handle h = NewAssignment(nullptr, "Current parameter");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(AssignmentPosition(h), 3);
    // The new record replaces the old selection, so the functions that work on selected records
    // reach it at once. The learn test further down finds its record in this way.
    EXPECT_EQ(Selected(), (std::vector<int32_t>{3}));
    const uint8_t* r = h->data;
    EXPECT_EQ(r[asg::kInput], 255);
    EXPECT_EQ(r[asg::kLo7Max], 127);
    EXPECT_EQ(AsgMode(r), kModeScaled);
    EXPECT_EQ(AsgFactor(r), 100);
    EXPECT_EQ(AsgObject(r), -1);
    EXPECT_EQ(AssignmentItemString(h, kItemFlash), "Current parameter");
}

TEST_F(AssignmentListTest, TheBoxShowsTheRowsOfTheSelectionsClass) {
    MakeTree(1);
    Add({.cls = kClassGlobal, .object = 21, .message = {0x90, 0x56, kValueByte}, .name = "Cycle"});
    Rebuild();
    // The box reports visible rows as numbers in its full table. They are turned into labels here
    // so that a failing comparison can be read.
    auto rows = [] {
        std::vector<int> v = VisibleAssignmentBoxRows();
        std::vector<std::string> out;
        for (int r : v)
            out.push_back(AssignmentBoxRows()[r].label);
        return out;
    };
    ClickAssignmentRow(0, 0, true, false);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Class", "Controller name"}));
    EXPECT_EQ(AssignmentBoxValueText(0, AssignmentAt(0)), "Zone title");
    ClickAssignmentRow(3, 0, true, false);
    EXPECT_EQ(rows().size(), 15u); // no Touched, Memory Offset, LS Bit
    EXPECT_EQ(AssignmentBoxValueText(9, AssignmentAt(3)), "Cycle");
    // Two classes: every row, the differing fields marked.
    ClickAssignmentRow(2, 0x01, true, false);
    EXPECT_EQ(rows().size(), size_t(kAssignmentBoxRows));
    const AssignmentSummary s = AssignmentSelectionSummary();
    EXPECT_EQ(s.count, 2);
    EXPECT_EQ(s.first, 2);
    // One bit stands for one field that is not the same in the two records. These are bits 0, 2,
    // 9, 12 and 18; a field on which both agree, such as the mode, leaves its bit clear.
    EXPECT_EQ(s.differ, 0x1u | 0x4 | 0x200 | 0x1000 | 0x40000); // class, message, object, name, flash label
    // A list row for both: Mode to Toggle.
    EXPECT_EQ(AssignmentBoxChanged(kModeToggle, 8), 1);
    EXPECT_EQ(AsgMode(AssignmentAt(2)->data), kModeToggle);
    EXPECT_EQ(AsgMode(AssignmentAt(3)->data), kModeToggle);
    EXPECT_EQ(AssignmentBoxValueText(8, AssignmentAt(3)), "Toggle");
    EXPECT_EQ(AssignmentBoxChanged(1, 16), 1);
    // Other flags share this byte, among them the mark for module defaults, so just the one bit is
    // compared.
    EXPECT_EQ(AssignmentAt(2)->data[asg::kModeFlags] & kModeExclusive, kModeExclusive);
    EXPECT_EQ(AssignmentBoxValueText(7, AssignmentAt(2)), "1.00");
}

// ---- Learning.

class LearnTest : public AssignmentListTest {
protected:
    // Equips the test module with four elements that learning can recognize. A template is a
    // complete record image, filed under the element and a variant number.
    void SetUp() override {
        AssignmentListTest::SetUp();
        // Elements 0 to 2 are 14-bit faders; element 3 is a V-Pot, relative control change 16.
        for (int k = 0; k < 3; ++k) {
            Handle f = MakeRecord({.message = {uint8_t(0xE0 + k), kValueByte, kHighByte}, .name = "Fader"});
            // The module is given a bare pointer to the template, while the record it came from is
            // freed on the next line. The bytes therefore live in a member, which must not be
            // resized while the pointer is in use.
            faders[k] = Image(f);
            mizar::app::HandleFree(f);
            dm->templates1[k][0] = faders[k].data();
        }
        Handle t = MakeRecord({.cls = kClassTrack,
                               .message = {0xB0, 16, kValueByte},
                               .mode = kModeRelative,
                               .format = 3,
                               .name = "V-Pot 1"});
        vpot = Image(t);
        mizar::app::HandleFree(t);
        dm->templates1[3][1] = vpot.data(); // a later variant is asked for too
        // Names for this display are shortened to six characters, so a learned record for
        // "Resonance" gets the label "Res".
        dm->label_width = 6;
        device->data[devhdr::kInPort] = 0;
    }
    // Plays a complete learning pass: a new record, which becomes the selection, then the
    // messages, then learning off. At least one message is needed, because a record that learned
    // nothing is taken out of the list when learning ends.
    Handle Learn(const std::vector<Bytes>& messages) {
        Handle h = NewAssignment(nullptr, "Resonance");
        SetLearnMode(1);
        for (const Bytes& m : messages)
            LearnIncomingMessage(m.data(), int32_t(m.size()));
        SetLearnMode(0);
        return h;
    }
    Bytes vpot, faders[3];
};

TEST_F(LearnTest, StrayNotesAreDroppedAndTheElementCompletesTheRecord) {
    std::vector<Bytes> in;
    for (int i = 0; i < 40; ++i) {
        // The knob turns one step to and fro: 1 is one step up, and 65, hex 41, is one step down
        // in format 3. Two notes are mixed in, so 2 of 42 messages are strays.
        in.push_back({0xB0, 16, uint8_t(i % 2 ? 65 : 1)});
        if (i == 10 || i == 30) in.push_back({0x90, 60, 100});
    }
    Handle h = Learn(in);
    ASSERT_GE(AssignmentPosition(h), 0);
    EXPECT_EQ(Message(h), (Bytes{0xB0, 16, kValueByte}));
    EXPECT_EQ(AsgMode(h->data), kModeRelative);
    EXPECT_EQ(h->data[asg::kFormat], 3);
    EXPECT_EQ(AsgDevice(h->data), SurfaceIdOf(device));
    // The learned message equals the V-Pot's template, which identifies element 3. Device and name
    // come with it, while the label is made from the parameter text "Resonance".
    EXPECT_EQ(AsgElement(h->data), 3u);
    EXPECT_EQ(AssignmentItemString(h, kItemName), "V-Pot 1");
    EXPECT_EQ(AssignmentItemString(h, kItemLabel), "Res");
}

TEST_F(LearnTest, TwoMessagesOfOneTypeRemoveNothing) {
    // Just the last byte differs between the two messages, so the 0 is learned as a fixed byte and
    // the placeholder goes to the end.
    Handle h = Learn({{0xE0, 0, 10}, {0xE0, 0, 20}});
    // Both messages are counted together. With no second type beside them there is no minority to
    // throw out, however few messages there are.
    EXPECT_EQ(LearnHistogramCount(0, 0), 2);
    EXPECT_EQ(Message(h), (Bytes{0xE0, 0, kValueByte}));
    EXPECT_EQ(AsgDevice(h->data), 0u); // no element sends pitch bend
    // Without a matching element there is no control name to take over, so a general one is
    // stored.
    EXPECT_EQ(AssignmentItemString(h, kItemName), "Learned");
}

TEST_F(LearnTest, HeldLearningWithoutAMoveShowsTheHintAndOffDeletes) {
    MakeTree(1);
    Handle h = NewAssignment(nullptr, "Current parameter");
    // Counted with the new record included, so count - 1 below is the list as it was before.
    const int32_t count = AssignmentListCount();
    // Learning that is switched on while this modifier is down lasts as long as the key is held.
    // Releasing it before anything was learned does not end it: the mode stays on and the hint
    // tells what to do.
    SurfaceModifierWord() = 0x04;
    SetLearnMode(1);
    EXPECT_TRUE(LearnWhileHeld());
    SurfaceModifierWord() = 0;
    RefreshLearnMode();
    EXPECT_EQ(LearnMode(), 1);
    EXPECT_TRUE(LearnHintShown());
    EXPECT_EQ(std::string(LearnHintText()),
              "Slowly move a slider,|turn the knob or press a button.|Then disable button \"Learn Message\"");
    // Nothing was learned, so the new record is removed again. That is a normal undoable step, and
    // the handle can still be looked up afterwards, giving a negative position.
    SetLearnMode(0);
    EXPECT_EQ(AssignmentListCount(), count - 1);
    EXPECT_LT(AssignmentPosition(h), 0);
    EXPECT_TRUE(UndoSurfaceStep());
    EXPECT_EQ(AssignmentListCount(), count);
}

TEST_F(LearnTest, TheLearnedMessageStopsAtWhatTheMatcherCompares) {
    std::vector<Bytes> in;
    // The channel and the second byte change with i, so no two messages are alike and the record
    // has to grow. Unlimited, 200 messages of three bytes would need 600 bytes.
    for (int i = 0; i < 200; ++i)
        in.push_back({uint8_t(0x90 | (i & 15)), uint8_t(i), 1});
    NewAssignment(nullptr, nullptr);
    SetLearnMode(1);
    for (const Bytes& m : in)
        LearnIncomingMessage(m.data(), 3);
    Handle h = AssignmentAt(FirstSelectedAssignment());
    EXPECT_LE(Message(h).size(), 256u);
    // The lower bound leaves room for stopping at a whole message: 85 messages of three bytes make
    // 255, and one more would pass 256.
    EXPECT_GT(Message(h).size(), 250u);
    // Many of the messages no longer fit, but the limit is reported once.
    EXPECT_EQ(LearnedMessageLimitReports(), 1);
    SetLearnMode(0);
}

// ---- Dragging elements onto parameter fields.

class DragTest : public LearnTest {
protected:
    // Counts the track records that belong to one element. Headers and records of other classes
    // are left out, so a zone made along the way does not disturb the count.
    int32_t RecordsFor(uint32_t element) {
        int32_t n = 0;
        for (int32_t k = 0; k < AssignmentListCount(); ++k)
            n += AsgElement(AssignmentAt(k)->data) == element &&
                 AsgClass(AssignmentAt(k)->data) == kClassTrack;
        return n;
    }
};

TEST_F(DragTest, FaderOntoTheFaderBankFieldMakesAGroupSettingRecord) {
    // A drop target is recognized by the address of the value its field shows. Here that is
    // setting 2 in the first row of the group settings.
    const uint8_t* cell = reinterpret_cast<const uint8_t*>(GroupSettingsRow(0) + 2);
    SurfaceDropTarget t;
    ASSERT_TRUE(IsDropTarget(nullptr, 0, 0, cell, &t));
    EXPECT_EQ(t.setting, 2);
    Handle h = DropElementOnTarget(device, 0, t, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(AsgClass(h->data), kClassGroupSetting);
    EXPECT_EQ(AsgObject(h->data), 2);
    EXPECT_EQ(AsgMemoryOffset(h->data), 0);
    EXPECT_EQ(Message(h), (Bytes{0xE0, kValueByte, kHighByte}));
    // Another field of the panel makes nothing; neither does a field nobody names.
    ASSERT_TRUE(IsDropTarget(nullptr, 0, 0, reinterpret_cast<const uint8_t*>(GroupSettingsRow(0) + 5), &t));
    // The field is recognized as a target, so the refusal comes from the drop itself: this setting
    // has no record to go with it.
    EXPECT_EQ(DropElementOnTarget(device, 0, t, 0), nullptr);
    uint8_t elsewhere = 0;
    EXPECT_FALSE(IsDropTarget(nullptr, 0, 0, &elsewhere, &t));
}

TEST_F(DragTest, ReplaceLeavesOneRecordForTheControlAddKeepsBoth) {
    // Stands in for the program's lookup from a field to its parameter. It takes whatever it is
    // asked about for the volume of the first track, which is why a null field passes below.
    SurfaceFieldParameterHook() = [](const void*, int32_t, int32_t, const uint8_t*, SurfaceDropTarget* t) {
        t->cls = kClassTrack, t->object = 0, t->memory = 7, t->label = "Volume";
        return true;
    };
    SurfaceDropTarget t;
    ASSERT_TRUE(IsDropTarget(nullptr, 0, 0, nullptr, &t));
    ASSERT_NE(DropElementOnTarget(device, 1, t, 0), nullptr);
    EXPECT_EQ(RecordsFor(1), 1);
    // The element has a record by now, so the drop asks what to do. The answers are given in
    // advance: 2 replaces, 3 adds and 1 cancels. The first drop found no record and had nothing to
    // ask.
    mizar::app::AlertTestAnswers({2});
    Handle replaced = DropElementOnTarget(device, 1, t, 0);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(RecordsFor(1), 1);
    EXPECT_EQ(AssignmentItemString(replaced, kItemFlash), "Volume");
    EXPECT_EQ(replaced->data[asg::kFeedback], 9);
    mizar::app::AlertTestAnswers({3});
    EXPECT_NE(DropElementOnTarget(device, 1, t, 0), nullptr);
    EXPECT_EQ(RecordsFor(1), 2);
    mizar::app::AlertTestAnswers({1});
    // A cancelled drop returns null, changes nothing and leaves no undo step. The undo below
    // therefore reaches the Add before it.
    EXPECT_EQ(DropElementOnTarget(device, 1, t, 0), nullptr);
    EXPECT_EQ(RecordsFor(1), 2);
    // Undo of the Add takes the new record out again.
    EXPECT_TRUE(UndoSurfaceStep());
    EXPECT_EQ(RecordsFor(1), 1);
    // The hook is global. Left in place, it would make later tests accept fields that are no
    // targets.
    SurfaceFieldParameterHook() = nullptr;
    mizar::app::AlertTestReset();
}

TEST_F(DragTest, DoubleClickSelectsTheElementsRecords) {
    Add({.cls = kClassZone, .name = "Control Surface: Test"});
    Add({.cls = kClassModeTitle, .name = "Mixer"});
    Add({.message = {0xB0, 17, kValueByte}, .element = 1, .name = "Other"});
    for (int i = 0; i < 3; ++i)
        Add({.message = {0xB0, 16, kValueByte}, .element = 0, .name = "Control"});
    Rebuild();
    // Starts with everything selected, so the result also proves that rows of other elements are
    // deselected, not just that the right ones are added.
    SelectAllAssignments();
    SelectSurfaceDevice(device);
    // The element is found from its address in the device data. The first one begins right behind
    // the device header, so this is element 0, whose records are rows 3 to 5.
    AssignElementByDrag(device->data + kDeviceHeaderBytes, true);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{3, 4, 5}));
    EXPECT_NE(FindSurfaceWindow(nullptr, (uint32_t(kAssignmentWindow) << 16) | kAnyData | kAnyDevice, nullptr,
                                nullptr),
              nullptr);
    // An address before the first element does nothing.
    DeselectAllAssignments();
    AssignElementByDrag(device->data + 10, true);
    EXPECT_TRUE(Selected().empty());
}

TEST_F(DragTest, OutdatedDefaultsAreInstalledAnewOncePerDevice) {
    Handle t = MakeRecord({.message = {0xB0, 30, kValueByte}, .name = "Default"});
    // The module keeps a pointer to these bytes, so they have to last until the deferred
    // installation has run.
    const Bytes def = Image(t);
    mizar::app::HandleFree(t);
    dm->templates13[0] = def.data();
    Add({.message = {0xB0, 99, kValueByte}, .name = "Stale"});
    const uint16_t version = DeviceModInfo(device)->module_version;
    mizar::platform::put_le16(device->data + devhdr::kDefaultsVersion, 0);
    ReinstallOutdatedDefaults(nullptr);
    // Renewal is put off to a deferred call. Without this line the check below would pass without
    // having tested anything.
    RunSurfaceDeferredCalls();
    EXPECT_EQ(AssignmentListCount(), 1) << "a device with defaults version 0 is left alone";
    mizar::platform::put_le16(device->data + devhdr::kDefaultsVersion, uint16_t(version - 1));
    // Asking twice before the deferred call runs must still lead to a single installation: one
    // default record, and the stale one gone.
    ReinstallOutdatedDefaults(device);
    ReinstallOutdatedDefaults(device);
    RunSurfaceDeferredCalls();
    EXPECT_EQ(mizar::platform::le16(device->data + devhdr::kDefaultsVersion), version);
    int32_t defaults = 0, stale = 0;
    for (int32_t k = 0; k < AssignmentListCount(); ++k) {
        defaults += AssignmentItemString(AssignmentAt(k), kItemName) == "Default";
        stale += AssignmentItemString(AssignmentAt(k), kItemName) == "Stale";
    }
    EXPECT_EQ(defaults, 1);
    EXPECT_EQ(stale, 0);
}

TEST_F(DragTest, InstalledDefaultsKeepTheModulesVersionAndAreNotRenewedForIt) {
    Handle t = MakeRecord({.message = {0xB0, 30, kValueByte}, .name = "Default"});
    const Bytes def = Image(t);
    mizar::app::HandleFree(t);
    dm->templates13[0] = def.data();
    // Starting from 0 shows that installing writes the module's version into the device.
    mizar::platform::put_le16(device->data + devhdr::kDefaultsVersion, 0);
    ASSERT_EQ(InstallModuleDefaultAssignments(device, -1), 2); // the zone and the record
    const uint16_t version = DeviceModInfo(device)->module_version;
    EXPECT_EQ(mizar::platform::le16(device->data + devhdr::kDefaultsVersion), version);
    // Up to date: binding again leaves the records alone (a user's edit survives).
    SetAssignmentItem(AssignmentAt(1), kItemName, reinterpret_cast<const uint8_t*>("Mine"), 4);
    // The device's version now equals the module's, so nothing is renewed. A renewal would bring
    // back the name "Default".
    ReinstallOutdatedDefaults(nullptr);
    RunSurfaceDeferredCalls();
    ASSERT_EQ(AssignmentListCount(), 2);
    EXPECT_EQ(AssignmentItemString(AssignmentAt(1), kItemName), "Mine");
}

TEST(SurfaceMixerDrop, MixerControlsStandForTheirStripParameters) {
    // Volume and pan ignore the value. Sends count up from 28, so send 7 gives 35 and an eighth is
    // refused. A key command hands its number on as the object instead.
    const struct {
        int kind;
        int32_t value;
        bool taken;
        int32_t cls, object, memory;
    } cases[] = {
        {kMixerVolumeControl, 0, true, kClassTrack, 0, 7},
        {kMixerPanControl, 3, true, kClassTrack, 0, 10},
        {kMixerSendControl, 0, true, kClassTrack, 0, 28},
        {kMixerSendControl, 7, true, kClassTrack, 0, 35},
        {kMixerSendControl, 8, false, 0, 0, 0},
        {kMixerInsertControl, 2, true, kClassTrack, 0, 338},
        {kMixerInsertControl, -1, false, 0, 0, 0},
        {kMixerKeyCommandButton, 761, true, kClassKeyCommand, 761, 0},
        {kMixerNoControl, 0, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SurfaceDropTarget t;
        // The frame belongs to the caller and is set before the call, so that a function which
        // resets the whole target would be noticed.
        t.x = 5, t.y = 6, t.width = 7, t.height = 8;
        ASSERT_EQ(AssignmentFromMixerControl(c.kind, c.value, &t), c.taken) << c.kind << " " << c.value;
        if (!c.taken) continue;
        EXPECT_EQ(t.cls, c.cls);
        EXPECT_EQ(t.object, c.object);
        EXPECT_EQ(t.memory, c.memory);
        EXPECT_EQ(t.setting, -1);
        EXPECT_EQ(t.width, 7) << "the caller's frame stays";
    }
}

TEST_F(DragTest, RecordsFollowTheirDevicesInputPort) {
    MakeTree(2);
    // Changing the device's port does not reach the records by itself. Each holds its own copy,
    // which the next call brings up to date.
    device->data[devhdr::kInPort] = 3;
    FollowDeviceInputPort(device);
    EXPECT_EQ(AssignmentAt(2)->data[asg::kInput], 3);
    EXPECT_EQ(AssignmentAt(3)->data[asg::kInput], 3);
}

TEST(SurfaceAbbreviation, NamesFitTheirWidth) {
    // A number at the end outranks the word: "Volume 12" in five places keeps 12, gives up the
    // blank and has three letters left, "Vol12". Outer blanks are dropped, and width 0 gives an
    // empty text.
    struct Case {
        const char* text;
        int width;
        const char* out;
    } cases[] = {
        {"Resonance", 5, "Res"}, {"Volume 12", 5, "Vol12"}, {"Frequency", 6, "Freq"},
        {"  Pan  ", 6, "Pan"},   {"Cutoff", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AbbreviateDisplayName(c.text, c.width), c.out) << c.text;
    for (const char* name :
         {"Oscillator Waveform Sharpness 3", "Filter Envelope Depth 17", "Very Long Name 2048"})
        for (int w = 3; w <= 8; ++w) {
            const std::string s = AbbreviateDisplayName(name, w);
            const std::string n(name), number = n.substr(size_t(TrailingNumberStart(n)));
            EXPECT_LE(int(s.size()), w) << name << " " << w;
            // A number wider than the display cannot be kept whole. For "2048" at width 3 just the
            // length limit is checked, while "17" at width 3 must survive with one letter before
            // it.
            if (int(number.size()) <= w) {
                EXPECT_EQ(s.substr(s.size() - number.size()), number) << name << " " << w << " " << s;
            }
        }
    EXPECT_EQ(TrailingNumberStart("Send 12"), 5);
    // Without a number the result is the length of the text, so taking the rest from there gives
    // an empty string.
    EXPECT_EQ(TrailingNumberStart("Send"), 4);
    EXPECT_STREQ(AbbreviationTable()[kAbbreviations - 1].word, "Waveform");
}

} // namespace
