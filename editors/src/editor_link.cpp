// Catch, Link, MIDI In and MIDI Out of the editors' panels.
#include "editors/editor_link.h"

#include "app/window_record.h"
#include "midiengine/transport.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/scroll_areas.h"

namespace mizar::editors {

namespace {

constexpr uint16_t kMsgCatchNow = 1046, kMsgOwnValueChange = 569, kMsgOpened = 518;
constexpr uint16_t kTypeAudioWindow = 4182;
constexpr uint8_t kStatusAudioLaunch = 0x24;
// 0xF000 units are 240 ticks. Sequences no longer than this are not followed unless the call is
// forced.
constexpr int32_t kLeastFollowedLength = 0xF000;
// After a full check the same sequence is passed over six times and looked at again on the seventh
// call; a different sequence is checked at once.
constexpr int kFollowChecks = 7;
constexpr int32_t kForcedLead = 40 * 256; // forty ticks ahead while playing

void redraw(const uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    if (w && w->record && w->record->window) gui::InvalidateRect(w->record->window, nullptr, false);
}

// Link changes in this part go through here, so that a window is redrawn only when its byte really
// differs.
void set_links(uint8_t* c, uint8_t links) {
    if (c[view::content::kLinks] == links) return;
    c[view::content::kLinks] = links;
    redraw(c);
}

// The windows whose link byte holds these switches: the linkable editors and the global lists
// (other windows keep bits of their own there).
bool has_switches(const uint8_t* c) {
    const uint16_t type = view::ContentType(c);
    return (type & view::content::kTypeSequence) || type == 34 || type == 151 ||
           type == kMarkerListWindowType;
}

bool is_list_type(uint16_t type) {
    // List types have the top bit of the low byte set: the event list's 8321 is 0x2081 and passes,
    // the audio window's 4182 is 0x1056 and does not.
    return (type & 0xFF) >= 0x80;
}

// The sequence a selected launch event starts, or -1.
int32_t launched_sequence(song::Addr e, bool audio) {
    song::SongArena* s = song::CurrentSong();
    // The number read below fills bytes 12 and 13, so the last of them must lie inside the arena.
    if (!s || !e || !s->contains(e + 13) || !song::UnitSelected(e)) return -1;
    const uint8_t status = song::UnitStatus(e);
    // Audio launches count only when the caller asks for them.
    if (status != song::ev::kStatusLaunch && !(audio && status == kStatusAudioLaunch)) return -1;
    const int32_t n = song::ReadI16(s, e + 12);
    return n > 0 ? n : -1;
}

} // namespace

// One state shared by all windows: the saved catch, the follow countdown and the optional
// callbacks. It is built on first use.
EditorLinkState& EditorLink() {
    static EditorLinkState s;
    return s;
}

uint8_t WindowLinks(const uint8_t* c) {
    return c ? c[view::content::kLinks] : 0;
}

void SetWindowCatch(uint8_t* c, bool on) {
    if (!c) return;
    const uint8_t links = c[view::content::kLinks];
    set_links(c, on ? uint8_t(links | link::kCatch) : uint8_t(links & ~link::kCatch));
}

void ClearCurrentWindowCatch() {
    uint8_t* c = view::CurrentContent();
    if (c && has_switches(c)) SetWindowCatch(c, false);
}

// There is one slot for all windows, so a second save before the restore overwrites the first.
// Without a current content the saved state is off.
void SaveWindowCatch() {
    EditorLink().saved_catch = WindowLinks(view::CurrentContent()) & link::kCatch;
}

void RestoreWindowCatch() {
    uint8_t* c = view::CurrentContent();
    // Windows without these switches are left alone, since the same bit means something else
    // there.
    if (c && has_switches(c)) SetWindowCatch(c, EditorLink().saved_catch);
}

void ClearCatchWhilePlaying() {
    uint8_t* c = view::CurrentContent();
    if (!c || !midi::TransportPlaying() || !has_switches(c)) return;
    const uint16_t type = view::ContentType(c);
    // Of the windows with switches, only types flagged as dropping catch and the audio window lose
    // it, and only during playback.
    if ((type & view::content::kTypeDropsCatch) || type == kTypeAudioWindow) SetWindowCatch(c, false);
}

void ClearCatchOnListClick() {
    uint8_t* c = view::CurrentContent();
    if (c && midi::TransportPlaying() && has_switches(c) && is_list_type(view::ContentType(c)))
        SetWindowCatch(c, false);
}

void CatchButtonClicked(uint8_t* c, bool shift_ctrl_with_pointer) {
    if (!c) return;
    if (shift_ctrl_with_pointer) {
        // This click switches catch off whatever its state, then calls the about callback if one
        // is installed.
        SetWindowCatch(c, false);
        if (EditorLink().about) EditorLink().about();
        return;
    }
    const bool on = !(WindowLinks(c) & link::kCatch);
    SetWindowCatch(c, on);
    // Sent only when catch goes on, and after the bit is set, so that receivers already see the
    // new state.
    if (on) view::PostSongMsg(kMsgCatchNow);
}

void LinkButtonClicked(uint8_t* c, bool double_click) {
    if (!c) return;
    const uint8_t links = WindowLinks(c);
    const uint16_t type = view::ContentType(c);
    // The environment window and the marker list have no content catch: a double click is a click.
    if (double_click && type != kEnvironmentWindowType && type != kMarkerListWindowType) {
        // Link and content catch exclude each other here. From off, a click gives link, a double
        // click then gives content catch, and another click returns to link.
        set_links(c, uint8_t((links & ~link::kLink) | link::kContentCatch));
        return;
    }
    set_links(c, uint8_t((links ^ link::kLink) & ~link::kContentCatch));
}

void MidiInButtonClicked(uint8_t* c, bool double_click) {
    if (!c) return;
    const uint8_t links = WindowLinks(c);
    set_links(c, double_click ? uint8_t((links & ~link::kMidiIn) | link::kMidiInSetsValues)
                              : uint8_t((links ^ link::kMidiIn) & ~link::kMidiInSetsValues));
    // Runs on every click, even when the link byte stays as it was.
    if (EditorLink().clear_input) EditorLink().clear_input();
}

void MidiOutButtonClicked(uint8_t* c) {
    if (c) set_links(c, uint8_t(WindowLinks(c) ^ link::kMidiOut));
}

// Answers the sequence the window should change to after a message, or -1 to stay.
int32_t GetLinkedContentSequence(const uint8_t* c, const view::InternalMessage* m, bool audio) {
    // A window must not follow its own messages, or it would react to changes it caused itself.
    if (!c || !m || !m->target || m->target == c || m->code == kMsgOwnValueChange) return -1;
    if (!(view::ContentType(c) & view::content::kTypeSequence)) return -1;
    const uint8_t links = WindowLinks(c) & (link::kLink | link::kContentCatch);
    const int16_t subject = view::ContentSubject(c);
    // Reached with link off, with content catch alone, or with both set. Plain link skips the
    // block and follows the sender's subject.
    if (links != link::kLink) {
        // The held flag is masked off, so held and direct forms of the message are treated alike.
        if ((m->code & ~view::kMsgHeld) == kMsgOpened) return -1;
        const song::Addr e = song::Addr(m->value1);
        song::SongArena* s = song::CurrentSong();
        // value1 is used as an event address, so it must lie inside the arena and belong to a
        // selected event before its fields are read.
        if (!s || !e || !s->contains(e + 5) || !song::UnitSelected(e)) return -1;
        if (!(links & link::kContentCatch)) return -1;
        int32_t n = launched_sequence(e, audio);
        if (n > 0) {
            if (song::UnitStatus(e) == song::ev::kStatusLaunch)
                if (const int32_t original = song::GetAliasOriginal(n); original > 0) n = original;
            if (n != subject) return n;
        }
        // With both bits set, an event that leads nowhere new falls back to the sender's subject;
        // content catch alone stays.
        if (!(links & link::kLink)) return -1;
    }
    return m->subject > 0 && m->subject != subject ? m->subject : -1;
}

// Finds the object on the same track that sounds at the song position and answers its sequence, or
// 0 to stay. `folders` chooses whether folders or plain sequences are wanted.
int32_t FollowPlayingSequence(const uint8_t* c, bool force, bool folders) {
    song::SongArena* s = song::CurrentSong();
    if (!c || !s) return 0;
    EditorLinkState& st = EditorLink();
    if (st.catch_suspended) return 0;
    const int32_t n = view::ContentSubject(c);
    if (n <= 0 || song::SequenceSlotState(n) > 1) return 0;
    const int32_t position = int32_t(song::HeaderU32(s, song::hdr::kSongPosition)) + st.look_ahead;
    if (!force) {
        // Only once the song has run past the sequence's end, and then not on every catch.
        const int32_t length = song::GetSequenceLength(n);
        const song::Addr h = song::SequenceByNumber(n);
        const int32_t offset = h ? int32_t(song::ReadU32(s, h + song::seq::kOffset)) & ~255 : 0;
        if (length <= kLeastFollowedLength || position - offset < song::ev::kBar1 + length) return 0;
        if (n == st.last_checked && --st.countdown > 0) return 0;
        st.last_checked = n;
        st.countdown = kFollowChecks;
    }
    const song::Addr own = song::FindLaunchOfSequenceInParent(n);
    // Read directly after the search above, which leaves the parent's number there; another search
    // in between could replace it.
    const int32_t parent = song::SongModel().found_parent;
    if (!own || parent < 0) return 0;
    const int track = -song::ReadI16(s, own + 14);
    const song::Addr ph = song::SequenceByNumber(parent);
    const int32_t parent_offset = ph ? int32_t(song::ReadU32(s, ph + song::seq::kOffset)) & ~255 : 0;
    // Launches stand in the folder's list shifted by bar 1 less the song start.
    const int32_t start_shift = song::ev::kBar1 - int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    const int32_t target =
        position - parent_offset - start_shift + (force && midi::TransportPlaying() ? kForcedLead : 0);
    int32_t answer = 0, last_before = 0;
    // An unforced call has already passed the end of its own object, so it starts there. A forced
    // one may need to go back and reads the whole folder.
    for (song::Addr e = force ? song::FirstEventOfSequence(parent) : own; e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        if (song::UnitStatus(e) != song::ev::kStatusLaunch || !s->contains(e + 15)) continue;
        if (-song::ReadI16(s, e + 14) != track) continue;
        const int32_t m = song::ReadI16(s, e + 12);
        // Aliases are skipped, as are objects of the kind not asked for.
        if (m <= 0 || song::GetAliasOriginal(m) > 0 || song::IsSequenceFolder(m) != folders) continue;
        const int32_t start = int32_t(song::UnitWord(e) & 0x7fffff00u);
        // Launches are in order of position, so none after this one can cover the target.
        if (start > target) break;
        // The end is exclusive: an object from 1024 with length 2048 covers 3071 but not 3072,
        // where the next one may begin.
        if (start + song::GetSequenceLength(m) > target) {
            answer = m;
            break;
        }
        last_before = m;
    }
    // In a gap, a forced call takes the last matching object before the target; an unforced one
    // stays.
    if (!answer && force) answer = last_before;
    return answer == n ? 0 : answer;
}

void InstallEditorLink() {
    view::ScrollHooks& h = view::ScrollAreaHooks();
    // Only empty hooks are filled, so a handler installed earlier keeps its place and a second
    // call changes nothing.
    if (!h.clear_catch_while_playing) h.clear_catch_while_playing = ClearCatchWhilePlaying;
    if (!h.clear_catch_on_vscroll) h.clear_catch_on_vscroll = ClearCurrentWindowCatch;
}

} // namespace mizar::editors
