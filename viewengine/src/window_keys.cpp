/*
 * Supplies the type-ahead hooks of the key dispatch for environment and arrange windows. Both read
 * the shared typed text and last key, which must be current when the dispatch calls them. The
 * arrange hook picks a track by name or by Tab, writes it to the song header and posts a message
 * about the change.
 */
#include "viewengine/window_keys.h"

#include <cctype>
#include <cstring>

#include "environment/env_keys.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"
#include "viewengine/key_commands.h"
#include "viewengine/key_names.h"
#include "viewengine/messages.h"

namespace mizar::view {

namespace {

constexpr uint8_t kVkTab = 0x09;
constexpr int kMessageTrackChanged = 531;

// Ignores case; the casts keep tolower defined for characters above 127. Empty typed text would
// match any name, so ArrangeTypeAhead turns it away first.
bool begins_with(const char* name, const char* typed) {
    for (; *typed; ++typed, ++name)
        if (!*name || std::tolower(static_cast<unsigned char>(*name)) != std::tolower(static_cast<unsigned char>(*typed)))
            return false;
    return true;
}

const char* track_name(song::SongArena* s, int32_t folder, int t) {
    song::Addr r = song::FolderTrackRecordOf(folder, t);
    if (!r) return "";
    song::Addr o = environment::EnvObjectOfSong(s, platform::le16(s->ptr(r + song::trk::kObject)));
    if (!o) return "";
    const char* name = environment::EnvObjectDisplayName(s->ptr(o));
    while (*name == ' ') ++name;
    return name;
}

} // namespace

int ArrangeTypeAhead(int32_t folder, const char* typed, bool tab, bool back) {
    song::SongArena* s = song::CurrentSong();
    if (!s || folder < 0) return 0;
    const int count = song::GetFolderTrackCount(folder);
    if (count < 1 || (!tab && (!typed || !*typed))) return 0;
    const bool current = int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder)) == folder;
    // In a folder that is not current the position counts as 0, so Tab picks track 1 and back
    // picks the last.
    const int now = current ? int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack)) : 0;
    int chosen = 0;
    if (tab) {
        chosen = back ? (now <= 1 ? count : now - 1) : (now >= count ? 1 : now + 1);
    } else {
        // The search starts at track 1, not at the current track, so the first match wins however
        // often it is repeated.
        for (int t = 1; t <= count && !chosen; ++t)
            if (begins_with(track_name(s, folder, t), typed)) chosen = t;
        if (!chosen) return 0;
    }
    const int old = now;
    song::SetHeaderU16(s, song::hdr::kCurrentFolder, uint16_t(folder));
    song::SetHeaderU16(s, song::hdr::kCurrentTrack, uint16_t(chosen));
    // Posted after both header fields are written, so they already hold the new track; old is 0 if
    // the folder was not current.
    MsgQueuePost(kMessageTrackChanged, nullptr, s, folder, old, chosen, 0);
    return chosen;
}

void InstallWindowKeyHandlers() {
    KeyDispatchHooks& d = KeyDispatch();
    d.environment_type_ahead = [](const uint8_t*) {
        return environment::EnvironmentTypeAhead(TypeAhead().text, LastKey().vk == kVkTab) !=
               environment::kEnvKeyNotTaken;
    };
    d.arrange_type_ahead = [](const uint8_t* content) {
        const KeyState& k = LastKey();
        const bool tab = k.vk == kVkTab;
        // Without content the test stops before ContentSubject and the key counts as not taken.
        return content && ArrangeTypeAhead(ContentSubject(content), TypeAhead().text, tab, (k.mods & kModShift) != 0) > 0;
    };
}

} // namespace mizar::view
