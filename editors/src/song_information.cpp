/*
 * Shows a window with the number, memory and event count of the song's objects, table by table,
 * and keeps it up to date. A table of texts fixes the lines, the statistics are counted afresh for
 * each refresh, and a timer polls whether a refresh is due. Window, label numbers, timer and
 * deadline live in one shared state, and the window must be built before values can be set. The
 * MIDI remote switch at the end works on the song's option byte and is independent of the window.
 */
#include "editors/song_information.h"

#include <memory>

#include "app/window_management.h"
#include "environment/env_objects.h"
#include "platform/core/clock.h"
#include "platform/gui/plain_window.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/value_formats.h"

namespace mizar::editors {

namespace {

constexpr uint32_t kEnvFlags = 138;
constexpr uint8_t kEnvCountsEvents = 0x40;
constexpr uint32_t kOptionByte = 307;
constexpr uint8_t kMidiRemoteOff = 0x10, kOptionBit6 = 0x40;
constexpr uint16_t kMessageMidiRemote = 1035;
constexpr uint16_t kUsedFormat = 12, kAmountFormat = 64;
constexpr uint32_t kPollMs = 100;

// The tables in their order, with their lines' texts (null: no such line).
struct TableLines {
    uint32_t table;
    const char *used, *memory, *events;
    bool has_empty;
};
// A null text leaves its line out. Without an events text the events of that table are not counted
// at all.
constexpr TableLines kTables[] = {
    {song::kTableSequences, "Number of used Sequence Objects", "Memory used by Sequence Objects",
     "Number Of Events", true},
    {song::kTableAudioFiles, "Number of used Audio Regions", "Memory used by Audio Regions", nullptr, true},
    {song::kTableTempo, "Number of used Tempo Alternatives", "Memory used by Tempo Alternatives",
     "Number Of Tempo Events", true},
    {song::kTableSignatures, nullptr, nullptr, "Number Of Signature Change Events", false},
    {song::kTableEnvironment, "Number of used Environment Objects", "Memory used by Environment Objects",
     "Number Of Events", true},
    {song::kTableTransforms, "Number of used Transform Settings", "Memory used by Transform Settings",
     nullptr, true},
    {song::kTableUndo, "Number of used Undo Steps", "Memory used by Undo Steps", nullptr, true},
    {song::kTableScoreStyles, "Number of used Score Styles", "Memory used by Score Styles", nullptr, true},
    {song::kTableScoreFormats, "Number of used Score Formats", "Memory used by Score Formats", nullptr, true},
};

std::string number_text(uint32_t value, uint16_t code) {
    std::string t = view::FixedBlanksToSpaces(view::FormattedText(int32_t(value), code));
    // If the text is all blanks this erases everything, and the function answers "0".
    t.erase(0, t.find_first_not_of(' '));
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t.empty() ? "0" : t;
}

struct InfoWindow {
    std::unique_ptr<gui::PlainWindow> window;
    // Label numbers in line order: values[i] belongs to line i of SongInformationLines.
    std::vector<int> labels, values;
    std::vector<std::string> shown;
    uintptr_t timer = 0;
    uint32_t deadline = 0;
    int redraws = 0;
};
InfoWindow& W() {
    static InfoWindow w;
    return w;
}

uint32_t now_ms() {
    return uint32_t(platform::MicrosecondsNow() / 1000);
}

// Looks through both the buffer being filled and the one being delivered, each up to its first
// free slot. Only the low 11 bits of a code are compared, so flags above them do not matter.
bool message_pending(uint16_t code) {
    const view::MessageQueueState& q = view::MessageQueue();
    for (const view::MessageBuffer* b : {q.write, q.delivery})
        for (int i = 0; i < view::kMessageSlots && b->slots[i].code; ++i)
            if ((b->slots[i].code & 0x7FF) == code) return true;
    return false;
}

void poll(gui::HWND, uint32_t, uintptr_t, uint32_t) {
    // The timer may outlive the window, in which case a poll does nothing.
    if (!SongInformationOpen()) return;
    if (SongInformationDue(now_ms(), message_pending(kMessageSongStatistics),
                           view::MessageQueue().tracking > 0))
        RefreshSongInformation();
}

// Where the window opens, on the screen (a window manager may still move it).
constexpr int kSongInformationLeft = 100, kSongInformationTop = 100;

// Replaces any earlier window, so the old label numbers are dropped before new ones are collected.
void build() {
    InfoWindow& w = W();
    w.window = std::make_unique<gui::PlainWindow>("Song Information", 350, 500);
    w.labels.clear();
    w.values.clear();
    const std::vector<SongInformationLine> lines = SongInformationLines(song::CurrentSong());
    for (size_t i = 0; i < lines.size(); ++i) {
        w.window->NewRow();
        w.labels.push_back(w.window->AddLabel(lines[i].label));
        w.window->AddStretch();
        w.values.push_back(w.window->AddLabel(lines[i].value));
        w.window->EndRow();
    }
    w.window->NewRow();
    w.window->AddStretch();
    w.window->EndRow();
}

} // namespace

// Without a song, or for an unsuitable table, all counts stay 0.
TableStatistics CountTableStatistics(song::SongArena* s, uint32_t table, bool events) {
    TableStatistics t;
    if (!s || !song::IsTableSlot(table)) return t;
    const song::Addr start = song::TableStart(s, table), end = song::TableEnd(s, table);
    if (!start || end < start) return t;
    const bool environment = table == song::kTableEnvironment;
    // n is a byte offset and not an index: entries are four bytes long, and an incomplete one at
    // the end is left out.
    for (int32_t n = 0; start + uint32_t(n) + 4 <= end; n += 4) {
        if (song::ObjectSlotState(s, table, n) >= 2) {
            ++t.empty;
            continue;
        }
        ++t.used;
        // A negative size counts as 0 and cannot wrap the unsigned sum.
        t.memory += uint32_t(std::max(0, song::ObjectSizeInSong(s, table, n)));
        if (!events || !song::IsEventListObject(s, table, n)) continue;
        const song::Addr object = song::SongTableLookupInSong(s, table, n);
        // Environment objects have their events counted only if the flag bit is set.
        if (environment && !(*s->ptr(object + kEnvFlags) & kEnvCountsEvents)) continue;
        t.events += uint32_t(song::CountEvents(song::EventsOfObjectInSong(s, table, n)));
    }
    return t;
}

// The number and order of lines depend on the table of texts alone. A missing song gives the same
// lines with zero counts, so the labels of an open window still fit.
std::vector<SongInformationLine> SongInformationLines(song::SongArena* s) {
    std::vector<SongInformationLine> out;
    for (const TableLines& l : kTables) {
        const TableStatistics t =
            s ? CountTableStatistics(s, l.table, l.events != nullptr) : TableStatistics{};
        if (l.used) out.push_back({l.used, number_text(t.used, kUsedFormat)});
        if (l.has_empty) out.push_back({"", ""});
        if (l.memory) out.push_back({l.memory, number_text(t.memory, kAmountFormat)});
        if (l.events) out.push_back({l.events, number_text(t.events, kAmountFormat)});
        // The last line of each table carries the gap. There is always one, as every table has at
        // least one text.
        out.back().gap = true;
    }
    return out;
}

// A pending message makes a refresh due even while the mouse is tracking; the timed refresh waits
// for tracking to end. Asking has an effect, since a yes moves the deadline on. The signed
// difference survives a wrap: now 5 against deadline 0xFFFFFFF0 is 21 ms past.
bool SongInformationDue(uint32_t now, bool pending, bool tracking) {
    InfoWindow& w = W();
    const bool due = pending || (!tracking && int32_t(now - w.deadline) >= 0);
    if (due) w.deadline = now + kSongInformationRefreshMs;
    return due;
}

int SongInformationCommand(int argument) {
    if (argument & 0x100) return song::CurrentSong() ? 1 : 0;
    if (argument & 0x200) return 0;
    if (!song::CurrentSong()) return 0;
    InfoWindow& w = W();
    // A window that is still open is kept and merely refreshed and shown.
    if (!w.window || !w.window->IsOpen()) {
        build();
        w.window->PlaceOnScreen(kSongInformationLeft, kSongInformationTop);
    }
    RefreshSongInformation();
    w.window->Show();
    // The values are fresh at this point, so the first timed refresh is a full interval away.
    w.deadline = now_ms() + kSongInformationRefreshMs;
    // A timer that still exists is reused, so opening the window again does not start a second
    // one.
    if (!w.timer || !gui::TimerExists(nullptr, w.timer)) w.timer = gui::SetTimer(nullptr, 0, kPollMs, poll);
    return 1;
}

bool SongInformationOpen() {
    return W().window && W().window->IsOpen();
}

// Returns the running count of redraws, which stays the same while the window is closed.
int RefreshSongInformation() {
    InfoWindow& w = W();
    if (!SongInformationOpen()) return w.redraws;
    const std::vector<SongInformationLine> lines = SongInformationLines(song::CurrentSong());
    w.shown.clear();
    for (size_t i = 0; i < lines.size() && i < w.values.size(); ++i) {
        w.window->SetText(w.values[i], lines[i].value);
        // Spacer lines have no label and are kept as empty texts, so positions match the lines.
        w.shown.push_back(lines[i].label.empty() ? std::string() : lines[i].label + " " + lines[i].value);
    }
    w.window->Repaint();
    return ++w.redraws;
}

std::vector<std::string> SongInformationShownTexts() {
    return W().shown;
}

bool SaveSongInformationPicture(const std::string& path) {
    return SongInformationOpen() && W().window->SavePicture(path);
}

void CloseSongInformation() {
    InfoWindow& w = W();
    // The timer goes first, then the window. The window object itself remains until the next build
    // replaces it.
    if (w.timer) gui::KillTimer(nullptr, w.timer);
    w.timer = 0;
    if (SongInformationOpen()) w.window->Close();
}

int MidiRemoteCommand(int argument) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return 0;
    // Low byte 64 selects bit 6 and any other value the remote bit.
    const uint8_t bit = (argument & 0xFF) == 64 ? kOptionBit6 : kMidiRemoteOff;
    uint8_t& options = *s->ptr(s->base + kOptionByte);
    if (argument & 0x100) return 1;
    // The remote bit means off, so its check mark is inverted: a clear bit shows as checked.
    if (argument & 0x200) return bit == kMidiRemoteOff ? !(options & bit) : (options & bit) != 0;
    options ^= bit;
    if (bit == kMidiRemoteOff) {
        view::PostMsg(kMessageMidiRemote);
    } else {
        const int32_t folder = int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder));
        const int track = int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack));
        // Toggling bit 6 in either direction takes the instrument from the current track. Without
        // a track record the current instrument stays.
        if (const song::Addr rec = song::FolderTrackRecordOf(folder, track))
            environment::EnvObjects().current_instrument = song::ReadI16(s, rec + song::trk::kObject);
    }
    app::MarkCurrentSongChanged();
    return 1;
}

} // namespace mizar::editors
