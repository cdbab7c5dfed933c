#pragma once
// A small arrangement in the current song's root folder: named instruments and tracks, a folder
// with tracks of its own, aliases (one whose original is gone), loops, overlapping objects, muted
// objects and a muted track.
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

#include <cstring>
#include <string>

namespace arrangetest {

constexpr int32_t kBar = 983040;

struct DemoSong {
    int32_t folder = 0, sub_folder = 0, alias = 0, orphan = 0, looped = 0, muted_object = 0;
    int muted_track = 0;
};

inline int32_t DemoInstrument(mizar::song::SongArena* s, const char* name, int icon, int colour) {
    using namespace mizar;
    song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
    if (!slot) return -1;
    const int32_t n = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    uint8_t* o = s->ptr(song::EnvObjectByNumber(n));
    std::memset(o + environment::envobj::kName, 0, 32);
    o[environment::envobj::kName] = ' ';
    std::memcpy(o + environment::envobj::kName + 1, name, std::strlen(name));
    o[environment::envobj::kIcon] = uint8_t(icon);
    o[environment::envobj::kColor] = uint8_t(colour);
    return n;
}

// A launch of a new sequence called `name` (its first character is the marker: a blank, or '*'), `bars` long,
// at bar `at` (1-based) of `track`.
inline mizar::song::Addr DemoLaunch(mizar::song::SongArena* s, int32_t folder, int track, int32_t at,
                                    int32_t bars, const char* name, int32_t* sequence = nullptr) {
    using namespace mizar;
    // Folder positions count from the song start, which bar 1 of the ruler shows.
    const int32_t start = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    song::Addr e = song::CreateLaunch(folder, start + (at - 1) * kBar, -1, track, false);
    if (!e) return 0;
    const int32_t n = song::ReadI16(s, e + 12);
    song::SetSequenceName(song::SequenceByNumber(n), name);
    song::SetSequenceLength(n, bars * kBar, 0);
    if (sequence) *sequence = n;
    return e;
}

// The launch of sequence n in the folder (addresses move as the song grows).
inline mizar::song::Addr DemoLaunchOf(mizar::song::SongArena* s, int32_t folder, int32_t n) {
    using namespace mizar;
    for (song::Addr e = song::FirstEventOfSequence(folder);
         e && song::ReadU32(s, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
        if ((song::ReadU32(s, e) & 0xFF) == song::ev::kStatusLaunch && song::ReadI16(s, e + 12) == n)
            return e;
    return 0;
}

inline DemoSong BuildDemoSong(mizar::song::SongArena* s, int32_t root) {
    using namespace mizar;
    DemoSong d;
    d.folder = root;
    if (song::GetFolderTrackCount(root) < 8)
        song::AppendFolderTracks(root, 8 - song::GetFolderTrackCount(root), -1);
    const char* instruments[] = {"Piano", "Bass", "Drums", " Strings", "Lead", "Pad", "Choir", "Brass"};
    for (int t = 1; t <= 8; ++t) {
        const int32_t n = DemoInstrument(s, instruments[t - 1], 1 + t, 10 + 9 * t);
        platform::put_le16(s->ptr(song::FolderTrackRecordOf(root, t) + 6), uint16_t(n));
    }
    int32_t n = 0;
    DemoLaunch(s, root, 1, 1, 4, " Intro");
    DemoLaunch(s, root, 1, 4, 4, " Verse"); // overlaps the intro by one bar
    DemoLaunch(s, root, 2, 1, 2, " Bass Line", &d.looped);
    DemoLaunch(s, root, 2, 7, 2, " Fill");
    DemoLaunch(s, root, 3, 2, 3, " Beat", &d.muted_object);
    DemoLaunch(s, root, 4, 1, 6, " Strings", &n);
    // A folder with tracks of its own, launched on track 5.
    DemoLaunch(s, root, 5, 2, 4, " Sub Folder", &d.sub_folder);
    s->ptr(song::SequenceByNumber(d.sub_folder))[song::seq::kFolderByte] |= song::seq::kFolderBit;
    song::AppendFolderTracks(d.sub_folder, 2, -1);
    DemoLaunch(s, d.sub_folder, 1, 1, 2, " Inner A");
    DemoLaunch(s, d.sub_folder, 2, 2, 2, " Inner B");
    // An alias of the strings, and an alias whose original is gone.
    DemoLaunch(s, root, 6, 2, 6, " Alias", &d.alias);
    song::MakeSequenceAlias(d.alias, n, true);
    // A marker and a non-breaking space as the name: the alias is labelled by its original.
    song::SetSequenceName(song::SequenceByNumber(d.alias), " \xA0");
    const int32_t gone = song::CreateNamedSequence(" Gone");
    DemoLaunch(s, root, 7, 3, 3, " Orphan", &d.orphan);
    song::MakeSequenceAlias(d.orphan, gone, true);
    song::SetSequenceName(song::SequenceByNumber(d.orphan), " \xA0");
    DemoLaunch(s, root, 8, 1, 2, " Muted Track Part");
    d.muted_track = 8;
    s->ptr(song::FolderTrackRecordOf(root, 8))[3] |= 1;
    // The original goes last, so that no later sequence takes its number again.
    song::DeleteSequence(gone);
    song::UpdateLaunchLengths(root);
    song::UpdateLaunchLengths(d.sub_folder);
    // The loop repeats up to the next object on its track; the muted object carries its mark.
    s->ptr(DemoLaunchOf(s, root, d.looped))[5] |= 0x02;
    s->ptr(DemoLaunchOf(s, root, d.muted_object))[4] |= 0x01;
    return d;
}

} // namespace arrangetest
