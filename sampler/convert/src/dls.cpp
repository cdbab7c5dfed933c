/*
 * Converts a DLS or Giga bank into sampler instruments and the sample files they play.
 * DlsGigaConverter::Run drives it in a fixed order: DlsParse walks the chunk tree and hands leaf
 * chunks to StoreChunk, which fills the instrument, wave and sample-group vectors; Run counts the
 * references to each wave; DlsExtractWaves writes the referenced waves to disk;
 * DlsBuildInstruments then makes zones and groups and saves. Extraction must precede building,
 * because a zone is made only for a wave marked extracted and finds its file through the name
 * stored there. The free functions at the end name groups, derive groups and group envelopes from
 * finished zones, and unpack compressed Giga sample blocks.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "app/platform/error_reports.h"
#include "app/platform/progress_scope.h"
#include "convert_support.h"
#include "sampler/convert/convert.h"
#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "sampler/plugin/sampler_plugin.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

namespace {

using detail::Is;
using detail::Le16;
using detail::Le32;
using detail::MakeFolder;
using detail::PutLe16;
using detail::PutLe32;
using detail::SafeName;
using detail::WithExtension;

// Size of one piece read from the source while a wave is copied. It must stay above 8194 bytes,
// the mode word plus the largest block body, or GigaDecompressBlocks would use nothing of a piece
// that is not the last and the copy would stop early.
constexpr int32_t kDlsTransferBytes = 131072;
constexpr const char* kDlsSamplesFolder = "DLS-Giga Samples";
constexpr const char* kAlertAbort = "[1][Abort conversion?][Continue|Abort]";
constexpr const char* kAlertDamaged = "[1][The DLS-Giga file|\"@\"|is damaged and was not converted.][OK]";
// Three results get special treatment in DlsExtractWaves: a full disk has its own alert, a
// duplicate counts as success, and an abort returns without an error report.
constexpr int32_t kErrDiskFull = -34, kErrDuplicate = -48, kErrAborted = -128;
// Lists nest a few levels in real files; deeper nesting is damage, not content.
constexpr int kMaxDepth = 12;
// The two belong together: five bits number 32 slots. Slot numbers index the 3lnk tables, the
// group tables and the layer columns of DlsLayerGroups.
constexpr int32_t kSlots = 32, kMaxDimensionBits = 5;
// Length of the header WriteWaveFile puts before the samples: 12 bytes of RIFF and WAVE, 24 of
// fmt, 68 of smpl, 400 of LIST and 8 of the data chunk's head make 512.
constexpr int32_t kWaveHeader = 512;
// The long limit bounds text read from the file and names set on objects. The short one bounds a
// wave's file name before its extension, so that with ".wav" it has at most 31 characters.
constexpr int32_t kNameMax = 63, kShortName = 27;

// Group fields the conversion fills (milliseconds and percent) and the ADSR offsets.
constexpr int32_t kDlsGroupAttack = 12, kDlsGroupDecay = 16, kDlsGroupRelease = 24, kDlsGroupSustain = 34;
// Sustain lies before release here, while BuildInstrument computes its four differences as attack,
// decay, release, sustain. Keep the index and the field paired when changing either.
constexpr int32_t kDlsGroupAttackOffset = 56, kDlsGroupDecayOffset = 60, kDlsGroupSustainOffset = 64,
                  kDlsGroupReleaseOffset = 68;
// Shares its bit with kFlagCopyMark, so it may be set only for the length of one operation.
// DlsLayerGroups sets it on the groups it finds and clears it before it purges.
constexpr uint32_t kTransientMark = kFlagCopyMark;

// Dimension bytes of a dimension region.
enum DimByte {
    // Indexes into the dim array of a dimension region. An entry of -1 means that the region is
    // not split by that dimension, which differs from 0, its first split.
    kDimVelocity = 0,
    kDimLayer = 1,
    kDimKeySwitch = 2,
    kDimVelocityRun = 3,
    kDimModWheel = 6,
    kDimPedal = 7
};
// The instrument's mask of dimensions met.
constexpr uint32_t kMaskLayer = 0x02, kMaskVelocity = 0x04, kMaskKeySwitch = 0x20, kMaskModWheel = 0x40,
                   kMaskPedal = 0x400;

// Pitch, gain and first loop of a wsmp chunk. While `given` is false the other fields are only
// defaults, and BuildInstrument takes the tuning and loop of the wave in place of the zone's own.
struct Wsmp {
    bool given = false;
    int32_t unity = 60, fine = 0, gain = 0, loops = 0;
    int64_t loop_start = 0, loop_length = 0;
};

// Needs 36 readable bytes. ReadChunk zero-fills shorter chunks, so one of 20 bytes without a loop
// record yields a loop of start 0 and length 0. Both are kept in 64 bits, so their sum can't
// overflow.
Wsmp ReadWsmp(const uint8_t* p) {
    Wsmp w;
    w.given = true;
    w.unity = Le16(p + 4);
    w.fine = int16_t(Le16(p + 6));
    w.gain = int32_t(Le32(p + 8));
    w.loops = int32_t(Le32(p + 16));
    w.loop_start = Le32(p + 28);
    w.loop_length = Le32(p + 32);
    return w;
}

// One playable variant of a region, which becomes at most one zone. Times are in the file's
// logarithmic unit until EnvelopeMs converts them, and sustain is in tenths of a percent, so the
// default 1000 means 100 percent.
struct DimRegion {
    Wsmp wsmp;
    int32_t wave = -1;
    int32_t start_offset = 0;
    uint8_t flags = 0;
    int32_t pan = 0;
    int32_t vel_upper = 127;
    int32_t attack = 0, decay = 0, sustain = 1000, release = 0;
    int8_t dim[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bool from_region = false; // made for a plain DLS region: its velocity range is the region's
};

// A key range with its dimension regions. The slot tables have no initial values, so `linked` must
// be tested before they are read; GigaDecodeDimensions fills them and sets it.
struct Region {
    int32_t key_low = 0, key_high = 127, vel_low = 0, vel_high = 127, key_group = 0;
    Wsmp wsmp;
    int32_t wave = -1;
    std::vector<DimRegion> dims;
    // The slots of the last '3lnk': their wave indexes and dimension values.
    int32_t slot_wave[kSlots];
    int8_t slot_dim[kSlots][8];
    int32_t next_slot = 0;
    bool linked = false;
};

// The defaults in `ewg` serve an instrument without a 3ewg chunk: no fine tune in bytes 6 and 7, a
// bend range of 2 in byte 8. PrepareInstrument computes the two top values and key_switch_low just
// before the instrument is built.
struct Instrument {
    std::string name;
    uint32_t bank = 0, program = 0;
    std::vector<Region> regions;
    std::vector<uint8_t> art;
    uint8_t ewg[12] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 127};
    uint32_t dimensions = 0;
    int32_t exclusive_regions = 0, top_pedal = 0, top_wheel = 0, key_switch_low = 0;
};

// A data_offset of -1 means that no data chunk was met. Run sets `uses`, and a wave left at 0 is
// not written. `extracted` becomes true only once a file stands under file_name, and it decides
// whether zones may use the wave.
struct Wave {
    std::string name, file_name;
    uint8_t fmt[16] = {};
    uint8_t smpl[60] = {};
    bool has_fmt = false, has_smpl = false, compressed = false;
    Wsmp wsmp;
    int64_t data_offset = -1, data_size = 0;
    int32_t sample_group = 0, uses = 0;
    int32_t folder_group = -1; // the sample-group folder it went into, -1 the sample folder
    bool extracted = false;
    int32_t channels() const { return Le16(fmt + 2); }
    int32_t bits() const { return Le16(fmt + 14); }
    int32_t block_align() const { return Le16(fmt + 12); }
};

struct SampleGroup {
    std::string name;
    std::string folder; // empty until made
};

// A chunk read whole into `out` up to its size and `bytes`, the rest zero.
struct DlsChunk {
    int64_t offset, size;
};

// Serves one conversion: the vectors, the names taken and the open source file are never reset, so
// Run is to be called once per object.
class DlsGigaConverter {
public:
    explicit DlsGigaConverter(const app::FileSpec& file) : file_(file) {}
    int32_t Run(SamplerInstrument* caller);

private:
    // The chunk tree from `offset`, every child within `end`: 0 parsed, else the damage found.
    int32_t DlsParse(int64_t offset, int64_t end, int depth, uint32_t parent);

    bool ReadChunk(const DlsChunk& c, uint8_t* out, int64_t bytes);
    void StoreChunk(const uint8_t* id, const DlsChunk& c, uint32_t parent, uint32_t grandparent);
    void GigaDecodeDimensions(Instrument& in, Region& r, const uint8_t* lnk);
    void PrepareInstrument(Instrument& in);
    int32_t DlsExtractWaves();
    int32_t ExtractWave(Wave& w, int32_t number);
    int32_t WriteWaveFile(Wave& w, const app::FileSpec& spec);
    void DlsBuildInstruments(SamplerInstrument* caller, const app::FileSpec& destination);
    bool BuildInstrument(SamplerInstrument* target, Instrument& src);
    std::string SampleFolderOf(const Wave& w) const;

    app::FileSpec file_;
    detail::SourceFile src_;
    int32_t instrument_count_ = 0;
    std::vector<Instrument> instruments_;
    std::vector<Wave> waves_;
    std::vector<SampleGroup> groups_;
    std::string sample_folder_;
    // Run gives this buffer its full size before a wave is written, since WriteWaveFile reads into
    // it without checking its length.
    std::vector<uint8_t> transfer_;
    std::vector<uint8_t> work_;
    // Names already given to waves of this file, in lower case, so that names differing only in
    // case don't meet on a file system that ignores case.
    std::set<std::string> wave_names_;
};

constexpr uint32_t Id(const char (&s)[5]) {
    return FourCC(s);
}
// Packs the first character into the highest byte. This order has to match FourCC, as the result
// is compared with the constants from Id in the switches below.
uint32_t IdOf(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Ends at the first zero byte or after n bytes, so the text in the file needs no terminator.
std::string CText(const uint8_t* p, size_t n) {
    size_t len = 0;
    while (len < n && p[len])
        ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

// Longer texts are cut to 63 bytes. When the read fails `out` keeps its old value, which leaves
// the name of an instrument or wave as it was.
bool DlsConverter_ReadText(detail::SourceFile& src, const DlsChunk& c, std::string& out) {
    uint8_t buf[kNameMax];
    const int64_t n = std::min<int64_t>(c.size, kNameMax);
    if (!src.Read(c.offset, buf, n)) return false;
    out = CText(buf, size_t(n));
    return true;
}

// A chunk shorter than `bytes` is no failure: the rest of `out` stays zero, so the fixed offsets
// used by the callers are defined. False means that the file could not deliver the bytes the chunk
// claims.
bool DlsGigaConverter::ReadChunk(const DlsChunk& c, uint8_t* out, int64_t bytes) {
    std::memset(out, 0, size_t(bytes));
    return src_.Read(c.offset, out, std::min(c.size, bytes));
}

// Turns the 172 bytes of a 3lnk chunk into per-slot values: five dimension records of 8 bytes from
// offset 4, then 32 wave indexes from offset 44. A slot number is a bit field, with the first
// dimension in the lowest bits. With a one-bit layer followed by a two-bit velocity dimension,
// slot 5 (binary 101) is layer 1, velocity split 2, run 1.
void DlsGigaConverter::GigaDecodeDimensions(Instrument& in, Region& r, const uint8_t* lnk) {
    r.linked = true;
    r.next_slot = 0;
    for (int32_t n = 0; n < kSlots; ++n) {
        // Stored as signed, so an index of 2^31 or more turns negative and counts as a slot
        // without a wave.
        r.slot_wave[n] = int32_t(Le32(lnk + 44 + 4 * n));
        std::fill(std::begin(r.slot_dim[n]), std::end(r.slot_dim[n]), int8_t(-1));
    }
    int32_t shift = 0;
    for (int d = 0; d < 5; ++d) {
        const uint8_t type = lnk[4 + 8 * d];
        // Five bits address the 32 slots: a dimension beyond them has no slots of its own.
        const int32_t bits = std::min<int32_t>(lnk[4 + 8 * d + 1], kMaxDimensionBits - shift);
        // An empty type or width ends the table, and later records are not looked at. The width is
        // already cut to the bits left: after a 3-bit dimension, a 4-bit one gets only 2.
        if (type == 0 || bits <= 0) break;
        for (int32_t n = 0; n < kSlots; ++n) {
            const int8_t value = int8_t((n >> shift) & ((1 << bits) - 1));
            // The run number is made of the bits below this dimension. Slots that differ only in
            // their velocity bits therefore share a run, which PrepareInstrument uses to bring the
            // velocity splits together.
            const int8_t run = int8_t(n & ((1 << shift) - 1));
            switch (type) {
            case 0x01:
                r.slot_dim[n][kDimModWheel] = value;
                break;
            case 0x40:
                r.slot_dim[n][kDimPedal] = value;
                break;
            case 0x81:
                r.slot_dim[n][kDimLayer] = value;
                break;
            case 0x82:
                r.slot_dim[n][kDimVelocity] = value;
                r.slot_dim[n][kDimVelocityRun] = run;
                break;
            case 0x85:
                r.slot_dim[n][kDimKeySwitch] = value;
                break;
            default:
                // Only the first split of a dimension of another kind is converted.
                if (value != 0) r.slot_wave[n] = -1;
                break;
            }
        }
        // The mask is kept for the whole instrument, not the region: one region with a key switch
        // makes BuildInstrument group the zones of the other regions by key switch too, unless
        // exclusive classes come first.
        switch (type) {
        case 0x01:
            in.dimensions |= kMaskModWheel;
            break;
        case 0x40:
            in.dimensions |= kMaskPedal;
            break;
        case 0x81:
            in.dimensions |= kMaskLayer;
            break;
        case 0x82:
            in.dimensions |= kMaskVelocity;
            break;
        case 0x85:
            in.dimensions |= kMaskKeySwitch;
            break;
        default:
            break;
        }
        shift += bits;
        if (shift >= kMaxDimensionBits) break;
    }
}

// Files a leaf chunk under the record opened last. This relies on DlsParse, which appends the
// instrument, wave, region or dimension region before it visits the list's children. Unknown
// chunks are ignored, and a failed read leaves defaults or zeros without stopping the parse.
void DlsGigaConverter::StoreChunk(const uint8_t* id, const DlsChunk& c, uint32_t parent,
                                  uint32_t grandparent) {
    uint8_t b[172];
    Instrument* in = instruments_.empty() ? nullptr : &instruments_.back();
    Region* rgn = in && !in->regions.empty() ? &in->regions.back() : nullptr;
    Wave* wave = waves_.empty() ? nullptr : &waves_.back();
    const uint32_t cid = IdOf(id);
    switch (parent) {
    case Id("DLS "):
        // Run only asks whether this count is above zero. How many instruments are made follows
        // from the 'ins ' lists found.
        if (cid == Id("colh") && ReadChunk(c, b, 4)) instrument_count_ = int32_t(Le32(b));
        return;
    case Id("INFO"):
        // INFO lists occur at several levels, so the list around them decides whose name this is.
        if (cid != Id("INAM")) return;
        if (grandparent == Id("ins ") && in) DlsConverter_ReadText(src_, c, in->name);
        if (grandparent == Id("wave") && wave) DlsConverter_ReadText(src_, c, wave->name);
        return;
    case Id("ins "):
        if (cid == Id("insh") && in && ReadChunk(c, b, 12)) {
            in->bank = Le32(b + 4);
            in->program = Le32(b + 8);
        }
        return;
    case Id("lart"):
    case Id("lar2"):
        if (!in) return;
        if (cid == Id("art1") || cid == Id("art2")) {
            // The last connection list met anywhere in the instrument; kept whole, read later.
            const int64_t n = std::min<int64_t>(c.size, 1 << 20);
            // The size comes from the file and the memory is taken before the read is checked,
            // hence the limit of 1 MiB.
            std::vector<uint8_t> art(static_cast<size_t>(n));
            if (src_.Read(c.offset, art.data(), n)) in->art = std::move(art);
        } else if (cid == Id("3ewg")) {
            // Once this chunk is read its bytes replace the defaults entirely. A chunk shorter
            // than 12 bytes leaves zeros at the end, not the default values.
            ReadChunk(c, in->ewg, 12);
        }
        return;
    case Id("wave"):
        if (!wave) return;
        if (cid == Id("fmt ")) {
            wave->has_fmt = ReadChunk(c, wave->fmt, 16);
        } else if (cid == Id("smpl")) {
            wave->has_smpl = ReadChunk(c, wave->smpl, 60);
        } else if (cid == Id("ewav")) {
            if (ReadChunk(c, b, 60)) wave->compressed = Le32(b + 8) != 0;
        } else if (cid == Id("data")) {
            wave->data_offset = c.offset;
            wave->data_size = c.size;
        } else if (cid == Id("3gix")) {
            if (ReadChunk(c, b, 4)) wave->sample_group = int32_t(Le16(b));
        } else if (cid == Id("wsmp")) {
            if (ReadChunk(c, b, 36)) wave->wsmp = ReadWsmp(b);
        }
        return;
    case Id("rgn "):
    case Id("rgn2"):
        if (!rgn) return;
        if (cid == Id("rgnh") && ReadChunk(c, b, 12)) {
            rgn->key_low = Le16(b);
            rgn->key_high = Le16(b + 2);
            rgn->vel_low = Le16(b + 4);
            rgn->vel_high = Le16(b + 6);
            rgn->key_group = Le16(b + 10);
            // Classes 1 to 31 count as exclusive. A single such region switches the whole
            // instrument to grouping by exclusive class.
            if (rgn->key_group >= 1 && rgn->key_group <= 31) ++in->exclusive_regions;
        } else if (cid == Id("wsmp") && ReadChunk(c, b, 36)) {
            rgn->wsmp = ReadWsmp(b);
        } else if (cid == Id("wlnk") && ReadChunk(c, b, 12)) {
            // The limit keeps a huge index positive and above the number of waves, so the later
            // range checks drop it.
            rgn->wave = int32_t(std::min<uint32_t>(Le32(b + 8), INT32_MAX));
        } else if (cid == Id("3lnk") && ReadChunk(c, b, 172)) {
            // Must come before the region's 3ewl lists, which take their waves from the decoded
            // table. A list met earlier finds `linked` false and makes no dimension region.
            GigaDecodeDimensions(*in, *rgn, b);
        }
        return;
    case Id("3ewl"): {
        // DlsParse leaves a 3ewl list at once when it makes no record for it, so the last
        // dimension region here is the one this list opened.
        if (!rgn || rgn->dims.empty()) return;
        DimRegion& d = rgn->dims.back();
        if (cid == Id("wsmp") && ReadChunk(c, b, 36)) {
            d.wsmp = ReadWsmp(b);
        } else if (cid == Id("3ewa")) {
            uint8_t a[140];
            if (!ReadChunk(c, a, 140)) return;
            // Sustain is read from the upper half of the 32-bit word at 36, and pan is a signed
            // byte. In a short chunk the upper velocity reads as 0, which PrepareInstrument takes
            // as no limit given.
            d.attack = int32_t(Le32(a + 28));
            d.decay = int32_t(Le32(a + 32));
            d.sustain = int16_t(Le16(a + 38));
            d.release = int32_t(Le32(a + 40));
            d.start_offset = int16_t(Le16(a + 104));
            d.flags = a[108];
            d.pan = int8_t(a[109]);
            d.vel_upper = a[124];
        }
        return;
    }
    case Id("3gnl"):
        if (cid == Id("3gnm")) {
            // The group is added even if its name can't be read. Waves refer to groups by
            // position, so a gap would shift the ones that follow.
            SampleGroup g;
            DlsConverter_ReadText(src_, c, g.name);
            groups_.push_back(std::move(g));
        }
        return;
    default:
        return;
    }
}

// Checks the list head at `offset`, opens a record if the list type has one, then walks the
// children, recursing into lists and passing leaves to StoreChunk. Results 1 to 6 name kinds of
// damage and -1 a failed read. Run treats them alike and converts nothing.
int32_t DlsGigaConverter::DlsParse(int64_t offset, int64_t end, int depth, uint32_t parent) {
    if (depth > kMaxDepth) return 6;
    uint8_t h[12];
    if (!src_.Read(offset, h, 12)) return -1;
    const int32_t declared = int32_t(Le32(h + 4));
    if (depth == 0) {
        if (!Is(h, "RIFF")) return 2;
        if (!Is(h + 8, "DLS ")) return 1;
    } else {
        if (Is(h, "RIFF")) return 3;
        if (!Is(h, "LIST")) return 4;
    }
    if (declared < 0) return 5;
    // Fewer than 4 bytes can't hold a list type, so the list is taken as empty and its parent goes
    // on after it.
    if (declared < 4) return 0;
    // A list ends where it says or where its parent does, whichever comes first.
    const int64_t list_end = std::min<int64_t>(end, offset + 8 + int64_t(declared));
    const uint32_t type = IdOf(h + 8);
    switch (type) {
    case Id("ins "):
        instruments_.emplace_back();
        break;
    case Id("wave"):
        waves_.emplace_back();
        break;
    case Id("rgn "):
    case Id("rgn2"):
        // A region is opened only directly inside an 'lrgn' list; the parent passed down by the
        // recursion tells.
        if (parent == Id("lrgn") && !instruments_.empty()) instruments_.back().regions.emplace_back();
        break;
    case Id("3ewl"):
        if (!instruments_.empty() && !instruments_.back().regions.empty()) {
            Region& r = instruments_.back().regions.back();
            // At most 32 dimension regions: the '3lnk' table has no more wave indexes.
            const int32_t slot = r.next_slot++;
            // The slot number has already advanced, even if this list is dropped, so the lists
            // keep step with the wave table. If the wave index of slot 1 is -1, the second list is
            // skipped and the third still takes slot 2.
            DimRegion d;
            if (r.linked && slot < kSlots && r.slot_wave[slot] >= 0) {
                d.wave = r.slot_wave[slot];
                std::copy(std::begin(r.slot_dim[slot]), std::end(r.slot_dim[slot]), d.dim);
                r.dims.push_back(d);
            } else {
                return 0; // no record: the list's chunks belong to nothing
            }
        }
        break;
    default:
        break;
    }
    // The loop needs a full 8-byte chunk head. Fewer bytes left at the end of a list are ignored,
    // not counted as damage.
    for (int64_t at = offset + 12; at + 8 <= list_end;) {
        uint8_t c[8];
        if (!src_.Read(at, c, 8)) return -1;
        // Read as signed and widened: a size of 2^31 or more becomes negative and is refused, and
        // the end can be computed without overflow. A child reaching past its list is damage,
        // because the walk could not resume at a known place.
        const int64_t size = int32_t(Le32(c + 4));
        if (size < 0 || at + 8 + size > list_end) return 5;
        if (Is(c, "LIST") || Is(c, "RIFF")) {
            if (const int32_t r = DlsParse(at, at + 8 + size, depth + 1, type); r != 0) return r;
        } else {
            StoreChunk(c, DlsChunk{at + 8, size}, type, parent);
        }
        // Chunks start at even offsets, so an odd size is followed by a pad byte. A chunk at 100
        // with 5 bytes of content is followed by one at 114.
        at += 8 + size + (size & 1);
    }
    return 0;
}

// Orders the dimension regions by their velocity run and splits runs without limits evenly.
void DlsGigaConverter::PrepareInstrument(Instrument& in) {
    for (Region& r : in.regions) {
        // The sort must be stable: within a run the file order is kept, and BuildInstrument takes
        // the lower velocity limit of a split from the entry before it.
        std::stable_sort(r.dims.begin(), r.dims.end(), [](const DimRegion& a, const DimRegion& b) {
            return a.dim[kDimVelocityRun] < b.dim[kDimVelocityRun];
        });
        for (const DimRegion& d : r.dims) {
            in.top_pedal = std::max<int32_t>(in.top_pedal, d.dim[kDimPedal]);
            in.top_wheel = std::max<int32_t>(in.top_wheel, d.dim[kDimModWheel]);
        }
        for (size_t first = 0; first < r.dims.size();) {
            size_t last = first;
            bool unlimited = false;
            while (last < r.dims.size() &&
                   r.dims[last].dim[kDimVelocityRun] == r.dims[first].dim[kDimVelocityRun]) {
                // One split without an upper limit is enough to recompute the limits of the whole
                // run.
                if (r.dims[last].vel_upper < 1) unlimited = true;
                ++last;
            }
            if (unlimited) {
                // Four splits give a step of 32 and the upper limits 31, 63, 95 and 127.
                const int32_t n = int32_t(last - first), step = 128 / n;
                for (int32_t i = 1; i <= n; ++i)
                    r.dims[first + size_t(i - 1)].vel_upper = step * i - 1;
            }
            first = last;
        }
    }
    // Byte 10 holds two things: bit 0 is the piano-release switch read in BuildInstrument, the
    // upper seven bits are the lowest switch key. A value of 49 means key 24 with the switch on.
    in.key_switch_low = (in.ewg[10] >> 1) & 0x7F;
}

// ---- Waves ----

std::string ToLower(std::string s) {
    // The cast matters because tolower is undefined for negative values, which bytes above 127
    // have where char is signed.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Must give the folder ExtractWave wrote into, since zones look up their sample by folder and file
// name. A wave without a group folder lies in the common sample folder.
std::string DlsGigaConverter::SampleFolderOf(const Wave& w) const {
    if (w.folder_group >= 0 && w.folder_group < int32_t(groups_.size()) &&
        !groups_[size_t(w.folder_group)].folder.empty())
        return groups_[size_t(w.folder_group)].folder;
    return sample_folder_;
}

// Writes an empty header, then the samples, then the finished header over the first, because the
// decoded length is known only at the end. It returns -1 when the file can't be opened, the one
// case ExtractWave retries, -39 when the source can't be read and kErrDiskFull when writing fails.
int32_t DlsGigaConverter::WriteWaveFile(Wave& w, const app::FileSpec& spec) {
    std::ofstream out(spec.path(), std::ios::binary | std::ios::trunc);
    if (!out) return -1;
    uint8_t header[kWaveHeader] = {};
    out.write(reinterpret_cast<const char*>(header), kWaveHeader);
    int64_t data = 0;
    bool read = true;
    if (w.compressed) {
        // Block by block: a mode word and at most 8192 bytes of body.
        std::vector<uint8_t>& decoded = work_;
        for (int64_t at = 0; at < w.data_size;) {
            const int64_t n = std::min<int64_t>(kDlsTransferBytes, w.data_size - at);
            if (!(read = src_.Read(w.data_offset + at, transfer_.data(), n))) break;
            decoded.clear();
            // Only whole blocks are used up, and a cut one is read again with the next piece. For
            // full blocks of 8194 bytes a piece holds 15, or 122910 bytes, and the next read
            // starts there. The last argument is true for the final piece, whose shortened block
            // is decoded as far as it goes.
            const int64_t used = GigaDecompressBlocks(transfer_.data(), n, decoded, n == w.data_size - at);
            // Ends the loop when no progress is made, for instance at a single odd byte after the
            // last block.
            if (used <= 0) break;
            out.write(reinterpret_cast<const char*>(decoded.data()), std::streamsize(decoded.size()));
            data += int64_t(decoded.size());
            at += used;
        }
    } else {
        for (int64_t at = 0; at < w.data_size;) {
            const int64_t n = std::min<int64_t>(kDlsTransferBytes, w.data_size - at);
            if (!(read = src_.Read(w.data_offset + at, transfer_.data(), n))) break;
            out.write(reinterpret_cast<const char*>(transfer_.data()), n);
            at += n;
            data += n;
        }
    }
    // The header, completed: the wave's format as PCM, its loop and key, the source's name.
    uint8_t* p = header;
    std::memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own 8-byte head, so 1000 bytes of samples give 1504.
    PutLe32(p + 4, uint32_t(data + kWaveHeader - 8));
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, "fmt ", 4);
    PutLe32(p + 16, 16);
    std::memcpy(p + 20, w.fmt, 16);
    // Overwrites the copied format tag with 1, plain PCM, whatever tag the source carried.
    PutLe16(p + 20, 1);
    // Decoded blocks are always 16-bit stereo, so the frame size is 4 bytes and the byte rate four
    // times the sample rate.
    if (w.compressed) {
        PutLe16(p + 22, 2);
        PutLe16(p + 32, 4);
        PutLe16(p + 34, 16);
        PutLe32(p + 28, Le32(w.fmt + 4) * 4);
    }
    std::memcpy(p + 36, "smpl", 4);
    PutLe32(p + 40, 60);
    std::memcpy(p + 44, w.smpl, 60);
    if (!w.has_smpl && !w.wsmp.given) {
        // Neither given: the sample period of its rate and the usual unity note, middle C.
        const uint32_t rate = Le32(w.fmt + 4);
        // The period is in nanoseconds: a rate of 44100 gives 22675. The test for zero avoids a
        // division by zero.
        PutLe32(p + 44 + 8, rate ? uint32_t(1000000000u / rate) : 0);
        PutLe32(p + 44 + 12, 60);
    }
    // Values from wsmp win over a smpl chunk, as they are written on top of it. At most one loop
    // is recorded, since ReadWsmp keeps only the first, with its end as start plus length.
    if (w.wsmp.given) {
        PutLe32(p + 44 + 12, uint32_t(w.wsmp.unity));
        PutLe32(p + 44 + 28, uint32_t(w.wsmp.loops > 0 ? 1 : 0));
        PutLe32(p + 44 + 44, uint32_t(w.wsmp.loop_start));
        PutLe32(p + 44 + 48, uint32_t(w.wsmp.loop_start + w.wsmp.loop_length));
    }
    std::memcpy(p + 104, "LIST", 4);
    // Holds the INFO type, the INAM head and 380 bytes of text: 4 + 8 + 380. The text ends at
    // offset 504, where the data chunk must begin.
    PutLe32(p + 108, 392);
    std::memcpy(p + 112, "INFO", 4);
    std::memcpy(p + 116, "INAM", 4);
    PutLe32(p + 120, 380);
    // One byte fewer than the field, so the zeroed header leaves a terminator after the longest
    // name.
    const std::string source = file_.name.substr(0, 379);
    std::memcpy(p + 124, source.data(), source.size());
    std::memcpy(p + 504, "data", 4);
    PutLe32(p + 508, uint32_t(data));
    out.seekp(0);
    out.write(reinterpret_cast<const char*>(header), kWaveHeader);
    out.flush();
    // An incomplete file must go: ExtractWave accepts an existing file as finished, so a later
    // conversion would play the fragment. It is closed first because some systems can't remove an
    // open file.
    if (!read || !out) {
        out.close();
        std::error_code ec;
        std::filesystem::remove(spec.path(), ec);
        return read ? kErrDiskFull : -39;
    }
    // Changed only on success. A retry under another name after a failed open still needs the
    // source size.
    w.data_size = data;
    return 0;
}

// Gives a wave a unique file name and writes it unless the file exists. A result of 0 with
// `extracted` still false means that the wave was passed over and its zones will be left out.
int32_t DlsGigaConverter::ExtractWave(Wave& w, int32_t number) {
    // A Giga compressed wave holds 16-bit stereo only.
    if (w.compressed && (w.bits() != 16 || w.channels() != 2)) return kErrParam;
    if (w.data_offset < 0 || !w.has_fmt) return 0;
    const int32_t channels = w.channels(), bits = w.bits();
    if (!w.compressed &&
        (channels < 1 || channels > 8 || (bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
         w.block_align() != channels * bits / 8 || Le32(w.fmt + 4) == 0))
        return 0; // a format no sample can play: the wave's zones go
    // The sizes in the header are 32 bits wide and decompression at most doubles the data, so half
    // the range less the header keeps the totals within them.
    if (w.data_size > int64_t(UINT32_MAX) / 2 - kWaveHeader) return 0;

    std::string name = w.name;
    if (name.size() > 4 && ToLower(name.substr(name.size() - 4)) == ".wav") name.resize(name.size() - 4);
    for (size_t at = name.find("data"); at != std::string::npos && at + 8 <= name.size();
         at = name.find("data", at + 1)) {
        // Cuts a name that ran on into a data chunk's head: the tag followed by four bytes that
        // equal the wave's size, or that size divided by 256. A plain word such as "database"
        // stays unless its next four letters happen to match.
        const uint32_t v = Le32(reinterpret_cast<const uint8_t*>(name.data() + at + 4));
        if (int64_t(v) == w.data_size || int64_t(v) == (w.data_size >> 8)) {
            name.resize(at);
            break;
        }
    }
    if (name.empty()) {
        char fallback[16];
        // The remainder keeps the text within the 16-byte buffer. The seventh used wave becomes
        // "__007__".
        std::snprintf(fallback, sizeof fallback, "__%03d__", number % 1000);
        name = fallback;
    }
    name = SafeName(name, kShortName, "Wave");
    // Every wave of the file gets a name of its own, so two of one name do not share a file.
    std::string unique = name;
    // Two waves called Piano become "Piano" and "Piano #2". The base is shortened by four
    // characters to make room for the suffix.
    for (int32_t k = 1; wave_names_.count(ToLower(unique)); ++k)
        unique = SafeName(name, size_t(kShortName - 4), "Wave") + " #" + std::to_string(k + 1);
    wave_names_.insert(ToLower(unique));

    std::string folder = sample_folder_;
    // With a single group, or a group number outside the list, the wave goes straight into the
    // sample folder.
    if (groups_.size() > 1 && w.sample_group >= 0 && w.sample_group < int32_t(groups_.size())) {
        SampleGroup& g = groups_[size_t(w.sample_group)];
        // The folder is made when the first wave of the group needs it, so groups without used
        // waves leave no empty folder.
        if (g.folder.empty()) {
            app::FileSpec sub{0, sample_folder_, SafeName(g.name, 31, "Group")};
            if (!MakeFolder(sub)) return kErrDiskFull;
            g.folder = sub.folder;
        }
        folder = g.folder;
        w.folder_group = w.sample_group;
    }
    app::FileSpec spec{0, folder, unique + ".wav"};
    w.file_name = spec.name;
    std::error_code ec;
    // An existing file is taken as it is and not compared with the source. Converting a bank again
    // reuses its samples, and a changed source does not refresh them.
    if (std::filesystem::exists(spec.path(), ec)) {
        w.extracted = true; // the file of an earlier conversion
        return 0;
    }
    int32_t err = WriteWaveFile(w, spec);
    // A file that couldn't be opened is tried under the endings _2 to _9. Names already on disk
    // are skipped. The base is cut to 25 characters so the name with suffix and extension stays
    // within 31.
    for (int32_t k = 2; err == -1 && k <= 9; ++k) {
        spec.name = unique.substr(0, 25) + "_" + std::to_string(k) + ".wav";
        w.file_name = spec.name;
        if (!std::filesystem::exists(spec.path(), ec)) err = WriteWaveFile(w, spec);
    }
    if (err == 0) w.extracted = true;
    return err;
}

// Writes the waves that have uses. A nonzero result makes Run stop before it builds instruments,
// but files already written stay on disk.
int32_t DlsGigaConverter::DlsExtractWaves() {
    int32_t used = 0;
    size_t longest = 0;
    for (const Wave& w : waves_)
        if (w.uses > 0) {
            ++used;
            longest = std::max(longest, w.name.size());
        }
    // Long names lose the spaces of the part all of them share.
    if (longest > size_t(kShortName)) {
        std::string common;
        bool first = true;
        for (const Wave& w : waves_) {
            if (w.uses <= 0) continue;
            if (first) {
                common = ToLower(w.name);
                first = false;
                continue;
            }
            // Compares in lower case and shortens `common` wave by wave, so what remains is a
            // prefix of each used name with case ignored.
            const std::string n = ToLower(w.name);
            size_t k = 0;
            while (k < common.size() && k < n.size() && common[k] == n[k])
                ++k;
            common.resize(k);
        }
        size_t spaces = size_t(std::count(common.begin(), common.end(), ' '));
        // No more spaces go than the longest name has too many: with a longest name of 30
        // characters at most 3 are dropped, which brings it to 27 if the shared part has that
        // many. The same number goes from each used name, so names that differed stay different.
        const size_t remove = std::min(spaces, longest - size_t(kShortName));
        for (Wave& w : waves_) {
            if (w.uses <= 0) continue;
            size_t removed = 0;
            std::string out;
            for (size_t i = 0; i < w.name.size(); ++i) {
                if (i < common.size() && w.name[i] == ' ' && removed < remove) {
                    ++removed;
                    continue;
                }
                out += w.name[i];
            }
            w.name = out;
        }
    }
    app::FileSpec root{0, SamplerDataFolder(kDlsSamplesFolder),
                       SafeName(WithExtension(file_.name, ".wve"), 255, "File.wve")};
    if (!MakeFolder(root)) return kErrDiskFull;
    // ExtractWave and SampleFolderOf build their paths from this folder, so it must be set before
    // the first wave.
    sample_folder_ = root.folder;
    app::ProgressScope progress(false);
    int32_t number = 0, last = 0;
    for (Wave& w : waves_) {
        if (w.uses <= 0) continue;
        ++number;
        // The interrupt hook may be unset and is tested before the call. Only the second button,
        // Abort, ends the conversion.
        if (Sampler().user_interrupted && Sampler().user_interrupted() && app::ShowAlert(1, kAlertAbort) == 2)
            return kErrAborted;
        app::ProgressScopeUpdate(progress, number, used, "Converting DLS-Giga", file_.name.c_str(), 0);
        const int32_t err = ExtractWave(w, number);
        // kErrParam, a compressed wave that is not 16-bit stereo, ends the loop. After another
        // error the remaining waves are still tried, and the latest error is the one reported.
        if (err == kErrParam) {
            last = err;
            break;
        }
        if (err != 0) last = err;
    }
    if (last == kErrDiskFull)
        app::ShowDiskFullAlert(sample_folder_, "to create file.");
    else if (last != 0 && last != kErrDuplicate)
        app::ReportFileError(last);
    return last == kErrDuplicate ? 0 : last;
}

// ---- Instruments ----

// Whole hundreds of cents move into the coarse tune until the fine tune lies in -50..50.
void DlsFoldFineTune(int32_t& coarse, int32_t& fine) {
    // Division and remainder round towards zero, so one correction is enough. 170 gives 1 and 70,
    // then 2 and -30; -170 mirrors it with -2 and 30.
    coarse += fine / 100;
    fine %= 100;
    if (fine > 50) {
        fine -= 100;
        ++coarse;
    } else if (fine < -50) {
        fine += 100;
        --coarse;
    }
}

// The time is a logarithm to base 2 of seconds, with 1200 * 65536 units to a doubling. 0 is one
// second, so a factor of 0.65 gives 650 ms, and INT_MIN comes out as 0 ms. The cap is applied
// before the cast because large inputs would exceed 32 bits.
int32_t EnvelopeMs(int32_t timecents, double factor) {
    const double ms = std::pow(2.0, double(timecents) / (1200.0 * 65536.0)) * factor * 1000.0;
    return int32_t(std::min(ms, 1e9));
}

// The defaults mean no attack, decay or release time, since INT_MIN converts to 0 ms, and full
// sustain.
struct Envelope {
    int32_t attack = INT_MIN, decay = INT_MIN, release = INT_MIN, sustain = 1000;
};

// Reads the envelope of a plain DLS region from a connection list: a header size, a count, then
// 12-byte blocks. A list too short for its header yields the defaults. If a destination occurs
// twice, the later block wins.
Envelope ArticulationEnvelope(const std::vector<uint8_t>& art) {
    Envelope e;
    if (art.size() < 8) return e;
    const uint32_t header = Le32(art.data()), count = Le32(art.data() + 4);
    if (header < 8 || header > art.size()) return e;
    // The count is held to the blocks that fit. A list of 44 bytes with an 8-byte header is read
    // for 3 blocks even if it claims 5.
    const size_t blocks = std::min<size_t>(count, (art.size() - header) / 12);
    for (size_t i = 0; i < blocks; ++i) {
        const uint8_t* b = art.data() + header + 12 * i;
        // Only connections without a source or control are constant values. The others depend on
        // playing and have no place in a fixed envelope.
        if (Le16(b) != 0 || Le16(b + 2) != 0) continue;
        const int32_t scale = int32_t(Le32(b + 8));
        switch (Le16(b + 4)) {
        case 0x206:
            e.attack = scale;
            break;
        case 0x207:
            e.decay = scale;
            break;
        case 0x209:
            e.release = scale;
            break;
        case 0x20A:
            e.sustain = scale / 65536;
            break;
        default:
            break;
        }
    }
    return e;
}

// Returns -1 for a value with no group slot, including the -1 of a missing dimension. The zone is
// then kept without a group.
int32_t NoteGroupIndex(int32_t value) {
    return value >= 0 && value < kSlots ? value : -1;
}

// Makes zones, samples and groups in `target` from one parsed instrument, then derives the
// instrument envelope, the group offsets and the tuning from the finished zones. It returns false
// when no zone came about, and the caller then uses the same object for the next instrument.
bool DlsGigaConverter::BuildInstrument(SamplerInstrument* target, Instrument& src) {
    PrepareInstrument(src);
    const Envelope env = ArticulationEnvelope(src.art);
    const bool piano_release = (src.ewg[10] & 1) != 0;
    // Groups already made, by row and index, so that zones of different regions share one. The
    // second row is for regions starting at key 90 or above when piano release is on.
    SamplerGroup* tables[2][kSlots] = {};
    std::vector<SamplerZone*> zones;

    for (Region& r : src.regions) {
        if (r.key_low > r.key_high || r.key_high > 127 || r.vel_low > r.vel_high) continue;
        if (r.dims.empty()) {
            DimRegion d;
            d.wsmp = r.wsmp.given ? r.wsmp : Wsmp{};
            // The volume step further down negates the gain of dimension regions. Negating a plain
            // region's gain first cancels that: -3932160 ends as a volume of -6.
            d.wsmp.gain = -d.wsmp.gain;
            d.wave = r.wave;
            d.attack = env.attack;
            d.decay = env.decay;
            d.release = env.release;
            d.sustain = env.sustain;
            d.from_region = true;
            r.dims.push_back(d);
        }
        int32_t vel_low = 0, vel_high = 127, previous_byte = INT_MIN, previous_upper = -1;
        for (size_t di = 0; di < r.dims.size(); ++di) {
            DimRegion& d = r.dims[di];
            const int32_t d_index = int32_t(di);
            if (d.from_region) {
                vel_low = std::min(r.vel_low, 127);
                vel_high = std::min(r.vel_high, 127);
            } else if (d.dim[kDimVelocity] < 0) {
                vel_low = 0;
                vel_high = 127;
            } else if (d.dim[kDimVelocity] != previous_byte) {
                // The first split starts at 0 and a later one just above the limit before it.
                // Upper limits of 63 and 127 give the ranges 0 to 63 and 64 to 127. An entry with
                // the same velocity value as its predecessor keeps the range already set.
                vel_low = d.dim[kDimVelocity] == 0 ? 0 : previous_upper + 1;
                vel_high = d.vel_upper;
            }
            // Updated before the skips below, so a variant that gets no zone still moves the lower
            // limit of the next one.
            previous_byte = d.dim[kDimVelocity];
            previous_upper = d.vel_upper;
            if (vel_high == 0 && !d.from_region) vel_high = 127;
            if (vel_low > vel_high) continue;
            // A zone gets one group and thus one way of selection. When key switches decide, only
            // the variants with pedal up and wheel down are kept; a value of -1 passes, as the
            // dimension is absent. The next test does the same for the wheel when the pedal
            // decides.
            if ((src.dimensions & kMaskKeySwitch) && (d.dim[kDimPedal] > 0 || d.dim[kDimModWheel] > 0))
                continue;
            if ((src.dimensions & kMaskPedal) && d.dim[kDimModWheel] > 0) continue;
            if (d.wave < 0 || d.wave >= int32_t(waves_.size())) continue;
            Wave& w = waves_[size_t(d.wave)];
            if (!w.extracted) continue;
            const app::FileSpec spec{0, SampleFolderOf(w), w.file_name};
            // Zones playing the same file share one sample object; a new one is made only when the
            // target has none for this file.
            SamplerSample* s = SamplerInstrumentFindSample(target, spec);
            if (!s) {
                s = SamplerSampleConstruct(&spec, nullptr);
                if (!s) continue;
                SamplerInstrumentAddObject(target, s, false);
            }
            SamplerZone* z = SamplerZoneConstruct(int32_t(target->u32(inst::kZoneCount)), nullptr);
            if (!z) continue;
            // The position after sorting serves as the layer, and DlsLayerGroups later looks for
            // key runs within one layer. Positions above 31 share the last layer.
            z->layer = uint8_t(std::min(d_index, kSlots - 1));
            const bool high = piano_release && r.key_low >= 90;

            // The group: by exclusive class, key switch, pedal, wheel or layer, the first that applies.
            int32_t gi = -1;
            std::string base;
            bool key_mode = false;
            uint8_t select = group::kSelectNone, controller = 0, ctl_low = 0, ctl_high = 0, note = 0;
            bool grouped = true;
            if (src.exclusive_regions > 0) {
                // A region of class 0 gives -1 and stays without a group, even though the
                // instrument is grouped by class.
                gi = r.key_group - 1;
                base = "Exclusive";
            } else if (src.dimensions & kMaskKeySwitch) {
                gi = NoteGroupIndex(d.dim[kDimKeySwitch]);
                base = "Key";
                key_mode = true;
                select = group::kSelectNote_;
                // The switch key counts up from the lowest one: with a lowest key of 24, value 2
                // selects key 26.
                note = uint8_t(std::min(src.key_switch_low + std::max(gi, 0), 127));
            } else if (src.dimensions & (kMaskPedal | kMaskModWheel)) {
                const bool pedal = (src.dimensions & kMaskPedal) != 0;
                gi = NoteGroupIndex(pedal ? d.dim[kDimPedal] : d.dim[kDimModWheel]);
                base = pedal ? "Sustain pedal" : "Mod. Wheel";
                // The number of positions is the highest value met plus one, and each gets an
                // equal share of the controller range. A pedal with values 0 and 1 gives 0 to 63
                // and 64 to 127.
                const uint8_t n = uint8_t((pedal ? src.top_pedal : src.top_wheel) + 1);
                const uint8_t step = uint8_t(128 / std::max<uint8_t>(n, 1));
                select = group::kSelectCtrl;
                controller = pedal ? 64 : 1;
                ctl_low = uint8_t(step * std::max(gi, 0));
                ctl_high = uint8_t(std::min(step * (std::max(gi, 0) + 1) - 1, 127));
            } else if (src.dimensions & kMaskLayer) {
                gi = NoteGroupIndex(d.dim[kDimLayer]);
                base = "Layer";
            } else {
                grouped = false;
            }
            SamplerGroup* g = nullptr;
            if (grouped && gi >= 0 && gi < kSlots) {
                SamplerGroup*& slot = tables[high ? 1 : 0][gi];
                if (!slot) {
                    slot = SamplerGroupConstruct(int32_t(target->u32(inst::kGroupCount)), nullptr);
                    if (slot) {
                        DlsGroupName(slot, base, high, false, key_mode ? int32_t(note) : gi, key_mode);
                        if (src.exclusive_regions > 0) slot->set_u8(group::kVoices, 1);
                        slot->set_u8(group::kSelectBy1, select);
                        slot->set_u8(group::kSelectNote, note);
                        slot->set_u8(group::kSelectController, controller);
                        slot->set_u8(86, ctl_low);
                        slot->set_u8(87, ctl_high);
                        SamplerGroupUpdateSelectMask(slot);
                        SamplerInstrumentAddObject(target, slot, false);
                    }
                }
                g = slot;
            }

            const uint32_t frames = s->u32(sample::kFrames);
            z->sample = s;
            z->group = g;
            z->set_u8(zone::kKeyLow, uint8_t(r.key_low));
            z->set_u8(zone::kKeyHigh, uint8_t(r.key_high));
            z->set_u8(zone::kVelLow, uint8_t(vel_low));
            z->set_u8(zone::kVelHigh, uint8_t(std::min(vel_high, 127)));
            uint8_t flags = 0;
            // A lower limit of 1 still counts as the full range, because in MIDI a note-on with
            // velocity 0 is a note-off.
            if (vel_low > 1 || vel_high < 127) flags |= zone::kVelocityRange;
            if (d.flags & 1) flags |= zone::kPitchOff;
            z->set_u8(zone::kKeyNote, uint8_t(ClampInt(d.wsmp.given ? d.wsmp.unity : w.wsmp.unity, 0, 127)));
            int32_t coarse = 0, fine = d.wsmp.given ? d.wsmp.fine : w.wsmp.fine;
            DlsFoldFineTune(coarse, fine);
            z->set_u8(zone::kCoarseTune, uint8_t(int8_t(ClampInt(coarse, -127, 127))));
            z->set_u8(zone::kFineTune, uint8_t(int8_t(fine)));
            // The gain is in units of which 655360 make one decibel. The result is limited to what
            // the signed byte can hold and at least -96.
            const int32_t volume = ClampInt(-(d.wsmp.gain / 655360), -96, 127);
            z->set_u8(zone::kVolume, uint8_t(int8_t(std::min(volume, 127))));
            z->set_u32(zone::kSampleEnd, frames);
            // An offset past the sample's end, or a negative one, falls back to the beginning.
            z->set_u32(zone::kSampleStart, d.start_offset > 0 && uint32_t(d.start_offset) <= frames
                                               ? uint32_t(d.start_offset)
                                               : 0);
            const Wsmp& loop = d.wsmp.given ? d.wsmp : w.wsmp;
            if (loop.loops >= 1) {
                // The loop is held within the sample: with 1000 frames, start 900 and length 200
                // it runs from 900 to 1000. If nothing is left the loop stays off and its end is
                // set to its start.
                const int64_t ls = std::clamp<int64_t>(loop.loop_start, 0, frames);
                const int64_t le = std::min<int64_t>(loop.loop_start + loop.loop_length, frames);
                z->set_u32(zone::kLoopStart, uint32_t(ls));
                if (le > ls) {
                    z->set_u32(zone::kLoopEnd, uint32_t(le));
                    z->set_u8(zone::kLoopFlags, zone::kLoopOn);
                } else {
                    z->set_u32(zone::kLoopEnd, uint32_t(ls));
                }
            } else {
                z->set_u32(zone::kLoopEnd, frames);
            }
            z->set_u8(zone::kFlags, flags);
            int32_t p = d.pan;
            // Values of 64 and more fold to the other side: 64 becomes -1 and 127 becomes -64.
            // Each side is then scaled by its own limit, so 63 gives 100 and -64 gives -100.
            if (p >= 64) p = 63 - p;
            z->set_u8(zone::kPan, uint8_t(int8_t(p >= 0 ? p * 100 / 63 : p * 100 / 64)));
            z->set_u32(zone::kAttack, uint32_t(EnvelopeMs(d.attack, 0.65)));
            z->set_u32(zone::kDecay, uint32_t(EnvelopeMs(d.decay, 0.68)));
            z->set_u32(zone::kRelease, uint32_t(EnvelopeMs(d.release, 0.72)));
            z->set_u8(zone::kSustainLevel, uint8_t(ClampInt(d.sustain / 10, 0, 100)));
            SamplerInstrumentAddObject(target, z, false);
            zones.push_back(z);
        }
    }
    if (zones.empty()) return false;
    // Runs only when no dimension or class produced a group. It must come before the group
    // envelopes, which are computed from the zones each group holds.
    if (!target->heads[kKindGroup]) DlsLayerGroups(target);
    const int32_t groups = DlsGroupEnvelopes(target);

    // The instrument takes the shortest times of its zones and the mean of their sustain levels.
    // Groups then carry what goes beyond these as offsets.
    int32_t attack = INT_MAX, decay = INT_MAX, release = INT_MAX, sustain_sum = 0, loudest = INT_MIN;
    bool offset_start = false;
    for (SamplerZone* z : zones) {
        attack = std::min(attack, z->s32(zone::kAttack));
        decay = std::min(decay, z->s32(zone::kDecay));
        release = std::min(release, z->s32(zone::kRelease));
        sustain_sum += z->u8(zone::kSustainLevel);
        loudest = std::max<int32_t>(loudest, z->s8(zone::kVolume));
        if (z->u32(zone::kSampleStart) > 0) offset_start = true;
    }
    // A sample entered past its beginning can start at a nonzero level, so at least 1 ms of attack
    // is kept.
    if (offset_start) attack = std::max(attack, 1);
    const int32_t sustain = sustain_sum / int32_t(zones.size());
    SamplerParamsSetValue(target, kParEnv2Attack, attack);
    SamplerParamsSetValue(target, kParEnv2AttackVel, attack);
    SamplerParamsSetValue(target, kParEnv2Decay, decay);
    SamplerParamsSetValue(target, kParEnv2Sustain, sustain);
    SamplerParamsSetValue(target, kParEnv2Release, release);

    if (groups > 1) {
        // The starting values are the upper clamp limits, so the first group always replaces or
        // equals them.
        int32_t least[4] = {9999, 9999, 9999, 50};
        std::vector<SamplerGroup*> offset_groups;
        for (SamplerObject* o = target->heads[kKindGroup]; o; o = o->next) {
            auto* g = static_cast<SamplerGroup*>(o);
            if (g->u8(group::kTrigger) == 1) {
                g->set_u32(group::kReleaseDecay, 100);
                continue;
            }
            const int32_t v[4] = {ClampInt(g->s32(kDlsGroupAttack) - attack, -9999, 9999),
                                  ClampInt(g->s32(kDlsGroupDecay) - decay, -9999, 9999),
                                  ClampInt(g->s32(kDlsGroupRelease) - release, -9999, 9999),
                                  ClampInt(int32_t(g->u8(kDlsGroupSustain)) - sustain, -50, 50)};
            g->set_u32(kDlsGroupAttackOffset, uint32_t(v[0]));
            g->set_u32(kDlsGroupDecayOffset, uint32_t(v[1]));
            g->set_u32(kDlsGroupReleaseOffset, uint32_t(v[2]));
            g->set_u32(kDlsGroupSustainOffset, uint32_t(v[3]));
            for (int i = 0; i < 4; ++i)
                least[i] = std::min(least[i], v[i]);
            offset_groups.push_back(g);
        }
        for (SamplerGroup* g : offset_groups) {
            // Shifts the offsets so that the smallest of each kind is 0. With an instrument
            // sustain of 80 and groups at 70 and 90, the differences -10 and 10 become 0 and 20.
            g->set_u32(kDlsGroupAttackOffset, uint32_t(g->s32(kDlsGroupAttackOffset) - least[0]));
            g->set_u32(kDlsGroupDecayOffset, uint32_t(g->s32(kDlsGroupDecayOffset) - least[1]));
            g->set_u32(kDlsGroupReleaseOffset, uint32_t(g->s32(kDlsGroupReleaseOffset) - least[2]));
            g->set_u32(kDlsGroupSustainOffset, uint32_t(g->s32(kDlsGroupSustainOffset) - least[3]));
        }
    }
    // Lowers the zones by one common amount, which keeps their balance: volumes of 18 and 10
    // become 12 and 4.
    if (loudest > 12)
        for (SamplerZone* z : zones)
            z->set_u8(zone::kVolume,
                      uint8_t(int8_t(ClampInt(z->s8(zone::kVolume) - (loudest - 12), -96, 12))));

    int32_t coarse = 0, fine = int16_t(Le16(src.ewg + 6));
    DlsFoldFineTune(coarse, fine);
    if (coarse != 0) SamplerParamsSetValue(target, kParCoarseTune, ClampInt(coarse, -127, 127));
    if (fine != 0) SamplerParamsSetValue(target, kParFineTune, fine);
    SamplerParamsSetValue(target, kParBendUp, src.ewg[8]);
    if (src.dimensions & kMaskModWheel) SamplerParamsSetValue(target, 77, 0);
    return true;
}

// Builds and saves the instruments one after another. The first that yields zones goes into the
// caller's object, if there is one, and later ones into a spare that is replaced each time. A
// failed save is reported and the loop goes on.
void DlsGigaConverter::DlsBuildInstruments(SamplerInstrument* caller, const app::FileSpec& destination) {
    bool several_banks = false;
    // Compares bank numbers without the top bit, which only adds " Drums" to a folder name.
    // Instruments differing in that bit alone don't bring about bank folders.
    for (const Instrument& in : instruments_)
        if ((in.bank & 0x7F7F) != (instruments_.front().bank & 0x7F7F)) several_banks = true;
    SamplerInstrument* target = caller;
    std::unique_ptr<SamplerInstrument> spare;
    std::set<std::string> names;
    app::ProgressScope progress(false);
    int32_t number = 0;
    for (Instrument& src : instruments_) {
        ++number;
        if (!target) {
            spare.reset(SamplerInstrumentConstruct(true));
            if (!spare) return;
            target = spare.get();
        }
        const std::string name = src.name.substr(0, kNameMax);
        app::ProgressScopeUpdate(progress, number, int32_t(instruments_.size()), "Building KVQ instrument(s)",
                                 name.c_str(), 0);
        if (!BuildInstrument(target, src)) continue; // the object serves the next instrument
        if (!name.empty()) target->SetName(name);
        app::FileSpec spec = destination;
        // Run clears the name when there are several instruments, so an empty one means that each
        // is named after itself. Otherwise the single instrument takes the source file's name.
        if (spec.name.empty()) {
            if (several_banks) {
                char bank[32];
                std::snprintf(bank, sizeof bank, "%04u%s", unsigned(src.bank & 0x7F7F),
                              (src.bank & 0x80000000u) ? " Drums" : "");
                app::FileSpec sub{0, spec.folder, bank};
                // If the bank folder can't be made, the instrument is saved in the folder above
                // it.
                if (MakeFolder(sub)) spec.folder = sub.folder;
            }
            spec.name = SafeName(name.substr(0, kShortName), kShortName, "Instrument");
        } else {
            spec.name = SafeName(WithExtension(spec.name, ""), 255, "Instrument");
        }
        // Instruments of one name are saved side by side (" #2", " #3" ...), not over each other.
        const std::string base = spec.name;
        for (int32_t k = 1; names.count(spec.folder + ToLower(spec.name)); ++k)
            spec.name = SamplerDefaultName(base, k);
        names.insert(spec.folder + ToLower(spec.name));
        spec.name += ".kvq";
        const int32_t err = SamplerInstrumentSave(target, &spec, nullptr);
        if (err != 0) app::ReportFileError(err);
        // Forces a new object for the next instrument, so zones and groups of a saved one are not
        // carried over.
        target = nullptr;
    }
}

// Returns 0 when the file can't be opened or is not a DLS file, -1 when it is one but can't be
// converted, and kConvertedSoundFont after the instruments were built.
int32_t DlsGigaConverter::Run(SamplerInstrument* caller) {
    if (!src_.Open(file_.path(), kSoundFontMemoryImage)) return 0;
    uint8_t header[12];
    if (!src_.Read(0, header, 12) || !Is(header, "RIFF") || !Is(header + 8, "DLS ")) return 0;
    transfer_.resize(kDlsTransferBytes);
    // Parsing stops at the declared RIFF size or the real file size, whichever is smaller, so
    // bytes appended after the bank are not read.
    const int64_t end = std::min<int64_t>(src_.size(), 8 + int64_t(Le32(header + 4)));
    if (DlsParse(0, end, 0, 0) != 0) {
        // A damaged file converts to nothing; what was saved before stays as it is.
        app::ShowAlertFormatted(1, kAlertDamaged, {file_.name.c_str()});
        return -1;
    }
    if (instrument_count_ <= 0 || instruments_.empty()) return -1;
    const int32_t waves = int32_t(waves_.size());
    // Needs the complete parse, since the wave list may follow the instruments. A region's own
    // wave counts only if it has no dimension regions, which matches how BuildInstrument picks
    // waves.
    for (Instrument& in : instruments_)
        for (Region& r : in.regions) {
            if (r.dims.empty() && r.wave >= 0 && r.wave < waves) ++waves_[size_t(r.wave)].uses;
            for (const DimRegion& d : r.dims)
                if (d.wave >= 0 && d.wave < waves) ++waves_[size_t(d.wave)].uses;
        }
    if (DlsExtractWaves() != 0) return -1;
    app::FileSpec destination;
    if (instruments_.size() > 1) {
        destination = {0, file_.folder, SafeName(WithExtension(file_.name, ".bk"), 255, "File.bk")};
        if (!MakeFolder(destination)) return -1;
        // The empty name tells DlsBuildInstruments to name each instrument separately inside this
        // folder.
        destination.name.clear();
    } else {
        destination = file_;
    }
    DlsBuildInstruments(caller, destination);
    return kConvertedSoundFont;
}

} // namespace

// In key mode `index` is a MIDI key, otherwise a group number counted from 0 and shown from 1, so
// layer 0 becomes "Layer #1". The finished name is cut to 63 characters.
void DlsGroupName(SamplerGroup* g, const std::string& base, bool high, bool release, int32_t index,
                  bool key_mode) {
    std::string name = base;
    if (key_mode) {
        // Two characters per note, indexed by the key modulo 12. Key 61 gives "C#" and octave 61 /
        // 12 - 2 = 3.
        static const char kNotes[] = "C C#D D#E F F#G G#A A#B ";
        const int32_t key = ClampInt(index, 0, 127);
        char octave[16];
        std::snprintf(octave, sizeof octave, "%2d", key / 12 - 2);
        name += ' ';
        name.append(kNotes + 2 * (key % 12), 2);
        name += octave;
    } else {
        name += " #" + std::to_string(index + 1);
    }
    if (high) name += " High";
    if (release) name += " (Key Release)";
    g->SetName(name.substr(0, kNameMax));
}

// Puts zones of the same layer on neighbouring keys into new groups. It does nothing if a group
// exists whose voice count is not 1. Groups present at the start are marked, and zones in them
// stay where they are.
void DlsLayerGroups(SamplerInstrument* in) {
    for (SamplerObject* o = in->heads[kKindGroup]; o; o = o->next)
        if (static_cast<SamplerGroup*>(o)->u8(group::kVoices) != 1) return;
    for (SamplerObject* o = in->heads[kKindGroup]; o; o = o->next)
        o->add_flags(kTransientMark);
    // One cell per key and layer, holding the zone found there. Where two zones of a layer
    // overlap, the later one in the list takes the key.
    std::vector<SamplerZone*> table(128 * kSlots, nullptr);
    for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next) {
        auto* z = static_cast<SamplerZone*>(o);
        for (int32_t k = z->u8(zone::kKeyLow); k <= z->u8(zone::kKeyHigh) && k < 128; ++k)
            table[size_t(k * kSlots + std::min<int32_t>(z->layer, kSlots - 1))] = z;
    }
    bool same = true, first = true;
    uint8_t low = 0, high = 0, on = 0;
    for (int32_t layer = 0; layer < kSlots; ++layer) {
        for (int32_t k = 0; k < 128;) {
            int32_t e = k;
            while (e < 128 && table[size_t(e * kSlots + layer)])
                ++e;
            // A run needs at least three neighbouring keys. Zones on shorter runs stay ungrouped.
            if (e - k >= 3) {
                SamplerGroup* g = SamplerGroupConstruct(int32_t(in->u32(inst::kGroupCount)), nullptr);
                if (g) {
                    SamplerInstrumentAddObject(in, g, false);
                    for (int32_t x = k; x < e; ++x) {
                        SamplerZone* z = table[size_t(x * kSlots + layer)];
                        if (z->group && (z->group->flags() & kTransientMark)) continue;
                        // A zone spanning several keys appears in several cells; after the first
                        // it already belongs to this group and is passed over.
                        if (z->group == g) continue;
                        z->group = g;
                        const uint8_t zon = z->u8(zone::kFlags) & zone::kVelocityRange;
                        // The first regrouped zone sets the pattern. A zone with another velocity
                        // range or flag clears `same`, which is kept across all layers and decides
                        // the last step.
                        if (first) {
                            low = z->u8(zone::kVelLow);
                            high = z->u8(zone::kVelHigh);
                            on = zon;
                            first = false;
                        } else if (z->u8(zone::kVelLow) != low || z->u8(zone::kVelHigh) != high ||
                                   zon != on) {
                            same = false;
                        }
                    }
                }
            }
            // Moves on by at least one key, since an empty cell leaves `e` at `k` and the loop
            // would stand still.
            k = std::max(e, k + 1);
        }
    }
    for (SamplerObject* o = in->heads[kKindGroup]; o; o = o->next)
        o->clear_flags(kTransientMark);
    // A new group can end up without zones when its run held only zones of marked groups. Unused
    // groups are marked first and then purged.
    SamplerInstrumentMarkUnusedGroups(in);
    SamplerInstrumentPurgeDeleted(in);
    if (!same) return;
    // With one range shared by the regrouped zones, the limits move to the groups and the zone's
    // own velocity switch is turned off. Zones without a group keep theirs.
    for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next) {
        auto* z = static_cast<SamplerZone*>(o);
        if (!z->group) continue;
        z->group->set_u8(group::kVelLow, z->u8(zone::kVelLow));
        z->group->set_u8(group::kVelHigh, z->u8(zone::kVelHigh));
        z->set_u8(zone::kFlags, z->u8(zone::kFlags) & ~zone::kVelocityRange);
    }
}

// Gives each group the shortest times and the mean sustain of its zones, and zeros if it has none,
// so the INT_MAX start values never reach the object. The returned number of groups tells
// BuildInstrument whether offsets are worth computing.
int32_t DlsGroupEnvelopes(SamplerInstrument* in) {
    int32_t groups = 0;
    for (SamplerObject* o = in->heads[kKindGroup]; o; o = o->next) {
        auto* g = static_cast<SamplerGroup*>(o);
        ++groups;
        int32_t attack = INT_MAX, decay = INT_MAX, release = INT_MAX, sustain = 0, n = 0;
        for (SamplerObject* zo = in->heads[kKindZone]; zo; zo = zo->next) {
            auto* z = static_cast<SamplerZone*>(zo);
            if (z->group != g) continue;
            attack = std::min(attack, z->s32(zone::kAttack));
            decay = std::min(decay, z->s32(zone::kDecay));
            release = std::min(release, z->s32(zone::kRelease));
            sustain += z->u8(zone::kSustainLevel);
            ++n;
        }
        g->set_u32(kDlsGroupAttack, uint32_t(n ? attack : 0));
        g->set_u32(kDlsGroupDecay, uint32_t(n ? decay : 0));
        g->set_u32(kDlsGroupRelease, uint32_t(n ? release : 0));
        g->set_u8(kDlsGroupSustain, uint8_t(n ? sustain / n : 0));
    }
    return groups;
}

// Appends decoded 16-bit stereo frames to `out` and returns the input bytes used, so a caller can
// feed a long wave in pieces. A block is a mode word and a body for 2048 frames: 4 + 3 * 2048 =
// 6148 with one channel packed, 8 + 2 * 2048 = 4104 with both, 4 * 2048 = 8192 for plain samples.
int64_t GigaDecompressBlocks(const uint8_t* in, int64_t size, std::vector<uint8_t>& out, bool last) {
    constexpr int32_t kFrames = 2048;
    int64_t at = 0;
    while (at + 2 <= size) {
        const int16_t mode = int16_t(Le16(in + at));
        const int32_t full = mode == 1 || mode == 0x100 ? 6148 : mode == 0x101 ? 4104 : 8192;
        int64_t body = std::min<int64_t>(full, size - at - 2);
        // Within a run of pieces, a block cut by the piece's end waits for the next piece.
        if (body < full && !last) break;
        const uint8_t* b = in + at + 2;
        const size_t base = out.size();
        int32_t frames = 0;
        if (mode == 1 || mode == 0x100) {
            // A shortened last block gives as many frames as fit: a body of 304 bytes holds (304 -
            // 4) / 3 = 100. Below 4 bytes there is no start value to read, hence the tests on
            // `frames` that follow.
            frames = body >= 4 ? int32_t(std::min<int64_t>(kFrames, (body - 4) / 3)) : 0;
            out.resize(base + 4 * size_t(frames));
            int16_t x = frames ? int16_t(Le16(b)) : 0, d = frames ? int16_t(Le16(b + 2)) : 0;
            // Number of the packed channel, 0 for left. It also sets the byte order in the frame:
            // the difference comes first when left is packed and last when right is.
            const int compressed = mode == 1 ? 0 : 1;
            for (int32_t i = 0; i < frames; ++i) {
                const uint8_t* f = b + 4 + 3 * i;
                int16_t raw;
                int8_t delta;
                if (compressed == 0) {
                    delta = int8_t(f[0]);
                    raw = int16_t(Le16(f + 1));
                } else {
                    raw = int16_t(Le16(f));
                    delta = int8_t(f[2]);
                }
                // The stored byte changes the slope, and the slope changes the sample, both by
                // subtraction. From sample 1000 and slope 10, a byte of 3 gives slope 7 and sample
                // 993. The narrowing to 16 bits is part of the scheme, as sums wrap there.
                d = int16_t(d - delta);
                x = int16_t(x - d);
                uint8_t* o = out.data() + base + 4 * size_t(i);
                PutLe16(o + 2 * compressed, uint16_t(x));
                PutLe16(o + 2 * (1 - compressed), uint16_t(raw));
            }
        } else if (mode == 0x101) {
            frames = body >= 8 ? int32_t(std::min<int64_t>(kFrames, (body - 8) / 2)) : 0;
            out.resize(base + 4 * size_t(frames));
            // Leaves before the 8 bytes of start values are read, which a shorter body does not
            // contain. The position still moves past the block, so the loop goes on.
            if (frames == 0) {
                at += 2 + body;
                continue;
            }
            int16_t xl = int16_t(Le16(b)), dl = int16_t(Le16(b + 2)), xr = int16_t(Le16(b + 4)),
                    dr = int16_t(Le16(b + 6));
            for (int32_t i = 0; i < frames; ++i) {
                const uint8_t* f = b + 8 + 2 * i;
                dl = int16_t(dl - int8_t(f[0]));
                xl = int16_t(xl - dl);
                dr = int16_t(dr - int8_t(f[1]));
                xr = int16_t(xr - dr);
                uint8_t* o = out.data() + base + 4 * size_t(i);
                PutLe16(o, uint16_t(xl));
                PutLe16(o + 2, uint16_t(xr));
            }
        } else {
            // Mode words other than the three packed ones mean plain samples. A trailing part of a
            // frame is not copied.
            frames = int32_t(std::min<int64_t>(kFrames, body / 4));
            out.insert(out.end(), b, b + 4 * frames);
        }
        // Skips the whole body even when its last bytes made no full frame, so the position stays
        // on a block boundary.
        at += 2 + body;
    }
    return at;
}

// Unpacks a wave held entirely in memory. `out` is emptied first, so null or empty input leaves it
// empty and returns 0.
int64_t GigaDecompress(const uint8_t* in, int64_t size, std::vector<uint8_t>& out) {
    out.clear();
    if (!in || size <= 0) return 0;
    GigaDecompressBlocks(in, size, out, true);
    return int64_t(out.size());
}

// Passes on the results of Run: 0 for a file of another kind, -1 for a failure,
// kConvertedSoundFont when done.
int32_t DlsGigaConvert(SamplerInstrument* in, const app::FileSpec& file) {
    DlsGigaConverter c(file);
    return c.Run(in);
}

} // namespace mizar::sampler
