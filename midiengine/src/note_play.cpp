/*
 * Builds a single note-on unit and posts it as a multitask job for the object of the track
 * selected in the current song, so the note plays without being recorded.
 */
#include "midiengine/note_play.h"

#include "midiengine/multitask.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::midi {

// Returns 1 once the job is posted, 0 without a song, a selected track or a readable record, and
// -1 when the post fails.
int PlayNoteOnSelectedTrack(int channel, int key, int velocity) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return 0;
    const int32_t folder = int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder));
    const int track = int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack));
    if (track < 1) return 0;
    const song::Addr record = song::FolderTrackRecordOf(folder, track);
    if (!record || !s->contains(record + song::trk::kObject + 2)) return 0;
    // Converted from the unsigned reading, so the job does not get a negative number, which it
    // would look up through EngineObjectOrCurrent instead.
    const int32_t object = int32_t(platform::le16(s->ptr(record + song::trk::kObject)));
    // One note unit and the end unit: the job carries its own copy.
    const uint8_t event[12] = {uint8_t(0x90 | (channel & 0x0F)),
                               0,
                               0,
                               0,
                               uint8_t(velocity & 0x7F),
                               uint8_t(key & 0x7F),
                               0xff,
                               0xff,
                               0xff,
                               0x7f,
                               0,
                               0};
    return PostMultitaskJob(kJobPlayEventNoRecord, reinterpret_cast<intptr_t>(event), object, 0, 0, 0) == 0
               ? 1
               : -1;
}

} // namespace mizar::midi
