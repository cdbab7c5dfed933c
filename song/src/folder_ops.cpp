// Folder operations built from the launch, track and event-list primitives.
#include "song/folder_ops.h"

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "detail.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/neighbours.h"
#include "song/sequence.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mizar::song {

using namespace detail;

namespace {

constexpr size_t kNameField = 32, kPrefixMax = 20;

int32_t launched_of(Addr launch) {
    return platform::le16(P(launch + 12));
}
int32_t offset_of(int32_t n) {
    return I32(SequenceByNumber(n) + seq::kOffset) & ~255;
}
// Where the start of a launch lies in the launched list: the song start for the launches of a
// folder (the playback walk places them so), bar 1 for the events of a sequence.
int32_t ContentOrigin(int32_t n) {
    return IsSequenceFolder(n) ? int32_t(HeaderU32(S(), hdr::kSongStart)) : ev::kBar1;
}

} // namespace

std::string FolderNameFor(const std::string& name) {
    std::string out = std::string(kFolderNamePrefix).substr(0, kPrefixMax) + name;
    if (out.size() > kNameField - 1) out.resize(kNameField - 1);
    return out;
}

int32_t MoveSelectionToNewSequence(uint32_t table, int32_t n, int track, Addr* launch) {
    if (!S()) return -1;
    if (!FindSelectedEventByStatus(EventsOfObject(table, n), -1)) return -1;
    const int32_t first = FirstSelectedPosition(EventsOfObject(table, n)) & 0x7fffff00;
    // The launch goes in unselected, so that deleting the selection leaves it.
    Addr made = CreateLaunch(n, first, -1, track, false);
    if (!made) return -1;
    const int32_t m = launched_of(made);
    // A sequence's events count from bar 1 where its launch starts, a folder's launches from the
    // song start, as in the root folder.
    const int32_t delta = ContentOrigin(n) - first;
    if (CopySongObjects(nullptr, table, n, kTableSequences, m, delta, 0) < 0) return -1;
    DeleteSelectedEvents(table, n, 0);
    Addr now = FindSequenceLaunch(EventsOfObject(table, n), m);
    if (launch) *launch = now;
    return m;
}

int32_t CreateFolderFromSelection(uint32_t table, int32_t folder) {
    if (!S()) return -1;
    Addr first = FindFirstSelectedLaunch(EventsOfObject(table, folder));
    if (!first) return -1;
    const std::string name = SequenceNameOf(SequenceByNumber(launched_of(first)));
    const bool current = int16_t(HeaderU16(S(), hdr::kCurrentFolder)) == folder;
    const int at = current ? std::max<int>(1, int16_t(HeaderU16(S(), hdr::kCurrentTrack))) : 1;
    const int track = AddFolderTrack(folder, at, -1);
    if (track < 0) {
        app::ShowAlert(1, kAlertNoFolder);
        return -1;
    }
    Addr launch = 0;
    const int32_t made = MoveSelectionToNewSequence(table, folder, track, &launch);
    if (made < 0) {
        app::ShowAlert(1, kAlertNoFolder);
        return -1;
    }
    Addr h = SequenceByNumber(made);
    PutB(h + seq::kFolderByte, uint8_t(B(h + seq::kFolderByte) | seq::kFolderBit));
    SetSequenceName(h, FolderNameFor(name).c_str());
    // The launches inside keep their track numbers: the folder gets its parent's tracks.
    CloneFolderTracks(folder, made);
    if (CountEvents(EventsOfObject(kTableSequences, made)) == 0) {
        SetSequenceLength(made, kEmptyFolderLength, 0);
    } else {
        // The folder spans the launches it took, so its region shows and edits all of them.
        const int32_t origin = ContentOrigin(made);
        int32_t end = 0;
        Addr inner = EventsOfObject(kTableSequences, made);
        for (Addr e = FirstEventAt(inner); e && !EventListEndsAt(e); e = NextEvent(e))
            if ((UnitStatus(e) == ev::kStatusLaunch || UnitStatus(e) == ev::kStatusRegionLaunch) &&
                EventUnitCount(e) >= 3)
                end = std::max(end, WordPosition(UnitWord(e)) - origin + std::max(GetEventLength(e), 0));
        SetSequenceLength(made, end, kEmptyFolderLength);
    }
    UpdateLaunchLengths(made);
    UpdateLaunchLengths(folder);
    launch = FindSequenceLaunch(EventsOfObject(table, folder), made);
    if (launch) SelectEvent(table, folder, launch, 0, true);
    ValidateSequence(folder);
    return made;
}

int UnpackSelectedFolders(int32_t folder, bool new_tracks) {
    if (!S()) return 0;
    std::vector<int32_t> folders;
    Addr list = EventsOfObject(kTableSequences, folder);
    for (Addr e = FirstEventAt(list); e && !EventListEndsAt(e); e = NextEvent(e))
        if (UnitStatus(e) == ev::kStatusLaunch && UnitSelected(e) && IsSequenceFolder(launched_of(e)) &&
            !GetAliasOriginal(launched_of(e)))
            folders.push_back(launched_of(e));
    int unpacked = 0;
    for (int32_t f : folders) {
        Addr launch = FindSequenceLaunch(EventsOfObject(kTableSequences, folder), f);
        if (!launch) continue;
        // The folder's launches count from the song start where its own launch starts.
        const int32_t delta = WordPosition(UnitWord(launch)) - ContentOrigin(f);
        if (new_tracks) {
            // The folder's tracks come out as new tracks below its own, its launches with them.
            const int at = -I16(launch + 14), count = GetFolderTrackCount(f);
            bool fitted = true;
            for (int t = 1; t <= count && fitted; ++t) {
                fitted = AddFolderTrack(folder, at + t, -1) >= 0;
                if (fitted) CopyTrackRecord(f, t, folder, at + t);
            }
            if (!fitted) break;
            Addr inner = EventsOfObject(kTableSequences, f);
            for (Addr e = FirstEventAt(inner); e && !EventListEndsAt(e); e = NextEvent(e))
                if ((UnitStatus(e) == ev::kStatusLaunch || UnitStatus(e) == ev::kStatusRegionLaunch) &&
                    EventUnitCount(e) >= 3)
                    platform::put_le16(P(e + 14), uint16_t(-(-I16(e + 14) + at)));
        }
        if (CountEvents(EventsOfObject(kTableSequences, f)) > 0) {
            SelectAllEvents(EventsOfObject(kTableSequences, f));
            if (CopySongObjects(nullptr, kTableSequences, f, kTableSequences, folder, delta, 0) < 0) break;
            DeleteSelectedEvents(kTableSequences, f, 0);
        }
        launch = FindSequenceLaunch(EventsOfObject(kTableSequences, folder), f);
        if (launch) DeleteEventAndObject(launch, folder);
        ++unpacked;
    }
    if (unpacked) {
        UpdateLaunchLengths(folder);
        ValidateSequence(folder);
    }
    return unpacked;
}

std::string AppendNameSuffix(const std::string& name, const std::string& suffix) {
    constexpr uint32_t kNameOptions = 337;
    constexpr uint8_t kNoEditFunctionNames = 0x40;
    if (app::Preferences().bytes[kNameOptions] & kNoEditFunctionNames) return name;
    return AppendSuffixUnlessPresent(name, suffix);
}

std::string AppendSuffixUnlessPresent(const std::string& name, const std::string& suffix) {
    std::string out = name;
    if (out.size() < suffix.size() || out.compare(out.size() - suffix.size(), suffix.size(), suffix) != 0)
        out += suffix;
    if (out.size() > kNameField - 1) out.resize(kNameField - 1);
    return out;
}

namespace {

constexpr int32_t kSplitLeadIn = 10240; // notes starting just before the split go with the rest
constexpr uint32_t kLaunchObjectAt = 16, kLaunchParametersEnd = 24;

// Divides one launch: the new sequence behind the split, 0 when the launch does not span the
// position or is a folder, -1 when the song had no room.
int32_t divide_launch(int32_t folder, int32_t n, int32_t split, bool select_new) {
    Addr launch = FindSequenceLaunch(EventsOfObject(kTableSequences, folder), n);
    if (!launch || IsSequenceFolder(n)) return 0;
    const int32_t start = WordPosition(UnitWord(launch));
    const int32_t length = GetEventLength(launch);
    if (split <= start || split >= start + length) return 0;
    const int32_t first_part = std::max(split - start, kMinimumPartLength);
    const int32_t rest = std::max(start + length - split, kMinimumPartLength);
    const int track = -I16(launch + 14);
    uint8_t head[kLaunchParametersEnd];
    std::memcpy(head, P(launch), sizeof head);
    // The rest of the content, in the launched sequence's own positions.
    const int32_t inner_split = split - start + ev::kBar1;
    Addr list = EventsOfObject(kTableSequences, n);
    DeselectAllEvents(list);
    int moving = 0;
    for (Addr e = FirstEventAt(list); e && !EventListEndsAt(e); e = NextEvent(e))
        if (WordPosition(UnitWord(e)) >= inner_split - kSplitLeadIn) {
            PutB(e + 5, uint8_t(B(e + 5) | ev::kSelected));
            ++moving;
        }
    Addr made = CreateLaunch(folder, split, -1, track, false);
    if (!made) return -1;
    const int32_t m = launched_of(made);
    if (moving) {
        CopySongObjects(nullptr, kTableSequences, n, kTableSequences, m, offset_of(n) - offset_of(m), 0);
        DeleteSelectedEvents(kTableSequences, n, 0);
    }
    SetSequenceLength(n, first_part, 0);
    SetSequenceLength(m, rest, 0);
    SetSequenceName(SequenceByNumber(m),
                    AppendSuffixUnlessPresent(SequenceNameOf(SequenceByNumber(n)), kDividedSuffix).c_str());
    made = FindSequenceLaunch(EventsOfObject(kTableSequences, folder), m);
    if (!made) return -1;
    // The second part plays as the first did: object, playback parameters and flags.
    std::memcpy(P(made + kLaunchObjectAt), head + kLaunchObjectAt, kLaunchParametersEnd - kLaunchObjectAt);
    PutB(made + 5, uint8_t((head[5] & ~ev::kSelected) | (select_new ? ev::kSelected : 0)));
    return m;
}

} // namespace

int DivideLaunchesAt(int32_t folder, int32_t position, bool select_new) {
    if (!S()) return 0;
    // The launches to divide, by their sequences: the list moves under every division.
    std::vector<int32_t> chosen;
    Addr list = EventsOfObject(kTableSequences, folder);
    for (Addr e = FirstEventAt(list); e && !EventListEndsAt(e); e = NextEvent(e))
        if (UnitStatus(e) == ev::kStatusLaunch && UnitSelected(e) && EventUnitCount(e) >= 3)
            chosen.push_back(launched_of(e));
    int divided = 0;
    for (int32_t n : chosen)
        divided += divide_launch(folder, n, position & 0x7fffff00, select_new) > 0;
    if (divided) {
        UpdateLaunchLengths(folder);
        ValidateSequence(folder);
        SongModel().edit.launch_change_flags |= 1;
    }
    return divided;
}

int32_t SplitLaunchAt(int32_t folder, int32_t n, int32_t position) {
    if (!S()) return -1;
    const int32_t m = divide_launch(folder, n, position & 0x7fffff00, false);
    if (m > 0) {
        UpdateLaunchLengths(folder);
        ValidateSequence(folder);
        SongModel().edit.launch_change_flags |= 1;
    }
    return m;
}

bool MergeSequenceEvents(int32_t from, int32_t into) {
    if (!S() || from == into || SequenceSlotState(from) >= 2 || SequenceSlotState(into) >= 2) return false;
    if (CountEvents(EventsOfObject(kTableSequences, from)) == 0) return true;
    // Every event keeps its place in the song: the two sequences start at different offsets.
    return CopySongObjects(nullptr, kTableSequences, from, kTableSequences, into,
                           offset_of(from) - offset_of(into), 0x400) >= 0;
}

int32_t MergeSelectedLaunches(int32_t folder) {
    if (!S()) return -1;
    struct Part {
        int32_t sequence, start, end;
    };
    std::vector<Part> parts;
    Addr list = EventsOfObject(kTableSequences, folder);
    for (Addr e = FirstEventAt(list); e && !EventListEndsAt(e); e = NextEvent(e))
        if (UnitSelected(e) && IsMergeableLaunch(e) == 1) {
            const int32_t start = WordPosition(UnitWord(e));
            parts.push_back({launched_of(e), start, start + GetEventLength(e)});
        }
    if (parts.size() < 2) return -1;
    // The first launch takes the others' events and covers them all.
    const Part keep = parts.front();
    int32_t end = keep.end;
    for (size_t i = 1; i < parts.size(); ++i) {
        if (!MergeSequenceEvents(parts[i].sequence, keep.sequence)) continue;
        end = std::max(end, parts[i].end);
        if (Addr l = FindSequenceLaunch(EventsOfObject(kTableSequences, folder), parts[i].sequence))
            DeleteEventAndObject(l, folder);
    }
    SetSequenceLength(keep.sequence, end - keep.start, 0);
    UpdateLaunchLengths(folder);
    ValidateSequence(folder);
    SongModel().edit.launch_change_flags |= 1;
    return keep.sequence;
}

int32_t FolderListPosition(int32_t folder, int32_t song_position) {
    Addr h = S() ? SequenceByNumber(folder) : 0;
    return h ? song_position - (I32(h + seq::kOffset) & ~255) : song_position;
}

int32_t LaunchPositionInFolder(int32_t folder, int32_t song_position) {
    if (!S()) return song_position;
    return FolderListPosition(folder, song_position) + int32_t(HeaderU32(S(), hdr::kSongStart)) - ev::kBar1;
}

int32_t SongPositionOfLaunch(int32_t folder, int32_t launch_position) {
    if (!S()) return launch_position;
    return launch_position - FolderListPosition(folder, 0) - int32_t(HeaderU32(S(), hdr::kSongStart)) + ev::kBar1;
}

} // namespace mizar::song
