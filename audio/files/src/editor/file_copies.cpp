/*
 * Writes stretches of a pool entry's sound data into new files, changing file type, byte order and
 * sample depth on the way. AudioCopyFrames is the loop that moves the frames; AudioCopyData,
 * SaveRegionAsFile and SaveSelectionAs lead to it in one order: open the source, create the file,
 * copy, close, and delete the new file if a step after its creation failed. SaveACopyAs hands
 * whole files to SaveCopyOfFile instead. A saved file can then join the pool through
 * AddAudioFileToPool, which recognizes a split pair by its names. The two save commands take their
 * entry and selection from the shared sample editor session.
 */
#include "audio/files/file_copies.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "app/platform/error_reports.h"
#include "app/platform/progress_scope.h"
#include "audio/engine/file_names.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/backups.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "audio/files/pool_services.h"
#include "audio/files/sample_editor_session.h"
#include "audio/files/sample_format.h"
#include "audio/files/sample_process.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::files {

namespace {

using platform::le16;
using platform::le32;

constexpr int32_t kCopyBufferBytes = 0x80000, kProgressBytes = 0x500000;
// A region name cut to 22 plus a suffix of at most four characters (".999") is 26 long, below the
// 28 that AudioCopyData asks for before it adds an extension.
constexpr size_t kRegionNameCut = 22, kNameLimit = 31, kExtensionRoom = 28;
constexpr int kNamingTries = 1000;
constexpr uint16_t kShowEntryMessage = 68;

int16_t i16(const uint8_t* p) {
    return int16_t(le16(p));
}

// Whether a new file of this type and depth keeps its samples in other than the program's order
// (the pool's own rule for the files it reads).
bool file_order_differs(uint32_t type, int32_t bits) {
    return type == kTypeAiff || type == kTypeRaw || type == kTypeSfil || (type == kTypeWave && bits == 8);
}

// A buffer of the largest size memory gives, halving from `want` down to one frame.
struct CopyBuffer {
    std::unique_ptr<uint8_t[]> data;
    int32_t size = 0;
    CopyBuffer(int32_t want, int32_t least) {
        // The nothrow form gives null instead of throwing, so a failed size just leads to the next
        // half. If even `least` can't be had, data stays null and size stays 0, which the user of
        // the buffer must check.
        for (int32_t n = want; n >= least && !data; n /= 2) {
            data.reset(new (std::nothrow) uint8_t[size_t(n)]);
            if (data) size = n;
        }
    }
};

// Opens the entry's file for the copy when it is not open; closes it again at the end.
struct SourceOpen {
    uint8_t* entry;
    bool opened = false;
    int32_t error = 0;
    explicit SourceOpen(uint8_t* e) : entry(e) {
        // A positive file reference means somebody else has the file open. It is then used as it
        // is and left open, because `opened` stays false.
        if (int16_t(le16(e + afe::kFileRef)) <= 0) {
            error = AudioFileOpen(e);
            opened = error == 0;
        }
    }
    ~SourceOpen() {
        if (opened) AudioFileClose(entry);
    }
};

// Null means the entry stands alone. AudioFilePartner may answer with the entry itself, and that
// counts as having no partner.
uint8_t* split_partner(uint8_t* e) {
    uint8_t* p = AudioFilePartner(e);
    return p == e ? nullptr : p;
}

// The platform call answers 0 for a file that exists, so the sense is turned round here.
bool file_exists(const app::FileSpec& s) {
    return AudioFileExists(s) == 0;
}

// The name of naming try k: the region name cut, numbered from the second try, '.' made '_',
// then made a legal file name.
std::string try_name(const std::string& region_name, int k) {
    std::string name = region_name.substr(0, kRegionNameCut);
    if (k > 0) name += "." + std::to_string(k);
    if (name.size() > kNameLimit) name.resize(kNameLimit);
    // The extension is added after this step, so its own dot survives. For example "Kick.v2" at
    // try 3 becomes "Kick.v2.3" and then "Kick_v2_3".
    std::replace(name.begin(), name.end(), '.', '_');
    FileNameSanitize(name, 0);
    if (name.empty()) name = "Region" + (k > 0 ? "_" + std::to_string(k) : std::string());
    return name;
}

// The region's name for a copy of a whole file: its name without the type's extension.
std::string whole_file_name(const uint8_t* e) {
    std::string name = AudioEntryName(e);
    AudioFileTypeMatchExtension(name, 5);
    return name;
}

// Zeroes the reference so that it can't be closed twice. Callers keep the result, since a close
// can fail after all writes went well, but an earlier copy error takes precedence over it.
int32_t close_file(app::FileRef& ref) {
    const int32_t err = ref > 0 ? app::FileClose(ref) : 0;
    ref = 0;
    return err;
}

} // namespace

// Copies `frames` frames from frame `start` to byte `data_offset` of an open destination; `bits` 0
// keeps the source's depth. The entry's file must be open, and the caller must have checked that
// the range lies within the file, as just negative values are refused here. On an error the
// destination is left partly written and still open, and closing and deleting it is the caller's
// task.
int32_t AudioCopyFrames(uint8_t* e, int32_t start, int32_t frames, app::FileRef destination,
                        int64_t data_offset, uint32_t type, int32_t bits) {
    const int32_t from_bits = i16(e + afe::kBits), channels = std::max<int32_t>(1, i16(e + afe::kChannels));
    if (bits == 0) bits = from_bits;
    const int32_t from_width = AudioSampleBytes(from_bits), to_width = AudioSampleBytes(bits);
    if (from_width == 0 || to_width == 0 || start < 0 || frames < 0) return -50;
    const bool from_swap = AudioFileNeedsConversion(e), to_swap = file_order_differs(type, bits);
    // With equal depth and equal byte order the bytes go through untouched, even if that order
    // isn't the program's own.
    const bool plain = from_bits == bits && from_swap == to_swap;
    const int32_t widest = std::max(from_width, to_width) * channels;
    CopyBuffer buffer(kCopyBufferBytes, widest);
    if (!buffer.data) return -108;
    // Conversion happens in place, so a piece must fit at its wider depth. Stereo going from 2 to
    // 3 bytes a sample needs 6 bytes a frame: a full buffer of 524288 bytes holds 87381 frames,
    // read as 349524 bytes and written as 524286.
    const int32_t per_piece = buffer.size / widest;
    const int64_t total_bytes = int64_t(frames) * from_width * channels;
    app::ProgressScope progress(total_bytes >= kProgressBytes);
    const std::string name = AudioEntryName(e);
    // Offsets are 64-bit because start times the frame width can pass the 32-bit range.
    int64_t read_at = int64_t(le32(e + afe::kDataOffset)) + int64_t(start) * from_width * channels;
    int64_t write_at = data_offset;
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(per_piece, frames - done), samples = n * channels;
        uint8_t* p = buffer.data.get();
        int32_t err = AudioFileRawRead(e, p, read_at, uint32_t(samples * from_width));
        if (err != 0) return err;
        if (!plain) {
            // The order is fixed: the depth conversion works on samples in the program's byte
            // order, so the source is swapped before it at the old depth and the result after it
            // at the new one.
            if (from_swap) SampleBufferSwapBytes(p, samples, from_bits);
            SampleBufferConvertBits(p, p, samples, bits, from_bits, 0);
            if (to_swap) SampleBufferSwapBytes(p, samples, bits);
        }
        if ((err = app::FileWriteAt(destination, p, write_at, uint32_t(samples * to_width))) != 0) return err;
        read_at += int64_t(samples) * from_width;
        write_at += int64_t(samples) * to_width;
        done += n;
        if (progress.shown)
            app::ProgressScopeUpdate(progress, done, frames, "Copy Audio Data", name.c_str(), 0);
    }
    return 0;
}

// Copies a region, or the whole file when `region` is null, into a new file of the entry's own
// depth and rate. The extensions ask for extra frames before and after the region and return what
// was granted. They are written back before the final range check, so they may have changed even
// when the result is -50. For a split pair just this entry's file is written; the partner's name
// is handed back for a call of its own.
int32_t AudioCopyData(uint8_t* e, uint32_t type, const uint8_t* region, int32_t* start_extension,
                      int32_t* length_extension, app::FileSpec* destination,
                      app::FileSpec* partner_destination, bool use_given_name) {
    if (!e || !destination) return -50;
    const int32_t frames = int32_t(le32(e + afe::kFrames));
    int32_t region_start = 0, region_length = frames;
    std::string region_name = whole_file_name(e);
    if (region) {
        region_start = int32_t(le32(region + arg::kStart));
        region_length = int32_t(le32(region + arg::kLength));
        region_name = AudioRegionName(region);
    }
    int32_t before = start_extension ? std::max(0, *start_extension) : 0;
    int32_t start = region_start - before, count = region_length + before;
    // Room asked for before frame 0 is given up. With a region at 100 and 300 frames wanted before
    // it, start is -200: count loses 200, start becomes 0 and the extension granted is 100.
    if (start < 0) {
        count += start;
        start = 0;
        before = region_start;
    }
    if (length_extension) {
        // In a file of 1000 frames, a region at 100 of length 800 with 100 frames before it gives
        // count 900. Asking for 300 after it makes 1200, which is cut to 1000, and the extension
        // returned is 1000 - 100 - 800 = 100. A region that itself passes the file's end gives a
        // negative extension.
        count += std::max(0, *length_extension);
        // What reaches past the file is cut off, and the extension says what was kept.
        if (int64_t(start) + count > frames) count = frames - start;
        *length_extension = count - before - region_length;
    }
    if (start_extension) *start_extension = before;
    // Without a length extension nothing has been trimmed at the end, so a region reaching past
    // the file is refused here.
    if (count < 0 || start > frames || int64_t(start) + count > frames) return -50;

    uint8_t* partner = split_partner(e);
    if (use_given_name) {
        if (destination->name.empty()) return -50;
    } else {
        // The copy goes into the source's own folder, under the first free name made from the
        // region's name.
        app::FileSpec own;
        AudioFileGetSpec(own, e);
        const AudioFileType* t = AudioFileTypeRecord(type);
        const bool left = e[afe::kSide] == 0;
        app::FileSpec other;
        for (int k = 0; k < kNamingTries; ++k) {
            std::string name = try_name(region_name, k), other_name = name;
            if (name.size() < kExtensionRoom) {
                if (!partner) {
                    name += t->mono;
                } else {
                    name += left ? t->left : t->right;
                    other_name += left ? t->right : t->left;
                }
            }
            *destination = app::FileSpec{own.volume, own.folder, name};
            other = app::FileSpec{own.volume, own.folder, other_name};
            // Both halves of a pair must be free under the same try, otherwise the two sides would
            // end up with different numbers.
            if (!file_exists(*destination) && !(partner && file_exists(other))) break;
        }
        if (partner && partner_destination) *partner_destination = other;
    }

    // Opened before the destination is created, so a source that can't be opened leaves no empty
    // file behind.
    SourceOpen source(e);
    if (source.error != 0) return source.error;
    app::FileRef ref = 0;
    int32_t header = 0;
    // The creation call fills in `header`, the byte offset at which the frames are then written.
    int32_t err = app::FileCreateAudio(*destination, ref, count, le32(e + afe::kRate), type, false,
                                       i16(e + afe::kBits), i16(e + afe::kChannels), &header);
    if (err != 0) return err;
    err = AudioCopyFrames(e, start, count, ref, header, type, 0);
    const int32_t closed = close_file(ref);
    if (err == 0) err = closed;
    // A half-written file must not stay behind looking like a finished copy.
    if (err != 0) app::FileDeleteWithOverview(*destination);
    return err;
}

// Cutting to 27 leaves four of the 31 characters in kNameLimit for the extension. The name is
// changed in place.
void AppendChannelExtension(std::string& name, const uint8_t* e) {
    if (name.size() > 27) name.resize(27);
    name += AudioFileTypeExtension(-1, e);
}

// Adds a file, or both halves of a split pair, and makes what was added the pool's whole
// selection. Returns the id of the file named by `spec`, or a negative value. `partner_id`
// receives the other half's id and stays -1 for a single file or a failure.
int32_t AddAudioFileToPool(const app::FileSpec& spec, uint32_t type, int32_t* partner_id, bool show) {
    if (partner_id) *partner_id = -1;
    // The other half of a split pair is the same name with the other side's extension.
    std::string stem = spec.name;
    // The match takes the extension off `stem` and gives a side number: half of it is the row in
    // the type table, and an odd number is the right side. A 5 thus means row 2, right.
    const int32_t side = AudioFileTypeMatchExtension(stem, 1);
    int32_t id = -1, other = -1;
    if (side >= 0) {
        const AudioFileType& t = AudioFileTypeTable()[side / 2];
        const app::FileSpec left{spec.volume, spec.folder, stem + t.left},
            right{spec.volume, spec.folder, stem + t.right};
        // The pair is added as such just when both files are on disk and neither is in the pool
        // yet. In other cases the named file is added alone below.
        if (file_exists(left) && file_exists(right) && AudioFileFindSame(left) < 0 &&
            AudioFileFindSame(right) < 0) {
            const int32_t left_id = AudioFileAddSplitPair(left, right);
            if (left_id < 0) return -1;
            // The partner field holds the partner's id plus 4, so a stored 7 means id 3.
            const int32_t right_id = int32_t(le32(AudioFileById(left_id) + afe::kPartner)) - 4;
            id = (side & 1) ? right_id : left_id;
            other = (side & 1) ? left_id : right_id;
        }
    }
    if (id < 0) id = AudioPoolAddFile(spec, type, 0, false);
    if (id < 0) return id;
    // Clearing comes first, since it would also wipe the marks set on the new entries.
    AudioDeselectAll();
    AudioFileById(id)[afe::kSelection] = 1;
    if (other >= 0) {
        AudioFileById(other)[afe::kSelection] = 1;
        if (partner_id) *partner_id = other;
    }
    AudioPoolResort(-1, true);
    if (show) AudioPoolPost(kShowEntryMessage, id);
    return id;
}

// Lives for the whole run and is handed out by reference, so callers can read or reset it.
// SaveRegionAsFile sets it once creation has been tried, to 0 on success; its earlier returns, for
// a bad range or a source that won't open, leave the former value.
int32_t& SaveRegionLastError() {
    static int32_t error = 0;
    return error;
}

// Saves `length` frames from `start` of a pool file, with its depth and channels kept. The range
// is given by the caller and `region_index` plays no part. Bit 0 of `flags` is passed on to the
// file's creation.
int32_t SaveRegionAsFile(const app::FileSpec& spec, uint32_t type, int32_t file_id, int32_t region_index,
                         int32_t start, int32_t length, int32_t flags, bool add_to_pool) {
    (void)region_index;
    uint8_t* e = AudioFileById(file_id);
    if (!e || start < 0 || length < 0 || int64_t(start) + length > int64_t(le32(e + afe::kFrames)))
        return -50;
    SourceOpen source(e);
    if (source.error != 0) return source.error;
    app::FileRef ref = 0;
    int32_t header = 0;
    int32_t err = app::FileCreateAudio(spec, ref, length, le32(e + afe::kRate), type, (flags & 1) != 0,
                                       i16(e + afe::kBits), i16(e + afe::kChannels), &header);
    if (err == 0) {
        err = AudioCopyFrames(e, start, length, ref, header, type, 0);
        const int32_t closed = close_file(ref);
        if (err == 0) err = closed;
        if (err != 0) app::FileDeleteWithOverview(spec);
    }
    SaveRegionLastError() = err;
    // A cancel is returned without an alert, a full disk gets its own alert, and other errors are
    // reported with the file's name. By then a file that failed during copying is already deleted.
    if (err == app::kUserCancelled) return err;
    if (err == app::kDiskFullErr) {
        app::ShowDiskFullAlert(spec.folder, "to save region(s).");
        return err;
    }
    if (err != 0) {
        app::ReportFileErrorWithName(err, spec);
        return err;
    }
    // The save counts as done even if the pool doesn't take the file: that result is not looked
    // at.
    if (add_to_pool) AddAudioFileToPool(spec, type, nullptr, true);
    return 0;
}

namespace {

// The order is a contract: the dialog's format is an index into this list, and format_type turns 0
// into WAVE and 1 into AIFF.
const std::vector<app::AudioFileType>& save_types() {
    static const std::vector<app::AudioFileType> types = {{kTypeWave, "Wave", {".wav"}},
                                                          {kTypeAiff, "AIFF", {".aif"}}};
    return types;
}

// The save dialog of the editor's copies: the spec, the format (0 'WAVE', 1 'AIFF') and the byte
// depth (0 keeps the file's).
bool ask_save(app::FileSpec& spec, int32_t& format, int32_t& bytes, const std::string& title) {
    SampleEditorSession& s = SampleEditorSessionOf();
    // A session can put its own function in place of the dialog. That function may choose a byte
    // depth, which the dialog below can't, so the depth is 0 there.
    if (s.ask_save) return s.ask_save(spec, format, bytes, title);
    bytes = 0;
    return app::AskSaveAudioFiles(spec, format, save_types(), title);
}

uint32_t format_type(int32_t format) {
    return format == 1 ? kTypeAiff : kTypeWave;
}

// Letter case is ignored, so "Kick.wav" and "kick.wav" in one folder count as the same file, as
// they are on a file system that ignores case. An empty name in `b` compares the folders alone.
bool same_location(const app::FileSpec& a, const app::FileSpec& b) {
    auto lower = [](std::string s) {
        for (char& c : s)
            c = char(std::tolower(uint8_t(c)));
        return s;
    };
    return lower(a.folder) == lower(b.folder) && (b.name.empty() || lower(a.name) == lower(b.name));
}

} // namespace

// Saves the editor's selection, for a pair as two files. Returns 1 when saved, 0 when there was
// nothing to do or the dialog was cancelled, and otherwise the error.
int32_t SaveSelectionAs(int32_t query) {
    SampleEditorSession& s = SampleEditorSessionOf();
    uint8_t* e = SampleEditorEntry();
    const SampleEditorState& ed = SampleEditor();
    const int32_t frames = e ? SampleEditorFrames(e) : 0;
    const int32_t start = std::clamp(ed.selection_start, 0, frames),
                  end = std::clamp(ed.selection_end, 0, frames);
    // With bit 0x100 set the call just tells whether the command is available and changes nothing.
    if (query & 0x100) return e && s.active && end > start ? 1 : 0;
    if (!e || !s.active || end <= start) return 0;
    // The purge can remove pool entries, so the entry pointer is fetched again after it and must
    // not be carried across.
    AudioPoolPurgeMarked();
    e = SampleEditorEntry();
    if (!e) return 0;
    uint8_t* partner = split_partner(e);
    app::FileSpec left;
    AudioFileGetSpec(left, e);
    int32_t format = le32(e + afe::kType) == kTypeAiff ? 1 : 0, bytes = 0;
    app::FileSpec right;
    // A pair needs two different names. If marking the sides leaves both the same, the dialog
    // comes up again.
    for (;;) {
        if (!ask_save(left, format, bytes, "Save Selection As:")) return 0;
        if (!partner) break;
        right = left;
        SplitStereoNamesMark(left, right);
        if (left.name != right.name) break;
    }
    const uint32_t type = format_type(format);
    const int32_t bits = bytes > 0 ? bytes * 8 : i16(e + afe::kBits);
    std::vector<std::pair<uint8_t*, app::FileSpec>> jobs = {{e, left}};
    if (partner) jobs.push_back({partner, right});
    int32_t err = 0;
    size_t made = 0;
    for (auto& [x, spec] : jobs) {
        SourceOpen source(x);
        if ((err = source.error) != 0) break;
        app::FileRef ref = 0;
        int32_t header = 0;
        err = app::FileCreateAudio(spec, ref, end - start, le32(x + afe::kRate), type, false, bits,
                                   i16(x + afe::kChannels), &header);
        if (err != 0) break;
        // Counted as soon as the file exists, before its frames are copied, so the cleanup below
        // also removes the file that failed halfway, and the finished first half of a pair with
        // it.
        ++made;
        err = AudioCopyFrames(x, start, end - start, ref, header, type, bits);
        const int32_t closed = close_file(ref);
        if (err == 0) err = closed;
        if (err != 0) break;
    }
    if (err != 0) {
        for (size_t i = 0; i < made; ++i)
            app::FileDeleteWithOverview(jobs[i].second);
        if (err != app::kUserCancelled)
            app::ReportFileErrorWithName(err, jobs[std::min(made, jobs.size() - 1)].second);
        return err;
    }
    // The left spec is enough here, because AddAudioFileToPool looks for the other side by name.
    if (app::ShowAlertFormatted(1, kAlertAddToPool, {left.name.c_str()}) == 2)
        AddAudioFileToPool(left, type, nullptr, true);
    return 1;
}

int32_t SaveACopyAs() {
    uint8_t* e = SampleEditorEntry();
    if (!e || !SampleEditorSessionOf().active) return 0;
    uint8_t* partner = split_partner(e);
    app::FileSpec own, own_partner, copy, partner_copy;
    AudioFileGetSpec(own, e);
    if (partner) AudioFileGetSpec(own_partner, partner);
    copy = own;
    int32_t format = le32(e + afe::kType) == kTypeAiff ? 1 : 0, bytes = 0;
    for (;;) {
        if (!ask_save(copy, format, bytes, "Save A Copy As:")) return 0;
        if (!partner) break;
        partner_copy = copy;
        SplitStereoNamesMark(copy, partner_copy);
        if (copy.name != partner_copy.name) break;
    }
    // A copy onto the file itself (or its partner) would destroy what it copies.
    if (same_location(own, copy) || (partner && same_location(own_partner, partner_copy))) return 0;
    const uint32_t type = format_type(format);
    // A depth of 0 bytes stays 0 bits, which stands for keeping the file's own depth.
    const int32_t bits = bytes * 8;
    int32_t r = SaveCopyOfFile(e, copy, type, bits);
    if (r == 1 && partner) {
        r = SaveCopyOfFile(partner, partner_copy, type, bits);
        if (r != 1) app::FileDeleteWithOverview(copy); // a pair's copy is whole or none
    }
    if (r != 1) {
        if (r != 0 && r != app::kUserCancelled) app::ReportFileErrorWithName(r, copy);
        // Errors are forced negative so that a caller can tell them from the 1 of a finished copy
        // and the 0 of one not made.
        return r == 0 ? 0 : -std::abs(r);
    }
    return 1;
}

} // namespace mizar::audio::files
