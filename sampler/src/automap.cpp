// Zone settings taken from an audio file: its key from the file name or its instrument data,
// its region and its loop.
#include <cctype>
#include <cstring>

#include "audio/files/file_formats.h"
#include "platform/core/byteorder.h"
#include "sampler/instrument.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

using platform::le32;
using platform::put_le32;

// Lists the digit runs of a name with value, position and length, up to the size of the array. A
// minus sign right before the digits belongs to the number: "Kick-3" gives the value -3 at
// position 4 with length 2.
int32_t ParseNumbersInName(const std::string& name, NameNumber out[kMaxNameNumbers]) {
    int32_t count = 0;
    const int32_t n = int32_t(name.size());
    for (int32_t i = 0; i < n && count < kMaxNameNumbers;) {
        if (!std::isdigit(uint8_t(name[i]))) {
            ++i;
            continue;
        }
        int32_t start = i;
        while (i < n && std::isdigit(uint8_t(name[i])))
            ++i;
        bool negative = start > 0 && name[start - 1] == '-';
        int32_t pos = negative ? start - 1 : start;
        int32_t len = i - pos;
        // Numbers of more than 9 characters are left out, so the sum below can't overflow. The
        // index is already past the digits, so the loop moves on.
        if (len > 9) continue;
        int32_t value = 0;
        for (int32_t k = start; k < i; ++k)
            value = value * 10 + (name[k] - '0');
        out[count++] = {negative ? -value : value, pos, len};
    }
    return count;
}

namespace {

// Gives the semitones above C, or -1 for other letters. H is the German name for B, so both give
// 11.
int32_t note_of_letter(char c) {
    switch (std::toupper(uint8_t(c))) {
    case 'C':
        return 0;
    case 'D':
        return 2;
    case 'E':
        return 4;
    case 'F':
        return 5;
    case 'G':
        return 7;
    case 'A':
        return 9;
    case 'B':
    case 'H':
        return 11;
    default:
        return -1;
    }
}

} // namespace

// Turns numbers into keys in two ways: as a plain key number, kind 0, or as the octave of a note
// name before it, kind 1. Each candidate keeps the position where its text starts, for
// SamplerKeyFromName to choose by.
int32_t ParseNoteNamesInName(const NameNumber* numbers, int32_t count, const std::string& name,
                             KeyCandidate out[kMaxNameNumbers]) {
    int32_t found = 0;
    for (int32_t i = 0; i < count && found < kMaxNameNumbers; ++i) {
        const NameNumber& num = numbers[i];
        if (num.value >= 21 && num.value <= 127) {
            out[found++] = {num.value, 0, num.position};
            continue;
        }
        // An octave is a single digit up to 8, or a minus sign with one digit. Too low a result is
        // sorted out by the range test at the end.
        bool octave =
            (num.value >= -2 && num.value <= 8 && num.length == 1) || (num.value < 0 && num.length == 2);
        if (!octave) continue;
        // Octave -2 starts at key 0, so C3 is 12 * 5 = 60.
        int32_t key = 12 * (num.value + 2);
        int32_t q = num.position - 1;
        bool stepped = false;
        // One character may stand between letter and number. In "C#3" it is the sharp, so the key
        // becomes 61; a space or underscore is merely stepped over.
        if (q >= 0 && (name[q] == ' ' || name[q] == '#' || name[q] == '_')) {
            if (name[q] == '#') ++key;
            --q;
            stepped = true;
        }
        if (q < 0) continue;
        int32_t note = note_of_letter(name[q]);
        if (note < 0) continue;
        key += note;
        int32_t position = q;
        // Accepts a sharp before the letter too, so "#C3" also gives 61. After a separator was
        // stepped over this form isn't looked for.
        if (!stepped && q > 0 && name[q - 1] == '#') {
            ++key;
            position = q - 1;
        }
        // G8 is 127 and still fits, while A8 would be 129 and is dropped.
        if (key < 0 || key > 127) continue;
        out[found++] = {key, 1, position};
    }
    return found;
}

// A positive preference picks the candidate that starts at that character, counted from 1.
// Otherwise the first candidate holds until a note name appears, and the last note name wins:
// "Piano 60 C4" gives 72, but 60 with a preference of 7. Without a match the result is -1.
int32_t SamplerKeyFromName(const std::string& name, int32_t position_pref) {
    NameNumber numbers[kMaxNameNumbers];
    KeyCandidate candidates[kMaxNameNumbers];
    int32_t n = ParseNumbersInName(name, numbers);
    int32_t c = ParseNoteNamesInName(numbers, n, name, candidates);
    int32_t key = -1;
    for (int32_t i = 0; i < c; ++i) {
        if (position_pref > 0) {
            if (candidates[i].position == position_pref - 1) key = candidates[i].key;
        } else if (key < 0 || candidates[i].kind == 1) {
            key = candidates[i].key;
        }
    }
    return key;
}

namespace {

uint32_t get(const uint8_t* info, int32_t off) {
    return le32(info + off);
}
void put(uint8_t* info, int32_t off, uint32_t v) {
    put_le32(info + off, v);
}

} // namespace

// Fills a zone's data block from the audio file. The full range without a loop is written first,
// so those values stand even when false is returned because the file can't be read.
bool SamplerAutoMapInfoFromFile(SamplerSample* s, uint8_t* info, bool with_velocity) {
    const uint32_t frames = s->frames();
    info[zone::kFineTune] = 0;
    put(info, zone::kSampleStart, 0);
    put(info, zone::kSampleEnd, frames);
    std::memset(info + zone::kLoopStart, 0, 32);
    app::FileSpec spec;
    if (!SamplerSampleGetFileSpec(s, spec)) return false;
    audio::files::AudioFileInfo fi;
    if (audio::files::AudioFileGetInfo(spec, &fi) != 0) return false;

    const SamplerPrefs& prefs = Sampler().prefs;
    const int32_t name_key = SamplerKeyFromName(spec.name, prefs.key_name_position);
    const int32_t file_key = fi.root_key;
    int32_t key = -1;
    // Mode 0 prefers the key in the file and falls back to the name, mode 1 does the reverse, mode
    // 2 takes only the file and other modes only the name.
    switch (prefs.read_key_mode) {
    case 0:
        key = file_key >= 1 && file_key <= 127 ? file_key : name_key;
        break;
    case 1:
        key = name_key >= 0 ? name_key : file_key;
        break;
    case 2:
        key = file_key;
        break;
    default:
        key = name_key;
        break;
    }
    // Key 0 and the -1 for "nothing found" leave the note already in the block.
    if (key >= 1 && key <= 127) info[zone::kKeyNote] = uint8_t(key);

    if (fi.fine_tune >= -50 && fi.fine_tune <= 50) info[zone::kFineTune] = uint8_t(fi.fine_tune);
    if (fi.low_key >= 1 && fi.low_key <= 126) info[zone::kKeyLow] = fi.low_key;
    // The lower bound is whatever low key the block holds by now, from the file or from before.
    if (fi.high_key >= info[zone::kKeyLow] && fi.high_key <= 126) info[zone::kKeyHigh] = fi.high_key;
    if (with_velocity) {
        info[zone::kVelLow] = 0;
        info[zone::kVelHigh] = 127;
        if (fi.low_velocity >= 1 && fi.low_velocity <= 127) info[zone::kVelLow] = fi.low_velocity;
        if (fi.high_velocity >= info[zone::kVelLow] && fi.high_velocity <= 127)
            info[zone::kVelHigh] = fi.high_velocity;
        // Low velocities of 0 and 1 both count as the full range, so the flag is set only for a
        // real restriction.
        if (info[zone::kVelLow] > 1 || info[zone::kVelHigh] < 127) info[zone::kFlags] |= zone::kVelocityRange;
    }

    // The sums are made in 64 bits, so that a large start plus length can't wrap and pass the
    // range tests.
    const uint64_t region_end = uint64_t(fi.region_start) + fi.region_length;
    if (fi.region_length > 0) {
        if (fi.region_start <= frames) put(info, zone::kSampleStart, fi.region_start);
        if (region_end >= get(info, zone::kSampleStart) && region_end <= frames)
            put(info, zone::kSampleEnd, uint32_t(region_end));
    }
    const uint64_t loop_end = uint64_t(fi.loop_start) + fi.loop_length;
    // A loop that reaches past the last frame is ignored as a whole, not shortened.
    if (fi.loop_length > 0 && fi.loop_start <= frames && loop_end <= frames) {
        put(info, zone::kLoopStart, fi.loop_start);
        put(info, zone::kLoopEnd, uint32_t(loop_end));
        info[zone::kLoopFlags] |= zone::kLoopOn;
        // The region is widened until it holds the loop: a region start of 5000 with a loop start
        // of 4000 becomes 4000.
        if (get(info, zone::kSampleStart) > fi.loop_start) put(info, zone::kSampleStart, fi.loop_start);
        if (get(info, zone::kSampleEnd) < loop_end) put(info, zone::kSampleEnd, uint32_t(loop_end));
    }
    if (get(info, zone::kLoopEnd) == 0) put(info, zone::kLoopEnd, get(info, zone::kSampleEnd));
    return true;
}

// Takes over the file's loop once for a zone that is marked for it. If the file can't be read the
// mark stays, so a later call can try again.
bool SamplerZoneApplyFileLoop(SamplerZone* z) {
    if (!(z->u8(zone::kLoopFlags) & zone::kLoopFromFile) || !z->sample) return false;
    uint8_t info[zone::kDataSize];
    // Works on a copy of the block, so key, tuning and region from the file don't reach the zone.
    std::memcpy(info, z->data, sizeof info);
    info[zone::kLoopFlags] = 0;
    if (!SamplerAutoMapInfoFromFile(z->sample, info, false)) return false;
    z->set_u32(zone::kLoopStart, get(info, zone::kLoopStart));
    z->set_u32(zone::kLoopEnd, get(info, zone::kLoopEnd));
    if (z->u32(zone::kSampleEnd) < z->u32(zone::kLoopEnd))
        z->set_u32(zone::kSampleEnd, z->u32(zone::kLoopEnd));
    uint8_t lf = z->u8(zone::kLoopFlags) & uint8_t(~zone::kLoopFromFile);
    // A file without a loop switches looping off. A file with one leaves the switch as the zone
    // had it.
    if (!(info[zone::kLoopFlags] & zone::kLoopOn)) lf &= uint8_t(~zone::kLoopOn);
    z->set_u8(zone::kLoopFlags, lf);
    return true;
}

// Returns one bit per difference and, with copy set, takes over the file's values. Loop fields are
// compared only if the file has a loop.
uint32_t SamplerZoneCompareFileInfo(SamplerZone* z, const uint8_t* info, bool copy) {
    uint32_t mask = 0;
    auto field = [&](int32_t off, uint32_t bit) {
        if (z->u32(off) == get(info, off)) return;
        mask |= bit;
        if (copy) z->set_u32(off, get(info, off));
    };
    field(zone::kSampleStart, 0x10000);
    if (info[zone::kLoopFlags] & zone::kLoopOn) {
        field(zone::kLoopStart, 0x40000);
        field(zone::kLoopEnd, 0x80000);
        if (!(z->u8(zone::kLoopFlags) & zone::kLoopOn)) {
            mask |= 0x100000;
            if (copy) z->set_u8(zone::kLoopFlags, z->u8(zone::kLoopFlags) | zone::kLoopOn);
        }
    }
    // A different end counts only if it lies before the zone's loop end. This comes after the loop
    // fields because, with copy set, the new loop end is already in place: an end of 1000 and a
    // new loop end of 1500 let the file's end be taken.
    if (z->u32(zone::kSampleEnd) != get(info, zone::kSampleEnd) &&
        z->u32(zone::kSampleEnd) < z->u32(zone::kLoopEnd)) {
        mask |= 0x20000;
        if (copy) z->set_u32(zone::kSampleEnd, get(info, zone::kSampleEnd));
    }
    return mask;
}

} // namespace mizar::sampler
