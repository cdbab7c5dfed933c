/*
 * Runs three tool windows, for the undo history, the key command list and the colour palette, on
 * top of state kept elsewhere in the program. The window classes share one pattern: build()
 * creates the widgets, refresh() fills them from the current state, and window() gives null unless
 * the window is open. The open functions go through show(), which builds a closed window anew,
 * refreshes it and then shows it. User actions run the other way: a callback changes the shared
 * state first and then calls refresh() or Repaint(), so the window holds little of its own beyond
 * widget numbers and the list filter.
 */
#include "viewengine/plain_windows.h"

#include <cstring>
#include <memory>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/file_selector.h"
#include "platform/gui/native_window.h"
#include "platform/gui/plain_window.h"
#include "song/arena.h"
#include "song/model_state.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/key_names.h"
#include "viewengine/preferences.h"
#include "viewengine/undo.h"

namespace mizar::view {

namespace {

// An index into the song's raw data bytes. The flag is inverted: a set bit means off, so reading
// and writing it both have to negate.
constexpr uint32_t kSongRemoteByte = 307; // bit 0x10: the song's MIDI remote is off
constexpr uint8_t kRemoteOff = 0x10;

// ---- Undo history ------------------------------------------------------------------------------

class UndoHistoryWindow {
public:
    // Runs again each time the window is opened after being closed. The assignment to window_
    // destroys the previous window object, and the widget numbers are taken afresh from the new
    // one.
    void build() {
        window_ = std::make_unique<gui::PlainWindow>("Undo History", 420, 360);
        window_->NewRow();
        // Held, a button repeats; with a modifier a click goes all the way, a step at a time.
        undo_ = window_->AddButton(
            "Undo", [this] { step(false); }, true);
        redo_ = window_->AddButton(
            "Redo", [this] { step(true); }, true);
        window_->AddStretch();
        window_->EndRow();
        list_ = window_->AddList({}, {}, 9, nullptr);
    }
    void step(bool redo) {
        // Read once, before the first step, so releasing the modifier during the run does not cut
        // it short.
        bool all = gui::ModifierKeysHeld();
        do {
            // A false result from the undo or redo call is what ends the run when a modifier is
            // held. Without a modifier the loop body runs exactly once.
            if (!(redo ? RedoNextStep() : UndoLastStep())) break;
        } while (all);
        refresh();
    }

    void refresh() {
        if (!open()) return;
        std::vector<gui::PlainRow> rows;
        bool song = song::CurrentSong() != nullptr;
        // The undo functions are asked only when a song exists. Without one both values are 0,
        // which gives an empty list and disables both buttons.
        int count = song ? UndoStepCount() : 0, current = song ? UndoCurrentStep() : 0;
        // Steps count from 1, so a current step of 0 means that everything is undone. With 5 steps
        // and current 3, rows 1 to 3 are normal, row 3 is also bold, rows 4 and 5 are gray, and
        // both buttons are enabled.
        for (int n = 1; n <= count; ++n) {
            gui::PlainRow row;
            row.columns = {UndoTimeStampText(UndoStepTime(n)) + UndoHistoryLine(n)};
            // Steps above the current one are the ones redo brings back.
            row.gray = n > current;
            row.bold = row.current = n == current;
            rows.push_back(std::move(row));
        }
        window_->SetRows(list_, rows);
        window_->SetEnabled(undo_, current > 0);
        window_->SetEnabled(redo_, current < count);
    }

    bool open() const { return window_ && window_->IsOpen(); }
    gui::PlainWindow* window() const { return open() ? window_.get() : nullptr; }

private:
    std::unique_ptr<gui::PlainWindow> window_;
    // Widget numbers handed out by the window, valid only for the window made by the latest
    // build().
    int undo_ = -1, redo_ = -1, list_ = -1;
};

// ---- Key commands ------------------------------------------------------------------------------

std::string midi_text(const KeyCommandEntry& e) {
    // Status 0 marks a command with no MIDI event assigned.
    if (!e.status) return "        -";
    static const char* kKinds[8] = {"Note", "Note", "PPres", "Ctrl", "Prog", "CPres", "Bend", "Sys"};
    char buf[48];
    // Dropping the top bit turns the status nibble into a table index: 0x91 gives 9 & 7 = 1,
    // "Note", and its low nibble 1 is printed as channel 2. Note appears twice in the table
    // because 0x8n and 0x9n both map to it.
    int kind = (e.status >> 4) & 7;
    // Pitch bend and channel pressure are shown without a number, as their messages carry only a
    // value and no note or controller number.
    if ((e.status & 0xF0) == 0xE0 || (e.status & 0xF0) == 0xD0)
        std::snprintf(buf, sizeof buf, "%-5s %2d", kKinds[kind], (e.status & 15) + 1);
    else
        std::snprintf(buf, sizeof buf, "%-5s %2d %3d%s", kKinds[kind], (e.status & 15) + 1, e.number,
                      e.on ? "" : " off");
    return buf;
}

std::string modifier_text(uint8_t mods) {
    // This flag overrides the single modifiers, so they are not listed beside it.
    if (mods & kModAny) return " (all)";
    std::string t;
    if (mods & kModShift) t += "Shift ";
    if (mods & kModAlt) t += "Alt ";
    if (mods & kModCtrl) t += "Ctrl ";
    if (mods & kModRight) t += "Right ";
    return t;
}

class KeyCommandsWindow {
public:
    void build() {
        // The two Hide boxes and the Find field start out cleared in a new window, so the filter
        // has to be reset with them or the list would hide rows for no visible reason. The learn
        // switches differ: they live in the shared key command state and are read back below.
        filter_ = KeyListFilter{};
        window_ = std::make_unique<gui::PlainWindow>("Key Commands", 640, 480);
        gui::PlainWindow& w = *window_;
        w.NewRow();
        struct Switch {
            const char* title;
            int bit;
        };
        for (Switch s : {Switch{"Learn Key", 1}, Switch{"Learn sep. Key", 4}, Switch{"Learn MIDI", 2}}) {
            // The switch is captured by value because the loop variable is gone by the time the
            // callback runs.
            w.AddCheckBox(s.title, KeyCommands().learn_mode & s.bit, [this, s](bool on) {
                int& m = KeyCommands().learn_mode;
                m = on ? (m | s.bit) : (m & ~s.bit);
                // The key to learn is pressed next: the list, which learns it, takes the keys.
                if (on && window_ && tree_ >= 0) window_->Focus(tree_);
            });
        }
        w.AddCheckBox("Hide Unused", false, [this](bool on) {
            filter_.hide_unused = on;
            refresh();
        });
        w.AddCheckBox("Hide Used", false, [this](bool on) {
            filter_.hide_used = on;
            refresh();
        });
        remote_ = w.AddCheckBox(
            "MIDI Remote", false,
            [](bool on) {
                if (song::SongArena* s = song::CurrentSong()) {
                    uint8_t b = s->data()[kSongRemoteByte];
                    // Ticked means the bit is cleared. From 0x13, ticking stores 0x03 and
                    // unticking stores 0x13 again; the other bits of the byte are kept.
                    s->data()[kSongRemoteByte] = on ? uint8_t(b & ~kRemoteOff) : uint8_t(b | kRemoteOff);
                }
            },
            true);
        w.AddStretch();
        w.AddMenuButton("Options", {{"Import Key Commands...", [this] { import(); }, {}},
                                    {"Copy Key Commands to Clipboard", [] { CopyKeyCommandsAsText(); }, {}},
                                    {"Save Preferences",
                                     [] {
                                         MarkPreferencesChanged();
                                         SavePreferences();
                                     },
                                     {}},
                                    {"Scroll To Selection", [this] { window_->ScrollToCurrent(tree_); }, {}},
                                    {"-", nullptr, {}},
                                    {"Initialize",
                                     nullptr,
                                     {{"all Preferences except Commands", [this] { initialize(0); }, {}},
                                      {"all Key Commands", [this] { initialize(1); }, {}},
                                      {"all MIDI Commands", [this] { initialize(2); }, {}}}}});
        w.EndRow();

        w.NewRow();
        w.AddLabel("Find:");
        w.AddLineEdit([this](const std::string& t) {
            filter_.find = t;
            refresh();
        });
        w.EndRow();

        // Keys pressed in the list are learned or looked up, not used to move in it; the arrows
        // still move through the list unless a key is being learned.
        tree_ = w.AddList(
            {"MIDI", "Modifier", "Key", "Command"}, {130, 90, 90}, 9,
            [](int number) { KeyCommands().selected_command = number; },
            [this](int vk, uint32_t data, uint16_t modifiers, bool arrow) {
                // The mask 5 covers Learn Key (1) and Learn sep. Key (4). With only Learn MIDI on,
                // 2 & 5 is 0 and arrows still move the selection; with mode 6 the result is 4 and
                // the arrow is passed on to be learned.
                if (arrow && !(KeyCommands().learn_mode & 5)) return false;
                return key(vk, data, modifiers);
            });
        w.AddLabel("* = Function only available as Key command");
        // While the window is active every MIDI event is queued for learning.
        w.OnActivation([](bool active) {
            // Relaxed order is enough for a flag read by itself, but it publishes no other data: a
            // thread that sees it set may not rely on other writes made before it.
            KeyCommands().learning_window_active.store(active, std::memory_order_relaxed);
        });
    }

    void refresh() {
        if (!open()) return;
        song::SongArena* s = song::CurrentSong();
        // The remote switch belongs to a song, so it is hidden when there is none, and the song's
        // bytes are touched only after the null test.
        window_->SetVisible(remote_, s != nullptr);
        if (s) window_->SetChecked(remote_, !(s->data()[kSongRemoteByte] & kRemoteOff));
        std::vector<gui::PlainRow> rows;
        const KeyCommandState& k = KeyCommands();
        for (int g = 0; g < k.group_count; ++g) {
            const CommandGroup& group = k.groups[g];
            bool heading = false;
            for (int i = 0; i < group.count; ++i) {
                const CommandRecord& r = group.commands[i];
                // The range test must come first, since the number is used below as an index into
                // the command table. Number 0 is never listed.
                if (r.number <= 0 || r.number >= kKeyCommandCount ||
                    !KeyCommandPassesFilter(r.number, filter_))
                    continue;
                // The heading is added only when the first command of the group passes the filter,
                // so a group with no matching commands leaves no bare heading behind.
                if (!heading) {
                    heading = true;
                    gui::PlainRow h;
                    h.columns = {std::string("-------- ") + group.title + " --------"};
                    h.heading = true;
                    rows.push_back(std::move(h));
                }
                const KeyCommandEntry& e = k.table[r.number];
                char name[64];
                CommandDisplayName(name, sizeof name, &r);
                gui::PlainRow row;
                row.columns = {midi_text(e), modifier_text(e.mods), KeyName(e), name};
                // The command number travels with the row and, unlike the row's position, does not
                // shift when the filter changes.
                row.data = r.number;
                row.current = r.number == k.selected_command;
                rows.push_back(std::move(row));
            }
        }
        window_->SetRows(tree_, rows);
    }

    void import() {
        app::FileSpec spec;
        int32_t index = 0;
        if (!app::AskOpenFileWithSelector(spec, app::kSelectorSong,
                                          {{app::TypeCode("PREF"), "Mizar Obsidian Preferences", {".PRF"}}},
                                          index, "Import Key Commands"))
            return;
        int r = ImportKeyCommandsFrom(spec.path());
        // A positive result is an errno value, turned into text for the alert. Cancelling the
        // selector returns earlier, so nothing is refreshed then, while a failed import still
        // rebuilds the list.
        if (r > 0)
            app::ShowAlert(
                1, ("[3][The key commands could not be imported.|" + std::string(std::strerror(r)) + "][OK]")
                       .c_str());
        refresh();
    }

    void initialize(int choice) {
        InitializeCommands(choice);
        // The hook is optional and has to be tested before each call.
        if (KeyDispatch().refresh_menu_hints) KeyDispatch().refresh_menu_hints(0);
        refresh();
    }

    // A key pressed in the list: learned for the selected command, or the commands using it found.
    bool key(int vk, uint32_t data, uint16_t modifiers) {
        uint16_t mods = 0;
        if (modifiers & gui::kPlainShift) mods |= kModShift;
        if (modifiers & gui::kPlainCtrl) mods |= kModCtrl;
        if (modifiers & gui::kPlainAlt) mods |= kModAlt;
        // The conversion has to run before the two events below are read. If it yields no key
        // code, the key is still reported as handled, but nothing is learned or looked up.
        if (!VirtualKeyToKeyCode(vk, data, mods)) return true;
        KeyCommandEntry v = VirtualKeyEvent(), c = CharacterEvent();
        int mode = KeyCommands().learn_mode;
        if (mode & 7) {
            // Separate learning takes the virtual key event in place of the character event. Key 8
            // without modifiers is exempt and goes through the ordinary choice on the next line.
            bool separate = (mode & 4) && !(v.key == 8 && v.mods == 0);
            // The condition groups as (separate || no character) ? v : c, so a key that produces
            // no character is learned as a virtual key even in ordinary mode.
            LearnKey(separate || !LastKey().character ? v : c, 0);
            MarkPreferencesChanged();
            if (KeyDispatch().refresh_menu_hints)
                KeyDispatch().refresh_menu_hints(KeyCommands().selected_command);
        } else {
            select_user_of(c);
        }
        refresh();
        return true;
    }

    // Walks the commands once, remembering the first match overall and the first match numbered
    // above the present selection. If commands 10, 40 and 70 share a key and 40 is selected, 70 is
    // chosen; from 70 there is no later match, so it wraps to 10. With no match the selection
    // stays as it is.
    void select_user_of(const KeyCommandEntry& ev) {
        const KeyCommandState& k = KeyCommands();
        int start = k.selected_command;
        int first = -1, next = -1;
        for (int g = 0; g < k.group_count; ++g)
            for (int i = 0; i < k.groups[g].count; ++i) {
                int n = k.groups[g].commands[i].number;
                const KeyCommandEntry& e = k.table[n];
                // An entry flagged for any modifier matches on the key alone; the others need
                // exactly the same modifier set.
                if (e.key != ev.key || !(e.mods == ev.mods || (e.mods & kModAny))) continue;
                if (first < 0) first = n;
                if (n > start && next < 0) next = n;
            }
        // A second press finds the next command with the key.
        int chosen = next >= 0 ? next : first;
        if (chosen >= 0) KeyCommands().selected_command = chosen;
    }

    bool open() const { return window_ && window_->IsOpen(); }
    gui::PlainWindow* window() const { return open() ? window_.get() : nullptr; }
    const KeyListFilter& filter() const { return filter_; }

private:
    std::unique_ptr<gui::PlainWindow> window_;
    int tree_ = -1, remote_ = -1;
    KeyListFilter filter_;
};

// ---- Colour palette ---------------------------------------------------------------------------

// Colours 0 to 96 in rows of cells, colour 127 on its own in front of the second row; a click
// opens the colour chooser for that entry.
class PaletteWindow {
public:
    void build() {
        window_ = std::make_unique<gui::PlainWindow>("Color", 580, 77);
        window_->SetCells(cells, [this](int n) {
            // Repainting is skipped when the chooser is cancelled, as EditPreferenceColour then
            // returns false and no colour has changed.
            if (n >= 0 && EditPreferenceColour(n)) window_->Repaint();
        });
    }
    void refresh() {
        if (open()) window_->Repaint();
    }
    bool open() const { return window_ && window_->IsOpen(); }
    gui::PlainWindow* window() const { return open() ? window_.get() : nullptr; }

private:
    static std::vector<gui::PlainCell> cells(int width) {
        constexpr int kW = 18, kH = 13, kGap = 5;
        std::vector<gui::PlainCell> out;
        auto cell = [&](int colour, int x, int y) {
            uint16_t rgb[3];
            PreferenceColour(colour, rgb);
            // Components are 16 bits wide and the cell takes 8, so only the high byte is used.
            out.push_back(
                {colour, x, y, kW, kH, uint8_t(rgb[0] >> 8), uint8_t(rgb[1] >> 8), uint8_t(rgb[2] >> 8)});
        };
        cell(127, 5, 23);
        int x = 5, y = 5;
        for (int c = 0; c <= 96; ++c) {
            // Wraps before a cell would come within 4 pixels of the right edge. At a width of 580
            // the first row holds colours 0 to 24, the last cell ending at 575, and the next three
            // rows hold 24 each: 25 to 48, 49 to 72 and 73 to 96. That last row ends at y = 72,
            // which leaves a 5 pixel margin in a height of 77.
            if (x + kW > width - 4) {
                // Later rows start one cell further in, at 5 + 18 + 5, which keeps the left column
                // free for colour 127.
                x = 28;
                y += kH + kGap;
            }
            cell(c, x, y);
            x += kW + kGap;
        }
        return out;
    }

    std::unique_ptr<gui::PlainWindow> window_;
};

// Made once and kept: their windows outlive no toolkit, as they are never destroyed at exit.
UndoHistoryWindow& history() {
    static auto* w = new UndoHistoryWindow;
    return *w;
}
KeyCommandsWindow& keys_window() {
    static auto* w = new KeyCommandsWindow;
    return *w;
}
PaletteWindow& palette() {
    static auto* w = new PaletteWindow;
    return *w;
}

// The order matters: refresh() does nothing and window() gives null while the window is not open,
// so build() must leave it open even before Show() is called.
template <typename W> void show(W& w) {
    if (!w.open()) w.build();
    w.refresh();
    w.window()->Show();
}

} // namespace

void OpenUndoHistoryWindow() {
    show(history());
}
void RefreshUndoHistoryWindow() {
    history().refresh();
}
void OpenColorPalette() {
    show(palette());
}
bool KeyCommandsWindowActive() {
    // The open test guards the call after it, because window() is null for a closed window.
    return keys_window().open() && keys_window().window()->IsActive();
}
void OpenKeyCommandsWindow() {
    show(keys_window());
}
void RefreshKeyCommandsWindow() {
    keys_window().refresh();
}
// Closes the windows but keeps the objects that own them, so opening one later simply builds it
// again.
void ClosePlainWindows() {
    if (gui::PlainWindow* w = history().window()) w->Close();
    if (gui::PlainWindow* w = keys_window().window()) w->Close();
    if (gui::PlainWindow* w = palette().window()) w->Close();
}

bool SetClipboardText(const std::string& text) {
    return gui::SetClipboardText(text);
}

std::string ClipboardText() {
    return gui::ClipboardText();
}

void CopyKeyCommandsAsText() {
    KeyListFilter filter;
    // With the window open, the text follows the same filter as the list on screen; otherwise a
    // default filter is used.
    if (keys_window().open()) filter = keys_window().filter();
    SetClipboardText(KeyCommandsText(filter));
    app::ShowAlert(1, "[1][The key commands can|now be pasted in your|word processor as text.][OK]");
}

bool EditPreferenceColour(int n) {
    // Valid entries are 0 to 127, a wider range than the palette shows. False means out of range
    // or cancelled, and in both cases nothing is stored.
    if (n < 0 || n >= 128) return false;
    uint16_t rgb[3];
    PreferenceColour(n, rgb);
    uint8_t chosen[3] = {uint8_t(rgb[0] >> 8), uint8_t(rgb[1] >> 8), uint8_t(rgb[2] >> 8)};
    if (!gui::PickColour(chosen, "Color")) return false;
    // Each 8-bit component becomes the high byte of its 16-bit value.
    const uint16_t out[3] = {uint16_t(chosen[0] << 8), uint16_t(chosen[1] << 8), uint16_t(chosen[2] << 8)};
    SetPreferenceColour(n, out);
    return true;
}

int VirtualKeyOfQtKey(int qt_key, uint32_t qt_modifiers, uint32_t* key_data) {
    return gui::VirtualKeyOfToolkitKey(qt_key, qt_modifiers, key_data);
}

bool SavePlainWindowPicture(const char* window, const char* path) {
    gui::PlainWindow* w = nullptr;
    // A null name must be replaced here, since constructing a std::string from a null pointer is
    // undefined.
    std::string which = window ? window : "";
    if (which == "undo") w = history().window();
    if (which == "keys") w = keys_window().window();
    if (which == "palette") w = palette().window();
    // An unknown name and a closed window both leave w null and give false, so a picture can be
    // saved only of a window that is open.
    return w && w->SavePicture(path);
}

} // namespace mizar::view
