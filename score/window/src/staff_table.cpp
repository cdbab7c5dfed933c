/*
 * Builds the table of staff records that a score window shows, and answers questions from it.
 * BuildScoreStaffTable works out the time range, walks the folder tree through its launches, adds
 * one record per staff with a slot number for its line, and finally turns slots into heights. A
 * window's data must be created before it can be built. The window list, the current window and
 * the selected staff are shared state, and a global pointer carries the running build, without
 * which AddSequenceStaves adds nothing.
 */
#include "score/window/staff_table.h"

#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "score/layout/score_fonts.h"
#include "score/layout/signatures.h"
#include "score/layout/signs.h"
#include "score/layout/staff_layout.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "score/window/instrument_sets.h"
#include "score/window/score_handles.h"
#include "score/window/score_parameter_box.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"

namespace mizar::score {

namespace {

using song::Addr;

// Size codes pick an entry, and spacing is multiplied by entry / 16: with code 3 the factor is 48
// / 16, so a space of 10 becomes 30.
constexpr int32_t kStaffSizes[16] = {32, 36, 41, 48, 56, 62, 65, 71, 76, 82, 94, 104, 114, 124, 134, 144};
constexpr size_t kRecordSize = sizeof(ScoreStaffRecord);
constexpr int kWalkGuard = 32; // circular folders end the walk here

song::SongArena* S() {
    return song::CurrentSong();
}
// The pointer goes straight into the song's arena, so use it at once and do not keep it across
// calls that may move the arena. A current song is required.
const uint8_t* P(Addr a) {
    return S()->ptr(a);
}
// Gives 0 for no song, a number of 0 or less, or an absent sequence. Callers use it as their
// existence test before P() or any event walk.
Addr header_of(int32_t n) {
    return S() && n > 0 ? song::SequencePointerOrNull(n) : 0;
}
uint8_t layout_flags() {
    return WorkingScoreSettings()[ss::kLayoutFlags];
}
uint16_t view_flags(const uint8_t* content) {
    return platform::le16(content + xmap::kViewFlags);
}
bool all_tracks(const ScoreWindowData& w) {
    return view_flags(w.content) & scoreview::kAllTracks;
}
// Rounds towards minus infinity, for negative positions too, where a plain remainder would round
// towards zero. With a step of 8, -3 gives remainder 5 and so -8.
int32_t round_down(int32_t position) {
    return position - (position % kStaffRounding + kStaffRounding) % kStaffRounding;
}

// What one build passes down the folder walk.
struct Build {
    ScoreWindowData* w = nullptr;
    int32_t count = 0;
    bool failed = false;
    // Place of the instrument now being added in the window's instrument set, or -1 when there is
    // none.
    int32_t set_index = -1;
};
// Set only while BuildScoreStaffTable runs.
Build* g_build = nullptr;

// Fetch this again after anything that may grow the table, since resizing a handle can move its
// data.
ScoreStaffRecord* records(const ScoreWindowData& w) {
    return w.staff_table && w.staff_table->data ? reinterpret_cast<ScoreStaffRecord*>(w.staff_table->data)
                                                : nullptr;
}

// Room for one more record and the end marker, growing by whole blocks.
bool make_room(ScoreWindowData& w, int32_t count) {
    // With 5 records present, the new one takes index 5 and the end marker index 6, so room for 7
    // is needed, which is count + 2.
    const uint64_t need = uint64_t(count + 2) * kRecordSize + kStaffTableSlack;
    if (app::HandleGetSize(w.staff_table) >= need) return true;
    // Adds one block at most and then checks the size again, because a successful resize alone
    // does not prove that the need is met.
    return GrowScoreHandle(w.staff_table, kStaffTableBlock) == 0 && app::HandleGetSize(w.staff_table) >= need;
}

// The marker sits at index count, so count + 1 records must fit; passing count - 1 to make_room
// asks for exactly that. An empty table therefore needs room for one record.
void write_end(ScoreWindowData& w, int32_t count) {
    if (!make_room(w, count - 1)) return;
    ScoreStaffRecord end;
    end.first = kStaffTableEnd;
    records(w)[count] = end;
}

int staff_lines(int clef) {
    // Tablature staves have one line per string of their preset. The clamps keep a damaged setting
    // from giving a staff without lines or more lines than there are tunings.
    if (clef >= stv::kTablatureClef) {
        const int preset = std::clamp(clef - int(stv::kTablatureClef), 0, int(tab::kCount) - 1);
        const int strings =
            WorkingScoreSettings()[ss::kTablaturePresets + size_t(preset) * tab::kSize + tab::kStrings];
        return std::clamp(strings, 1, int(tab::kTuningSize));
    }
    return Clef(clef).staff_lines;
}

// Rounds the line count up to an even number and takes off 4: five lines give 6 - 4 = 2, four give
// 0, one gives -2. Zero lines would come out as -4, so that case is fixed at -2.
int16_t second_voice_offset(int lines) {
    return lines == 0 ? int16_t(-2) : int16_t(((lines + 1) & ~1) - 4);
}

// The staff records of a sequence's score area, bounded by the area's size.
int area_staves(const uint8_t* area) {
    // The low six bits of byte 3 claim a count, but only whole records that fit in the stored size
    // are believed: a claim of 4 with room for 2 gives 2. An area smaller than its header gives 0.
    const int bytes = platform::le16(area);
    return std::clamp<int>(std::min<int>(area[3] & 0x3F, (bytes - int(sty::kAreaHeader)) / int(stv::kSize)),
                           0, sty::kMaxStaves);
}

// Appends one record to the running build. When there is no room it sets the failed flag, which
// also stops the folder walk.
bool add_record(ScoreWindowData& w, const ScoreStaffRecord& r) {
    if (!make_room(w, g_build->count)) {
        g_build->failed = true;
        return false;
    }
    ScoreStaffRecord* table = records(w);
    table[g_build->count] = r;
    ScoreStaffRecord& added = table[g_build->count];
    // A record that carries on a record of the previous table at the same place links both ways.
    for (size_t k = 0; k < w.previous.size(); ++k) {
        ScoreStaffRecord& old = w.previous[k];
        if (old.slot == added.slot && old.first == added.first && old.sequence == added.sequence) {
            added.continues = int16_t(k);
            old.continued_by = int16_t(g_build->count);
            break;
        }
    }
    ++g_build->count;
    // A provisional value from the tallest record; ArrangeStavesVertically replaces it with the
    // sum over all slots.
    w.height = std::max<int32_t>(w.height, added.space_above + added.space_below);
    return true;
}

// Gives 0 for a track without a record, a value CollectInstruments leaves out.
int32_t track_object(int32_t folder, int t) {
    const Addr r = song::FolderTrackRecordOf(folder, t);
    return r ? platform::le16(P(r + song::trk::kObject)) : 0;
}

bool is_alias(int32_t n) {
    return song::GetAliasOriginal(n) != 0;
}

// A launch's own tests (the instrument and folder tests are the caller's).
bool launch_passes(Addr e) {
    const uint8_t flags = P(e)[4];
    const uint8_t layout = layout_flags();
    // The two settings work in opposite directions: muted launches stay out unless the layout
    // shows them, while marked ones stay in unless the layout hides them.
    if ((flags & kLaunchMuted) && !(layout & scorelayout::kShowMuted)) return false;
    if ((flags & kLaunchMarkedHidden) && (layout & scorelayout::kHideMarked)) return false;
    const int32_t n = platform::le16(P(e + 12));
    const Addr h = header_of(n);
    // A launch can name a sequence that does not exist; this must be tested before the header's
    // flags are read.
    if (!h) return false;
    if (P(h)[song::seq::kFlags] & kSequenceHidden) return false;
    if (is_alias(n) && !(layout & scorelayout::kShowAliases)) return false;
    return true;
}

// Declared ahead because it and walk_folder call each other. The result is the number of staff
// lines used, or a negative value once a record could not be added.
int add_staves(ScoreWindowData& w, int32_t sequence, int32_t start, int32_t end, int32_t transposition,
               int slot_base, int32_t instrument, bool matched, int depth);

// Adds the staves of each launch on the tracks that match the instrument. All of them start at the
// same slot base, so parts of one instrument follow each other on the same lines, and the result
// is the largest number of lines, not the sum: tracks needing 1 and 2 lines give 2.
int walk_folder(ScoreWindowData& w, int32_t folder, int32_t start, int32_t end, int32_t transposition,
                int slot_base, int32_t instrument, int depth) {
    // Too deep a nesting counts as nothing to show, not as a failure, so the records found so far
    // remain.
    if (depth > kWalkGuard) return 0;
    const bool every = all_tracks(w);
    const int32_t song_start = int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
    const int tracks = song::GetFolderTrackCount(folder);
    int used = 0;
    for (int t = 1; t <= tracks && !g_build->failed; ++t) {
        const int32_t object = track_object(folder, t);
        const bool match = instrument < 0 || object == instrument ||
                           (every && object == kFirstStavesObject && instrument == kFirstStavesObject);
        if (!match) continue;
        int track_slots = 0;
        for (Addr e = song::FirstEventOfSequence(folder); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e)) {
            if (song::UnitStatus(e) != song::ev::kStatusLaunch) continue;
            // Launches hold their track as a negative number: those on track 3 carry -3 in this
            // word.
            if (int16_t(platform::le16(P(e + 14))) != -t || !launch_passes(e)) continue;
            const int32_t n = platform::le16(P(e + 12));
            // Turns the launch's position into its distance from the song start and adds it to
            // where this folder begins in the shown score.
            const int32_t at = song::WordPosition(song::UnitWord(e)) - song_start + start;
            int32_t stop = at + song::GetSequenceLength(n);
            // A launch cannot outlast the folder it lies in, and one that starts at or after the
            // folder's end drops out altogether.
            if (stop > end) stop = end;
            if (stop <= at) continue;
            // Transposition adds up on the way down: a launch of +12 inside a folder launched at
            // -5 gives +7.
            const int32_t tr = transposition + int8_t(P(e)[19]);
            // A style applied on the way may move the folder's list, never change it: come back by offset.
            const Addr list = song::FirstEventOfSequence(folder);
            const Addr offset = e - list;
            // This track's object becomes the filter one level down, so inside a nested folder
            // only tracks of the same object join these lines.
            const int slots = add_staves(w, n, at, stop, tr, slot_base, object, true, depth + 1);
            // Failure goes straight up through all levels; the builder then discards what was
            // added.
            if (slots < 0) return -1;
            track_slots = std::max(track_slots, slots);
            e = song::FirstEventOfSequence(folder) + offset;
        }
        used = std::max(used, track_slots);
    }
    return used;
}

// Decides what a sequence becomes: staves of its own, a single placeholder, or a further walk into
// the folder.
int add_staves(ScoreWindowData& w, int32_t sequence, int32_t start, int32_t end, int32_t transposition,
               int slot_base, int32_t instrument, bool matched, int depth) {
    if (!header_of(sequence)) return 0;
    if (!song::IsSequenceFolder(sequence)) {
        if (!matched) return 0;
        return AddSequenceStaves(w, sequence, start, end, transposition, slot_base, instrument);
    }
    // Below the shown folder a folder is one placeholder, unless every track is shown.
    if (depth > 0 && !all_tracks(w))
        return AddSequenceStaves(w, sequence, start, end, transposition, slot_base, instrument);
    return walk_folder(w, sequence, start, end, transposition, slot_base, instrument, depth);
}

} // namespace

// The list owns each window's data through a unique_ptr, so the data stays at its address when the
// list grows, and the current pointer relies on that.
ScoreWindowsState& ScoreWindows() {
    static ScoreWindowsState s;
    return s;
}

// The handles are freed by hand before the list is cleared. The current pointer and the staff copy
// are reset too, as they refer to a window that no longer exists.
void ResetScoreWindows() {
    ScoreWindowsState& s = ScoreWindows();
    for (auto& w : s.windows) {
        app::HandleFree(w->staff_table);
        app::HandleFree(w->xmap_handle);
    }
    s.windows.clear();
    s.current = nullptr;
    s.staff = CurrentStaff{};
}

// A result does not mean there is a table: after a failed creation the entry exists with the
// failure flag alone.
ScoreWindowData* ScoreWindowDataOf(const uint8_t* content) {
    for (auto& w : ScoreWindows().windows)
        if (w->content == content) return w.get();
    return nullptr;
}

bool IsScoreWindowContent(const uint8_t* content) {
    return content && view::ContentType(content) == kScoreWindowTypeWord;
}

// Only the low four bits count, so any code stays inside the table; code 17 gives entry 1, which
// is 36.
int32_t StaffSizeOf(int code) {
    return kStaffSizes[code & 15];
}

const ScoreStaffRecord* StaffRecords(const ScoreWindowData& w, int32_t* count) {
    // A window not yet built holds -1, which callers receive as 0.
    if (count) *count = std::max(w.staff_count, 0);
    return records(w);
}

// Makes the handles of a window or finds them in place. Returns 0 when the window has its data and
// -1 when it is no score window or the data cannot be had.
int CreateScoreWindowData(uint8_t* content) {
    if (!IsScoreWindowContent(content)) return -1;
    ScoreWindowData* w = ScoreWindowDataOf(content);
    // A new window starts with all zeros, which fails the check below at the second entry, and so
    // receives 0 to 18 in order. Entry 0 is not part of the check.
    std::array<uint8_t, 20> order{};
    if (w) order = w->staff_order;
    // The staff order must hold every value 0..18 once; anything else starts again in order.
    std::array<bool, 19> seen{};
    bool whole = true;
    for (int k = 1; k < 20; ++k) {
        if (order[size_t(k)] > 18 || seen[order[size_t(k)]])
            whole = false;
        else
            seen[order[size_t(k)]] = true;
    }
    if (!whole)
        for (int k = 1; k < 20; ++k)
            order[size_t(k)] = uint8_t(k - 1);
    // An earlier failure is final for this entry, so the alert and the closing below do not
    // repeat.
    if (w && (w->update_flags & scoreupdate::kCreationFailed)) return -1;
    if (view::ContentI16(content, view::content::kLeftMargin) < 0)
        platform::put_le16(content + view::content::kLeftMargin, uint16_t(kScoreLeftMargin));
    ScoreWindowsState& s = ScoreWindows();
    // Existing data is kept as it is; only the checked staff order is written back.
    if (w && w->staff_table) {
        w->staff_order = order;
        return 0;
    }
    // All or nothing: a window that cannot have its data keeps none and closes.
    app::Handle table = nullptr, map = nullptr;
    if (ScoreMemoryBudget() >= kScoreWindowDataBytes) {
        // The table is requested only once the map is there, so testing the table alone covers
        // both.
        map = app::HandleAllocClear(kXMapBytes);
        table = map ? app::HandleAllocClear(kStaffTableBlock) : nullptr;
    }
    if (!table) {
        app::HandleFree(map);
        if (w) {
            w->update_flags |= scoreupdate::kCreationFailed;
        } else {
            // Remember the failure so the window is not tried again while it closes.
            auto failed = std::make_unique<ScoreWindowData>();
            failed->content = content;
            failed->update_flags = scoreupdate::kCreationFailed;
            s.windows.push_back(std::move(failed));
        }
        app::ShowAlert(3, kAlertNoScoreMemory);
        if (s.hooks.close_window) s.hooks.close_window(content);
        return -1;
    }
    if (!w) {
        s.windows.push_back(std::make_unique<ScoreWindowData>());
        w = s.windows.back().get();
        w->content = content;
    }
    w->staff_order = order;
    if (s.hooks.follows_song_position && s.hooks.follows_song_position(content) && S())
        w->first_visible = int32_t(song::HeaderU32(S(), song::hdr::kSongPosition));
    w->xmap_handle = map;
    w->xmap.Reset(0);
    w->staff_table = table;
    // -1 marks a table that has not been built; readers treat it as holding no staves.
    w->staff_count = -1;
    w->selected_staff = -1;
    w->update_flags = scoreupdate::kCreated;
    // Even an empty table carries its end marker, so a reader that scans for it stops at the first
    // record.
    write_end(*w, 0);
    // Must come after the handles are stored: activation creates the data of a window without a
    // table, so an earlier call would lead back here.
    ActivateScoreWindow(content, true);
    return 0;
}

int ReleaseScoreWindowData(uint8_t* content) {
    ScoreWindowsState& s = ScoreWindows();
    auto it =
        std::find_if(s.windows.begin(), s.windows.end(), [&](auto& w) { return w->content == content; });
    if (it == s.windows.end()) return 0;
    app::HandleFree((*it)->staff_table);
    app::HandleFree((*it)->xmap_handle);
    // The current pointer has to go before the entry is erased, or it would point at destroyed
    // data.
    if (s.current == it->get()) {
        s.current = nullptr;
        s.staff = CurrentStaff{};
    }
    s.windows.erase(it);
    return 1;
}

// Makes the window current and loads its page format. Returns 0 for a plain switch, 1 when the
// data had to be created first, and -1 on failure.
int ActivateScoreWindow(uint8_t* content, bool force) {
    if (!IsScoreWindowContent(content)) return -1;
    ScoreWindowData* w = ScoreWindowDataOf(content);
    if (!w || !w->staff_table) {
        if (!force && w && (w->update_flags & scoreupdate::kCreationFailed)) return -1;
        if (CreateScoreWindowData(content) < 0) return -1;
        return 1; // creation activated it
    }
    ScoreWindowsState& s = ScoreWindows();
    s.current = w;
    RestorePageFormatSlot(WorkingScoreSettings(), SetPageFormatSlotOfWindow(content));
    return 0;
}

// Points the window at another sequence and chooses where its view begins. The table is not
// rebuilt here; only the flag records the change. Returns 1 for any score window, even one without
// data.
int SetScoreWindowSequence(uint8_t* content, int32_t sequence) {
    if (!IsScoreWindowContent(content)) return 0;
    view::SetContentU16(content, view::content::kSubject, uint16_t(int16_t(sequence)));
    ScoreWindowsState& s = ScoreWindows();
    if (s.hooks.take_subject) s.hooks.take_subject(content);
    ScoreWindowData* w = ScoreWindowDataOf(content);
    if (!w) return 1;
    w->update_flags |= scoreupdate::kSequenceChanged;
    if (s.hooks.follows_song_position && s.hooks.follows_song_position(content) && S()) {
        w->first_visible = int32_t(song::HeaderU32(S(), song::hdr::kSongPosition));
    } else if (header_of(sequence)) {
        // The view starts at the first event, so leading empty bars are skipped; a sequence
        // without events starts at bar 1.
        const Addr e = song::FirstEventOfSequence(sequence);
        const int32_t at =
            e && !song::EventListEndsAt(e) ? song::WordPosition(song::UnitWord(e)) : song::ev::kBar1;
        w->first_visible = at + song::TakeSequenceOffset(sequence);
    }
    return 1;
}

// Measures to the latest end of any event, not to the last event's start, as an early long note
// may outlast later ones. Without events it gives one bar.
int32_t SequenceEndInBars(int32_t sequence) {
    int64_t last = 0;
    bool any = false;
    if (header_of(sequence)) {
        for (Addr e = song::FirstEventOfSequence(sequence); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e)) {
            const int64_t stop = int64_t(song::WordPosition(song::UnitWord(e))) + song::EventLengthIfAny(e);
            last = any ? std::max(last, stop) : stop;
            any = true;
        }
    }
    if (!any) return kFourFourBar;
    // Counting from one bar before bar 1 adds a bar to the rounded-down result: an end 1.5 bars
    // after bar 1 gives 2 bars, and an end exactly 1 bar after it also gives 2.
    const int64_t from = int64_t(song::ev::kBar1) - kFourFourBar;
    const int64_t bars = std::max<int64_t>((last - from) / kFourFourBar, 1);
    return int32_t(std::min<int64_t>(bars * kFourFourBar, song::seq::kMaxLength));
}

// Sets the origin, end and transposition that the build passes down. A sequence that does not
// exist gets a single bar from bar 1.
void ComputeShownRange(ScoreWindowData& w, int32_t sequence) {
    w.transposition = 0;
    const int32_t current = S() ? int16_t(song::HeaderU16(S(), song::hdr::kCurrentFolder)) : 0;
    if (!header_of(sequence)) {
        w.origin = song::ev::kBar1;
        w.end = song::ev::kBar1 + kFourFourBar;
        return;
    }
    if (song::IsSequenceFolder(sequence) && (sequence == current || sequence == kRootFolderNumber)) {
        w.origin = song::ev::kBar1;
        // The current folder and the root folder start at bar 1 whatever launches them, with two
        // spare bars after the last event.
        w.end = song::ev::kBar1 + SequenceEndInBars(sequence) + 2 * kFourFourBar;
        return;
    }
    // Inside folders: each parent's launch moves the range, adds its transposition and bounds it.
    const int32_t song_start = int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
    int64_t origin = song::ev::kBar1, end = origin + std::max(SequenceEndInBars(sequence), kFourFourBar);
    int transposition = 0;
    int32_t n = sequence;
    for (int guard = 0; guard < kWalkGuard; ++guard) {
        const int32_t parent = song::ParentFolderOf(n);
        // The climb ends at the top folder or where no launch is found, and the range gathered up
        // to then is used.
        if (parent <= 0 || !header_of(parent)) break;
        const Addr launch = song::FindLaunchOfSequenceInParent(n);
        if (!launch) break;
        const int64_t at = int64_t(song::WordPosition(song::UnitWord(launch))) - song_start;
        // A sequence launched 2 bars into a parent that is itself launched 4 bars in begins 6 bars
        // after bar 1.
        origin += at;
        end = std::min<int64_t>(end + at, at + song::ev::kBar1 + song::GetSequenceLength(parent));
        transposition += int8_t(P(launch)[19]);
        n = parent;
    }
    // The sums are made in 64 bits and only then limited. Using the origin as lower bound for the
    // end keeps the range from turning negative.
    w.origin = int32_t(std::clamp<int64_t>(origin, song::ev::kMinPosition, song::ev::kMaxPosition));
    w.end = int32_t(std::clamp<int64_t>(end, w.origin, song::ev::kMaxPosition));
    w.transposition = transposition;
}

// The same test the folder walk uses, so the answer agrees with what a build takes in. Instrument
// and folder filters are not part of it.
bool IsLaunchShown(Addr launch, bool) {
    return S() && launch && launch_passes(launch);
}

// Lists instruments without repeats in the order they are to appear, closed by -1, where the
// builder's loop stops. Mode bit 0x01 also looks into nested folders, and bit 0x02 ignores the
// window's instrument set.
std::vector<int32_t> CollectInstruments(const ScoreWindowData* w, int32_t sequence, int mode) {
    std::vector<int32_t> out;
    auto add = [&](int32_t object) {
        if (object <= 0 || std::find(out.begin(), out.end(), object) != out.end()) return;
        const Addr o = song::EnvObjectByNumber(object);
        if (!o || o == song::NullObject(S())) return;
        const uint8_t kind = P(o)[81];
        if (kind == 3 || (kind == 17 && !song::IsInstrumentLikeObject(o))) return;
        out.push_back(object);
    };
    // A negative set number stands for one instrument: -5 shows instrument 5 alone. A positive one
    // takes the order of its entries.
    if (w && w->instrument_set != 0 && !(mode & 0x02)) {
        if (w->instrument_set < 0) {
            out.push_back(-w->instrument_set);
        } else {
            const std::vector<uint8_t> set = InstrumentSetRecord(w->instrument_set);
            for (int k = 0; k < SetEntryCount(set); ++k) {
                const int32_t object = SetEntryInstrument(set, k);
                if (object > 0 && std::find(out.begin(), out.end(), object) == out.end())
                    out.push_back(object);
            }
        }
        out.push_back(-1);
        return out;
    }
    // The list is a queue that grows while it is read. A folder already in it is not queued again,
    // so folders that contain each other cannot loop, and 256 folders are the upper limit.
    std::vector<int32_t> folders{sequence};
    for (size_t f = 0; f < folders.size() && f < size_t(kWalkGuard) * 8; ++f) {
        const int32_t folder = folders[f];
        if (!header_of(folder) || !song::IsSequenceFolder(folder)) continue;
        const int tracks = song::GetFolderTrackCount(folder);
        for (int t = 1; t <= tracks; ++t)
            add(track_object(folder, t));
        if (!(mode & 0x01)) continue;
        for (Addr e = song::FirstEventOfSequence(folder); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e)) {
            if (song::UnitStatus(e) != song::ev::kStatusLaunch) continue;
            const int32_t n = platform::le16(P(e + 12));
            if (header_of(n) && song::IsSequenceFolder(n) &&
                std::find(folders.begin(), folders.end(), n) == folders.end())
                folders.push_back(n);
        }
    }
    out.push_back(-1);
    return out;
}

// Adds the records of one sequence. Returns the number of new staff lines, which is lower than the
// number of records when voices share a line, or -2 when a record could not be added.
int AddSequenceStaves(ScoreWindowData& w, int32_t sequence, int32_t start, int32_t end, int32_t transposition,
                      int slot_base, int32_t instrument) {
    if (!g_build) return 0;
    ScoreStaffRecord r;
    r.sequence = sequence;
    r.transposition = int16_t(transposition);
    r.instrument = uint16_t(std::max(instrument, 0));
    r.set_index = int16_t(g_build->set_index);
    // Start and end are rounded the same way, so a part that begins exactly where another ends
    // still meets it without a gap or overlap.
    r.first = round_down(start);
    r.end = round_down(end);
    // A folder shown as a placeholder takes one line with fixed spacing and no clef or stave data.
    if (song::IsSequenceFolder(sequence)) {
        r.space_above = 150;
        r.space_below = 300;
        r.staff_index = kFolderPlaceholder;
        r.slot = uint16_t(slot_base + 1);
        return add_record(w, r) ? 1 : -2;
    }
    // A sequence on the default grid takes the grid its song's division suggests, which the
    // parameter box then shows.
    if (const Addr h = header_of(sequence); h && S()->contains(h + seqparam::kDisplayWord + 1)) {
        uint8_t* word = S()->ptr(h + seqparam::kDisplayWord);
        // Writes into the song itself, but only where the byte is 0, so a grid chosen earlier is
        // not replaced.
        if (word[0] == 0) word[0] = uint8_t(DefaultDisplayQuantize(SongDefaultDivision()));
    }
    const uint8_t* area = ScoreAreaOfSequence(sequence);
    const int staves = area_staves(area);
    // In the linear view without hidden staves, a joined staff takes over the spacing of the one
    // before it.
    const bool linear_joins = !(view_flags(w.content) & scoreview::kPageView) &&
                              !(view_flags(w.content) & scoreview::kHiddenStaves);
    // Two counters: with three staves of which one is joined, added reaches 3 and lines_added 2.
    int added = 0, lines_added = 0;
    ScoreStaffRecord previous;
    for (int k = 0; k < staves; ++k) {
        // The area moves with the arena; read it afresh for each staff.
        area = ScoreAreaOfSequence(sequence);
        // The count is checked again because the freshly read area may hold fewer staves than at
        // the start.
        if (area_staves(area) <= k) break;
        const uint8_t* st = area + sty::kAreaHeader + size_t(k) * stv::kSize;
        // Both bits are required; a record with only one of them gets no staff.
        if ((st[stv::kFlags] & (stv::kMade | stv::kNewVoice)) != (stv::kMade | stv::kNewVoice)) continue;
        const int clef = std::min<int>(st[stv::kClef], stv::kTablatureClef);
        const int lines = staff_lines(clef);
        ScoreStaffRecord s = r;
        // The index in the area keeps counting over skipped records, while contributed counts only
        // the staves really added.
        s.staff_index = uint8_t(k);
        s.contributed = uint8_t(added);
        s.clef = uint8_t(clef);
        s.key = int8_t(st[stv::kKey]);
        s.voice_offset = second_voice_offset(lines);
        // The first staff added can never join, since no line of this sequence exists yet to join.
        const bool joined = added > 0 && !(st[stv::kFlags] & stv::kNewStave);
        if (joined) {
            s.slot = previous.slot;
            if (linear_joins) {
                s.space_above = previous.space_above;
                s.space_below = previous.space_below;
            }
            // Each further voice goes 4 below the last, and all earlier ones move up by 2.
            // Starting from offset 2 on five lines, two voices end at 0 and 6, three at -2, 4 and
            // 10. The loop stops at the first record of another sequence, slot or start.
            if (st[stv::kByte17]) {
                s.voice_offset = int16_t(previous.voice_offset + 4);
                // The earlier voices of the line make room upwards.
                ScoreStaffRecord* table = records(w);
                for (int32_t j = g_build->count - 1; j >= 0 && table[j].sequence == sequence &&
                                                     table[j].slot == s.slot && table[j].first == s.first;
                     --j)
                    table[j].voice_offset = int16_t(table[j].voice_offset - 2);
            }
        } else {
            // Slots count from 1, so base 0 gives slot 1 to the first line.
            s.slot = uint16_t(slot_base + 1 + lines_added);
            ++lines_added;
            const int32_t size = StaffSizeOf(st[stv::kSizeByte]);
            const int32_t above = int16_t(platform::le16(st + stv::kSpace1));
            const int32_t below = int16_t(platform::le16(st + stv::kSpace2));
            s.space_above = int16_t(std::clamp<int32_t>(above * size / 16, INT16_MIN, INT16_MAX));
            // The space below is counted from the top line, so the staff's own height is part of
            // it: five lines add 64. With 40 below and size 48 that is (40 + 64) * 48 / 16 = 312.
            // The clamp keeps it within the 16-bit field.
            s.space_below =
                int16_t(std::clamp<int32_t>((below + (lines - 1) * 16) * size / 16, INT16_MIN, INT16_MAX));
        }
        if (!add_record(w, s)) {
            app::ShowAlert(1, kAlertVoiceHandle);
            return -2;
        }
        // This copy keeps the offset from before later voices move it up; the next voice is placed
        // from this value.
        previous = s;
        ++added;
    }
    return lines_added;
}

// Entry point of the walk at depth 0, where a folder is always opened. Any failure, at whatever
// level, comes out as -1.
int AddStavesOfSequence(ScoreWindowData& w, int32_t sequence, int32_t start, int32_t end,
                        int32_t transposition, int slot_base, int32_t instrument) {
    const int slots = add_staves(w, sequence, start, end, transposition, slot_base, instrument, true, 0);
    return g_build && g_build->failed ? -1 : slots;
}

// Stacks the slots from top to bottom. Each slot takes the largest space above and below of its
// records: with 30 / 100 and 40 / 120 the tops are 30 and 170 and the height is 290. At 50 percent
// that becomes 15, 85 and 145.
void ArrangeStavesVertically(ScoreWindowData& w) {
    ScoreStaffRecord* table = records(w);
    const int32_t count = std::max(w.staff_count, 0);
    int32_t slots = 0;
    for (int32_t k = 0; k < count; ++k)
        slots = std::max<int32_t>(slots, table[k].slot);
    std::vector<int32_t> above(size_t(slots) + 1, 0), below(size_t(slots) + 1, 0);
    for (int32_t k = 0; k < count; ++k) {
        above[table[k].slot] = std::max<int32_t>(above[table[k].slot], table[k].space_above);
        below[table[k].slot] = std::max<int32_t>(below[table[k].slot], table[k].space_below);
    }
    std::vector<int32_t> top(size_t(slots) + 1, 0);
    int32_t y = 0;
    for (int32_t s = 1; s <= slots; ++s) {
        // Gaps in the numbering occur when a single sequence starts at its place in an instrument
        // set; such slots take no height.
        if (!above[size_t(s)] && !below[size_t(s)]) continue; // a slot no staff uses
        y += above[size_t(s)];
        top[size_t(s)] = y;
        y += below[size_t(s)];
    }
    const int32_t percent = std::max<int32_t>(ScoreZoom().size_percent, 1);
    for (int32_t k = 0; k < count; ++k)
        table[k].top = int32_t(int64_t(top[table[k].slot]) * percent / 100);
    w.slot_count = slots;
    w.height = int32_t(int64_t(y) * percent / 100);
}

// Rebuilds the window's table from its subject. Returns 0 when done, 1 when a pending change makes
// another build necessary, and -1 without data or on failure.
int BuildScoreStaffTable(uint8_t* content) {
    ScoreWindowData* w = ScoreWindowDataOf(content);
    if (!w || !w->staff_table) return -1;
    ScoreWindowsState& s = ScoreWindows();
    w->update_flags &= uint16_t(~scoreupdate::kRebuildPending);
    // Keep the old table for the continuation links of the new one.
    w->previous.clear();
    // The copy must be taken before the count is cleared, since the new records overwrite the old
    // ones in the same memory.
    if (const ScoreStaffRecord* old = records(*w)) w->previous.assign(old, old + std::max(w->staff_count, 0));
    w->staff_count = 0;
    w->height = 0;
    const int32_t sequence = view::ContentSubject(content);
    Build build;
    build.w = w;
    // An outer build is remembered and put back, so a build started during another one does not
    // leave it without its state.
    Build* outer = g_build;
    g_build = &build;
    int result = 0;
    // With nothing to show, the table holds only its end marker, and a fixed height keeps the
    // window usable.
    if (sequence == 0 || !header_of(sequence)) {
        write_end(*w, 0);
        w->height = 1000;
        g_build = outer;
        return 0;
    }
    // A set that no longer exists is dropped, and the window falls back to the instruments of its
    // tracks.
    if (w->instrument_set > 0 && !InstrumentSetExists(w->instrument_set)) w->instrument_set = 0;
    w->built_for = sequence;
    ComputeShownRange(*w, sequence);
    int slots = 0;
    if (song::IsSequenceFolder(sequence)) {
        const bool every = all_tracks(*w);
        const std::vector<int32_t> instruments = CollectInstruments(w, sequence, every ? 0x01 : 0);
        // Unless every track is shown, the staves of kFirstStavesObject go to the top; the loop
        // below then skips that object so they do not appear twice.
        if (!every) {
            const int used = AddStavesOfSequence(*w, sequence, w->origin, w->end, w->transposition, slots,
                                                 kFirstStavesObject);
            if (used < 0)
                result = -1;
            else
                slots += used;
        }
        for (size_t k = 0; result == 0 && k < instruments.size() && instruments[k] >= 0; ++k) {
            if (!every && instruments[k] == kFirstStavesObject) continue;
            // Each instrument starts after the lines of the one before: if the first used 2, the
            // next begins at slot 3. The set index is updated first because the records copy it.
            build.set_index =
                w->instrument_set > 0 ? IndexInInstrumentSet(instruments[k], w->instrument_set) : -1;
            const int used =
                AddStavesOfSequence(*w, sequence, w->origin, w->end, w->transposition, slots, instruments[k]);
            if (used < 0)
                result = -1;
            else
                slots += used;
        }
    } else {
        const int32_t object = int32_t(platform::le16(P(header_of(sequence) + song::seq::kTrackObject)));
        int base = 0;
        if (w->instrument_set > 0) {
            build.set_index = IndexInInstrumentSet(object, w->instrument_set);
            // A single sequence keeps the line it has in the set: index 3 makes its first slot 4.
            // An instrument outside the set starts at slot 1.
            base = std::max(build.set_index, 0);
        }
        if (AddStavesOfSequence(*w, sequence, w->origin, w->end, w->transposition, base, -1) < 0) result = -1;
    }
    g_build = outer;
    w->staff_count = build.count;
    // A partial table is not kept: the count returns to 0, the marker is written at the start and
    // the window is asked to close.
    if (result < 0 || build.failed) {
        w->update_flags |= scoreupdate::kCreationFailed;
        w->staff_count = 0;
        write_end(*w, 0);
        if (s.hooks.close_window) s.hooks.close_window(content);
        return -1;
    }
    write_end(*w, build.count);
    // Arranging is left out when a change is already waiting, as the requested rebuild will do it.
    // Until then the records have no new vertical positions.
    if (s.hooks.change_pending && s.hooks.change_pending()) {
        w->update_flags |= scoreupdate::kRebuildPending;
        if (s.hooks.request_rebuild) s.hooks.request_rebuild();
        return 1;
    }
    ArrangeStavesVertically(*w);
    if (!(view_flags(content) & scoreview::kPageView)) {
        // After a rebuild the staves may be fewer, so the scroll position is limited again: a
        // scaled height of 1200 in a window of 500 allows at most 700, and 0 if everything fits.
        const int32_t scaled =
            int32_t(int64_t(w->height) * PositionMap().scale.factor >> PositionMap().scale.shift);
        w->vertical_scroll = std::clamp(w->vertical_scroll, 0, std::max(scaled - w->window_height, 0));
    }
    return 0;
}

namespace {

// Launches of the folder tree under `folder` that show `target` (or, with `via_alias`, an alias of
// it), down at most two levels unless every track shows.
int find_shown(int32_t folder, int32_t target, int32_t set, bool all, int depth) {
    if (depth > (all ? kWalkGuard : 2) || !header_of(folder) || !song::IsSequenceFolder(folder)) return 0;
    // The result is 0 for not shown, 1 for shown itself and 2 for shown through an alias. An alias
    // is only remembered, since the sequence itself may still follow; a direct hit ends the
    // search.
    int found = 0;
    for (Addr e = song::FirstEventOfSequence(folder); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        if (song::UnitStatus(e) != song::ev::kStatusLaunch) continue;
        const int32_t n = platform::le16(P(e + 12));
        if (!launch_passes(e)) continue;
        const int t = -int16_t(platform::le16(P(e + 14)));
        // With an instrument set, a launch counts only if its track's instrument belongs to the
        // set. Nested folders on other tracks are then not searched either.
        if (set > 0 && IndexInInstrumentSet(track_object(folder, t), set) < 0) continue;
        if (n == target) return 1;
        if (is_alias(n) && song::GetAliasOriginal(n) == target) found = 2;
        if (song::IsSequenceFolder(n)) {
            const int below = find_shown(n, target, set, all, depth + 1);
            if (below == 1) return 1;
            if (below == 2) found = 2;
        }
    }
    return found;
}

} // namespace

int IsSequenceShownInScore(int32_t sequence, int32_t shown, int32_t set, bool all_tracks) {
    if (!S() || !header_of(sequence)) return 0;
    // The window's own subject counts as shown before any launch or set is looked at.
    if (sequence == shown) return 1;
    return find_shown(shown, sequence, set, all_tracks, 0);
}

// A negative number means any sequence and is always visible. Editors other than score windows
// show just their subject, and the alias result 2 is reduced to 1.
int SequenceVisibleInWindow(int32_t sequence, const uint8_t* content) {
    if (sequence < 0) return 1;
    if (!content) return 0;
    const int32_t subject = view::ContentSubject(content);
    if (!IsScoreWindowContent(content)) return sequence == subject;
    const ScoreWindowData* w = ScoreWindowDataOf(content);
    return IsSequenceShownInScore(sequence, subject, w ? w->instrument_set : 0,
                                  view_flags(content) & scoreview::kAllTracks) != 0;
}

// Looks at the records of the last build, so a style given to a sequence not in the table is not
// noticed.
bool StyleUsedInWindow(int32_t style, const uint8_t* content) {
    const ScoreWindowData* w = ScoreWindowDataOf(content);
    if (!w) return false;
    for (int32_t k = 0; k < w->staff_count; ++k) {
        const Addr h = header_of(records(*w)[k].sequence);
        if (h && platform::le16(P(h + seqscore::kStyle)) == uint16_t(style)) return true;
    }
    return false;
}

int InstrumentShownInWindow(int32_t instrument, const uint8_t* content) {
    if (instrument < 0) return 1;
    const ScoreWindowData* w = ScoreWindowDataOf(content);
    if (!w || !w->staff_table) return 0;
    // The earlier lock state is remembered, so a caller that had locked the table still finds it
    // locked.
    const bool was_locked = IsHandleLocked(w->staff_table);
    LockHandle(w->staff_table);
    int shown = 0;
    // Only the first staff of each sequence is compared; folder placeholders do not count.
    for (int32_t k = 0; k < w->staff_count && !shown; ++k)
        shown = records(*w)[k].staff_index == 0 && records(*w)[k].instrument == uint16_t(instrument);
    if (!was_locked) UnlockHandle(w->staff_table);
    return shown;
}

// Finds the sequence that plays at the song position. Returns -1 without a usable window or
// candidate, 0 when the best candidate has already ended, and otherwise the sequence number, which
// is made current if asked.
int32_t FollowSongPositionSequence(uint8_t* content, bool select, int32_t song_position) {
    ScoreWindowData* w = ScoreWindowDataOf(content);
    const int32_t subject = content ? view::ContentSubject(content) : 0;
    if (!w || !header_of(subject)) return -1;
    if (!song::IsSequenceFolder(subject)) {
        if (select) song::MakeSequenceCurrent(subject);
        return subject;
    }
    // The song position in map time: the song start plays bar 1.
    const int32_t at = song_position - int32_t(song::HeaderU32(S(), song::hdr::kSongStart)) + song::ev::kBar1;
    const ScoreStaffRecord* table = records(*w);
    int32_t found = -1;
    for (int32_t k = 0; k < w->staff_count; ++k) {
        const ScoreStaffRecord& r = table[k];
        if (r.staff_index == kFolderPlaceholder || r.first > at) continue;
        // Keeps the latest start as a fallback, while the first record still running at the
        // position wins at once. Ends are exclusive: a record ending exactly there is over.
        if (found < 0 || r.first >= table[found].first) found = k;
        if (r.end > at) {
            found = k;
            break;
        }
    }
    if (found < 0) return -1;
    // Follow the continuations to the record that runs at the position.
    for (int guard = 0; guard < kWalkGuard && table[found].end <= at && table[found].continued_by >= 0 &&
                        table[found].continued_by < w->staff_count;
         ++guard)
        found = table[found].continued_by;
    if (table[found].end > at) {
        if (select) song::MakeSequenceCurrent(table[found].sequence);
        return table[found].sequence;
    }
    return 0;
}

void UpdateScoreScrollExtents(uint8_t* content) {
    ScoreWindowData* w = ScoreWindowDataOf(content);
    if (!w) return;
    if (view_flags(content) & scoreview::kPageView) return;            // the page layout gives the page size
    const int32_t width = int32_t((int64_t(w->end) - w->origin) >> 9); // one map unit per two ticks
    // The scroll position is reset only when the size really changed, so calls with the same size
    // do not disturb the view.
    if (width != w->extent_width || w->height != w->extent_height) {
        w->extent_width = width;
        w->extent_height = w->height;
        w->vertical_scroll = 0;
    }
}

void LockScoreWindowHandles(ScoreWindowData& w, bool lock) {
    for (app::Handle h : {w.staff_table, w.xmap_handle}) {
        if (!h) continue;
        if (lock)
            LockHandle(h);
        else
            UnlockHandle(h);
    }
}

// How the subject number is read depends on the editor type: as a style, as an instrument set, or
// not at all where the count is fixed. Other editors give 0.
int StaffCountOfEditor(const uint8_t* content) {
    if (!content) return 0;
    const uint16_t type = view::ContentType(content) & view::content::kTypeIdMask;
    if (type == 15) return StaveRecordsOf(GetScoreStyle(view::ContentSubject(content)));
    if (type == 18) return 100;
    if (type == 19) return SetEntryCount(InstrumentSetRecord(view::ContentSubject(content)));
    return 0;
}

CurrentStaff& CurrentScoreStaff() {
    return ScoreWindows().staff;
}

// Copies the data of one staff of the current window into the shared staff state. Returns -1 on
// failure, when the index is already stored but other fields may be old, so callers must test the
// result before using them.
int SelectScoreStaff(int32_t index, bool lock_list) {
    ScoreWindowsState& s = ScoreWindows();
    CurrentStaff& c = s.staff;
    c.index = index;
    if (index == -1 || !s.current) return -1;
    ScoreWindowData& w = *s.current;
    w.selected_staff = index;
    // The global staff has no record; the state is cleared first so nothing of the staff selected
    // before remains.
    if (index == kGlobalStaff) {
        c = CurrentStaff{};
        c.index = index;
        c.global = true;
        c.font_size = 8;
        c.y = view::ContentI16(w.content, view::content::kY);
        return 1;
    }
    if (index < 0 || index >= w.staff_count) return -1;
    const ScoreStaffRecord& r = records(w)[index];
    const Addr h = header_of(r.sequence);
    if (!h || (P(h)[song::seq::kFlags] & kSequenceHidden)) return -1;
    c.global = false;
    // A copy, not a pointer, so it stays readable when the table grows or is rebuilt.
    c.record = r;
    c.sequence = r.sequence;
    c.offset = r.first;
    const ScoreScale scale = PositionMap().scale;
    // From table to window: the top is scaled, moved by the window's own y, and reduced by what
    // has been scrolled away.
    c.y = int32_t(int64_t(r.top) * scale.factor >> scale.shift) +
          view::ContentI16(w.content, view::content::kY) - w.vertical_scroll;
    c.stave.fill(0);
    if (r.staff_index != kFolderPlaceholder) {
        const uint8_t* area = ScoreAreaOfSequence(r.sequence);
        // The area is read live and may have lost staves since the table was built.
        if (r.staff_index >= area_staves(area)) return -1;
        std::memcpy(c.stave.data(), area + sty::kAreaHeader + size_t(r.staff_index) * stv::kSize, stv::kSize);
        // The folders' transposition moves the shown note range and the staff's own transposition.
        c.stave[stv::kLow] = uint8_t(std::clamp(c.stave[stv::kLow] - r.transposition, 0, 127));
        // The range moves against the transposition: limits 40 and 80 under +12 become 28 and 68,
        // the range before transposing. The staff's own transposition below gains the +12 instead.
        c.stave[stv::kHigh] = uint8_t(std::clamp(c.stave[stv::kHigh] - r.transposition, 0, 127));
        c.stave[stv::kTranspose] = uint8_t(int8_t(c.stave[stv::kTranspose]) + r.transposition);
        c.font_size = StaffSizeOf(c.stave[stv::kSizeByte]);
    }
    c.lines = r.staff_index == kFolderPlaceholder ? 0 : staff_lines(r.clef);
    constexpr int32_t kSpace = 16;
    // Five lines give 4 * 16 = 64. Staves with fewer than three lines get extra height, 32 for
    // none or one and 48 for two, and begin one space above their top line.
    if (c.lines >= 3) {
        c.height = (c.lines - 1) * kSpace;
        c.top_line_offset = 0;
    } else {
        c.height = (c.lines == 0 ? 2 : c.lines + 1) * kSpace;
        c.top_line_offset = -kSpace;
    }
    return lock_list ? 2 : 1;
}

// Calls back once per sequence in table order, however many staves it has, and returns the number
// of different sequences; a null callback just counts. The table pointer is taken once, so the
// callback must not rebuild or grow this window's table.
int ForEachShownSequence(const uint8_t* content, int, void (*callback)(int32_t, void*), void* user) {
    const ScoreWindowData* w = ScoreWindowDataOf(content);
    if (!w) return 0;
    std::vector<int32_t> seen;
    const ScoreStaffRecord* table = records(*w);
    for (int32_t k = 0; k < w->staff_count; ++k) {
        const int32_t n = table[k].sequence;
        if (std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
        seen.push_back(n);
        if (callback) callback(n, user);
    }
    return int(seen.size());
}

// Moves pointers along after a handle's data changed its address, keeping their offsets: 1040 with
// old base 1000 becomes 5040 for new data at 5000. Null pointers stay null.
void RebaseHandlePointers(app::Handle h, const uint8_t* old_base, uint8_t** start, uint8_t** end,
                          uint8_t** current) {
    if (!app::HandleIsValid(h) || !h->data) return;
    for (uint8_t** p : {start, end, current})
        if (p && *p) *p = h->data + (*p - old_base);
}

// Grows by the given number of bytes, not to it. The sum is made in 64 bits, so a size beyond 32
// bits is refused instead of wrapping to a small one.
int GrowScoreHandle(app::Handle h, uint32_t bytes) {
    if (!app::HandleIsValid(h)) return -1;
    const uint64_t want = uint64_t(app::HandleGetSize(h)) + bytes;
    if (want > UINT32_MAX || !ResizeHandleWithReserve(h, uint32_t(want))) return -1;
    return 0;
}

} // namespace mizar::score
