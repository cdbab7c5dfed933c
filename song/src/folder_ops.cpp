// Folder operations built from the launch, track and event-list primitives.
#include "song/folder_ops.h"

#include "app/platform/alert.h"
#include "detail.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"

#include <algorithm>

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
    // Positions inside the new sequence count from its own offset.
    const int32_t delta = offset_of(n) - offset_of(m);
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
    if (CountEvents(EventsOfObject(kTableSequences, made)) == 0)
        SetSequenceLength(made, kEmptyFolderLength, 0);
    UpdateLaunchLengths(made);
    UpdateLaunchLengths(folder);
    launch = FindSequenceLaunch(EventsOfObject(table, folder), made);
    if (launch) SelectEvent(table, folder, launch, 0, true);
    ValidateSequence(folder);
    return made;
}

} // namespace mizar::song
