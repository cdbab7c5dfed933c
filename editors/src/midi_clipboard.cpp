/*
 * Pastes MIDI files and song images into a folder, copies selected sequences between songs, and
 * writes the head of a MIDI file into a growing buffer. Clipboard bytes pass from
 * PasteSystemClipboardMidi to ReadMidiClipboard, which loads them as a temporary song, and on to
 * PasteSongIntoFolder, which copies that song's first sequence into the window's folder and moves
 * the result into place. The event helpers act on the current song, so code that turns to another
 * song has to put the former one back before it returns.
 */
#include "editors/midi_clipboard.h"

#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"
#include "editors/arrange_window.h"
#include "editors/track_protection.h"
#include "midiengine/engine_lifecycle.h"
#include "midifunctions/smf_import.h"
#include "platform/core/byteorder.h"
#include "platform/gui/plain_window.h"
#include "song/events.h"
#include "song/file/song_file.h"
#include "song/folder_ops.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/undo.h"

namespace mizar::editors {

namespace {

using song::Addr;

constexpr size_t kWriterGrowth = 100;
constexpr uint16_t kFolderWindowBit = 0x2000;
constexpr int32_t kFirstSequence = 4;
constexpr int kClipFieldPosition = 1, kClipFieldTrack = 26;
constexpr int kSnapBarDown = 769;
constexpr int kMessageSongChanged = 72;
constexpr uint16_t kMatrixWindowType = 0x7042;
constexpr int kMaxFolderDepth = 40;
// Copy all events, with their launched sequences and the environment objects they play.
constexpr uint32_t kPasteCopyFlags = 0x400 | 0x40 | 0x30;

song::SongArena* Song() {
    return song::CurrentSong();
}

// Yields 0 when there is no content, when its type lacks the folder bit, or when its subject is
// not a folder sequence. Both paste functions take 0 as a refusal.
int32_t folder_of(const uint8_t* c) {
    if (!c || !(view::ContentType(c) & kFolderWindowBit)) return 0;
    if (IsArrangeContent(c)) return ArrangeFolder(const_cast<uint8_t*>(c));
    const int32_t n = view::ContentSubject(c);
    return n > 0 && song::IsSequenceFolder(n) ? n : 0;
}

// Selects every event of a song's first sequence (the song need not be the current one).
void select_all_in(song::SongArena* image) {
    song::SongModelState& m = song::SongModel();
    // The event calls work on the current song, so the image stands in for it during the loop.
    // Without the swap back, later edits would land in the image.
    song::SongArena* saved = m.current;
    m.current = image;
    for (Addr e = song::FirstEventOfSequence(kFirstSequence); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        song::WriteUnit(e, song::UnitWord(e), song::UnitData2(e), uint8_t(song::UnitData1(e) | 0x80));
    m.current = saved;
}

// An empty first sequence gives false, so PasteSongIntoFolder can refuse before it makes an undo
// step or drops the folder's selection.
bool has_events(song::SongArena* image) {
    song::SongModelState& m = song::SongModel();
    song::SongArena* saved = m.current;
    m.current = image;
    const Addr e = song::FirstEventOfSequence(kFirstSequence);
    const bool any = e && !song::EventListEndsAt(e);
    m.current = saved;
    return any;
}

} // namespace

int32_t SmpteFrameRateOfType(int type) {
    return type >= 0 && type < 6 ? SmpteFrameRates[type] : 0;
}

// False covers both an unknown type and a rate already in force. Rates are compared, not type
// numbers, so a type whose rate equals the present one changes nothing.
bool SetSmpteFrameRate(int type) {
    const int32_t rate = SmpteFrameRateOfType(type);
    if (!rate || rate == SmpteFrameRateOfType(midi::SmpteFrameRateType())) return false;
    midi::SetSmpteFrameRate(type);
    return true;
}

// Keeps `left` as the number of unused bytes behind `position` and grows the output by 100 when it
// reaches 0. With a limit of 250, an empty output grows to 100, then 200, and byte 201 sets the
// no-room status. Bytes already placed stay, and the status makes later calls fail at once.
bool MidiWriterPut(MidiFileWriter& w, const uint8_t* bytes, size_t count) {
    if (w.status || !w.output) return false;
    for (size_t i = 0; i < count; ++i) {
        if (w.left == 0) {
            if (w.output->size() + kWriterGrowth > w.limit) {
                w.status = kMidiWriterNoRoom;
                return false;
            }
            w.output->resize(w.output->size() + kWriterGrowth);
            w.left = kWriterGrowth;
        }
        (*w.output)[w.position++] = bytes[i];
        --w.left;
    }
    return true;
}

int32_t WriteMidiFileHeader(MidiFileWriter& w) {
    uint8_t head[14] = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    platform::put_be16(head + 8, w.format);
    platform::put_be16(head + 10, w.tracks);
    platform::put_be16(head + 12, w.division);
    // Storing goes by index, so the output must really hold the room that `position` and `left`
    // promise.
    if (w.output && w.output->size() < w.position + w.left) w.output->resize(w.position + w.left);
    MidiWriterPut(w, head, sizeof head);
    // Cuts the unused tail so that the output ends at the last byte written. Starting empty, the
    // head grows it to 100 bytes and this leaves 14; with `left` at 0 the next write grows it
    // again.
    if (w.output) {
        w.output->resize(w.position);
        w.left = 0;
    }
    return w.status;
}

int PasteSongIntoFolder(song::SongArena* image, uint8_t* c, bool drag) {
    song::SongArena* s = Song();
    const int32_t folder = folder_of(c);
    if (!s || !image || !folder || !has_events(image)) return 0;
    (void)drag; // the pasted objects stay where they land; the object drag is the window's
    view::SetPendingUndoText("Paste");
    if (view::MakeUndoStep(IsArrangeContent(c) ? view::kUndoAudioSequence : view::kUndoSequence, folder) == 1)
        return 0;
    // The folder's own selection has to go first, because the loop further down recognises pasted
    // events by their selection.
    song::DeselectAllEvents(song::FirstEventOfSequence(folder));
    select_all_in(image);
    if (song::CopySongObjects(image, song::kTableSequences, kFirstSequence, song::kTableSequences, folder, 0,
                              kPasteCopyFlags) < 0)
        return 0;
    song::ValidateSequence(folder);
    // The first pasted object goes to the window's left edge, snapped to the bar.
    Addr first = 0;
    int top = 0;
    for (Addr e = song::FirstEventOfSequence(folder); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        if (!song::UnitSelected(e)) continue;
        if (!first) first = e;
        if ((song::UnitStatus(e) & 0xF0) == song::ev::kStatusLaunch && s->contains(e + 15)) {
            // The track is stored negated, and 0 in `top` means none found yet. Launches holding
            // -5 and -3 leave `top` at 3, the uppermost track.
            const int t = -song::ReadI16(s, e + 14);
            top = top ? std::min(top, t) : t;
        }
    }
    if (!first) return 0;
    const int32_t start = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    int32_t target = view::SnapPositionToGrid(ArrangeXToPosition(c, ObjectAreaLeft(c)), folder, kSnapBarDown);
    if ((song::UnitStatus(first) & 0xF0) == song::ev::kStatusLaunch) target += start - song::ev::kBar1;
    target = std::max(target, 0);
    // One shift serves the whole paste, so distances between the pasted events survive. With a
    // target of 3840 and a first event at 960, it is 2880.
    const int32_t delta = target - song::WordPosition(song::UnitWord(first));
    if (delta) song::ChangeEventValues(song::kTableSequences, folder, delta, kClipFieldPosition);
    // From the top track down to the current track, never past the folder's last track.
    const int current = int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack));
    // Without a launch that names a track, or with track 1 current, the tracks stay as copied.
    // With `top` 3 and current track 7 the change is 4.
    if (top > 0 && current > 1) {
        song::CacheFolderTrackCount(song::kTableSequences, folder);
        song::ChangeEventValues(song::kTableSequences, folder, current - top, kClipFieldTrack);
    }
    CheckFolderLaunches(folder);
    view::PostMsgToWindow(kMessageSongChanged, nullptr, folder);
    return 1;
}

// The first four bytes choose the reader: "MThd" means a MIDI file, the song header's magic value
// a song image, and anything else is refused. Returns 0 after a paste and -1 otherwise, including
// when the loaded song had no events.
int ReadMidiClipboard(uint8_t* c, const uint8_t* data, size_t size) {
    song::SongModelState& m = song::SongModel();
    song::SongArena* current = m.current;
    if (!current || !data || !folder_of(c)) return -1;
    song::SongArena* temporary = nullptr;
    if (size >= 4 && std::memcmp(data, "MThd", 4) == 0) {
        // The reader checks every chunk and length; a damaged file answers before anything changes.
        if (!midifunctions::IsStandardMidiFile(data, size) ||
            midifunctions::ImportSongFile(&temporary, data, size, 1) != 0 || !temporary) {
            song::SetCurrentSong(current);
            return -1;
        }
    } else if (size >= song::hdr::kSize && platform::le32(data) == song::hdr::kMagicValue) {
        temporary = song::file::OpenSongImage(data, uint32_t(std::min<size_t>(size, 0x7FFF0000u)));
        if (!temporary) {
            song::SetCurrentSong(current);
            return -1;
        }
    } else {
        return -1;
    }
    // PasteSongIntoFolder takes its destination from the current song, so the remembered one must
    // be current again here. The temporary song belongs to this function and is freed whatever the
    // paste returned.
    song::SetCurrentSong(current);
    const int pasted = PasteSongIntoFolder(temporary, c, false);
    song::FreeSongArena(temporary);
    return pasted > 0 ? 0 : -1;
}

namespace {

// The sequences selected launches of `folder` play, and with `recursive` those inside launched
// folders, each once, in list order.
void selected_children(int32_t folder, bool recursive, std::vector<int32_t>& out, int depth) {
    song::SongArena* s = Song();
    if (depth > kMaxFolderDepth) return;
    for (Addr e = song::FirstEventOfSequence(folder); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        if (song::UnitStatus(e) != song::ev::kStatusLaunch || !song::UnitSelected(e) || !s->contains(e + 14))
            continue;
        const int32_t n = song::ReadI16(s, e + 12);
        // Skipping numbers already listed also ends the recursion when folders launch each other,
        // since a listed folder is not entered again.
        if (n <= 0 || song::SequenceSlotState(n) > 1 || std::find(out.begin(), out.end(), n) != out.end())
            continue;
        out.push_back(n);
        if (recursive && song::IsSequenceFolder(n)) selected_children(n, true, out, depth + 1);
    }
}

} // namespace

int32_t CopySelectedChildSequences(int32_t folder, song::SongArena* target, bool recursive) {
    song::SongModelState& m = song::SongModel();
    song::SongArena* source = m.current;
    if (!source || !target || target == source || folder <= 0) return 0;
    std::vector<int32_t> children;
    selected_children(folder, recursive, children, 0);
    // The search starts at sequence 8 and moves in steps of 4, so the target's first sequence,
    // number 4, is not considered. If 8 and 12 are taken and 16 is free, the copy goes to 16 and
    // the next search starts at 20.
    int32_t copied = 0, running = kFirstSequence + 4;
    song::SetCurrentSong(target);
    for (int32_t n : children) {
        // The next free place of the target's table, else a new one; no room ends the copy.
        while (song::ObjectSlotState(target, song::kTableSequences, running) < 2)
            running += 4;
        const bool free_place = song::ObjectSlotState(target, song::kTableSequences, running) == 2;
        const int32_t placed = song::CopyObjectBetweenSongs(
            source, song::kTableSequences, n, song::kTableSequences, free_place ? running : -1, 1);
        if (placed < 0) break;
        running = placed;
        ++copied;
        running += 4;
    }
    song::SetCurrentSong(source);
    return copied;
}

int32_t CopySelectedChildSequencesCommand(uint8_t* c, song::SongArena* target) {
    if (!c || view::ContentType(c) != kMatrixWindowType) {
        app::ShowAlert(1, kAlertNotSupportedWindow);
        return 0;
    }
    const int32_t folder = view::ContentSubject(c);
    if (folder <= 0 || !song::IsSequenceFolder(folder)) {
        app::ShowAlert(1, kAlertNotSupportedNoFolder);
        return 0;
    }
    const int32_t copied = CopySelectedChildSequences(folder, target, true);
    view::PostMsgToWindow(kMessageSongChanged, nullptr, folder);
    return copied;
}

bool SystemClipboardHoldsMidi() {
    return gui::ClipboardHasData(kMidiMimeType) || gui::ClipboardHasData(kMidiMimeTypeOld) ||
           gui::ClipboardHasData(kSongImageMimeType);
}

// The first type that delivers bytes decides the result; if those bytes cannot be pasted, the
// remaining types are not tried.
int PasteSystemClipboardMidi(uint8_t* c) {
    std::vector<uint8_t> bytes;
    for (const char* type : {kMidiMimeType, kMidiMimeTypeOld, kSongImageMimeType})
        if (gui::ClipboardData(type, bytes) && !bytes.empty())
            return ReadMidiClipboard(c, bytes.data(), bytes.size());
    return -1;
}

bool SetSystemClipboardMidi(const std::vector<uint8_t>& data) {
    return gui::SetClipboardData(kMidiMimeType, data);
}

} // namespace mizar::editors
