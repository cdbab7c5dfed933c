// The entry field in an event list: keys that move the entry between words and events, the
// field's edit undo, the seam of its child window and the double click that opens it.
#include "app/mouse_input.h"
#include "viewengine/entry_chain.h"
#include "viewengine/hit_test.h"
#include "viewengine/typed_entry.h"
#include "viewengine/value_editing.h"
#include "windows_fixture.h"

#include <filesystem>
#include <string>
#include <vector>

using namespace mizar;
using namespace mizar::view;

namespace {

// Builds an entry with one child: op1 refers to the child, which has to outlive the cell, and op2
// holds the offset of the child's data within the list's data.
SpecEntry Cell(int16_t x, int16_t y, int16_t w, int16_t h, SpecEntry* child, int32_t offset) {
    SpecEntry e;
    e.kind = kSpecSingle;
    e.op1 = SpecOperand::Of(child);
    e.op2 = offset;
    e.x = x, e.y = y, e.width = w, e.height = h;
    return e;
}

// Three events of four bytes whose first byte a number field shows, one line each.
struct EventList {
    // One number entry serves all three cells. Only the cells' offsets 0, 4 and 8 differ, so the
    // same object shows 10, 20 or 30.
    SpecEntry name;
    SpecEntry cells[3];
    SpecEntry list;
    uint8_t events[12] = {10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0};
    // The cells refer to this object's own name and the list to its own cells, so a copied
    // EventList would still refer into the one it was copied from.
    EventList() {
        name.kind = kSpecNumber;
        name.minimum = 0, name.maximum = 127, name.bit_count_minus_one = 7;
        for (int i = 0; i < 3; ++i) cells[i] = Cell(10, int16_t(10 + 20 * i), 40, 14, &name, 4 * i);
        list.kind = kSpecList;
        list.op1 = SpecOperand::Of(cells);
        list.count = 3;
    }
};

// Index of the selected event, 0 to 2. It lives outside the fixture because the routines installed
// in SetUp capture nothing.
int g_selected = 0;
std::vector<std::string> g_calls;

class EntryChainTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        OpenFrameAndSong();
        ResetValueEditing();
        ResetEntryField();
        ResetEntryChain();
        // Swallows the message posted when a field closes. The test of that message sets post back
        // to null.
        EntryField().post = [](uint16_t, int32_t, int32_t, int32_t) {};
        window = OpenWindowOfType(31, -1);
        ASSERT_NE(window, nullptr);
        EditorWindow* w = EditorWindowOfRecord(window);
        // The window now walks the fixture's own entries and bytes instead of its usual ones,
        // which is why TearDown clears root_data.
        w->root.op1 = SpecOperand::Of(&list.list);
        Walk().root_data = list.events;
        // Chain keys are taken only in a content of this type; with another type they answer -1
        // even while a field is open.
        SetContentU16(w->content(), content::kType, kChainedEntryType);
        SetCurrentContent(w->content());
        RunUpdateCycle();
        g_selected = 0;
        g_calls.clear();
        EntryChainRoutines& r = EntryChain().routines;
        r.take_selected = [](bool reselect) {
            g_calls.push_back(reselect ? "reselect" : "selected");
            return true;
        };
        // Next and Down go one event on, and every other mode goes one back. A step outside 0 to 2
        // answers false and leaves the selection as it was: Down from event 2 gives 3 and is
        // refused.
        r.move = [](int mode) {
            g_calls.push_back("move " + std::to_string(mode));
            const int to = (mode == kChainNext || mode == kChainDown) ? g_selected + 1 : g_selected - 1;
            if (to < 0 || to > 2) return false;
            g_selected = to;
            return true;
        };
        // The entry that the chain opens again on the data of the newly selected event.
        EntryChain().object = &list.name;
    }
    void TearDown() override {
        // Ends the entry first, while the event bytes it may write to and its window still exist.
        SpecEndTextEntry();
        ResetEntryField();
        ResetEntryChain();
        Walk().root_data = nullptr;
        ResetValueEditing();
        WindowsTest::TearDown();
    }
    static uint8_t* selected_event();
    EventList list;
    app::WindowRecord* window = nullptr;
};

// The static selected_event has no fixture to read from, so a test that installs it must first
// point g_list at its own list.
EventList* g_list = nullptr;
// Events are four bytes apart: selection 2 gives byte 8, which holds 30.
uint8_t* EntryChainTest::selected_event() {
    return g_list->events + 4 * g_selected;
}

TEST_F(EntryChainTest, KeysMoveTheEntryBetweenEvents) {
    g_list = &list;
    EntryChain().routines.show_selection = &EntryChainTest::selected_event;
    ASSERT_TRUE(SpecEntryReopenAt(&list.name, list.events, 0, 0));
    EXPECT_EQ(EntryField().text, "10");
    // Tab commits and opens the next event's name.
    SpecEntrySetText("55");
    // An answer of 0 means the chain took the key; -1 leaves it to others.
    EXPECT_EQ(SpecEntryChainKey(kKeyTab), 0);
    EXPECT_EQ(list.events[0], 55);
    ASSERT_TRUE(EntryField().open);
    EXPECT_EQ(EntryField().text, "20");
    EXPECT_EQ(g_selected, 1);
    // Down, then Down past the last event closes the field.
    EXPECT_EQ(SpecEntryChainKey(kKeyDown), 0);
    EXPECT_EQ(EntryField().text, "30");
    // The selection is already 2, so move refuses. The key still counts as taken, but the field
    // closes instead of opening again.
    EXPECT_EQ(SpecEntryChainKey(kKeyDown), 0);
    EXPECT_FALSE(EntryField().open);
    // Esc re-selects the list's choice and opens it again.
    EXPECT_EQ(SpecEntryChainKey(kKeyEscape), -1) << "nothing open: Esc is the field's only while typing";
    EntryField().open = false;
    // Reselecting asks take_selected with true and does not move, so the field opens on event 2
    // again and shows 30.
    SpecEntryChainMove(kChainReselect);
    EXPECT_EQ(g_calls.back(), "reselect");
    EXPECT_TRUE(EntryField().open);
    EXPECT_EQ(EntryField().text, "30");
    // At least four openings: the first one on 10, Tab to 20, Down to 30, and the reselect.
    EXPECT_GE(EntryChain().reopened, 4);
}

TEST_F(EntryChainTest, ArrowsAtTheEndsOfTheTextMoveOnlyWithoutSelection) {
    g_list = &list;
    EntryChain().routines.show_selection = &EntryChainTest::selected_event;
    // Starts on the middle event so that there is a neighbour on both sides. Left then goes to 0,
    // and Right in the last case comes back to 1.
    g_selected = 1;
    // The event texts have two digits, so position 0 is the start of the text and 2 its end.
    struct Case {
        int32_t key;
        int32_t start, end; // the selection (start == end: the caret)
        int32_t answer;
    } cases[] = {
        {kKeyLeft, 0, 2, -1},  // a selection: the field's own key
        {kKeyLeft, 1, 1, -1},  // the caret inside the text
        {kKeyRight, 0, 0, -1}, //
        {'a', 0, 0, -1},       // other keys are not taken
        {kKeyLeft, 0, 0, 0},   // at the start: the previous event
        {kKeyRight, 2, 2, 0},  // at the end: the next event
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SpecEntryReopenAt(&list.name, selected_event(), 0, 0));
        EntryField().select_start = c.start, EntryField().select_end = c.end;
        const int before = g_selected;
        EXPECT_EQ(SpecEntryChainKey(c.key), c.answer) << c.key << " " << c.start << "-" << c.end;
        if (c.answer == 0) {
            EXPECT_NE(g_selected, before);
        }
        SpecEndTextEntry();
    }
    // Only editor contents of the event list chain their entries.
    SetContentU16(CurrentContent(), content::kType, 0x2082);
    ASSERT_TRUE(SpecEntryReopenAt(&list.name, selected_event(), 0, 0));
    EXPECT_EQ(SpecEntryChainKey(kKeyTab), -1);
}

TEST_F(EntryChainTest, TabStepsThroughTheWordsOfANameFirst) {
    g_list = &list;
    EntryChain().routines.show_selection = &EntryChainTest::selected_event;
    char buffer[32] = "C3 100 64";
    // The limit of 31 leaves the last byte of the buffer for the terminating zero.
    SpecBeginTextEntry(buffer, 31, nullptr);
    ASSERT_FALSE(EntryField().at_end);
    // The text still has words ahead, so this move stays on the event and the selection index
    // remains 0.
    SpecEntryChainMove(kChainNext);
    // The same event again; its number text has no second word, so the whole of it is selected.
    EXPECT_EQ(g_selected, 0);
    ASSERT_TRUE(EntryField().open);
    EXPECT_EQ(EntryField().select_end - EntryField().select_start, int32_t(EntryField().text.size()));
}

std::string g_child_text;
int g_created = 0, g_destroyed = 0;

TEST_F(EntryChainTest, TheFieldsChildWindowSeamAndUndo) {
    g_created = g_destroyed = 0;
    g_child_text = "typed in the child";
    // With host routines set, opening hands the text and its selection to the child window. All of
    // "abc" is selected at first, hence a length of 3.
    EntryField().host.create = [](int32_t, int32_t, int32_t, int32_t, const std::string& text, int32_t s, int32_t e) {
        ++g_created;
        EXPECT_EQ(text, "abc");
        EXPECT_EQ(e - s, 3);
    };
    EntryField().host.text = [] { return g_child_text; };
    EntryField().host.destroy = [] { ++g_destroyed; };
    char buffer[32] = "abc";
    SpecBeginTextEntry(buffer, 31, nullptr);
    EXPECT_EQ(g_created, 1);
    // Undo is offered after an edit and swaps the text back.
    EXPECT_EQ(SpecEntryUndo(0x100), 0);
    SpecEntrySelectAll(0);
    SpecEntryCut(0);
    EXPECT_EQ(EntryField().text, "");
    EXPECT_EQ(SpecEntryUndo(0x100), 1);
    SpecEntryUndo(0);
    EXPECT_EQ(EntryField().text, "abc");
    ASSERT_TRUE(SpecEndTextEntry());
    EXPECT_EQ(g_destroyed, 1);
    // On closing, the text comes from the child window and not from the field's own "abc".
    EXPECT_STREQ(buffer, "typed in the child");
}

TEST_F(EntryChainTest, ADoubleClickTypesTheValue) {
    ASSERT_TRUE(SpecFocusObject(&list.name, list.events + 4));
    // The click count decides what SpecClickValue does: 2 opens the field and leaves the byte at
    // 20, while 1 does not open it.
    ValueEditing().click_count = 2;
    SpecClickValue();
    ASSERT_TRUE(EntryField().open);
    EXPECT_EQ(EntryField().text, "20");
    EXPECT_EQ(list.events[4], 20) << "not stepped";
    SpecEndTextEntry();
    // A single click steps it.
    ASSERT_TRUE(SpecFocusObject(&list.name, list.events + 4));
    ValueEditing().click_count = 1;
    app::Mouse().lastMouseKeys = 1;
    SpecClickValue();
    EXPECT_FALSE(EntryField().open);
}

TEST_F(EntryChainTest, AClickClosesTheFieldAndTakesTheText) {
    ASSERT_TRUE(SpecEntryReopenAt(&list.name, list.events + 8, 0, 0));
    SpecEntrySetText("77");
    // The cells cover x 10 to 50 and y 10 to 64, so this point hits none of them. The click still
    // closes the field and stores 77 in the third event.
    app::Mouse().lastMousePoint = {200, 100}; // on nothing
    app::Mouse().clickKind = 1;
    SpecHandleMouseDown();
    EXPECT_FALSE(EntryField().open);
    EXPECT_EQ(list.events[8], 77);
}

TEST_F(EntryChainTest, ClosingPostsTheChangeMessageToTheFieldsWindow) {
    // Without a routine of its own, the field's message goes into the pending queue, where the
    // test can read it.
    EntryField().post = nullptr;
    char buffer[8] = "x";
    SpecBeginTextEntry(buffer, 7, nullptr);
    EntryField().change_code = 1101, EntryField().change_subject = 5, EntryField().change_a = 9;
    RunUpdateCycle(); // an empty write buffer
    ASSERT_TRUE(SpecEndTextEntry());
    ASSERT_EQ(Count(PendingMessages(), 1101), 1);
    // The loop has no end check of its own; it relies on the count asserted just above.
    const InternalMessage* m = PendingMessages();
    while (m->code != 1101) ++m;
    EXPECT_EQ(m->target, CurrentContent());
    EXPECT_EQ(m->subject, 5);
    EXPECT_EQ(m->value1, 9);
    EXPECT_EQ(EntryField().change_subject, -4) << "forgotten once posted";
}

TEST_F(EntryChainTest, TheOpenFieldShowsInItsWindow) {
    g_list = &list;
    ASSERT_TRUE(SpecEntryReopenAt(&list.name, list.events + 4, 0, 0));
    // Invalidating and then updating makes the window paint at once, before its picture is taken.
    gui::InvalidateRect(window->window, nullptr, false);
    gui::UpdateWindow(window->window);
    const std::string out = test::TestBinaryDir() + "/test-output";
    std::filesystem::create_directories(out);
    EXPECT_TRUE(gui::GrabWindowToPng(window->window, out + "/entry-field.png"));
}

} // namespace
