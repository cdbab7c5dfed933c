/*
 * Turns the slices of a REX loop into a song sequence that plays them back in time.
 * RexCreateMidiSequence builds notes from imported slices and parks them in the shared
 * RexSequences() state, to be written at once or, when a hook opens a window, after
 * RexSequenceWindowClosed delivers the velocity factor. RexExtractSequences rebuilds the notes
 * from the slice zones stored in an instrument, one sequence per group, and writes them directly.
 * Both paths need a sequence from NewSequence before RexWriteNotes fills it, and that call uses up
 * the pending notes.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/byteorder.h"
#include "sampler/convert/rex_import.h"
#include "sampler/instrument.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/services.h"

namespace mizar::sampler {

int32_t g_rex_velocity_factor = 0;

namespace {

constexpr int32_t kSongOrigin = 38400; // ticks: bar 1 of a sequence
constexpr int32_t kMessageSequenceMade = 564;
constexpr int32_t kSequenceZoneVelocity = 100;

song::SongArena* SequenceSong() {
    return song::CurrentSong();
}

// A new sequence `length` ticks long launched on the current track at `position`: its number, or -1.
int32_t NewSequence(int32_t position, int32_t length, const std::string& name) {
    if (!SequenceSong()) return -1;
    const int32_t folder = int16_t(song::HeaderU16(SequenceSong(), song::hdr::kCurrentFolder));
    int track = int16_t(song::HeaderU16(SequenceSong(), song::hdr::kCurrentTrack));
    if (track < 1) track = 1;
    const song::Addr launch = song::CreateLaunch(folder, position, -1, track, false);
    if (!launch) return -1;
    const int32_t n = int16_t(platform::le16(SequenceSong()->ptr(launch + 12)));
    // The length goes over in 1/256 ticks: 3840 ticks become 983040.
    song::SetSequenceLengthDefault(n, length << 8);
    std::string text = " " + name;
    text.resize(std::min<size_t>(text.size(), song::seq::kNameSize - 1));
    song::SetSequenceName(song::SequenceByNumber(n), text.c_str());
    return n;
}

int32_t SnappedSongPosition(int32_t position) {
    if (!SequenceSong()) return position;
    const int32_t folder = int16_t(song::HeaderU16(SequenceSong(), song::hdr::kCurrentFolder));
    return RexHooksOf().snap_position ? RexHooksOf().snap_position(position, folder) : position;
}

// Lengths up to the next note, the last up to `end`, at least a tick.
void FillLengths(std::vector<RexNote>& notes, int32_t end) {
    // The notes must already be in position order. Positions 0, 240 and 240 with an end of 960
    // give lengths 240, 1 and 720; the minimum covers notes that share a tick.
    for (size_t i = 0; i < notes.size(); ++i) {
        const int32_t next = i + 1 < notes.size() ? notes[i + 1].position : end;
        notes[i].length = std::max(next - notes[i].position, 1);
    }
}

// Leaves the notes pending when the hook reports an open window, so nothing is written until
// RexSequenceWindowClosed runs. Without a hook, or when it declines, the last factor used applies
// at once.
void SequenceFinish() {
    RexSequenceState& st = RexSequences();
    if (st.window_open || st.notes.empty() || st.sequence < 0) return;
    if (RexHooksOf().open_sequence_window && RexHooksOf().open_sequence_window()) {
        st.window_open = true;
        return;
    }
    RexWriteNotes(g_rex_velocity_factor);
}

} // namespace

RexSequenceState& RexSequences() {
    static RexSequenceState s;
    return s;
}

// Positive factors blend from full velocity toward the note's own, negative ones toward its
// inverse. With v 64, f 50 gives 127 - 63 + 32 = 96, f 100 gives 64 and f -100 gives 63. A
// velocity of zero or less plays at 127.
int32_t RexNoteVelocity(int32_t v, int32_t f) {
    f = std::clamp(f, -100, 100);
    if (v <= 0 || f == 0) return 127;
    v = std::min(v, 127);
    const int32_t r = f > 0 ? 127 - 127 * f / 100 + v * f / 100 : 127 + f * v / 100;
    return std::clamp(r, 1, 127);
}

int32_t RexCreateMidiSequence(const rex::Info& info, const std::vector<rex::SliceInfo>& slices,
                              const std::vector<float> (&velocities)[2], const std::vector<int32_t>& keys,
                              const std::string& name) {
    RexSequenceState& st = RexSequences();
    if (st.window_open || !SequenceSong() || slices.empty() || keys.size() < slices.size()) return -1;
    // Slice times are 16 times finer than song ticks, here and in the note positions below.
    const int32_t length = std::max(info.ppq_length, 0) / 16;
    const int32_t position =
        SnappedSongPosition(int32_t(song::HeaderU32(SequenceSong(), song::hdr::kSongPosition)));
    const int32_t n = NewSequence(position, std::max(length, 1), name);
    if (n < 0) return -1;
    st.notes.clear();
    st.sequence = n;
    for (size_t i = 0; i < slices.size(); ++i) {
        RexNote note;
        note.position = slices[i].ppq_position / 16;
        note.key = keys[i];
        const float a = i < velocities[0].size() ? velocities[0][i] : 0.0f;
        const float b = info.channels == 2 && i < velocities[1].size() ? velocities[1][i] : a;
        note.velocity = RexVelocity((a + b) / 2);
        st.notes.push_back(note);
    }
    FillLengths(st.notes, length);
    SequenceFinish();
    return n;
}

int32_t RexWriteNotes(int32_t factor) {
    RexSequenceState& st = RexSequences();
    const int32_t n = st.sequence;
    // Taking the notes and resetting the number first makes a second call return 0 instead of
    // writing them twice. They are also gone when the check below fails.
    std::vector<RexNote> notes;
    notes.swap(st.notes);
    st.sequence = -1;
    if (n < 0 || !SequenceSong() || song::SequenceSlotState(n) > 1) return 0;
    for (const RexNote& note : notes) {
        // The position sits above the low byte 0x90, a MIDI note-on: tick 96 gives (38400 + 96) <<
        // 8 | 0x90 = 0x966090.
        const int32_t word = int32_t(uint32_t(kSongOrigin + note.position) << 8 | 0x90);
        uint8_t model[12] = {};
        platform::put_le32(model, uint32_t(word));
        model[4] = uint8_t(RexNoteVelocity(note.velocity, factor));
        model[5] = uint8_t(std::clamp(note.key, 0, 127));
        // The length is stored negated in 1/256 ticks: 24 ticks give -6144, and with 64 set in the
        // low byte 0xFFFFE840.
        platform::put_le32(model + 6, uint32_t(-(std::max(note.length, 1) << 8)) | 64);
        if (!song::InsertEventSorted(song::kTableSequences, n, word, model, 2, 0)) break;
    }
    song::CompactEventList(song::kTableSequences, n, false);
    song::ValidateSequence(n);
    if (auto post = song::Services().post_message) post(kMessageSequenceMade, n, 0);
    return 1;
}

void RexSequenceWindowClosed(int32_t factor) {
    RexSequences().window_open = false;
    g_rex_velocity_factor = std::clamp(factor, -100, 100);
    RexWriteNotes(g_rex_velocity_factor);
}

bool RexExtractSequences(SamplerInstrument* in, bool check_only) {
    if (!in) return false;
    RexSequenceState& st = RexSequences();
    // A check needs neither a song nor a closed window, as it returns at the first usable zone and
    // never reaches NewSequence.
    if (!check_only && (st.window_open || !SequenceSong())) return false;
    int32_t position =
        SequenceSong() ? int32_t(song::HeaderU32(SequenceSong(), song::hdr::kSongPosition)) : 0;
    bool any = false;
    for (SamplerObject* go = in->heads[kKindGroup]; go; go = go->next) {
        const int32_t loop = go->s32(group::kLoopLength);
        if (go->deleted() || loop <= 0) continue;
        std::vector<RexNote> notes;
        for (SamplerObject* zo = in->heads[kKindZone]; zo; zo = zo->next) {
            auto* z = static_cast<SamplerZone*>(zo);
            if (z->deleted() || z->group != go || !(z->u32(zone::kSliceWord) & 0xFF)) continue;
            if (check_only) return true;
            RexNote note;
            // A nonzero low byte marks a slice zone and the upper 24 bits hold its time:
            // 0x00F00001 gives 61440 / 16 = tick 3840.
            note.position = int32_t(z->u32(zone::kSliceWord) >> 8) / 16;
            note.key = z->u8(zone::kKeyHigh);
            note.velocity = z->u8(kSequenceZoneVelocity);
            notes.push_back(note);
        }
        if (notes.empty()) continue;
        // Zones keep no order of their own: by position, equal ones as they were.
        std::stable_sort(notes.begin(), notes.end(),
                         [](const RexNote& a, const RexNote& b) { return a.position < b.position; });
        const int32_t length = loop / 16;
        FillLengths(notes, length);
        const int32_t n = NewSequence(SnappedSongPosition(position), std::max(length, 1), go->name());
        if (n < 0) break;
        // Each group's notes go out before the next group's sequence is made.
        st.notes = std::move(notes);
        st.sequence = n;
        RexWriteNotes(g_rex_velocity_factor);
        // The song position counts 1/256 ticks, so the next group's sequence starts where this one
        // ends, before snapping.
        position += std::max(length, 1) << 8;
        any = true;
    }
    return any;
}

} // namespace mizar::sampler
