/*
 * Keeps the wave player's sample slots inside the song and drives the one WavePlayer that loads
 * them. Slots are packed little-endian records in a song object, covering one contiguous range of
 * keys. Assigning a key passes its record to the player, which is created on demand, and then
 * reads the player's values back into the record. A key can also hold an overview, an image of low
 * and high peaks read from a cache file beside the sample or built from the player's peaks. Player
 * and overviews live in one static state until shutdown or a reload drops them.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/audio_prefs.h"
#include "audio/files/overview.h"
#include "audio/files/wave_player.h"
#include "audio/files/wave_slot.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/file/song_file.h"
#include "song/lock.h"
#include "song/model_state.h"

namespace mizar::audio {

using platform::le16;
using platform::le16s;
using platform::le32;
using platform::le32s;
using platform::put_le16;
using platform::put_le32;

namespace {

constexpr const char* kVersionAlert =
    "[1|Waveplayer Error][Please use KapiDS.dll version %d to access the Waveplayer][OK]";
constexpr const char* kNoMemoryAlert = "[1][Not enough memory][Cancel]";
constexpr long kWantedVersion = 1;
constexpr size_t kCacheIoPiece = 61440;
// OverviewCacheBuild writes whole pairs per block, so this has to be a multiple of
// kOverviewFramesPerPair. A pair split over two blocks would be overwritten by its second half.
constexpr int32_t kPeakBlock = 32768;

// Owns the player and the overview handles, which WavePlayerShutdown releases. The version flag
// and document_path outlive a shutdown, so a later WavePlayerInit starts with them unchanged.
struct FrontState {
    bool version_reported = false;
    WavePlayer* player = nullptr;
    app::Handle overviews[128] = {};
    std::string (*document_path)() = nullptr;
};
FrontState& F() {
    static FrontState f;
    return f;
}

// Leaves the entry null, so a second drop does nothing and the next successful WavePlayerAssignKey
// fetches the overview again. The key is not checked here; callers pass 0 to 127.
void DropOverview(int key) {
    if (F().overviews[key]) app::HandleFree(F().overviews[key]);
    F().overviews[key] = nullptr;
}

// The caller owns the result. A failed allocation gives null, which the overview table treats like
// an overview not yet made.
app::Handle HandleOf(const std::string& image) {
    app::Handle h = app::HandleAlloc(uint32_t(image.size()));
    if (h) std::memcpy(app::HandleData(h), image.data(), image.size());
    return h;
}

// The song being read while it loads, else the current document's file.
std::string SongPath() {
    const std::string& reading = song::file::FileState().reading_path;
    if (!reading.empty()) return reading;
    return F().document_path ? F().document_path() : std::string();
}

} // namespace

// ---- records

WaveSlotData WaveSlotDecode(const uint8_t* r) {
    namespace ws = waveslot;
    WaveSlotData d;
    d.start = le32s(r + ws::kStart);
    d.length = le32s(r + ws::kLength);
    d.tune = le16s(r + ws::kTune);
    d.velocity_low = r[ws::kVelocityLow];
    d.trigger = r[ws::kTrigger];
    d.total_frames = le32s(r + ws::kTotalFrames);
    d.sample_rate = le32s(r + ws::kSampleRate);
    d.bytes_per_sample_minus_1 = r[ws::kBytesPerSample];
    d.channels_minus_1 = r[ws::kChannels];
    d.velocity_high = r[ws::kVelocityHigh];
    const char* p = reinterpret_cast<const char*>(r + ws::kPath);
    // strnlen stops at the field's end, so a path that fills the field without a zero byte is
    // still read within bounds.
    d.path.assign(p, strnlen(p, ws::kPathBytes));
    std::memcpy(d.parameters, r + ws::kParameters, 8);
    d.velocity_offset_max = le32s(r + ws::kVelocityMax);
    return d;
}

// Writes the same fields that WaveSlotDecode reads and leaves the others, such as kBelow and
// kAbove, as they were. The target should therefore be an existing record, not uninitialised
// memory.
void WaveSlotEncode(const WaveSlotData& d, uint8_t* r) {
    namespace ws = waveslot;
    put_le32(r + ws::kStart, uint32_t(d.start));
    put_le32(r + ws::kLength, uint32_t(d.length));
    put_le16(r + ws::kTune, uint16_t(d.tune));
    r[ws::kVelocityLow] = d.velocity_low;
    r[ws::kTrigger] = d.trigger;
    put_le32(r + ws::kTotalFrames, uint32_t(d.total_frames));
    put_le32(r + ws::kSampleRate, uint32_t(d.sample_rate));
    r[ws::kBytesPerSample] = d.bytes_per_sample_minus_1;
    r[ws::kChannels] = d.channels_minus_1;
    r[ws::kVelocityHigh] = d.velocity_high;
    std::memset(r + ws::kPath, 0, ws::kPathBytes);
    // The field was zeroed first and one byte is held back, so the stored path always ends in a
    // zero. A longer path is cut without notice.
    std::memcpy(r + ws::kPath, d.path.data(), std::min<size_t>(d.path.size(), ws::kPathBytes - 1));
    std::memcpy(r + ws::kParameters, d.parameters, 8);
    put_le32(r + ws::kVelocityMax, uint32_t(d.velocity_offset_max));
}

// Returns null unless the object has room for its header and the low five bits of its type byte
// match; the upper three bits are ignored. The pointer goes into the song arena, so look it up
// again after anything is inserted there.
uint8_t* WaveObject(song::SongArena* s) {
    if (s == nullptr) return nullptr;
    const song::Addr a = environment::EnvObjectOfSong(s, waveobj::kNumber);
    if (!a) return nullptr;
    uint8_t* o = s->ptr(a);
    if (le16s(o + waveobj::kSize) < int16_t(waveobj::kRecords) ||
        (o[waveobj::kType] & 31) != waveobj::kTypeWaveplayer)
        return nullptr;
    return o;
}

// Succeeds only if at least one record exists and the whole range fits in the fixed part. Keys 60
// to 71, for instance, need 12 records after the header. On failure first and last stay untouched,
// which WavePlayerEnsureSlot relies on.
bool WaveObjectRange(const uint8_t* o, int* first, int* last) {
    if (o == nullptr) return false;
    const int32_t size = le16s(o + waveobj::kSize);
    const int32_t fixed = le16s(o + waveobj::kFixedSize);
    if (fixed < int32_t(waveobj::kRecords) + 1 || fixed > size) return false;
    // Read as signed, so a stored byte above 127 turns negative and is rejected by the range test.
    const int f = int8_t(o[waveobj::kFirstKey]), l = int8_t(o[waveobj::kLastKey]);
    if (f < 0 || l < f || l > 127) return false;
    if (int32_t(waveobj::kRecords) + (l - f + 1) * waveslot::kBytes > fixed) return false;
    *first = f;
    *last = l;
    return true;
}

// Records follow key order without gaps, so the index is the distance from the first key: with a
// range of 60 to 72, key 64 lies four records in. Null means that the key has no record.
uint8_t* WaveSlotOf(song::SongArena* s, int key) {
    uint8_t* o = WaveObject(s);
    int f, l;
    if (key < 0 || key > 127 || !WaveObjectRange(o, &f, &l) || key < f || key > l) return nullptr;
    return o + waveobj::kRecords + (key - f) * waveslot::kBytes;
}

// Returns the key's record, widening the range when needed. The range must stay contiguous, so any
// keys between the old edge and the new key get zeroed records too.
uint8_t* WavePlayerEnsureSlot(song::SongArena* s, int key) {
    if (key < 0 || key > 127) return nullptr;
    if (uint8_t* r = WaveSlotOf(s, key)) return r;
    uint8_t* o = WaveObject(s);
    if (o == nullptr) return nullptr;
    int f = key, l = key;
    const bool has = WaveObjectRange(o, &f, &l);
    // An object without records has a fixed size of exactly kRecords and may be started afresh.
    // Any other unreadable range is refused, since inserting by its numbers could corrupt the
    // object.
    if (!has && le16s(o + waveobj::kFixedSize) != int16_t(waveobj::kRecords)) return nullptr; // damaged
    // With a range of 60 to 62, key 57 adds three records in front and key 65 adds three behind.
    // An empty object gets one.
    const int32_t add = has ? (key < f ? f - key : key - l) : 1;
    const int32_t bytes = add * waveslot::kBytes;
    // Both sizes are stored in 16 bits and read back as signed, so growth past 32767 would make
    // them negative.
    if (le16s(o + waveobj::kSize) + bytes > 0x7fff) {
        app::ShowAlert(1, kNoMemoryAlert);
        return nullptr;
    }
    {
        song::SongChange lock;
        song::Addr a = environment::EnvObjectOfSong(s, waveobj::kNumber);
        const int32_t fixed = le16s(s->ptr(a) + waveobj::kFixedSize);
        // New low keys go before the existing records, which shifts those up to their new indices.
        // Otherwise the space opens at the end of the fixed part, ahead of whatever follows it in
        // the object.
        const uint32_t at = has && key < f ? waveobj::kRecords : uint32_t(fixed);
        if (song::Failed(song::SongInsertSpace(a + at, bytes))) {
            app::ShowAlert(1, kNoMemoryAlert);
            return nullptr;
        }
        // The insertion may move the object, so both address and pointer are fetched again before
        // writing.
        a = environment::EnvObjectOfSong(s, waveobj::kNumber);
        o = s->ptr(a);
        std::memset(o + at, 0, size_t(bytes));
        put_le16(o + waveobj::kSize, uint16_t(le16s(o + waveobj::kSize) + bytes));
        put_le16(o + waveobj::kFixedSize, uint16_t(fixed + bytes));
        o[waveobj::kFirstKey] = uint8_t(has ? std::min(f, key) : key);
        o[waveobj::kLastKey] = uint8_t(has ? std::max(l, key) : key);
    }
    return WaveSlotOf(s, key);
}

// The bits of what select the parts to reset. Bit 16 acts only on a record not yet marked
// initialised, where it also brings in bit 4, so repeating it does not overwrite edited
// parameters.
void WaveSlotReset(uint8_t* r, uint32_t what) {
    namespace ws = waveslot;
    if ((what & 16) && !(r[ws::kTrigger] & ws::kInitialised)) {
        r[ws::kTrigger] |= ws::kInitialised;
        what |= 4;
    }
    if (what & 4) {
        std::memcpy(r + ws::kParameters, ws::kParameterDefaults, 8);
        r[ws::kParameter246] = 64;
        r[ws::kTrigger] |= ws::kMarkNext;
    }
    // Runs after bit 4, which sets the same mark, so asking for 4 and 8 together loads the
    // defaults and ends with the mark cleared.
    if (what & 8) r[ws::kTrigger] &= uint8_t(~ws::kMarkNext);
    if (what & 2) r[ws::kBelow] = r[ws::kAbove] = 0;
    r[ws::kZero247] = 0;
    if (what & 1) {
        put_le32(r + ws::kStart, 0);
        put_le32(r + ws::kLength, 0);
        put_le16(r + ws::kTune, 0);
        r[ws::kTrigger] |= ws::kFreerun;
    }
}

// Start is limited first because the room left for length depends on it: with 1000 frames in
// total, start 900 and length 300 become 900 and 100. A negative total counts as zero.
void WaveSlotClamp(uint8_t* r) {
    namespace ws = waveslot;
    const int32_t total = std::max(le32s(r + ws::kTotalFrames), 0);
    const int32_t start = std::clamp(le32s(r + ws::kStart), 0, total);
    const int32_t length = std::clamp(le32s(r + ws::kLength), 0, total - start);
    put_le32(r + ws::kStart, uint32_t(start));
    put_le32(r + ws::kLength, uint32_t(length));
}

// Moves the slot's edges outward to rising zero crossings, bit 2 for the start and bit 1 for the
// end. An edge stays put if no crossing lies in the window or the peaks cannot be read. The key
// must already have its sample loaded in the player.
void WaveSlotSnap(uint8_t* r, int key, int which) {
    namespace ws = waveslot;
    int32_t start = le32s(r + ws::kStart), length = le32s(r + ws::kLength);
    const int32_t total = le32s(r + ws::kTotalFrames);
    int16_t v[1024];
    if (which & 2) {
        // The window ends on the start frame itself and holds at most 1024 values, the size of v.
        // A start of 5000 reads frames 3977 to 5000.
        const int32_t from = std::max(0, start - 1023);
        const int32_t count = start - from + 1;
        if (count > 1 && WavePlayerKeyPeaks(key, from, count, v) == kWpNoError) {
            for (int32_t i = count - 1; i >= 1; --i)
                if (v[i] > 0 && v[i - 1] <= 0) {
                    // Length grows by as much as start moves back, so the end stays where it was
                    // and the second step can still compute it. A crossing at frame 4977 for a
                    // start of 5000 moves both by 23.
                    const int32_t moved = start - (from + i);
                    start -= moved;
                    length += moved;
                    break;
                }
        }
    }
    if (which & 1) {
        const int32_t end = start + length;
        // Limiting the window to the frames left after the end keeps the longer slot inside the
        // sample.
        const int32_t count = std::min(1023, total - end);
        if (count > 1 && WavePlayerKeyPeaks(key, end, count, v) == kWpNoError) {
            for (int32_t i = 0; i + 1 < count; ++i)
                if (v[i] < 0 && v[i + 1] >= 0) {
                    length += i;
                    break;
                }
        }
    }
    put_le32(r + ws::kStart, uint32_t(start));
    put_le32(r + ws::kLength, uint32_t(length));
}

// ---- front end

int32_t WavePlayerInit() {
    FrontState& f = F();
    if (kapids::WPGetDllVersion() != kWantedVersion) {
        // Nearly every entry point comes through here, so the flag keeps the alert from appearing
        // on each call.
        if (!f.version_reported) {
            f.version_reported = true;
            app::ShowAlertFormatted(1, kVersionAlert, {int32_t(kWantedVersion)});
        }
        return 1;
    }
    if (f.player == nullptr) {
        f.player = new (std::nothrow) WavePlayer(nullptr, 1, 0xFFFF);
        if (f.player == nullptr) return 2;
        SetCurrentWavePlayer(f.player);
    }
    return f.player->initialised ? 0 : 9;
}

// A null record clears the key. Otherwise the sample is loaded, the record is refreshed from the
// player, and an overview is provided if the key has none.
int32_t WavePlayerAssignKey(int key, uint8_t* record, int flags) {
    if (int32_t r = WavePlayerInit(); r != 0) return r;
    if (key < 0 || key > 127) return kWpInvalidRange;
    WavePlayer* p = F().player;
    if (record == nullptr) {
        {
            WavePlayerQuiet quiet;
            p->SetKey(key, nullptr, 0);
        }
        DropOverview(key);
        return kWpNoError;
    }
    WaveSlotData d = WaveSlotDecode(record);
    if (d.path.empty() || !(flags & 3)) return kWpCancelled;
    int32_t r;
    {
        WavePlayerQuiet quiet;
        r = p->SetKey(key, &d, flags);
        // Songs may have moved along with their samples, so a missing file is tried again under
        // its bare name in the song's folder. If that fails too, r keeps the first error.
        if (r == kWpFileNotFound) {
            std::string moved;
            if (PathInSongFolder(&moved, d.path) && moved != d.path) {
                WaveSlotData m = d;
                m.path = moved;
                if (p->SetKey(key, &m, flags) == kWpNoError) {
                    r = kWpNoError;
                    d.path = moved;
                }
            }
        }
    }
    // Comes before the error return, so an overview of the previous sample does not linger once
    // the player has loaded something new.
    if (p->keys[key].newly_loaded) DropOverview(key);
    if (r != kWpNoError) return r;
    WavePlayerReadKey(key, record);
    if (F().overviews[key] == nullptr) {
        // Decoded again because WavePlayerReadKey has just rewritten the record; the cache is
        // checked against this frame count.
        const WaveSlotData now = WaveSlotDecode(record);
        std::string image;
        const std::string cache = OverviewCachePath(now.path);
        // The image is built only when the cache has no match, and written only when the build
        // completed. The write's result is ignored, as a missing cache file just means building
        // again next time.
        if (!OverviewCacheRead(cache, now.total_frames, &image) && !now.path.empty() &&
            OverviewCacheBuild(key, now, &image))
            OverviewCacheWrite(cache, image, now.total_frames);
        if (!image.empty()) F().overviews[key] = HandleOf(image);
    }
    return kWpNoError;
}

int32_t WavePlayerReadKey(int key, uint8_t* record) {
    if (int32_t r = WavePlayerInit(); r != 0) return r;
    if (record == nullptr) return kWpInvalidPointer;
    WaveSlotData d = WaveSlotDecode(record);
    const int32_t r = F().player->GetKey(key, &d);
    if (r == kWpNoError) WaveSlotEncode(d, record);
    return r;
}

// Returns the code unchanged so that callers can pass it on. Codes up to 1 stay silent, which
// covers the version mismatch that WavePlayerInit has already announced, and so do codes beyond
// the last known one.
int32_t WavePlayerReportError(int32_t code, const uint8_t* record) {
    if (code <= 1 || code > kWpLastCode) return code;
    std::string text = WavePlayerCodeText(code);
    if (code == kWpInvalidFormat || code == kWpNoSampleData || code == kWpFileNotFound) {
        const std::string path = record ? WaveSlotDecode(record).path : std::string();
        const size_t at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, path);
    }
    // Brackets and bars of a path would break the alert's groups.
    for (char& c : text)
        if (c == '[')
            c = '(';
        else if (c == ']')
            c = ')';
        else if (c == '|')
            c = '/';
    app::ShowAlert(1, app::AlertString(("[1|WavePlayer Error][" + text + "][OK]").c_str()));
    return code;
}

int32_t WavePlayerKeyPeaks(int key, int32_t first, int32_t count, int16_t* out) {
    if (int32_t r = WavePlayerInit(); r != 0) return r;
    return F().player->KeyPeaks(key, first, count, out);
}

// The table keeps ownership, so callers must not free the handle or hold it across a reassignment,
// reload or shutdown.
app::Handle WavePlayerKeyOverview(int key) {
    return key >= 0 && key < 128 ? F().overviews[key] : nullptr;
}

int32_t WavePlayerDeviceName(int n, std::string* name) {
    if (int32_t r = WavePlayerInit(); r != 0) return r;
    // Zero-filled and one byte larger than the limit passed on, so the text is terminated even if
    // the player fills all 255. The name is assigned only on success and may be null.
    char buffer[256] = {};
    const int32_t r = F().player->DeviceNameAt(n, buffer, 255);
    if (r == kWpNoError && name) *name = buffer;
    return r;
}

int32_t WavePlayerSelectDevice(int n) {
    if (int32_t r = WavePlayerInit(); r != 0) return r;
    WavePlayerQuiet quiet;
    return F().player->OpenDevice(n);
}

// Skips WavePlayerInit on purpose of effect: with no player there are no voices, and none is
// created here.
void WavePlayerClearVoices() {
    if (F().player == nullptr) return;
    WavePlayerQuiet quiet;
    F().player->DeleteVoices();
}

void WavePlayerShutdown() {
    FrontState& f = F();
    if (f.player == nullptr) return;
    // Unregistered before the delete, so the current player pointer never refers to a destroyed
    // object.
    SetCurrentWavePlayer(nullptr);
    delete f.player;
    f.player = nullptr;
    for (int k = 0; k < 128; ++k)
        DropOverview(k);
}

void WavePlayerReloadAll() {
    if (WavePlayerInit() != 0) return;
    WavePlayerClearVoices();
    // Dropping every overview makes WavePlayerAssignKey fetch them anew, even where the player
    // does not report a fresh load.
    for (int k = 0; k < 128; ++k)
        DropOverview(k);
    song::SongArena* s = song::CurrentSong();
    if (!WaveObject(s)) return;
    for (int key = 127; key >= 0; --key) {
        uint8_t* r = WaveSlotOf(s, key);
        if (r == nullptr || r[waveslot::kPath] == 0) continue;
        // One failing key is reported and the loop goes on, so a missing sample does not keep the
        // others from loading.
        const int32_t e = WavePlayerAssignKey(key, r, 3);
        if (e != kWpNoError) WavePlayerReportError(e, r);
    }
}

// The name is cut at either slash, so "D:\drums\kick.wav" with the song "/music/set.song" gives
// "/music/kick.wav". Returns false, leaving out untouched, when the name or song path is empty or
// the song path has no forward slash.
bool PathInSongFolder(std::string* out, const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    const std::string song = SongPath();
    const size_t slash = song.find_last_of('/');
    if (name.empty() || song.empty() || slash == std::string::npos) return false;
    *out = song.substr(0, slash + 1) + name;
    return true;
}

// The function is called at each lookup and its result is not stored here, so it has to stay
// callable. Null is allowed and means that no document path is known.
void SetDocumentPathSource(std::string (*source)()) {
    F().document_path = source;
}

// ---- overview cache

std::string OverviewCachePath(const std::string& sample) {
    // Only a ".wav" name: any other would have its last four characters taken for an extension.
    if (sample.size() <= 4) return {};
    std::string ext = sample.substr(sample.size() - 4);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".wav") return {};
    // Only the comparison ignores case, the stem keeps its own: "Kick.WAV" gives "Kick.OVM". An
    // empty result turns both cache reading and writing into a plain false.
    return sample.substr(0, sample.size() - 4) + ".OVM";
}

bool OverviewCacheRead(const std::string& path, int32_t frames, std::string* image) {
    image->clear();
    if (path.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::string data;
    char piece[kCacheIoPiece];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0)
        data.append(piece, n);
    const bool whole = !std::ferror(f);
    std::fclose(f);
    if (!whole || data.size() < 8) return false;
    const auto* b = reinterpret_cast<const uint8_t*>(data.data());
    // The leading frame count and the exact size must both match the sample, so a truncated file
    // or one made for another length is rejected and rebuilt.
    if (le32s(b) != frames || int64_t(data.size()) != files::OverviewByteSize(frames)) return false;
    *image = std::move(data);
    return true;
}

bool OverviewCacheWrite(const std::string& path, const std::string& image, int32_t frames) {
    if (path.empty() || image.size() < 8 || le32s(reinterpret_cast<const uint8_t*>(image.data())) != frames)
        return false;
    const size_t bytes = size_t(files::OverviewByteSize(frames));
    if (image.size() < bytes) return false;
    std::remove(path.c_str());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = true;
    for (size_t at = 0; at < bytes && ok; at += kCacheIoPiece) {
        const size_t n = std::min(kCacheIoPiece, bytes - at);
        ok = std::fwrite(image.data() + at, 1, n, f) == n;
    }
    // fclose stands first so that the file is closed even after a failed write, and an error while
    // flushing counts as failure. The partial file is then removed.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::remove(path.c_str());
    return ok;
}

// Reads the sample in blocks and reduces each group of kOverviewFramesPerPair frames to a low and
// a high byte. A failed read returns false, which keeps the caller from writing the incomplete
// image to disk.
bool OverviewCacheBuild(int key, const WaveSlotData& slot, std::string* image) {
    const int32_t frames = std::max(slot.total_frames, 0);
    image->assign(size_t(files::OverviewByteSize(frames)), '\0');
    auto* img = reinterpret_cast<uint8_t*>(image->data());
    std::vector<int16_t> peaks(kPeakBlock);
    int32_t done = 0;
    while (done < frames) {
        const int32_t n = std::min(kPeakBlock, frames - done);
        const int32_t r = WavePlayerKeyPeaks(key, done, n, peaks.data());
        if (r != kWpNoError) {
            WavePlayerReportError(r, nullptr);
            return false;
        }
        for (int32_t g = 0; g < n; g += files::kOverviewFramesPerPair) {
            const int32_t end = std::min(n, g + files::kOverviewFramesPerPair);
            int32_t lo = peaks[size_t(g)], hi = lo;
            for (int32_t i = g + 1; i < end; ++i) {
                lo = std::min<int32_t>(lo, peaks[size_t(i)]);
                hi = std::max<int32_t>(hi, peaks[size_t(i)]);
            }
            // The index counts from the start of the sample, not of the block: done plus g selects
            // the pair, and each pair takes two bytes after the header.
            const size_t pair =
                size_t(files::kOverviewHeaderBytes) + size_t((done + g) / files::kOverviewFramesPerPair) * 2;
            img[pair] = uint8_t(files::OverviewRound(lo));
            img[pair + 1] = uint8_t(files::OverviewRound(hi));
        }
        done += n;
        // The header holds the frames finished so far and reaches the full count only after the
        // last block, the value that the cache functions compare.
        put_le32(img, uint32_t(done));
    }
    return true;
}

// ---- preferences

void InstallWavePlayerPrefsServices() {
    AudioPrefsHooks& h = AudioPrefsHooksOf();
    h.wave_device_name = [](int index, std::string* name) {
        return WavePlayerDeviceName(index, name) == kWpNoError;
    };
    h.wave_player_open = [](int device) {
        const int32_t r = WavePlayerSelectDevice(device);
        // Samples are loaded again only after the new device has opened. Their own errors are
        // reported one by one and do not change the returned code.
        if (r == kWpNoError) WavePlayerReloadAll();
        return r;
    };
    h.wave_player_close = [] { WavePlayerShutdown(); };
}

} // namespace mizar::audio
