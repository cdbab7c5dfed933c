/*
 * Turns the programs and samples of an AKAI volume into sampler instruments and .wav files.
 * AkaiProgramConvert is run for one program at a time and gathers the results in the table of an
 * AkaiConversion, where programs that share a slot become groups of one instrument; it calls
 * AkaiSampleWrite for the audio a zone needs. AkaiInstrumentsFinish has to come after the last
 * program, because it averages over all the groups of an instrument, saves it and then empties the
 * table. Write failures are counted in the same AkaiConversion along the way, and
 * AkaiConvertErrors reports them to the user.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/files/file_formats.h"
#include "convert_support.h"
#include "sampler/convert/akai.h"
#include "sampler/convert/convert.h"
#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "sampler/keymap.h"
#include "sampler/plugin/sampler_plugin.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

namespace {

using detail::SafeName;

constexpr const char* kAkaiSamplesFolder = "AKAI Samples";
constexpr const char* kAlertNoAudio = "[1][Can't find audiofiles for program \"&\".][Ok]";
constexpr const char* kAlertReadErrors = "[1][% error(s) occured while reading from CD.][Continue&]";
constexpr const char* kAlertWriteErrors =
    "[1][% error(s) occured while writing data to disk.|(Error code: %)][Continue&]";
constexpr const char* kAlertDone = "[1][Conversion done.][Ok|Close]";
constexpr int32_t kMessageConversionDone = 557;
constexpr int32_t kBlockFrames = 16384;
// Places in a group where AkaiProgramConvert leaves the averaged envelope and
// AkaiInstrumentsFinish picks it up again. Both sides must keep to the same widths: sustain is one
// byte, the other three are 32 bits.
constexpr int32_t kAkaiGroupAttack = 12, kAkaiGroupDecay = 16, kAkaiGroupRelease = 24, kAkaiGroupSustain = 34;
// Each group's signed distance from the instrument's average envelope, written by
// AkaiInstrumentsFinish when an instrument has more than one group.
constexpr int32_t kAkaiGroupAttackOffset = 56, kAkaiGroupDecayOffset = 60, kAkaiGroupSustainOffset = 64,
                  kAkaiGroupReleaseOffset = 68;
constexpr int32_t kZoneLoop2Crossfade = 44, kZoneLoop2Tune = 48, kZoneLoop2Flags = 49;

app::PreferencesBlock& Prefs() {
    return app::Preferences();
}

// A volume's name as a folder name; one that sanitizes to nothing gets a name of its own, so its
// samples never land in "AKAI Samples" itself.
std::string VolumeFolderName(AkaiVolume* volume) {
    return SafeName(volume->Name(), 31, "Volume");
}

} // namespace

// Maps 0..99 onto 0..10000 ms along a sixth-power curve, so low values stay very short: 25 gives 2
// ms, 50 gives 165 ms and 99 gives 10000 ms. Input outside the range is clamped first.
int32_t AkaiTimeToMs(int32_t v) {
    const double x = ClampInt(v, 0, 99) / 99.0;
    return int32_t(std::pow(x, 6) * 10000);
}

// Picks the first bound that is not below the loudness and returns its index less 6, so the result
// runs from -6 to 6. A loudness of 0 stops at bound 5, index 6, and gives 0 dB; -50 gives -6, and
// 50 passes every bound and gives 6.
int32_t AkaiLoudnessToDb(int32_t loudness) {
    static const int32_t bounds[] = {-50, -45, -35, -25, -15, -5, 5, 15, 25, 35, 45, 49};
    for (int32_t i = 0; i < 12; ++i)
        if (bounds[i] >= loudness) return i - 6;
    return 6;
}

// Splits a tune of 256 units to the semitone into semitones and cents, keeping the cents within
// -50..50 by moving to the nearer semitone. For 200, x is 156 and c is 78, which becomes 1
// semitone and -22 cents; -200 mirrors that as -1 and 22.
void AkaiTuneSplit(int32_t t, int32_t& semitones, int32_t& cents) {
    const int32_t x = t * 100 / 128;
    // Halving with the remainder added rounds a half away from zero, for negative values too: 3
    // gives 2 and -3 gives -2.
    const int32_t c = x / 2 + x % 2;
    semitones = c / 100;
    cents = c - 100 * semitones;
    if (cents > 50) {
        cents -= 100;
        ++semitones;
    } else if (cents < -50) {
        cents += 100;
        --semitones;
    }
}

// Works on the .wav that AkaiSampleWrite has made, so that file must be complete before the call.
// It counts on a 44-byte header and on 4 bytes a frame, which holds for 16-bit stereo only. A
// range of 12 frames or fewer, or a file that can't be read, gives 0; the range test also keeps
// end - 12 from wrapping below zero.
int32_t AkaiStereoTailTrim(const app::FileSpec& file, uint32_t start, uint32_t end) {
    if (end <= start || end - start <= 12) return 0;
    std::ifstream in(file.path(), std::ios::binary);
    uint8_t header[44];
    if (!in.read(reinterpret_cast<char*>(header), 44)) return 0;
    // The last 12 frames before `end`.
    in.seekg(44 + int64_t(end - 12) * 4);
    uint8_t frames[48];
    if (!in.read(reinterpret_cast<char*>(frames), 48)) return 0;
    int32_t zeros = 0;
    for (int32_t i = 11; i >= 0; --i) {
        if (std::memcmp(frames + 4 * i, "\0\0\0\0", 4) != 0) break;
        ++zeros;
    }
    return zeros >= 2 && zeros <= 11 ? 12 - zeros : 0;
}

AkaiConversion::~AkaiConversion() {
    Clear();
}

// The table owns its instruments. An instrument that is to outlive the conversion must have its
// slot set to null first, as AkaiInstrumentsFinish does for the one it hands to the plug-in.
void AkaiConversion::Clear() {
    for (SamplerInstrument*& in : table) {
        delete in;
        in = nullptr;
    }
}

// Returns 0 when the zone or its sample can't be read, 2 when this zone and the next are the two
// halves of a stereo sound, and 1 otherwise. The names must end in "-L" and "-R", the sample and
// zone settings compared below must agree, and the pans must be hard left and hard right, since a
// merged zone has room for one set of values.
int32_t AkaiStereoPairTest(AkaiVolume* volume, AkaiProgram* program, int32_t keygroup, int32_t zone) {
    AkaiZoneInfo a, b;
    AkaiSample *sa = nullptr, *sb = nullptr;
    AkaiSampleInfo ia, ib;
    if (!program->GetZone(keygroup, zone, a) || !volume->FindSample(a.sample_name, &sa) || !sa->GetInfo(ia))
        return 0;
    // With this option set, every readable zone counts as mono, which keeps the whole program mono
    // in AkaiProgramConvert.
    if (Prefs().bytes[kAkaiOptions] & kAkaiNoStereo) return 1;
    const std::string& n = a.sample_name;
    if (n.size() < 2 || n.back() != 'L' || n[n.size() - 2] != '-') return 1;
    // A missing or unreadable partner makes the zone mono rather than unreadable, as its own
    // sample can still be used.
    if (!program->GetZone(keygroup, zone + 1, b) || !volume->FindSample(b.sample_name, &sb) ||
        !sb->GetInfo(ib))
        return 1;
    if (b.sample_name != n.substr(0, n.size() - 1) + "R") return 1;
    const bool same_sample = ia.play_start == ib.play_start && ia.play_end == ib.play_end &&
                             ia.loop1_point == ib.loop1_point && ia.loop1_length == ib.loop1_length &&
                             ia.rate == ib.rate && ia.rate_flag == ib.rate_flag && ia.tune == ib.tune &&
                             ia.loops == ib.loops && ia.loop_tune == ib.loop_tune &&
                             ia.playback == ib.playback && ia.root_key == ib.root_key;
    const bool same_zone = a.keygroup_tune == b.keygroup_tune && a.zone_tune == b.zone_tune &&
                           a.loudness == b.loudness && a.low_key == b.low_key && a.high_key == b.high_key &&
                           a.low_velocity == b.low_velocity && a.high_velocity == b.high_velocity &&
                           a.constant_pitch == b.constant_pitch && a.playback == b.playback;
    return same_sample && same_zone && a.pan == -50 && b.pan == 50 ? 2 : 1;
}

// Returns 1 when target names a usable file, whether it was written now or found in place, and 0
// on failure. With a right sample, both halves are interleaved into one stereo file, while the
// header data, rate and loop come from the left one.
int32_t AkaiSampleWrite(AkaiConversion& c, AkaiVolume* volume, AkaiSample* sample, AkaiSample* right,
                        app::FileSpec& target) {
    AkaiSampleInfo info;
    if (!sample->GetInfo(info)) return 0;
    app::FileSpec folder{0, SamplerDataFolder(kAkaiSamplesFolder), VolumeFolderName(volume)};
    if (!detail::MakeFolder(folder)) {
        // Only the first failure sets the error code, so the alert shows what went wrong at the
        // start, while the count goes on rising.
        if (c.write_errors++ == 0) c.first_write_error = -34;
        return 0;
    }
    std::string name = info.name;
    if (right) {
        // Drops the side mark from a stereo name, so "PIANO-L" becomes "PIANO". A dash in the
        // first two places is left alone, so the name never shrinks to less than two characters
        // here.
        const size_t dash = name.rfind('-');
        if (dash != std::string::npos && dash >= 2) name.resize(dash);
        while (name.size() > 2 && name.back() == ' ')
            name.pop_back();
    }
    // Leading spaces become underscores one for one, so "  HAT" is stored as "__HAT"; the first
    // other character ends the loop.
    for (char& ch : name) {
        if (ch != ' ') break;
        ch = '_';
    }
    target = {0, folder.folder, SafeName(name, 31, "Sample") + ".wav"};

    // The whole sample is written, not just its played part, so the positions later stored in the
    // zones count from the file's first frame.
    const uint32_t frames = std::max(info.play_end, sample->Length());
    const int32_t channels = right ? 2 : 1;
    // An AKAI loop is given by its end point and the length before it: point 5000 with length 1200
    // starts at 3800. A length that reaches back past the beginning starts at 0 instead of
    // wrapping round.
    const uint32_t loop_start =
        info.loop1_point > info.loop1_length ? info.loop1_point - info.loop1_length : 0;
    const uint32_t loop_length = info.loops > 0 ? info.loop1_length : 0;
    // Several zones may name one sample. A file with the same frame count and loop is taken as
    // already written, so later zones skip the slow read from the disk.
    audio::files::AudioFileInfo existing;
    if (audio::files::AudioFileGetInfo(target, &existing) == 0 && existing.frames == frames &&
        existing.loop_start == loop_start && existing.loop_length == loop_length)
        return 1;
    std::error_code ec;
    std::filesystem::remove(target.path(), ec);
    std::ofstream out(target.path(), std::ios::binary | std::ios::trunc);
    if (!out) {
        if (c.write_errors++ == 0) c.first_write_error = -35;
        return 0;
    }
    uint8_t header[audio::files::kWaveHeaderSize];
    audio::files::WaveHeaderWrite(header, int32_t(frames), info.rate, channels, 16);
    uint8_t smpl[68];
    const int32_t smpl_size = audio::files::WaveSmplChunkWrite(
        smpl, int32_t(info.play_start), int32_t(info.play_end - info.play_start), int32_t(loop_start),
        int32_t(loop_length), info.root_key, 0, info.rate, 0);
    // The smpl chunk follows the audio, so the RIFF size in the header has to be replaced with one
    // that includes it. For 1000 stereo frames, data is 4000 and the size is 4036 plus the chunk.
    const uint32_t data = frames * uint32_t(channels) * 2;
    detail::PutLe32(header + 4, 36 + data + uint32_t(smpl_size));
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    std::vector<int16_t> left(kBlockFrames), r(kBlockFrames);
    std::vector<uint8_t> bytes(size_t(kBlockFrames) * 4);
    for (uint32_t at = 0; at < frames;) {
        const int32_t n = int32_t(std::min<uint32_t>(kBlockFrames, frames - at));
        // Past a sample's end (a right half shorter than its left) the frames are silence.
        std::fill(left.begin(), left.end(), 0);
        std::fill(r.begin(), r.end(), 0);
        // ReadWords leaves the buffer untouched past the words it delivers, which is why both
        // buffers are cleared in every round. The position moves on by n whatever was read, so the
        // two channels stay aligned and the file gets the length its header promises.
        sample->ReadWords(left.data(), at, n);
        if (right) right->ReadWords(r.data(), at, n);
        for (int32_t i = 0; i < n; ++i) {
            if (right) {
                detail::PutLe16(bytes.data() + 4 * i, uint16_t(left[size_t(i)]));
                detail::PutLe16(bytes.data() + 4 * i + 2, uint16_t(r[size_t(i)]));
            } else {
                detail::PutLe16(bytes.data() + 2 * i, uint16_t(left[size_t(i)]));
            }
        }
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(n) * channels * 2);
        at += uint32_t(n);
    }
    out.write(reinterpret_cast<const char*>(smpl), smpl_size);
    // Closing flushes the last buffered bytes, and a failed write anywhere above leaves the stream
    // in a failed state, so one test after the close covers them all.
    out.close();
    if (!out) {
        if (c.write_errors++ == 0) c.first_write_error = -34;
        return 0;
    }
    return 1;
}

// Adds the program as one group, with its zones and samples, to the instrument in its table slot.
// Returns 1 on success, 0 when the instrument has no sample at all and is deleted, and -1 when an
// argument is null or an object can't be made.
int32_t AkaiProgramConvert(AkaiConversion& c, AkaiVolume* volume, AkaiProgram* program, bool alert) {
    if (!volume || !program) return -1;
    uint8_t h[192] = {};
    // The shorter S1000 header ends before byte 73, so this value survives the read there and
    // later means that no separate downward bend is given.
    h[73] = 0x80;
    program->ReadHeader(h, sizeof h);
    // The byte holds the voice count less one, so 15 means 16 voices; from 31 up the result is 0.
    const int32_t polyphony = h[17] < 31 ? h[17] + 1 : 0;
    const int32_t channel_slot = h[16] <= 15 ? h[16] : 16;
    // Programs that agree in both bytes share an instrument. Each value of byte 15 has 17 slots,
    // one for each of 0..15 in byte 16 and one for anything above: 2 and 3 give slot 37, 2 and 255
    // give slot 50, and the highest slot is 2175.
    SamplerInstrument*& slot = c.table[size_t((h[15] & 0x7F) * 17 + channel_slot)];
    if (!slot) {
        slot = SamplerInstrumentConstruct(true);
        if (!slot) return -1;
    }
    SamplerInstrument* in = slot;
    in->SetName(volume->Name().substr(0, 63));
    const int32_t keygroups = program->KeygroupCount();

    // Stereo when the pairs of zones are left and right halves throughout.
    enum { kUndecided, kMono, kStereo };
    // The first pair is zones 0 and 1 of a keygroup, the second is zones 2 and 3. One stereo
    // decision is made for the whole program, because it also sets the voice count of the group.
    int first = kUndecided, second = kUndecided;
    // Mono is final and overrides an earlier stereo result, while stereo is taken only from an
    // undecided pair. A test of 0 changes nothing, so an unreadable zone has no vote.
    const auto decide = [&](int& pair, int32_t test) {
        if (test == 1) pair = kMono;
        if (test == 2 && pair == kUndecided) pair = kStereo;
    };
    for (int32_t k = 0; k < keygroups && !(first == kMono && second == kMono); ++k) {
        switch (program->ZoneList(k, nullptr)) {
        case 1:
            first = kMono;
            break;
        case 2:
            decide(first, AkaiStereoPairTest(volume, program, k, 0));
            break;
        case 3:
            // With three zones the third has no partner, so the second pair can't be stereo.
            second = kMono;
            break;
        case 4:
            decide(second, AkaiStereoPairTest(volume, program, k, 2));
            decide(first, AkaiStereoPairTest(volume, program, k, 0));
            break;
        default:
            break;
        }
    }
    // One mono pair anywhere makes the program mono. A program where just one of the pairs was
    // ever decided follows that pair.
    const bool stereo = (first == kStereo && second != kMono) || (first == kUndecided && second == kStereo);

    SamplerGroup* g = SamplerGroupConstruct(SamplerInstrumentNextIndex(in, kKindGroup), nullptr);
    if (!g) return -1;
    SamplerInstrumentAddObject(in, g, false);
    g->SetName(program->Name().substr(0, 63));
    int32_t sums[4] = {}, zones_made = 0;
    int32_t vel_low = 127, vel_high = 0;
    std::vector<SamplerZone*> made;
    for (int32_t k = 0; k < keygroups; ++k) {
        int32_t used[4];
        const int32_t n = program->ZoneList(k, used);
        for (int32_t u = 0; u < n; ++u) {
            const int32_t z = used[u];
            if (stereo && (z == 1 || z == 3)) continue; // the right half, taken with its left
            AkaiZoneInfo zi;
            AkaiSample* s = nullptr;
            // A zone that can't be read, names a sample the volume lacks or has an empty key range
            // is skipped, and the rest of the program is still converted.
            if (!program->GetZone(k, z, zi) || !volume->FindSample(zi.sample_name, &s)) continue;
            const int32_t low = ClampInt(zi.low_key, 0, 127), high = ClampInt(zi.high_key, 0, 127);
            if (low > high) continue;
            AkaiSampleInfo si;
            if (!s->GetInfo(si)) continue;
            // Stays null when the right half isn't found, and the zone then becomes an ordinary
            // mono zone with its own pan.
            AkaiSample* right = nullptr;
            if (stereo) {
                AkaiZoneInfo rz;
                if (program->GetZone(k, z + 1, rz)) volume->FindSample(rz.sample_name, &right);
            }
            app::FileSpec file;
            if (!AkaiSampleWrite(c, volume, s, right, file)) continue;
            // Zones that play the same file share one sample object in the instrument.
            SamplerSample* sample = SamplerInstrumentFindSample(in, file);
            if (!sample) {
                sample = SamplerSampleConstruct(&file, nullptr);
                if (!sample) continue;
                SamplerInstrumentAddObject(in, sample, true);
            }
            SamplerZone* zn = SamplerZoneConstruct(SamplerInstrumentNextIndex(in, kKindZone), nullptr);
            if (!zn) continue;
            zn->sample = sample;
            zn->group = g;
            uint8_t flags = 0;
            // The zone's playback setting wins when it isn't 0; only then does the sample's own
            // count. A zone value of 1 thus turns off the one-shot of a sample whose playback is
            // 3.
            const bool one_shot = zi.playback > 0 ? zi.playback == 4 : si.playback == 3;
            if (one_shot) flags |= zone::kOneShot;
            if (zi.constant_pitch) flags |= zone::kPitchOff;
            zn->set_u8(zone::kKeyNote, uint8_t(ClampInt(si.root_key, 0, 127)));
            // Makes up for a sample rate that differs from the nominal one, in the units of
            // AkaiTuneSplit: 3072 is 12 semitones of 256. A sample at 22050 with the flag set
            // gives log2(2) * 3072, which is 12 semitones up.
            const uint32_t reference = si.rate_flag ? 44100 : 22050;
            const int32_t correction =
                si.rate == reference ? 0 : int32_t(3072 * std::log2(double(reference) / double(si.rate)));
            int32_t semis = 0, cents = 0;
            AkaiTuneSplit(zi.keygroup_tune + zi.zone_tune + si.tune + correction, semis, cents);
            zn->set_u8(zone::kCoarseTune, uint8_t(int8_t(ClampInt(semis, -127, 127))));
            zn->set_u8(zone::kFineTune, uint8_t(int8_t(cents)));
            // In a stereo file the channels already carry the left and right placing, so the zone
            // sits in the centre. Otherwise -50..50 is stretched to -100..100.
            zn->set_u8(zone::kPan, uint8_t(int8_t(right ? 0 : ClampInt(zi.pan * 2, -100, 100))));
            zn->set_u8(zone::kVolume, uint8_t(int8_t(ClampInt(AkaiLoudnessToDb(zi.loudness), -6, 6))));
            zn->set_u8(zone::kKeyLow, uint8_t(low));
            zn->set_u8(zone::kKeyHigh, uint8_t(high));
            // The upper limit is clamped from the lower one, so the range can't be reversed. A low
            // limit of 1 still counts as the full range, because a MIDI note with velocity 0 is a
            // note-off.
            const int32_t vl = ClampInt(zi.low_velocity, 0, 127), vh = ClampInt(zi.high_velocity, vl, 127);
            zn->set_u8(zone::kVelLow, uint8_t(vl));
            zn->set_u8(zone::kVelHigh, uint8_t(vh));
            if (vl > 1 || vh < 127) flags |= zone::kVelocityRange;
            vel_low = std::min(vel_low, vl);
            vel_high = std::max(vel_high, vh);
            uint32_t end = uint32_t(std::min<uint64_t>(si.play_end, INT32_MAX));
            const uint32_t start = std::min(si.play_start, end);
            // Must come after AkaiSampleWrite, whose file is read here, and only for stereo, as
            // the trim expects 4-byte frames.
            if (right && si.playback >= 2) end -= uint32_t(AkaiStereoTailTrim(file, start, end));
            zn->set_u32(zone::kSampleEnd, end);
            zn->set_u32(zone::kSampleStart, std::min(start, end));
            // Turns an end point and length into start and end. Where that leaves an empty loop
            // and the sample's playback is 2 or more, the played range is stored instead, though
            // the loop is switched on only for playback below 2.
            const auto loop = [&](uint32_t point, uint32_t length, int32_t start_off, int32_t end_off) {
                uint32_t ls = 0, le = 0;
                if (point >= length) {
                    ls = point - length;
                    le = point;
                }
                if (le <= ls && si.playback >= 2) {
                    ls = start;
                    le = end;
                }
                zn->set_u32(start_off, ls);
                zn->set_u32(end_off, le);
            };
            uint8_t loop_flags = 0, loop2_flags = 0;
            if (si.loops >= 1) {
                loop(si.loop1_point, si.loop1_length, zone::kLoopStart, zone::kLoopEnd);
                if (si.playback < 2) loop_flags |= zone::kLoopOn;
            }
            if (si.loops >= 2) {
                loop(si.loop2_point, si.loop2_length, zone::kLoop2Start, zone::kLoop2End);
                if (si.playback < 2) loop2_flags = 1;
            }
            zn->set_u32(zone::kLoopCrossfade, 0);
            zn->set_u8(zone::kLoopTune, uint8_t(si.loop_tune));
            zn->set_u8(zone::kLoopFlags, loop_flags);
            zn->set_u32(kZoneLoop2Crossfade, 0);
            zn->set_u8(kZoneLoop2Tune, uint8_t(si.loop_tune));
            zn->set_u8(kZoneLoop2Flags, loop2_flags);
            zn->set_u32(zone::kAttack, uint32_t(AkaiTimeToMs(zi.attack)));
            zn->set_u32(zone::kDecay, uint32_t(AkaiTimeToMs(zi.decay)));
            zn->set_u32(zone::kRelease, uint32_t(AkaiTimeToMs(zi.release)));
            // Scales 0..99 to 0..100 with whole numbers, so 50 stays 50 and 99 becomes 100.
            zn->set_u8(zone::kSustainLevel, uint8_t(ClampInt(zi.sustain, 0, 99) * 100 / 99));
            zn->set_u8(zone::kFlags, flags);
            // The sums hold raw AKAI values, not milliseconds. The curve is so steep that the
            // order matters: attacks of 0 and 99 average to 49, or 147 ms, where the mean of the
            // two times would be 5000 ms.
            sums[0] += zi.attack;
            sums[1] += zi.decay;
            sums[2] += zi.release;
            sums[3] += zi.sustain;
            ++zones_made;
            SamplerInstrumentAddObject(in, zn, false);
            made.push_back(zn);
        }
    }
    // The group takes the widest span of its zones. A zone that covers just this span needs no
    // range check of its own, so its flag is cleared; zones of 0..63 and 64..127 give a group of
    // 0..127 and both keep theirs.
    if (vel_high > 0 && zones_made > 0) {
        g->set_u8(group::kVelLow, uint8_t(vel_low));
        g->set_u8(group::kVelHigh, uint8_t(vel_high));
        for (SamplerZone* zn : made)
            if (zn->u8(zone::kVelLow) == vel_low && zn->u8(zone::kVelHigh) == vel_high)
                zn->set_u8(zone::kFlags, zn->u8(zone::kFlags) & uint8_t(~zone::kVelocityRange));
    }
    // Without this test, a program whose zones were all skipped would divide by zero.
    if (zones_made > 0) {
        g->set_u32(kAkaiGroupAttack, uint32_t(AkaiTimeToMs(sums[0] / zones_made)));
        g->set_u32(kAkaiGroupDecay, uint32_t(AkaiTimeToMs(sums[1] / zones_made)));
        g->set_u32(kAkaiGroupRelease, uint32_t(AkaiTimeToMs(sums[2] / zones_made)));
        g->set_u8(kAkaiGroupSustain, uint8_t(ClampInt(sums[3] / zones_made, 0, 99) * 100 / 99));
    }
    g->set_u8(group::kVolume, 0);
    g->set_u8(group::kPan, 0);
    int32_t semis = 0, cents = 0;
    AkaiTuneSplit(int16_t(AkaiRead16(h + 65)), semis, cents);
    g->set_u8(group::kCoarseTune, uint8_t(int8_t(ClampInt(semis, -127, 127))));
    g->set_u8(group::kFineTune, uint8_t(int8_t(cents)));
    // A left and right pair has become one zone, so half the voices play the same number of notes.
    g->set_u8(group::kVoices, uint8_t(stereo ? polyphony / 2 : polyphony));
    g->set_u8(11, uint8_t(h[15] & 0x7F));
    if (h[22] <= 7) g->set_u8(group::kOutput, h[22]);
    g->set_u8(group::kGroupFlags, 1);

    SamplerParamsSetValue(in, kParBendUp, h[39]);
    // A downward bend is set only when the header gives one and it differs from the upward bend.
    if (h[73] != 0x80 && h[73] != h[39]) SamplerParamsSetValue(in, kParBendDown, h[73]);
    if (h[75] != 0) SamplerParamsSetValue(in, kParTranspose, int8_t(h[75]));

    // The test looks at the whole instrument, so a program without audio leaves one alone that an
    // earlier program has filled. The slot is cleared along with the delete, or Clear would delete
    // the instrument again.
    if (!in->heads[kKindSample]) {
        if (alert) app::ShowAlertFormatted(1, kAlertNoAudio, {program->Name().c_str()});
        delete in;
        slot = nullptr;
        return 0;
    }
    return 1;
}

// Completes each instrument in the table: settings shared by its groups move up to the instrument,
// then it is named, mapped, saved under the given sub folders and finally deleted or handed over.
// Call it once, after all programs are in.
void AkaiInstrumentsFinish(AkaiConversion& c, const std::string& sub1, const std::string& sub2) {
    static const int32_t kHeadRoomDb[5] = {0, -3, -6, -9, -12};
    for (SamplerInstrument*& in : c.table) {
        if (!in) continue;
        SamplerInstrumentMarkUnusedGroups(in);
        int32_t groups = 0, coarse = 0, fine = 0, voices = 0;
        bool same_coarse = true, same_fine = true, same_voices = true;
        int64_t sum[4] = {};
        for (SamplerObject* o = in->heads[kKindGroup]; o; o = o->next) {
            auto* g = static_cast<SamplerGroup*>(o);
            // The first group gives the values the others are compared with. If one group differs,
            // no single value fits the instrument, and the value is set to 0 so that it isn't
            // applied below.
            if (groups == 0) {
                coarse = g->s8(group::kCoarseTune);
                fine = g->s8(group::kFineTune);
                voices = g->u8(group::kVoices);
            }
            same_coarse &= g->s8(group::kCoarseTune) == coarse;
            same_fine &= g->s8(group::kFineTune) == fine;
            same_voices &= g->u8(group::kVoices) == voices;
            sum[0] += g->s32(kAkaiGroupAttack);
            sum[1] += g->s32(kAkaiGroupDecay);
            sum[2] += g->u8(kAkaiGroupSustain);
            sum[3] += g->s32(kAkaiGroupRelease);
            ++groups;
        }
        // Guards the averages against division by zero; such an instrument isn't saved, and Clear
        // deletes it.
        if (groups == 0) continue;
        if (!same_coarse) coarse = 0;
        if (!same_fine) fine = 0;
        if (!same_voices) voices = 0;
        const int32_t attack = int32_t(sum[0] / groups), decay = int32_t(sum[1] / groups),
                      sustain = int32_t(sum[2] / groups), release = int32_t(sum[3] / groups);
        if (coarse != 0) SamplerParamsSetValue(in, kParCoarseTune, coarse);
        if (fine != 0) SamplerParamsSetValue(in, kParFineTune, fine);
        if (voices > 1) SamplerParamsSetValue(in, kParVoices, voices);
        SamplerParamsSetValue(in, kParEnv2AttackVel, attack);
        SamplerParamsSetValue(in, kParEnv2Attack, attack);
        SamplerParamsSetValue(in, kParEnv2Decay, decay);
        SamplerParamsSetValue(in, kParEnv2Sustain, sustain);
        SamplerParamsSetValue(in, kParEnv2Release, release);
        for (SamplerObject* o = in->heads[kKindGroup]; o; o = o->next) {
            auto* g = static_cast<SamplerGroup*>(o);
            // A limit moved up to the instrument is taken off the groups.
            if (voices > 1) g->set_u8(group::kVoices, 0);
            // With attacks of 100 and 300 ms the instrument gets 200, and the groups get -100 and
            // 100. A single group equals the average, so it needs no offsets.
            if (groups > 1) {
                g->set_u32(kAkaiGroupAttackOffset, uint32_t(g->s32(kAkaiGroupAttack) - attack));
                g->set_u32(kAkaiGroupDecayOffset, uint32_t(g->s32(kAkaiGroupDecay) - decay));
                g->set_u32(kAkaiGroupSustainOffset, uint32_t(g->u8(kAkaiGroupSustain) - sustain));
                g->set_u32(kAkaiGroupReleaseOffset, uint32_t(g->s32(kAkaiGroupRelease) - release));
            }
        }
        // An instrument made from one program takes that program's name; one with several groups
        // keeps the volume's name.
        if (groups == 1) in->SetName(in->heads[kKindGroup]->name());
        // The setting runs from -2 to 2 and picks 0 to -12 dB, with 0 in the middle at -6 dB.
        // Clamping keeps a stray byte inside the table.
        const int8_t head_room = int8_t(Prefs().bytes[kAkaiHeadRoom]);
        SamplerParamsSetValue(in, kParOutputVolume, kHeadRoomDb[ClampInt(head_room, -2, 2) + 2]);
        SamplerBuildKeyMap(in);
        in->add_flags(SamplerFlagModified);
        // The sub folder setting, then the given sub folders; a name that sanitizes to nothing
        // gets one of its own rather than landing in the folder above.
        Sampler().prefs.cdrom_subfolder = Prefs().Text(kAkaiSubFolder, kAkaiSubFolderLength);
        const std::string first = sub1.empty() ? "" : SafeName(sub1, 31, "Volume");
        const std::string second = sub2.empty() ? "" : SafeName(sub2, 31, "Volume");
        // Only instruments that were really saved are listed.
        if (SamplerSaveNewInstrument(in, first, second)) c.saved.push_back(in->spec);
        // The first instrument passes to c.first, whether or not it was saved. As in refers to the
        // table slot, setting it to null keeps Clear from deleting the instrument.
        if (c.plugin && !c.first) {
            c.first = in;
            in = nullptr; // held back for the plug-in
        }
    }
    c.Clear();
}

// Shows an alert for each kind of error that occurred and returns true when the user chose Abort,
// the second button, in either. Without with_abort the button isn't there and the result is false.
bool AkaiConvertErrors(const AkaiConversion& c, bool with_abort) {
    const char* abort = with_abort ? "|Abort" : "";
    // The "&" is replaced before the text goes to ShowAlertFormatted, because the arguments passed
    // there fill the "%" marks only.
    const auto with = [&](const char* text) {
        std::string s = text;
        const size_t at = s.find('&');
        if (at != std::string::npos) s.replace(at, 1, abort);
        return s;
    };
    bool stop = false;
    if (c.read_errors > 0) {
        const std::string t = with(kAlertReadErrors);
        stop |= app::ShowAlertFormatted(1, t.c_str(), {c.read_errors}) == 2;
    }
    if (c.write_errors > 0) {
        const std::string t = with(kAlertWriteErrors);
        stop |= app::ShowAlertFormatted(1, t.c_str(), {c.write_errors, c.first_write_error}) == 2;
    }
    return stop && with_abort;
}

void AkaiConversionDone() {
    if (Sampler().post_message) Sampler().post_message(kMessageConversionDone);
    app::ShowAlert(1, kAlertDone);
}

} // namespace mizar::sampler
