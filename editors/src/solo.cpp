// The solo marks of the launches below the root folder.
#include "editors/solo.h"

#include "midiengine/sync_settings.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace mizar::editors {
namespace {

constexpr int kMaxDepth = 64;

song::SongArena* S() {
    return song::CurrentSong();
}

bool is_launch(song::SongArena* s, song::Addr e) {
    const uint8_t st = s->ptr(e)[0];
    return st == song::ev::kStatusLaunch || st == song::ev::kStatusRegionLaunch;
}

// Visits the launches of one folder in list order, skipping continuation units. Fourteen bytes
// must lie in the arena because launched_folder reads the number at offset 12.
template <class Fn> void for_each_launch(int32_t n, Fn&& fn) {
    song::SongArena* s = S();
    for (song::Addr e = song::FirstEventOfSequence(n); e && s->contains(e + 14); e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        if (!(w & song::ev::kContinuation) && is_launch(s, e)) fn(e);
    }
}

// Gives -1 for region launches and for launches of anything that is not a folder, so callers test
// for 0 or more.
int32_t launched_folder(song::SongArena* s, song::Addr e) {
    if (s->ptr(e)[0] != song::ev::kStatusLaunch) return -1;
    const int32_t n = song::ReadI16(s, e + 12);
    return n > 0 && song::IsSequenceFolder(n) ? n : -1;
}

// Whether a folder holds a selected launch anywhere inside it (memoised; a damaged structure that
// loops answers no on the way back in).
bool holds_selected(int32_t n, std::unordered_map<int32_t, bool>& memo, int depth) {
    if (auto it = memo.find(n); it != memo.end()) return it->second;
    // Entered before descending, so a folder that contains itself finds this answer and the
    // recursion ends.
    memo[n] = false;
    if (depth > kMaxDepth) return false;
    song::SongArena* s = S();
    bool any = false;
    std::vector<int32_t> inner;
    for_each_launch(n, [&](song::Addr e) {
        if (song::UnitSelected(e)) any = true;
        if (const int32_t f = launched_folder(s, e); f >= 0) inner.push_back(f);
    });
    // The recursive call stands left of the "or", so it runs even when the answer is already yes.
    for (int32_t f : inner)
        any = holds_selected(f, memo, depth + 1) || any;
    memo[n] = any;
    return any;
}

// Marks what has to be silent and returns how many marks were set. A folder is handled once,
// however many launches lead to it.
int mark(int32_t n, bool on, bool inside_solo, std::unordered_map<int32_t, bool>& memo,
         std::vector<int32_t>& seen, int depth) {
    if (depth > kMaxDepth || std::find(seen.begin(), seen.end(), n) != seen.end()) return 0;
    seen.push_back(n);
    song::SongArena* s = S();
    int marked = 0;
    std::vector<std::pair<int32_t, bool>> inner;
    for_each_launch(n, [&](song::Addr e) {
        uint8_t* d = s->ptr(e) + 4;
        const int32_t f = launched_folder(s, e);
        // A folder launch stays audible if something selected lies inside it, since silencing it
        // would silence the selection too.
        const bool soloed = inside_solo || song::UnitSelected(e) || (f >= 0 && holds_selected(f, memo, 0));
        const bool silent = on && !soloed;
        *d = uint8_t(silent ? *d | kLaunchSoloMark : *d & ~kLaunchSoloMark);
        marked += silent;
        // Just the launch's own selection or an outer one is handed down. In an unselected folder
        // with one selected launch, the other launches are therefore still marked.
        if (f >= 0) inner.emplace_back(f, inside_solo || song::UnitSelected(e));
    });
    for (auto [f, within] : inner)
        marked += mark(f, on, within, memo, seen, depth + 1);
    return marked;
}

} // namespace

// With on false nothing counts as silent, so the same walk clears the marks and returns 0.
int ApplySoloStructure(bool on) {
    song::SongArena* s = S();
    if (!s) return 0;
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    std::unordered_map<int32_t, bool> memo;
    std::vector<int32_t> seen;
    // Held until the whole walk is done.
    song::SongChange lock;
    return mark(root, on, false, memo, seen, 0);
}

void InstallSoloStructure() {
    midi::SyncSettings().solo_structure = [](bool on) { ApplySoloStructure(on); };
}

} // namespace mizar::editors
