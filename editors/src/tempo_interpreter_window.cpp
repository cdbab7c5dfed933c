/*
 * Shows the current song's tempo interpreter settings in a small window and writes edits back to
 * the song. Each control's callback loads the settings from the song's bytes, alters one value and
 * stores the whole set again. The window keeps only control ids, no copy of the values, so a
 * refresh rereads the song to fill the controls. Opening builds the controls first and refreshes
 * them afterwards, since the ids come from the build.
 */
#include "editors/tempo_interpreter_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/window_management.h"
#include "editors/reclock_window.h"
#include "midifunctions/tempo_interpreter.h"
#include "platform/gui/plain_window.h"
#include "song/model_state.h"

namespace mizar::editors {

namespace mf = midifunctions;

namespace {

// The ids belong to the window made by the latest build() and are replaced together with it; -1
// stands until the first one.
struct InterpreterWindow {
    std::unique_ptr<gui::PlainWindow> window;
    int step = -1, window_ticks = -1, response = -1, max_change = -1, count_in = -1, smoothing = -1,
        recording = -1, pre = -1, post = -1;
};

InterpreterWindow& W() {
    static InterpreterWindow w;
    return w;
}

// The settings are the current song's bytes: read for each showing, written on each edit.
uint8_t* header() {
    song::SongArena* s = song::CurrentSong();
    return s ? s->data() : nullptr;
}
mf::TempoInterpreterSettings current() {
    return mf::LoadInterpreterSettings(header());
}
// A change of the song's bytes is a change of the song.
void store(const mf::TempoInterpreterSettings& s) {
    // The bytes are compared before and after, so storing the same values again, such as retyping
    // a number already there, does not mark the song as changed.
    uint8_t* h = header();
    if (!h) return;
    uint8_t before[mf::kInterpreterHeaderSize];
    std::memcpy(before, h + mf::kInterpreterHeader, sizeof before);
    mf::StoreInterpreterSettings(h, s);
    if (std::memcmp(before, h + mf::kInterpreterHeader, sizeof before) != 0) app::MarkCurrentSongChanged();
}
// The settings are read afresh for each edit, so one edit does not undo another made since the
// window was last filled.
template <typename F> void change(F edit) {
    mf::TempoInterpreterSettings s = current();
    edit(s);
    store(s);
}

// The callback captures f by value because it runs long after this function has returned. The
// returned id is what the refresh uses to set the text.
int field(gui::PlainWindow& win, const char* label, InterpreterField f) {
    win.NewRow();
    win.AddLabel(label);
    win.AddStretch();
    const int id = win.AddLineEdit([f](const std::string& text) { TempoInterpreterSetField(f, text); });
    win.EndRow();
    return id;
}

void set_option(uint8_t bit, bool on) {
    change([&](mf::TempoInterpreterSettings& s) {
        s.options = uint8_t(on ? s.options | bit : s.options & ~bit);
    });
}

// Replaces a closed window with a new one. Values are not complete after this: the line edits get
// no text and the check boxes start unchecked until TempoInterpreterRefresh runs.
void build() {
    InterpreterWindow& w = W();
    w.window = std::make_unique<gui::PlainWindow>("Tempo Interpreter", 180, 180);
    gui::PlainWindow& win = *w.window;
    std::vector<gui::PlainMenuEntry> steps;
    // The entry's place in the menu is the number stored as tap_step, so the order of the entries
    // must not change.
    for (int i = 0; i < 15; ++i)
        steps.push_back({ReclockStepName(i),
                         [i] {
                             change([i](mf::TempoInterpreterSettings& s) { s.tap_step = uint8_t(i); });
                             TempoInterpreterRefresh();
                         },
                         {}});
    win.NewRow();
    win.AddLabel("Tap Step");
    win.AddStretch();
    w.step = win.AddMenuButton(ReclockStepName(current().tap_step), steps);
    win.EndRow();
    w.window_ticks = field(win, "Window [ticks]", InterpreterField::Window);
    w.response = field(win, "Tempo Response", InterpreterField::Response);
    w.max_change = field(win, "Max. Tempo Change", InterpreterField::MaxChange);
    w.count_in = field(win, "Tap Count-In", InterpreterField::CountIn);
    win.NewRow();
    w.smoothing =
        win.AddCheckBox("Smoothing", false, [](bool on) { set_option(mf::kInterpreterSmoothing, on); });
    win.EndRow();
    win.NewRow();
    w.recording =
        win.AddCheckBox("Tempo Recording", false, [](bool on) { set_option(mf::kInterpreterRecording, on); });
    win.EndRow();
    win.NewRow();
    w.pre = win.AddLabel("Pre");
    win.AddStretch();
    w.post = win.AddLabel("Post");
    win.EndRow();
    // The indicators light where the last tap fell against its grid point.
    win.SetCells(
        [](int width) {
            // Read at each painting, so a repaint is enough to show a new tap. Either of pre and
            // post can light either indicator.
            const mf::TempoInterpreterSettings s = current();
            std::vector<gui::PlainCell> cells;
            const bool after = s.pre == mf::kTapAfterGrid || s.post == mf::kTapAfterGrid;
            const bool before = s.pre == mf::kTapBeforeGrid || s.post == mf::kTapBeforeGrid;
            // The left cell stands for a tap before the grid point and the right one for a tap
            // after it. Both keep 4 pixels from their edge: at a width of 180 the right one spans
            // 168 to 176.
            cells.push_back({-1, 4, 4, 8, 8, uint8_t(before ? 230 : 90), uint8_t(before ? 40 : 90), 40});
            cells.push_back(
                {-1, width - 12, 4, 8, 8, uint8_t(after ? 230 : 90), uint8_t(after ? 40 : 90), 40});
            return cells;
        },
        nullptr);
}

} // namespace

// With bit 0x100 set the call returns 1 without opening anything. A window already open is kept
// and only refreshed and shown.
int OpenTempoInterpreter(int parameter) {
    if (parameter & 0x100) return 1;
    if (!W().window || !W().window->IsOpen()) build();
    TempoInterpreterRefresh();
    W().window->Show();
    return 1;
}

// Text that is no number counts as 0, and values out of range are clamped. The refresh at the end
// shows what was accepted: 5000 typed for the window comes back as 3840.
void TempoInterpreterSetField(InterpreterField f, const std::string& text) {
    mf::TempoInterpreterSettings s = current();
    const long v = std::strtol(text.c_str(), nullptr, 10);
    switch (f) {
    case InterpreterField::Window:
        s.window_ticks = int32_t(std::clamp<long>(v, 0, 3840));
        break;
    case InterpreterField::Response:
        s.response = uint8_t(std::clamp<long>(v, 0, 15));
        break;
    case InterpreterField::MaxChange:
        // Stored in tenths and rounded, so this field parses the text again with its fraction:
        // 2.57 gives 25.7 + 0.5, cut to 26. The highest value is 25.0.
        s.max_change = uint8_t(std::clamp(std::atof(text.c_str()) * 10 + 0.5, 0.0, 250.0));
        break;
    case InterpreterField::CountIn:
        s.count_in = uint8_t(std::clamp<long>(v, 0, 16));
        break;
    }
    store(s);
    TempoInterpreterRefresh();
}

// Does nothing unless the window is open, so callers may use it after any change without testing
// first.
void TempoInterpreterRefresh() {
    InterpreterWindow& w = W();
    if (!w.window || !w.window->IsOpen()) return;
    const mf::TempoInterpreterSettings s = current();
    gui::PlainWindow& win = *w.window;
    char b[8];
    win.SetText(w.step, ReclockStepName(s.tap_step));
    win.SetText(w.window_ticks, std::to_string(s.window_ticks));
    win.SetText(w.response, std::to_string(s.response));
    win.SetText(w.max_change, mf::MaxTempoChangeText(s.max_change, b));
    win.SetText(w.count_in, std::to_string(s.count_in));
    win.SetChecked(w.smoothing, s.options & mf::kInterpreterSmoothing);
    win.SetChecked(w.recording, s.options & mf::kInterpreterRecording);
    win.Repaint();
}

bool SaveTempoInterpreterPicture(const std::string& path) {
    return W().window && W().window->IsOpen() && W().window->SavePicture(path);
}

// The closed window object stays in place until the next opening replaces it, which is why the
// other functions test IsOpen as well as the pointer.
void CloseTempoInterpreter() {
    if (W().window && W().window->IsOpen()) W().window->Close();
}

} // namespace mizar::editors
