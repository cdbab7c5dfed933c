/*
 * Runs the single dialog that sets how a stretch of the song moves onto a new time scale, and then
 * carries the change out. Opening loads the settings from the song and, unless a guide sequence is
 * in use, takes the source from the folder's content and the destination from the locators. Edits
 * are written back into the song header as they are made. Destination tempo and right destination
 * depend on each other, so changing one recomputes the other. ReclockButton takes the undo
 * snapshot, runs the reclock on the folder picked at opening and reports the outcome.
 */
#include "editors/reclock_window.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/platform/alert.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/editor_link.h"
#include "midifunctions/sequencer_helpers.h"
#include "platform/core/byteorder.h"
#include "platform/gui/plain_window.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/signature_grid.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/undo.h"
#include "viewengine/value_formats.h"

namespace mizar::editors {

namespace mf = midifunctions;

namespace {

constexpr const char* kAlertTempoFromGuide = "[1][Tempo results from Guide Sequence.][OK]";
constexpr int kMessageEventsChanged = 564;
constexpr int32_t kBarTicks = 3840 * mf::kReclockTick;
constexpr int kDiagramBars = 18, kBarPixels = 24, kDiagramHeight = 62, kDiagramLeft = 10;
const char* const kStepNames[15] = {"1/1",  "1/2",  "1/3",  "1/4",  "1/6",  "1/8",   "1/12",  "1/16",
                                    "1/24", "1/32", "1/48", "1/64", "1/96", "1/192", "1 tick"};

// The settings outlive the window, while the ids are good only for the window object that build()
// made last.
struct ReclockWindow {
    std::unique_ptr<gui::PlainWindow> window;
    mf::ReclockSettings settings;
    int left_source = -1, right_source = -1, source_tempo = -1, left_destination = -1, right_destination = -1,
        destination_tempo = -1, step = -1;
    int guide_box = -1, tempo_box = -1, within_box = -1, selected_box = -1;
    int32_t folder = 0; // chosen when the window opens; 0 for the root folder
};

ReclockWindow& R() {
    static ReclockWindow w;
    return w;
}

song::SongArena* S() {
    return song::CurrentSong();
}

// Tempo is held as BPM times 10000, so the fallback for a missing song or a tempo that is not
// positive is 120 BPM.
int32_t song_tempo() {
    const int32_t t = S() ? int32_t(song::HeaderU32(S(), song::hdr::kTempo)) : 0;
    return t > 0 ? t : 1200000;
}

std::string position_text(int32_t p) {
    return view::FixedBlanksToSpaces(view::FormatPositionText(p));
}

// Leading blanks are cut only after the fixed blanks have become plain spaces, because the search
// looks for a plain space alone.
std::string tempo_text(int32_t tempo) {
    char b[32];
    *view::TempoText(b, tempo) = 0;
    std::string t = view::FixedBlanksToSpaces(b);
    t.erase(0, t.find_first_not_of(' '));
    return t;
}

bool is_folder(int32_t n) {
    return S() && n > 0 && song::SequenceSlotState(n) < 2 && song::IsSequenceFolder(n);
}

// The folder a linked editor in front shows, else the root folder.
int32_t chosen_folder() {
    if (view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord())) {
        const uint8_t* c = w->content();
        const int32_t n = view::ContentSubject(c);
        // A linked editor that shows an ordinary sequence gives 0 as well; both the link flag and
        // a folder are needed.
        if ((WindowLinks(c) & link::kLink) && is_folder(n)) return n;
    }
    return 0;
}

// The folder the window works on; one deleted meanwhile gives way to the root folder.
int32_t work_folder() {
    // Folder 0 fails is_folder() too, which is how the choice of the root turns into its real
    // offset.
    return is_folder(R().folder) ? R().folder : midifunctions::RootFolderOffset();
}

// The first and last position of the events of `list`, moved by `shift`; false when it has none.
bool list_range(song::Addr first, int32_t shift, int32_t* from, int32_t* to) {
    song::SongArena* s = S();
    bool any = false;
    for (song::Addr e = first; e && s->contains(e + 6); e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        if (w & song::ev::kContinuation) continue;
        const int32_t at = song::WordPosition(w) + shift;
        *from = any ? std::min(*from, at) : at;
        *to = std::max(any ? *to : at, at + song::EventLengthIfAny(e));
        // Before the first event counts, the two outputs hold nothing usable, hence the tests on
        // `any`. Events at 100 with length 50 and at 120 with length 10 give 100 and 150, since
        // the first one ends last.
        any = true;
    }
    return any;
}

// The first and last position of the folder's content; with "Use only Selected Events as
// Source", of the sequence its first launch plays, where that launch plays it.
void content_range(int32_t* from, int32_t* to, bool first_launch_only) {
    song::SongArena* s = S();
    const song::Addr list = song::FirstEventOfSequence(work_folder());
    bool found = false;
    if (first_launch_only) {
        // A launch whose sequence number is not positive, or whose sequence has no events, leaves
        // `found` false, so the search moves on to the next launch.
        for (song::Addr e = list; e && s->contains(e + 14) && !found; e = song::NextEvent(e)) {
            const uint32_t w = song::ReadU32(s, e);
            if (w >= song::ev::kEndThreshold) break;
            if ((w & song::ev::kContinuation) || song::UnitStatus(e) != 0x20) continue;
            const int32_t n = int16_t(platform::le16(s->ptr(e + 12)));
            // Positions inside a sequence count from the song start, so the launch's distance from
            // there is the shift. With a song start of 1000 and a launch at 5000, an event stored
            // at 1200 counts as 5200.
            const int32_t shift = song::WordPosition(w) - int32_t(song::HeaderU32(s, song::hdr::kSongStart));
            found = n > 0 && list_range(song::FirstEventOfSequence(n), shift, from, to);
        }
    }
    // Without a usable launch the whole list counts, and an empty list gives an empty range at bar
    // 1, so both outputs are set on every path.
    if (!found && !list_range(list, 0, from, to)) *from = *to = song::ev::kBar1;
}

// Every change goes into the song at once, so the settings are saved with it; a change of its
// bytes is a change of the song.
void store() {
    if (!S()) return;
    uint8_t before[mf::kReclockHeaderSize];
    // The old bytes have to be copied before the store overwrites them. A store that changes
    // nothing then leaves the song unmarked.
    std::memcpy(before, S()->data() + mf::kReclockHeader, sizeof before);
    mf::StoreReclockSettings(S(), R().settings);
    if (std::memcmp(before, S()->data() + mf::kReclockHeader, sizeof before) != 0)
        app::MarkCurrentSongChanged();
}

// Only the lengths of the two ranges count, so moving both ends of one by the same amount leaves
// the tempo as it was.
void recompute_destination_tempo() {
    mf::ReclockSettings& s = R().settings;
    s.destination_tempo = mf::ReclockDestinationTempo(song_tempo(), s.right_source - s.left_source,
                                                      s.right_destination - s.left_destination);
}

// The diagram: a ruler of steps, and a dotted line from each bar's source position to where it goes.
std::vector<gui::PlainCell> diagram(int width) {
    std::vector<gui::PlainCell> cells;
    const mf::ReclockSettings& s = R().settings;
    for (int k = 0; k <= kDiagramBars && kDiagramLeft + k * kBarPixels < width; ++k)
        cells.push_back({-1, kDiagramLeft + k * kBarPixels, 0, 1, 6, 0, 0, 0});
    const mf::ReclockMap map = mf::ReclockMap::FromSettings(s);
    // The bar length is a divisor below, so this default stays in place when there is no song or
    // its grid has no positive length.
    int32_t bar = kBarTicks;
    if (S()) {
        const song::SignatureGrid g = song::SignatureGridAt(S(), song::ev::kBar1);
        if (g.bar_length > 0) bar = g.bar_length;
    }
    for (int k = 0; k < kDiagramBars; ++k) {
        const int32_t from = song::ev::kBar1 + k * bar;
        const double x0 = kDiagramLeft + k * kBarPixels;
        // A shift of one bar is drawn as 24 pixels. If the bar at k = 2 lands where k = 3 was, x0
        // is 58 and x1 is 82. Dividing as double keeps shifts smaller than a bar visible.
        const double x1 = kDiagramLeft + double(map.Map(from) - song::ev::kBar1) / bar * kBarPixels;
        // Thirteen dots run from y = 8 down to y = 60; in the example above the middle one, d = 6,
        // sits at x = 70, y = 34.
        for (int d = 0; d <= 12; ++d) {
            const double t = d / 12.0;
            const int x = int(x0 + (x1 - x0) * t), y = 8 + int((kDiagramHeight - 10) * t);
            if (x >= 0 && x < width) cells.push_back({-1, x, y, 2, 2, 40, 60, 160});
        }
    }
    return cells;
}

void show_fields() {
    ReclockWindow& w = R();
    // Options can be set before a window has been built; they are then kept without being
    // displayed.
    if (!w.window) return;
    const mf::ReclockSettings& s = w.settings;
    const bool guide = s.options & mf::kReclockUseGuide;
    w.window->SetText(w.left_source, position_text(s.left_source));
    w.window->SetText(w.right_source, position_text(s.right_source));
    w.window->SetText(w.left_destination, position_text(s.left_destination));
    w.window->SetText(w.right_destination, position_text(s.right_destination));
    w.window->SetText(w.source_tempo, tempo_text(song_tempo()));
    w.window->SetText(w.destination_tempo, tempo_text(s.destination_tempo));
    // With a guide sequence, the left destination is the only one of the four positions still
    // shown, and the step menu becomes usable.
    w.window->SetVisible(w.left_source, !guide);
    w.window->SetVisible(w.right_source, !guide);
    w.window->SetVisible(w.right_destination, !guide);
    w.window->SetEnabled(w.step, guide);
    w.window->SetChecked(w.guide_box, guide);
    // The stored bit forbids tempo changes while the box offers to create them, so it is inverted
    // here and again in the box's callback.
    w.window->SetChecked(w.tempo_box, !(s.options & mf::kReclockNoTempoChanges));
    w.window->SetChecked(w.within_box, s.options & mf::kReclockWithinSource);
    w.window->SetChecked(w.selected_box, s.options & mf::kReclockSelectedOnly);
    w.window->Repaint();
}

int position_edit(gui::PlainWindow& win, const char* label, ReclockField field) {
    win.AddLabel(label);
    // The field is captured by value because the callback outlives this call. A parse result of
    // zero or less leaves the settings alone.
    return win.AddLineEdit([field](const std::string& text) {
        const int32_t p = view::ParsePositionText(text);
        if (p > 0) ReclockSetField(field, p);
    });
}

// The settings must be loaded beforehand, since the step menu takes its label from them.
// show_fields() has to follow, because the texts and check marks given here are only placeholders.
void build() {
    ReclockWindow& w = R();
    w.window = std::make_unique<gui::PlainWindow>("Reclock Song", 480, 340);
    gui::PlainWindow& win = *w.window;
    // The diagram's room, above the fields.
    win.NewRow();
    win.AddLabel("\n\n\n\n");
    win.EndRow();
    win.NewRow();
    w.left_source = position_edit(win, "Left Source", ReclockField::LeftSource);
    w.right_source = position_edit(win, "Right Source", ReclockField::RightSource);
    win.EndRow();
    win.NewRow();
    win.AddLabel("Source Tempo");
    w.source_tempo = win.AddLabel("");
    win.AddStretch();
    win.EndRow();
    win.NewRow();
    w.left_destination = position_edit(win, "Left Destination", ReclockField::LeftDestination);
    w.right_destination = position_edit(win, "Right Destination", ReclockField::RightDestination);
    win.EndRow();
    win.NewRow();
    win.AddLabel("Destination Tempo");
    w.destination_tempo = win.AddLineEdit([](const std::string& text) {
        // Text that does not start with a number gives 0 and is ignored. 120.5 becomes 1205000;
        // the added 0.5 rounds to the nearest unit instead of cutting off.
        const double bpm = std::atof(text.c_str());
        if (bpm > 0) ReclockSetField(ReclockField::DestinationTempo, int32_t(bpm * 10000 + 0.5));
    });
    std::vector<gui::PlainMenuEntry> steps;
    for (int i = 0; i < 15; ++i)
        steps.push_back({kStepNames[i],
                         [i] {
                             R().settings.step_index = uint8_t(i);
                             store();
                         },
                         {}});
    win.AddLabel("Step increment");
    w.step = win.AddMenuButton(kStepNames[w.settings.step_index < 15 ? w.settings.step_index : 3], steps);
    win.EndRow();
    win.NewRow();
    w.guide_box = win.AddCheckBox("Use Guide Sequence", false,
                                  [](bool on) { ReclockSetOption(mf::kReclockUseGuide, on); });
    w.tempo_box = win.AddCheckBox("Create Tempo Changes to preserve timing", true,
                                  [](bool on) { ReclockSetOption(mf::kReclockNoTempoChanges, !on); });
    win.EndRow();
    win.NewRow();
    w.within_box = win.AddCheckBox("Reclock only within Left and Right Source", false,
                                   [](bool on) { ReclockSetOption(mf::kReclockWithinSource, on); });
    w.selected_box = win.AddCheckBox("Use only Selected Events as Source", false,
                                     [](bool on) { ReclockSetOption(mf::kReclockSelectedOnly, on); });
    win.EndRow();
    win.NewRow();
    win.AddStretch();
    // Cancel only closes the window: the edits are already in the song and are not rolled back.
    win.AddButton("Cancel", [] { CloseReclockWindow(); });
    win.AddButton("Reclock", [] {
        if (ReclockButton()) CloseReclockWindow();
    });
    win.EndRow();
    // The cells come from a function, so they follow the settings as they stand when the window
    // asks for them.
    win.SetCells(diagram, nullptr);
}

} // namespace

// Hands out the live settings. A change made through this reference is neither stored in the song
// nor shown by itself.
mf::ReclockSettings& ReclockWindowSettings() {
    return R().settings;
}

int OpenReclockWindow(int parameter) {
    // With this bit set the call is only a query: it tells whether there is a song to open the
    // window for, and opens nothing.
    if (parameter & 0x100) return S() ? 1 : 0;
    if (!S()) return 0;
    // The folder has to be settled first, because content_range() reads it through work_folder().
    R().folder = chosen_folder();
    mf::ReclockSettings& s = R().settings;
    s = mf::LoadReclockSettings(S());
    if (!(s.options & mf::kReclockUseGuide)) {
        content_range(&s.left_source, &s.right_source, s.options & mf::kReclockSelectedOnly);
        s.left_destination = int32_t(song::HeaderU32(S(), song::hdr::kLeftLocator));
        s.right_destination = int32_t(song::HeaderU32(S(), song::hdr::kRightLocator));
        // Equal or reversed locators give no usable range, so the destination takes the length of
        // the source. A source from 1000 to 5000 with the left locator at 2000 gives a right
        // destination of 6000.
        if (s.right_destination <= s.left_destination)
            s.right_destination = s.left_destination + (s.right_source - s.left_source);
    }
    recompute_destination_tempo();
    store();
    if (!R().window || !R().window->IsOpen()) build();
    show_fields();
    R().window->Show();
    return 1;
}

// Position edits leave the switch for the shared code below it, which derives the tempo. A tempo
// edit works the other way round and returns early, as recomputing would replace the value just
// typed.
void ReclockSetField(ReclockField field, int32_t value) {
    mf::ReclockSettings& s = R().settings;
    switch (field) {
    case ReclockField::LeftSource:
        s.left_source = value;
        break;
    case ReclockField::RightSource:
        s.right_source = value;
        break;
    case ReclockField::LeftDestination:
        s.left_destination = value;
        break;
    case ReclockField::RightDestination:
        s.right_destination = value;
        break;
    case ReclockField::DestinationTempo:
        // The guide decides the tempo, so the typed value is dropped and show_fields() puts the
        // old text back.
        if (s.options & mf::kReclockUseGuide) {
            app::ShowAlert(1, kAlertTempoFromGuide);
            show_fields();
            return;
        }
        s.destination_tempo = value;
        s.right_destination = mf::ReclockRightDestination(s.left_destination, song_tempo(),
                                                          s.right_source - s.left_source, value);
        store();
        show_fields();
        return;
    }
    recompute_destination_tempo();
    store();
    if (R().window) {
        R().window->SetText(R().destination_tempo, tempo_text(s.destination_tempo));
        R().window->Repaint();
    }
}

// Only the given bit changes: clearing 4 in an options value of 5 leaves 1. The fields are
// refreshed because the guide bit decides which of them are visible.
void ReclockSetOption(uint8_t bit, bool on) {
    mf::ReclockSettings& s = R().settings;
    s.options = uint8_t(on ? s.options | bit : s.options & ~bit);
    store();
    show_fields();
}

bool ReclockButton() {
    if (!S()) return false;
    store();
    view::SetPendingUndoText("Reclock");
    const int32_t folder = work_folder();
    // A result of 1 ends the command before the song is reclocked, and the window stays open.
    if (view::MakeUndoStep(view::kUndoSequenceAndTempo, folder) == 1) return false;
    std::string alert;
    // A nonzero result is a refusal with its reason in `alert`. A successful run can also leave a
    // message there, which is shown further down.
    const int result = mf::ReclockSong(R().settings, folder, &alert);
    // The snapshot is taken before the checks, as the step's start; a refusal leaves it unstored.
    if (result != 0) {
        app::ShowAlert(1, alert.c_str());
        return false;
    }
    view::UndoTrimForMemory();
    if (!alert.empty()) app::ShowAlert(1, alert.c_str());
    view::PostMsg(kMessageEventsChanged);
    return true;
}

const char* ReclockStepName(int index) {
    return kStepNames[index >= 0 && index < 15 ? index : 3];
}

bool SaveReclockWindowPicture(const std::string& path) {
    return R().window && R().window->IsOpen() && R().window->SavePicture(path);
}

// The window object is kept after closing, which matters because its own buttons call this from
// their callbacks. build() replaces it at the next opening.
void CloseReclockWindow() {
    if (R().window && R().window->IsOpen()) R().window->Close();
}

} // namespace mizar::editors
