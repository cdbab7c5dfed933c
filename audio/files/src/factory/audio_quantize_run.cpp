// The running audio quantize: the analysis of the sample editor's selection, its classification
// by the preset of the dialog, and what Process makes of it: moves of the audio onto the grid, or
// a sequence of notes (a groove template or a score).
#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/audio_quantize.h"
#include "audio/files/factory_process.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_entry.h"
#include "audio/files/sample_editor_commands.h"
#include "audio/files/sample_editor_session.h"
#include "audio/files/sample_editor_undo.h"
#include "audio/files/sample_editor_view.h"
#include "audio/files/sample_process.h"
#include "audio/files/time_correction.h"
#include "midifunctions/quantize.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/services.h"

namespace mizar::audio::files {

namespace {

// Keeps one quantize run in a single static state that the functions here share.
// AudioQuantizeStart analyses the selection into onset records, AudioQuantizeClassify marks them
// by the current preset, and the result is rebuilt from those marks as moves or as notes,
// depending on the mode. Changed settings, exclusions and notifications re-enter at the step they
// affect and then redraw. AudioQuantizeProcess either renders the moves and analyses again, or
// makes a sequence and ends the run. Ending resets the state except for the hooks, so whatever
// must outlive it is copied first.
constexpr uint32_t kUserPresetsAt = 8228, kQuantizeValueAt = 8222;
// Compared with note lengths after a shift by 8, because positions and lengths here carry 8
// fraction bits below the tick: the shortest note is 65536 units.
constexpr int32_t kMinNoteTicks = 256;
// In frames. The three tries of detect_pitch read at 3000, 5000 and 7000 frames behind the onset,
// up to 6000 frames each.
constexpr int32_t kPitchWindow = 6000, kPitchLead = 3000, kPitchStep = 2000;
constexpr int32_t kQuantizeOff = -14;

int32_t rate_of_song() {
    const int32_t r = audio::AudioDrivers().sample_rate;
    return r > 0 ? r : 44100;
}

void post(int32_t message, int32_t file, int32_t value) {
    const AudioQuantizeHooks& h = AudioQuantizeOf().hooks;
    if (h.post) h.post(message, file, value);
}

void redraw() {
    if (SampleEditorSessionOf().redraw) SampleEditorSessionOf().redraw();
}

// Event words count from the song start; the tempo map from bar 1.
int32_t tempo_position_of_word(int32_t word) {
    // The inverse stands in make_sequence, which turns a position back into an event word; both
    // must use the same two constants.
    song::SongArena* s = song::CurrentSong();
    return s ? word - int32_t(song::HeaderU32(s, song::hdr::kSongStart)) + song::ev::kBar1 : word;
}

// Where the shown material sounds: frame `from` at song position `base`.
void time_origin(int32_t* from, int32_t* base) {
    // The defaults put frame 0 at bar 1. They stay when no event position is remembered, the file
    // is gone or the region index no longer fits; otherwise the region's start plus its anchor
    // sounds at the event.
    const AudioQuantizeState& q = AudioQuantizeOf();
    *from = 0;
    *base = audio::kBar1Position;
    uint8_t* e = AudioFileById(q.file_id);
    if (q.event_position > 0 && e && q.region >= 0 && q.region < AudioEntryRegionCount(e)) {
        const uint8_t* r = RegionAt(e, q.region);
        *from = int32_t(platform::le32(r + arg::kStart)) + int32_t(platform::le32(r + arg::kAnchor));
        *base = tempo_position_of_word(q.event_position);
    }
}

// Both channel passes of the analysis, finished.
bool analyse_selection(uint8_t* e, int32_t start, int32_t length, std::vector<OnsetRecord>* out) {
    // One state for each channel pass; the block function gets both. The records handed on are
    // those of the first.
    OnsetState a, b;
    OnsetBegin(a, start, length);
    OnsetBegin(b, start, length);
    SampleWorkBuffersFree();
    const int16_t result =
        SampleProcessRunNow(e, OnsetBlock, &a, &b, "Selection from Sample:", sp::kRead | sp::kDepth16, 0);
    // A run the user aborted ends without an alert; any other failure is reported as lack of
    // memory.
    if (result < 0 || a.failed || b.failed) {
        if (result != kSampleProcessAborted) app::ShowAlert(1, kAlertQuantizeNoMemory);
        return false;
    }
    // Finishing comes after the run and before the records are moved out. An empty list counts as
    // failure, so callers need not test for it.
    OnsetFinish(a);
    OnsetFinish(b);
    *out = std::move(a.records);
    return !out->empty();
}

void rebuild_result() {
    // Fills the list of the current mode and empties the other, so a change of mode leaves no
    // stale result behind.
    AudioQuantizeState& q = AudioQuantizeOf();
    if (q.mode == kQuantizeEngine) {
        q.moves = AudioQuantizeBuildMoves();
        q.notes.clear();
    } else {
        q.notes = AudioQuantizeBuildNotes(false);
        q.moves.clear();
    }
}

// Analyses the editor's selection into the state (the dialog already open or not asked).
bool reanalyse() {
    AudioQuantizeState& q = AudioQuantizeOf();
    uint8_t* e = AudioFileById(q.file_id);
    if (!e) return false;
    // Collected in a local list, so a failed or aborted analysis leaves the previous records and
    // their result in place.
    std::vector<OnsetRecord> records;
    if (!analyse_selection(e, q.start, q.length, &records)) return false;
    q.records = std::move(records);
    AudioQuantizeClassify(true);
    return true;
}

int32_t selection_end_of(uint8_t* e) {
    // The end is limited to the file's frames because the selection may reach beyond them; the
    // start is checked by AudioQuantizeStart.
    return std::min(SampleEditor().selection_end, SampleEditorFrames(e));
}

int16_t quantize_code() {
    // The value for "off" becomes code 0, which AudioQuantizeBuildNotes takes as "no fillers".
    const int16_t v = AudioQuantizeSettingsOf().quantize;
    return v == kQuantizeOff ? 0 : v;
}

// The grid point nearest to a song position (the earlier one at exactly half way).
int32_t grid_point(int32_t position) {
    // The groove function works in whole ticks, so the 8 fraction bits are dropped before the call
    // and come back as zero.
    const midifunctions::GrooveResult g =
        midifunctions::QuantizeEventsByGroove(position >> 8, quantize_code());
    return g.quantized << 8;
}

uint8_t velocity_of(int32_t peak) {
    // A peak of 32767 gives 127. A peak below 256 would give 0 and is raised to 1, so a quiet
    // onset still has a velocity.
    return uint8_t(std::clamp(peak / 256, 1, 127));
}

// Pitch of the material behind an onset: three tries, each later and less strict.
uint8_t detect_pitch(uint8_t* e, int32_t position, int32_t next) {
    const int32_t frames = SampleEditorFrames(e);
    // The demanded quality starts 4 above the setting and falls by one with each try, so the last
    // try asks for the setting plus 2.
    int32_t quality = AudioQuantizeSettingsOf().minimum_quality + 4;
    std::vector<int16_t> x(size_t(kPitchWindow), 0);
    for (int attempt = 0; attempt < 3; ++attempt, --quality) {
        const int32_t at = position + kPitchLead + attempt * kPitchStep;
        // At least 2000 frames must remain before the next onset or the end of the file. With the
        // next onset 6000 frames away the first try has 3000 left and runs; the second has 1000
        // and ends the search.
        if (std::min(next, frames) - at < kPitchStep) break;
        const int32_t n = std::min(kPitchWindow, frames - at);
        // Cleared for each try, since near the end of the file fewer than 6000 frames are read and
        // the detector would otherwise see samples of the try before.
        std::fill(x.begin(), x.end(), int16_t(0));
        if (AudioFileReadFrames(e, x.data(), at, n, 16, 1) != 0) break;
        if (const int32_t note = DetectPitchNote(x.data(), quality)) return uint8_t(note);
    }
    // Note 60 stands in when no try finds a pitch, so the caller always gets a usable note.
    return 60;
}

// A new sequence named after the file, launched where the material sounds, holding the notes.
int32_t make_sequence(uint8_t* e, const std::vector<QuantizeNote>& notes) {
    song::SongArena* s = song::CurrentSong();
    if (!s || notes.empty()) return -1;
    const AudioQuantizeState& q = AudioQuantizeOf();
    // The launch goes into the current folder, on the current track but not below track 1.
    const int32_t folder = int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder));
    const int track = std::max(1, int(int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack))));
    const int32_t song_start = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    // The launch stands where the selection starts; the notes follow from bar 1 of the sequence.
    const int32_t first = AudioQuantizePositionOfFrame(q.start);
    // Turns the position into an event word and keeps it from falling before the song start, which
    // can happen when the selection lies ahead of the material's origin.
    const int32_t word = std::max(first - song::ev::kBar1 + song_start, song_start);
    const song::Addr launch = song::CreateLaunch(folder, word, -1, track, false);
    if (!launch) return -1;
    // The launch event carries the number of its new sequence at byte 12; from here on the
    // sequence is addressed by that number.
    const int32_t n = int16_t(platform::le16(s->ptr(launch + 12)));
    std::string name = " " + AudioEntryName(e);
    // Cut to one less than the field size, which leaves room for the terminating zero.
    name.resize(std::min<size_t>(name.size(), song::seq::kNameSize - 1));
    song::SetSequenceName(song::SequenceByNumber(n), name.c_str());
    int32_t end = 0;
    for (const QuantizeNote& note : notes) {
        // Measured from the start of the selection, so a note exactly there lands on bar 1 of the
        // sequence.
        const int32_t at = note.position - first + song::ev::kBar1;
        // The low byte of the position word is replaced by the event type 0x90, so the fraction of
        // the position is lost here.
        const int32_t w = int32_t(uint32_t(at) & 0xFFFFFF00u) | 0x90;
        uint8_t model[12] = {};
        platform::put_le32(model, uint32_t(w));
        model[4] = note.velocity;
        model[5] = note.pitch;
        // The length is stored negated in the upper 24 bits, with 64 in the low byte: 0x1000A is
        // cut to 0x10000 and becomes 0xFFFF0040.
        platform::put_le32(model + 6, uint32_t(-(note.length & ~0xFF)) | 64);
        // When an insertion fails the loop stops, and the sequence keeps the notes entered so far
        // with a length that covers just those.
        if (!song::InsertEventSorted(song::kTableSequences, n, w, model, 2, 0)) break;
        end = std::max(end, at + note.length - song::ev::kBar1);
    }
    song::SetSequenceLengthDefault(n, std::max(end, 1 << 8));
    return n;
}

} // namespace

AudioQuantizeState& AudioQuantizeOf() {
    static AudioQuantizeState q;
    return q;
}

void AudioQuantizeReset() {
    // The hooks are connections to the application rather than data of a run, so they are carried
    // over the reset. Everything else returns to its defaults, the mode and the last sequence
    // included.
    AudioQuantizeHooks hooks = std::move(AudioQuantizeOf().hooks);
    AudioQuantizeOf() = AudioQuantizeState{};
    AudioQuantizeOf().hooks = std::move(hooks);
}

int32_t OnsetAttackStart(const std::vector<OnsetRecord>& r, size_t i) {
    // The attack field counts records back to where the rise began; 0 means the onset's own
    // record. With i = 5 and attack = 2 the position of record 3 is returned. A count that would
    // reach record 0 or beyond is ignored.
    if (i >= r.size()) return 0;
    const size_t back = r[i].attack;
    return back && back < i ? r[i - back].position : r[i].position;
}

void AudioQuantizeUserPresetsRead() {
    const uint8_t* p = app::Preferences().bytes + kUserPresetsAt;
    // A table never written keeps the built-in user presets.
    if (platform::le16(p) == 0) return;
    AudioQuantizeSettings& st = AudioQuantizeSettingsOf();
    // Four presets of six 16-bit little-endian words. Field 4 of preset 2 lies at 24 + 8 = 32
    // bytes into the table. The order of fields must match AudioQuantizeUserPresetsWrite.
    for (int k = 0; k < 4; ++k) {
        uint16_t v[6];
        for (int f = 0; f < 6; ++f)
            v[f] = platform::le16(p + 12 * k + 2 * f);
        st.user[k] = {v[0], v[1], v[2], v[3], v[4], v[5]};
    }
    // Codes from 0 down to the last built-in one are accepted; with any other the current setting
    // stays.
    const int16_t code = int16_t(platform::le16(app::Preferences().bytes + kQuantizeValueAt));
    if (code <= 0 && code >= midifunctions::kQuantizeLastBuiltIn) st.quantize = code;
}

void AudioQuantizeUserPresetsWrite() {
    // Stores the whole table and the quantize value together, then marks the preferences as
    // changed.
    uint8_t* p = app::Preferences().bytes + kUserPresetsAt;
    const AudioQuantizeSettings& st = AudioQuantizeSettingsOf();
    for (int k = 0; k < 4; ++k) {
        const QuantizePreset& u = st.user[k];
        const uint16_t v[6] = {u.granulation, u.attack_range, u.smooth_release,
                               u.velocity,    u.rise_check,   u.other};
        for (int f = 0; f < 6; ++f)
            platform::put_le16(p + 12 * k + 2 * f, v[f]);
    }
    platform::put_le16(app::Preferences().bytes + kQuantizeValueAt, uint16_t(st.quantize));
    app::MarkPreferencesChanged();
}

QuantizePreset AudioQuantizeCurrentPreset() {
    // An edited copy goes before the numbered preset until another preset is chosen.
    const AudioQuantizeSettings& st = AudioQuantizeSettingsOf();
    return st.working_set ? st.working : QuantizePresetAt(st.preset);
}

bool AudioQuantizeShows(int32_t file_id) {
    const AudioQuantizeState& q = AudioQuantizeOf();
    return q.active && file_id >= 0 && q.file_id == file_id;
}

int32_t AudioQuantizePositionOfFrame(int32_t frame) {
    int32_t from = 0, base = 0;
    time_origin(&from, &base);
    // The tempo map is asked for a non-negative distance, so frames before the origin are measured
    // by their absolute distance and subtracted from the base.
    const int32_t d = frame - from;
    return d >= 0 ? base + audio::SongTicksForSamples(base, d) : base - audio::SongTicksForSamples(base, -d);
}

int32_t AudioQuantizeFrameOfPosition(int32_t position) {
    int32_t from = 0, base = 0;
    time_origin(&from, &base);
    // The earlier position goes first in either case, and the sign is applied outside the call.
    return position >= base ? from + audio::SongSamplesBetween(base, position)
                            : from - audio::SongSamplesBetween(position, base);
}

std::vector<QuantizeMove> AudioQuantizeBuildMoves() {
    const AudioQuantizeState& q = AudioQuantizeOf();
    std::vector<QuantizeMove> moves;
    const int32_t start = q.start, end = q.start + q.length;
    // The setting is in milliseconds: 50 at 44100 Hz gives 2205 frames. The product is taken in 64
    // bits before the division.
    const int64_t range = int64_t(AudioQuantizeSettingsOf().max_range) * rate_of_song() / 1000;
    const std::vector<OnsetRecord>& r = q.records;
    // The first and last records are left out as borders of the list, here as in the notes and in
    // the exclusion by hand.
    for (size_t i = 1; i + 1 < r.size(); ++i) {
        // An exact comparison: an excluded onset has an additional bit set and so gets no move.
        if (r[i].cls != kOnset) continue;
        const int32_t s = OnsetAttackStart(r, i);
        if (s < start || s >= end) continue;
        int32_t t = AudioQuantizeFrameOfPosition(grid_point(AudioQuantizePositionOfFrame(s)));
        // An onset too far from its grid point is not dropped but moved onto itself, which keeps
        // it in the list as a fixed point.
        if (std::abs(int64_t(t) - s) > range) t = s;
        if (t < start || t >= end) continue;
        moves.push_back({s, uint16_t(r[i].peak), uint16_t(std::min<int32_t>(r[i].position - s, 0xFFFF)), t});
    }
    // Two closing entries: the end of the selection, which stays where it is, and a terminator of
    // -1. A list of two therefore holds no onset, which AudioQuantizeProcess checks.
    moves.push_back({end, 0, 0, end});
    moves.push_back({-1, 0, 0, -1});
    return moves;
}

std::vector<QuantizeNote> AudioQuantizeBuildNotes(bool with_pitch) {
    const AudioQuantizeState& q = AudioQuantizeOf();
    const AudioQuantizeSettings& st = AudioQuantizeSettingsOf();
    std::vector<QuantizeNote> notes;
    uint8_t* e = AudioFileById(q.file_id);
    const std::vector<OnsetRecord>& r = q.records;
    const int32_t start = q.start, end = q.start + q.length;
    const int32_t shift = int32_t(int64_t(st.time_correction) * rate_of_song() / 1000);
    // Gathered first, because the length of a note depends on the next onset that passes the same
    // test.
    std::vector<size_t> onsets;
    for (size_t i = 1; i + 1 < r.size(); ++i) {
        const int32_t s = OnsetAttackStart(r, i);
        if (r[i].cls == kOnset && s >= start && s < end) onsets.push_back(i);
    }
    // Fillers belong to the groove template alone and need a grid to stand on.
    const bool fill = q.mode == kQuantizeGroove && quantize_code() != 0;
    for (size_t k = 0; k < onsets.size(); ++k) {
        const size_t i = onsets[k];
        const int32_t s = OnsetAttackStart(r, i) + shift;
        QuantizeNote n;
        n.position = AudioQuantizePositionOfFrame(s);
        n.velocity = velocity_of(r[i].peak);
        int32_t stop = 0;
        if (k + 1 < onsets.size()) {
            stop = AudioQuantizePositionOfFrame(OnsetAttackStart(r, onsets[k + 1]) + shift);
        } else {
            // The last note lasts over the following loud enough records of its sound.
            size_t j = i + 1;
            while (j + 1 < r.size() && r[j].cls == kOnsetNotRising && r[j].peak >= r[i].peak / 12)
                ++j;
            // The loop stops one past the last accepted record. If none followed, j - 1 is the
            // onset itself, the length comes out as zero and the minimum below applies.
            stop = AudioQuantizePositionOfFrame(r[j - 1].position + shift);
        }
        n.length = std::max(stop - n.position, kMinNoteTicks << 8);
        if (with_pitch && e) {
            // Pitch is read at the uncorrected frames, since the time correction shifts the notes
            // and not the audio.
            const int32_t next =
                k + 1 < onsets.size() ? OnsetAttackStart(r, onsets[k + 1]) : SampleEditorFrames(e);
            n.pitch = detect_pitch(e, OnsetAttackStart(r, i), next);
        }
        notes.push_back(n);
        if (fill && k + 1 < onsets.size()) {
            // Grid points passed before the next onset get a filler of this onset's velocity, each
            // lasting to the grid point after it.
            const int32_t last = grid_point(stop);
            // With grid points every 100 ticks, a note at 110 and the next onset at 390, the walk
            // starts at 100 and the limit is 400: fillers go to 200 and 300.
            for (int32_t p = grid_point(n.position);;) {
                const int32_t next_point = midifunctions::QuantizeEventsByGroove(p >> 8, quantize_code()).next
                                           << 8;
                // A grid that does not advance would keep the loop running forever, so that case
                // ends it too.
                if (next_point <= p || next_point >= last) break;
                if (next_point > n.position) {
                    const int32_t after =
                        midifunctions::QuantizeEventsByGroove(next_point >> 8, quantize_code()).next << 8;
                    notes.push_back({next_point, std::max(after - next_point, 1 << 8), 60, n.velocity});
                }
                p = next_point;
            }
        }
    }
    // Stable, so notes at the same position keep the order in which they were made.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const QuantizeNote& a, const QuantizeNote& b) { return a.position < b.position; });
    return notes;
}

void AudioQuantizeClassify(bool new_split) {
    AudioQuantizeState& q = AudioQuantizeOf();
    // Without a record between the two borders there is nothing to classify, and the previous
    // result stays.
    if (q.records.size() < 3) return;
    const QuantizePreset p = AudioQuantizeCurrentPreset();
    // The split into sounds is redone when the caller asks for it or the granulation differs from
    // the one last used. The other preset values work on the existing split.
    const bool split = new_split || p.granulation != q.granulation;
    q.granulation = p.granulation;
    // The alert is a warning: the result is rebuilt from the marks in either case.
    if (!OnsetClassify(q.records, p, rate_of_song(), split)) app::ShowAlert(1, kAlertDifficultStructure);
    rebuild_result();
}

int32_t AudioQuantizeStart(int32_t mode) {
    SampleEditorSession& session = SampleEditorSessionOf();
    uint8_t* e = SampleEditorEntry();
    if (!session.active || !e) return 0;
    AudioQuantizeState& q = AudioQuantizeOf();
    // A running quantize is ended first, which resets the state; the mode is passed by value and
    // so survives this.
    if (q.active) AudioQuantizeEnd();
    const SampleEditorState& ed = SampleEditor();
    const int32_t frames = SampleEditorFrames(e);
    const int32_t start = ed.selection_start, end = selection_end_of(e);
    if (start < 0 || start >= frames || end <= start) return 0;
    // Nothing of the new run is stored until the analysis has succeeded.
    std::vector<OnsetRecord> records;
    if (!analyse_selection(e, start, end - start, &records)) return 0;
    AudioQuantizeUserPresetsRead();
    q.file_id = session.file_id;
    q.records = std::move(records);
    q.start = start;
    q.length = end - start;
    q.mode = std::clamp(mode, 0, 2);
    // Region and event position have to be set before the classification, because building moves
    // or notes already converts frames to song positions through them.
    q.region = SampleEditorViewOf().current_region;
    q.event_position = std::max(SampleEditorViewOf().remembered_event, 0);
    q.processed = false;
    q.granulation = 0;
    AudioQuantizeClassify(true);
    // A refused dialog undoes the whole start. The run becomes active only after this point.
    if (q.hooks.open_dialog && !q.hooks.open_dialog(q.file_id)) {
        AudioQuantizeReset();
        return 0;
    }
    q.active = true;
    session.quantize_running = true;
    post(kAudioQuantizeMessage, q.file_id, 103);
    redraw();
    return 1;
}

void AudioQuantizeEnd() {
    AudioQuantizeState& q = AudioQuantizeOf();
    // File number and activity are copied, since q refers to the state that the reset clears.
    const int32_t file = q.file_id;
    const bool was_active = q.active;
    AudioQuantizeReset();
    SampleEditorSessionOf().quantize_running = false;
    // Without an active run no message is sent and no dialog closed; the state is still cleared.
    if (was_active) {
        post(kAudioQuantizeMessage, file, 8);
        if (AudioQuantizeOf().hooks.close_dialog) AudioQuantizeOf().hooks.close_dialog();
    }
    redraw();
}

void AudioQuantizeNotify(int32_t file_id, int32_t flags) {
    AudioQuantizeState& q = AudioQuantizeOf();
    // Bits 8 and 16 are handled before the test of the file, so they also work while no run is
    // active. Bit 16 starts a run in the stored mode and ignores the rest.
    if (flags & 8) redraw();
    if (flags & 16) {
        AudioQuantizeStart(q.mode);
        return;
    }
    if (!q.active || file_id != q.file_id) return;
    // The new analysis goes before the classification, so that bit 1 works on the fresh records.
    // Bit 32 has an effect only together with bit 1.
    if (flags & 0x100) reanalyse();
    if (flags & 1) AudioQuantizeClassify((flags & 32) != 0);
    if (flags & (64 | 2 | 4 | 1 | 0x100)) redraw();
}

void AudioQuantizeSetPresetValue(int field, int32_t value) {
    AudioQuantizeSettings& st = AudioQuantizeSettingsOf();
    if (field < 0 || field > 3) return;
    const uint16_t v = uint16_t(std::clamp(value, 0, 0xFFFF));
    QuantizePreset p = AudioQuantizeCurrentPreset();
    uint16_t* f[4] = {&p.granulation, &p.attack_range, &p.smooth_release, &p.velocity};
    // An unchanged value ends here, without a write to the preferences or a new classification.
    if (*f[field] == v) return;
    *f[field] = v;
    // A changed built-in preset lives in the working copy alone and is gone when another preset is
    // chosen. A changed user preset is also stored in its slot and in the preferences.
    st.working = p;
    st.working_set = true;
    if (st.preset >= kQuantizeUserPresetFirst && st.preset < kQuantizePresetCount) {
        st.user[st.preset - kQuantizeUserPresetFirst] = p;
        AudioQuantizeUserPresetsWrite();
    }
    AudioQuantizeClassify(field == 0);
    redraw();
}

void AudioQuantizeChoosePreset(int number) {
    AudioQuantizeSettings& st = AudioQuantizeSettingsOf();
    st.preset = int8_t(std::clamp(number, 0, kQuantizePresetCount - 1));
    st.working_set = false;
    if (st.preset >= kQuantizeUserPresetFirst) AudioQuantizeUserPresetsRead();
    AudioQuantizeState& q = AudioQuantizeOf();
    if (st.quick_update) {
        AudioQuantizeClassify(false);
        redraw();
    } else {
        // Without quick update the work waits for a second and is done by AudioQuantizeIdle.
        // Another choice within that time sets a new deadline, so stepping through presets
        // classifies once.
        q.reclassify_at = int64_t(platform::MicrosecondsNow() / 1000) + 1000;
    }
}

void AudioQuantizeIdle(int64_t now_ms) {
    AudioQuantizeState& q = AudioQuantizeOf();
    if (!q.active || q.reclassify_at == 0 || now_ms < q.reclassify_at) return;
    // Cleared before the work, so one request runs once; 0 means nothing is waiting.
    q.reclassify_at = 0;
    AudioQuantizeClassify(false);
    redraw();
}

bool AudioQuantizeToggleExclusion(int32_t index) {
    AudioQuantizeState& q = AudioQuantizeOf();
    if (index < 1 || size_t(index) + 1 >= q.records.size()) return false;
    OnsetRecord& r = q.records[size_t(index)];
    // The exclusion bit is masked out for the test, so an excluded onset can be brought back by
    // the same call.
    if ((r.cls & ~kOnsetExcluded) != kOnset) return false;
    r.cls ^= kOnsetExcluded;
    // The result is rebuilt without a new classification; the marks of the other records stay as
    // they are.
    rebuild_result();
    post(kAudioQuantizeMessage, q.file_id, 2);
    redraw();
    return true;
}

int32_t AudioQuantizeProcess() {
    AudioQuantizeState& q = AudioQuantizeOf();
    uint8_t* e = AudioFileById(q.file_id);
    if (!q.active || !e) return 0;
    if (q.mode == kQuantizeEngine) {
        // Built again, since the grid or the range may have changed after the last classification.
        q.moves = AudioQuantizeBuildMoves();
        if (q.moves.size() <= 2) return 0;
        if (q.processed) {
            // Answer 1 takes back the earlier correction and shows its analysis without processing
            // again. Any other answer corrects the already corrected audio once more.
            if (app::ShowAlert(1, kAlertQuantizeUndoFirst) == 1) {
                SampleEditorUndo();
                q.processed = false;
                reanalyse();
                redraw();
                return 0;
            }
        }
        const bool processed = q.processed;
        const int32_t pasted = RenderTimeCorrection();
        // The corrected audio is analysed again, so the rows show where the onsets now are.
        q.processed = processed || pasted != 0;
        reanalyse();
        redraw();
        return pasted;
    }
    // The sequence is made while the run still exists. Ending clears mode and sequence number, so
    // the mode is copied before and the number written back after.
    const int32_t n = AudioQuantizeMakeSequence();
    const int32_t mode = q.mode;
    AudioQuantizeEnd();
    AudioQuantizeOf().last_sequence = n;
    if (n < 0) return 0;
    if (mode == kQuantizeScore && AudioQuantizeOf().hooks.open_score) AudioQuantizeOf().hooks.open_score(n);
    return 1;
}

int32_t AudioQuantizeMakeSequence() {
    AudioQuantizeState& q = AudioQuantizeOf();
    uint8_t* e = AudioFileById(q.file_id);
    if (!q.active || !e || q.mode == kQuantizeEngine) return -1;
    // Pitch detection is asked for in score mode only; a groove template needs just the times and
    // velocities.
    const int32_t n = make_sequence(e, AudioQuantizeBuildNotes(q.mode == kQuantizeScore));
    q.last_sequence = n;
    if (n >= 0 && q.mode == kQuantizeGroove) {
        // The new sequence is a groove template: its users follow it.
        midifunctions::RequantizeGrooveUsers(n);
        if (auto p = song::Services().post_message) p(568, n, 0);
    }
    return n;
}

int32_t AudioQuantizeTry() {
    AudioQuantizeState& q = AudioQuantizeOf();
    if (!q.active || q.mode != kQuantizeGroove || !q.hooks.try_held) return 0;
    // The hook decides when the sequence is made. Its number is not returned here but left in
    // last_sequence.
    q.hooks.try_held([] { AudioQuantizeMakeSequence(); });
    return 1;
}

int32_t AudioQuantizeRestart(int32_t file_id, int32_t region, int32_t start, int32_t length,
                             bool open_editor) {
    if (open_editor) {
        const AudioQuantizeHooks& h = AudioQuantizeOf().hooks;
        if (!h.open_editor || !h.open_editor(file_id, region)) return 0;
        // Set after the editor has opened, so that the given range is the selection the start will
        // read.
        SampleEditor().selection_start = start;
        SampleEditor().selection_end = start + length;
    }
    // Ending resets the mode, so it is carried across. The start itself follows from value 16,
    // which AudioQuantizeNotify takes as its start bit.
    const int32_t mode = AudioQuantizeOf().mode;
    if (AudioQuantizeOf().active) AudioQuantizeEnd();
    AudioQuantizeOf().mode = mode;
    post(kAudioQuantizeMessage, file_id, 16);
    return 1;
}

int32_t AudioGrooveFromRegion(int32_t file_id, int32_t region, int32_t position, int32_t open_editor) {
    uint8_t* e = AudioFileById(file_id);
    if (!e || region < 0 || region >= AudioEntryRegionCount(e)) return 0;
    const uint8_t* r = RegionAt(e, region);
    const int32_t start = int32_t(platform::le32(r + arg::kStart)),
                  length = int32_t(platform::le32(r + arg::kLength));
    if (length <= 0) return 0;
    // Ended before the mode is set, otherwise the reset would take the groove mode away again.
    if (AudioQuantizeOf().active) AudioQuantizeEnd();
    AudioQuantizeOf().mode = kQuantizeGroove;
    if (!AudioQuantizeRestart(file_id, region, start, length, open_editor != 0)) return 0;
    // Notes of the template go where the launch plays.
    SampleEditorView& v = SampleEditorViewOf();
    // AudioQuantizeStart copies both fields into the run, so they must be in place before the
    // posted start is carried out. A position of 0 makes the material count from bar 1.
    v.current_region = region;
    v.remembered_event = std::max(position, 0);
    return 1;
}

} // namespace mizar::audio::files
