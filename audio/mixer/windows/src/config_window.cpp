/*
 * Shows one family's configuration block as a table and turns clicks, drags and label edits into
 * changes to that block or to the label tables. The layout selects the records that become rows,
 * titles and cells turn them into text, and a refresh rebuilds the list from the block. Rows carry
 * a channel's type and index, and the event handlers look the channel up again from these. One
 * window state is shared throughout; opening passes its family and view to the menu commands, and
 * a change of either builds the window anew.
 */
#include "audio/mixer/windows/config_window.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "audio/engine/driver_slots.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/insert_slots.h"
#include "audio/mixer/io_labels.h"
#include "audio/mixer/windows/channel_strip.h"
#include "audio/mixer/windows/config_menu.h"
#include "audio/mixer/windows/insert_field.h"
#include "platform/core/byteorder.h"
#include "platform/gui/plain_window.h"

namespace mizar::audio::config {

namespace {

// Two sets of flags meet here. Bits in the block header decide which columns the table has, and
// bits in a channel decide whether that channel fills them: an insert column needs
// kCapInsertsHeader, its cell kCapInserts. Sends split the same way into kCapSends and
// kCapSendFields.
constexpr uint32_t kCapInput = 1u << 1, kCapOutput = 1u << 5, kCapSends = 1u << 24,
                   kCapInsertsHeader = 1u << 26, kCapInserts = 1u << 27, kCapSendFields = 1u << 25,
                   kCapOutputHeader = 1u << 0;
constexpr int kFirstWidth = 118, kInsertWidth = 96, kSendWidth = 82, kGroupGap = 12, kTitleRows = 24;
// Offsets into the header's bytes at kSlotsPerKind, which hold the number of slots for each kind.
constexpr int kSubSend = 0, kSubInsert = 1;

int16_t I16(const uint8_t* p) {
    return int16_t(platform::le16(p));
}
int TypeOf(const uint8_t* r) {
    return I16(r + rec::kType);
}
uint32_t Caps(const uint8_t* r) {
    return platform::le32(r + chn::kFlags);
}
// The use byte is signed, so stored values from 128 to 255 read as negative and count as unused.
bool Used(const uint8_t* r) {
    return int8_t(r[chn::kUse]) > 0;
}
int FamilyOf(const uint8_t* header) {
    return I16(header + hdr::kFamily);
}

// Whether `n` bytes at `p` lie in the block's real bytes (a damaged span can name a sub-item past
// them).
bool InBlock(const uint8_t* header, const uint8_t* p, uint32_t n) {
    // A null pointer fails as well, so a lookup result can be passed straight in. In a block of
    // 500 bytes, 22 bytes at offset 480 would end at 502 and are refused. The 64-bit sum cannot
    // wrap.
    const uint32_t bytes = AudioConfigBlockBytes(header);
    return p && p >= header && uint64_t(p - header) + n <= bytes;
}
// The bytes a send must have inside the block before its text is built.
constexpr uint32_t kSendBytes = 22;

std::string FamilyName(const uint8_t* header) {
    const char* n = AudioDriverFamilyName(FamilyOf(header));
    return n ? n : "";
}

// A label field's text: its bytes up to the first zero, within the field whether terminated or not.
std::string LabelText(const uint8_t* entry, uint32_t at, uint32_t size) {
    const char* p = reinterpret_cast<const char*>(entry + at);
    return std::string(p, strnlen(p, size));
}

// Strips spaces but no other white space; text made of spaces alone comes back empty.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A row names its channel by type and index, which survive the block's moves.
int RowKey(const uint8_t* channel) {
    // The type sits in the upper 16 bits and the index in the lower: type 0x41 with index 3 gives
    // 0x410003. The mask keeps a negative index from spilling into the type, and the list's
    // callbacks restore its sign with an int16_t cast.
    return (TypeOf(channel) << 16) | (I16(channel + rec::kIndex) & 0xffff);
}

// Message 558 to the strips and other windows, with the change flags.
void PostChanged(int32_t flags) {
    if (mixer::AudioConfigMenuHooksOf().post_message) mixer::AudioConfigMenuHooksOf().post_message(flags);
}

// The list, label and check box numbers belong to the current PlainWindow and are assigned again
// whenever one is built. Family, view and tool outlive it, so a reopened window comes back as it
// was.
struct Window {
    std::unique_ptr<gui::PlainWindow> window;
    int list = -1, empty = -1;
    // Family -1 means none has been chosen yet; opening the window replaces it.
    int family = -1, view = kViewAll;
    int tool = kConfigToolArrow, arrow = -1, move = -1;
    std::vector<std::string> titles; // the list's columns as last set
};
Window& W() {
    // Never destroyed: the toolkit is gone by the time static objects are.
    static Window* w = new Window;
    return *w;
}

// The list's column titles (one empty column for a block without any) and their widths.
std::vector<std::string> ColumnTitles(int view, const uint8_t* header) {
    std::vector<std::string> titles = AudioConfigWindowTitles(view, header);
    if (titles.empty()) titles.push_back("");
    return titles;
}
// With 2 insert slots, column 0 takes the layout's first width, columns 1 and 2 the insert width,
// and the rest the send width, the output column included.
std::vector<int> ColumnWidths(size_t columns, const ConfigWindowLayout& l) {
    std::vector<int> widths;
    for (size_t i = 0; i < columns; ++i)
        widths.push_back(i == 0 ? l.first_column : i <= size_t(l.insert_slots) ? kInsertWidth : kSendWidth);
    return widths;
}

// The channel of a table cell when the cell is an insert slot holding a plug-in, else null.
uint8_t* InsertOfCell(int type, int index, int column) {
    uint8_t* header = AudioConfigBlockOfFamily(W().family);
    uint8_t* channel = header ? AudioConfigFind(header, nullptr, type, index) : nullptr;
    if (!channel || !(Caps(channel) & kCapInserts)) return nullptr;
    const uint32_t hcaps = platform::le32(header + hdr::kFlags);
    const int inserts = (hcaps & kCapInsertsHeader) ? header[hdr::kSlotsPerKind + kSubInsert] : 0;
    // Column 0 is the channel itself, so insert slot 0 is in column 1. A column outside the
    // inserts yields null.
    const uint8_t* slot = column >= 1 && column <= inserts
                              ? AudioConfigFind(header, channel, kTypeInsert, column - 1)
                              : nullptr;
    // The size is checked before the plug-in number is read, and a negative number means the slot
    // is empty.
    return slot && platform::le32(slot + rec::kSize) >= ins::kFixedSize && I16(slot + ins::kPlugin) >= 0
               ? channel
               : nullptr;
}

// The Edit menu's commands act on the family and page the window shows.
void SyncMenuState(const Window& w) {
    // The page decides which edit commands report themselves enabled: on the labels page the label
    // resets do and the block commands do not.
    mixer::AudioConfigWindowState& m = mixer::AudioConfigWindow();
    m.family = m.family_shown = w.family;
    m.view = w.view;
    m.page = w.view == kViewLabels ? mixer::kAudioConfigLabelsPage : 0;
    m.layout = 0;
}

// The items the page enables, each refreshing the table after it ran; the undo history items
// stay in the frame's Edit menu.
std::vector<gui::PlainMenuEntry> EditEntries() {
    // Availability is asked once, while the list is built, so SyncMenuState has to run first. A
    // change of view rebuilds the window and with it this list.
    std::vector<gui::PlainMenuEntry> out;
    for (const mixer::AudioConfigMenuItem* i = mixer::AudioConfigMenu(0); i->text; ++i) {
        const std::string text = i->text;
        if (text == "-") {
            // A separator is added only after a real item and never twice in a row. In the label
            // view the block commands drop out, so the list starts directly with the label resets.
            if (!out.empty() && out.back().text != "-") out.push_back({"-", nullptr, {}});
            continue;
        }
        if (!i->handler || i->handler(i->parameter | mixer::kAskEnabled) == 0) continue;
        auto* handler = i->handler;
        const int parameter = i->parameter;
        // The caption ends at the first bar; shortcut and help text are cut off. The handler and
        // parameter are captured by value because the entry outlives this loop.
        out.push_back({text.substr(0, text.find('|')),
                       [handler, parameter] {
                           handler(parameter);
                           AudioConfigWindowRefresh();
                       },
                       {}});
    }
    // With the label resets left out, the separator before them would end the list, so it is
    // dropped.
    if (!out.empty() && out.back().text == "-") out.pop_back();
    return out;
}

} // namespace

// Returns the record to show for a table slot, or null when the slot gives no row in this view.
// The result can be a different record from the one in the slot, since the used view puts a stereo
// pair in the place of its first mono channel.
uint8_t* AudioConfigWindowRow(int view, uint8_t* header, int slot) {
    // The table entry itself and the record it names must lie in the block's real bytes, whatever
    // the header's total and count say.
    const uint32_t bytes = header ? AudioConfigBlockBytes(header) : 0;
    // A null header has 0 bytes and fails the first test, before the type is read through it.
    // Table entries take four bytes, so slot 2 needs 12 bytes after the start of the table.
    if (bytes < hdr::kTable || slot < 0 || TypeOf(header) != kTypeHeader ||
        hdr::kTable + 4 * uint64_t(slot + 1) > bytes)
        return nullptr;
    uint8_t* r = AudioConfigRecordAtSlot(header, slot);
    // A row's cells read the whole channel record: it must lie inside the block's own bytes.
    if (!r || uint64_t(r - header) + chn::kTable > AudioConfigBlockBytes(header)) return nullptr;
    if (!IsChannelType(TypeOf(r)) || platform::le32(r + rec::kSize) < chn::kTable) return nullptr;
    // Its sub-items are found through its table and lie within its span: both inside the block.
    const uint32_t span = std::max(platform::le32(r + rec::kSize), platform::le32(r + chn::kSpan));
    if (uint64_t(r - header) + span > bytes) return nullptr;
    const int type = TypeOf(r), index = I16(r + rec::kIndex);
    // The label view lists just the channels that have an entry in the label table.
    if (view == kViewLabels) return IOLabelEntry(FamilyOf(header), type, index) ? r : nullptr;
    if (view != kViewUsed) return r;
    // Stereo records get no row of their own here; they appear through the slot of their even mono
    // channel.
    if (type & kStereo) return nullptr;
    // Mono 4 looks for stereo 2 and shows that pair if it is in use. Mono 5 is odd, so it appears
    // only when it is in use itself.
    if ((index & 1) == 0) {
        uint8_t* pair = AudioConfigFind(header, nullptr, type + kStereo, index / 2);
        // The pair was found by lookup, not through the checks above, so its size and position are
        // tested before its use byte is read.
        if (pair && platform::le32(pair + rec::kSize) >= chn::kTable &&
            uint64_t(pair - header) + chn::kTable <= AudioConfigBlockBytes(header) && Used(pair))
            return pair;
    }
    return Used(r) ? r : nullptr;
}

// Without a header the default layout comes back, with no rows. The row pointers point into the
// block and hold only until it next moves. Callers that pass 0 for the window's size get the bare
// content size.
ConfigWindowLayout AudioConfigWindowLayout(int view, uint8_t* header, int window_width, int window_height,
                                           int line_height) {
    ConfigWindowLayout l;
    if (!header) return l;
    // A negative count from the block is taken as an empty table.
    const int count = std::max<int>(I16(header + hdr::kCount), 0);
    int last_kind = -1;
    for (int slot = 0; slot < count; ++slot) {
        uint8_t* r = AudioConfigWindowRow(view, header, slot);
        if (!r) continue;
        // Dropping the stereo bit keeps mono and stereo channels of one kind in the same group.
        const int kind = TypeOf(r) & ~kStereo;
        // This counts the boundaries between kinds, not the kinds: rows of two inputs and a bus
        // give 1.
        if (last_kind >= 0 && kind != last_kind) ++l.groups;
        last_kind = kind;
        l.rows.push_back(r);
    }
    l.insert_slots = header[hdr::kSlotsPerKind + kSubInsert];
    l.send_slots = header[hdr::kSlotsPerKind + kSubSend];
    l.first_column = view == kViewLabels ? 100 : 161;
    // Ten rows with a line height of 12 and two boundaries make 10 * 17 + 2 * 12 + 24 = 218,
    // raised to the window's height if that is larger.
    l.content_height =
        std::max(int(l.rows.size()) * (line_height + 5) + l.groups * kGroupGap + kTitleRows, window_height);
    l.content_width =
        std::max(kFirstWidth + l.insert_slots * kInsertWidth + l.send_slots * kSendWidth, window_width);
    return l;
}

// The order set here, input, inserts, output, sends, is the one that the cells and the click
// handler count by. A change to it must be made in all three.
std::vector<std::string> AudioConfigWindowTitles(int view, const uint8_t* header) {
    std::vector<std::string> t;
    if (!header) return t;
    // The label view has four fixed columns, and the handler for changed cells relies on 1 being
    // the driver's name, 2 the long label and 3 the short one.
    if (view == kViewLabels)
        return {FamilyName(header), "Driver's I/O Label", "Long I/O Label", "Short I/O Label"};
    t.push_back("Input  " + FamilyName(header));
    const uint32_t caps = platform::le32(header + hdr::kFlags);
    if (caps & kCapInsertsHeader)
        for (int i = 0; i < header[hdr::kSlotsPerKind + kSubInsert]; ++i)
            t.push_back("Insert " + std::to_string(i + 1));
    if (caps & kCapOutputHeader) t.push_back("Output ");
    if (caps & kCapSends)
        for (int i = 0; i < header[hdr::kSlotsPerKind + kSubSend]; ++i)
            t.push_back("Send " + std::to_string(i + 1));
    return t;
}

// Gives one string per title. A channel that lacks a field still gets an empty string, since a
// skipped one would shift the cells after it under the wrong titles.
std::vector<std::string> AudioConfigWindowCells(int view, const uint8_t* header, const uint8_t* channel) {
    std::vector<std::string> c;
    if (!header || !channel) return c;
    const std::string name = AudioChannelDisplayName(header, channel, false);
    if (view == kViewLabels) {
        char driver[33] = {};
        const auto ask = IOLabels().driver_name;
        // The buffer is emptied again when the hook is missing or declines, so anything it may
        // have written is not shown.
        if (!ask ||
            !ask(FamilyOf(header), TypeOf(channel), I16(channel + rec::kIndex), driver, sizeof driver))
            driver[0] = 0;
        const uint8_t* e = IOLabelEntry(FamilyOf(header), TypeOf(channel), I16(channel + rec::kIndex));
        c = {name, driver, e ? LabelText(e, lbl::kLong, lbl::kLongSize) : std::string(),
             e ? LabelText(e, lbl::kShort, lbl::kShortSize) : std::string()};
        for (std::string& s : c)
            if (s.empty()) s = "-----";
        return c;
    }
    const uint32_t caps = Caps(channel), hcaps = platform::le32(header + hdr::kFlags);
    std::string first = (caps & kCapInput) ? StripIoText(header, channel, StripPart::kInput) + "  " : "";
    c.push_back(first + name);
    if (hcaps & kCapInsertsHeader)
        for (int i = 0; i < header[hdr::kSlotsPerKind + kSubInsert]; ++i) {
            if (!(caps & kCapInserts)) {
                c.push_back("");
                continue;
            }
            // A missing insert and one reaching past the block both read as "none"; the check
            // comes before InsertFieldDescribe looks at the slot.
            if (!InBlock(header, AudioConfigSubItem(const_cast<uint8_t*>(channel), kTypeInsert, i),
                         ins::kFixedSize)) {
                c.push_back("none");
                continue;
            }
            const InsertFieldLook look = InsertFieldDescribe(channel, i);
            c.push_back(look.empty ? "none" : look.name + look.suffix);
        }
    if (hcaps & kCapOutputHeader)
        c.push_back((caps & kCapOutput) ? StripIoText(header, channel, StripPart::kOutput) : "");
    // A send that is missing or reaches past the block leaves its cell blank, unlike an insert.
    if (hcaps & kCapSends)
        for (int i = 0; i < header[hdr::kSlotsPerKind + kSubSend]; ++i)
            c.push_back((caps & kCapSendFields) &&
                                InBlock(header,
                                        AudioConfigSubItem(const_cast<uint8_t*>(channel), kTypeSend, i),
                                        kSendBytes)
                            ? StripSendText(header, channel, i)
                            : "");
    return c;
}

// Only an empty table gets a message, and the view of all components stays silent even then.
std::string AudioConfigWindowEmptyText(int view, const uint8_t* header, const ConfigWindowLayout& layout) {
    if (!layout.rows.empty()) return "";
    if (view == kViewUsed) return "Nothing in use";
    if (view == kViewLabels) return FamilyName(header) + " not in use";
    return "";
}

// Does nothing while the window is closed, so the editing functions can call it without checking.
// It reads the block afresh, so it does not depend on pointers held before a change.
void AudioConfigWindowRefresh() {
    Window& w = W();
    if (!w.window || !w.window->IsOpen()) return;
    uint8_t* header = AudioConfigBlockOfFamily(w.family);
    // The window's size is passed as 0 because rows and slot counts are all that is used here.
    const ConfigWindowLayout l = AudioConfigWindowLayout(w.view, header, 0, 0, 12);
    // A plug-in in the last insert slot opens a spare one: the columns follow the block's slots.
    if (std::vector<std::string> titles = ColumnTitles(w.view, header); titles != w.titles) {
        w.window->SetColumns(w.list, titles, ColumnWidths(titles.size(), l));
        w.titles = std::move(titles);
    }
    std::vector<gui::PlainRow> rows;
    int last_kind = -1;
    for (uint8_t* r : l.rows) {
        const int kind = TypeOf(r) & ~kStereo;
        // An empty row sets each kind of channel apart from the one before.
        if (last_kind >= 0 && kind != last_kind) rows.push_back(gui::PlainRow{{""}, -1, false});
        last_kind = kind;
        gui::PlainRow row;
        row.columns = AudioConfigWindowCells(w.view, header, r);
        row.bold = Used(r);
        row.data = RowKey(r);
        if (w.view == kViewLabels) {
            // The driver's name and the user labels each with the check box that shows them; the
            // labels are edited in place.
            const uint8_t* e = IOLabelEntry(w.family, TypeOf(r), I16(r + rec::kIndex));
            const uint8_t flags = e ? e[lbl::kFlags] : 0;
            // One value per column: -1 for no check box, otherwise its state.
            row.checks = {-1, (flags & kLabelShowDriver) ? 1 : 0, (flags & kLabelShowUser) ? 1 : 0, -1};
            // Bits 2 and 3 stand for the columns of the long and short label; the name and the
            // driver's label cannot be typed over.
            row.editable = (1u << 2) | (1u << 3);
        }
        rows.push_back(row);
    }
    w.window->SetRows(w.list, rows);
    w.window->SetText(w.empty, AudioConfigWindowEmptyText(w.view, header, l));
}

// An open window is shown and refreshed in place. Otherwise a new one is built from the kept
// family, view and tool.
void AudioConfigWindowOpen() {
    Window& w = W();
    // A negative first family, as well as an unset one, ends up as family 0.
    if (w.family < 0) w.family = std::max(AudioDrivers().first_family, 0);
    // This has to precede EditEntries below, whose handlers answer from the state copied here.
    SyncMenuState(w);
    if (w.window && w.window->IsOpen()) {
        w.window->Show();
        AudioConfigWindowRefresh();
        return;
    }
    uint8_t* header = AudioConfigBlockOfFamily(w.family);
    const ConfigWindowLayout l = AudioConfigWindowLayout(w.view, header, 0, 0, 12);
    w.window = std::make_unique<gui::PlainWindow>("Audio Configuration", std::max(l.content_width, 400), 420);
    w.window->NewRow();
    std::vector<gui::PlainMenuEntry> devices;
    for (int f = 0; f < kFamilyCount; ++f) {
        const char* name = AudioDriverFamilyName(f);
        // Families without a name are left out. Those without a block in the song stay selectable,
        // but their names appear in parentheses.
        if (!name || !*name) continue;
        const bool available = AudioConfigBlockOfFamily(f) != nullptr;
        devices.push_back(
            {available ? name : "(" + std::string(name) + ")", [f] { AudioConfigShowFamily(f); }, {}});
    }
    w.window->AddMenuButton("Edit", EditEntries());
    w.window->AddMenuButton("Device", devices);
    // These calls reach the functions of this namespace, which rebuild the window, and not the
    // menu commands of the same name in the mixer namespace.
    w.window->AddMenuButton("View", {{" All Components", [] { AudioConfigSetView(kViewAll); }, {}},
                                     {" Used Components", [] { AudioConfigSetView(kViewUsed); }, {}},
                                     {"-", nullptr, {}},
                                     {" I/O Labels", [] { AudioConfigSetView(kViewLabels); }, {}}});
    // The tool box: the arrow, and the move tool that carries a plug-in to another insert slot.
    w.arrow = w.window->AddCheckBox(
        "Arrow", w.tool == kConfigToolArrow, [](bool) { AudioConfigWindowSetTool(kConfigToolArrow); }, true);
    w.move = w.window->AddCheckBox(
        "Move", w.tool == kConfigToolMove, [](bool) { AudioConfigWindowSetTool(kConfigToolMove); }, true);
    w.empty = w.window->AddLabel("");
    w.window->AddStretch();
    w.window->EndRow();
    w.titles = ColumnTitles(w.view, header);
    w.list = w.window->AddList(w.titles, ColumnWidths(w.titles.size(), l), 0, nullptr);
    w.window->OnCellClicked(w.list, [](int key, int column, int x, int y, uint16_t modifiers) {
        if (W().view != kViewLabels)
            AudioConfigWindowCellClick(key >> 16, int16_t(key & 0xffff), column, x, y,
                                       (modifiers & gui::kPlainCtrl) != 0);
    });
    // The first callback accepts a cell only with the move tool, outside the label view and when
    // the slot holds a plug-in. The second unpacks both row keys and makes the drop.
    w.window->OnCellDropped(
        w.list,
        [](int key, int column) {
            return W().tool == kConfigToolMove && W().view != kViewLabels &&
                   InsertOfCell(key >> 16, int16_t(key & 0xffff), column) != nullptr;
        },
        [](int from, int from_column, int to, int to_column, uint16_t modifiers) {
            AudioConfigWindowDropInsert(from >> 16, int16_t(from & 0xffff), from_column, to >> 16,
                                        int16_t(to & 0xffff), to_column, (modifiers & gui::kPlainCtrl) != 0);
        });
    w.window->OnCellChanged(w.list, [](int key, int column, const std::string& text, int check) {
        const int type = key >> 16, index = int16_t(key & 0xffff);
        if (W().view != kViewLabels) return;
        // A check value of 0 or more reports a check box, and a negative one reports edited text.
        // Column 2 has both, so the value tells them apart.
        if (check >= 0 && (column == 1 || column == 2))
            AudioConfigLabelCheck(W().family, type, index, column == 1 ? kLabelShowDriver : kLabelShowUser,
                                  check != 0, (gui::PlainModifiersHeld() & gui::kPlainCtrl) != 0);
        else if (check < 0 && (column == 2 || column == 3))
            AudioConfigLabelEdited(W().family, type, index, column == 3, text);
        // A refused edit shows the label as it stays.
        AudioConfigWindowRefresh();
    });
    w.window->Show();
    AudioConfigWindowRefresh();
}

// Gives -1 unless the window is open and active. The song copy uses this to choose between one
// family and all of them.
int AudioConfigWindowFrontFamily() {
    const Window& w = W();
    return w.window && w.window->IsOpen() && w.window->IsActive() ? w.family : -1;
}

bool AudioConfigWindowIsOpen() {
    return W().window && W().window->IsOpen();
}

void AudioConfigSetView(int view) {
    Window& w = W();
    if (view == w.view) return;
    // The view is stored before the window goes, because opening reads it to build the menus and
    // columns.
    w.view = view;
    // The columns differ between the table and the label view: the window is built again.
    if (w.window) w.window->Close();
    w.window.reset();
    AudioConfigWindowOpen();
}

// Device names differ in the titles and the number of slots can too, so a new family also gets a
// newly built window.
void AudioConfigShowFamily(int family) {
    Window& w = W();
    if (family == w.family) return;
    w.family = family;
    if (w.window) w.window->Close();
    w.window.reset();
    AudioConfigWindowOpen();
}

// Returns true only when the configuration changed. With 3 inserts, an output and 2 sends, column
// 0 is the input, 1 to 3 the inserts, 4 the output, and 5 and 6 the sends.
bool AudioConfigWindowCellClick(int type, int index, int column, int32_t screen_x, int32_t screen_y,
                                bool ctrl) {
    Window& w = W();
    uint8_t* header = AudioConfigBlockOfFamily(w.family);
    uint8_t* channel = header ? AudioConfigFind(header, nullptr, type, index) : nullptr;
    if (!channel || column < 0 || w.view == kViewLabels) return false;
    const uint32_t caps = Caps(channel), hcaps = platform::le32(header + hdr::kFlags);
    // A kind that the header does not offer counts as 0 slots, so the column ranges close up just
    // as the titles do.
    const int inserts = (hcaps & kCapInsertsHeader) ? header[hdr::kSlotsPerKind + kSubInsert] : 0;
    const int output = (hcaps & kCapOutputHeader) ? 1 : 0;
    const int sends = (hcaps & kCapSends) ? header[hdr::kSlotsPerKind + kSubSend] : 0;
    bool changed = false;
    int32_t flags = 0;
    if (column == 0) {
        if (!(caps & kCapInput)) return false;
        const int32_t v = StripIoMenuPopup(header, channel, StripPart::kInput, screen_x, screen_y, nullptr);
        // A dismissed menu gives kNoChoice, which must not be handed on as a value.
        changed = v != kNoChoice && ChannelIoChanged(w.family, type, index, StripPart::kInput, v);
        // The flags tell the other windows what changed: 8 for an input, 2 for inserts, 16 for an
        // output, 4 for sends.
        flags = 8;
    } else if (column <= inserts) {
        // The move tool carries plug-ins; its clicks open no menu.
        if (!(caps & kCapInserts) || w.tool == kConfigToolMove) return false;
        const InsertFieldAction a =
            InsertFieldClick(channel, column - 1, false, ctrl, screen_x, screen_y, nullptr);
        changed = a == InsertFieldAction::kPluginChosen || a == InsertFieldAction::kBypassToggled;
        flags = 2;
    } else if (column <= inserts + output) {
        if (!(caps & kCapOutput)) return false;
        const int32_t v = StripIoMenuPopup(header, channel, StripPart::kOutput, screen_x, screen_y, nullptr);
        changed = v != kNoChoice && ChannelIoChanged(w.family, type, index, StripPart::kOutput, v);
        flags = 16;
    } else if (column <= inserts + output + sends) {
        if (!(caps & kCapSendFields)) return false;
        // Column 5 with 3 inserts and an output gives 5 - 1 - 3 - 1 = 0, the first send.
        const int slot = column - 1 - inserts - output;
        // Ctrl toggles the mute only where a send exists; on an empty slot it opens the menu like
        // a plain click.
        if (ctrl && AudioConfigSubItem(channel, kTypeSend, slot)) {
            changed = ChannelSendMuteToggle(w.family, type, index, slot);
        } else {
            const int32_t v = StripSendMenuPopup(header, channel, slot, screen_x, screen_y, nullptr);
            changed = v != kNoChoice && ChannelSendDestinationChanged(w.family, type, index, slot, v);
        }
        flags = 4;
    }
    // A click past the last column also ends here, as no branch has set the change.
    if (!changed) return false;
    AudioConfigWindowRefresh();
    PostChanged(flags);
    return true;
}

void AudioConfigWindowSetTool(int tool) {
    Window& w = W();
    // Any value other than the move tool selects the arrow.
    w.tool = tool == kConfigToolMove ? kConfigToolMove : kConfigToolArrow;
    if (!w.window) return;
    // Both boxes are set each time, so the pair shows one choice, and clicking the ticked box
    // leaves it ticked.
    w.window->SetChecked(w.arrow, w.tool == kConfigToolArrow);
    w.window->SetChecked(w.move, w.tool == kConfigToolMove);
}

int AudioConfigWindowTool() {
    return W().tool;
}

// The source cell must hold a plug-in, and the target channel must accept inserts in a column the
// table has. Returns true once the plug-in has been moved or copied.
bool AudioConfigWindowDropInsert(int from_type, int from_index, int from_column, int to_type, int to_index,
                                 int to_column, bool copy) {
    Window& w = W();
    uint8_t* header = AudioConfigBlockOfFamily(w.family);
    if (!header || w.view == kViewLabels) return false;
    uint8_t* from = InsertOfCell(from_type, from_index, from_column);
    uint8_t* to = AudioConfigFind(header, nullptr, to_type, to_index);
    const uint32_t hcaps = platform::le32(header + hdr::kFlags);
    const int inserts = (hcaps & kCapInsertsHeader) ? header[hdr::kSlotsPerKind + kSubInsert] : 0;
    if (!from || !to || !(Caps(to) & kCapInserts) || to_column < 1 || to_column > inserts) return false;
    // An occupied target, the same slot or a width conflict leave the source as it was.
    if (!InsertDropPlugin(from, from_column - 1, to, to_column - 1, copy)) {
        AudioConfigWindowRefresh();
        return false;
    }
    AudioConfigWindowRefresh();
    // The same flag as for a plug-in chosen by a click, so other windows treat both alike.
    PostChanged(2);
    return true;
}

// Returns false when there is no entry or nothing changed, and then posts no message.
bool AudioConfigLabelEdited(int family, int type, int index, bool short_label, const std::string& text) {
    uint8_t* e = IOLabelEntry(family, type, index);
    if (!e) return false;
    const uint32_t at = short_label ? lbl::kShort : lbl::kLong,
                   size = short_label ? lbl::kShortSize : lbl::kLongSize;
    // A label keeps its terminator inside the field, as the names shown from it are read.
    const std::string t = Trimmed(text).substr(0, size - 1);
    // Blanks only, or the same text, leave the entry as it is.
    if (t.empty() || t == LabelText(e, at, size)) return false;
    // Clearing the whole field first removes the tail of a longer old label. The new text is at
    // most size - 1 bytes, so at least one zero remains behind it.
    std::memset(e + at, 0, size);
    std::memcpy(e + at, t.data(), t.size());
    // This replaces the whole byte: a newly typed label is shown, and the check for the driver's
    // name goes off.
    e[lbl::kFlags] = kLabelShowUser;
    PostChanged(1);
    return true;
}

bool AudioConfigLabelCheck(int family, int type, int index, uint8_t bit, bool on, bool ctrl) {
    uint8_t* e = IOLabelEntry(family, type, index);
    // Exactly one of the two known bits is accepted; both together or any other value is refused.
    if (!e || (bit != kLabelShowDriver && bit != kLabelShowUser)) return false;
    // The other bits stay as they were, so both names can be switched on independently.
    e[lbl::kFlags] = uint8_t(on ? (e[lbl::kFlags] | bit) : (e[lbl::kFlags] & ~bit));
    // With Ctrl every entry of the same kind takes the whole flags byte.
    if (ctrl && family >= 0 && family < int(std::size(IOLabels().tables)) && IOLabels().tables[family])
        for (IOLabelRecord& other : IOLabels().tables[family]->entries)
            if (other[lbl::kKind] == e[lbl::kKind]) other[lbl::kFlags] = e[lbl::kFlags];
    // One message covers the change, however many entries Ctrl made it reach.
    PostChanged(1);
    return true;
}

bool AudioConfigWindowSavePicture(const std::string& path) {
    // The open test comes first, so the window pointer is not followed when there is no window.
    return AudioConfigWindowIsOpen() && W().window->SavePicture(path);
}

} // namespace mizar::audio::config
