/*
 * Shows in the arrange's track list which tracks are playing, as a decaying bar or a small icon in
 * each row. One signed byte per track and window holds the whole animation: TrackActivityFeed
 * writes fresh events into it as negative values, and TrackActivityStep turns it into something to
 * draw and counts it down. TrackActivityPass runs this for one window: it takes the launch log
 * once per message cycle, feeds it and paints the visible rows, where audio levels join in.
 * DrawTrackActivityCell repaints a bar between passes without moving it on.
 */
#include "editors/track_activity.h"

#include <algorithm>
#include <map>

#include "app/platform/gdi.h"
#include "audio/engine/channel_callbacks.h"
#include "audio/engine/driver_slots.h"
#include "audio/mixer/config/config_block.h"
#include "editors/arrange_window.h"
#include "editors/track_list.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"

namespace mizar::editors {

namespace {

constexpr int kAncestorLevels = 3;
// This is what TrackActivityFeed stores for status 0xC0: 12 + 129 = 141, which is -115 as a signed
// byte.
constexpr int8_t kProgramChangeValue = -115;
// A byte above kHoldEnd draws nothing and counts down by one each step until it reaches kHoldEnd
// and the row is restored. Starting at 86 that takes 22 steps, at 72 it takes 8 and at 110 it
// takes 46.
constexpr int8_t kHoldStart = 110, kHoldEnd = 64, kProgramHold = 86, kOtherHold = 72;
constexpr int kIconMinRowHeight = 9, kMinBar = 5;
constexpr uint32_t kBarColour = 0x30A030, kCurrentBarColour = 0x20D0FF, kCellColour = 0xE8E4E0,
                   kIconColour = 0x806040;

struct ActivityState {
    std::map<const uint8_t*, TrackActivityBytes> bytes;
    // The entries of the current update cycle, taken once for every window.
    midi::LaunchLogEntry cycle[midi::kLaunchLogEntries];
    int cycle_count = 0;
    // A start value the cycle counter does not normally have, so that the first pass takes the
    // log.
    uint32_t cycle_taken = UINT32_MAX;
    TrackLevelFn level_source = nullptr;
};
ActivityState& A() {
    static ActivityState s;
    return s;
}

uint32_t ref(uint32_t bgr) {
    return 0x02000000u | bgr;
}

// The track of the shown folder that a sequence plays on, or 0.
int track_in_folder(int32_t sequence, int entry_track, int32_t folder) {
    // A sequence directly in the shown folder keeps the entry's own track. Otherwise the search
    // climbs through up to three parent folders, and the activity shows on the track where the
    // outermost folder below the shown one plays.
    int32_t at = sequence;
    int32_t parent = song::ParentFolderOf(at);
    if (parent == folder) return entry_track;
    for (int level = 0; level < kAncestorLevels && parent > 0; ++level) {
        at = parent;
        parent = song::ParentFolderOf(at);
        if (parent == folder) {
            const song::Addr h = song::SequenceByNumber(at);
            // The header stores the track number negated, so the sign is turned back.
            return h ? -song::ReadI16(song::CurrentSong(), h + song::seq::kTrackNumber) : 0;
        }
    }
    return 0;
}

constexpr uint32_t kActivityObjectFamily = 147;

// The meter of the audio channel a track plays through, or of the input it records from while it
// is armed: the larger side, a fraction of 2^31; -1 for a track whose object is no audio object
// with a channel.
int64_t channel_level_of_track(int32_t folder, int track) {
    song::SongArena* s = song::CurrentSong();
    const uint32_t r = s ? TrackRecord(folder, track) : 0;
    if (!r) return -1;
    const bool armed = s->ptr(r)[kTrackFlags] & kTrackRecordEnabled;
    const int32_t n = int32_t(platform::le16(s->ptr(r + kTrackObject)));
    const song::Addr a = song::EnvObjectByNumber(n);
    // The bounds test reaches to byte 147 of the object, which is read below to find the driver
    // slot.
    if (!a || a == song::NullObject(s) || !s->contains(a + kActivityObjectFamily + 1)) return -1;
    const uint8_t* o = s->ptr(a);
    if (o[environment::envobj::kType] != environment::kEnvTypeAudio) return -1;
    const uint8_t* channel = audio::config::AudioConfigRecordOfObject(o);
    audio::AudioDriverSlot* slot = audio::AudioDriverSlotByFamily(o[kActivityObjectFamily]);
    if (!channel || !slot) return -1;
    const int16_t type = int16_t(platform::le16(channel + audio::config::rec::kType));
    const int16_t index = int16_t(platform::le16(channel + audio::config::rec::kIndex));
    // Levels are widened through uint32_t, so they cannot become negative and be mistaken for the
    // -1 that means no channel.
    int64_t level = 0;
    for (int16_t side = 0; side < 2; ++side)
        level =
            std::max<int64_t>(level, uint32_t(armed ? audio::AudioSlotTrackInputLevel(slot, type, index, side)
                                                    : audio::AudioSlotMeterLevel(slot, type, index, side)));
    return level;
}

// An installed source replaces the channel meters for every track; the two are not mixed.
int64_t level_of_track(int32_t folder, int track) {
    const TrackLevelFn f = A().level_source;
    return f ? f(folder, track) : channel_level_of_track(folder, track);
}

struct DrawPass {
    uint8_t* content;
    int32_t folder;
    int32_t list_width;
    int current_track;
};

// The cell at (x, top): a bar of `length` pixels or the kind icon.
void paint_cell(int32_t x, int32_t top, int32_t row_height, const ActivityStep& step, bool current) {
    // The same width formula as in TrackActivityStep, which limits a bar to one pixel less.
    // Filling the whole cell first removes the longer bar of the step before.
    const int32_t area = 3 * std::max(1, view::CharacterWidth()) + 1;
    const int32_t y = top + 2, h = std::max(1, row_height - 4);
    app::SetForeColorRef(ref(kCellColour));
    app::FillBox(x, y, area, h);
    if (step.draw == ActivityDraw::Bar) {
        app::SetForeColorRef(ref(current ? kCurrentBarColour : kBarColour));
        app::FillBox(x, y + h / 4, step.length, std::max(1, h / 2));
    } else {
        // The kind icon: a small square, wider for program changes.
        app::SetForeColorRef(ref(kIconColour));
        app::FillBox(x + 1, y + 1, step.icon_kind == 0xC ? 7 : 4, std::min(h - 2, 6));
    }
    app::SetForeColorRef(ref(0));
}

int32_t cell_x(const TrackRowLayout& l, int32_t left) {
    return l.number.w > 0 ? l.number.x : left + 1;
}

void draw_rows(void* context) {
    auto* p = static_cast<DrawPass*>(context);
    // A row drawn again takes the list's own font, as the arrange's whole paint sets it.
    app::SetFontSize(0);
    ForEachVisibleTrackRow(
        p->content,
        [](void* ctx, const TrackRowInfo& row) {
            auto* q = static_cast<DrawPass*>(ctx);
            if (row.track < 1 || row.track > kActivityTracks) return;
            TrackActivityBytes& b = TrackActivityOf(q->content);
            const int32_t cw2 = std::max(1, view::CharacterWidth());
            const int64_t level = level_of_track(q->folder, row.track);
            // The step changes the track's byte through the reference, so painting is what moves
            // the animation on. Rows that are scrolled out of view stand still.
            const ActivityStep step = TrackActivityStep(b[size_t(row.track - 1)], level, cw2, row.height);
            if (step.draw == ActivityDraw::None) return;
            // The end of a hold draws the complete row again, which brings back what the cell had
            // covered.
            if (step.draw == ActivityDraw::Clear) {
                DrawTrackListRow(q->content, q->folder, row.track, 0, row.top, q->list_width, row.height);
                return;
            }
            const TrackRowLayout l =
                LayoutTrackRow(q->content, q->folder, row.track, 0, q->list_width, row.height, 12);
            paint_cell(cell_x(l, 0), row.top, row.height, step, row.track == q->current_track);
        },
        p);
}

} // namespace

// The reference stays valid while other windows are added, as std::map does not move its entries,
// and ends only with ForgetTrackActivity.
TrackActivityBytes& TrackActivityOf(const uint8_t* content) {
    auto [it, made] = A().bytes.try_emplace(content);
    if (made) it->second.fill(0);
    return it->second;
}

// Entries are keyed by address, so one left behind would pass its old state to new content at the
// same address.
void ForgetTrackActivity(const uint8_t* content) {
    A().bytes.erase(content);
}

void TrackActivityFeed(TrackActivityBytes& bytes, int32_t folder, const midi::LaunchLogEntry* entries,
                       int count) {
    const int tracks = std::min(kActivityTracks, song::GetFolderTrackCount(folder));
    int32_t previous = 0;
    for (int i = 0; i < count; ++i) {
        const midi::LaunchLogEntry& e = entries[i];
        // Only the first entry of a run from one sequence counts: with A, A, B, A the second A is
        // skipped and the last one is used.
        const bool repeat = e.sequence == previous;
        previous = e.sequence;
        if (e.sequence <= 0 || repeat) continue;
        const int track = track_in_folder(e.sequence, e.track, folder);
        if (track < 1 || track > tracks) continue;
        int8_t value;
        if (e.status < 0xA0) {
            // Halves the velocity and rounds up, so 100 gives -50 and 127 gives -64. That keeps
            // notes above the -65 at which kinds of event begin.
            value = int8_t(-(((e.data2 & 127) + 1) / 2));
            // Velocity 0 would look like an idle cell, so it becomes 1, which the next step turns
            // into a hold.
            if (value == 0) value = 1;
        } else {
            value = int8_t(uint8_t((e.status >> 4) + 129));
        }
        bytes[size_t(track - 1)] = value;
    }
}

ActivityStep TrackActivityStep(int8_t& b, int64_t level, int32_t character_width, int32_t row_height) {
    ActivityStep s;
    if (level > 0) {
        // Brings a fraction of 2^31 down to 0..63; full scale would give 64 and is cut. The level
        // takes over if the cell is in a hold, has a waiting event, or shows a bar shorter than a
        // third of the value.
        const int v = int(std::min<int64_t>(level >> 25, 63));
        if (b > kHoldEnd || v / 3 > b) b = int8_t(-std::max(v, 6));
    }
    if (b > 0) {
        b = int8_t(b - 1);
        if (b == 0) {
            b = kHoldStart;
        } else if (b < kHoldEnd) {
            s.draw = ActivityDraw::Bar;
            s.length = b;
        } else if (b == kHoldEnd) {
            b = 0;
            s.draw = ActivityDraw::Clear;
        }
        return s;
    }
    if (b <= -65) {
        // Undoes the feed's coding: -115 is 141 as a byte, and 141 - 129 gives 12, the status's
        // upper half.
        s.icon_kind = uint8_t(uint8_t(b) - 129);
        if (row_height >= kIconMinRowHeight) s.draw = ActivityDraw::Icon;
        b = b == kProgramChangeValue ? kProgramHold : kOtherHold;
        return s;
    }
    if (b < 0) {
        const int w = 3 * character_width + 1;
        int m = -b;
        // Narrow cells take a third of the value and wide ones half. With 7-pixel characters w is
        // 22, so 50 gives a bar of 16 and the byte continues at 14. The value 64 is not scaled and
        // fills the cell.
        if (m < 64) m = std::max(2 * w > 64 ? m / 2 : m / 3, kMinBar);
        s.draw = ActivityDraw::Bar;
        s.length = std::max(1, std::min(m, w - 1));
        b = int8_t(std::max(1, s.length - 2));
    }
    return s;
}

void TrackActivityPass(uint8_t* content) {
    song::SongArena* s = song::CurrentSong();
    if (!content || !s) return;
    ActivityState& a = A();
    const uint32_t cycle = view::MessageQueue().cycles_run;
    // The first window of a cycle takes the log and the other windows feed from the same copy.
    if (a.cycle_taken != cycle) {
        a.cycle_taken = cycle;
        a.cycle_count = midi::TakeLaunchLog(a.cycle, midi::kLaunchLogEntries);
    }
    const int32_t folder = ArrangeFolder(content);
    TrackActivityBytes& bytes = TrackActivityOf(content);
    // Only the engine's song plays into the log.
    if (a.cycle_count > 0 && song::SongModel().engine.load(std::memory_order_acquire) == s)
        TrackActivityFeed(bytes, folder, a.cycle, a.cycle_count);
    // Idle cells stay as they are unless some channel's meter may light them.
    const bool meters = a.level_source != nullptr || audio::AudioDrivers().meter_refreshed_mask != 0;
    if (!meters && std::all_of(bytes.begin(), bytes.end(), [](int8_t v) { return v == 0; })) return;
    view::EditorWindow* w = view::EditorWindowOfContent(content);
    DrawPass pass{content, folder, view::ContentU16(content, arr::kTrackListWidth),
                  int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack))};
    if (w && w->record) view::DrawIntoWindowNow(w->record, draw_rows, &pass);
}

// Draws only a running bar, values 1 to 63, and leaves the byte alone. False tells the caller that
// the cell shows no bar.
bool DrawTrackActivityCell(uint8_t* content, int track, int32_t x, int32_t top, int32_t h) {
    const auto it = A().bytes.find(content);
    if (it == A().bytes.end() || track < 1 || track > kActivityTracks) return false;
    const int8_t b = it->second[size_t(track - 1)];
    if (b <= 0 || b >= kHoldEnd) return false;
    ActivityStep step;
    step.draw = ActivityDraw::Bar;
    step.length = b;
    song::SongArena* s = song::CurrentSong();
    paint_cell(x, top, h, step, s && int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack)) == track);
    return true;
}

void TrackActivityLevelSource(TrackLevelFn source) {
    A().level_source = source;
}

int TrackActivityCycleEntries() {
    return A().cycle_count;
}

} // namespace mizar::editors
