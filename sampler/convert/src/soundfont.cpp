/*
 * Converts a SoundFont 2 bank into sampler instruments, saving one .kvq file for each preset that
 * yields zones and 16-bit WAV files for the samples those zones use. Sf2Converter::Run locates the
 * bank's chunks, then walks preset headers, bags and generators; an instrument generator hands
 * over to ConvertInstrument, which walks the instrument tables in the same way. Generators gather
 * in a ZoneSettings: the preset's end up on groups, the instrument's on zones. The chunk table,
 * the transfer block and the sample name tables last for the whole run, so presets share the
 * sample files. ReadChunks must succeed and the transfer block be sized before a sample can be
 * written.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app/platform/error_reports.h"
#include "audio/engine/file_names.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_entry.h"
#include "convert_support.h"
#include "sampler/convert/convert.h"
#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"

namespace mizar::sampler {

namespace {

constexpr int32_t kSf2TransferBytes = 98304; // the sample data moves through blocks of this size
constexpr const char* kSf2SamplesFolder = "SoundFont Samples";
// Group fields a conversion fills, and those it uses while it runs.
constexpr int32_t kGroupSource = 11, kGroupAttack = 12, kGroupDecay = 16, kGroupHoldSum = 20,
                  kGroupReleaseSum = 24, kGroupZoneCount = 28, kGroupSustainAttenuation = 33,
                  kGroupSustain = 34;
constexpr int32_t kZoneSustainAttenuation = 73;

using detail::Is;
using detail::Le16;
using detail::Le32;
using detail::MakeFolder;
using detail::SafeName;
using detail::WithExtension;

// Banks below kSoundFontMemoryImage are read whole into memory first.
class BankFile : public detail::SourceFile {
public:
    bool Open(const std::string& path) { return SourceFile::Open(path, kSoundFontMemoryImage); }
};

// The order ties this enum to the three tables below, which it indexes: a new chunk needs an entry
// at the same place in each, before kChunks.
enum Sf2Chunk { kIfil, kSmpl, kPhdr, kPbag, kPmod, kPgen, kInst, kIbag, kImod, kIgen, kShdr, kChunks };
constexpr const char* kChunkIds[kChunks] = {"ifil", "smpl", "phdr", "pbag", "pmod", "pgen",
                                            "inst", "ibag", "imod", "igen", "shdr"};
constexpr const char* kChunkLists[kChunks] = {"INFO", "sdta", "pdta", "pdta", "pdta", "pdta",
                                              "pdta", "pdta", "pdta", "pdta", "pdta"};
// Bytes per record. For smpl a record is one 16-bit sample, so its count is a number of sample
// points.
constexpr int32_t kRecordSizes[kChunks] = {4, 2, 38, 4, 10, 4, 22, 4, 10, 4, 46};

// Where a chunk's data lies in the bank, past its 8-byte header. An offset of -1 means not found
// yet, and a count of 0 makes every Record lookup on it fail.
struct ChunkEntry {
    int64_t offset = -1, size = 0;
    int32_t count = 0;
};

// Settings of one preset zone or instrument zone, starting from the values that hold when no
// generator sets them. Times are in milliseconds, sustain in percent and sustain_attenuation in
// whole decibels, zero or negative. A sample of -1 means that no generator named one, and
// root_given tells a root set by a generator from the default 60.
struct ZoneSettings {
    int32_t key_low = 0, key_high = 127, vel_low = 0, vel_high = 127;
    int32_t coarse = 0, fine = 0, volume = 0, pan = 0, root = 60, scale = 100, loop = 0, exclusive = 0;
    int32_t attack = 0, hold = 0, decay = 0, sustain = 100, release = 0, sustain_attenuation = 0;
    int32_t sample = -1, preset = 0;
    bool root_given = false;
};

// The four positions count sample points from the start of the bank's sample data, not from the
// start of this sample, so the loop points need start subtracted before they go into a file or a
// zone.
struct SampleHeader {
    std::string name;
    uint32_t start = 0, end = 0, loop_start = 0, loop_end = 0, rate = 0;
    uint8_t pitch = 60;
    int8_t correction = 0;
    uint16_t link = 0, type = 0;
};

class Sf2Converter {
public:
    Sf2Converter(const app::FileSpec& file) : file_(file) {}
    int32_t Run(SamplerInstrument* caller);

private:
    bool ReadChunks();
    // Copies one record into out, which must hold kRecordSizes[c] bytes. An index outside the
    // table returns false, and the walkers rely on that: they ask for record index + 1 to learn
    // where a range ends, so the last record of a table serves as an end mark and is not converted
    // itself.
    bool Record(Sf2Chunk c, int32_t index, uint8_t* out) {
        const ChunkEntry& e = chunks_[c];
        if (index < 0 || index >= e.count) return false;
        return bank_.Read(e.offset + int64_t(index) * kRecordSizes[c], out, kRecordSizes[c]);
    }
    bool Sample(int32_t index, SampleHeader& h);
    void ApplyGenerator(ZoneSettings& z, uint16_t op, const uint8_t* amount, bool preset);
    void ConvertInstrument(SamplerInstrument* target, int32_t index, const ZoneSettings& preset);
    SamplerSample* SampleFor(SamplerInstrument* target, int32_t index, const SampleHeader& h, int32_t linked,
                             const SampleHeader* partner);
    bool WriteWave(const app::FileSpec& spec, const SampleHeader& h, const SampleHeader* left);
    std::string SampleFileName(int32_t index, int32_t linked, const SampleHeader& h,
                               const SampleHeader* partner);

    app::FileSpec file_;
    BankFile bank_;
    ChunkEntry chunks_[kChunks];
    app::FileSpec samples_;
    // One block shared by all sample writes. Run sizes it before the first WriteWave, which uses
    // it without checking.
    std::vector<uint8_t> transfer_;
    // The partner is -1 for a sample that sounds alone, so the mono and the stereo use of one
    // sample are separate files.
    std::map<std::pair<int32_t, int32_t>, std::string> sample_names_; // (sample, partner) -> file
    // Names here lack the ".wav" ending, while those in written_ have it; the two sets cannot be
    // compared with each other.
    std::set<std::string> used_names_;
    std::set<std::string> written_;
};

// Walks the RIFF file in two levels, the top chunks and the chunks inside each LIST, and notes
// where the known ones lie. A broken size ends the walk rather than failing it; the bank is
// refused when the header does not match or a required chunk was not found. The ifil, pmod and
// imod chunks may be absent.
bool Sf2Converter::ReadChunks() {
    uint8_t header[12];
    if (!bank_.Read(0, header, 12) || !Is(header, "RIFF") || !Is(header + 8, "sfbk")) return false;
    // The size in the header leaves out its own first 8 bytes. Taking the smaller of the two ends
    // keeps the walk inside a file that was cut short.
    const int64_t end = std::min<int64_t>(bank_.size(), 8 + int64_t(Le32(header + 4)));
    for (int64_t at = 12; at + 8 <= end;) {
        uint8_t chunk[12];
        if (!bank_.Read(at, chunk, 8)) break;
        // Read as signed, a size of 2 GB or more turns negative and ends the walk, so the position
        // can only move forward.
        const int64_t size = int32_t(Le32(chunk + 4));
        if (size < 0) break;
        const int64_t list_end = std::min(end, at + 8 + size);
        if (Is(chunk, "LIST") && size >= 4 && bank_.Read(at + 8, chunk + 8, 4)) {
            // Sub-chunks start 12 bytes in, after the LIST id, its size and the 4-byte list type
            // read into chunk + 8.
            for (int64_t sub = at + 12; sub + 8 <= list_end;) {
                uint8_t h[8];
                if (!bank_.Read(sub, h, 8)) break;
                const int64_t sub_size = int32_t(Le32(h + 4));
                if (sub_size <= 0 || sub + 8 + sub_size > list_end) break;
                // A chunk counts only inside its proper list, and the first of its kind wins,
                // since a later one finds the offset already set.
                for (int32_t c = 0; c < kChunks; ++c)
                    if (Is(h, kChunkIds[c]) && Is(chunk + 8, kChunkLists[c]) && chunks_[c].offset < 0) {
                        chunks_[c].offset = sub + 8;
                        chunks_[c].size = sub_size;
                        // A partial record at the end is dropped: a phdr chunk of 80 bytes gives
                        // 80 / 38 = 2 records.
                        chunks_[c].count = int32_t(sub_size / kRecordSizes[c]);
                    }
                sub += 8 + sub_size;
            }
        }
        at += 8 + size;
    }
    for (Sf2Chunk c : {kSmpl, kPhdr, kPbag, kPgen, kInst, kIbag, kIgen, kShdr})
        if (chunks_[c].count < 1) return false;
    return true;
}

// Reads one sample header and returns whether it can be used. The fields are filled in even when
// the range or rate test fails, so h means nothing after false. Start is not compared with end
// here; ConvertInstrument and StereoPair do that before they subtract the two.
bool Sf2Converter::Sample(int32_t index, SampleHeader& h) {
    uint8_t r[46];
    if (!Record(kShdr, index, r)) return false;
    // The name field is a fixed 20 bytes and need not end in a zero, so its length is given;
    // padding zeros come along and the name goes through SafeName before it is used.
    h.name.assign(reinterpret_cast<const char*>(r), 20);
    h.start = Le32(r + 20);
    h.end = Le32(r + 24);
    h.loop_start = Le32(r + 28);
    h.loop_end = Le32(r + 32);
    h.rate = Le32(r + 36);
    h.pitch = r[40];
    h.correction = int8_t(r[41]);
    h.link = Le16(r + 42);
    h.type = Le16(r + 44);
    // The sample must lie inside the bank's sample data.
    const uint32_t frames = uint32_t(std::min<int64_t>(chunks_[kSmpl].size / 2, UINT32_MAX));
    return h.end <= frames && h.rate > 0;
}

// A right sample and the left sample it links to, linking back, at one rate, the left at least
// as long: together they make one stereo file.
bool StereoPair(int32_t right_index, const SampleHeader& right, int32_t left_index,
                const SampleHeader& left) {
    // The low four bits give the channel, 2 for right and 4 for left; the mask drops higher flag
    // bits such as the one for ROM samples. The left must be at least as long because WriteWave
    // takes the frame count from the right sample and reads that many from both.
    return (right.type & 0xF) == 2 && (left.type & 0xF) == 4 && right.link == left_index &&
           left.link == right_index && right_index != left_index && right.start < right.end &&
           left.start < left.end && left.end - left.start >= right.end - right.start &&
           left.rate == right.rate;
}

// Stores one generator's value in z, replacing what was there. The first switch serves both
// levels; with preset set, the second is skipped, so envelopes, sample, loop, exclusive class and
// root come from instrument zones alone. Unknown generators are ignored.
void Sf2Converter::ApplyGenerator(ZoneSettings& z, uint16_t op, const uint8_t* amount, bool preset) {
    const int32_t value = int16_t(Le16(amount));
    const int32_t lo = amount[0], hi = amount[1];
    switch (op) {
    case 17:
        // Pan comes in tenths of a percent from -500 to 500: -250 becomes -50.
        z.pan = ClampInt(value / 5, -100, 100);
        return;
    case 43:
        z.key_low = ClampInt(lo, 0, 127);
        // The upper end is held at or above the lower one, so a reversed range of 60 to 40 becomes
        // the single key 60.
        z.key_high = ClampInt(hi, z.key_low, 127);
        return;
    case 44:
        z.vel_low = ClampInt(lo, 0, 127);
        z.vel_high = ClampInt(hi, z.vel_low, 127);
        return;
    case 48:
        // Attenuation in tenths of a decibel becomes a gain: 60 gives -6. The limits also keep the
        // value inside the signed byte it is stored in.
        z.volume = ClampInt(-value / 10, -96, 12);
        return;
    case 51:
        z.coarse = value;
        return;
    case 52:
        z.fine = value;
        return;
    case 56:
        z.scale = value;
        return;
    default:
        break;
    }
    if (preset) return;
    switch (op) {
    case 34:
        z.attack = SoundFontTimecentsToMs(value);
        break;
    case 35:
        z.hold = SoundFontTimecentsToMs(value);
        break;
    case 36:
        z.decay = SoundFontTimecentsToMs(value);
        break;
    case 37:
        // The same level is kept in two forms: a value of 60 gives an attenuation of -6 dB and a
        // sustain of 50 percent.
        z.sustain_attenuation = -ClampInt(value, 0, 1000) / 10;
        z.sustain = SoundFontDecibelsToPercent(-ClampInt(value, 0, 1000) / 10.0);
        break;
    case 38:
        z.release = SoundFontTimecentsToMs(value);
        break;
    case 53:
        z.sample = int32_t(Le16(amount));
        break;
    case 54:
        // The low bit is set for modes 1 and 3, the two that loop; mode 3 is therefore treated as
        // a plain loop.
        z.loop = value & 1;
        break;
    case 57:
        z.exclusive = ClampInt(value, 0, 127);
        break;
    case 58:
        // A value of -1 means that the sample's own pitch applies, so anything outside 0 to 127
        // leaves root_given as it was.
        if (value >= 0 && value <= 127) {
            z.root = value;
            z.root_given = true;
        }
        break;
    default:
        break;
    }
}

// Every sample of the bank gets a file of its own: the sample's name, and " #2", " #3" ... for a
// later sample of the same name, in the bank's order, so a second conversion finds its own files.
std::string Sf2Converter::SampleFileName(int32_t index, int32_t linked, const SampleHeader& h,
                                         const SampleHeader* partner) {
    // A pair that was named before gets the same name back. Without this the search below would
    // find the name taken and give the sample a second file.
    const auto key = std::make_pair(index, linked);
    if (auto it = sample_names_.find(key); it != sample_names_.end()) return it->second;
    std::string base = SafeName(h.name, 19, "Sample");
    if (partner) {
        const std::string other = SafeName(partner->name, 19, "Sample");
        // A stereo file drops the channel letter: "Piano R" with "Piano L" loses its R. A name of
        // one letter is kept, as nothing would be left of it.
        if (other.size() == base.size() && base.size() > 1 &&
            std::tolower(static_cast<unsigned char>(base.back())) == 'r' &&
            std::tolower(static_cast<unsigned char>(other.back())) == 'l') {
            base.pop_back();
            audio::FileNameSanitize(base, ' ');
            if (base.empty()) base = "Sample";
        }
    }
    std::string name = base;
    // Names are given out at the first request, so the order in which zones ask for samples
    // decides which of two equal names gets the suffix.
    for (int32_t i = 1; used_names_.count(name); ++i)
        name = SamplerDefaultName(base, i);
    used_names_.insert(name);
    name += ".wav";
    sample_names_[key] = name;
    return name;
}

// Writes h as a mono file or, when left is given, as a stereo file with h on the right; length,
// rate, pitch and loop come from h in both cases. The caller must have checked that h.start lies
// below h.end. Returns false, with no file meant to remain, when reading or writing fails.
bool Sf2Converter::WriteWave(const app::FileSpec& spec, const SampleHeader& h, const SampleHeader* left) {
    const int32_t frames = int32_t(h.end - h.start);
    const int32_t channels = left ? 2 : 1;
    uint8_t header[audio::files::kWaveHeaderSize];
    audio::files::WaveHeaderWrite(header, frames, h.rate, channels, 16);
    // The loop goes into the file only when it lies in the sample, as for the zone.
    const int64_t ls = int64_t(h.loop_start) - h.start, le = int64_t(h.loop_end) - h.start;
    const bool loops = le <= int64_t(frames) && ls >= 0 && ls < le;
    const int32_t loop_start = loops ? int32_t(ls) : 0;
    const int32_t loop_length = loops ? int32_t(le - ls) : 0;
    uint8_t smpl[68];
    const int32_t smpl_size = audio::files::WaveSmplChunkWrite(smpl, 0, frames, loop_start, loop_length,
                                                               h.pitch > 127 ? 60 : h.pitch, 0, h.rate, 0);
    const uint32_t data = uint32_t(frames) * uint32_t(channels) * 2;
    // The RIFF size must cover the smpl chunk after the data, or readers would stop before the
    // loop. For 1000 mono frames and a 68-byte chunk it is 36 + 2000 + 68 = 2104, stored low byte
    // first over the header's own value.
    const uint32_t riff = 36 + data + uint32_t(smpl_size);
    for (int i = 0; i < 4; ++i)
        header[4 + i] = uint8_t(riff >> (8 * i));
    std::ofstream out(spec.path(), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    const int64_t base = chunks_[kSmpl].offset;
    bool read = true;
    if (!left) {
        for (int64_t done = 0; done < int64_t(data);) {
            const int64_t n = std::min<int64_t>(kSf2TransferBytes, int64_t(data) - done);
            if (!(read = bank_.Read(base + 2 * int64_t(h.start) + done, transfer_.data(), n))) break;
            out.write(reinterpret_cast<const char*>(transfer_.data()), n);
            done += n;
        }
    } else {
        // Left channel first in each frame: the two channels are read into the second and third
        // thirds of the block and interleaved into its first two.
        constexpr int32_t kPart = kSf2TransferBytes / 3;
        // Each third is 32768 bytes, room for 16384 samples of one channel.
        uint8_t* l = transfer_.data() + kPart;
        uint8_t* r = transfer_.data() + 2 * kPart;
        for (int32_t done = 0; done < frames;) {
            const int32_t n = std::min(kPart / 2, frames - done);
            if (!(read = bank_.Read(base + 2 * (int64_t(left->start) + done), l, 2 * int64_t(n)) &&
                         bank_.Read(base + 2 * (int64_t(h.start) + done), r, 2 * int64_t(n))))
                break;
            uint8_t* o = transfer_.data();
            // The output runs into the left channel's third, but this is harmless in ascending
            // order: frame i is written at byte 4 * i and its left sample lies at 32768 + 2 * i,
            // which the output reaches only in the last frame, 16383, after that sample has been
            // copied.
            for (int32_t i = 0; i < n; ++i) {
                std::memcpy(o + 4 * i, l + 2 * i, 2);
                std::memcpy(o + 4 * i + 2, r + 2 * i, 2);
            }
            out.write(reinterpret_cast<const char*>(o), 4 * int64_t(n));
            done += n;
        }
    }
    out.write(reinterpret_cast<const char*>(smpl), smpl_size);
    if (read && out) return true;
    // A file shorter than its header says would play past its data: none is better.
    out.close();
    std::error_code ec;
    std::filesystem::remove(spec.path(), ec);
    return false;
}

// Finds or makes the sample object for target, doing as little as possible: an instrument that
// already holds the file reuses its object, and a file written earlier in this run, perhaps for
// another preset, is not written again. A failed write returns null and is not remembered, so the
// next zone that uses the sample tries again.
SamplerSample* Sf2Converter::SampleFor(SamplerInstrument* target, int32_t index, const SampleHeader& h,
                                       int32_t linked, const SampleHeader* partner) {
    const app::FileSpec spec{0, samples_.folder, SampleFileName(index, linked, h, partner)};
    if (SamplerSample* s = SamplerInstrumentFindSample(target, spec)) return s;
    if (!written_.count(spec.name)) {
        if (!WriteWave(spec, h, partner)) return nullptr;
        written_.insert(spec.name);
    }
    SamplerSample* s = SamplerSampleConstruct(&spec, nullptr);
    if (s) SamplerInstrumentAddObject(target, s, false);
    return s;
}

// Adds the zones of one bank instrument to target, under groups made for this call alone. It may
// run several times for one preset, once per instrument generator, and each call brings its own
// preset settings.
void Sf2Converter::ConvertInstrument(SamplerInstrument* target, int32_t index, const ZoneSettings& preset) {
    uint8_t a[22], b[22];
    if (!Record(kInst, index, a) || !Record(kInst, index + 1, b)) return;
    // An instrument's bags run from its own first bag up to the first bag of the next record.
    const int32_t bag_first = Le16(a + 20), bag_end = Le16(b + 20);
    ZoneSettings defaults;
    defaults.preset = preset.preset;
    SamplerGroup* first_group = nullptr;
    std::vector<SamplerGroup*> groups;
    for (int32_t bag = bag_first; bag < bag_end; ++bag) {
        uint8_t g0[4], g1[4];
        if (!Record(kIbag, bag, g0) || !Record(kIbag, bag + 1, g1)) break;
        ZoneSettings z = defaults;
        for (int32_t gen = Le16(g0); gen < Le16(g1); ++gen) {
            uint8_t r[4];
            if (!Record(kIgen, gen, r)) break;
            ApplyGenerator(z, Le16(r), r + 2, false);
        }
        SampleHeader h;
        // Either no generator named a sample or its header failed the checks in Sample; no zone
        // comes from this bag.
        if (z.sample < 0 || !Sample(z.sample, h)) {
            // A global zone sets the others' defaults, which their own generators replace.
            if (bag == bag_first) defaults = z;
            continue;
        }
        z.fine += h.correction; // the sample's own pitch correction, in cents
        // Fine tune is folded into -50 to 50 cents with whole semitones carried to coarse: 70
        // cents become one semitone up and -30 cents. This must follow the correction, which can
        // push the sum out of range.
        while (z.fine > 50) {
            z.fine -= 100;
            ++z.coarse;
        }
        while (z.fine < -50) {
            z.fine += 100;
            --z.coarse;
        }
        z.coarse = ClampInt(z.coarse, -127, 127);
        if (h.start >= h.end) continue;
        // The zone keeps the keys that it shares with the preset zone: 40 to 80 inside a preset
        // range of 60 to 127 leaves 60 to 80, and no overlap means no zone. The preset's velocity
        // range goes to the group instead.
        z.key_low = std::max(z.key_low, preset.key_low);
        z.key_high = std::min(z.key_high, preset.key_high);
        if (z.key_low > z.key_high) continue;
        // A left sample sounds through its right partner; a sample whose link does not lead to a
        // partner linking back sounds alone.
        SampleHeader partner;
        const SampleHeader* left = nullptr;
        if (Sample(h.link, partner)) {
            if ((h.type & 0xF) == 4 && StereoPair(h.link, partner, z.sample, h)) continue;
            if ((h.type & 0xF) == 2 && StereoPair(z.sample, h, h.link, partner)) left = &partner;
        }
        // Without a root from a generator the header's pitch applies, and a pitch above 127, which
        // marks unpitched sounds, falls back to 60 as in WriteWave.
        if (!z.root_given) z.root = h.pitch > 127 ? 60 : h.pitch;
        SamplerSample* s = SampleFor(target, z.sample, h, left ? int32_t(h.link) : -1, left);

        // The group of the zone's exclusive class, among those made for this instrument.
        SamplerGroup* g = nullptr;
        for (SamplerGroup* x : groups)
            if (x->u8(kGroupSource) == uint8_t(z.exclusive)) g = x;
        if (!g) {
            g = SamplerGroupConstruct(int32_t(target->u32(inst::kGroupCount)), nullptr);
            if (!g) continue;
            // A nonzero exclusive class gets a single voice, so that its notes cut each other off.
            g->set_u8(group::kVoices, z.exclusive ? 1 : 0);
            g->set_u8(kGroupSource, uint8_t(z.exclusive));
            g->set_u8(group::kVelLow, uint8_t(preset.vel_low));
            g->set_u8(group::kVelHigh, uint8_t(preset.vel_high));
            g->set_u8(group::kCoarseTune, uint8_t(int8_t(ClampInt(preset.coarse, -127, 127))));
            g->set_u8(group::kFineTune, uint8_t(int8_t(ClampInt(preset.fine, -127, 127))));
            g->set_u8(group::kVolume, uint8_t(int8_t(preset.volume)));
            g->set_u8(group::kPan, uint8_t(int8_t(preset.pan)));
            // Starting values for the gathering below: attack takes the minimum and sustain the
            // lowest level, so both must start high. Left at 0, neither could ever take a zone's
            // value.
            g->set_u32(kGroupAttack, 10000);
            g->set_u8(kGroupSustain, 100);
            SamplerInstrumentAddObject(target, g, false);
            groups.push_back(g);
            if (!first_group) first_group = g;
        }
        // The group gathers its zones' envelopes.
        g->set_u32(kGroupAttack, uint32_t(std::min(g->s32(kGroupAttack), z.attack)));
        g->set_u32(kGroupDecay, uint32_t(std::max(g->s32(kGroupDecay), z.decay)));
        g->set_u32(kGroupHoldSum, g->u32(kGroupHoldSum) + uint32_t(z.hold));
        g->set_u32(kGroupReleaseSum, g->u32(kGroupReleaseSum) + uint32_t(z.release));
        g->set_u32(kGroupZoneCount, g->u32(kGroupZoneCount) + 1);
        // The attenuation is replaced together with the sustain so that both describe the same
        // zone.
        if (z.sustain < g->u8(kGroupSustain)) {
            g->set_u8(kGroupSustain, uint8_t(z.sustain));
            g->set_u8(kGroupSustainAttenuation, uint8_t(int8_t(z.sustain_attenuation)));
        }

        SamplerZone* zn = SamplerZoneConstruct(int32_t(target->u32(inst::kZoneCount)), nullptr);
        if (!zn) continue;
        zn->sample = s;
        zn->group = g;
        zn->set_u8(zone::kKeyLow, uint8_t(z.key_low));
        zn->set_u8(zone::kKeyHigh, uint8_t(z.key_high));
        zn->set_u8(zone::kVelLow, uint8_t(z.vel_low));
        zn->set_u8(zone::kVelHigh, uint8_t(z.vel_high));
        zn->set_u8(zone::kCoarseTune, uint8_t(int8_t(z.coarse)));
        zn->set_u8(zone::kFineTune, uint8_t(int8_t(z.fine)));
        zn->set_u8(zone::kVolume, uint8_t(int8_t(z.volume)));
        zn->set_u8(zone::kPan, uint8_t(int8_t(z.pan)));
        zn->set_u8(zone::kKeyNote, uint8_t(z.root));
        zn->set_u32(zone::kAttack, uint32_t(z.attack));
        // The zone has no hold of its own here, so hold is added to decay. Decay and release are
        // stored in fifths of their milliseconds, attack as it is.
        zn->set_u32(zone::kDecay, uint32_t((z.decay + z.hold) / 5));
        zn->set_u32(zone::kRelease, uint32_t(z.release / 5));
        zn->set_u8(kZoneSustainAttenuation, uint8_t(int8_t(z.sustain_attenuation)));
        zn->set_u8(zone::kSustainLevel, uint8_t(z.sustain));
        uint8_t flags = 0;
        // A low end of 0 or 1 counts as open, so 1 to 127 sets no flag while 64 to 127 does.
        if (z.vel_low > 1 || z.vel_high < 127) flags |= zone::kVelocityRange;
        // Scale is in cents per key, 100 being normal; below 50 the zone is played at a fixed
        // pitch.
        if (z.scale < 50) flags |= zone::kPitchOff;
        zn->set_u8(zone::kFlags, flags);
        const uint32_t frames = h.end - h.start;
        zn->set_u32(zone::kSampleEnd, frames);
        const int64_t ls = int64_t(h.loop_start) - h.start, le = int64_t(h.loop_end) - h.start;
        if (le <= int64_t(frames) && ls >= 0 && ls < le) {
            // Loop points are stored even when the zone does not loop; the flag alone turns the
            // loop on. This is the same test as in WriteWave, so file and zone agree.
            zn->set_u32(zone::kLoopStart, uint32_t(ls));
            zn->set_u32(zone::kLoopEnd, uint32_t(le));
            if (z.loop) zn->set_u8(zone::kLoopFlags, zone::kLoopOn);
        } else {
            zn->set_u32(zone::kLoopEnd, frames);
        }
        SamplerInstrumentAddObject(target, zn, false);
    }
    // Turns the gathered sums into final values, after the last zone is in. Two zones with decays
    // of 1000 and 2000, holds of 100 and 300 and releases of 500 and 1500 give a decay of (2000 +
    // 200) / 5 = 440 and a release of 2000 / 2 / 5 = 200. The hold sum and zone count are cleared
    // last, since both are divided with first.
    for (SamplerGroup* g : groups) {
        const uint32_t n = std::max<uint32_t>(g->u32(kGroupZoneCount), 1);
        g->set_u32(kGroupReleaseSum, g->u32(kGroupReleaseSum) / n / 5);
        g->set_u32(kGroupDecay, (g->u32(kGroupDecay) + g->u32(kGroupHoldSum) / n) / 5);
        g->set_u32(kGroupHoldSum, 0);
        g->set_u32(kGroupZoneCount, 0);
        g->set_u8(kGroupSource, uint8_t(preset.preset));
    }
}

// Returns 0 when the bank cannot be read or a folder cannot be made, -1 when no instrument was
// saved, and kConvertedSoundFont when at least one was. The caller's instrument receives the first
// preset that yields zones; later presets use spare instruments that are owned and freed here.
int32_t Sf2Converter::Run(SamplerInstrument* caller) {
    if (!bank_.Open(file_.path()) || !ReadChunks()) return 0;
    transfer_.resize(kSf2TransferBytes);
    // Samples: "SoundFont Samples/<bank>.Samples/"; instruments beside the bank, or in
    // "<bank>.bk/" for a bank of several presets.
    samples_ = {0, SamplerDataFolder(kSf2SamplesFolder),
                SafeName(WithExtension(file_.name, ".Samples"), 255, "Bank.Samples")};
    if (!MakeFolder(samples_)) return 0;
    // The last preset header only marks the end, so a bank with 3 records has 2 presets.
    const int32_t presets = chunks_[kPhdr].count - 1;
    app::FileSpec folder{0, file_.folder, ""};
    if (presets > 1) {
        folder.name = SafeName(WithExtension(file_.name, ".bk"), 255, "Bank.bk");
        if (!MakeFolder(folder)) return 0;
    }
    SamplerInstrument* target = caller;
    std::unique_ptr<SamplerInstrument> spare;
    std::set<std::string> instrument_names;
    int32_t written = 0;
    for (int32_t i = 1; i <= presets; ++i) {
        uint8_t p[38], q[38];
        if (!Record(kPhdr, i - 1, p) || !Record(kPhdr, i, q)) break;
        const int32_t number = ClampInt(Le16(p + 20), 0, 127);
        const std::string preset_name =
            SafeName(std::string(reinterpret_cast<const char*>(p), 20), 20, "Preset");
        for (int32_t bag = Le16(p + 24); bag < Le16(q + 24); ++bag) {
            uint8_t b0[4], b1[4];
            if (!Record(kPbag, bag, b0) || !Record(kPbag, bag + 1, b1)) break;
            ZoneSettings z;
            z.preset = number;
            for (int32_t gen = Le16(b0); gen < Le16(b1); ++gen) {
                uint8_t r[4];
                if (!Record(kPgen, gen, r)) break;
                // Generator 41 names the instrument and closes the preset zone's list, so z
                // already holds all the settings the zone gives.
                if (Le16(r) == 41)
                    ConvertInstrument(target, Le16(r + 2), z);
                else
                    ApplyGenerator(z, Le16(r), r + 2, true);
            }
        }
        // A preset without zones is not saved, and its target passes on to the next preset.
        if (!target->heads[kKindZone]) continue;
        ConvertedInstrumentFinish(target);
        // Presets of one name are saved side by side (" #2", " #3" ...), not over each other.
        std::string base = presets > 1 ? preset_name : SafeName(WithExtension(file_.name, ""), 255, "Bank");
        std::string name = base;
        for (int32_t k = 1; instrument_names.count(name); ++k)
            name = SamplerDefaultName(base, k);
        instrument_names.insert(name);
        target->SetName(name);
        const app::FileSpec spec{0, folder.folder, name + ".kvq"};
        const int32_t err = SamplerInstrumentSave(target, &spec, nullptr);
        app::ReportFileError(err);
        if (err == 0) ++written;
        // The saved instrument must not gather the next preset's zones as well. The first time
        // round this leaves the caller's instrument alone, because spare does not own it.
        spare.reset(SamplerInstrumentConstruct(true));
        if (!spare) break;
        target = spare.get();
    }
    return written > 0 ? kConvertedSoundFont : -1;
}

} // namespace

// Timecents are a logarithmic scale in which 1200 double the time and 0 is one second: 1200 gives
// 2000 ms, -1200 gives 500 ms, and -12000 gives 0.98 ms, which is cut to 0.
int32_t SoundFontTimecentsToMs(int32_t timecents) {
    // The format's envelope times end at 8000 timecents (about 100 s): a damaged value beyond
    // would not fit the sampler's milliseconds.
    return int32_t(std::pow(2.0, std::min(timecents, 8000) / 1200.0) * 1000.0);
}

// Converts a gain in decibels to an amplitude percentage, rounded down: 0 gives 100, -6 gives 50
// and -100 gives 0.
int32_t SoundFontDecibelsToPercent(double db) {
    return int32_t(std::pow(10.0, db * 0.05) * 100.0);
}

int32_t SoundFontBankConvert(SamplerInstrument* in, const app::FileSpec& file) {
    Sf2Converter c(file);
    return c.Run(in);
}

} // namespace mizar::sampler
