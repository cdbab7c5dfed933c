/*
 * Computes how a channel's signal is shared among the speakers of a surround format and passes the
 * gains on to the audio driver. Format, diversity, angle and LFE level are read from a channel
 * record, scaled, and given to SurroundGainLaw, which uses FrontLaw for the formats built on a
 * front pair and RingLaw for those with speakers all round. SurroundUpdateGains stores the result
 * in the channel states and sends it to a native engine. The remaining functions describe the
 * formats: speaker places, masks, names, and the outputs the speakers are assigned to. Angles are
 * in degrees, 0 in front and growing clockwise.
 */
#include "audio/mixer/surround.h"

#include <algorithm>
#include <cmath>

#include "app/platform/preferences_block.h"
#include "audio/engine/audio_driver.h"
#include "audio/engine/driver_slots.h"
#include "audio/mixer/config/config_block.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::config {

// The output for each speaker slot. Slots 4 and 6 share output 2, which causes no clash because no
// mask in SurroundFormatSpeakerMask contains both.
const int8_t kSpeakerOutputDefaults[kSpeakerSlots] = {0, 1, 6, 7, 2, 3, 2, 4, 5};

namespace {

constexpr double kPi = 3.141592654;

// The spans are the distances in degrees at which the gain reaches zero on either side, at full
// diversity. The facing spans of two neighbours must be equal, so that one fades out exactly where
// the other is at full level.
struct RingSpeaker {
    int slot;
    double angle, span_ccw, span_cw;
};
struct RingLayout {
    int count;
    RingSpeaker speakers[7];
};

// Formats 3 and 6..11: each speaker with its angle and the spans to its neighbours.
const RingLayout kQuadro = {4,
                            {{kSpeakerFrontLeft, -45, 90, 90},
                             {kSpeakerFrontRight, 45, 90, 90},
                             {kSpeakerSurroundLeft, -135, 90, 90},
                             {kSpeakerSurroundRight, 135, 90, 90}}};
// Going round from the centre, the gaps are 30, 90, 120, 90 and 30 degrees, 360 in all; a changed
// angle needs the spans on both sides adjusted.
const RingLayout kFiveOne = {5,
                             {{kSpeakerCentre, 0, 30, 30},
                              {kSpeakerFrontLeft, -30, 90, 30},
                              {kSpeakerFrontRight, 30, 30, 90},
                              {kSpeakerSurroundLeft, -120, 120, 90},
                              {kSpeakerSurroundRight, 120, 90, 120}}};
// Without the centre, left and right face each other across 60 degrees instead of 30 + 30.
const RingLayout kFiveOneNoCentre = {4,
                                     {{kSpeakerFrontLeft, -30, 90, 60},
                                      {kSpeakerFrontRight, 30, 60, 90},
                                      {kSpeakerSurroundLeft, -120, 120, 90},
                                      {kSpeakerSurroundRight, 120, 90, 120}}};
const RingLayout kSevenOne = {7,
                              {{kSpeakerCentre, 0, 30, 30},
                               {kSpeakerFrontLeft, -30, 45, 30},
                               {kSpeakerFrontRight, 30, 30, 45},
                               {kSpeakerSecondLeft, -75, 45, 45},
                               {kSpeakerSecondRight, 75, 45, 45},
                               {kSpeakerSurroundLeft, -120, 120, 45},
                               {kSpeakerSurroundRight, 120, 45, 120}}};
const RingLayout kSevenOneNoCentre = {6,
                                      {{kSpeakerFrontLeft, -30, 45, 60},
                                       {kSpeakerFrontRight, 30, 60, 45},
                                       {kSpeakerSecondLeft, -75, 45, 45},
                                       {kSpeakerSecondRight, 75, 45, 45},
                                       {kSpeakerSurroundLeft, -120, 120, 45},
                                       {kSpeakerSurroundRight, 120, 45, 120}}};
const RingLayout kEx = {6,
                        {{kSpeakerCentre, 0, 30, 30},
                         {kSpeakerFrontLeft, -30, 90, 30},
                         {kSpeakerFrontRight, 30, 30, 90},
                         {kSpeakerSecondLeft, -120, 60, 90},
                         {kSpeakerSecondRight, 120, 90, 60},
                         {kSpeakerSurroundCentre, 180, 60, 60}}};
const RingLayout kExNoCentre = {5,
                                {{kSpeakerFrontLeft, -30, 90, 60},
                                 {kSpeakerFrontRight, 30, 60, 90},
                                 {kSpeakerSecondLeft, -120, 60, 90},
                                 {kSpeakerSecondRight, 120, 90, 60},
                                 {kSpeakerSurroundCentre, 180, 60, 60}}};

// Null means that the format has no ring, which callers use to choose the other path.
const RingLayout* RingOf(int format) {
    switch (format) {
    case 3:
        return &kQuadro;
    case 6:
        return &kFiveOne;
    case 7:
        return &kFiveOneNoCentre;
    case 8:
        return &kSevenOne;
    case 9:
        return &kSevenOneNoCentre;
    case 10:
        return &kEx;
    case 11:
        return &kExNoCentre;
    default:
        return nullptr;
    }
}

// Beyond a quarter turn the cosine goes negative, which would feed the speaker an inverted signal.
double Clipped(double v) {
    return v < 0 ? 0 : v;
}

// Pans across the front between -30 and 30 degrees; further out the nearer side has the whole
// front signal. Format 0 fades between left and right over 60 degrees, so straight ahead gives
// each about 0.71. Format 1 fades each side against the centre over 30 degrees, so straight ahead
// is the centre alone.
void FrontLaw(float g[kSpeakerSlots], int format, double d, double theta) {
    // Angles over 180 become negative, so that left and right can be told by sign.
    const double t = theta > 180 ? theta - 360 : theta;
    double fl = 0, fr = 0, c = 0;
    if (t < -30) {
        fl = 1;
    } else if (t > 30) {
        fr = 1;
    } else {
        switch (format) {
        case 0:
            fl = std::cos((t + 30) * kPi / 120);
            fr = std::cos((t - 30) * kPi / 120);
            break;
        case 1:
            fl = Clipped(std::cos((t + 30) * kPi / 60));
            fr = Clipped(std::cos((t - 30) * kPi / 60));
            c = std::cos(t * kPi / 60);
            break;
        case 4:
            // A smaller d slows the fade, so more of the front speakers sound together.
            fl = Clipped(std::cos((t + 30) * d * kPi / 60));
            fr = Clipped(std::cos((t - 30) * d * kPi / 60));
            c = std::cos(t * d * kPi / 60);
            break;
        default: // 5
            fl = Clipped(std::cos((t + 30) * d * kPi / 120));
            fr = Clipped(std::cos((t - 30) * d * kPi / 120));
            break;
        }
    }
    if (format == 4 || format == 5) {
        // The part of the signal that stays in front; the rest goes to the single surround.
        const double f = (1 + d * std::cos(t * kPi / 180)) / 2;
        fl *= f;
        fr *= f;
        c *= f;
        g[kSpeakerSurroundCentre] = float(1 - f);
    }
    g[kSpeakerFrontLeft] = float(fl);
    g[kSpeakerFrontRight] = float(fr);
    if (format == 1 || format == 4) g[kSpeakerCentre] = float(c);
}

// Each speaker's gain falls as a cosine from 1 at its own angle to 0 at its neighbour's. In 5.1 at
// d = 1, -15 degrees is halfway between left and centre: both get cos(45°), about 0.71, the others
// 0, so the total power stays 1.
void RingLaw(float g[kSpeakerSlots], int format, const RingLayout& layout, double d, double theta) {
    // Makes up for the speakers added as d falls. At d = 1 the factor is 1; near 0 it is 0.5 or
    // 1/sqrt(6), at which four or six equally loud speakers again add up to a power of 1.
    const double n = format == 3 || format == 6 || format == 7
                         ? 1 - 0.5 * std::cos(d * kPi / 2)
                         : 1 - (1 - 1 / std::sqrt(6.0)) * std::cos(d * kPi / 2);
    for (int i = 0; i < layout.count; ++i) {
        const RingSpeaker& s = layout.speakers[i];
        // The difference is brought into -180..180, so that the shorter way round decides which
        // span applies.
        double phi = theta - s.angle;
        while (phi > 180)
            phi -= 360;
        while (phi < -180)
            phi += 360;
        double gain = 1;
        if (phi != 0) {
            const double span = phi > 0 ? s.span_cw : s.span_ccw;
            const double a = std::fabs(phi);
            // A smaller d widens the reach to span / d. The comparison keeps the cosine's argument
            // below a quarter turn, so the gain cannot go negative.
            gain = a < span / d ? std::cos(a * d * kPi / (2 * span)) : 0;
        }
        g[s.slot] = float(gain * n);
    }
}

int ClampByte(int v) {
    return std::clamp(v, 0, 127);
}

} // namespace

void SurroundGainLaw(float gains[kSpeakerSlots], int32_t format, float diversity, float angle_degrees,
                     float lfe) {
    double d = diversity;
    // Zero would divide by zero in RingLaw, so a tiny value stands for full spread.
    if (!(d > 0)) d = 0.000001; // also catches NaN
    if (d > 1) d = 1;
    // Cleared first because the laws write only the speakers of their format. A format without a
    // law leaves everything but the LFE silent.
    std::fill(gains, gains + kSpeakerSlots, 0.0f);
    gains[kSpeakerLfe] = lfe;
    const double theta = angle_degrees;
    switch (format) {
    case 0:
    case 1:
    case 4:
    case 5:
        FrontLaw(gains, format, d, theta);
        break;
    case 2:
        gains[kSpeakerCentre] = 1;
        break;
    default:
        if (const RingLayout* r = RingOf(format)) RingLaw(gains, format, *r, d, theta);
        break;
    }
}

bool SurroundFormatKnown(int format) {
    return format >= 0 && format < kSurroundFormats;
}

// Bytes are read as signed, so 128 and above turn negative and are clamped to 0. The format is
// passed on unclamped. A null record gives the default values.
SurroundValues SurroundValuesOf(const uint8_t* record) {
    SurroundValues v;
    if (record == nullptr) return v;
    v.format = int8_t(record[srd::kFormat]);
    v.lfe = ClampByte(int8_t(record[srd::kLfe]));
    v.diversity = ClampByte(int8_t(record[srd::kDiversity]));
    v.angle = ClampByte(int8_t(record[srd::kAngle]));
    return v;
}

void SurroundGainsOfRecord(float gains[kSpeakerSlots], const uint8_t* record) {
    const SurroundValues v = SurroundValuesOf(record);
    // Division by 128 makes 128 steps a full circle: 64 is 180 degrees and 127 is 357, cut to
    // whole degrees by the integer arithmetic.
    SurroundGainLaw(gains, v.format, float(v.diversity) / 127.0f, float(v.angle * 360 / 128),
                    float(v.lfe) / 127.0f);
}

// Returns -1 without a record or a channel state, otherwise the low 16 bits of the first state's
// word, sign-extended.
int32_t SurroundUpdateGains(const uint8_t* record) {
    if (record == nullptr) return -1;
    const int family = int16_t(platform::le16(record + chn::kFamily));
    const int type = int16_t(platform::le16(record + rec::kType)),
              index = int16_t(platform::le16(record + rec::kIndex));
    AudioDriverSlot* slot = family >= 0 && family < kFamilyCount ? AudioDriverSlotByFamily(family) : nullptr;
    // An unknown family leaves slot null. The code below reads slot->driver without checking slot,
    // so it depends on getting no state in that case.
    AudioChannelState* states[2] = {AudioDriverChannelState(slot, type, index), nullptr};
    if (states[0] == nullptr) return -1;
    // A stereo channel also sets the second of its two mono channels: stereo 3 goes with mono 7.
    // Both receive the same gains.
    if ((type & kStereo) != 0) states[1] = AudioDriverChannelState(slot, type & ~kStereo, 2 * index + 1);
    float gains[kSpeakerSlots];
    SurroundGainsOfRecord(gains, record);
    for (AudioChannelState* s : states) {
        if (s == nullptr) continue;
        std::copy(gains, gains + kSpeakerSlots, s->speaker_gains);
        // The engine takes each new set whole; it never sees one half written.
        if (slot->driver && AudioFamilyHasNativeEngine(family))
            slot->driver->SetChannelSpeakerGains(int16_t(s->type & 7), int16_t(s->index), s->speaker_gains);
    }
    return int16_t(states[0]->word);
}

// Fills in the speakers that have a direction and returns their number, at most 7, or 0 for an
// unknown format. The LFE has no angle and is not listed.
int SurroundSpeakerPlaces(int32_t format, int slots[8], int angles[8]) {
    int n = 0;
    auto add = [&](int slot, double angle) {
        slots[n] = slot;
        angles[n++] = int(angle);
    };
    if (const RingLayout* r = RingOf(format)) {
        for (int i = 0; i < r->count; ++i)
            add(r->speakers[i].slot, r->speakers[i].angle);
        return n;
    }
    // Formats without a ring take their speakers from the mask and use the fixed angles of
    // FrontLaw.
    const uint32_t mask = SurroundFormatSpeakerMask(format);
    if (mask & (1u << kSpeakerFrontLeft)) add(kSpeakerFrontLeft, -30);
    if (mask & (1u << kSpeakerFrontRight)) add(kSpeakerFrontRight, 30);
    if (mask & (1u << kSpeakerCentre)) add(kSpeakerCentre, 0);
    if (mask & (1u << kSpeakerSurroundCentre)) add(kSpeakerSurroundCentre, 180);
    return n;
}

uint32_t SurroundFormatSpeakerMask(int32_t format) {
    // One bit per speaker slot, in format order: 435 for 5.1 is 256 + 128 + 32 + 16 + 2 + 1, slots
    // 8, 7, 5, 4, 1 and 0. The entries have to agree with the ring tables above.
    static constexpr uint32_t kMasks[kSurroundFormats] = {3,   131, 128, 51,  451, 323,
                                                          435, 307, 447, 319, 463, 335};
    return SurroundFormatKnown(format) ? kMasks[format] : 0;
}

const char* SurroundFormatName(int32_t format) {
    static const char* const kNames[kSurroundFormats] = {
        "Stereo",         "LCR", "Center only",    "Quadro", "Pro Logic",    "Pro Logic w/o C.", "5.1",
        "5.1 w/o Center", "7.1", "7.1 w/o Center", "EX",     "EX w/o Center"};
    return SurroundFormatKnown(format) ? kNames[format] : "UnKnown";
}

// As a setting, format 0 reads "Off" rather than "Stereo".
std::string SurroundFormatValueText(int32_t value) {
    return value == 0 ? "Off" : SurroundFormatName(value);
}

// Negative assignments mean no output; the remainder keeps the shift within 32 bits. Several
// speakers may share an output, since bits are combined with OR.
uint32_t SurroundOutputMaskOf(int32_t format, const int8_t assignment[kSpeakerSlots]) {
    const uint32_t speakers = SurroundFormatSpeakerMask(format);
    uint32_t mask = 0;
    for (int s = 0; s < kSpeakerLfe; ++s)
        if ((speakers & (1u << s)) && assignment[s] >= 0) mask |= 1u << (assignment[s] % 32);
    // The LFE output is added whatever the format: with the defaults, format 0 gives outputs 0, 1
    // and 5, mask 35.
    if (assignment[kSpeakerLfe] >= 0) mask |= 1u << (assignment[kSpeakerLfe] % 32);
    return mask;
}

uint32_t SurroundOutputMask(int32_t format) {
    int8_t assignment[kSpeakerSlots];
    // The stored bytes are signed, so 0xFF is -1, no output.
    const uint8_t* p = app::Preferences().bytes + kSpeakerOutputAssignment;
    for (int s = 0; s < kSpeakerSlots; ++s)
        assignment[s] = int8_t(p[s]);
    return SurroundOutputMaskOf(format, assignment);
}

// Screen coordinates, with y growing downwards: (0, -10) is 0 degrees, (10, 0) is 90, (0, 10) is
// 180 and (-10, 0) is 270. A point just left of straight up can round to 360.
Polar OffsetToPolar(int dx, int dy) {
    Polar p;
    const double r = std::sqrt(double(dx) * dx + double(dy) * dy);
    p.radius = int(r + 0.5);
    // Leaves before the division by r; the centre has no direction.
    if (p.radius == 0) return p;
    // The clamp guards asin against a quotient pushed past 1 by rounding.
    const double a = std::asin(std::clamp(dy / r, -1.0, 1.0)) * 180 / kPi;
    p.degrees = dx >= 0 ? int(a + 90 + 0.5) : int(270 - a + 0.5);
    return p;
}

// The reverse of OffsetToPolar, truncated towards zero, so a round trip can lose a unit.
void PolarToOffset(int radius, int degrees, int* dx, int* dy) {
    const double a = degrees * kPi / 180;
    *dx = int(std::sin(a) * radius);
    *dy = int(-std::cos(a) * radius);
}

} // namespace mizar::audio::config
