// Overviews of pool entries: the side table behind the entry's overview word, the companion file,
// loading, creation by reading the whole file, and the update after an edit.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "app/platform/progress_scope.h"
#include "audio/files/file_formats.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "audio/files/sample_process.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"

namespace mizar::audio::files {
namespace {

using platform::le16;
using platform::le32;
using platform::put_le32;

constexpr uint8_t kFlagRecordingFile = 0x08;
constexpr int32_t kReadPieceFrames = 32768;
constexpr uint32_t kCreateReserve = 32000;
constexpr const char* kClipAlert =
    "[1][Recording file|\"&\"|is probably clipped|(% contiguous samples).|][Continue]";

// A handle of the side table and the entry it belongs to.
struct OverviewSlot {
    app::Handle handle = nullptr;
    const song::SongArena* song = nullptr;
    int32_t id = -1;
    const uint8_t* entry = nullptr; // an entry outside the pool
};

struct OverviewState {
    // Entries refer to slots by index, so a freed slot is emptied and reused but not erased. An
    // entry word of 0 means no overview.
    std::vector<OverviewSlot> table; // entry word = slot + 1
    RecorderOverviewFn recorder;
    OverviewChangedFn changed;
};

OverviewState& State() {
    static OverviewState state;
    return state;
}

int16_t i16(const uint8_t* p) {
    return int16_t(le16(p));
}
int32_t frames_of(const uint8_t* e) {
    return int32_t(le32(e + afe::kFrames));
}
int32_t channels_of(const uint8_t* e) {
    return i16(e + afe::kChannels);
}

void set_unsaved(uint8_t* e, bool on) {
    if (on)
        e[afe::kFlags] |= afe::kFlagOverviewDirty;
    else
        e[afe::kFlags] &= uint8_t(~afe::kFlagOverviewDirty);
}

void notify_changed(int32_t id) {
    if (State().changed) State().changed(id);
}

int16_t magnitude(int16_t v) {
    return v < 0 ? int16_t(-v) : v;
}

int16_t sample_at(const uint8_t* p, int32_t i, int32_t bits) {
    // 24-bit data gives its upper two bytes.
    return bits == 24 ? int16_t(p[3 * i + 1] | p[3 * i + 2] << 8) : int16_t(p[2 * i] | p[2 * i + 1] << 8);
}

} // namespace

// --- Side table ---

namespace {

// A copied entry record (an undo step, a duplicate) carries its overview word too: a slot answers
// only the entry it was given to, so no two entries ever share, or free, one handle.
bool owns(const OverviewSlot& slot, const uint8_t* e) {
    if (!slot.handle) return false;
    const int32_t id = AudioFileIdOfEntry(e);
    // A pool entry is recognized by its id together with the current song, since ids can repeat
    // between songs. An entry outside the pool has no id and is recognized by its address.
    if (id >= 0) return slot.id == id && slot.song == song::CurrentSong();
    return slot.id < 0 && slot.entry == e;
}

OverviewSlot* slot_of(const uint8_t* e) {
    const uint32_t index = le32(e + afe::kOverview);
    auto& t = State().table;
    // A word that points past the table, for example one left over after OverviewTableClear, reads
    // as no overview.
    if (index < 1 || index > t.size()) return nullptr;
    OverviewSlot& slot = t[index - 1];
    return owns(slot, e) ? &slot : nullptr;
}

} // namespace

app::Handle OverviewOfEntry(const uint8_t* e) {
    if (!e) return nullptr;
    const OverviewSlot* slot = slot_of(e);
    return slot ? slot->handle : nullptr;
}

// Passes ownership of the handle to the caller. The entry's words are cleared even if the slot
// belongs to another entry, so a copied record loses its borrowed reference while the real owner
// keeps the handle.
app::Handle OverviewTakeFromEntry(uint8_t* e) {
    if (!e) return nullptr;
    app::Handle h = nullptr;
    if (OverviewSlot* slot = slot_of(e)) {
        h = slot->handle;
        *slot = OverviewSlot{};
    }
    put_le32(e + afe::kOverview, 0);
    put_le32(e + afe::kOverviewSize, 0);
    return h;
}

// Takes ownership of image and frees the previous handle, unless it is the same one. A null image
// just removes the overview.
void OverviewSetEntry(uint8_t* e, app::Handle image) {
    if (!e) return;
    if (app::Handle old = OverviewTakeFromEntry(e); old && old != image) app::HandleFree(old);
    if (!image) return;
    auto& t = State().table;
    auto free_slot = std::find_if(t.begin(), t.end(), [](const OverviewSlot& s) { return !s.handle; });
    // The index is worked out before the table can grow, because emplace_back may invalidate the
    // iterator. With no free slot, it equals the old size and so names the new slot.
    size_t index = size_t(free_slot - t.begin());
    if (free_slot == t.end()) t.emplace_back();
    const int32_t id = AudioFileIdOfEntry(e);
    t[index] = OverviewSlot{image, song::CurrentSong(), id, id < 0 ? e : nullptr};
    put_le32(e + afe::kOverview, uint32_t(index + 1));
    put_le32(e + afe::kOverviewSize, app::HandleGetSize(image));
}

void OverviewDisposeEntry(uint8_t* e) {
    OverviewSetEntry(e, nullptr);
}

void OverviewTableClear() {
    for (const OverviewSlot& s : State().table)
        if (s.handle) app::HandleFree(s.handle);
    State().table.clear();
}

void SetRecorderOverviewHook(RecorderOverviewFn fn) {
    State().recorder = std::move(fn);
}
void SetOverviewChangedHook(OverviewChangedFn fn) {
    State().changed = std::move(fn);
}

// --- Companion file ---

bool OverviewCompanionSpec(const app::FileSpec& audio, app::FileSpec* companion) {
    std::string name = audio.name;
    app::OverviewFileName(name);
    // An unchanged name would make the companion the audio file itself, which a save would then
    // overwrite and a failed size check would delete.
    if (name == audio.name) return false;
    if (companion) *companion = app::FileSpec{audio.volume, audio.folder, name};
    return true;
}

app::Handle OverviewReadCompanion(const app::FileSpec& audio, int32_t frames) {
    app::FileSpec companion;
    if (!OverviewCompanionSpec(audio, &companion)) return nullptr;
    app::Handle h = app::OpenOverviewFile(audio, uint32_t(frames));
    if (h && int32_t(app::HandleGetSize(h)) != OverviewByteSize(frames)) {
        // A companion of the right count but the wrong size is damaged: build anew.
        app::HandleFree(h);
        app::FileDeleteSpec(companion);
        h = nullptr;
    }
    return h;
}

int32_t OverviewWriteCompanion(app::Handle image, const app::FileSpec& audio, int32_t frames) {
    if (!image || app::HandleGetSize(image) < uint32_t(kOverviewHeaderBytes))
        return app::kInvalidParameterErr;
    if (!OverviewCompanionSpec(audio, nullptr)) return app::kBadNameErr;
    uint8_t* p = app::HandleData(image);
    // The second header word is put back after the write, so saving leaves it in memory as it was.
    // The data pointer is fetched again there because the handle isn't locked during the write.
    const uint32_t reserved = le32(p + 4);
    const int32_t err =
        app::WriteOverviewFile(audio, image, uint32_t(frames), uint32_t(OverviewByteSize(frames)));
    put_le32(app::HandleData(image) + 4, reserved);
    return err;
}

int32_t OverviewSave(app::Handle image, const app::FileSpec& spec, const uint8_t* e) {
    if (!image || app::HandleGetSize(image) < uint32_t(kOverviewHeaderBytes))
        return app::kInvalidParameterErr;
    // Without an entry the frame count comes from the first word of the image.
    const int32_t frames = e ? frames_of(e) : int32_t(le32(app::HandleData(image)));
    return OverviewWriteCompanion(image, spec, frames);
}

int32_t OverviewSaveIfChanged(uint8_t* e) {
    if (!e || !(e[afe::kFlags] & afe::kFlagOverviewDirty)) return 0;
    app::Handle h = OverviewOfEntry(e);
    if (!h || !e[afe::kOnline] || (e[afe::kFlags] & afe::kFlagBackground)) return 0;
    // An image whose size doesn't fit the file's present length isn't saved. The unsaved mark is
    // cleared only after a successful write, so a skipped or failed save can be tried again.
    const uint32_t size = uint32_t(OverviewByteSize(std::max(frames_of(e), 0), channels_of(e)));
    if (app::HandleGetSize(h) != size || le32(e + afe::kOverviewSize) != size) return 0;
    app::FileSpec spec;
    AudioFileGetSpec(spec, e);
    if (spec.name.empty() || OverviewSave(h, spec, e) != 0) return 0;
    set_unsaved(e, false);
    return 1;
}

// --- Reading frames as 16-bit samples ---

int32_t OverviewReadFrames16(uint8_t* e, int16_t* dest, int32_t start, int32_t frames) {
    // For a stereo file dest receives both channels interleaved and needs room for twice as many
    // samples as frames.
    if (frames <= 0) return 0;
    const int32_t channels = channels_of(e);
    if (channels != 2) return AudioFileReadFrames(e, dest, start, frames, 16, 0);
    const int32_t bits = i16(e + afe::kBits), width = AudioSampleBytes(bits);
    if (width == 0) return -50;
    std::vector<uint8_t> raw(size_t(frames) * 2 * size_t(width));
    // A frame holds two samples, so frame 100 of a 24-bit file starts 600 bytes into the data.
    const int64_t offset = int64_t(le32(e + afe::kDataOffset)) + int64_t(start) * 2 * width;
    if (int32_t err = AudioFileRawRead(e, raw.data(), offset, uint32_t(raw.size())); err != 0) return err;
    // The raw read delivers the file's byte order, so the swap has to come before the bit
    // conversion.
    if (AudioFileNeedsConversion(e)) SampleBufferSwapBytes(raw.data(), frames * 2, bits);
    SampleBufferConvertBits(dest, raw.data(), frames * 2, 16, bits, 0);
    return 0;
}

// --- Creation ---

void OverviewBuildDone(OverviewBuildState* st, uint8_t* e, bool aborted, int32_t result) {
    if (!st || !e) return;
    if (aborted) {
        set_unsaved(e, false);
    } else if (result > 0) {
        OverviewBuildFinish(st, st->target);
        set_unsaved(e, true);
        const bool hit = st->file_high >= 32767 || st->file_low <= -32767;
        // The alert needs a recording file with clip checking on, a peak at full scale and at
        // least one clipped run outside the first three length classes. Short runs alone don't
        // raise it.
        const int32_t short_runs = st->runs_by_length[0] + st->runs_by_length[1] + st->runs_by_length[2];
        if ((e[afe::kFlags] & kFlagRecordingFile) && st->clip_check && hit &&
            st->runs_counted != short_runs) {
            const std::string name = AudioEntryName(e);
            app::ShowAlertFormatted(1, kClipAlert, {name.c_str(), OverviewLongestClipClass(*st)});
        }
    } else {
        set_unsaved(e, false);
    }
    if (result != 0) notify_changed(st->file_id);
}

namespace {

// The progress of a pass run in the foreground; a queued pass shows its status window instead.
app::ProgressScope* g_build_progress = nullptr;

int16_t build_block(void* samples, int32_t count, void* state, int32_t) {
    auto* st = static_cast<OverviewBuildState*>(state);
    const int32_t r = OverviewBuildBlock(static_cast<const int16_t*>(samples), count, st);
    if (g_build_progress)
        app::ProgressScopeUpdate(*g_build_progress, st->samples_done, st->samples_total,
                                 "Creating Overview for", {}, 0);
    return int16_t(r);
}
void build_done(void* state, uint8_t* e, int32_t aborted, int32_t result) {
    OverviewBuildDone(static_cast<OverviewBuildState*>(state), e, aborted != 0, result);
}

} // namespace

// Returns the image to the caller without attaching it to the entry. When the pass is queued, the
// handle comes back before it is filled, and OverviewBuildDone finishes it later. A file without
// frames gives null, because the pass fails on an empty range.
app::Handle OverviewCreate(uint8_t* e, bool clip_check, int32_t request) {
    if (!e) return nullptr;
    app::Handle old = OverviewTakeFromEntry(e);
    if (le32(e + afe::kType) == kTypeDrfi) {
        if (old) app::HandleFree(old);
        return State().recorder ? State().recorder(e, request) : nullptr;
    }
    const int32_t frames = std::max(frames_of(e), 0);
    const int32_t channels = channels_of(e) == 2 ? 2 : 1;
    const int32_t size = OverviewByteSize(frames);
    app::Handle h = old;
    // An old image of the right size is reused as the target; otherwise a new one is allocated.
    if (h && int32_t(app::HandleGetSize(h)) != size) {
        app::HandleFree(h);
        h = nullptr;
    }
    if (!h) {
        // The reserve proves there is room to spare before the pass begins.
        h = app::HandleAllocClear(uint32_t(size) + kCreateReserve);
        if (!h) return nullptr;
        app::HandleSetSize(h, uint32_t(size));
    }
    OverviewBuildState st;
    OverviewBuildInit(&st, h, frames, channels);
    st.file_id = AudioFileIdOfEntry(e);
    st.clip_check = clip_check ? 1 : 0;
    // Whole file, read as 16 bits with both channels together, no partner, no write-back.
    const uint32_t options = sp::kWholeFile | sp::kRead | sp::kDepth16 | sp::kFrames | sp::kNoPartner |
                             sp::kBackground | sp::kNoEscape;
    app::ProgressScope progress;
    app::ProgressScope* outer = g_build_progress;
    // progress is a local object, so the global pointer must not outlive this call. The earlier
    // value is put back afterwards, which lets creations nest.
    g_build_progress = SampleProcessSettingsOf().background ? nullptr : &progress;
    static const std::string kTitle = "Creating Overview for";
    const int32_t result =
        SampleProcessRun(e, build_block, &st, nullptr, kTitle, options, 0, sizeof st, build_done, kTitle, 0);
    g_build_progress = outer;
    if (result > 0) return h;
    app::HandleFree(h);
    return nullptr;
}

// --- Loading ---

int32_t OverviewLoadData(uint8_t* e, const app::FileSpec& spec, app::Handle supplied, bool clip_check,
                         int32_t request) {
    if (!e) return 0;
    OverviewDisposeEntry(e);
    const int32_t frames = std::max(frames_of(e), 0);
    // The sources are tried in order: the companion file, the supplied image, then a full build
    // from the audio. For a valid entry, supplied is either attached or freed here, so the caller
    // must not use it as its own afterwards.
    app::Handle h = OverviewReadCompanion(spec, frames);
    if (!h && supplied) {
        OverviewTakeSupplied(supplied, frames);
        // A supplied image isn't in a companion file yet, so it is marked for saving.
        set_unsaved(e, true);
        h = supplied;
    } else if (supplied) {
        app::HandleFree(supplied); // the companion holds the saved image
    }
    if (!h) h = OverviewCreate(e, clip_check, request);
    OverviewSetEntry(e, h);
    return h ? int32_t(app::HandleGetSize(h)) : 0;
}

void OverviewLoad(uint8_t* e, app::Handle supplied, bool load, bool clip_check) {
    if (!e) return;
    const bool was_open = int16_t(le16(e + afe::kFileRef)) > 0;
    app::FileSpec spec;
    AudioFileGetSpec(spec, e);
    if (!was_open && AudioFileOpen(e) != 0) {
        AudioFileClose(e);
        if (supplied) app::HandleFree(supplied);
        return;
    }
    if (load || supplied) OverviewLoadData(e, spec, supplied, clip_check, 1);
    // Set once the file could be opened, even if no overview was asked for. OverviewSaveIfChanged
    // skips entries without this mark.
    e[afe::kOnline] = 1;
    if (!was_open) AudioFileClose(e);
}

// --- Update after an edit ---

void OverviewUpdateBlock(OverviewUpdateState* st, const void* samples, int32_t count) {
    if (!st || !samples || count <= 0) return;
    uint8_t* e = st->entry ? st->entry : AudioFileById(st->file_id);
    app::Handle h = e ? OverviewOfEntry(e) : nullptr;
    if (!h) return;
    app::HandleLock(h);
    uint8_t* image = app::HandleData(h);
    const int32_t size = int32_t(app::HandleGetSize(h));
    put_le32(e + afe::kOverviewSize, uint32_t(size));
    const auto* in = static_cast<const uint8_t*>(samples);
    const int32_t bits = st->bits == 24 ? 24 : 16;
    const bool stereo_file = channels_of(e) == 2;
    // When both channels come together, count and position are in samples, and the high byte of a
    // pair stands for the left peak and the low byte for the negated right peak.
    const bool both = stereo_file && st->channel == 0;
    // Frames of the block before the position, read back so its pair covers the whole block.
    const int32_t frame = both ? st->position / 2 : st->position;
    // With N frames per pair, frame 2N + 5 belongs to the third pair, 4 bytes past the header, and
    // 5 frames before it have to be included.
    int32_t addr = kOverviewHeaderBytes + 2 * (frame / kOverviewFramesPerPair);
    // Only the first call reads earlier frames back. Later calls carry low, high and block_count
    // over from the call before, which works only if the position follows on without a gap.
    if (st->continuation == 0) {
        st->low = st->high = 0;
        const int32_t back = frame % kOverviewFramesPerPair;
        st->block_count = int16_t(back);
        if (back > 0) {
            std::vector<int16_t> prior(size_t(back) * 2);
            const int32_t err = both ? OverviewReadFrames16(e, prior.data(), frame - back, back)
                                     : AudioFileReadFrames(e, prior.data(), frame - back, back, 16,
                                                           stereo_file ? st->channel : 0);
            if (err == 0) {
                for (int32_t i = 0; i < back; ++i) {
                    if (both) {
                        st->high = std::max(st->high, magnitude(prior[size_t(2 * i)]));
                        st->low = std::min(st->low, int16_t(-magnitude(prior[size_t(2 * i + 1)])));
                    } else {
                        const int16_t s = prior[size_t(i)];
                        // low starts at 0 and only falls, high starts at 0 and only rises, so a
                        // sample can't change both and the else is enough.
                        if (s > st->high)
                            st->high = s;
                        else if (s < st->low)
                            st->low = s;
                    }
                }
            }
        }
    }
    auto write = [&]() {
        // A pair beyond the end of the image is dropped, so samples past its length can't write
        // outside it.
        if (addr + 2 > size) return;
        // A single channel of a stereo file touches just its own byte, so the left and right
        // passes can fill the same pair one after the other. With a low of -9000 and a high of
        // 7000, the left byte is made from 9000 and the right one from -9000.
        if (stereo_file && st->channel == 1)
            image[addr + 1] = uint8_t(OverviewRound(std::max(st->high, magnitude(st->low))));
        else if (stereo_file && st->channel == 2)
            image[addr] = uint8_t(OverviewRound(std::min(st->low, int16_t(-magnitude(st->high)))));
        else {
            image[addr] = uint8_t(OverviewRound(st->low));
            image[addr + 1] = uint8_t(OverviewRound(st->high));
        }
    };
    const int32_t step = both ? 2 : 1;
    for (int32_t i = 0; i + step <= count; i += step) {
        if (both) {
            st->high = std::max(st->high, magnitude(sample_at(in, i, bits)));
            st->low = std::min(st->low, int16_t(-magnitude(sample_at(in, i + 1, bits))));
        } else {
            const int16_t s = sample_at(in, i, bits);
            if (s > st->high)
                st->high = s;
            else if (s < st->low)
                st->low = s;
        }
        if (++st->block_count == kOverviewFramesPerPair) {
            write();
            addr += 2;
            st->block_count = 0;
            st->low = st->high = 0;
        }
    }
    // A block the input ends inside is written as it stands; the next call continues it.
    if (st->block_count > 0) write();
    app::HandleUnlock(h);
    set_unsaved(e, true);
}

int32_t OverviewUpdateStep(const void* samples, int32_t count, OverviewUpdateState* st) {
    OverviewUpdateBlock(st, samples, count);
    // The position advances in the caller's unit, which is samples when both channels come
    // together and frames otherwise.
    st->position += count;
    st->continuation = 1;
    return 1;
}

namespace {

// The other half of a stereo file: an interleaved file is its own partner.
uint8_t* partner_of(uint8_t* e) {
    if (channels_of(e) == 2) return e;
    const int32_t p = int32_t(le32(e + afe::kPartner));
    if (p <= 4) return nullptr;
    uint8_t* pe = AudioFileById(p - 4);
    return pe && pe != e && int8_t(pe[afe::kSelection]) >= 0 ? pe : nullptr;
}

// One channel's pass over [first, last) frames of the file.
int32_t update_pass(uint8_t* e, int32_t first, int32_t last, int32_t channel) {
    // An entry without an overview isn't an error, and its file isn't opened.
    if (!OverviewOfEntry(e)) return 0;
    OverviewUpdateState st;
    st.entry = e;
    st.file_id = AudioFileIdOfEntry(e);
    st.position = first;
    st.bits = 16;
    st.channel = channel;
    const bool was_open = int16_t(le16(e + afe::kFileRef)) > 0;
    int32_t err = was_open ? 0 : AudioFileOpen(e);
    std::vector<int16_t> piece(static_cast<size_t>(kReadPieceFrames));
    for (int32_t at = first; at < last && err == 0;) {
        const int32_t n = std::min(kReadPieceFrames, last - at);
        // The channel matters for an interleaved file alone. The files of a split pair are read
        // whole, and each has its own image with both bytes of a pair in use.
        err = AudioFileReadFrames(e, piece.data(), at, n, 16, channels_of(e) == 2 ? channel : 0);
        if (err == 0) OverviewUpdateStep(piece.data(), n, &st);
        at += n;
    }
    if (!was_open) AudioFileClose(e);
    // Clearing the mark keeps OverviewSaveIfChanged from storing an image that was updated only in
    // part.
    if (err != 0) set_unsaved(e, false);
    notify_changed(st.file_id);
    return err == 0 ? 1 : -1;
}

} // namespace

int32_t OverviewUpdateRange(uint8_t* e, int32_t start, int32_t length) {
    if (!e) return 0;
    const int32_t frames = std::max(frames_of(e), 0);
    // The range is widened to whole pairs and then cut at the end of the file. With N frames per
    // pair, start N + 1 and length 1 cover the frames from N to 2N. The end is computed in 64 bits
    // so that a large start plus length can't overflow.
    const int32_t first = std::clamp(start, 0, frames) / kOverviewFramesPerPair * kOverviewFramesPerPair;
    const int64_t end = (int64_t(std::max(start, 0)) + std::max(length, 0) + kOverviewFramesPerPair - 1) /
                        kOverviewFramesPerPair * kOverviewFramesPerPair;
    const int32_t last = int32_t(std::min<int64_t>(end, frames));
    if (last <= first) return 0;
    uint8_t* partner = partner_of(e);
    // On an interleaved file the partner is the same entry, so this updates the right byte and the
    // next call the left one. The result reports the second call only.
    if (partner && OverviewOfEntry(partner)) update_pass(partner, first, last, 2);
    return update_pass(e, first, last, partner ? 1 : 0);
}

void SampleEditorRecreateOverviews(uint8_t* e) {
    if (!e) return;
    // OverviewCreate runs first and takes the old image out of the entry, so OverviewSetEntry
    // finds nothing to free, even when that image was reused. If the creation fails, the entry is
    // left without an overview.
    OverviewSetEntry(e, OverviewCreate(e, false, 1));
    if (uint8_t* partner = partner_of(e); partner && partner != e)
        OverviewSetEntry(partner, OverviewCreate(partner, false, 1));
}

int32_t OverviewUpdateToEnd(uint8_t* e, int32_t start) {
    return e ? OverviewUpdateRange(e, start, frames_of(e) - start) : 0;
}

} // namespace mizar::audio::files
