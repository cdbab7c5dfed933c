// The tempo alternatives of the tempo list's Options menu and the small "Tempo Alternative"
// window of the key command: choosing one parks the active list and makes the chosen one active.
#include "editors/event_list_window.h"

#include "editors/tempo_edit.h"
#include "platform/gui/plain_window.h"
#include "song/file/tempo.h"
#include "song/model_state.h"
#include "viewengine/messages.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace mizar::editors {

namespace {

constexpr int kAltMessageChanged = 564, kAltMessageTempo = 1047;
constexpr uint16_t kTempoListsChanged = 7;

// One instance serves the whole program; field and ok are the ids the window gave its controls and
// are replaced whenever it is rebuilt.
struct TempoAlternativeWindowState {
    std::unique_ptr<gui::PlainWindow> window;
    int field = -1, ok = -1;
    int typed = 0; // 1 to 9; 0 for no valid number
};

TempoAlternativeWindowState& alternative_window() {
    static TempoAlternativeWindowState w;
    return w;
}

// Counts from 0, while the window shows numbers from 1. Without a song the answer is 0.
int active_alternative() {
    song::SongArena* s = song::CurrentSong();
    return s ? s->data()[song::kActiveAlternative] : 0;
}

// The windows hear that another tempo list is active.
bool select_alternative(int n) {
    if (!song::CurrentSong() || n < 0 || n >= song::kTempoAlternatives) return false;
    // Choosing the active alternative succeeds without a switch or any messages.
    if (n == active_alternative()) return true;
    if (song::SelectTempoAlternative(n) != 0) return false;
    RequestTempoListUpdate();
    view::PostMsgToWindowFlags(kAltMessageChanged, nullptr, 0, kTempoListsChanged, 0, 0);
    view::PostSongMsg(kAltMessageTempo);
    return true;
}

} // namespace

// The low byte is the alternative, counted from 0. With 0x200 or 0x100 set the call only answers a
// query, 0x200 taking precedence; otherwise it switches.
int16_t TempoAlternativeMenuItem(int16_t a) {
    const int n = a & 0xFF;
    if (a & 0x200) return song::CurrentSong() && song::SelectTempoAlternative(n | 0x200) ? 1 : 0;
    if (a & 0x100) return song::CurrentSong() ? 1 : 0;
    return select_alternative(n) ? 1 : 0;
}

// The window is built when there is none or it was closed; otherwise the open one is refreshed and
// shown. The callbacks reach the state through alternative_window(), so they hold no pointer of
// their own.
bool OpenTempoAlternativeDialog() {
    if (!song::CurrentSong()) return false;
    TempoAlternativeWindowState& w = alternative_window();
    if (!w.window || !w.window->IsOpen()) {
        w.window = std::make_unique<gui::PlainWindow>("Tempo Alternative", 220, 90);
        gui::PlainWindow& p = *w.window;
        p.NewRow();
        p.AddLabel("Tempo Alternative");
        w.field = p.AddLineEdit([](const std::string& text) {
            char* end = nullptr;
            const long n = std::strtol(text.c_str(), &end, 10);
            // Empty text, text without a leading number and numbers out of range give 0, which
            // disables OK. Trailing text is ignored, so "3x" counts as 3.
            alternative_window().typed =
                end != text.c_str() && n >= 1 && n <= song::kTempoAlternatives ? int(n) : 0;
            if (alternative_window().window)
                alternative_window().window->SetEnabled(alternative_window().ok,
                                                        alternative_window().typed != 0);
        });
        p.EndRow();
        p.NewRow();
        p.AddStretch();
        p.AddButton("Cancel", [] { CloseTempoAlternativeDialog(); });
        w.ok = p.AddButton("OK", [] {
            // A failed switch leaves the window open.
            if (TempoAlternativeDialogSet(alternative_window().typed)) CloseTempoAlternativeDialog();
        });
        p.EndRow();
    }
    // Alternative 0 appears as 1. Setting typed here makes OK usable without typing.
    w.typed = active_alternative() + 1;
    w.window->SetText(w.field, std::to_string(w.typed));
    w.window->SetEnabled(w.ok, true);
    w.window->Show();
    return true;
}

// The range test comes before the conversion to a count from 0, so a typed value of 0 is refused.
bool TempoAlternativeDialogSet(int number) {
    return number >= 1 && number <= song::kTempoAlternatives && select_alternative(number - 1);
}

void CloseTempoAlternativeDialog() {
    if (alternative_window().window && alternative_window().window->IsOpen())
        alternative_window().window->Close();
}

} // namespace mizar::editors
