// Panels shown as dialogs: which controls a specification makes, where, and how a change in one
// control reaches the others.
#include "viewengine/panel_hosts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "viewengine/popup_list.h"
#include "viewengine/property_sheets.h"
#include "viewengine/value_editing.h"

using namespace mizar::gui;
using namespace mizar::view;

namespace {

void RadioRows(SpecEntry*, int32_t, int32_t, uint8_t*) {}
void TextEntry(SpecEntry*, int32_t, int32_t, uint8_t*) {}

SpecEntry Leaf(uint16_t kind, int16_t x, int16_t y, int16_t w = 100, int16_t h = 16) {
    SpecEntry e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.width = w;
    e.height = h;
    return e;
}

// A group that hands its leaf the byte at `offset` of the panel's record. Value objects take
// their place from their group, so the leaf's geometry moves there.
SpecEntry At(int32_t offset, SpecEntry* leaf, uint16_t extra = 0) {
    SpecEntry g;
    g.kind = uint16_t(kSpecSingle | extra);
    g.op1 = SpecOperand::Of(leaf);
    g.op2 = SpecOperand(offset);
    g.x = leaf->x;
    g.y = leaf->y;
    g.width = leaf->width;
    g.height = leaf->height;
    leaf->x = leaf->y = 0;
    return g;
}

// The record: page, a switch byte, the choice, the chosen list's values, a radio row and a text.
struct Record {
    uint8_t page = 1;
    uint8_t switches = 0;
    uint8_t choice = 1;
    uint8_t lists[3] = {};
    uint8_t radio = 2;
    char text[16] = "Take";
    uint8_t bars = 4;
};

class PanelHosts : public ::testing::Test {
protected:
    Record record;
    std::vector<SpecEntry> leaves, groups;
    SpecEntry list, choice_lists[3], choice_value, choice;
    SpecEntry* choice_heads[3] = {};
    uint8_t choice_counts[3] = {1, 1, 1};
    std::vector<std::string> reports;

    void SetUp() override {
        static char arg0[] = "viewengine_sheets_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(GuiStartup(1, argv));
        Walk().report = [this](const char* a) { reports.push_back(a); };
        SetPanelPaintRoutines(TextEntry, RadioRows);
        leaves.reserve(20);
        groups.reserve(16);

        SpecEntry selector = Leaf(kSpecPopup, 0, 0);
        selector.minimum = 0;
        selector.maximum = 2;
        selector.name_width = 7;
        selector.names = SpecOperand::Text("GeneralAudio  MIDI   ");
        add(0, selector);
        SpecEntry metronome = Leaf(kSpecBitSwitch, 0, 24);
        metronome.op1 = SpecOperand::Text("Metronome");
        metronome.mask = 0x01;
        add(offsetof(Record, switches), metronome);
        SpecEntry click = metronome; // the same bit as a second control
        click.y = 44;
        click.op1 = SpecOperand::Text("Click");
        add(offsetof(Record, switches), click);
        // An adapter without a drawing routine: only the value object behind it makes a control.
        SpecEntry adapter = Leaf(kSpecAdapter, 0, 64);
        SpecEntry behind = Leaf(kSpecBitSwitch, 0, 64);
        behind.op1 = SpecOperand::Text("Count-in");
        behind.mask = 0x02;
        leaves.push_back(adapter);
        leaves.push_back(behind);
        groups.push_back(At(offsetof(Record, switches), &leaves[leaves.size() - 2]));
        SpecEntry radio = Leaf(kSpecPainted, 0, 84);
        radio.op2 = SpecOperand::Of(&RadioRows);
        radio.count = 3;
        radio.name_width = 4;
        radio.names = SpecOperand::Text("Off On  Auto");
        add(offsetof(Record, radio), radio);
        SpecEntry text = Leaf(kSpecPainted, 0, 140);
        text.op2 = SpecOperand::Of(&TextEntry);
        text.data_length = sizeof(Record::text);
        add(offsetof(Record, text), text);

        SpecEntry bars = Leaf(kSpecNumber, 0, 170, 60, 16);
        bars.minimum = 1;
        bars.maximum = 8;
        add(offsetof(Record, bars), bars);

        // A choice of three lists by the choice byte, each with one switch.
        for (int i = 0; i < 3; ++i) {
            SpecEntry sw = Leaf(kSpecBitSwitch, 120, 24);
            sw.op1 = SpecOperand::Text(i == 0 ? "A" : i == 1 ? "B" : "C");
            sw.mask = 0x01;
            leaves.push_back(sw);
            choice_lists[i] = At(int32_t(offsetof(Record, lists) + size_t(i)), &leaves.back());
            choice_heads[i] = &choice_lists[i];
        }
        choice_value = Leaf(kSpecNumber, 0, 0);
        choice_value.minimum = 0;
        choice_value.maximum = 2;
        choice_value.op2 = SpecOperand();
        choice.kind = kSpecChoice;
        choice.op1 = SpecOperand::Of(&choice_value);
        choice.op2 = SpecOperand::Of(&record.choice);
        choice.choice_lists = choice_heads;
        choice.choice_counts = choice_counts;
        groups.push_back(choice);

        list.kind = kSpecList;
        list.op1 = SpecOperand::Of(groups.data());
        list.count = int16_t(groups.size());
    }
    void TearDown() override {
        PropertySheet::CloseAll();
        Msg m;
        while (PeekMessage(&m))
            DispatchMessage(&m);
        Walk().report = nullptr;
        EXPECT_TRUE(reports.empty()) << reports.front();
    }
    void add(size_t offset, const SpecEntry& leaf) {
        leaves.push_back(leaf);
        groups.push_back(At(int32_t(offset), &leaves.back()));
    }
    // The item of `page`'s dialog whose text is `text`.
    static HWND ItemWithText(PanelRecord* r, const std::string& text) {
        for (uint16_t id = kFirstControlId; id < kFirstControlId + kPanelControlSlots; ++id)
            if (r->slots[id - kFirstControlId].entry && GetDlgItemText(r->window, id) == text)
                return GetDlgItem(r->window, id);
        return nullptr;
    }
    static uint16_t IdWithText(PanelRecord* r, const std::string& text) {
        HWND w = ItemWithText(r, text);
        return w ? uint16_t(GetDlgCtrlID(w)) : 0;
    }
};

// The page selector becomes the sheet's tabs (no control of its own, the page starting at the
// top); the current page shows; a change in one control shows in the control of the same bit.
TEST_F(PanelHosts, PageSelectorBecomesTabsAndControlsStayInStep) {
    ASSERT_EQ(OpenPanelWindow("Preferences", &list, reinterpret_cast<uint8_t*>(&record), 30, 30, 400, 300, 0),
              1);
    PanelRecord* page = OpenPanelRecord(&list, reinterpret_cast<uint8_t*>(&record), 1);
    ASSERT_NE(page, nullptr);
    PropertySheet* sheet = PropertySheet::FromWindow(PropertySheet::Find([](void*) { return true; }));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->PageCount(), 3);
    EXPECT_EQ(sheet->CurrentPage(), 1);
    EXPECT_EQ(TabControlItemText(GetDlgItem(sheet->Window(), kSheetTabsId), 2), "MIDI");
    for (const PanelSlot& s : page->slots)
        EXPECT_NE(s.entry, &leaves[0]) << "the page selector made a control";
    const PanelSlot* first = page->Slot(kFirstControlId);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text, std::string("Metronome"));

    const uint16_t metronome = IdWithText(page, "Metronome"), click = IdWithText(page, "Click");
    ASSERT_TRUE(metronome && click);
    EXPECT_EQ(IsDlgButtonChecked(page->window, click), BST_UNCHECKED);
    const int notices = ValueEditing().changes;
    SendMessage(page->window, WM_COMMAND, metronome, 0);
    EXPECT_EQ(record.switches & 1, 1);
    EXPECT_GT(ValueEditing().changes, notices); // the editors hear of it as of any value change
    EXPECT_EQ(IsDlgButtonChecked(page->window, click), BST_CHECKED);

    // Opening again with flag 0x400 brings the open sheet forward at the panel's current page.
    record.page = 2;
    ASSERT_EQ(OpenPanelWindow("Preferences", &list, reinterpret_cast<uint8_t*>(&record), 30, 30, 400, 300,
                              kPanelActivate),
              1);
    EXPECT_EQ(PropertySheet::Count(), 1);
    EXPECT_EQ(sheet->CurrentPage(), 2);
    // Flag 0x800 closes it.
    EXPECT_EQ(OpenPanelWindow("Preferences", &list, reinterpret_cast<uint8_t*>(&record), 0, 0, 400, 300,
                              kPanelCloseOpen),
              1);
}

// A choice of three lists builds all their controls, showing only the chosen list's; an adapter
// yields the one control of the object behind it; radio rows give one button per row, the
// first starting the group; a text entry becomes an edit field holding the record's text.
TEST_F(PanelHosts, ControlsByKind) {
    ASSERT_EQ(OpenPanelDialog("Device", &list, reinterpret_cast<uint8_t*>(&record), 10, 10, 400, 300, 0), 1);
    PanelRecord* r = OpenPanelRecord(&list, reinterpret_cast<uint8_t*>(&record));
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->window, nullptr);
    EXPECT_EQ(r->page, -1);
    ShowWindow(r->window, SW_SHOW);

    for (const char* name : {"A", "B", "C"}) {
        HWND w = ItemWithText(r, name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(IsWindowVisible(w), std::string(name) == "B") << name;
    }

    int adapter_controls = 0;
    for (const PanelSlot& s : r->slots)
        adapter_controls += s.entry == &leaves[3];
    EXPECT_EQ(adapter_controls, 1);
    EXPECT_EQ(IdWithText(r, "Count-in"), IdWithText(r, "Click") + 1);

    const uint16_t off = IdWithText(r, "Off"), on = IdWithText(r, "On"), automatic = IdWithText(r, "Auto");
    ASSERT_TRUE(off && on && automatic);
    EXPECT_EQ(on, off + 1);
    EXPECT_EQ(automatic, off + 2);
    EXPECT_EQ(r->dialog->GroupStart(off), off);
    EXPECT_EQ(r->dialog->GroupStart(automatic), off);
    const PanelSlot* first_row = r->Slot(off);
    const PanelSlot* last_row = r->Slot(automatic);
    EXPECT_EQ(first_row->y, last_row->y); // every row keeps the object's place
    EXPECT_EQ(IsDlgButtonChecked(r->window, automatic), BST_CHECKED);
    SendMessage(r->window, WM_COMMAND, on, 0);
    EXPECT_EQ(record.radio, 1);

    uint16_t edit = 0;
    for (uint16_t id = kFirstControlId; id < kFirstControlId + 40 && !edit; ++id)
        if (r->dialog->KindOf(id) == BuiltDialog::Kind::Edit) edit = id;
    ASSERT_NE(edit, 0);
    EXPECT_EQ(GetDlgItemText(r->window, edit), "Take");

    // Escape closes the dialog (and frees its record).
    SendMessage(r->window, WM_COMMAND, IDCANCEL, 0);
    Msg m;
    while (PeekMessage(&m))
        DispatchMessage(&m);
    EXPECT_EQ(OpenPanelRecord(&list, reinterpret_cast<uint8_t*>(&record)), nullptr);
}

// A plain value becomes the owner-drawn value button: pressing it opens the value's list, and
// the chosen line comes back as the value.
TEST_F(PanelHosts, ValueButtonTakesTheListsChoice) {
    ASSERT_EQ(OpenPanelDialog("Device", &list, reinterpret_cast<uint8_t*>(&record), 10, 10, 400, 300, 0), 1);
    PanelRecord* r = OpenPanelRecord(&list, reinterpret_cast<uint8_t*>(&record));
    ASSERT_NE(r, nullptr);
    uint16_t button = 0;
    for (uint16_t id = kFirstControlId; id < kFirstControlId + 40 && !button; ++id)
        if (r->dialog->KindOf(id) == BuiltDialog::Kind::ListBox) button = id;
    ASSERT_NE(button, 0);
    SendMessage(r->window, WM_COMMAND, WPARAM(button) | (WPARAM(LBN_SETFOCUS) << 16), 0);
    ASSERT_TRUE(IsPopupListOpen());
    EXPECT_EQ(SendMessage(PopupListBox(), LB_GETCURSEL, 0, 0), 3); // the value 4
    SendMessage(PopupListBox(), LB_SETCURSEL, 6, 0);
    SendMessage(PopupListBox(), WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_FALSE(IsPopupListOpen());
    EXPECT_EQ(record.bars, 7);
}

} // namespace
