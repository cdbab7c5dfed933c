/*
 * Converts SampleCell instruments and banks, chunk files in RIFF (little-endian) or FORM
 * (big-endian) order, into sampler instruments and saves them. SampleCellBankConvert first tries
 * the file as one instrument through SampleCellInstrumentConvert; if that reports a bank,
 * BankReader supplies the entries, and each instrument file found is converted into a table
 * indexed by channel. Within an instrument the order matters: audio files become samples, general
 * settings become a group, then zones link the two. Chunk records are brought to little-endian on
 * reading, so the parsing code sees one layout. One folder scan and one set of missing-file
 * counters serve the whole run.
 */
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/error_reports.h"
#include "app/platform/folder_scan.h"
#include "app/platform/progress_scope.h"
#include "convert_support.h"
#include "sampler/convert/convert.h"
#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "sampler/plugin/sampler_plugin.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

namespace {

using detail::Le16;
using detail::Le32;
using detail::MakeFolder;
using detail::SafeName;
using detail::WithExtension;

constexpr uint32_t kFormMixD = FourCC("MixD");
// Given to bank entries that carry only a path and so no type; SampleCellCheckFile accepts SCin
// and SCsi files for it.
constexpr uint32_t kTypeAny = FourCC("SC__");
constexpr const char* kAlertNotFound = "[1][SampleCell instrument|\"@\"|can not be found!][Continue]";
constexpr const char* kAlertMissing = "[1][% of % audiofiles are not found.|(\"@\",...)][Continue]";
constexpr int32_t kMaxEntries = 4096; // more audio files or bank entries than any bank names
constexpr int32_t kMaxFound = 3;

// Group fields the conversion fills (milliseconds and percent).
constexpr int32_t kScGroupAttack = 12, kScGroupDecay = 16, kScGroupRelease = 24, kScGroupSustain = 34;

// Byte-order templates: 2 swaps a 16-bit field, 4 a 32-bit one, another value skips that many
// bytes (negative ones too), 0 ends.
constexpr int8_t kSwapFilp[] = {4, 4, 0};
constexpr int8_t kSwapFpth[] = {4, 0};
constexpr int8_t kSwapInsp[] = {4, 4, 0};
constexpr int8_t kSwapKeys[] = {4, 4, 4, 0};
constexpr int8_t kSwapKeyp[] = {2, 2, 2, 0};
constexpr int8_t kSwapEnvp[] = {2, 2, 0};
// Offsets count from the chunk body. The swapped fields lie at 2..25, 38..47 and 52..59, which
// covers everything ReadGeneral picks up.
constexpr int8_t kSwapGenp[] = {-2,  2, 2, 2, 2, 2, 2,  2, 2, 2, 2, 2, 2,
                                -12, 2, 2, 2, 2, 2, -4, 2, 2, 2, 2, 0};
constexpr int8_t kSwapList[] = {4, 0};
// Text stays as it is: 28 bytes of name, a number at 28, 32 bytes of file name and the type at 64
// make up the 68 bytes.
constexpr int8_t kSwapBankEntry[] = {-28, 4, -32, 4, 0};
constexpr int8_t kSwapBankSlot[] = {2, 2, 2, 2, 2, 2, 2, -4, 0};
// Puts 32-bit fields at 0 and 14 and 16-bit ones at 8 and 54..62. The skipped stretch from 18
// holds the file name.
constexpr int8_t kSwapSampleRecord[] = {4, -4, 2, -4, 4, -32, -4, 2, 2, 2, 2, 2, 0};
constexpr int8_t kSwapLayerRecord[] = {4, -4, 2, 2, 2, 2, 2, 0};
constexpr int8_t kSwapRangeHeader[] = {2, 2, 2, 0};
constexpr int8_t kSwapEnvelope[] = {2, 2, 2, 2, 2, 2, 2, 2, 0};
constexpr int8_t kSwapLength[] = {4, 0};

// Templates start after the 8-byte chunk header, whose size field SampleCellFindChunk converts
// itself. A chunk without an entry here is left unswapped.
struct ChunkTemplate {
    const char* id;
    const int8_t* swap;
};
constexpr ChunkTemplate kChunkTemplates[] = {{"FILP", kSwapFilp}, {"FPTH", kSwapFpth}, {"InsP", kSwapInsp},
                                             {"KeyS", kSwapKeys}, {"KeyP", kSwapKeyp}, {"EnvP", kSwapEnvp},
                                             {"GenP", kSwapGenp}, {"LIST", kSwapList}};

// Volume in dB, attack (x 4 ms), decay and release (x 2.5 ms) and sustain in percent, by the
// SampleCell value 0..99.
constexpr int8_t kVolumeDb[100] = {
    -96, -48, -44, -44, -43, -43, -42, -42, -41, -41, -40, -40, -39, -39, -38, -38, -37, -37, -37, -36,
    -36, -35, -34, -34, -33, -33, -32, -32, -31, -31, -30, -30, -29, -29, -28, -28, -27, -27, -26, -26,
    -25, -25, -24, -24, -23, -23, -22, -22, -21, -21, -20, -20, -19, -19, -18, -18, -17, -17, -16, -16,
    -15, -15, -14, -14, -13, -13, -12, -12, -11, -11, -10, -10, -9,  -9,  -8,  -8,  -7,  -7,  -6,  -5,
    -5,  -4,  -4,  -3,  -2,  -2,  -2,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  0,   0,   0,   0,   0,   0};
constexpr int16_t kAttack[100] = {
    0,    1,    2,    3,     5,     7,     9,     11,    13,    15,   18,   22,   26,   30,   35,
    40,   45,   50,   55,    60,    66,    70,    75,    81,    87,   93,   99,   110,  110,  120,
    130,  140,  150,  160,   170,   190,   200,   210,   230,   240,  260,  280,  300,  320,  350,
    370,  400,  430,  460,   490,   520,   560,   600,   650,   690,  740,  800,  850,  910,  980,
    1000, 1100, 1200, 1300,  1400,  1500,  1600,  1700,  1800,  2000, 2100, 2200, 2400, 2600, 2800,
    3000, 3200, 3400, 3700,  3900,  4200,  4500,  4800,  5200,  5500, 5900, 6400, 6800, 7300, 7800,
    8400, 9000, 9600, 10300, 11100, 11900, 12700, 13600, 14600, 15700};
constexpr int16_t kDecay[100] = {
    1,    2,    3,    4,    5,    6,    7,    7,    8,    9,    10,   11,   12,   13,   15,   16,   17,
    18,   19,   20,   21,   24,   26,   29,   31,   34,   36,   38,   41,   43,   46,   51,   56,   61,
    67,   72,   77,   82,   88,   93,   98,   110,  120,  130,  140,  150,  160,  180,  190,  200,  210,
    230,  260,  280,  300,  330,  350,  380,  400,  420,  450,  500,  550,  600,  650,  710,  760,  810,
    860,  910,  960,  1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800, 1900, 2000, 2200, 2400, 2500, 2700,
    2800, 3000, 3200, 3300, 3500, 3600, 3900, 4100, 4300, 4600, 4800, 5000, 5300, 5500, 5700};
constexpr uint8_t kSustain[100] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  2,  3,  3,  3,  3,  3,  4,  4,  4,  4,  4,  4,  5,  5,  5,
    5,  5,  6,  6,  6,  7,  7,  8,  8,  8,  9,  9,  10, 10, 10, 11, 11, 11, 12, 13, 14, 14, 15, 16, 17,
    17, 18, 19, 20, 20, 21, 22, 23, 23, 25, 26, 28, 29, 31, 33, 34, 36, 37, 39, 40, 42, 43, 45, 46, 48,
    51, 54, 57, 60, 63, 66, 69, 72, 75, 78, 81, 84, 87, 90, 93, 96, 96, 96, 97, 97, 98, 98, 98, 99, 100};

uint16_t Be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
int16_t S16(const uint8_t* p) {
    return int16_t(Le16(p));
}
// Ids compare as four bytes taken in file order, whatever the byte order of the file's numbers.
uint32_t IdAt(const uint8_t* p) {
    return Be32(p);
}

// A length-prefixed string of `bytes` bytes, its length limited to `max`.
std::string Pascal(const uint8_t* p, int32_t max) {
    // The limit keeps a large length byte from reading past the fixed field in the caller's
    // buffer.
    const int32_t n = std::min<int32_t>(p[0], max);
    return std::string(reinterpret_cast<const char*>(p + 1), size_t(n));
}

// An open source file with its byte order, form type and the offset where its chunks end.
// OpenScFile fills it, and the other readers rely on `big` and `end`.
struct ScFile {
    detail::SourceFile src;
    bool big = false;
    uint8_t header[12] = {};
    uint32_t form = 0;
    int64_t end = 0;
};

// Succeeds for any file of at least 12 readable bytes, whatever its signature; callers test the
// header for FORM or RIFF themselves.
bool OpenScFile(ScFile& f, const app::FileSpec& spec) {
    if (!f.src.Open(spec.path(), 1 << 20) || !f.src.Read(0, f.header, 12)) return false;
    f.big = detail::Is(f.header, "FORM");
    f.form = IdAt(f.header + 8);
    const uint32_t size = f.big ? Be32(f.header + 4) : Le32(f.header + 4);
    // The declared size leaves out the 8-byte header. A size larger than the file is cut to the
    // real end, so chunk walks stay inside it.
    f.end = std::min<int64_t>(f.src.size(), 8 + int64_t(size));
    return true;
}

const int8_t* ChunkSwap(uint32_t id) {
    for (const ChunkTemplate& t : kChunkTemplates)
        if (IdAt(reinterpret_cast<const uint8_t*>(t.id)) == id) return t.swap;
    return nullptr;
}

// Reads `count` bytes at `offset` and brings a big-endian file's fields into this machine's order.
bool ReadRecord(ScFile& f, int64_t offset, uint8_t* out, int64_t count, const int8_t* swap) {
    if (!f.src.Read(offset, out, count)) return false;
    if (f.big) SampleCellSwap(out, size_t(count), swap);
    return true;
}

// A file type: four characters in file order, which a big-endian file's template has swapped
// as a number.
uint32_t TypeAt(const ScFile& f, const uint8_t* p) {
    return f.big ? Le32(p) : IdAt(p);
}

bool IsInstrumentForm(uint32_t form) {
    return form == FourCC("SCsd") || form == FourCC("SCss") || form == FourCC("SCin") ||
           form == FourCC("SCsi");
}

// ---- Old bank layout ----

constexpr int32_t kOldHeader = 146, kOldRecord = 112;

// This layout has no signature, so the whole structure is tested: a word of 1 at offset 120, at
// least one record, room for all of them, and in each a file name of 1..31 characters and a known
// instrument type. One bad record rejects the file.
bool IsOldBank(ScFile& f) {
    uint8_t h[kOldHeader];
    if (!f.src.Read(0, h, kOldHeader)) return false;
    const int32_t count = Be16(h + 122);
    if (Be16(h + 120) != 1 || count < 1) return false;
    // Three records need 146 + 3 * 112 = 482 bytes. The product is taken in 64 bits.
    if (kOldHeader + int64_t(count) * kOldRecord > f.src.size()) return false;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t r[kOldRecord];
        if (!f.src.Read(kOldHeader + int64_t(i) * kOldRecord, r, kOldRecord)) return false;
        if (r[0] < 1 || r[0] > 31 || !IsInstrumentForm(Be32(r + 66))) return false;
    }
    return true;
}

// ---- Files ----

struct Entry {
    // A `type` of 0 matches any type in SampleCellCheckFile.
    std::string name, file_name;
    uint32_t value = 0, type = 0;
};

// Totals over all the instruments of a run; only the first missing name is kept, for the alert.
struct Counters {
    int32_t total = 0, missing = 0;
    std::string first_missing;
};

int64_t SampleCellFindChunk(ScFile& f, const char* id, uint8_t* out, int64_t out_size, int32_t index);
int64_t SampleCellKeySample(ScFile& f, int32_t n, uint8_t* record);
int32_t SampleCellFindFile(app::FileSpec& target, const Entry& entry, app::FolderScan* scan,
                           const std::string* hint, const uint8_t* record, SamplerInstrument* places);

// The sample record whose sample number is n, or none.
bool FindSampleRecord(ScFile& f, int32_t n, uint8_t* record) {
    // Ends because SampleCellKeySample returns 0 once i reaches the record count. On failure
    // `record` is left zeroed.
    for (int32_t i = 0;; ++i) {
        if (SampleCellKeySample(f, i, record) == 0) return false;
        if (int32_t(Le32(record)) == n) return true;
    }
}

std::string RecordFileName(const uint8_t* record) {
    return Pascal(record + 18, 31);
}

bool SearchOnce(app::FileSpec& target, const Entry& entry, app::FolderScan* scan, const std::string* hint,
                const uint8_t* record, SamplerInstrument* places) {
    return SampleCellFindFile(target, entry, scan, hint, record, places) > 0;
}

} // namespace

// Walks the template and the buffer together, in place; applying it twice restores the bytes. A
// null template changes nothing, and the walk stops at the end of either one.
void SampleCellSwap(uint8_t* p, size_t size, const int8_t* swap) {
    size_t at = 0;
    for (; swap && *swap; ++swap) {
        const int8_t t = *swap;
        if (t == 2 && at + 2 <= size) {
            std::swap(p[at], p[at + 1]);
            at += 2;
        } else if (t == 4 && at + 4 <= size) {
            std::swap(p[at], p[at + 3]);
            std::swap(p[at + 1], p[at + 2]);
            at += 4;
        } else {
            // Also reached by a 2 or 4 whose field would cross the end of the buffer: the step
            // then passes `size`, the field stays unswapped and the loop ends.
            at += size_t(t < 0 ? -t : t);
        }
        if (at >= size) break;
    }
}

namespace {

// Returns the file offset of the chunk with this id, counting `index` from 0 among equal ids, or 0
// for none; chunks start at 12, so 0 is unambiguous. `out` receives the 8-byte header and as much
// of the body as fits, in little-endian order. It is zeroed first, so fields beyond a short chunk
// read as 0.
int64_t SampleCellFindChunk(ScFile& f, const char* id, uint8_t* out, int64_t out_size, int32_t index) {
    if (out && out_size > 0) std::memset(out, 0, size_t(out_size));
    const uint32_t want = IdAt(reinterpret_cast<const uint8_t*>(id));
    for (int64_t at = 12; at + 8 <= f.end;) {
        uint8_t h[8];
        if (!f.src.Read(at, h, 8)) return 0;
        const int32_t size = int32_t(f.big ? Be32(h + 4) : Le32(h + 4));
        // A size of 2 GB or more would turn negative and walk backward, so the search gives up.
        if (size < 0) return 0;
        // The index only counts down on a matching id, as the second test is skipped for others.
        if (IdAt(h) == want && index-- == 0) {
            if (out && out_size > 0) {
                const int64_t n = std::min<int64_t>(out_size, int64_t(size) + 8);
                // The copy is bounded by the buffer, by the chunk and by the file: a 16-byte
                // buffer and a 4-byte body give 12 bytes.
                const int64_t have = std::min<int64_t>(n, f.end - at);
                if (!f.src.Read(at, out, have)) return 0;
                detail::PutLe32(out + 4, uint32_t(size));
                if (f.big && have > 8) SampleCellSwap(out + 8, size_t(have - 8), ChunkSwap(want));
            }
            return at;
        }
        // No pad byte after an odd size: the next chunk follows at once.
        at += 8 + int64_t(size);
    }
    return 0;
}

// Fetches the n-th 64-byte record of the KeyS chunk and returns its file offset, or 0 with
// `record` zeroed. Here n is a place in the table, whereas FindSampleRecord looks for the number
// stored in a record.
int64_t SampleCellKeySample(ScFile& f, int32_t n, uint8_t* record) {
    std::memset(record, 0, 64);
    uint8_t keys[20];
    const int64_t at = SampleCellFindChunk(f, "KeyS", keys, 20, 0);
    if (at == 0) return 0;
    const uint32_t count = Le32(keys + 12), size = Le32(keys + 16), chunk = Le32(keys + 4);
    if (n < 0 || uint32_t(n) >= count || size < 64) return 0;
    // Records follow the 20-byte head at the file's own stride: with a size of 64, record 2 starts
    // at 20 + 128 = 148. A larger stride is fine, since only the first 64 bytes are read.
    const int64_t offset = 20 + int64_t(n) * size;
    if (offset + 64 > int64_t(chunk) + 8) return 0;
    if (!ReadRecord(f, at + offset, record, 64, kSwapSampleRecord)) {
        std::memset(record, 0, 64);
        return 0;
    }
    return at + offset;
}

} // namespace

// Removes the extension if it is already there (returning 0), otherwise replaces or appends it
// (returning 1). With ".wav", "Kick.wav" becomes "Kick", while "Kick.aif" and "Kick" become
// "Kick.wav". Only a dot followed by three characters counts as an extension.
int32_t FileNameToggleExtension(std::string& name, const std::string& extension) {
    if (name.size() >= 4 && name[name.size() - 4] == '.') {
        if (strcasecmp(name.c_str() + name.size() - 4, extension.c_str()) == 0) {
            name.resize(name.size() - 4);
            return 0;
        }
        name.replace(name.size() - 4, 4, extension);
        return 1;
    }
    // A name of 32 or more characters is cut so that 27 plus a four-character extension make 31,
    // the longest name the file records hold.
    if (name.size() >= 32) name.resize(27);
    name += extension;
    return 1;
}

// Produces the alternative spelling "CS3_long" for "C#3-long". The result is true also when only
// the cut to 31 characters changed the name, so callers know whether a second search is
// worthwhile.
bool SampleNameSubstitute(std::string& name) {
    std::string s = name.substr(0, 31);
    for (char& c : s)
        if (c == '#')
            c = 'S';
        else if (c == '-')
            c = '_';
    const bool changed = s != name;
    name = s;
    return changed;
}

std::string ChannelNameSuffix(int32_t slot) {
    return " (" + std::to_string(slot + 1) + ")";
}

// An audio file that opens is judged by its data alone: every byte must be zero. The name decides
// only when there is no file to read.
bool SampleIsBlank(SamplerSample* s) {
    app::FileSpec spec;
    if (s->u32(sample::kFileSize) > 0 && SamplerSampleGetFileSpec(s, spec)) {
        std::ifstream in(spec.path(), std::ios::binary);
        if (in) {
            int64_t left = int64_t(s->bytes_per_sample()) * s->frames();
            in.seekg(s->u32(sample::kDataOffset));
            char block[1024];
            while (left > 0) {
                const int64_t n = std::min<int64_t>(left, sizeof block);
                // A file shorter than its stated frames counts as not blank.
                if (!in.read(block, n)) return false;
                for (int64_t i = 0; i < n; ++i)
                    if (block[i]) return false;
                left -= n;
            }
            return true;
        }
    }
    return strcasecmp(s->name().c_str(), "\xF0 Blank Sample") == 0;
}

namespace {

// Decides whether a candidate fits an entry, in two modes. With a sample record it must be an
// audio file of matching type and length; without one it must be a SampleCell file of matching
// form.
bool SampleCellCheckFile(const app::FileSpec& spec, const Entry& entry, const uint8_t* record) {
    if (record) {
        std::unique_ptr<SamplerSample> probe(SamplerSampleConstruct(&spec, nullptr));
        if (!probe || probe->u32(sample::kFileSize) == 0) return false;
        if (entry.type != 0 && probe->u32(sample::kFileType) != entry.type) return false;
        const int32_t length = int32_t(Le32(record + 14));
        // A stated length must match the frame count exactly, which tells apart different files of
        // the same name. With no length, any audio that isn't empty will do.
        return length > 0 ? probe->frames() == uint32_t(length) : probe->frames() > 0;
    }
    ScFile f;
    if (!OpenScFile(f, spec)) return false;
    if (!detail::Is(f.header, "FORM") && !detail::Is(f.header, "RIFF")) return false;
    return f.form == entry.type || (entry.type == 0 && IsInstrumentForm(f.form)) ||
           (entry.type == kTypeAny && (f.form == FourCC("SCin") || f.form == FourCC("SCsi")));
}

// Searches from near to far: folders of samples already in `places`, then the hint folder, then
// the drives. It returns 0 for nothing, 1 for a nearby hit, or the number of fits on the drives,
// up to three; `target` is then the first of them.
int32_t SampleCellFindFile(app::FileSpec& target, const Entry& entry, app::FolderScan* scan,
                           const std::string* hint, const uint8_t* record, SamplerInstrument* places) {
    const std::string name = entry.file_name;
    // The name is joined to folders below, so one that would lead out of them or name no file is
    // refused.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return 0;
    if (places)
        for (SamplerObject* o = places->heads[kKindSample]; o; o = o->next) {
            const auto* s = static_cast<SamplerSample*>(o);
            if (s->folder().empty()) continue;
            const app::FileSpec spec{0, s->folder(), name};
            if (SampleCellCheckFile(spec, entry, record)) {
                target = spec;
                return 1;
            }
        }
    if (hint && !hint->empty()) {
        const app::FileSpec spec{0, *hint, name};
        if (SampleCellCheckFile(spec, entry, record)) {
            target = spec;
            return 1;
        }
    }
    // Every local drive, the first three files of that name that fit.
    int32_t found = 0;
    for (std::string root : SamplerSearchRoots(0)) {
        if (root.empty()) continue;
        if (root.back() != '/') root += '/';
        for (const app::FolderScanEntry* e = app::FolderScanFirst(
                 scan, root, app::kFolderScanExactName | app::kFolderScanOneFileSystem, name);
             e && found < kMaxFound; e = app::FolderScanNext(scan)) {
            const app::FileSpec spec{0, e->folder, e->name};
            if (!SampleCellCheckFile(spec, entry, record)) continue;
            // Later fits only raise the count.
            if (found++ == 0) target = spec;
        }
        if (found >= kMaxFound) break;
    }
    return found;
}

// A drive-letter path of the original platform tried below each search root, drive dropped and
// separators mapped: "D:\Audio\Take.wav" as "<root>/Audio/Take.wav".
bool FindByPath(const std::string& path, const Entry& entry, const uint8_t* record, app::FileSpec& target) {
    // Relies on the caller having checked for a drive letter and colon at the start.
    std::string relative = path.substr(2);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    while (!relative.empty() && relative.front() == '/')
        relative.erase(0, 1);
    // Any ".." would let the path climb above the search root, so it is refused wherever it
    // stands, even inside a file name.
    if (relative.empty() || relative.find("..") != std::string::npos) return false;
    const size_t slash = relative.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : relative.substr(0, slash + 1);
    const std::string file = relative.substr(slash == std::string::npos ? 0 : slash + 1);
    for (std::string root : SamplerSearchRoots(0)) {
        if (root.empty()) continue;
        if (root.back() != '/') root += '/';
        const app::FileSpec spec{0, root + folder, file};
        if (SampleCellCheckFile(spec, entry, record)) {
            target = spec;
            return true;
        }
    }
    return false;
}

// Working state of one conversion. The table is indexed by MIDI channel 1..16, which leaves slot 0
// unused. SampleCellBankConvert uses only the table, while ReadAudioFiles uses the other members.
struct Converter {
    SamplerInstrument* table[17] = {};
    Counters counters;
    app::FolderScan* scan = nullptr;
    app::ProgressScope progress;
};

// The defaults hold only when the GenP chunk is absent; a present but short chunk gives zeros for
// the fields it lacks.
struct General {
    int32_t channel = 1, key_low = 0, key_high = 127, octave = 0, semitone = 0, fine = 0, fine_off = 0,
            tracking = 1, mono = 0, pan = 0, out1 = 0, out2 = 0, value44 = 0, volume = 99, bend = 0;
};

// The audio files: one sample each, found or not.
void ReadAudioFiles(ScFile& f, const app::FileSpec& file, SamplerInstrument* target, Converter& c) {
    // Each entry read adds one sample in list order, even when its file is missing. ReadZones
    // addresses samples by that position, so leaving one out would shift all the later ones.
    uint8_t head[16];
    int64_t at = SampleCellFindChunk(f, "FILP", head, 16, 0);
    // FILP is preferred, but only if its entries reach the 68 bytes read below; otherwise the
    // plain path list FPTH is used.
    const bool filp = at != 0 && Le32(head + 12) >= 68;
    if (!filp) at = SampleCellFindChunk(f, "FPTH", head, 12, 0);
    if (at == 0) return;
    const int64_t chunk_end = std::min<int64_t>(f.end, at + 8 + int64_t(Le32(head + 4)));
    // The count is limited while still unsigned, so a huge value becomes 4096 and not a negative
    // number.
    const int32_t count =
        std::min<int32_t>(int32_t(std::min<uint32_t>(Le32(head + 8), kMaxEntries)), kMaxEntries);
    const uint32_t entry_size = filp ? Le32(head + 12) : 0;
    int32_t resolved = 0, entries = 0;
    int64_t path_at = at + 12;
    for (int32_t n = 0; n < count; ++n) {
        Entry entry;
        std::string path;
        if (filp) {
            const int64_t e = at + 16 + int64_t(n) * entry_size;
            uint8_t b[68];
            if (e + 68 > chunk_end || !ReadRecord(f, e, b, 68, kSwapBankEntry)) break;
            entry.name = Pascal(b, 27);
            entry.value = Le32(b + 28);
            entry.file_name = Pascal(b + 32, 31);
            entry.type = TypeAt(f, b + 64);
        } else {
            uint8_t len[4];
            if (path_at + 4 > chunk_end || !ReadRecord(f, path_at, len, 4, kSwapLength)) break;
            const uint32_t length = Le32(len);
            // The test above ensures that the subtraction isn't negative. An entry claiming more
            // than the rest of the chunk ends the list.
            if (length > uint32_t(chunk_end - path_at - 4)) break;
            // Paths are cut at 512 bytes, with the last byte given up for the terminator, but
            // path_at still advances by the full length to reach the next entry.
            std::vector<uint8_t> p(std::min<uint32_t>(length, 512));
            if (!f.src.Read(path_at + 4, p.data(), int64_t(p.size()))) break;
            if (!p.empty()) p.back() = 0;
            path = std::string(reinterpret_cast<const char*>(p.data()));
            path_at += 4 + int64_t(length);
        }
        ++entries;
        app::ProgressScopeUpdate(c.progress, n, count, "Converting SampleCell Instrument", file.name.c_str(),
                                 0);
        uint8_t record[64] = {};
        // The record whose stored number equals the list position describes this file; it supplies
        // the length to check and, for FPTH, the file name.
        const bool has_record = FindSampleRecord(f, n, record);
        app::FileSpec target_spec;
        bool found = false;
        if (filp) {
            found = SearchOnce(target_spec, entry, c.scan, nullptr, has_record ? record : nullptr, target);
            if (!found) {
                Entry other = entry;
                // A changed extension usually means another format, so the type recorded for the
                // original no longer applies.
                other.type = 0;
                for (const char* ext : {".aif", ".wav"}) {
                    std::string n2 = entry.file_name;
                    // Each try starts from the original name: "Kick.aif" is sought as "Kick" and
                    // then "Kick.wav", "Kick" as "Kick.aif" and then "Kick.wav".
                    FileNameToggleExtension(n2, ext);
                    other.file_name = n2;
                    if ((found = SearchOnce(target_spec, other, c.scan, nullptr,
                                            has_record ? record : nullptr, target)))
                        break;
                }
            }
        } else {
            // The record's name takes precedence over the one in the path.
            entry.file_name = has_record ? RecordFileName(record) : std::string();
            const size_t slash = path.rfind('\\');
            if (slash != std::string::npos && path.size() > 2 && path[1] == ':') {
                const std::string part = path.substr(slash + 1);
                // The path is followed only if its last part agrees with the record's name,
                // ignoring case, or if the record gives none.
                if (entry.file_name.empty() || strcasecmp(part.c_str(), entry.file_name.c_str()) == 0) {
                    if (entry.file_name.empty()) entry.file_name = part.substr(0, 31);
                    found = FindByPath(path, entry, has_record ? record : nullptr, target_spec);
                }
            } else if (entry.file_name.empty()) {
                entry.file_name = path.substr(0, 31);
            }
            // Fallbacks from likely to less likely: the plain name, the toggled extensions, then
            // the substituted spelling.
            if (!found) {
                const uint8_t* r = has_record ? record : nullptr;
                found = SearchOnce(target_spec, entry, c.scan, nullptr, r, target);
                for (const char* ext : {".wav", ".aif"}) {
                    if (found) break;
                    Entry other = entry;
                    FileNameToggleExtension(other.file_name, ext);
                    found = SearchOnce(target_spec, other, c.scan, nullptr, r, target);
                }
                Entry other = entry;
                if (!found && SampleNameSubstitute(other.file_name))
                    found = SearchOnce(target_spec, other, c.scan, nullptr, r, target);
            }
        }
        // A missing file still gets a sample, placed by name in the folder of the instrument file.
        if (!found) target_spec = {0, file.folder, SafeName(entry.file_name, 31, "Sample")};
        SamplerSample* s = SamplerSampleConstruct(&target_spec, nullptr);
        if (!s) break;
        SamplerInstrumentAddObject(target, s, true);
        if (found) {
            ++resolved;
            continue;
        }
        // The search found no file to take them from, so the listed type and the record's length
        // are stored before SamplerFindAudioFile gets its turn.
        s->set_u32(sample::kFileType, entry.type);
        if (has_record && int32_t(Le32(record + 14)) > 0) s->set_u32(sample::kFrames, Le32(record + 14));
        if (SamplerFindAudioFile(s)) {
            SamplerSampleReadInfo(s);
            ++resolved;
        } else if (SampleIsBlank(s)) {
            // A blank sample needs no audio, so it isn't reported as missing.
            ++resolved;
        } else if (c.counters.missing == 0 && c.counters.first_missing.empty()) {
            c.counters.first_missing = entry.file_name;
        }
    }
    c.counters.total += entries;
    // Counted from the entries actually read, not the declared count: five read and three resolved
    // add 2.
    c.counters.missing += entries - resolved;
}

// Offsets are relative to the chunk body, past the 8-byte header. Values are taken raw;
// SampleCellInstrumentConvert limits the ones it needs limited after a bank slot may have replaced
// them.
void ReadGeneral(ScFile& f, General& g) {
    uint8_t b[68];
    if (SampleCellFindChunk(f, "GenP", b, 68, 0) == 0) return;
    const uint8_t* p = b + 8;
    g.channel = S16(p + 2);
    g.key_low = S16(p + 4);
    g.key_high = S16(p + 6);
    g.octave = S16(p + 8);
    g.semitone = S16(p + 10);
    g.fine = S16(p + 12);
    g.fine_off = S16(p + 14);
    g.tracking = S16(p + 16);
    g.mono = S16(p + 18);
    g.pan = S16(p + 38);
    g.out1 = S16(p + 40);
    g.out2 = S16(p + 42);
    g.value44 = S16(p + 44);
    g.volume = S16(p + 46);
    g.bend = S16(p + 52);
}

// Walks the KeyP chunk: each key range has a header followed by its velocity layers, and a layer
// becomes one zone in `group`. `sample_base` is the number of samples `target` held before this
// instrument's were added. A record that crosses the chunk end stops the walk and keeps the zones
// made so far.
void ReadZones(ScFile& f, SamplerInstrument* target, SamplerGroup* group, const General& gen,
               int32_t sample_base) {
    uint8_t head[14];
    const int64_t at = SampleCellFindChunk(f, "KeyP", head, 14, 0);
    if (at == 0) return;
    const int32_t ranges = Le16(head + 8), header_size = Le16(head + 10);
    // Six bytes are read from each range header, so a smaller stride can't be valid; a larger one
    // is stepped over in full.
    if (header_size < 6) return;
    const int64_t chunk_end = std::min<int64_t>(f.end, at + 8 + int64_t(Le32(head + 4)));
    int64_t p = at + 14;
    int32_t low_key = 0;
    for (int32_t r = 0; r < ranges; ++r) {
        uint8_t h[6];
        if (p + header_size > chunk_end || !ReadRecord(f, p, h, 6, kSwapRangeHeader)) return;
        p += header_size;
        // Ranges store only their top key and start above the one before: tops 35, 59 and 127 give
        // 0..35, 36..59 and 60..127. A top below the start is raised to it.
        const int32_t high_key = ClampInt(S16(h), low_key, 127), pan = S16(h + 2), layers = S16(h + 4);
        SamplerZone* previous = nullptr;
        for (int32_t l = 0; l < layers; ++l) {
            uint8_t layer[18];
            if (p + 18 > chunk_end || !ReadRecord(f, p, layer, 18, kSwapLayerRecord)) return;
            p += 18;
            // Layer velocities are stored in steps of 8: 0 becomes 1, 8 becomes 64, and 16 is
            // limited from 128 to 127.
            const int32_t velocity = ClampInt(S16(layer + 8) * 8, 1, 127);
            if (previous) {
                // A layer stores only its lower velocity, so the next one closes it: starts of 1
                // and 64 give 1..63 and 64..127. If a layer is skipped below, `previous` stays,
                // and the following layer extends that zone over the gap.
                const int32_t high = ClampInt(velocity - 1, previous->u8(zone::kVelLow), 127);
                previous->set_u8(zone::kVelHigh, uint8_t(high));
                if (previous->u8(zone::kVelLow) > 1 || high < 127)
                    previous->set_u8(zone::kFlags, previous->u8(zone::kFlags) | zone::kVelocityRange);
            }
            uint8_t record[64];
            if (SampleCellKeySample(f, int32_t(Le32(layer)), record) == 0) continue;
            // Two steps lead to the sample: the layer names a KeyS record, and the record gives
            // the position in the file list. With a base of 12, number 3 is sample 15. The sum is
            // 64-bit so that it can't overflow before the range test.
            const int64_t position = int64_t(Le32(record)) + sample_base;
            auto* s = position >= 0 && position < INT32_MAX
                          ? static_cast<SamplerSample*>(
                                SamplerInstrumentObjectAt(target, kKindSample, int32_t(position)))
                          : nullptr;
            if (!s) continue;
            SamplerZone* z = SamplerZoneConstruct(int32_t(target->u32(inst::kZoneCount)), nullptr);
            if (!z) return;
            // The zone is still built and added, only flagged deleted, so the velocity split of
            // its neighbours comes out the same.
            if (SampleIsBlank(s)) z->add_flags(SamplerFlagDeleted);
            z->sample = s;
            z->group = group;
            SamplerInstrumentAddObject(target, z, false);
            const bool from_file = SamplerAutoMapInfoFromFile(s, z->data, false);
            if (!from_file) z->set_u8(zone::kLoopFlags, z->u8(zone::kLoopFlags) | zone::kLoopFromFile);
            int32_t zl = low_key, zh = high_key;
            // Zones wholly outside the instrument's key range are flagged deleted and keep their
            // own keys; those that overlap are trimmed to it.
            if (zh < gen.key_low || zl > gen.key_high)
                z->add_flags(SamplerFlagDeleted);
            else {
                zl = std::max(zl, gen.key_low);
                zh = std::min(zh, gen.key_high);
            }
            z->set_u8(zone::kKeyLow, uint8_t(zl));
            z->set_u8(zone::kKeyHigh, uint8_t(zh));
            z->set_u8(zone::kVelLow, uint8_t(velocity));
            // Provisional top, lowered when another layer follows.
            z->set_u8(zone::kVelHigh, 127);
            z->set_u8(zone::kKeyNote, uint8_t(ClampInt(S16(layer + 16), 0, 127)));
            uint8_t flags = z->u8(zone::kFlags) & uint8_t(~(zone::kPitchOff | zone::kReverse));
            if (gen.tracking == 0) flags |= zone::kPitchOff;
            if (S16(layer + 12) != 0) flags |= zone::kReverse;
            z->set_u8(zone::kFlags, flags);
            // Maps 0..126 with its centre at 63 to -50..50: 0 gives -50, 63 gives 0 and 94 gives
            // 31 * 50 / 63 = 24.
            z->set_u8(zone::kFineTune, uint8_t(int8_t((ClampInt(S16(record + 54), 0, 126) - 63) * 50 / 63)));
            z->set_u8(zone::kLoopTune, uint8_t(int8_t((ClampInt(S16(record + 62), 0, 126) - 63) * 50 / 63)));
            z->set_u8(zone::kPan, uint8_t(int8_t(ClampInt(pan, -99, 99) * 100 / 99)));
            const bool loop = S16(record + 60) != 0;
            // Without loop data from the audio file, the loop ends at the sample's end and the
            // record alone switches it. With such data, the record can only switch the loop off,
            // never on.
            if (!from_file) {
                z->set_u32(zone::kLoopEnd, z->u32(zone::kSampleEnd));
                z->set_u8(zone::kLoopFlags,
                          uint8_t((z->u8(zone::kLoopFlags) & ~zone::kLoopOn) | (loop ? zone::kLoopOn : 0)));
            } else if (!loop) {
                z->set_u8(zone::kLoopFlags, z->u8(zone::kLoopFlags) & uint8_t(~zone::kLoopOn));
            }
            previous = z;
        }
        // The last zone built reaches 127 even if layers after it were skipped, and its velocity
        // flag is set again from the lower limit, the only one that can still restrict it.
        if (previous) {
            previous->set_u8(zone::kVelHigh, 127);
            uint8_t flags = previous->u8(zone::kFlags) & uint8_t(~zone::kVelocityRange);
            if (previous->u8(zone::kVelLow) > 1) flags |= zone::kVelocityRange;
            previous->set_u8(zone::kFlags, flags);
        }
        // After a top of 127 the start stays at 127, which keeps it a valid key for a surplus
        // range.
        low_key = ClampInt(high_key + 1, 0, 127);
    }
}

// Sets attack, decay, sustain and release from one envelope record. Without a usable EnvP chunk
// the group keeps the values it was constructed with.
void ReadEnvelope(ScFile& f, SamplerGroup* group) {
    uint8_t head[12];
    const int64_t at = SampleCellFindChunk(f, "EnvP", head, 12, 0);
    if (at == 0) return;
    const int32_t count = Le16(head + 8), length = Le16(head + 10);
    // The record read starts two lengths in, so at least three must exist, each with the 16 bytes
    // taken below.
    if (count < 3 || length < 16) return;
    const int64_t chunk_end = std::min<int64_t>(f.end, at + 8 + int64_t(Le32(head + 4)));
    const int64_t e = at + 12 + int64_t(length) * 2; // the second envelope: the amplitude's
    uint8_t v[16];
    if (e + 16 > chunk_end || !ReadRecord(f, e, v, 16, kSwapEnvelope)) return;
    const auto at99 = [&](int i) { return ClampInt(S16(v + 2 * i), 0, 99); };
    // A value of 50 gives an attack of 520 * 4 = 2080 ms, a decay of 210 * 2.5 = 525 ms and a
    // sustain of 17 percent. Release shares the decay table but takes the fifth value; the fourth
    // isn't used.
    group->set_u32(kScGroupAttack, uint32_t(int32_t(kAttack[at99(0)] * 4.0)));
    group->set_u32(kScGroupDecay, uint32_t(int32_t(kDecay[at99(1)] * 2.5)));
    group->set_u8(kScGroupSustain, kSustain[at99(2)]);
    group->set_u32(kScGroupRelease, uint32_t(int32_t(kDecay[at99(4)] * 2.5)));
}

// Converts one instrument into `in`, or if that is null into the instrument for its channel in
// `table`. Returns 1 when done, 0 for a file it can't open or place, -1 on failure and kFormMixD
// for a bank; other formats pass on their converter's result. A bank is reported before `in` is
// touched, so the caller can still fill it.
int32_t SampleCellInstrumentConvert(SamplerInstrument* in, const app::FileSpec& file,
                                    SamplerInstrument** table, const uint8_t* slot, Counters& counters,
                                    app::FolderScan* scan) {
    ScFile f;
    if (!OpenScFile(f, file)) return 0;
    if (!detail::Is(f.header, "FORM") && !detail::Is(f.header, "RIFF"))
        return IsOldBank(f) ? int32_t(kFormMixD) : 0;
    if (f.form == kFormMixD) return int32_t(kFormMixD);
    if (!IsInstrumentForm(f.form)) {
        // Not a SampleCell file: a SoundFont bank, a DLS or Giga file, or nothing known.
        const int32_t r = SoundFontBankConvert(in, file);
        return r != 0 ? r : DlsGigaConvert(in, file);
    }
    General g;
    ReadGeneral(f, g);
    // A bank slot overrides the instrument's own mix, channel and key range; tuning, bend and mono
    // stay as the file has them.
    if (slot) {
        g.volume = S16(slot);
        g.pan = S16(slot + 2);
        // Slots store an output pair: 3 means outputs 6 and 7.
        g.out1 = S16(slot + 4) * 2;
        g.out2 = g.out1 + 1;
        g.value44 = S16(slot + 6);
        g.channel = S16(slot + 8);
        g.key_low = S16(slot + 10);
        g.key_high = S16(slot + 12);
    }
    // One output is chosen for the group: the second only at full right pan, otherwise the first.
    const int32_t output = g.pan < 99 ? g.out1 : g.out2;
    g.key_low = ClampInt(g.key_low, 0, 127);
    g.key_high = ClampInt(g.key_high, g.key_low, 127);
    g.volume = ClampInt(g.volume, 0, 99);
    g.pan = ClampInt(g.pan, -99, 99);
    g.out1 = ClampInt(g.out1, 0, 15);
    g.out2 = ClampInt(g.out2, 0, 15);
    g.channel = ClampInt(g.channel, 1, 16);
    SamplerInstrument* target = in;
    if (!target && table) {
        // Entries on the same channel share one instrument, each adding its own group and samples
        // to it.
        target = table[g.channel];
        if (!target) target = SamplerInstrumentConstruct(true);
    }
    if (!target) return -1;
    if (table) table[g.channel] = target;
    SamplerState& st = Sampler();
    st.relocated_from.clear();
    st.relocated_to.clear();
    // Must be read before ReadAudioFiles appends samples, as the file's own numbering starts at 0.
    const int32_t sample_base = int32_t(target->u32(inst::kSampleCount));

    Converter c;
    c.scan = scan;
    ReadAudioFiles(f, file, target, c);
    counters.total += c.counters.total;
    // Keeps the first missing name across all the instruments of a bank.
    if (counters.missing == 0 && counters.first_missing.empty())
        counters.first_missing = c.counters.first_missing;
    counters.missing += c.counters.missing;

    // The bend range belongs to the whole instrument, so only the first group on a channel sets
    // it.
    if (!target->heads[kKindGroup]) SamplerParamsSetValue(target, kParBendUp, g.bend + 2);
    SamplerGroup* group = SamplerGroupConstruct(int32_t(target->u32(inst::kGroupCount)), nullptr);
    if (!group) return -1;
    // The limit to 0..99 above also keeps this lookup inside the table; 99 gives 0 dB, 50 gives
    // -20 and 0 gives -96.
    group->set_u8(group::kVolume, uint8_t(kVolumeDb[g.volume]));
    group->set_u8(group::kPan, uint8_t(int8_t(g.pan * 100 / 99)));
    group->set_u8(group::kOutputChoice, uint8_t(int8_t(ClampInt(output, 0, 15))));
    group->set_u8(group::kFineTune, uint8_t(int8_t(g.fine_off ? 0 : ClampInt(g.fine, -99, 99) * 50 / 99)));
    // Octaves and semitones add up: octave 1 and semitone -3 give 9. The limits keep the sum
    // within -60..48.
    group->set_u8(group::kTranspose,
                  uint8_t(int8_t(ClampInt(g.octave, -4, 3) * 12 + ClampInt(g.semitone, -12, 12))));
    if (g.mono) group->set_u8(group::kVoices, 1);
    SamplerInstrumentAddObject(target, group, false);
    const std::string name = WithExtension(file.name, "").substr(0, 63);
    // In a bank several files can end up in one instrument, so the file's name goes to the group;
    // SampleCellBankConvert names the instrument later.
    if (table)
        group->SetName(name);
    else
        target->SetName(name);
    ReadZones(f, target, group, g, sample_base);
    ReadEnvelope(f, group);
    return 1;
}

// The bank's entries and slots, read one at a time.
struct BankReader {
    ScFile& f;
    bool old = false, filp = false;
    int64_t list = 0, insp = 0, list_end = 0, insp_end = 0, path_at = 0;
    int32_t count = 0;
    uint32_t entry_size = 0, stride = 0;

    // `old` must be set beforehand, and this must succeed before Next is called. An old bank has
    // been checked by IsOldBank, so only its count is read here.
    bool Open() {
        if (old) {
            uint8_t h[kOldHeader];
            if (!f.src.Read(0, h, kOldHeader)) return false;
            count = Be16(h + 122);
            return true;
        }
        uint8_t head[16];
        list = SampleCellFindChunk(f, "FILP", head, 16, 0);
        filp = list != 0 && Le32(head + 12) >= 68;
        if (filp) {
            entry_size = Le32(head + 12);
        } else {
            list = SampleCellFindChunk(f, "FPTH", head, 12, 0);
            path_at = list + 12;
        }
        if (list == 0) return false;
        count = int32_t(std::min<uint32_t>(Le32(head + 8), kMaxEntries));
        list_end = std::min<int64_t>(f.end, list + 8 + int64_t(Le32(head + 4)));
        uint8_t ins[16];
        insp = SampleCellFindChunk(f, "InsP", ins, 16, 0);
        stride = Le32(ins + 12);
        insp_end = std::min<int64_t>(f.end, insp + 8 + int64_t(Le32(ins + 4)));
        // Next takes 18 bytes per slot, so a smaller stride is refused. With no InsP chunk the
        // zeroed head gives a stride of 0.
        return insp != 0 && stride >= 18;
    }

    // Fills `e` and the slot for entry n, or returns false when the data ends. Path lists have
    // entries of varying length and are followed through path_at, so n must run from 0 upward
    // without gaps.
    bool Next(int32_t n, Entry& e, uint8_t* slot) {
        if (old) {
            uint8_t r[kOldRecord];
            if (!f.src.Read(kOldHeader + int64_t(n) * kOldRecord, r, kOldRecord)) return false;
            e.name = Pascal(r + 32, 27);
            e.value = Be32(r + 62);
            e.file_name = Pascal(r, 31);
            e.type = Be32(r + 66);
            // Rearranged into the order of a newer slot, so the conversion needs only one reader.
            // The output is halved to a pair number because the conversion doubles it again: 5
            // becomes 2, then outputs 4 and 5.
            const int16_t fields[7] = {int16_t(Be16(r + 90)),     0,
                                       int16_t(Be16(r + 84) / 2), int16_t(Be16(r + 88)),
                                       int16_t(Be16(r + 76)),     int16_t(Be16(r + 78)),
                                       int16_t(Be16(r + 80))};
            for (int i = 0; i < 7; ++i)
                detail::PutLe16(slot + 2 * i, uint16_t(fields[i]));
            return true;
        }
        if (filp) {
            const int64_t at = list + 16 + int64_t(n) * entry_size;
            uint8_t b[68];
            if (at + 68 > list_end || !ReadRecord(f, at, b, 68, kSwapBankEntry)) return false;
            e.name = Pascal(b, 27);
            e.value = Le32(b + 28);
            e.file_name = Pascal(b + 32, 31);
            e.type = TypeAt(f, b + 64);
        } else {
            uint8_t len[4];
            if (path_at + 4 > list_end || !ReadRecord(f, path_at, len, 4, kSwapLength)) return false;
            const uint32_t length = Le32(len);
            if (length > uint32_t(list_end - path_at - 4)) return false;
            std::vector<uint8_t> p(std::min<uint32_t>(length, 512));
            if (!f.src.Read(path_at + 4, p.data(), int64_t(p.size()))) return false;
            if (!p.empty()) p.back() = 0;
            path_at += 4 + int64_t(length);
            const std::string path(reinterpret_cast<const char*>(p.data()));
            const size_t slash = path.rfind('\\');
            // With a drive letter only the part after the last backslash is kept; otherwise the
            // whole text serves as the name.
            e.file_name =
                (slash != std::string::npos && path.size() > 1 && path[1] == ':' ? path.substr(slash + 1)
                                                                                 : path)
                    .substr(0, 32);
            e.type = kTypeAny;
        }
        // Slots lie in a chunk of their own and pair with the names by position.
        const int64_t at = insp + 16 + int64_t(n) * stride;
        if (at + 18 > insp_end || !ReadRecord(f, at, slot, 18, kSwapBankSlot)) return false;
        return true;
    }
};

std::string FileStem(const std::string& name) {
    return WithExtension(name, "");
}

} // namespace

// Returns 1 for a SoundFont result, the result code for another single file, the number of
// instruments saved for a bank, or 0 or less when nothing was converted. The first bank entry
// converted goes into `in`; instruments made for other channels are temporary and deleted once
// saved.
int32_t SampleCellBankConvert(SamplerInstrument* in, const app::FileSpec& file) {
    app::FolderScan* scan = app::FolderScanNew();
    if (!scan) {
        app::ReportFileError(kErrMemory);
        return -1;
    }
    // Releases the scan on every return below.
    struct ScanGuard {
        app::FolderScan* s;
        ~ScanGuard() { app::FolderScanDelete(s); }
    } guard{scan};
    Counters counters;
    const auto missing_alert = [&] {
        if (counters.missing > 0)
            app::ShowAlertFormatted(1, kAlertMissing,
                                    {counters.missing, counters.total, counters.first_missing.c_str()});
    };
    const int32_t r = SampleCellInstrumentConvert(in, file, nullptr, nullptr, counters, scan);
    if (r == kConvertedSoundFont) return 1;
    if (r <= 0) return r;
    if (r != int32_t(kFormMixD)) {
        ConvertedInstrumentFinish(in);
        app::FileSpec spec{0, file.folder,
                           SafeName(FileStem(file.name).substr(0, 27), 27, "Instrument") + ".kvq"};
        const int32_t err = SamplerInstrumentSave(in, &spec, nullptr);
        if (err != 0) app::ReportFileError(err);
        missing_alert();
        return r;
    }

    ScFile f;
    if (!OpenScFile(f, file)) return -1;
    BankReader bank{f};
    bank.old = !detail::Is(f.header, "FORM") && !detail::Is(f.header, "RIFF");
    if (!bank.Open()) return -1;
    Converter c;
    SamplerInstrument* current = in;
    // The search starts in the bank's folder and then follows the last file found, since a bank's
    // instruments tend to lie together.
    std::string hint = file.folder;
    app::ProgressScope progress(false);
    for (int32_t n = 0; n < bank.count; ++n) {
        Entry e;
        uint8_t slot[18] = {};
        if (!bank.Next(n, e, slot)) break;
        app::ProgressScopeUpdate(progress, n, bank.count, "Reading SampleCell Bank", file.name.c_str(), 0);
        app::FileSpec found;
        int32_t hits = SampleCellFindFile(found, e, scan, &hint, nullptr, nullptr);
        if (hits == 0) {
            Entry other = e;
            // Tries the other spelling: "Piano" as "Piano.ins", and "Piano.ins" as "Piano".
            FileNameToggleExtension(other.file_name, ".ins");
            hits = SampleCellFindFile(found, other, scan, &hint, nullptr, nullptr);
        }
        if (hits == 0) {
            app::ShowAlertFormatted(1, kAlertNotFound, {e.file_name.c_str()});
            // A missing instrument costs only its own entry; the rest of the bank is still read.
            continue;
        }
        hint = found.folder;
        const int32_t got = SampleCellInstrumentConvert(current, found, c.table, slot, counters, scan);
        // `in` is offered until a conversion returns something other than 0. From then on the
        // channel table picks the target, and `in` remains reachable there under its channel.
        if (got != 0) current = nullptr;
    }

    int32_t instruments = 0, multi = 0;
    // Counting comes first because folder and names both depend on how many instruments there are
    // and how many hold several groups.
    for (int ch = 1; ch <= 16; ++ch)
        if (SamplerInstrument* x = c.table[ch]) {
            ConvertedInstrumentFinish(x);
            ++instruments;
            if (x->u32(inst::kGroupCount) > 1) ++multi;
        }
    std::string folder = file.folder;
    if (instruments > 1) {
        app::FileSpec sub{0, file.folder, SafeName(WithExtension(file.name, ".bk"), 255, "Bank.bk")};
        // If the subfolder can't be made, the files go into the bank's own folder.
        if (MakeFolder(sub)) folder = sub.folder;
    }
    int32_t written = 0;
    std::set<std::string> names;
    for (int ch = 1; ch <= 16; ++ch) {
        SamplerInstrument* x = c.table[ch];
        if (!x) continue;
        const std::string suffix = ChannelNameSuffix(ch - 1);
        std::string base;
        // An instrument of several groups takes the bank's name, with the channel added only if
        // there is more than one such: "Band (2)" and "Band (5)". A single group among several
        // instruments lends its own name plus the channel, and a lone instrument is simply named
        // after the bank.
        if (x->u32(inst::kGroupCount) > 1)
            base = FileStem(file.name) + (multi > 1 ? suffix : "");
        else if (instruments > 1)
            base = (x->heads[kKindGroup] ? x->heads[kKindGroup]->name() : FileStem(file.name)) + suffix;
        else
            base = FileStem(file.name);
        base = SafeName(base, 27, "Instrument");
        // Two of one name are saved side by side, not over each other.
        std::string name = base;
        // The base is shortened to 23 characters to leave room for what SamplerDefaultName adds.
        for (int32_t k = 1; names.count(name); ++k)
            name = SamplerDefaultName(base.substr(0, 23), k);
        names.insert(name);
        x->SetName(name);
        const app::FileSpec spec{0, folder, name + ".kvq"};
        const int32_t err = SamplerInstrumentSave(x, &spec, nullptr);
        if (err != 0)
            app::ReportFileError(err);
        else
            ++written;
    }
    // `in` belongs to the caller, so it is spared.
    for (int ch = 1; ch <= 16; ++ch)
        if (c.table[ch] && c.table[ch] != in) delete c.table[ch];
    missing_alert();
    // Partial success counts: with three instruments and one failed save the result is 2.
    return written > 0 ? written : -1;
}

} // namespace mizar::sampler
