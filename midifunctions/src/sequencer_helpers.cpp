/*
 * Finds the names shown for folder tracks and finishes sequences after recording. A track is named
 * by its own text, else by the program its subchannel object plays, else by the object's display
 * name. Attaching a new recording completes the one attached before it. The work is done on the
 * current song of the song model; without one, names come back empty and sequences are left alone.
 */
#include "midifunctions/sequencer_helpers.h"

#include <algorithm>
#include <cstring>

#include "environment/env_objects.h"
#include "environment/env_subchannels.h"
#include "midifunctions/event_tags.h"
#include "midifunctions/program_names.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/markers.h"
#include "song/model_state.h"
#include "song/repair.h"
#include "song/sequence.h"

namespace mizar::midifunctions {

namespace {

namespace envobj = environment::envobj;

constexpr size_t kNameMax = 31;
// Song header: the recording options byte; its bit 6 switches MIDI data reduction off.
constexpr uint32_t kRecordOptions = 309;
constexpr uint8_t kNoDataReduction = 0x40;
constexpr uint32_t kTrackNameIndex = 4;

// Null stands for a negative number, an unknown object, the song's null object, or one whose
// 32-byte name would run past the block, so callers can read the name after one test.
const uint8_t* object_bytes(song::SongArena* s, int32_t n) {
    if (n < 0) return nullptr;
    const song::Addr a = song::EnvObjectByNumber(n);
    if (!a || a == song::NullObject(s) || !s->contains(a + envobj::kName + 32)) return nullptr;
    return s->ptr(a);
}

// The text may fill its field without a terminating zero, so the length is bounded by the field.
std::string field(const char* p, size_t size) {
    return std::string(p, strnlen(p, size));
}

} // namespace

// The top byte of the header word is not part of the offset. 0 also stands for no song or a block
// too short to hold the field.
int32_t RootFolderOffset() {
    song::SongArena* s = song::SongModel().current;
    if (!s || s->block_size() < song::hdr::kRootFolder + 4) return 0;
    return int32_t(song::HeaderU32(s, song::hdr::kRootFolder) & 0x00FFFFFFu);
}

// Answers only for an object with '@' as the second byte of its name and a Multi Instrument behind
// it. In other cases the result is empty, which sends FolderTrackDisplayName on to the object's
// own name.
std::string SubchannelContextName(int32_t object) {
    song::SongArena* s = song::SongModel().current;
    const uint8_t* o = s ? object_bytes(s, object) : nullptr;
    if (!o || o[envobj::kName + 1] != '@') return {};
    const int32_t multi = environment::SubchannelMulti(o);
    const uint8_t* m = multi >= 0 ? object_bytes(s, multi) : nullptr;
    if (!m || m[envobj::kType] != environment::kEnvTypeMultiInstrument) return {};
    // The Multi Instr.'s name tables are as wide as it shows names.
    std::string name = GetProgramName(multi, platform::le16(o + names::kProgramWord),
                                      std::clamp<int>(int8_t(o[envobj::kChannel]), 0, 15));
    if (name.starts_with(' ')) name.erase(0, 1);
    while (!name.empty() && name.back() == ' ')
        name.pop_back(); // names in tables are padded to their width
    return name;
}

std::string FolderTrackDisplayName(int track, int32_t folder) {
    song::SongArena* s = song::SongModel().current;
    if (!s || folder < 0 || track < 1) return {};
    const song::Addr r = song::FolderTrackRecordOf(folder, track);
    if (!r || !s->contains(r + song::trk::kSize)) return {};
    std::string name;
    // A text index of zero or less means that the track has no name of its own.
    const int16_t index = platform::le16s(s->ptr(r + kTrackNameIndex));
    if (index > 0 && song::TextBlockByIndex(index)) name = song::TextBlockText(index);
    if (name.empty()) {
        const int32_t number = platform::le16(s->ptr(r + song::trk::kObject));
        const uint8_t* o = object_bytes(s, number);
        if (!o) return {};
        name = SubchannelContextName(number);
        if (name.empty()) {
            name = field(environment::EnvObjectDisplayName(o), 32);
            if (name.starts_with(' ')) name.erase(0, 1);
        }
    }
    if (name.size() > kNameMax) name.resize(kNameMax);
    return name;
}

void FolderTrackDisplayName(int track, int32_t folder, char out[32]) {
    const std::string name = FolderTrackDisplayName(track, folder);
    out[0] = ' ';
    std::memcpy(out + 1, name.data(), name.size());
    out[1 + name.size()] = 0;
}

void CompleteRecordedSequence(int32_t sequence) {
    song::SongArena* s = song::SongModel().current;
    if (!s || sequence <= 0) return;
    const song::Addr head = song::SequenceByNumber(sequence);
    if (!head || !song::CheckSequenceHeader(head)) return;
    // The order matters: notes still open are ended at the sequence's length first, so validation
    // and data reduction see finished notes.
    song::CloseRecordedNotes(sequence, song::GetSequenceLength(sequence));
    song::ValidateSequence(sequence);
    // With the option bit set the reduction is not even tried. Otherwise it may find nothing to
    // remove, and the list is then compacted below as well.
    const bool reduced =
        !(s->ptr(s->base + kRecordOptions)[0] & kNoDataReduction) && RemoveRedundantEvents(sequence);
    // Removing compacted the list already, with its notice.
    if (!reduced) song::CompactEventList(song::kTableSequences, sequence, true);
}

void AttachRecordedSequence() {
    song::SongModelState& m = song::SongModel();
    // Read before attaching, because AttachRecordSequence changes it. The earlier sequence is
    // completed only when another took its place, so the newest one waits for the next attach.
    const int32_t before = m.reserve.last_attached;
    song::AttachRecordSequence();
    if (before > 0 && before != m.reserve.last_attached) CompleteRecordedSequence(before);
}

} // namespace mizar::midifunctions
