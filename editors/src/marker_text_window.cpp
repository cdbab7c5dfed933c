/*
 * Runs the window that shows either a marker's text in a rich text field or the list of markers,
 * and saves the field back into the song's text block. One field at a time is active; g_active
 * remembers the song and block its text came from, and letting go of a field saves it. Edits set a
 * due time in g_saves, which the idle step of each message delivery checks. marker_proc creates,
 * places or hides the field while the three buttons change the view flags. InstallMarkerTextWindow
 * connects the key commands, the marker services and the change hook.
 */
#include "editors/marker_text_window.h"

#include "editors/event_list_window.h"
#include "editors/goto_marker_dialog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/mouse_input.h"
#include "app/platform/deferred_calls.h"
#include "app/platform/gdi.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "midiengine/transport.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/controls.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/markers.h"
#include "song/model_state.h"
#include "viewengine/cell_grid.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/rich_text.h"
#include "viewengine/spec_window.h"
#include "viewengine/text_fields.h"
#include "viewengine/undo.h"

namespace mizar::editors {

using namespace view;

namespace {

constexpr uint32_t kMarkerTextKey = 0x4D545854;
constexpr uint16_t kMsgIdle1 = 1027, kMsgIdle2 = 1053, kMsgPositionMoved = 1046, kMsgTextSaved = 560,
                   kMsgMarkersChanged = 562;
constexpr uint16_t kPlainFormat = 21, kRichFormat = 22;
constexpr int32_t kStripHeight = 30, kButtonSize = 25, kAheadWhilePlaying = 20480;
constexpr int32_t kButtonX[3] = {7, 38, 74};
constexpr uint32_t kColourAt = 8;
// The style bits of the menu: plain 0, bold 1, italic 2, underline 4 (outline, shadow, condensed
// and extended have no counterpart in the field and are kept only as the menu's choice).
constexpr int kStyleBold = 1, kStyleItalic = 2, kStyleUnderline = 4;

// Holds the song, block and colour noted when the field became active; a save goes by these, not
// by g_view, which may already point to the next block.
ActiveTextFieldState g_active;
// Its member at is the tick time of the pending save, with 0 for none; changed() therefore never
// stores a real due time of 0.
TextSaveSchedule g_saves;
MarkerTextView g_view;
int g_chosen_size = 12, g_chosen_style = 0;

uint32_t now() {
    return g_saves.now_ms ? g_saves.now_ms() : platform::TickCount();
}

struct MarkerTextState : CellGrid<3> {
    using CellGrid::CellGrid;
    gui::HWND field = nullptr;
    bool close_posted = false;
};
MarkerTextState& state();

app::WindowRecord* window_record() {
    return SpecWindow().record && SpecWindow().specs == &state().root ? SpecWindow().record : nullptr;
}

void redraw() {
    if (app::WindowRecord* r = window_record(); r && r->window)
        gui::InvalidateRect(r->window, nullptr, false);
}

gui::Rect field_rect() {
    // The field lies below the 30-pixel strip: a client of 400 by 300 gives 1, 31, 399, 299, and a
    // tiny one still leaves 50 by 19 pixels, so the rectangle is never empty or reversed. Before
    // the window exists its default size is used.
    app::WindowRecord* r = window_record();
    gui::Rect client =
        r && r->window ? gui::GetClientRect(r->window) : gui::Rect{0, 0, kMarkerTextWidth, kMarkerTextHeight};
    // One pixel inside the cell, at least 50 pixels wide.
    return gui::Rect{1, kStripHeight + 1, std::max(client.right - 1, 51),
                     std::max(client.bottom - 1, kStripHeight + 20)};
}

// The one active field: activating another saves and lets go of the one before.
void activate(gui::HWND field, app::WindowRecord* record, int32_t block, uint8_t colour) {
    if (g_active.field == field && field) return;
    // Saves the previous field into its own block, so this must come before g_active is
    // overwritten. A null field stops after this and just deactivates.
    DeactivateTextField();
    if (!field) return;
    g_active.field = field;
    g_active.record = record;
    g_active.song = song::CurrentSong();
    g_active.block = block;
    g_active.colour = colour;
    g_saves.toolbar = true;
    RichTextFocus(field);
}

void create_field() {
    MarkerTextState& s = state();
    app::WindowRecord* r = window_record();
    if (!r || !r->window) return;
    // A window torn down without its close notice (a song closed under it) leaves its field.
    if (s.field && (!gui::IsWindow(s.field) || gui::GetParent(s.field) != r->window)) {
        // The window is gone or another one, so the active state is dropped without a save;
        // DeactivateTextField could read from a field that no longer exists.
        if (g_active.field == s.field) g_active = ActiveTextFieldState{};
        s.field = nullptr;
    }
    // marker_proc calls this on each text pass, so an existing field must return here or the block
    // would be loaded over the user's typing.
    if (s.field) return;
    s.field = RichTextCreate(r->window, field_rect());
    if (!s.field) return;
    uint8_t colour = 0;
    if (!LoadTextBlockIntoField(s.field, g_view.block, &colour))
        RichTextSetPlainText(s.field, g_view.initial);
    g_view.colour = colour;
    // A short text beginning with '*' is a placeholder to type over.
    const std::string text = RichTextGetText(s.field);
    if (!text.empty() && text[0] == '*' && text.size() < 30)
        RichTextSetSelection(s.field, 0, int32_t(text.size()));
    RichTextSetPlainMode(s.field, false);
    activate(s.field, r, g_view.block, g_view.colour);
}

void destroy_field() {
    MarkerTextState& s = state();
    if (!s.field) return;
    // Saving reads the text out of the field, so it has to come before the destruction.
    if (g_active.field == s.field) DeactivateTextField();
    RichTextDestroy(s.field);
    s.field = nullptr;
}

void reload() {
    MarkerTextState& s = state();
    if (!s.field) return;
    // The old text is saved to the block noted in g_active, although g_view.block already names
    // the new one. While the new text loads no field is active, so the change hook would not take
    // it for an edit.
    if (g_active.field == s.field) DeactivateTextField();
    uint8_t colour = 0;
    if (!LoadTextBlockIntoField(s.field, g_view.block, &colour))
        RichTextSetPlainText(s.field, g_view.initial);
    g_view.colour = colour;
    activate(s.field, window_record(), g_view.block, g_view.colour);
}

const char* const kButtonTitles[3] = {"Follow", "List", "Lock"};

void draw_button(int i, int32_t x, int32_t y) {
    const bool on = i == 0 ? g_view.follow : i == 1 ? g_view.list : g_view.read_only;
    app::EraseBox(x, y, kButtonSize + 6, kButtonSize - 6);
    app::FrameBox(x, y, kButtonSize + 6, kButtonSize - 6);
    const int32_t previous = app::SetFontSize(1);
    app::DrawStringSmall(x + 2, y + 2, kButtonTitles[i]);
    app::SetFontSize(previous);
    if (on) app::InvertBox(x + 1, y + 1, kButtonSize + 4, kButtonSize - 8);
}

int32_t cell_handler(int32_t event, int32_t a, int32_t b, SpecEntry* e, uint8_t*) {
    const int i = state().index_of(e);
    if (i < 0) return 0;
    switch (event) {
    case kValueDraw:
        if (Port().drawing) draw_button(i, a, b);
        return 0;
    case kValueClick:
        if (i == 0) g_view.follow = !g_view.follow;
        if (i == 1) ToggleMarkerListView(g_view.list ? 0 : 1);
        if (i == 2) TextFieldReadOnly(g_view.read_only ? 1 : 0);
        redraw();
        return 1;
    default:
        return 0;
    }
}

void close_now(intptr_t, intptr_t, intptr_t) {
    state().close_posted = false;
    if (app::WindowRecord* r = window_record())
        app::CloseWindowRecordNow(reinterpret_cast<intptr_t>(r), 0, 0);
}

void draw_list(int32_t x, int32_t y) {
    const int32_t previous = app::SetFontSize(100);
    const gui::Rect area = field_rect();
    app::EraseBox(x + area.left, y + area.top, area.width(), area.height());
    // The list mode shows the marker events as the event list draws them.
    DrawMarkerListRows(x + area.left, y + area.top + 2, area.width(), area.height() - 2);
    app::SetFontSize(previous);
}

void marker_proc(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    MarkerTextState& s = state();
    // The text view without its block: the window closes itself.
    if (!g_view.list && !song::TextBlockByIndex(g_view.block)) {
        // Posted, not done here, since the walk is still using the window. The list view needs no
        // block and so stays open.
        if (!s.close_posted) s.close_posted = app::PostDeferredCall(close_now);
        return;
    }
    if (Port().drawing) {
        UpdateSystemColors();
        app::EraseBox(x, y, 2000, kStripHeight);
        app::DrawLine(x, y + kStripHeight - 1, x + 2000, y + kStripHeight - 1);
        if (g_view.list) draw_list(x, y);
    }
    if (!g_view.list) {
        // The field is made on demand and moved on every text pass, so it follows the window's
        // size; in list view it is hidden, not destroyed, and keeps its text for the way back.
        create_field();
        if (s.field) {
            RichTextMove(s.field, field_rect(), true);
            gui::ShowWindow(s.field, gui::SW_SHOW);
        }
    } else if (s.field) {
        gui::ShowWindow(s.field, gui::SW_HIDE);
    }
    PortState& port = Port();
    const int16_t cw = port.cell_width, ch = port.cell_height;
    for (int i = 0; i < 3; ++i) {
        port.cell_width = kButtonSize + 6;
        port.cell_height = kButtonSize - 6;
        // The offsets come to 7, 46 and 90 from the strip's left, each button 31 pixels wide, and
        // the info text below starts at 135, past the last one's right edge at 121.
        Walk().leaf(&s.entries[size_t(i)], x + kButtonX[i] + (i ? i * 8 : 0), y + 5, nullptr);
    }
    port.cell_width = cw;
    port.cell_height = ch;
    if (Port().drawing) {
        const int32_t previous = app::SetFontSize(1);
        app::DrawStringSmall(x + kButtonX[2] + 2 * 8 + kButtonSize + 20, y + 10,
                             MarkerInfoLineText().c_str());
        app::SetFontSize(previous);
    }
}

MarkerTextState& state() {
    static MarkerTextState s(cell_handler, marker_proc);
    return s;
}

int32_t marker_content(uint8_t* content, int32_t, int32_t, int32_t, int32_t mode) {
    if (mode == kProcDelivery) {
        // The list ends at code 0. Messages of another song are passed over, or its position would
        // change the text shown here.
        for (const InternalMessage* m = DeliveredMessages(); m->code; ++m) {
            if (m->song != song::CurrentSong()) continue;
            if (m->code == kMsgPositionMoved && g_view.follow) {
                const int32_t p = int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kSongPosition));
                // While playing, the marker is looked up 20480 ahead of the position, so its text
                // shows before it is reached: at 100000 the search is made for 120480.
                MarkerTextFollow(p + (midi::TransportPlaying() ? kAheadWhilePlaying : 0));
            }
            if (m->code == kMsgMarkersChanged && g_view.list) redraw();
        }
        // Every cycle is an idle step of the active field: a due save runs here.
        TextFieldCommand(1);
        return 0;
    }
    if (mode == kProcCloseNotice) destroy_field();
    return RedrawCellWindowOn(content, mode, {kMsgIdle1, kMsgIdle2});
}

std::string title_of(int32_t block) {
    const song::Addr m = song::FindMarkerOfTextBlock(block);
    std::string name = m ? song::MarkerDisplayName(m) : std::string();
    return name.empty() ? "Marker Text" : "Marker Text: " + name;
}

// The field's text in CR LF lines, at most the bytes a block takes.
std::string field_text(gui::HWND field) {
    std::string text = RichTextGetText(field, size_t(kMarkerTextMaxBytes));
    if (text.size() > size_t(kMarkerTextMaxBytes)) text.resize(size_t(kMarkerTextMaxBytes));
    return text;
}

} // namespace

// CR, LF and either pair of the two become one CR LF, so LF CR gives one line end but two LFs give
// two. Tabs and bytes from 32 up stay, other control characters are dropped. A text ending in LF
// keeps that line end; one ending in LF and a byte of 1 loses it.
std::string ConvertLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            const char other = c == '\r' ? '\n' : '\r';
            if (i + 1 < text.size() && text[i + 1] == other) ++i;
            out += "\r\n";
        } else if (c == '\t' || static_cast<unsigned char>(c) >= 32) {
            out += c;
        }
    }
    // Trailing control characters are dropped; so are the line ends they leave.
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0 && text.size() &&
           static_cast<unsigned char>(text.back()) < 32 && text.back() != '\n' && text.back() != '\r')
        out.resize(out.size() - 2);
    return out;
}

ActiveTextFieldState& ActiveTextField() {
    return g_active;
}
TextSaveSchedule& TextSaves() {
    return g_saves;
}
MarkerTextView& MarkerTextWindowView() {
    return g_view;
}

app::WindowRecord* OpenMarkerTextWindow(int32_t block) {
    if (!song::CurrentSong() || !song::TextBlockByIndex(block)) return nullptr;
    MarkerTextState& s = state();
    // An open window is reused: the block is switched first and reload then saves the old text,
    // which g_active still ties to its own block.
    if (app::WindowRecord* open = window_record(); open && g_view.block != block) {
        g_view.block = block;
        reload();
        redraw();
        return open;
    }
    g_view.block = block;
    g_view.list = false;
    s.close_posted = false;
    static std::string title;
    title = title_of(block);
    app::WindowRecord* r = OpenEditorWindow(title.c_str(), &s.root, kMarkerTextKey, 120, 120,
                                            kMarkerTextWidth, kMarkerTextHeight, kSpecWindowOwnPlace);
    if (EditorWindow* w = r ? EditorWindowOfRecord(r) : nullptr)
        SetContentU32(w->content(), content::kProcedure,
                      ContentRef(reinterpret_cast<const void*>(marker_content)));
    if (r && r->window) {
        gui::UpdateWindow(r->window);
        create_field();
    }
    return r;
}

app::WindowRecord* OpenMarkerTextOfMarker(uint32_t marker_event) {
    int32_t block = song::MarkerTextBlockNumber(marker_event);
    if (block < 0) return nullptr;
    return OpenMarkerTextWindow(song::TextBlockForEdit(block));
}

int32_t MarkerTextWindowBlock() {
    return window_record() ? g_view.block : -1;
}

gui::HWND MarkerTextWindowField() {
    return window_record() ? state().field : nullptr;
}

// Returns false and leaves the field alone if the block is missing or its sizes do not hold
// together. The colour may have been set even so, as it is read before the sizes are checked.
bool LoadTextBlockIntoField(gui::HWND field, int32_t block, uint8_t* colour) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr b = s ? song::TextBlockByIndex(block) : 0;
    if (!field || !b || !s->contains(b + 10)) return false;
    const int32_t size = platform::le16(s->ptr(b + song::tb::kSize));
    const int32_t text_at = platform::le16(s->ptr(b + song::tb::kTextStart));
    const int32_t format_at = platform::le16(s->ptr(b + song::tb::kFormatStart));
    const uint16_t kind = platform::le16(s->ptr(b + song::tb::kFormatType));
    if (colour) *colour = s->ptr(b)[kColourAt];
    if (size < 10 || !s->contains(b + uint32_t(size) - 1) || text_at < 10 || text_at > size) return false;
    // The text runs to its terminator, never past the format part or the block.
    const int32_t text_end = std::clamp(format_at, text_at, size);
    // With size 120, text at 10 and format at 80 the text may take up to 70 bytes; strnlen stops
    // at the first zero.
    const char* t = reinterpret_cast<const char*>(s->ptr(b + uint32_t(text_at)));
    const std::string text(t, strnlen(t, size_t(text_end - text_at)));
    if (kind == kRichFormat && format_at >= text_at && format_at < size) {
        // A copy: the song may move while the field takes it.
        std::vector<uint8_t> stream(s->ptr(b + uint32_t(format_at)), s->ptr(b + uint32_t(size - 1)) + 1);
        RichTextSetData(field, stream.data(), stream.size());
        return true;
    }
    // Reached for rich blocks too, when their format offset lies outside the block; they then show
    // their text without format.
    RichTextSetPlainText(field, kind == kPlainFormat ? text : ConvertLineEnds(text));
    return true;
}

bool SaveFieldIntoTextBlock() {
    ActiveTextFieldState& a = g_active;
    // The block number means something in its own song only, so after a song change nothing is
    // saved and false is returned.
    if (!a.field || !a.record || !a.song || a.song != song::CurrentSong() || !song::TextBlockByIndex(a.block))
        return false;
    const std::string text = field_text(a.field);
    song::TextFormat format;
    format.type = kRichFormat;
    format.bytes = RichTextGetData(a.field, size_t(kMarkerTextMaxBytes));
    if (!song::WriteEventTextBlock(a.block, text.c_str(), int32_t(text.size()), &format)) return false;
    // Looked up again, as writing the block may have moved it. The colour goes in separately,
    // since the write above is given just text and format.
    if (const song::Addr b = song::TextBlockByIndex(a.block)) a.song->ptr(b)[kColourAt] = a.colour;
    ++g_saves.saves;
    PostSongMsg(kMsgTextSaved);
    return true;
}

void DeactivateTextField() {
    if (!g_active.field) return;
    // Must run while g_active is still filled. Clearing the due time then keeps an idle step from
    // running a save for a field that has been let go.
    SaveFieldIntoTextBlock();
    g_saves.at = 0;
    g_active = ActiveTextFieldState{};
}

// Carries out one numbered command on the active field and returns 1, or 0 if there is no field,
// the command is unknown or typing is locked. The cases leave by break, not return, or the saved
// drawing context would not be restored.
int TextFieldCommand(int command) {
    ActiveTextFieldState& a = g_active;
    if (!a.field || !a.record) return 0;
    const DrawContextSave saved = PortSaveContext();
    auto changed = [&] {
        g_saves.toolbar = true;
        app::MarkCurrentSongChanged();
        // Each edit pushes the save back by the full delay, so it runs once typing pauses. When
        // the sum wraps to exactly 0 it becomes 1, since 0 means no save is due.
        g_saves.at = now() + kTextSaveDelayMs;
        if (g_saves.at == 0) g_saves.at = 1;
    };
    int result = 1;
    switch (command) {
    case 0:
    case 5:
    case 6:
        if (command == 0) RichTextCut(a.field);
        if (command == 5) RichTextPaste(a.field);
        if (command == 6) RichTextClear(a.field);
        changed();
        // Cut, paste and clear are saved at once.
        g_saves.at = 0;
        SaveFieldIntoTextBlock();
        break;
    case 3:
        if (g_view.read_only && a.field == state().field) {
            result = 0;
            break;
        }
        changed();
        break;
    case 16:
        changed();
        break;
    case 1:
        if (g_saves.toolbar) g_saves.toolbar = false;
        // The signed difference holds across the wrap of the 32-bit tick count: with 5 due and now
        // at 0xFFFFFFF0 it is -21, not yet due, where a plain comparison would save at once.
        if (g_saves.at != 0 && int32_t(now() - g_saves.at) >= 0) {
            g_saves.at = 0;
            SaveFieldIntoTextBlock();
        }
        break;
    case 2:
        g_saves.toolbar = true;
        RichTextFocus(a.field);
        break;
    case 4:
        RichTextCopy(a.field);
        break;
    case 7:
        RichTextSetSelection(a.field, 0, -1);
        break;
    case 11:
    case 12: {
        RichTextFormat f = RichTextGetFormat(a.field);
        if (command == 11) {
            // Takes the first table size not below the chosen one; if all are smaller, the field's
            // present size stays.
            for (int i = 0; i < kRichTextSizeCount; ++i)
                if (kRichTextSizes[i] >= g_chosen_size) {
                    f.size_index = i;
                    break;
                }
        } else {
            // A style of 0 clears all three, 5 gives bold and underline; a bit for another style
            // changes nothing in the field.
            f.bold = g_chosen_style & kStyleBold;
            f.italic = g_chosen_style & kStyleItalic;
            f.underline = g_chosen_style & kStyleUnderline;
        }
        RichTextSetFormat(a.field, f);
        changed();
        break;
    }
    case 15:
        redraw();
        break;
    default:
        result = 0;
        break;
    }
    PortRestoreContext(saved);
    return result;
}

void SizeMenuCommand(int size) {
    g_chosen_size = size;
    TextFieldCommand(11);
}

void StyleMenuCommand(int style) {
    g_chosen_style = style;
    TextFieldCommand(12);
}

void EditMenuCommand(int command) {
    TextFieldCommand(command);
}

// Going to the list saves and releases the field; coming back makes it active again without
// loading, as the hidden field still has the text.
void ToggleMarkerListView(int value) {
    g_view.list = value >= 1;
    if (g_view.list && g_active.field == state().field) DeactivateTextField();
    if (!g_view.list && state().field) activate(state().field, window_record(), g_view.block, g_view.colour);
    redraw();
}

// The flag reads the other way round: 0 locks the text, any other value frees it. Without a field
// just the view's flag changes.
void TextFieldReadOnly(int flag) {
    g_view.read_only = flag == 0;
    if (gui::HWND editor = state().field ? RichTextEditorWindow(state().field) : nullptr)
        gui::SendMessage(editor, gui::EM_SETREADONLY, g_view.read_only ? 1 : 0, 0);
}

// A position without a marker, or a marker without text, leaves the shown text where it is. So
// does the block already shown, which would otherwise be saved and reloaded at every position
// message.
void MarkerTextFollow(int32_t position) {
    if (!window_record() || !g_view.follow) return;
    const song::Addr m = song::FindMarkerAt(position, -2);
    const int32_t block = m ? song::MarkerTextBlockNumber(m) : -1;
    if (block < 0 || block == g_view.block) return;
    g_view.block = block;
    reload();
    static std::string title;
    title = title_of(block);
    if (app::WindowRecord* r = window_record(); r && r->window) gui::SetWindowText(r->window, title);
    redraw();
}

// With five markers this gives 2/5 selected when two are selected and 5 Marker when none is; a
// single marker gives its name.
std::string MarkerInfoLineText() {
    if (!song::CurrentSong()) return {};
    const int count = song::MarkerCount();
    if (count == 1) return song::MarkerDisplayName(song::MarkerByNumber(0));
    int selected = 0;
    for (int i = 0; i < count; ++i)
        if (song::UnitSelected(song::MarkerByNumber(i))) ++selected;
    if (selected) return std::to_string(selected) + "/" + std::to_string(count) + " selected";
    return std::to_string(count) + " Marker";
}

namespace {

// The marker key commands: the parameter is the marker command's code, or the marker's number
// for "Goto Marker Number n".
int marker_key(int a) {
    // Bit 0x200 is answered with 0 and bit 0x100 with whether there is a song, without running
    // anything; otherwise the low byte is the command to run.
    if (a & 0x200) return 0;
    if (a & 0x100) return song::CurrentSong() != nullptr;
    return song::MarkerCommand(a & 0xFF);
}
int goto_marker_key(int a) {
    if (a & 0x200) return 0;
    if (a & 0x100) return song::CurrentSong() && song::GotoMarkerKeyCommand(0x100 | (a & 0xFF)) ? 1 : 0;
    return song::GotoMarkerKeyCommand(a & 0xFF);
}

struct MarkerKey {
    int number, (*handler)(int);
    uint16_t parameter;
};
constexpr MarkerKey kMarkerKeys[] = {
    {513, marker_key, 0},       {528, marker_key, 9},       {514, marker_key, 2},
    {517, marker_key, 3},       {519, marker_key, 4},       {516, marker_key, 6},
    {515, marker_key, 5},       {520, marker_key, 8},       {521, goto_marker_key, 1},
    {522, goto_marker_key, 2},  {523, goto_marker_key, 3},  {524, goto_marker_key, 4},
    {525, goto_marker_key, 5},  {546, goto_marker_key, 6},  {547, goto_marker_key, 7},
    {548, goto_marker_key, 8},  {549, goto_marker_key, 9},  {670, goto_marker_key, 10},
    {671, goto_marker_key, 11}, {672, goto_marker_key, 12}, {673, goto_marker_key, 13},
    {674, goto_marker_key, 14}, {675, goto_marker_key, 15}, {676, goto_marker_key, 16},
    {677, goto_marker_key, 17}, {678, goto_marker_key, 18}, {679, goto_marker_key, 19},
    {680, goto_marker_key, 20},
};

void install_marker_services() {
    song::MarkerServices& m = song::Markers();
    // Services a caller installed already (the tests' own) stay.
    if (!m.goto_marker_dialog) m.goto_marker_dialog = [] { OpenGotoMarkerDialog(); };
    if (!m.open_marker_text)
        m.open_marker_text = [](int number, int) {
            // Below 0: the marker list, shown in the window of the first marker's text.
            const song::Addr marker = song::MarkerByNumber(number < 0 ? 0 : number);
            if (!marker || !OpenMarkerTextOfMarker(marker)) return;
            // Set after the opening, which turns the list off for a newly opened window.
            ToggleMarkerListView(number < 0 ? 1 : 0);
        };
    if (!m.locate) m.locate = [](int32_t position, int) { midi::LocateSongPosition(position, 0); };
    if (!m.post) m.post = [](int code) { view::PostMsg(uint16_t(code)); };
    if (!m.make_undo) m.make_undo = view::MakeUndo;
    if (!m.set_undo_text) m.set_undo_text = view::SetPendingUndoText;
    if (!m.pause_playback_ms) m.pause_playback_ms = midi::PausePlaybackFor;
    if (!m.is_playing)
        m.is_playing = [] {
            song::SongArena* s = song::CurrentSong();
            return s && s->data()[midi::transporthdr::kPlaying] != 0;
        };
}

} // namespace

void InstallMarkerTextWindow() {
    install_marker_services();
    for (const MarkerKey& k : kMarkerKeys)
        view::SetCommandHandler(k.number, k.handler, k.parameter);
    // The hook chains: a change in the active field marks the song changed and sets the due time,
    // then the earlier hook runs for every field. previous is static because a lambda without
    // captures can still reach it, and such a lambda is what converts to the plain function
    // pointer.
    static void (*previous)(gui::HWND) = nullptr;
    static void (*const ours)(gui::HWND) = [](gui::HWND field) {
        if (field == g_active.field) TextFieldCommand(16);
        if (previous) previous(field);
    };
    // Installed once: a second install would make the hook its own predecessor.
    if (app::TextFields().on_change == ours) return;
    previous = app::TextFields().on_change;
    app::TextFields().on_change = ours;
}

} // namespace mizar::editors
