#pragma once
// "Copy MIDI Events" and "Repeat Objects": events between two positions copied, moved, swapped or
// removed in one of nine modes, and the selected objects repeated behind themselves. Both keep
// their settings in the song header, so the last ones are saved with the song. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::editors {

// The settings in the song header.
namespace copyhdr {
constexpr uint32_t kMode = 323, kSource = 324, kSourceCopy = 328, kLastDestination = 332, kWindowType = 336,
                   kCopies = 338, kOptions = 340, kAdjustment = 341, kLeft = 640, kRight = 644,
                   kDestination = 714;
constexpr uint8_t kNewSequence = 0x01, kAsAliases = 0x80;
} // namespace copyhdr

enum CopyMode : uint8_t {
    kCopyMerge = 0,
    kCopyReplace,
    kCopyInsert,
    kMoveMerge,
    kMoveReplace,
    kMoveInsert,
    kMoveRotate,
    kDirectSwap,
    kRemoveRange,
};
constexpr int kCopyModeCount = 9;
const char* CopyModeName(int mode);

// One event of a list image: its position word's position and all its units.
struct ListEvent {
    int32_t position = 0;
    std::vector<uint8_t> units;
};

// What one pass does, in the list's own positions.
struct CopyPass {
    uint8_t mode = kCopyMerge;
    int32_t left = 0, right = 0, destination = 0;
    int copies = 0;           // n: n + 1 copies are pasted (taken as 0 for Rotate and Swap)
    int64_t paste_offset = 0; // added to every pasted copy (a new target sequence's own start)
};

// The positions past which nothing is moved or pasted.
constexpr int64_t kCopyPositionLimit = 0x7ef10000;

// Runs a pass over `source`; the copies go to `target` (the source itself when null). Positions
// are computed in 64 bits: a pass that would put an event outside 0 .. kCopyPositionLimit
// changes nothing and answers false. The lists come back sorted by position.
bool RunCopyPass(const CopyPass& pass, std::vector<ListEvent>& source, std::vector<ListEvent>* target);

enum class CopyResult { Done, Refused, NoWindow, OutOfRange, NoRoom };

// The menu item: with bit 0x100 answers whether a song is there; otherwise takes the active
// window's sequence or folder (the alert when there is none), stores the window type, the source
// and the song position as destination, and opens the window.
int CopyMidiEventsCommand(int argument);
// The window's "Do it" on the settings in the header: one undo step "Copy Events" (and one
// "Copy Automation Events" when the current track's automation goes as well), message 73.
CopyResult CopyMidiEventsDoIt();

// The menu item: takes the window's subject (folder or sequence), decides whether "as" is
// offered, and opens the window; from the tempo list it repeats tempo changes.
int RepeatObjectsCommand(int argument);
// "Do It" for a subject: the selected objects repeated n + 1 times behind themselves.
// `offer_aliases`: the subject is a folder shown outside the score ("as" offered; Auto then does
// not round). Answers the repeat length, or -1 when nothing was repeated.
int64_t RepeatObjectsDoIt(int32_t subject, bool offer_aliases);
// "Do It" from the tempo list: its selected tempo changes repeated the same way (the grid as for
// events; one alone repeats by one unit of it), one undo step, their times from the new places.
int64_t RepeatTempoEventsDoIt();

bool SaveCopyMidiEventsPicture(const std::string& path);
bool SaveRepeatObjectsPicture(const std::string& path);
void CloseCopyMidiEventsWindows();

} // namespace mizar::editors
