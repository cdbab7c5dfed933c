/*
 * Copies launches of a folder into that same folder, each copy playing an alias of the sequence
 * its model launches. CopyAsAliases takes images of the launches first, since deselecting and
 * creating change the lists it reads. copy_launch then turns each image into a new launch. In a
 * deep copy it rebuilds a launched folder as a real folder and recurses into its launches.
 */
#include "song/alias_copy.h"

#include "detail.h"
#include "song/events.h"
#include "song/folder_ops.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/song_position.h"
#include "song/track_fit.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mizar::song {

using namespace detail;

namespace {

// What a copy takes of its launch; taken before any copy is made, as copies move the lists.
struct LaunchImage {
    int32_t position;
    int track;
    uint8_t bytes[24];
};

std::vector<LaunchImage> launches_of(int32_t folder, bool all) {
    std::vector<LaunchImage> out;
    for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, folder)); !IsEndWord(W(e)); e = NextEvent(e)) {
        // The image reads 24 bytes, so a launch needs at least 4 units of 6 bytes.
        if (UnitStatus(e) != ev::kStatusLaunch || EventUnitCount(e) < 4 || !(all || UnitSelected(e))) continue;
        LaunchImage l{WordPosition(W(e)), -I16(e + 14), {}};
        std::memcpy(l.bytes, P(e), sizeof l.bytes);
        out.push_back(l);
    }
    return out;
}

// Answers the new sequence's number or -1; a launch that fails inside a rebuilt folder is left out
// without failing the folder.
int32_t copy_launch(int32_t folder, const LaunchImage& l, int32_t position, int track, bool deep, bool select,
                    int depth) {
    if (CheckStructureDepth(depth)) return -1;
    const int32_t x = platform::le16(l.bytes + 12);
    if (x <= 0 || SequenceSlotState(x) >= 2) return -1;
    // An alias of a folder is not rebuilt even in a deep copy; it gets an alias like a plain
    // sequence.
    const bool as_folder = deep && IsSequenceFolder(x) && !GetAliasOriginal(x);
    const std::vector<LaunchImage> inner = as_folder ? launches_of(x, true) : std::vector<LaunchImage>{};
    Addr e = CreateLaunch(folder, position, -1, track, select);
    if (!e) return -1;
    const int32_t y = platform::le16(P(e + 12));
    // The copy plays as its model did.
    PutB(e + 4, l.bytes[4]);
    // Bytes 12 to 15 are left alone: they hold the copy's own sequence number and track.
    std::memcpy(P(e + 16), l.bytes + 16, 8);
    // The name comes from the original when x is itself an alias, the length from x.
    const int32_t original = GetAliasOriginal(x) > 0 ? GetAliasOriginal(x) : x;
    SetSequenceName(SequenceByNumber(y), SequenceNameOf(SequenceByNumber(original)));
    SetSequenceLength(y, GetSequenceLength(x), 0);
    if (as_folder) {
        Addr h = SequenceByNumber(y);
        PutB(h + seq::kFolderByte, B(h + seq::kFolderByte) | seq::kFolderBit);
        CloneFolderTracks(x, y);
        for (const LaunchImage& i : inner)
            copy_launch(y, i, i.position, i.track, deep, false, depth + 1);
    } else {
        MakeSequenceAlias(y, x, true);
    }
    return y;
}

} // namespace

int CopyAsAliases(int32_t folder, int flags) {
    if (!S()) return 0;
    const std::vector<LaunchImage> launches = launches_of(folder, flags & kAliasCopyAll);
    if (launches.empty()) return 0;
    SongChange lock;
    int32_t shift = 0, track_shift = 0;
    if (flags & kAliasCopyAtSongPosition) {
        // The first launch sets the shift for all, keeping their spacing: target 1000 rounds down
        // to 768, so launches at 256 and 1280 land at 768 and 1792.
        shift = (LaunchPositionInFolder(folder, LoadSongPosition(S())) & ~255) - launches.front().position;
        const int current = int16_t(HeaderU16(S(), hdr::kCurrentTrack));
        if (current >= 1) track_shift = current - launches.front().track;
    }
    // The copies are created selected, so they alone end up selected.
    DeselectAllEvents(EventsOfObject(kTableSequences, folder));
    int copies = 0;
    for (const LaunchImage& l : launches)
        if (copy_launch(folder, l, l.position + shift, std::max(1, l.track + track_shift), flags & kAliasCopyDeep,
                        true, 0) >= 0)
            ++copies;
    CheckFolderTrackCount(folder, 0, -1);
    UpdateLaunchLengths(folder);
    return copies;
}

} // namespace mizar::song
