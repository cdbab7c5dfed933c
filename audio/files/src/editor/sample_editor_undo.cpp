/*
 * Changes the length of audio files on disk for the sample editor's clear, cut, paste and trim,
 * and takes these and other edits back or runs them again. The commands work on the shared
 * selection, save the old bytes to an undo file or rely on the clipboard, shift the file's tail
 * with SampleFileMove and then describe the edit in the one SampleUndo record. SampleEditorUndo
 * reads that record and reverses or repeats the edit through the same delete and insert functions.
 * A split stereo pair gets each step in both files, with the temporary files swapped while the
 * second one is served.
 */
#include "audio/files/sample_editor_undo.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "app/platform/error_reports.h"
#include "app/platform/scratch_files.h"
#include "audio/engine/file_drivers.h"
#include "audio/files/audio_quantize.h"
#include "audio/files/file_formats.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_lifecycle.h"
#include "audio/files/sample_editor_session.h"
#include "audio/files/sample_editor_view.h"
#include "audio/files/sample_format.h"
#include "audio/files/sample_functions.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::files {

using platform::be32;
using platform::le16;
using platform::le32;
using platform::put_le32;

namespace {

// Raw moves hold at most 1 MiB in memory whatever the file's size. Pasting is counted in frames
// instead, because it works on 32-bit samples: 16384 frames take 65536 bytes in each of its two
// buffers.
constexpr int32_t kMoveBlock = 1 << 20;
constexpr int32_t kPieceFrames = 16384;
// Delete is the second button, so the callers go on with the edit on answer 2 alone.
constexpr const char* kUsedRegions = "[1][Warning!|There are % used Regions|to delete!][Cancel|Delete]";
constexpr const char* kUsedRegion = "[1][Warning!|There is 1 used Region|to delete!][Cancel|Delete]";

// The entry fields are read as signed, so that the bytes FF FF give -1 and the tests for negative
// or non-positive values work.
int16_t i16(const uint8_t* p) {
    return int16_t(le16(p));
}
int32_t bits_of(const uint8_t* e) {
    return i16(e + afe::kBits);
}
bool interleaved(const uint8_t* e) {
    return i16(e + afe::kChannels) == 2;
}
// One frame covers both channels of an interleaved file. With 2 bytes a sample that is 4 bytes
// there, but 2 in a mono file or in one half of a split pair, so offsets must be worked out with
// the width of the file they are meant for.
int32_t frame_bytes(const uint8_t* e) {
    return AudioSampleBytes(bits_of(e)) * (interleaved(e) ? 2 : 1);
}
// The other file of a split pair (null for mono and interleaved files).
uint8_t* split_partner(uint8_t* e) {
    uint8_t* p = SampleEditorPartner(e);
    return p == e ? nullptr : p;
}

// Opens the entry's file for the time of an operation when it is not open yet.
struct OpenFile {
    uint8_t* e;
    bool opened = false;
    int32_t error = 0;
    explicit OpenFile(uint8_t* entry) : e(entry) {
        // A file that already has a reference is left as it is. This lets the helpers nest: an
        // inner OpenFile on the same entry finds the file open and does not close it under the
        // outer one.
        if (e && i16(e + afe::kFileRef) <= 0) {
            error = AudioFileOpen(e);
            opened = error == 0;
        }
    }
    ~OpenFile() {
        if (opened) AudioFileClose(e);
    }
};

void redraw() {
    if (SampleEditorSessionOf().redraw) SampleEditorSessionOf().redraw();
}
void post_changed(uint8_t* e) {
    if (SampleProcessHooksOf().post_message)
        SampleProcessHooksOf().post_message(kSampleFileChangedMessage, AudioFileIdOfEntry(e));
}

void help_line(const char* title, int64_t remaining) {
    if (SampleProcessHooksOf().help_tag)
        SampleProcessHooksOf().help_tag(title + (" " + std::to_string(remaining)));
}

// Regions used by arrange events that lie in [start, end) of the file.
int32_t used_regions_in(uint8_t* e, int32_t start, int32_t end) {
    int32_t n = 0;
    for (int32_t i = 0; i < AudioEntryRegionCount(e); ++i) {
        const uint8_t* r = RegionAt(e, i);
        // Regions with a negative state and regions that no event uses do not count, as nothing in
        // the arrangement would be lost with them.
        if (int8_t(r[arg::kState]) < 0 || i16(r + arg::kUseCount) <= 0) continue;
        const int32_t p = int32_t(le32(r + arg::kStart)), l = int32_t(le32(r + arg::kLength));
        // The region must lie wholly inside the range. For 100 to 200, a region at 150 of length
        // 50 counts, while one of length 51 reaches beyond the end and does not. The sum is taken
        // in 64 bits so that a large start and length cannot overflow.
        if (p >= start && int64_t(p) + l <= end) ++n;
    }
    return n;
}
// Answers true when the edit may go on, which needs no alert if no used region lies in the range.
// Callers ask for both files of a pair before they touch either.
bool used_regions_question(uint8_t* e, int32_t start, int32_t end) {
    const int32_t n = used_regions_in(e, start, end);
    if (n == 0) return true;
    const int b = n == 1 ? app::ShowAlert(1, kUsedRegion) : app::ShowAlertFormatted(1, kUsedRegions, {n});
    return b == 2;
}

// True while Undo or Redo runs an edit backwards or again: the regions they meet are the ones
// the first edit remembered, so nothing is remembered anew.
bool& undo_running() {
    // One flag for the whole program, raised by SampleEditorUndo around the reversed or repeated
    // edit. While it is up, region_places answers an empty list and the edits leave the record's
    // regions alone.
    static bool running = false;
    return running;
}

// The bytes of a region that an edit of the file's length changes: its use count, and its start,
// length, anchor and state.
constexpr uint32_t kPlaceUseBytes = 2, kPlaceFrom = arg::kStart, kPlaceTo = arg::kState + 1;
// The two use count bytes come first, then the run from kStart through kState in one piece.
// region_places writes this layout and restore_region_places reads it, so both must change
// together.
constexpr uint32_t kPlaceBytes = kPlaceUseBytes + (kPlaceTo - kPlaceFrom);

// Must run before the first SampleFileMove or adjust_regions of an edit, as both change what is
// copied here. Records are stored in region order without an id, so a region is later found again
// by its index.
std::vector<SampleUndoRecord::RegionPlaces> region_places(uint8_t* e, uint8_t* partner) {
    std::vector<SampleUndoRecord::RegionPlaces> out;
    if (undo_running()) return out;
    for (uint8_t* x : {e, partner}) {
        if (!x) continue;
        SampleUndoRecord::RegionPlaces places;
        places.file_id = AudioFileIdOfEntry(x);
        const int32_t n = AudioEntryRegionCount(x);
        places.bytes.resize(size_t(std::max(n, 0)) * kPlaceBytes);
        for (int32_t i = 0; i < n; ++i) {
            uint8_t* to = places.bytes.data() + size_t(i) * kPlaceBytes;
            std::memcpy(to, RegionAt(x, i) + arg::kUseCount, kPlaceUseBytes);
            std::memcpy(to + kPlaceUseBytes, RegionAt(x, i) + kPlaceFrom, kPlaceTo - kPlaceFrom);
        }
        out.push_back(std::move(places));
    }
    return out;
}

// After an Undo that brought the file's length back: each region the edit found takes its
// place again (regions added since keep theirs, and a place the file no longer holds is left).
void restore_region_places(const std::vector<SampleUndoRecord::RegionPlaces>& all) {
    AudioPoolState& pool = AudioPool();
    for (const SampleUndoRecord::RegionPlaces& places : all) {
        uint8_t* x = AudioFileById(places.file_id);
        if (!x) continue;
        const int64_t frames = int32_t(le32(x + afe::kFrames));
        // The count may have changed since the edit, so the smaller of the two is used. With 5
        // places remembered and 7 regions now, the last 2 stay untouched; with 3 regions now, the
        // last 2 places are ignored.
        const int32_t n =
            std::min<int32_t>(AudioEntryRegionCount(x), int32_t(places.bytes.size() / kPlaceBytes));
        bool changed = false;
        for (int32_t i = 0; i < n; ++i) {
            uint8_t* r = RegionAt(x, i);
            const uint8_t* was = places.bytes.data() + size_t(i) * kPlaceBytes;
            const uint8_t* place = was + kPlaceUseBytes;
            // A region whose bytes already match is passed over, so that no change is announced
            // for it and a file without differences causes no refresh.
            if (std::memcmp(r + arg::kUseCount, was, kPlaceUseBytes) == 0 &&
                std::memcmp(r + kPlaceFrom, place, kPlaceTo - kPlaceFrom) == 0)
                continue;
            const int64_t start = int32_t(le32(place + (arg::kStart - kPlaceFrom)));
            const int64_t length = int32_t(le32(place + (arg::kLength - kPlaceFrom)));
            // The remembered place must fit the file as it is now. In a file of 1000 frames, start
            // 900 with length 100 is taken, and length 101 is skipped along with its use count.
            if (start < 0 || length < 0 || start + length > frames) continue;
            std::memcpy(r + arg::kUseCount, was, kPlaceUseBytes);
            std::memcpy(r + kPlaceFrom, place, kPlaceTo - kPlaceFrom);
            changed = true;
            if (pool.region_changed) pool.region_changed(places.file_id, i);
            // Region 0 gets a zone refresh as well, besides the general notice.
            if (i == 0 && pool.zones_refresh) pool.zones_refresh(x, r, false);
        }
        if (!changed) continue;
        ++pool.deferred_refreshes;
        AudioPoolRegionsEdited();
    }
}

// Tells the regions that [start, end) was replaced and that what follows moved by `shift` frames.
// Deleting 100 to 300 passes a shift of -200; inserting 50 frames at 100 passes 100 for both ends
// and a shift of 50.
void adjust_regions(uint8_t* e, int32_t start, int32_t end, int32_t shift) {
    AudioEditRecord edit;
    edit.range_start = start;
    edit.range_end = end;
    edit.shift = shift;
    AudioRegionsAdjustAfterEdit(e, &edit);
}

// The undo copy of the selection: the file's raw bytes, and the partner's into the other file.
int32_t undo_save_selection(uint8_t* e) {
    const SampleEditorState& ed = SampleEditor();
    const int32_t fb = frame_bytes(e);
    const int64_t data = le32(e + afe::kDataOffset);
    const int32_t length = ed.selection_end - ed.selection_start;
    // An empty selection answers 0 before the old undo state is reset. Clear and Paste stop on
    // negative answers alone, while Trim needs a 1, since its undo cannot work without the copy.
    if (length <= 0) return 0;
    const int64_t offset = data + int64_t(ed.selection_start) * fb;
    const uint32_t bytes = uint32_t(int64_t(length) * fb);
    // The old record goes before the new copy is made, so a failure below does not leave a record
    // that describes an earlier edit beside newer undo bytes.
    SampleUndoReset();
    OpenFile f(e);
    int32_t r = SampleUndoSave(e, offset, bytes);
    if (r <= 0) return r;
    // SampleUndoSave for the partner fills the same shared record, so the first file's version is
    // kept aside and put back at the end.
    SampleUndoRecord first = SampleUndo();
    if (uint8_t* p = split_partner(e)) {
        OpenFile g(p);
        app::SwapSampleEditTempFiles();
        // The partner is read at the byte offset worked out for the first file. This relies on
        // both halves of a pair having the same data offset and sample width.
        r = SampleUndoSave(p, offset, bytes);
        app::SwapSampleEditTempFiles();
        // Half an undo copy would restore one channel and not the other, so the first file's copy
        // is given up too. The swap has been reversed by now.
        if (r <= 0) {
            app::UndoFileDiscard();
            SampleUndoReset();
            return r;
        }
    } else {
        // A mono or interleaved file needs one undo file. A second one left from an earlier stereo
        // edit would otherwise keep its old length.
        app::UndoFileOtherDiscard();
    }
    SampleUndo() = first;
    return 1;
}

// Writes the undo copies back in place (the file and a split partner).
int32_t undo_restore_in_place(uint8_t* e) {
    OpenFile f(e);
    int32_t err = SampleUndoRestore(e);
    if (err != 0) return err;
    if (uint8_t* p = split_partner(e)) {
        OpenFile g(p);
        SampleUndoRecord& u = SampleUndo();
        const SampleUndoRecord saved = u;
        app::SwapSampleEditTempFiles();
        u.bytes = app::UndoFileLength();
        // The partner's copy must be as long as the first file's, or it does not belong to the
        // same edit and is not written. The record's byte count is changed for this call alone;
        // the saved record goes back afterwards, also on an error.
        err = u.bytes == saved.bytes ? SampleUndoRestore(p) : -1;
        app::SwapSampleEditTempFiles();
        u = saved;
    }
    return err;
}

// Samples of one channel, left-justified 32-bit, and back.
int32_t read_channel(uint8_t* e, std::vector<int32_t>& out, int32_t start, int32_t frames, int32_t channel) {
    out.assign(size_t(std::max(frames, 0)), 0);
    if (frames <= 0) return 0;
    // Channel 0 is used for a file that holds a single channel, 1 and 2 for the sides of an
    // interleaved one, as channel_targets sets them.
    return AudioFileReadFrames(e, out.data(), start, frames, 32, channel);
}
int32_t write_channel(uint8_t* e, std::vector<int32_t>& in, int32_t start, int32_t frames, int32_t channel) {
    if (frames <= 0) return 0;
    const int32_t bits = bits_of(e);
    // The samples are brought to the file's own width first, in a separate buffer, so the caller's
    // 32-bit samples stay as they were.
    std::vector<uint8_t> own(size_t(AudioFrameBytes(frames, bits)));
    SampleBufferConvertBits(own.data(), in.data(), frames, bits, 32, 0);
    return AudioFileWriteFrames(e, own.data(), start, frames, bits, channel);
}
// Clipboard frames of the current clipboard file as left-justified 32-bit samples; past the
// clipboard's end the samples are 0.
int32_t read_clip(std::vector<int32_t>& out, int32_t offset, int32_t frames) {
    out.assign(size_t(std::max(frames, 0)), 0);
    const int32_t bits = app::ClipFileBits(), width = AudioSampleBytes(bits);
    if (width == 0) return -1;
    const int32_t available = int32_t(app::ClipFileLength() / uint32_t(width));
    // Covers a read that crosses or starts beyond the end. With 1000 frames in the clipboard, 200
    // frames from offset 900 give 100 read and 100 zeros; from offset 1200 the clamp gives 0 and
    // the silence from the assign above is the result.
    const int32_t n = std::clamp(available - offset, 0, frames);
    if (n == 0) return 0;
    std::vector<uint8_t> own(size_t(n) * size_t(width));
    if (int32_t err = app::ClipFileReadFrames(own.data(), offset, n, bits); err != 0) return err;
    SampleBufferConvertBits(out.data(), own.data(), n, 32, bits, 0);
    return 0;
}

// The channels of the shown file: (entry, channel for the frame I/O, clip file swapped).
struct ChannelTarget {
    uint8_t* entry;
    int32_t channel;
    bool swapped;
};
std::vector<ChannelTarget> channel_targets(uint8_t* e) {
    // The second channel's samples lie in the other clipboard file, both for an interleaved file
    // and for a split pair. The swapped mark makes paste_copy exchange the temporary files around
    // that channel.
    if (interleaved(e)) return {{e, 1, false}, {e, 2, true}};
    if (uint8_t* p = split_partner(e)) return {{e, 0, false}, {p, 0, true}};
    return {{e, 0, false}};
}

// Each clipboard file holds one channel, so the length is divided by the sample width and not by a
// frame width: 6000 bytes at 3 bytes a sample are 2000 frames. An unknown width answers 0, which
// callers treat as nothing to paste.
int32_t clip_frames(bool other) {
    const int32_t width = AudioSampleBytes(app::ClipFileBits());
    if (width == 0) return 0;
    return int32_t((other ? app::ClipFileOtherLength() : app::ClipFileLength()) / uint32_t(width));
}

// Copies the clipboard (both channels) into [start, start + frames) of the file, with the
// crossfades of a replacing paste over the old samples there.
int32_t paste_copy(uint8_t* e, int32_t start, int32_t frames, int32_t fade_start, int32_t fade_end) {
    std::vector<int32_t> clip, old;
    for (const ChannelTarget& t : channel_targets(e)) {
        OpenFile f(t.entry);
        if (t.swapped) app::SwapSampleEditTempFiles();
        int32_t err = 0;
        for (int32_t done = 0; done < frames && err == 0;) {
            const int32_t n = std::min(kPieceFrames, frames - done);
            err = read_clip(clip, done, n);
            // Old samples are needed just in the pieces that touch a fade. With both fades at 0
            // the test is false for all pieces, and the divisions by the fade lengths below are
            // never reached.
            const bool fades = done < fade_start || done + n > frames - fade_end;
            // The old samples have to be read before this piece is written, since they lie at the
            // very place the result goes to.
            if (err == 0 && fades) err = read_channel(t.entry, old, start + done, n, t.channel);
            if (err == 0 && fades) {
                for (int32_t k = 0; k < n; ++k) {
                    const int32_t i = done + k, j = i - (frames - fade_end);
                    // The start fade begins with the old sample alone and moves towards the
                    // clipboard. With a fade of 400 frames, frame 100 takes 300/400 of the old
                    // sample and 100/400 of the new one.
                    if (i < fade_start) {
                        const float m = float(fade_start);
                        clip[size_t(k)] = int32_t(
                            (float(old[size_t(k)]) * (m - float(i)) + float(clip[size_t(k)]) * float(i)) / m);
                    } else if (j >= 0) {
                        // The end fade runs the other way: its first frame is pure clipboard and
                        // the old sample gains weight up to the last one, so that the sound runs
                        // on into the tail behind the paste.
                        const float m = float(fade_end);
                        clip[size_t(k)] = int32_t(
                            (float(clip[size_t(k)]) * (m - float(j)) + float(old[size_t(k)]) * float(j)) / m);
                    }
                }
            }
            if (err == 0) err = write_channel(t.entry, clip, start + done, n, t.channel);
            done += n;
        }
        // Swapped back before an error is answered, because the caller expects the temporary files
        // in their normal order.
        if (t.swapped) app::SwapSampleEditTempFiles();
        if (err != 0) return err;
    }
    SampleEditorInvalidateCaches();
    return 0;
}

// Writes the raw undo copies into the file (and the partner) at frame `start`.
int32_t undo_copy_in(uint8_t* e, int32_t start) {
    const int64_t data = le32(e + afe::kDataOffset);
    auto copy = [&](uint8_t* x) {
        OpenFile f(x);
        const uint32_t bytes = app::UndoFileLength();
        std::vector<uint8_t> piece(std::min<uint32_t>(bytes, kMoveBlock));
        const int64_t at = data + int64_t(start) * frame_bytes(x);
        for (uint32_t done = 0; done < bytes;) {
            const uint32_t n = std::min<uint32_t>(uint32_t(piece.size()), bytes - done);
            if (int32_t err = app::UndoFileReadAt(piece.data(), done, n); err != 0) return err;
            if (int32_t err = AudioFileRawWrite(x, piece.data(), at + done, n); err != 0) return err;
            done += n;
        }
        return 0;
    };
    int32_t err = copy(e);
    if (err == 0) {
        if (uint8_t* p = split_partner(e)) {
            // The partner's undo bytes lie in the other temporary file, so the swap makes the same
            // copy function read them.
            app::SwapSampleEditTempFiles();
            err = copy(p);
            app::SwapSampleEditTempFiles();
        }
    }
    return err;
}

// The block function of Copy: the pass's samples appended to the current clipboard file.
int16_t copy_block(void* samples, int32_t count, void* state, int32_t depth) {
    auto* offset = static_cast<int64_t*>(state);
    const int32_t bytes = AudioFrameBytes(count, depth);
    // The state points to the byte offset reached so far in the clipboard file, and it advances
    // after a good write alone. A failed write answers -1, which makes SampleCopy discard the
    // clipboard.
    if (app::ClipFileWriteAt(samples, *offset, uint32_t(bytes)) != 0) return -1;
    *offset += bytes;
    return 1;
}

// A selection that reaches past either end counts as the whole file too. For an empty file this is
// true as well, but the commands have left by then because their selection is empty.
bool whole_file(uint8_t* e) {
    const SampleEditorState& ed = SampleEditor();
    return ed.selection_start <= 0 && ed.selection_end >= SampleEditorFrames(e);
}

// "Cut all? Better to delete": Delete removes the file(s) from disk and from the pool.
int32_t whole_file_question(uint8_t* e, bool cut) {
    std::string names = "\"" + AudioEntryName(e) + "\"";
    uint8_t* p = split_partner(e);
    if (p) names += " and|\"" + AudioEntryName(p) + "\"";
    const std::string text = "[1][Cut all? Better to delete|" + names +
                             "|from disk and remove its|reference from Audio Window.][Cancel|Delete]";
    // Answers 0 when the user cancels and 1 after the removal. There is no undo for this, as the
    // undo data of the files go as well.
    if (app::ShowAlert(1, text.c_str()) != 2) return 0;
    if (cut) SampleCopy();
    // The ids are taken while both entries still exist, and the entries are looked up by id again
    // for each later step instead of being kept as pointers.
    const int32_t id = AudioFileIdOfEntry(e), pid = p ? AudioFileIdOfEntry(p) : -1;
    for (int32_t x : {id, pid}) {
        uint8_t* entry = x >= 0 ? AudioFileById(x) : nullptr;
        if (!entry) continue;
        SampleEditorUndoReset(x);
        // The file is closed before it is deleted from disk. The entry itself must stay until
        // then, since the file's location is read from it.
        if (i16(entry + afe::kFileRef) > 0) AudioFileClose(entry);
        app::FileSpec spec;
        AudioFileGetSpec(spec, entry);
        app::FileDeleteWithOverview(spec);
    }
    // The editor lets go of the file before its entry is removed, so that SampleEditorEntry
    // answers null and the redraw does not meet a removed entry.
    SampleEditorSessionOf().file_id = -1;
    for (int32_t x : {pid, id})
        if (uint8_t* entry = x >= 0 ? AudioFileById(x) : nullptr) AudioFileEntryRemove(entry, x);
    redraw();
    return 1;
}

// Clear and Cut after their checks: the undo copy (Clear) and the delete.
int32_t delete_selection(uint8_t* e, int32_t kind, const char* title) {
    if (kind == undo_kind::kClear) {
        if (undo_save_selection(e) < 0) return 0;
    } else {
        // Cut makes no undo copy: its bytes are in the clipboard already, and SampleInsert takes
        // them from there when the cut is undone.
        SampleUndoReset();
    }
    if (!SampleBackupQuestion(e)) return 0;
    const int32_t r = SampleDeleteRange(e, kind, true);
    if (r == 1) SampleUndoMenuTexts(title);
    return r == 1 ? 1 : 0;
}

} // namespace

// --- Texts ---

void SampleUndoMenuTexts(const std::string& title) {
    SampleEditorSession& s = SampleEditorSessionOf();
    if (title.empty()) {
        s.undo_text = "&Undo\tCtrl+Z";
        s.redo_text = "&Redo\tCtrl+Z";
        return;
    }
    std::string t;
    // Turns a menu title into plain words: a leading space and the & marks are dropped, and a tab
    // or | ends the text. " &Trim\tT" gives "Undo Trim" and "Redo Trim", both with the shortcut
    // behind them.
    for (size_t i = title[0] == ' ' ? 1 : 0; i < title.size(); ++i) {
        if (title[i] == '\t' || title[i] == '|') break;
        if (title[i] != '&') t += title[i];
    }
    s.undo_text = "Undo " + t + "\tCtrl+Z";
    s.redo_text = "Redo " + t + "\tCtrl+Z";
}

// A negative id resets the undo state whichever file it belongs to. With a real id nothing happens
// unless the record is about that file, so removing one file does not cost another its undo.
void SampleEditorUndoReset(int32_t file_id) {
    if (file_id >= 0) {
        // Only the file's own undo data go.
        if (SampleUndo().file_id != file_id) return;
        app::UndoFileDiscard();
    }
    SampleUndoReset();
    SampleUndoMenuTexts({});
}

void SampleUndoFollowFile(int32_t song, int32_t file_id, bool closing) {
    SampleEditorSession& s = SampleEditorSessionOf();
    SampleUndoRecord& u = SampleUndo();
    // On closing, the record keeps its kind and ranges but loses its file id, which makes
    // SampleEditorUndo refuse it. When the same song and file id come back, the id is filled in
    // again. One such pair is remembered at a time.
    if (closing) {
        if (u.kind != 0 && u.file_id == file_id) {
            s.remembered_song = song;
            s.remembered_file_id = file_id;
            u.file_id = -1;
        }
    } else if (s.remembered_song == song && s.remembered_file_id == file_id) {
        u.file_id = file_id;
        s.remembered_song = s.remembered_file_id = -1;
    }
}

// --- File surgery ---

namespace {

// Copies `count` bytes of the file from `from` to `to`: a move up from the end backwards, one
// down from the front, so that the ranges may overlap. 0 or the error.
int32_t move_bytes(uint8_t* e, int64_t from, int64_t to, int64_t count, int32_t frame_bytes) {
    std::vector<uint8_t> block(size_t(std::min<int64_t>(std::max<int64_t>(count, 1), kMoveBlock)));
    int32_t err = 0;
    for (int64_t done = 0; done < count && err == 0;) {
        const uint32_t n = uint32_t(std::min<int64_t>(int64_t(block.size()), count - done));
        // Moving 2500000 bytes up copies the blocks at 1451424, 402848 and 0 in this order, so no
        // block is written over bytes that are still to be read. Moving down takes offsets 0,
        // 1048576 and 2097152.
        const int64_t at = to > from ? count - done - n : done;
        if (frame_bytes > 0) help_line("Samples to move:", (count - done) / frame_bytes);
        err = AudioFileRawRead(e, block.data(), from + at, n);
        if (err == 0) err = AudioFileRawWrite(e, block.data(), to + at, n);
        done += n;
    }
    return err;
}

// RIFF and IFF chunks start on even bytes, so data of an odd size has a pad byte behind it. When
// a move changes the data's size from odd to even or back, the chunks after the data move by that
// byte, so that a reader still finds them. The file's own chunk (its declared size equal to the
// frames' bytes, or one more where the writer counted the pad byte in, as libsndfile does in
// AIFF files, which `*counted` tells) is checked first. Answers the change of the file's size
// (-1, 0 or 1), or an error below -1.
int32_t repad_data(uint8_t* e, int64_t data, int64_t old_bytes, int64_t new_bytes, int64_t* chunk_at,
                   bool* counted) {
    *counted = false;
    if (((old_bytes ^ new_bytes) & 1) == 0) return 0;
    const uint32_t type = le32(e + afe::kType);
    uint8_t head[8];
    int64_t declared = -1;
    if (type == kTypeWave) {
        *chunk_at = data - 8;
        // In a WAVE file the chunk's name and size take the 8 bytes right before the data. If the
        // name is not found there, the layout is not the expected one and the file is left alone.
        if (data < 8 || AudioFileRawRead(e, head, data - 8, 8) != 0 || be32(head) != FourCC("data")) return 0;
        declared = le32(head + 4);
    } else if (type == kTypeAiff) {
        *chunk_at = data - 16;
        if (data < 16 || AudioFileRawRead(e, head, data - 16, 8) != 0 || be32(head) != FourCC("SSND"))
            return 0;
        // The SSND size includes 8 bytes of offset and block size that stand before the samples,
        // so they are taken off to get the size of the sound data itself.
        declared = int64_t(be32(head + 4)) - 8;
    } else {
        return 0;
    }
    *counted = (old_bytes & 1) && declared == old_bytes + 1;
    // Any other declared size means that the position of a pad byte cannot be relied on, so
    // nothing is moved.
    if (declared != old_bytes && !*counted) return 0;
    const app::FileRef ref = i16(e + afe::kFileRef);
    uint32_t size = 0;
    if (app::FileGetSize(ref, &size) != 0) return -2;
    const int64_t end = data + new_bytes; // where the data ends now
    if (int64_t(size) <= end) return 0;   // nothing behind the data
    // With data at 44 shrinking from 101 to 100 bytes, the old pad byte now lies at 144 and the
    // next chunk at 145. The chunk moves down to 144 and the file ends one byte earlier.
    if (old_bytes & 1) {
        // The pad byte moved along to `end`: the chunks behind it come down one byte.
        if (move_bytes(e, end + 1, end, int64_t(size) - end - 1, 0) != 0) return -2;
        return app::FileSetEnd(ref, int64_t(size) - 1) == 0 ? -1 : -2;
    }
    app::FileSpec spec;
    AudioFileGetSpec(spec, e);
    // From 100 to 101 bytes the next chunk would start at the odd position 145. The file first
    // grows by a byte, then the chunks move to 146 and a zero is written at 145.
    if (app::EnlargeAudioFile(ref, spec, 1) != 0) return -2;
    if (move_bytes(e, end, end + 1, int64_t(size) - end, 0) != 0) return -2;
    const uint8_t pad = 0;
    return AudioFileRawWrite(e, &pad, end, 1) == 0 ? 1 : -2;
}

} // namespace

// Moves everything from frame `from` to the end of the file so that it starts at frame `to`.
// Deleting 100 to 300 is a move from 300 to 100; making room for 50 frames at 100 is a move from
// 100 to 150, and the new gap holds old bytes until the caller fills it. Answers 1 when done or
// when there is nothing to move, and -1 on failure.
int32_t SampleFileMove(uint8_t* e, int32_t from, int32_t to) {
    if (!e || from == to) return 1;
    const int32_t frames = SampleEditorFrames(e);
    if (from < 0 || to < 0 || from > frames) return -1;
    OpenFile f(e);
    if (f.error != 0) return -1;
    const app::FileRef ref = i16(e + afe::kFileRef);
    const int32_t fb = frame_bytes(e);
    const int64_t data = le32(e + afe::kDataOffset);
    uint32_t size = 0;
    if (app::FileGetSize(ref, &size) != 0) return -1;
    const int64_t from_b = data + int64_t(from) * fb, to_b = data + int64_t(to) * fb;
    // The tail runs to the end of the file and not just of the data, so chunks stored behind the
    // samples travel with them.
    const int64_t tail = int64_t(size) - from_b;
    if (tail < 0 || fb == 0) return -1;
    if (to > from) {
        // All the room first: a move that cannot finish must not have begun.
        app::FileSpec spec;
        AudioFileGetSpec(spec, e);
        if (app::EnlargeAudioFile(ref, spec, uint32_t(to_b - from_b)) != 0) return -1;
    }
    const int32_t err = move_bytes(e, from_b, to_b, tail, fb);
    if (SampleProcessHooksOf().help_tag) SampleProcessHooksOf().help_tag({});
    if (err != 0) {
        app::ReportFileError(err);
        return -1;
    }
    // The file is cut short after the copy, never before it, because the bytes beyond the new end
    // are the source of the move.
    if (to < from && app::FileSetEnd(ref, int64_t(size) - (from_b - to_b)) != 0) return -1;
    const int32_t delta = int32_t((to_b - from_b));
    const int64_t old_bytes = int64_t(frames) * fb;
    int64_t chunk_at = 0;
    bool counted = false;
    // Has to come before the header update: it compares the size still declared in the header with
    // the old number of bytes.
    const int32_t pad = repad_data(e, data, old_bytes, old_bytes + delta, &chunk_at, &counted);
    AudioFileHeaderUpdate(e, delta);
    if (pad == -1 || pad == 1) {
        // The form's size counts the pad byte as well, and so does a data chunk that counted it.
        const bool big = le32(e + afe::kType) == kTypeAiff;
        const auto add = [&](int64_t at, int32_t change) {
            uint8_t field[4];
            if (AudioFileRawRead(e, field, at, 4) != 0) return;
            const uint32_t n = (big ? be32(field) : le32(field)) + uint32_t(change);
            big ? platform::put_be32(field, n) : put_le32(field, n);
            AudioFileRawWrite(e, field, at, 4);
        };
        // In RIFF and IFF files alike the form's size stands at byte 4; the byte order differs,
        // which `big` settles.
        add(4, pad);
        // A counted pad byte occurs with an odd old size alone, so at this point that byte has
        // just been removed and the chunk's own size drops by one as well.
        if (counted) add(chunk_at + 4, -1);
    }
    const int32_t new_frames = frames + (to - from);
    // The header on disk and the entry in memory both carry the length, and the code from here on
    // works with the new count.
    put_le32(e + afe::kFrames, uint32_t(std::max(new_frames, 0)));
    // The file's loop (in region 0) follows the data behind `from`.
    uint8_t* r0 = RegionAt(e, 0);
    const int32_t ls = int32_t(le32(r0 + arg::kLoopStart)), ll = int32_t(le32(r0 + arg::kLoopLength));
    if (ll > 0 && int64_t(ls) + ll > from) {
        int64_t s = ls, l = ll;
        if (s >= from) {
            s = std::max<int64_t>(s + (to - from), std::min(from, to));
        } else if (to < from) {
            // A loop that begins before the cut and reaches past it ends at the cut. With 200
            // moved to 100, a loop from 50 to 250 becomes 50 to 100. When room is made instead, a
            // loop that begins before it keeps its length.
            l = std::max<int64_t>(std::min<int64_t>(s + l, to) - s, 0);
        }
        // Whatever the case above gave, the loop may not reach beyond the new end of the file, and
        // its length may become 0.
        l = std::clamp<int64_t>(l, 0, std::max<int64_t>(new_frames - s, 0));
        put_le32(r0 + arg::kLoopStart, uint32_t(s));
        put_le32(r0 + arg::kLoopLength, uint32_t(l));
    }
    // The overview just gets its new size here. Its contents from the edit onwards are still the
    // old ones until the caller runs OverviewUpdateToEnd.
    if (app::Handle ov = OverviewOfEntry(e)) app::HandleSetSize(ov, uint32_t(OverviewByteSize(new_frames)));
    // Sample data kept from before the move belongs to other positions now, so the work buffer,
    // the channel caches and the editor's caches are dropped and the engine is told that the whole
    // file changed.
    SampleWorkBufferForget(uint16_t(ref));
    SampleEditor().channel_cache[0] = SampleEditor().channel_cache[1] = 0;
    audio::AudioFileRangeChanged(e, 0, new_frames);
    SampleEditorInvalidateCaches();
    return 1;
}

// Removes the selected range from the file and a split partner. Answers 1 when done, 0 when the
// user keeps the used regions, and -1 for an empty range or a failed move.
int32_t SampleDeleteRange(uint8_t* e, int32_t kind, bool adjust) {
    SampleEditorState& ed = SampleEditor();
    const int32_t start = ed.selection_start, end = std::min(ed.selection_end, SampleEditorFrames(e));
    if (end <= start) return -1;
    uint8_t* p = split_partner(e);
    for (uint8_t* x : {e, p}) {
        if (!x) continue;
        // Both files are asked about before either is cut, so a refusal leaves the pair equally
        // long. Trim has put its own question, for the two outer parts together.
        if (kind != undo_kind::kTrim && !used_regions_question(x, start, end)) return 0;
    }
    // Trim remembers the regions itself, before its first cut.
    std::vector<SampleUndoRecord::RegionPlaces> places;
    if (kind != undo_kind::kTrim) places = region_places(e, p);
    for (uint8_t* x : {e, p}) {
        if (!x) continue;
        if (SampleFileMove(x, end, start) != 1) return -1;
        if (adjust) adjust_regions(x, start, end, start - end);
        OverviewUpdateToEnd(x, start);
    }
    SampleUndoRecord& u = SampleUndo();
    // When an undo runs this function, the remembered places must survive it, since
    // SampleEditorUndo needs them afterwards.
    if (!undo_running() && kind != undo_kind::kTrim) u.regions = std::move(places);
    u.kind = kind;
    u.undone = false;
    u.file_id = AudioFileIdOfEntry(e);
    u.start = start;
    u.length = end - start;
    // The selection closes to the point of the cut. undo_by_kind depends on this when it deletes a
    // pasted range and then inserts the old one at the same place.
    ed.selection_end = start;
    redraw();
    post_changed(e);
    return 1;
}

// Puts frames in at the selection's start, from the undo copy for kClear and from the clipboard
// for other kinds. It fills no undo record: it serves Undo and Redo, and SampleEditorUndo puts the
// record back itself.
int16_t SampleInsert(uint8_t* e, int32_t kind, bool adjust) {
    SampleEditorState& ed = SampleEditor();
    uint8_t* p = split_partner(e);
    int32_t count = 0;
    if (kind == undo_kind::kClear) {
        const int32_t fb = frame_bytes(e);
        // The undo copy holds raw frames, so it is divided by the frame width: 4000 bytes are 1000
        // frames in an interleaved file with 2 bytes a sample.
        count = int32_t(app::UndoFileLength() / uint32_t(fb));
        if (p && app::UndoFileOtherLength() != app::UndoFileLength()) return -1;
    } else {
        count = clip_frames(false);
        if ((p || interleaved(e)) && app::ClipFileRefOther() && clip_frames(true) != count) return -1;
    }
    if (count <= 0) return -1;
    const int32_t start = ed.selection_start;
    if (SampleFileMove(e, start, start + count) != 1) return -1;
    if (p && SampleFileMove(p, start, start + count) != 1) {
        // The partner could not grow, so the first file shrinks back to keep the pair equally
        // long. Moving from start + count to start undoes the first move exactly.
        SampleFileMove(e, start + count, start);
        return -1;
    }
    for (uint8_t* x : {e, p})
        if (x && adjust) adjust_regions(x, start, start, count);
    ed.restore_running = true;
    // Both files have their room by now. No fades are used, as an insert has no old samples
    // underneath to blend with.
    const int32_t err =
        kind == undo_kind::kClear ? undo_copy_in(e, start) : paste_copy(e, start, count, 0, 0);
    ed.restore_running = false;
    // This also runs after a failed copy, because the files have grown in any case and the
    // overview must match their length.
    for (uint8_t* x : {e, p})
        if (x) OverviewUpdateToEnd(x, start);
    ed.selection_end = start + count;
    redraw();
    post_changed(e);
    return err == 0 ? 1 : -1;
}

// --- Edit commands ---

int32_t SampleCopy() {
    uint8_t* e = SampleEditorEntry();
    SampleEditorState& ed = SampleEditor();
    if (!e || ed.selection_end <= ed.selection_start) return 0;
    const int32_t length = std::min(ed.selection_end, SampleEditorFrames(e)) - ed.selection_start;
    // SampleEditorPartner also answers for an interleaved file, with the entry itself, so both
    // stereo forms get a second clipboard file. split_partner would miss the interleaved one.
    const bool stereo = SampleEditorPartner(e) != nullptr;
    const int32_t bits = bits_of(e);
    // The size is that of one channel, as each clipboard file receives a single channel.
    if (app::ClipFilesCreate(int64_t(length) * AudioSampleBytes(bits), stereo) != 0) return 0;
    app::ClipFileSetBits(bits);
    int64_t left = 0, right = 0;
    // Copy is no edit: the runner must not take an undo copy or touch the undo state.
    const int16_t r = SampleProcessRunNow(e, copy_block, &left, &right, "Samples to save:", 0xf0002, 0);
    if (r < 1) {
        app::ClipFilesDiscardAll();
        return 0;
    }
    SampleUndoRecord& u = SampleUndo();
    // The undo of a cut takes its bytes from the clipboard, which has just been overwritten. The
    // kind becomes kCutCopied, for which undo_by_kind does nothing, so the new clipboard is not
    // inserted in place of the cut sound.
    if (u.kind == undo_kind::kCut) {
        SampleUndoReset();
        SampleUndo().kind = undo_kind::kCutCopied;
    }
    return 1;
}

int32_t SampleClear() {
    uint8_t* e = SampleEditorEntry();
    const SampleEditorState& ed = SampleEditor();
    if (!e || ed.selection_end <= ed.selection_start || !SampleFileWritable(e)) return 0;
    // Removing the files is offered while SampleProcessNesting() is negative. In other states a
    // whole file is cleared like any selection and stays as an empty one.
    if (whole_file(e) && SampleProcessNesting() < 0) return whole_file_question(e, false);
    return delete_selection(e, undo_kind::kClear, " Clear");
}

int32_t SampleCut() {
    uint8_t* e = SampleEditorEntry();
    const SampleEditorState& ed = SampleEditor();
    if (!e || ed.selection_end <= ed.selection_start || !SampleFileWritable(e)) return 0;
    if (whole_file(e) && SampleProcessNesting() < 0) return whole_file_question(e, true);
    // The copy must succeed before anything is deleted, since the clipboard is both the result of
    // the cut and its undo data.
    if (SampleCopy() != 1) return 0;
    return delete_selection(e, undo_kind::kCut, " Cut");
}

int32_t SampleSelectAll() {
    uint8_t* e = SampleEditorEntry();
    if (!e) return 0;
    SampleEditor().selection_start = 0;
    SampleEditor().selection_end = SampleEditorFrames(e);
    redraw();
    return 1;
}

// A hundredth of a second, but at most half of the shorter side, so that the start and end fades
// cannot overlap. At 44100 Hz this is 441 frames; with a selection of 600 and a clip of 5000 it is
// 300.
int32_t SamplePasteCrossfade(uint32_t rate, int32_t selection, int32_t clip) {
    return std::min<int32_t>(int32_t(rate / 100), std::min(selection, clip) / 2);
}

int16_t SamplePaste(int32_t kind, bool keep_start, int32_t tolerance) {
    uint8_t* e = SampleEditorEntry();
    SampleEditorState& ed = SampleEditor();
    if (!e || !app::ClipFileRef() || !SampleFileWritable(e)) return 0;
    const bool stereo = SampleEditorPartner(e) != nullptr;
    bool shared = false;
    if (stereo) {
        if (!app::ClipFileRefOther()) {
            if (app::ShowAlert(1, kAlertMonoClip) != 2) return 0;
            // A mono clipboard serves both sides of a stereo file: the same clip is shared as the
            // other one for the length of this call.
            app::ClipFileShareAsOther();
            shared = true;
        } else if (app::ClipFileOtherLength() != app::ClipFileLength()) {
            app::ShowAlert(1, kAlertStereoClipSizes);
            return 0;
        }
    }
    // Ends the sharing on each way out of the function, including the early returns below.
    struct Unshare {
        bool on;
        ~Unshare() {
            if (on) app::ClipFileForgetDuplicate();
        }
    } unshare{shared};
    if (!SampleBackupQuestion(e)) return 0;
    const int32_t frames = SampleEditorFrames(e);
    const int32_t start = ed.selection_start, end = std::min(ed.selection_end, frames);
    int32_t clip = clip_frames(false);
    if (clip <= 0) return 0;
    // kDspRate leaves the regions where they are; for the other kinds they follow the change of
    // length.
    const bool adjust = kind != undo_kind::kDspRate;
    uint8_t* p = split_partner(e);
    // Taken before the first move, while the regions still have the places that an undo must bring
    // back.
    std::vector<SampleUndoRecord::RegionPlaces> places = region_places(e, p);
    if (end > start) {
        const int32_t selection = end - start;
        int32_t length = clip;
        // A clip that nearly fits is made to fit, which keeps the file's length. With a tolerance
        // of 5 and a selection of 1000, a clip of 1003 loses 3 frames and one of 997 gets 3 frames
        // of silence from read_clip. A whole file takes the clip's length instead.
        if (tolerance > 0 && std::abs(clip - selection) <= tolerance && !whole_file(e)) length = selection;
        // A negative tolerance sets the pasted length outright: -500 pastes 500 frames whatever
        // the clip holds.
        if (tolerance < 0) length = -tolerance;
        // A redo must not save again, as the undo copy of the first run is still the right one.
        if (!ed.redo_running && undo_save_selection(e) < 0) return 0;
        const uint32_t rate = le32(e + afe::kRate);
        const int32_t x = SamplePasteCrossfade(rate, selection, length);
        // At the very start or end of the file there is no neighbouring sound to blend with, so
        // that side gets no fade.
        const int32_t xs = start == 0 ? 0 : x, xe = end >= frames ? 0 : x;
        // The tail keeps the old selection's last xe samples in front of it, for the end fade.
        for (uint8_t* t : {e, p}) {
            if (!t) continue;
            // With a selection of 1000, a clip of 400 and xe of 200, the tail moves from start +
            // 800 to start + 200. The start fade uses the 200 frames before that, which the move
            // leaves untouched.
            if (SampleFileMove(t, end - xe, start + length - xe) != 1) return 0;
            if (adjust) adjust_regions(t, start, end, length - selection);
        }
        if (paste_copy(e, start, length, xs, xe) != 0) return 0;
        SampleUndoRecord& u = SampleUndo();
        if (!undo_running()) u.regions = std::move(places);
        // The added kClear tells a replacing paste from a plain insert, whose record carries the
        // kind unchanged. It stands for the old selection in the undo copy.
        u.kind = undo_kind::kClear | kind;
        u.undone = false;
        u.file_id = AudioFileIdOfEntry(e);
        u.start = start;
        u.length = length;
        // The length of what was replaced. Undo selects that many frames afterwards and Redo
        // deletes them again, since `length` describes the pasted sound.
        u.other_length = selection;
        ed.selection_end = start + length;
    } else {
        // Insert: both files grow first; a partner that cannot shrinks the first back.
        for (uint8_t* t : {e, p}) {
            if (!t) continue;
            if (SampleFileMove(t, start, start + clip) != 1) {
                if (t == p) SampleFileMove(e, start + clip, start);
                return 0;
            }
            if (adjust) adjust_regions(t, start, start, clip);
        }
        if (paste_copy(e, start, clip, 0, 0) != 0) return 0;
        SampleUndoRecord& u = SampleUndo();
        if (!undo_running()) u.regions = std::move(places);
        u.kind = kind;
        u.undone = false;
        u.file_id = AudioFileIdOfEntry(e);
        u.start = start;
        u.length = clip;
        ed.selection_end = start + clip;
    }
    if (keep_start) ed.selection_start = start;
    for (uint8_t* t : {e, p})
        if (t) OverviewUpdateToEnd(t, start);
    redraw();
    post_changed(e);
    SampleUndoMenuTexts(" Paste");
    return 1;
}

// --- Trim ---

FunctionResult SampleTrim() {
    uint8_t* e = SampleEditorEntry();
    SampleEditorState& ed = SampleEditor();
    if (!e) return FunctionResult::NotRun;
    const int32_t frames = SampleEditorFrames(e);
    const int32_t start = ed.selection_start, end = std::min(ed.selection_end, frames);
    // Nothing selected or the whole file selected leaves nothing to trim away.
    if (end <= start || (start <= 0 && end >= frames)) return FunctionResult::NotRun;
    const bool redo = ed.redo_running;
    if (!redo) {
        if (!SampleFunctionConfirm(" Trim", frames - (end - start), false, false))
            return FunctionResult::NotRun;
        for (uint8_t* x : {e, split_partner(e)}) {
            if (!x) continue;
            // The parts before and behind the selection are counted together. A region that
            // reaches into the selection is not counted, as it does not lie wholly in one of them.
            const int32_t n = used_regions_in(x, 0, start) + used_regions_in(x, end, frames);
            if (n == 0) continue;
            const int b =
                n == 1 ? app::ShowAlert(1, kUsedRegion) : app::ShowAlertFormatted(1, kUsedRegions, {n});
            if (b != 2) return FunctionResult::NotRun;
        }
        if (!SampleBackupQuestion(e)) return FunctionResult::NotRun;
        // The whole file goes into the undo copy.
        ed.selection_start = 0;
        ed.selection_end = frames;
        if (undo_save_selection(e) != 1) {
            SampleEditorUndoReset(-1);
            ed.selection_start = start;
            ed.selection_end = end;
            return FunctionResult::NotRun;
        }
    }
    // Taken once for the whole trim. Reading the places again before the second cut would remember
    // regions the first one had already moved.
    std::vector<SampleUndoRecord::RegionPlaces> places = region_places(e, split_partner(e));
    int32_t r = 1;
    // The tail goes first, so that the frame numbers of the front part still hold. Keeping 200 to
    // 600 of 1000 deletes 600 to 1000 and then 0 to 200, which leaves 400 frames.
    if (end < frames) {
        ed.selection_start = end;
        ed.selection_end = frames;
        r = SampleDeleteRange(e, undo_kind::kTrim, true);
    }
    if (r == 1 && start > 0) {
        ed.selection_start = 0;
        ed.selection_end = start;
        r = SampleDeleteRange(e, undo_kind::kTrim, true);
    }
    SampleUndoRecord& u = SampleUndo();
    if (!undo_running()) u.regions = std::move(places);
    // The two deletes each wrote their own range into the record. It has to describe the trim as a
    // whole, with the kept range in the numbers of the untrimmed file.
    u.kind = undo_kind::kTrim;
    u.undone = false;
    u.file_id = AudioFileIdOfEntry(e);
    u.start = start;
    u.length = end - start;
    ed.selection_start = 0;
    ed.selection_end = end - start;
    SampleUndoMenuTexts(" Trim");
    redraw();
    return r == 1 ? FunctionResult::Done : FunctionResult::Failed;
}

// --- Undo and Redo ---

namespace {

// Runs the command again on the selection that SampleEditorUndo has set. The gain comes from the
// record, so no value has to be asked for; kinds outside this list answer NotRun.
FunctionResult redo_function(int32_t kind) {
    switch (kind) {
    case undo_kind::kNormalize:
        return SampleNormalize();
    case undo_kind::kSilence:
        return SampleSilence();
    case undo_kind::kInvert:
        return SampleInvert();
    case undo_kind::kReverse:
        return SampleReverse();
    case undo_kind::kFadeIn:
        return SampleFadeIn();
    case undo_kind::kFadeOut:
        return SampleFadeOut();
    case undo_kind::kChangeGain:
        return SampleChangeGainApply(SampleUndo().gain);
    case undo_kind::kTrim:
        return SampleTrim();
    default:
        return FunctionResult::NotRun;
    }
}

// True when the file's length is back as it was before the edit.
bool undo_by_kind(uint8_t* e, const SampleUndoRecord& u) {
    SampleEditorState& ed = SampleEditor();
    switch (u.kind) {
    case undo_kind::kClear:
    case undo_kind::kCut:
        // For a clear the frames come back from the undo copy, for a cut from the clipboard;
        // SampleInsert chooses by the kind.
        return SampleInsert(e, u.kind, true) == 1;
    case undo_kind::kPasteInsert:
        return SampleDeleteRange(e, u.kind, true) == 1;
    case undo_kind::kPasteReplace:
    case undo_kind::kDspLength:
    case undo_kind::kDspRateLength:
        // The pasted range goes first and leaves the selection closed at its start, where the old
        // selection is then inserted from the undo copy. Its frame count comes from that copy's
        // size and not from the selection.
        return SampleDeleteRange(e, u.kind, true) == 1 && SampleInsert(e, undo_kind::kClear, true) == 1;
    case undo_kind::kTrim: {
        ed.selection_start = 0;
        ed.selection_end = SampleEditorFrames(e);
        // The trimmed rest is removed and the whole old file put in its place. The regions are not
        // adjusted on the way, because a deletion of the entire file would hit all of them.
        if (SampleDeleteRange(e, undo_kind::kTrim, false) != 1) return false;
        const bool back = SampleInsert(e, undo_kind::kClear, false) == 1;
        // The kept part began at u.start before the trim, so the regions get a shift of that many
        // frames from frame 0 on. After a trim to 200 to 600 the shift is 200.
        for (uint8_t* x : {e, split_partner(e)})
            if (x) adjust_regions(x, 0, 0, u.start);
        ed.selection_start = u.start;
        ed.selection_end = u.start + u.length;
        return back;
    }
    case undo_kind::kDsp:
    case undo_kind::kDspRate:
    case undo_kind::kDcOffset:
    case undo_kind::kPencil:
        // These edits did not change the length, so the old bytes are written back in place. The
        // answer stays false, as no region was moved and none has to return.
        undo_restore_in_place(e);
        break;
    case undo_kind::kCutCopied:
        break;
    default:
        // This test needs the kinds from kNormalize to kChangeGain to stay next to each other in
        // number.
        if (u.kind >= undo_kind::kNormalize && u.kind <= undo_kind::kChangeGain) undo_restore_in_place(e);
        break;
    }
    return false;
}

void redo_by_kind(uint8_t* e, const SampleUndoRecord& u) {
    SampleEditorState& ed = SampleEditor();
    switch (u.kind) {
    case undo_kind::kClear:
    case undo_kind::kCut:
        SampleDeleteRange(e, u.kind, true);
        break;
    case undo_kind::kPasteInsert:
        // Closes the selection to the insertion point, as the pasted frames are no longer in the
        // file.
        ed.selection_end = ed.selection_start;
        SampleInsert(e, u.kind, true);
        break;
    case undo_kind::kPasteReplace:
        // After the undo the file holds the old selection again, so the range to delete has its
        // length. If 400 frames had replaced 1000, the redo deletes 1000 and not 400.
        ed.selection_end = ed.selection_start + u.other_length;
        if (SampleDeleteRange(e, u.kind, true) == 1) SampleInsert(e, undo_kind::kPasteInsert, true);
        break;
    case undo_kind::kTrim:
        redo_function(u.kind);
        break;
    default:
        if (u.kind >= undo_kind::kNormalize && u.kind <= undo_kind::kChangeGain) redo_function(u.kind);
        break;
    }
}

} // namespace

// One level that goes back and forth: the first call reverses the last edit and the next one
// repeats it, told apart by the `undone` flag. Answers 0 when there is nothing to undo or the
// record belongs to another file.
int32_t SampleEditorUndo() {
    SampleEditorState& ed = SampleEditor();
    uint8_t* e = SampleEditorEntry();
    // A time correction undone: the audio quantize analyses the audio as it then stands.
    AudioQuantizeState& q = AudioQuantizeOf();
    if (q.active && q.processed) {
        q.processed = false;
        if (q.hooks.post) q.hooks.post(kAudioQuantizeMessage, q.file_id, 0x100);
    }
    // A copy is needed, because the edits run below write into the shared record.
    const SampleUndoRecord saved = SampleUndo();
    if (saved.kind == 0 || !e || saved.file_id != AudioFileIdOfEntry(e)) return 0;
    const bool no_redo = saved.kind == undo_kind::kDsp || saved.kind == undo_kind::kDspRate ||
                         saved.kind == undo_kind::kDcOffset || saved.kind == undo_kind::kPencil ||
                         saved.kind == undo_kind::kDspLength || saved.kind == undo_kind::kDspRateLength;
    if (saved.undone && no_redo) return 0;
    // The reversed or repeated edit takes its range from the selection, so the remembered range is
    // selected first. Some kinds change the end again.
    ed.selection_start = saved.start;
    ed.selection_end = saved.start + saved.length;
    if (!saved.undone) {
        undo_running() = true;
        const bool back = undo_by_kind(e, saved);
        undo_running() = false;
        // The reversed edit has moved the regions by rule, but those that lay in a deleted range
        // need their exact old places. These fit once the file has its old length, hence the
        // condition.
        if (back) restore_region_places(saved.regions);
        SampleUndo() = saved;
        SampleUndo().undone = true;
        // The selection covers the old sound that has come back, which may be longer or shorter
        // than the pasted one.
        if (saved.kind == undo_kind::kPasteReplace) ed.selection_end = saved.start + saved.other_length;
        if (no_redo) SampleEditorUndoReset(-1); // not redoable: the state goes
    } else {
        // Makes Trim skip its questions and its undo copy, since the copy from the first run still
        // holds the original sound and would be lost if it were saved anew.
        ed.redo_running = true;
        undo_running() = true;
        redo_by_kind(e, saved);
        undo_running() = false;
        ed.redo_running = false;
        // The repeated command has written its own record. The saved one goes back, as it also
        // carries the region places, which are not collected while undo_running is set.
        SampleUndo() = saved;
        SampleUndo().undone = false;
    }
    redraw();
    return 1;
}

} // namespace mizar::audio::files
