/*
 * Runs the window that shows a multi instrument's device names, bank, 128 program names and 16
 * channel buttons, and draws the same buttons on the object itself. One shared MultiState holds
 * the object number, the cell positions and a waiting key step; records are looked up again by
 * number through multi(). A walk goes through multi_proc, which lays the cells out, and on to
 * cell_handler, which draws a cell or passes on a click. Clicks store the new value in the song,
 * and a changed program is then handed to the subchannel and sent as MIDI. Key steps wait for
 * multi_content, the window's update procedure.
 */
#include "editors/multi_instrument_window.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/mouse_input.h"
#include "app/platform/deferred_calls.h"
#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "editors/send_events.h"
#include "environment/env_objects.h"
#include "environment/env_subchannels.h"
#include "midifunctions/multi_instrument.h"
#include "midifunctions/program_names.h"
#include "platform/core/byteorder.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "viewengine/cell_grid.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/spec_window.h"
#include "viewengine/value_popups.h"

namespace mizar::editors {

using namespace view;
namespace env = environment;
namespace eo = environment::envobj;
namespace mf = midifunctions;

namespace {

constexpr uint32_t kMultiKey = 0x4D554C54;
// Byte offsets into the object's record. The two names are fixed-width fields, read here as 31 and
// 16 bytes.
constexpr uint32_t kDeviceName = 101, kShortName = 186, kBankValue = 155, kBankType = 175;
constexpr uint32_t kNamesPerColumn = 184;
constexpr uint8_t kNoDrumNames = 0x02; // byte 172: channel 10 does not use the drum kit names
constexpr uint16_t kMsgNameEdited = 523, kMsgRedraw = 522, kMsgSync1 = 1027, kMsgSync2 = 1053;
constexpr int32_t kTextSize = 100;
// Cell numbers index both the grid's entries and MultiState::spots: fields 0 to 3, buttons 4 to
// 19, names 20 to 147 and the bank message menu at 148. The menu lies above the names, so a test
// for index >= kFirstName matches it as well and has to come after the test for the menu.
constexpr int kCellDevice = 0, kCellShort = 1, kCellBank = 2, kCellDrums = 3, kFirstButton = 4,
              kFirstName = kFirstButton + 16, kCellBankMessage = kFirstName + 128,
              kCellCount = kCellBankMessage + 1;
constexpr uint8_t kCustomBankMessages = 255, kSoundFontBankType = 1;
constexpr int32_t kButtonsX = 412, kButtonsY = 4, kGridX = 8, kGridWidth = 484, kFieldX = 130;

// The line height of the window's text size: the rows follow the font.
int32_t row_height() {
    // The height is measured at the window's own text size, then the caller's size is put back, so
    // this can be called in the middle of drawing. The result is never below 13.
    const int32_t previous = app::SetFontSize(kTextSize);
    const int32_t h = std::max<int32_t>(13, app::Gdi().line_height);
    app::SetFontSize(previous);
    return h;
}
int32_t grid_top() {
    // Three field rows with a gap of 4 each, plus the upper margin of 6: at a row height of 13 the
    // grid starts at 57.
    return 3 * (row_height() + 4) + 6;
}

// A cell's place relative to the window's origin. The height is left out because multi_proc
// derives it: 10 for a button, the row height for the rest.
struct Spot {
    int16_t x = 0, y = 0, width = 0;
};

// The window's single state. Its root also serves as identity: the window counts as open while
// SpecWindow().specs points to it.
struct MultiState : CellGrid<kCellCount> {
    using CellGrid::CellGrid;
    Spot spots[kCellCount];
    int32_t object = -1;
    // A program step from the keyboard that waits for the next update; 0 means none.
    int pending_step = 0;
    // Each flag is set while its deferred call is queued, so that repeated walks do not queue a
    // second one.
    bool close_posted = false, grow_posted = false;
};
// Declared ahead because the definition needs cell_handler and multi_proc, which use the state
// themselves.
MultiState& state();

// Turns an object number into its record, or null when there is no song, the number is negative,
// the type is another one, or the record's leading length word is below 202, the end of the short
// name. Callers keep the number and ask again, since an object can go away between two events.
uint8_t* multi(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr a = s && n >= 0 ? env::EnvObjectOfSong(s, n) : 0;
    uint8_t* p = a ? s->ptr(a) : nullptr;
    return p && p[eo::kType] == env::kEnvTypeMultiInstrument && platform::le16(p) >= kShortName + 16
               ? p
               : nullptr;
}

std::string field(const uint8_t* p, uint32_t at, size_t n) {
    std::string t(reinterpret_cast<const char*>(p + at), n);
    // Without a terminator find gives npos and the minimum keeps all n characters, so a completely
    // filled field is read correctly.
    t.resize(std::min(t.find('\0'), t.size()));
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

int names_per_column(const uint8_t* p) {
    const int n = platform::le16(p + kNamesPerColumn);
    // A count outside 1 to 128 falls back to 16, which also keeps lay_out from dividing by zero.
    return n >= 1 && n <= 128 ? n : 16;
}

int current_program(const uint8_t* p) {
    // The program is the low seven bits. Bit 7 carries something separate, and the writers below
    // preserve it.
    return p[mf::names::kProgramWord] & 0x7F;
}

// Computes the place of each cell from the font and the object's column length. A null record is
// allowed and gets 16 names per column. The SoundFont test reads state().object, so that must be
// set before the call.
void lay_out(const uint8_t* p) {
    MultiState& s = state();
    const int32_t r = row_height();
    s.spots[kCellDevice] = {kFieldX, 6, 270};
    s.spots[kCellShort] = {kFieldX, int16_t(6 + r + 4), 140};
    // Without the bank message menu beside it (a SoundFont device) the bank field takes its room.
    const bool soundfont = !mf::SoundFontDeviceOf(s.object).empty();
    // 270 is the menu's offset of 120 plus its width of 150, so the wide field ends where the menu
    // would; 116 leaves a gap of 4 before the menu.
    s.spots[kCellBank] = {kFieldX, int16_t(6 + 2 * (r + 4)), int16_t(soundfont ? 270 : 116)};
    s.spots[kCellBankMessage] = {kFieldX + 120, int16_t(6 + 2 * (r + 4)), 150};
    for (int k = 0; k < 16; ++k)
        s.spots[kFirstButton + k] = {int16_t(kButtonsX + 20 * (k % 4)), int16_t(kButtonsY + 14 * (k / 4)),
                                     16};
    // Column by column, names-per-column names each.
    const int per = p ? names_per_column(p) : 16;
    // Rounds up so that a partly filled last column still gets room: 20 names per column give 147
    // / 20 = 7 columns, each (484 - 8) / 7 = 68 wide.
    const int columns = (128 + per - 1) / per;
    const int16_t width = int16_t((kGridWidth - 8) / std::max(columns, 1));
    const int32_t top = grid_top() + r + 2;
    for (int i = 0; i < 128; ++i)
        s.spots[kFirstName + i] = {int16_t(kGridX + 4 + width * (i / per)), int16_t(top + r * (i % per)),
                                   int16_t(width - 2)};
    // The lowest cell of the window; multi_proc takes the needed height from it.
    s.spots[kCellDrums] = {8, int16_t(top + r * per + 6), 320};
}

void redraw() {
    // The spec window may be showing another editor by now, so the root is compared before
    // anything is invalidated.
    if (app::WindowRecord* r = SpecWindow().record; r && SpecWindow().specs == &state().root && r->window)
        gui::InvalidateRect(r->window, nullptr, false);
}

// The fill of a pressed button: the subchannel object's colour, or black when it has none.
uint32_t pressed_colour(int32_t object, int k) {
    const int32_t n = env::MultiInstrChannelTracks(object, k | env::kScanOnlyFirst);
    song::SongArena* s = song::CurrentSong();
    const song::Addr a = s && n >= 0 ? env::EnvObjectOfSong(s, n) : 0;
    // Colour index 0 counts as no colour and gives black, as does a channel without an object.
    const int colour = a ? s->ptr(a)[eo::kColor] & 0x7F : 0;
    return colour > 0 ? app::ProgramPalette()[size_t(colour)] : 0;
}

void draw_button(int32_t object, const uint8_t* p, int k, int32_t x, int32_t y) {
    // Bit k of each 16-bit mask stands for button k: one mask tells whether it is pressed, the
    // other whether its subchannel object exists.
    const bool selected = platform::le16(p + env::kMultiSelection) & (1u << k);
    const bool exists = platform::le16(p + env::kMultiChannelsUsed) & (1u << k);
    app::PushTextColor();
    const uint32_t fill = selected ? pressed_colour(object, k) : 0xFFFFFF;
    // Multiplying by 257 stretches 8 bits to the full 16: 0xFF becomes 0xFFFF and 0x80 becomes
    // 0x8080.
    const app::ColorRecord c{uint16_t((fill & 0xFF) * 257), uint16_t((fill >> 8 & 0xFF) * 257),
                             uint16_t((fill >> 16 & 0xFF) * 257)};
    app::SetForeColorRGB(c);
    app::FillBox(x, y, 16, 10);
    const bool light_label = selected && view::ColorIsDark(c);
    // The label is drawn without its text box, which would cover the frame and the diagonal.
    app::SetForeColorRef(light_label ? 0x02FFFFFF : 0x02000000);
    const std::string label = std::to_string(k + 1);
    // This size is not put back here; draw_cell and SubchannelButtonsDraw restore the earlier one
    // after their buttons.
    app::SetFontSize(100);
    app::DrawStringTransparent(x + (16 - app::TextWidth(label)) / 2, y - 1, label);
    app::SetForeColorRef(0x02000000);
    app::FrameBox(x, y, 16, 10);
    // A channel without its subchannel object is crossed out.
    if (!exists) {
        app::SetPenColorRef(0x02000000);
        app::DrawLine(x, y + 9, x + 15, y);
    }
    app::PopTextColor();
}

// Draws one cell at the given place. Text that is too wide loses characters from its end until it
// fits, and the font size found on entry is restored at the end.
void draw_cell(int index, int32_t x, int32_t y) {
    const uint8_t* p = multi(state().object);
    if (!p) return;
    const int32_t w = state().spots[index].width;
    const int32_t previous = app::SetFontSize(kTextSize);
    if (index == kCellDevice || index == kCellShort) {
        app::EraseBox(x, y, w, row_height());
        app::FrameBox(x, y, w, row_height());
        app::DrawString(x + 3, y,
                        index == kCellDevice ? field(p, kDeviceName, 31) : field(p, kShortName, 16));
    } else if (index == kCellBank) {
        app::EraseBox(x, y, w, row_height());
        app::FrameBox(x, y, w, row_height());
        const bool soundfont = !mf::SoundFontDeviceOf(state().object).empty();
        std::string text =
            soundfont ? mf::SoundFontBankFieldText(state().object) : mf::BankFieldText(state().object);
        while (!text.empty() && app::TextWidth(text) > w - 5)
            text.pop_back();
        app::DrawString(x + 3, y, text);
    } else if (index == kCellBankMessage) {
        app::EraseBox(x, y, w, row_height());
        app::FrameBox(x, y, w, row_height());
        std::string name = kBankMessageTypeNames[BankMessageMenuItem(p[kBankType])];
        // The text starts at 3 and may be w - 12 wide, so it ends at w - 9, just where the popup
        // mark begins.
        while (!name.empty() && app::TextWidth(name) > w - 12)
            name.pop_back();
        app::DrawString(x + 3, y, name);
        // The popup mark.
        app::DrawLine(x + w - 9, y + 4, x + w - 4, y + 4);
        app::DrawLine(x + w - 8, y + 5, x + w - 5, y + 5);
        app::DrawLine(x + w - 7, y + 6, x + w - 6, y + 6);
    } else if (index == kCellDrums) {
        app::EraseBox(x, y, w, row_height());
        app::FrameBox(x + 1, y + 1, 11, 11);
        // The stored bit means no while the box means yes, so the cross is drawn when the bit is
        // clear.
        if (!(p[env::kMultiHideNew] & kNoDrumNames)) {
            app::DrawLine(x + 3, y + 3, x + 10, y + 10);
            app::DrawLine(x + 10, y + 3, x + 3, y + 10);
        }
        app::DrawStringTransparent(x + 18, y, "Use GM Drum Program Names for Channel 10");
    } else if (index >= kFirstButton && index < kFirstName) {
        draw_button(state().object, p, index - kFirstButton, x, y);
    } else {
        // Just the names get here, as the menu's higher index was caught above; program runs from
        // 0 to 127.
        const int program = index - kFirstName;
        const bool current = program == current_program(p);
        app::EraseBox(x, y, w, row_height());
        std::string name = mf::NameSlotText(state().object, mf::CurrentNameBank(state().object), program);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        while (!name.empty() && app::TextWidth(name) > w - 2)
            name.pop_back();
        app::DrawString(x + 1, y, name);
        // Inverting comes last so that it covers the text too. The erase at the start keeps a
        // repeated draw from inverting back.
        if (current) app::InvertBox(x, y, w, row_height());
    }
    app::SetFontSize(previous);
}

void bank_clicked(bool back) {
    uint8_t* p = multi(state().object);
    if (!p) return;
    // One step per click within 0 to 15. At either end nothing changes and the function leaves
    // before touching the song; a stored 20 would go to 15 with a click in either direction.
    const int v = std::clamp<int>(p[kBankValue] + (back ? -1 : 1), 0, 15);
    if (v == p[kBankValue]) return;
    {
        song::SongChange change;
        p[kBankValue] = uint8_t(v);
    }
    // Called once the new bank is stored and the SongChange scope has ended.
    mf::BankFieldClicked(state().object, v);
}

// Carries out a click on a cell. The two name fields have no branch and are merely redrawn; back
// matters to the bank field alone.
void cell_clicked(int index, bool back) {
    const int32_t object = state().object;
    uint8_t* p = multi(object);
    if (!p) return;
    if (index == kCellBank) {
        bank_clicked(back);
    } else if (index == kCellBankMessage) {
        // Tested before the names: as a name, cell 148 would become program 128, which
        // MultiInstrumentProgramClicked rejects.
        MultiInstrumentBankMessageClicked(object);
    } else if (index == kCellDrums) {
        song::SongChange change;
        p[env::kMultiHideNew] ^= kNoDrumNames;
    } else if (index >= kFirstButton && index < kFirstName) {
        MultiInstrumentButtonClicked(object, index - kFirstButton);
    } else if (index >= kFirstName) {
        MultiInstrumentProgramClicked(object, index - kFirstName);
    }
    redraw();
}

// The grid's callback. For a draw, a and b are the cell's position; a click returns 1 and other
// events return 0.
int32_t cell_handler(int32_t event, int32_t a, int32_t b, SpecEntry* e, uint8_t*) {
    const int index = state().index_of(e);
    if (index < 0) return 0;
    switch (event) {
    case kValueDraw:
        if (Port().drawing) draw_cell(index, a, b);
        return 0;
    case kValueClick:
        cell_clicked(index, app::Mouse().lastMouseKeys & 0x2);
        return 1;
    default:
        return 0;
    }
}

void close_now(intptr_t, intptr_t, intptr_t) {
    // Cleared first so that a later walk can post again. The window is checked anew because it may
    // have closed or changed between the post and this call.
    state().close_posted = false;
    if (app::WindowRecord* r = SpecWindow().record; r && SpecWindow().specs == &state().root)
        app::CloseWindowRecordNow(reinterpret_cast<intptr_t>(r), 0, 0);
}

// The rows follow the font, known for sure once the window draws: a window too short for its
// grid grows to hold it.
void grow_now(intptr_t needed, intptr_t, intptr_t) {
    state().grow_posted = false;
    app::WindowRecord* r = SpecWindow().record;
    if (!r || SpecWindow().specs != &state().root || !r->window) return;
    const gui::Rect client = gui::GetClientRect(r->window);
    // Measured against the present client height, since the window may have been resized since the
    // post. A needed height of 307 in a client area of 290 adds 17 to the outer frame, which
    // leaves the borders as they are.
    const int32_t missing = int32_t(needed) - (client.bottom - client.top);
    if (missing <= 0) return;
    const gui::Rect frame = gui::GetWindowRect(r->window);
    gui::Point at{frame.left, frame.top};
    // GetWindowRect gives screen coordinates, but MoveWindow expects a child window's place in its
    // parent's coordinates. Without this conversion the window would jump while growing.
    if (gui::HWND parent = gui::GetParent(r->window)) gui::ScreenToClient(parent, &at);
    gui::MoveWindow(r->window, at.x, at.y, frame.right - frame.left, frame.bottom - frame.top + missing,
                    true);
}

void multi_proc(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    MultiState& s = state();
    const uint8_t* p = multi(s.object);
    // Another object in the slot, or none: nothing to show, the window closes itself.
    if (!p) {
        // The closing is posted because this code runs inside the walk of the very window to be
        // closed. The flag takes the post's result, so a post that fails is tried again at the
        // next walk.
        if (!s.close_posted) s.close_posted = app::PostDeferredCall(close_now);
        return;
    }
    // Done in walks that do not draw as well, because the cell loop below needs the places either
    // way.
    lay_out(p);
    if (Port().drawing) {
        UpdateSystemColors();
        const int32_t previous = app::SetFontSize(kTextSize);
        const int32_t r = row_height();
        app::DrawStringTransparent(x + 8, y + s.spots[kCellDevice].y, " Device Name ");
        app::DrawStringTransparent(x + 8, y + s.spots[kCellShort].y, " Short Device Name ");
        const bool soundfont = !mf::SoundFontDeviceOf(s.object).empty();
        // A SoundFont device chooses its banks itself: its type is the plain controller 0.
        if (soundfont && p[kBankType] != kSoundFontBankType) {
            song::SongChange change;
            // Stored just when the type differs, so later draws leave the song alone.
            multi(s.object)[kBankType] = kSoundFontBankType;
        }
        app::DrawStringTransparent(x + 8, y + s.spots[kCellBank].y,
                                   soundfont ? " SoundFont Bank " : " Bank ");
        if (soundfont)
            app::DrawStringTransparent(x + 8, y + s.spots[kCellBank].y + row_height(), "SoundFont Device");
        // The grid's frame and title, a separator line between the columns.
        const int per = names_per_column(p);
        const int32_t top = grid_top();
        // The frame starts half a row down, so that the title sits across its upper edge. With
        // rows of 13 and 16 names it runs from 63 to 283, just above the drum option at 286.
        app::FrameBox(x + kGridX, y + top + r / 2, kGridWidth, r * per + r / 2 + 6);
        app::DrawString(x + kGridX + 8, y + top, " Program Names ");
        for (int c = 1; c * per < 128; ++c) {
            const Spot& first = s.spots[kFirstName + c * per];
            app::DrawVLine(x + first.x - 2, y + top + r + 2, r * per);
        }
        app::SetFontSize(previous);
    }
    PortState& port = Port();
    // The loop gives each leaf its own cell size through the port, so the caller's size is kept
    // here and put back afterwards.
    const int16_t cw = port.cell_width, ch = port.cell_height;
    for (int i = 0; i < kCellCount; ++i) {
        // Without a SoundFont device the drum option and the bank message menu show; with one,
        // the names and banks are the font's.
        if ((i == kCellDrums || i == kCellBankMessage) && !mf::SoundFontDeviceOf(s.object).empty()) continue;
        const Spot& c = s.spots[i];
        port.cell_width = c.width;
        port.cell_height = int16_t(i >= kFirstButton && i < kFirstName ? 10 : row_height());
        if (Walk().no_culling || SpecRectVisible(x + c.x, y + c.y, c.width, port.cell_height))
            Walk().leaf(&s.entries[size_t(i)], x + c.x, y + c.y, nullptr);
    }
    port.cell_width = cw;
    port.cell_height = ch;
    if (Port().drawing) {
        const Spot& last = s.spots[kCellDrums];
        // Counts the drum option's row even when a SoundFont device hides it, so both kinds need
        // the same height: 286 + 13 + 8 = 307 with rows of 13 and 16 names per column.
        const int32_t needed = last.y + row_height() + 8;
        if (app::WindowRecord* r = SpecWindow().record; r && r->window) {
            const gui::Rect client = gui::GetClientRect(r->window);
            if (client.bottom - client.top < needed && !s.grow_posted)
                s.grow_posted = app::PostDeferredCall(grow_now, needed);
        }
    }
}

MultiState& state() {
    static MultiState s(cell_handler, multi_proc);
    return s;
}

int32_t multi_content(uint8_t* content, int32_t, int32_t, int32_t, int32_t mode) {
    // The update cycle first brings the program back from the subchannel, then applies a key step.
    if (state().object >= 0) {
        // Syncing first makes the step count from the program the subchannel has now, not from an
        // outdated one.
        bool changed = mf::SyncProgramFromSubchannel(state().object);
        // The call stands left of the || on purpose: the other way round, a successful sync would
        // skip it and leave the step waiting.
        changed = MultiInstrumentApplyPendingStep(state().object) || changed;
        if (changed) redraw();
    }
    return RedrawCellWindowOn(content, mode, {kMsgNameEdited, kMsgRedraw, kMsgSync1, kMsgSync2, 531, 562});
}

std::string title_of(int32_t object) {
    const uint8_t* p = multi(object);
    if (!p) return "Patch Name Editor";
    std::string name = field(p, eo::kName, 32);
    // Just one leading blank is removed; a name that is empty after that gets the general title.
    if (!name.empty() && name[0] == ' ') name.erase(0, 1);
    return name.empty() ? "Patch Name Editor" : name;
}

} // namespace

// Opens the window for an object or turns the shared state to it. Without a song it returns null.
// An unsuitable object is stored as -1, and multi_proc then lets the window close itself.
app::WindowRecord* OpenMultiInstrumentWindow(int32_t x, int32_t y, int32_t object) {
    if (!song::CurrentSong()) return nullptr;
    MultiState& s = state();
    s.object = multi(object) ? object : -1;
    // A key step meant for the previous object must not reach the new one.
    s.pending_step = 0;
    s.close_posted = false;
    lay_out(multi(object));
    // Static so that the pointer passed on outlives this call; the next opening overwrites the
    // text.
    static std::string title;
    title = title_of(object);
    app::WindowRecord* r = OpenEditorWindow(title.c_str(), &s.root, kMultiKey, x - 20, y - 20,
                                            kMultiWindowWidth, kMultiWindowHeight, kSpecWindowOwnPlace);
    // Installs multi_content, without which neither the sync nor the key steps would run.
    if (EditorWindow* w = r ? EditorWindowOfRecord(r) : nullptr)
        SetContentU32(w->content(), content::kProcedure,
                      ContentRef(reinterpret_cast<const void*>(multi_content)));
    return r;
}

int32_t MultiInstrumentWindowObject() {
    return SpecWindow().record && SpecWindow().specs == &state().root ? state().object : -1;
}

// Passes the object's program bits on to its subchannel and sends the result as a program change.
// The target may be the object itself, which needs no redraw message; a negative target sends
// nothing.
void HandProgramToSubchannel(int32_t object) {
    const uint8_t* p = multi(object);
    if (!p) return;
    const int32_t target = mf::HandProgramBitsToSubchannel(object);
    if (target != object) PostSongMsg(kMsgRedraw);
    const song::SongArena* s = song::CurrentSong();
    const song::Addr a = target >= 0 ? env::EnvObjectOfSong(song::CurrentSong(), target) : 0;
    if (!a) return;
    // The program chosen here is sent even while the object's own program is switched off.
    const uint8_t program = s->ptr(a)[mf::names::kProgramWord] & 0x7F;
    SendEventThroughObject(target, 0, 0, nullptr, 0xC0, 0, program, 0);
}

void MultiInstrumentProgramClicked(int32_t object, int index) {
    uint8_t* p = multi(object);
    if (!p || index < 0 || index > 127 || index == current_program(p)) return;
    {
        song::SongChange change;
        // Bit 7 survives the new program: 0x85 with index 10 becomes 0x8A.
        p[mf::names::kProgramWord] = uint8_t((p[mf::names::kProgramWord] & 0x80) | index);
    }
    HandProgramToSubchannel(object);
}

void MultiInstrumentButtonClicked(int32_t object, int k) {
    uint8_t* p = multi(object);
    if (!p) return;
    k = std::clamp(k, 0, 15);
    // Read before the selection, so that it describes the channel as it was before the click.
    const bool existed = platform::le16(p + env::kMultiChannelsUsed) & (1u << k);
    mf::SelectSubchannel(object, k);
    if (!existed || platform::le16(p + env::kMultiChannelsUsed) == 0) {
        env::EnvObjects().current_instrument = int16_t(object);
        env::MultiInstrChannelTracks(object, env::kScanEvery);
    }
    PostSongMsg(kMsgRedraw);
}

// Takes key codes 28 to 31 as steps of -16, 16, -1 and 1, where 16 is a whole column at 16 names
// per column. It only notes the step; a second key before the update replaces the first. Returns 0
// when the key is taken, 0xFFFE when not.
int32_t NameWindowKey(int key_code) {
    static constexpr int kSteps[4] = {-16, 16, -1, 1};
    if (key_code < 28 || key_code > 31 || MultiInstrumentWindowObject() < 0) return 0xFFFE;
    state().pending_step = kSteps[key_code - 28];
    return 0;
}

bool MultiInstrumentApplyPendingStep(int32_t object) {
    const int d = state().pending_step;
    // Cleared before the checks, so a step that cannot be carried out is dropped instead of
    // waiting for a later update.
    state().pending_step = 0;
    uint8_t* p = multi(object);
    if (!p || d == 0) return false;
    const int program = current_program(p) + d;
    // Steps past either end are ignored, not clamped: program 5 with a step of -16 stays 5.
    if (program < 0 || program > 127) return false;
    {
        song::SongChange change;
        p[mf::names::kProgramWord] = uint8_t((p[mf::names::kProgramWord] & 0x80) | program);
    }
    HandProgramToSubchannel(object);
    return true;
}

// Draws the buttons on the object itself. Each 16 by 10 button sits 2 inside the 20 by 14 area
// that MultiInstrumentClicked assigns to it, so the offsets of both functions must change
// together.
void SubchannelButtonsDraw(int32_t object, int32_t x, int32_t y) {
    const uint8_t* p = multi(object);
    if (!p || platform::le16(p) < env::kMultiChannelsUsed + 2) return;
    const int32_t previous = app::SetFontSize(kTextSize);
    // Centred in the areas the object's click handler gives each button.
    for (int k = 0; k < 16; ++k)
        draw_button(object, p, k, x + 2 + 20 * (k % 4), y + 18 + 14 * (k / 4));
    app::SetFontSize(previous);
}

// Handles a click on the object, with dx and dy counted from its corner. True means that a button
// took it. A double click opens the window at the clicked point instead.
bool MultiInstrumentClicked(int32_t object, int32_t dx, int32_t dy, bool double_click) {
    uint8_t* p = multi(object);
    if (!p) return false;
    if (double_click) {
        const uint8_t* q = p;
        OpenMultiInstrumentWindow(platform::le16s(q + eo::kX) + dx, platform::le16s(q + eo::kY) + dy, object);
        return false;
    }
    // Removing duplicates uses up the click, so no button is pressed on an object that has just
    // been changed.
    if (mf::RemoveDuplicateSubchannels(object)) return false;
    p = multi(object);
    if (!p) return false;
    if (dy >= 16 && dx >= 0 && dx < 80) {
        // For dx 45 and dy 31 this is column 2 and row 15 / 14 = 1, hence button 6. The minimum
        // holds clicks below the fourth row at 15.
        const int k = std::min(15, dx / 20 + 4 * ((dy - 16) / 14));
        MultiInstrumentButtonClicked(object, k);
        return true;
    }
    // A click beside the buttons releases them, but only when one is pressed, so that plain clicks
    // do not change the song.
    if (platform::le16(p + env::kMultiSelection)) {
        song::SongChange change;
        platform::put_le16(p + env::kMultiSelection, 0);
        PostSongMsg(kMsgRedraw);
    }
    return false;
}

MultiWindowCell MultiInstrumentNameCell(int index) {
    // Laid out anew so that the answer is right even before the window has drawn.
    lay_out(multi(state().object));
    const Spot& s = state().spots[kFirstName + std::clamp(index, 0, 127)];
    return {s.x, s.y, s.width};
}

MultiWindowCell MultiInstrumentButtonCell(int k) {
    lay_out(multi(state().object));
    const Spot& s = state().spots[kFirstButton + std::clamp(k, 0, 15)];
    return {s.x, s.y, s.width};
}

// In menu order: item 0 is type 255, and items 1 to 16 are types 0 to 15. The two functions below
// depend on this order.
const char* const kBankMessageTypeNames[17] = {" * Custom Bank Messages *",
                                               "Bank Message: Control 32",
                                               "Bank Message: Control  0",
                                               "Control 32 without MSB",
                                               "Control  0 without LSB",
                                               "Ensoniq VFX, SD-1: 2xPrg",
                                               "TG 500: +32 (Ctrl 32)",
                                               "JV-80/880: +80 (Ctrl 0)",
                                               "Kurzweil K1000/K1200",
                                               "Yamaha TG77 (Prg 117...)",
                                               "Oberheim Matrix 1000",
                                               "Roland JV-90/JV-1000",
                                               "Roland JV-1080",
                                               "Yamaha CS1x (XG)",
                                               "Roland JV-2080",
                                               "Yamaha CS2x (XG)",
                                               "Alesis"};

int BankMessageMenuItem(uint8_t type) {
    // An unknown type shows as the plain controller 32, the type that translates nothing.
    return type == kCustomBankMessages ? 0 : type <= 15 ? type + 1 : 1;
}

// The inverse of BankMessageMenuItem for known types: item 2 gives type 1. Items above 16 are held
// at type 15.
uint8_t BankMessageTypeOfItem(int item) {
    return item <= 0 ? kCustomBankMessages : uint8_t(std::min(item, 16) - 1);
}

bool MultiInstrumentBankMessageClicked(int32_t object) {
    uint8_t* p = multi(object);
    if (!p || !mf::SoundFontDeviceOf(object).empty()) return false;
    const std::vector<std::string> items(std::begin(kBankMessageTypeNames), std::end(kBankMessageTypeNames));
    const Spot& at = state().spots[kCellBankMessage];
    const int chosen = ChooseFromPopup(items, BankMessageMenuItem(p[kBankType]), at.x, at.y + row_height());
    // A negative choice has to stop here, since BankMessageTypeOfItem would turn it into custom
    // messages.
    if (chosen < 0) return false;
    // Looked up again because the earlier pointer may be out of date once the popup has closed.
    p = multi(object);
    if (!p) return false;
    {
        song::SongChange change;
        p[kBankType] = BankMessageTypeOfItem(chosen);
    }
    redraw();
    return true;
}

void InstallMultiInstrumentWindow() {
    // Lets midifunctions reach HandProgramToSubchannel through a hook; until this has run, the
    // hook does not lead here.
    mf::ProgramNames().program_word_to_subchannel = HandProgramToSubchannel;
}

} // namespace mizar::editors
