/*
 * Keeps the parameters behind an audio processing window and does their arithmetic. A typed text
 * or a drag on the pad changes the shared FactoryParams, and ComputeTimePitch then brings tempo,
 * length, ticks and pitch back into agreement. The field edited last decides which value the
 * others are derived from. State of the window itself, such as the page and the running preview,
 * sits in one AudioProcessState. Processing copies what the chosen page needs into the parameters
 * and then calls FactoryProcess.
 */
#include "editors/audio_process.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "app/platform/alert.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/sync_check.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "audio/files/sample_editor_commands.h"
#include "audio/files/sample_editor_session.h"
#include "audio/files/sample_process.h"
#include "midiengine/transport.h"
#include "platform/core/byteorder.h"
#include "viewengine/position_fields.h"

namespace mizar::editors {

namespace af = audio::files;

namespace {

constexpr const char* kAlertClassicMode =
    "[1][In Classic Transpose Mode|Tempo and Length Change|is determined by Transposition][OK]";
constexpr const char* kAlertChooseTransposition =
    "[1][To check Transposition|please choose any non-zero|transpose value.][OK]";
constexpr const char* kAlertNoVariableSpeed =
    "[1][Sorry, this audio driver|does not allow the setting of|variable speed for playback!][OK]";
// Tempo and length changes are kept in parts per million, so 10000 is 1 %. Products with a rate,
// tempo or length need a 64-bit operand.
constexpr int32_t kMillion = 1000000;
constexpr int32_t kTransposeLimit = 2400;
// 1.0 with 30 fractional bits; 0x20000000 would be half speed.
constexpr int32_t kUnitySpeed = 0x40000000;

// Typed numbers in the "C" locale, whatever the desktop's: missing digits count as 0.
double ParseNumber(const std::string& text) {
    const char* p = text.c_str();
    while (*p == ' ')
        ++p;
    // from_chars accepts a minus sign but no plus, so "+5" would otherwise read as 0.
    if (*p == '+') ++p;
    double v = 0;
    // Text that is no number leaves v at 0. A decimal comma ends the number: "12,5" gives 12.
    std::from_chars(p, text.c_str() + text.size(), v);
    return std::isfinite(v) ? std::clamp(v, -1e9, 1e9) : 0.0; // "nan" and "inf" are not numbers here
}

// Rounds to the nearest whole number, halves away from zero: "2.5" gives 3.
int32_t ParseInt(const std::string& text) {
    return int32_t(std::clamp(std::llround(ParseNumber(text)), -2147483647LL, 2147483647LL));
}

// Writes value / unit with fixed decimals, cutting the rest without rounding. unit has to be a
// power of ten, as the padding counts its digits: 500 with unit 10000 leaves "500", padded to
// "0500", so two decimals give "0.05".
std::string FixedText(int64_t value, int64_t unit, int decimals) {
    const bool negative = value < 0;
    const int64_t v = negative ? -value : value;
    std::string s = (negative ? "-" : "") + std::to_string(v / unit);
    if (decimals > 0) {
        std::string frac = std::to_string(v % unit);
        frac.insert(0, size_t(std::max<int>(0, int(std::to_string(unit).size()) - 1 - int(frac.size()))),
                    '0');
        s += "." + frac.substr(0, size_t(decimals));
    }
    return s;
}

// Classic transpose mode ties tempo and length to the transposition: their edits are refused,
// and the user is told so on the first refusal and every third one after.
bool ClassicRefuses() {
    if (!(af::FactoryParamsOf().windowFlags & 1)) return false;
    if (AudioProcess().classic_edits++ % 3 == 0) app::ShowAlert(1, kAlertClassicMode);
    return true;
}

// Lets an edit be heard at once while a preview runs. Without one it leaves the drivers alone, so
// the setters can call it after any change.
void ApplyPreviewSpeed() {
    AudioProcessState& s = AudioProcess();
    if (!s.preview_active) return;
    s.preview_factor = PreviewSpeedFactor();
    audio::AudioDriversApplyPitch(s.preview_factor);
}

} // namespace

// Snaps a tempo in 1/10000 BPM to a multiple of 100 when it lies within 2 units of one, which
// hides small truncation errors: 1199998 becomes 1200000 (120 BPM), while 1199997 stays.
int32_t RoundDestTempo(int32_t tempo) {
    return (tempo + 2) % 100 < 5 ? (tempo + 50) / 100 * 100 : tempo;
}

std::string AudioProcessTempoText(int32_t tempo) {
    return FixedText(tempo, 10000, 4);
}

// Built on first use. References stay valid through AudioProcessReset, which assigns over the same
// object.
AudioProcessState& AudioProcess() {
    static AudioProcessState state;
    return state;
}

void AudioProcessReset() {
    AudioProcess() = AudioProcessState{};
}

// Scales base by cents: whole octaves become a shift, the rest is interpolated in a table with one
// entry per 50 cents. For 1270 cents, octaves is 1, rest 70, e 1 and f 20, so step mixes entry 1
// with weight 30 and entry 2 with weight 20. Going down divides by the same ratio.
int32_t CentsToRate(int32_t cents, int32_t base) {
    const bool down = cents < 0;
    // 14 octaves keep base x ratio inside 64 bits for any 32-bit base.
    const int64_t c = std::min<int64_t>(std::llabs(int64_t(cents)), 1200 * 14);
    // rest is at most 1199, so e reaches 23 and the table needs an entry 24.
    const int64_t octaves = c / 1200, rest = c % 1200;
    const int64_t e = rest / 50, f = rest % 50;
    const int64_t step = (kTransposeRateTable[e] * (50 - f) + kTransposeRateTable[e + 1] * f + 25) / 50;
    const int64_t rate = (65536 + step) << octaves; // the ratio in 16.16
    const int64_t b = base;
    // Half the divisor, with the sign of base, is added before dividing, so negative bases round
    // to nearest too.
    int64_t r = 0;
    if (down)
        r = (b * 65536 + (b >= 0 ? rate / 2 : -rate / 2)) / rate;
    else
        r = (b * rate + (b >= 0 ? 32768 : -32768)) / 65536;
    return int32_t(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

// Gives the cents from b up to a, negative when a is lower, by undoing the steps of CentsToRate.
// 48000 against 12000 is a ratio of 4.0 (262144), which two halvings bring to 1.0 with octaves at
// 2. Rates below 1 give 0.
int32_t RateToCents(int32_t a, int32_t b) {
    if (a < 1 || b < 1) return 0;
    const int64_t hi = std::max(a, b), lo = std::min(a, b);
    int64_t ratio = (hi * 65536 + lo / 2) / lo;
    int32_t octaves = 0;
    // 131072 is 2.0 in 16.16; below it the ratio lies within the single octave of the table.
    while (ratio >= 131072) {
        ratio = (ratio + 1) / 2;
        ++octaves;
    }
    const int64_t x = ratio - 65536;
    int k = 23;
    while (k > 0 && kTransposeRateTable[k] > x)
        --k;
    const int64_t span = kTransposeRateTable[k + 1] - kTransposeRateTable[k];
    const int64_t cents = k * 50 + ((x - kTransposeRateTable[k]) * 50 + span / 2) / span + 1200 * octaves;
    return int32_t(a < b ? -cents : cents);
}

int32_t AudioProcessSampleRate() {
    return audio::AudioDrivers().sample_rate;
}

// Takes the tempo at bar 1 only; later tempo changes in the song have no influence.
int32_t AudioProcessSongTempo() {
    return audio::TempoAtPosition(audio::kBar1Position);
}

// Derives the dependent values from source length, original tempo, transposition and one driving
// value. With 100000 samples at 1200000 (120 BPM) and a typed destLength of 80000, change is
// 250000 ppm (25 %) and, if the limits allow it, destTempo becomes 1500000. The early returns
// leave the former destination values in place and keep values below 1 out of the divisions.
void ComputeTimePitch(af::FactoryParams& p) {
    if (p.computeSwitch == kNoRecompute) return;
    const int32_t rate = AudioProcessSampleRate();
    if (rate < 1) return;
    if (p.originalTempo < 1) p.originalTempo = AudioProcessSongTempo();
    if (p.originalTempo < 1) return;
    // orig is a divisor below, so a length of 0 counts as 1.
    p.sourceLength = std::max(p.sourceLength, 1);
    const int64_t orig = p.sourceLength, otempo = p.originalTempo;
    const bool classic = p.windowFlags & 1;

    p.sourceTicks = audio::SamplesToTicks(p.sourceLength, p.originalTempo);
    const int32_t factor = CentsToRate(p.transposeCents, rate);
    p.sourceRate = factor;
    int64_t change = p.tempoChangePpm;
    // Classic mode overrides a typed destination: a doubled rate makes change 1000000 and halves
    // the length.
    if (classic) {
        change = (int64_t(factor) - rate) * kMillion / rate;
    } else if (p.editedField == kEditDestTicks) {
        if (p.destTicks <= 0) return;
        // Ticks may not convert back to the same number, so s moves in steps of 5 samples until it
        // reads as the typed ticks. The 2000 rounds bound the search when no step hits them.
        int32_t s = audio::TicksToSamples(p.destTicks, p.originalTempo);
        for (int i = 0; i < 2000; ++i) {
            const int32_t t = audio::SamplesToTicks(s, p.originalTempo);
            if (t == p.destTicks) break;
            s += t < p.destTicks ? 5 : -5;
        }
        if (s < 1) return;
        change = orig * kMillion / s - kMillion;
    } else if (p.editedField == kEditDestTempo) {
        if (p.destTempo < 1) return;
        change = (int64_t(p.destTempo) - otempo) * kMillion / otempo;
    } else if (p.editedField == kEditDestLength) {
        if (p.destLength < 1) return;
        change = orig * kMillion / p.destLength - kMillion;
    }
    // The limits apply before the destinations are derived, so a typed length or tempo beyond them
    // is replaced by a reachable one. kMillion + change must stay above 0, which needs
    // kTempoChangeMin above -1000000.
    change = std::clamp<int64_t>(change, kTempoChangeMin, kTempoChangeMax);
    p.tempoChangePpm = int32_t(change);
    p.destLength = int32_t(orig * kMillion / (kMillion + change));
    p.destTempo = RoundDestTempo(int32_t(otempo + otempo * change / kMillion));
    // Length and tempo change inversely, so the ticks stay those of the source unless ticks
    // themselves were typed.
    if (p.editedField != kEditDestTicks) p.destTicks = p.sourceTicks;

    // The ppm by which the new length, scaled by the transposed rate, falls short of the original.
    // With 80000 for 100000 samples and factor equal to rate, this is 200000. Classic mode sets it
    // to 0.
    int64_t pitch = -(int64_t(p.destLength) * factor / rate - orig) * kMillion / orig;
    pitch = classic ? 0 : std::clamp<int64_t>(pitch, -kPitchChangeLimit, kPitchChangeLimit);
    p.lengthChangePpm = int32_t(pitch);

    int32_t* k = p.processConstants;
    const int64_t size = std::llabs(pitch);
    k[0] = size >= 150000 ? 6000 : size >= 100000 ? 5000 : 4000;
    k[1] = size >= 200000 ? 600 : 900;
    k[2] = 400;
    // Without harmonic correction the shift mirrors the transposition, so a value set separately
    // is overwritten here.
    if (!p.harmonicCorrection) p.harmonicShiftCents = p.transposeCents;
}

// Stores a typed value, recomputes the dependent ones and updates a running preview. Text that is
// no number counts as 0: DestLength and DestTempo ignore it and keep their former value, while the
// clamped fields store 0 or their lower bound. editedField moves only with an accepted value,
// since ComputeTimePitch derives from it.
void AudioProcessSetField(AudioProcessField field, const std::string& text) {
    af::FactoryParams& p = af::FactoryParamsOf();
    AudioProcessState& s = AudioProcess();
    switch (field) {
    case AudioProcessField::TempoChange:
        if (ClassicRefuses()) break;
        // Percent to ppm: "12.5" is stored as 125000.
        p.tempoChangePpm = int32_t(
            std::clamp<long long>(std::llround(ParseNumber(text) * 10000), kTempoChangeMin, kTempoChangeMax));
        p.editedField = kEditTempoChange;
        break;
    case AudioProcessField::DestLength:
        if (ClassicRefuses()) break;
        if (ParseInt(text) >= 1) {
            p.destLength = ParseInt(text);
            p.editedField = kEditDestLength;
        }
        break;
    case AudioProcessField::DestTicks:
        if (ClassicRefuses()) break;
        if (const int32_t ticks = view::ParseLengthText(text, view::kBar1Position, false); ticks >= 1) {
            // destTicks counts 1/256 of the unit the text functions use; AudioProcessFieldText
            // shifts back by 8.
            p.destTicks = ticks << 8;
            p.editedField = kEditDestTicks;
        }
        break;
    case AudioProcessField::DestTempo:
        if (ClassicRefuses()) break;
        // Below 100000 BPM the scaled value is at most 1000000000 and fits 32 bits.
        if (const double bpm = ParseNumber(text); bpm > 0 && bpm < 100000) {
            p.destTempo = int32_t(std::llround(bpm * 10000));
            p.editedField = kEditDestTempo;
        }
        break;
    case AudioProcessField::Transpose:
        // Dividing by 5 truncates toward zero: 1207 becomes 1205 and -13 becomes -10.
        p.transposeCents = std::clamp(ParseInt(text) / 5 * 5, -kTransposeLimit, kTransposeLimit);
        // A typed destination stops being the driving value, so the present tempoChangePpm holds
        // while the pitch moves.
        p.editedField = kEditTranspose;
        break;
    case AudioProcessField::HarmonicShift:
        p.harmonicShiftCents = std::clamp(ParseInt(text) / 5 * 5, -kTransposeLimit, kTransposeLimit);
        break;
    case AudioProcessField::Swing:
        p.swing = int16_t(std::clamp(ParseInt(text), 0, 100));
        break;
    case AudioProcessField::DownBeatLevel:
        p.downBeatLevel = std::clamp(ParseInt(text), 0, 200);
        break;
    case AudioProcessField::OffBeatLevel:
        p.offBeatLevel = std::clamp(ParseInt(text), 0, 200);
        break;
    case AudioProcessField::RegrooveTempo:
        s.regroove_tempo = std::max(ParseInt(text), 1);
        break;
    case AudioProcessField::RegrooveBar:
        s.regroove_bar = std::max(ParseInt(text), 1);
        break;
    case AudioProcessField::EnergizeFactor:
        p.energizeFactor = std::clamp(ParseInt(text), 0, 1000);
        break;
    case AudioProcessField::EnergizeAttack:
        p.energizeAttack = std::clamp(ParseInt(text), 0, 10000);
        break;
    case AudioProcessField::EnergizeDecay:
        p.energizeDecay = std::clamp(ParseInt(text), 0, 10000);
        break;
    case AudioProcessField::RateSource:
        p.rateSource = std::clamp(ParseInt(text), 0, 768000);
        break;
    case AudioProcessField::RateDest:
        p.rateDest = std::clamp(ParseInt(text), 0, 768000);
        break;
    }
    ComputeTimePitch(p);
    ApplyPreviewSpeed();
}

// Shows stored values, so a clamped or recomputed number appears instead of what was typed.
// TempoChange shows two of its four decimals: 123456 reads "12.34".
std::string AudioProcessFieldText(AudioProcessField field) {
    const af::FactoryParams& p = af::FactoryParamsOf();
    const AudioProcessState& s = AudioProcess();
    switch (field) {
    case AudioProcessField::TempoChange:
        return FixedText(p.tempoChangePpm, 10000, 2);
    case AudioProcessField::DestLength:
        return std::to_string(p.destLength);
    case AudioProcessField::DestTicks:
        return view::FormatLengthBeats(p.destTicks >> 8);
    case AudioProcessField::DestTempo:
        return FixedText(p.destTempo, 10000, 4);
    case AudioProcessField::Transpose:
        return std::to_string(p.transposeCents);
    case AudioProcessField::HarmonicShift:
        return std::to_string(p.harmonicShiftCents);
    case AudioProcessField::Swing:
        return std::to_string(p.swing);
    case AudioProcessField::DownBeatLevel:
        return std::to_string(p.downBeatLevel);
    case AudioProcessField::OffBeatLevel:
        return std::to_string(p.offBeatLevel);
    case AudioProcessField::RegrooveTempo:
        return std::to_string(s.regroove_tempo);
    case AudioProcessField::RegrooveBar:
        return std::to_string(s.regroove_bar);
    case AudioProcessField::EnergizeFactor:
        return std::to_string(p.energizeFactor);
    case AudioProcessField::EnergizeAttack:
        return std::to_string(p.energizeAttack);
    case AudioProcessField::EnergizeDecay:
        return std::to_string(p.energizeDecay);
    case AudioProcessField::RateSource:
        return std::to_string(p.rateSource);
    case AudioProcessField::RateDest:
        return std::to_string(p.rateDest);
    }
    return {};
}

void AudioProcessSetClassic(bool on) {
    af::FactoryParams& p = af::FactoryParamsOf();
    p.windowFlags = uint8_t(on ? p.windowFlags | 1 : p.windowFlags & ~1);
    ComputeTimePitch(p);
}

void AudioProcessSetHarmonicCorrection(bool on) {
    af::FactoryParams& p = af::FactoryParamsOf();
    p.harmonicCorrection = on ? 1 : 0;
    ComputeTimePitch(p);
}

void AudioProcessSetPeriod(int period) {
    af::FactoryParamsOf().groovePeriod = period ? 1 : 0;
}

// Scale 1 has one step fewer than 0 and 2. Any other scale number changes nothing.
void AudioProcessSetScale(int scale, int value) {
    af::FactoryParams& p = af::FactoryParamsOf();
    const uint8_t v = uint8_t(std::clamp(value, 0, scale == 1 ? 5 : 6));
    if (scale == 0) p.silencerSensitivity = v;
    if (scale == 1) p.silencerMethod = v;
    if (scale == 2) p.silencerNoise = v;
}

// Returns true when a new length was taken over; the caller has to run ComputeTimePitch
// afterwards. Moving a selection without changing its length returns false.
bool AudioProcessTakeSelection() {
    const af::SampleEditorState& e = af::SampleEditor();
    const int32_t length = e.selection_end - e.selection_start;
    AudioProcessState& s = AudioProcess();
    // An empty selection keeps the lengths computed from the last one.
    if (length < 1 || length == s.last_source_length) return false;
    s.last_source_length = length;
    af::FactoryParamsOf().sourceLength = length;
    return true;
}

void AudioProcessRegrooveDefaults() {
    AudioProcessState& s = AudioProcess();
    // A tempo of at least 1 marks the values as already set. AudioProcessSetField never stores
    // less, so typed values survive later calls.
    if (s.regroove_tempo >= 1) return;
    af::FactoryParams& p = af::FactoryParamsOf();
    p.swing = 50;
    s.regroove_tempo = 440;
    s.regroove_bar = 250;
    s.regroove_hidden = 1000;
}

// Walks 6-byte records that start with a little-endian word, up to the end mark or until fewer
// than 6 bytes remain. Only non-negative words with 0x60 in the low byte count.
int AudioProcessTempoEventCount() {
    audio::SingleTempoMap scratch;
    const audio::TempoMap map = audio::CurrentTempoMap(&scratch);
    int count = 0;
    for (const uint8_t* u = map.first; u && u + 6 <= map.end; u += 6) {
        const int32_t word = int32_t(platform::le32(u));
        if (word >= audio::kTempoMapEnd) break;
        if (word >= 0 && (word & 0xFF) == 0x60) ++count;
    }
    return count;
}

// Keeps the values at the press, from which each later move is computed. Nothing adds up from move
// to move, so rounding causes no drift.
PadDragStart PitchTimePadBegin(int x, int y) {
    const af::FactoryParams& p = af::FactoryParamsOf();
    return {x, y, p.tempoChangePpm, p.transposeCents, p.harmonicShiftCents};
}

void PitchTimePadMove(const PadDragStart& start, int x, int y, int modifiers) {
    af::FactoryParams& p = af::FactoryParamsOf();
    // Upward is positive, hence the minus. Cents move in steps of 5 and the tempo change in steps
    // of 1000 ppm (0.1 %).
    const int32_t cents = -(y - start.y) * kPadCentsSpan / kPadHeight / 5 * 5;
    const int32_t tempo = (x - start.x) * kPadTempoSpan / kPadWidth / 1000 * 1000;
    if (modifiers & kPadHarmonicOnly) {
        p.harmonicShiftCents = std::clamp(start.harmonic_shift + cents, -kTransposeLimit, kTransposeLimit);
    } else {
        if (!(modifiers & kPadKeepTranspose))
            p.transposeCents = std::clamp(start.transpose + cents, -kTransposeLimit, kTransposeLimit);
        // In classic mode ComputeTimePitch derives the tempo change, so the pad leaves it alone.
        if (!(modifiers & kPadKeepTempo) && !(p.windowFlags & 1)) {
            p.tempoChangePpm = std::clamp(start.tempo_change + tempo, kTempoChangeMin, kTempoChangeMax);
            p.editedField = kEditTempoChange;
        }
        if (modifiers & kPadHarmonicFollows)
            p.harmonicShiftCents =
                std::clamp(start.harmonic_shift + cents, -kTransposeLimit, kTransposeLimit);
    }
    ComputeTimePitch(p);
    ApplyPreviewSpeed();
}

// Turns a value back into pad coordinates: 1 is the tempo change on the horizontal axis, 2 the
// harmonic shift and otherwise the transposition, both on the vertical axis. A value beyond its
// span sits at the edge.
void PitchTimePadHandle(int which, int* x, int* y) {
    const af::FactoryParams& p = af::FactoryParamsOf();
    const int cx = kPadWidth / 2, cy = kPadHeight / 2;
    const int32_t cents = which == 2 ? p.harmonicShiftCents : p.transposeCents;
    *x = std::clamp(cx + (which == 1 ? int(int64_t(p.tempoChangePpm) * kPadWidth / kPadTempoSpan) : 0), 0,
                    kPadWidth - 1);
    *y = std::clamp(cy - (which == 1 ? 0 : cents * kPadHeight / kPadCentsSpan), 0, kPadHeight - 1);
}

// The cap in CentsToRate matters here: an octave up would be 0x80000000, one more than a signed
// 32-bit value holds, so the factor stays just under 2.0.
int32_t PreviewSpeedFactor() {
    return CentsToRate(af::FactoryParamsOf().transposeCents, kUnitySpeed);
}

// Returns true once the preview runs. That takes a non-zero transposition, with the hint shown
// only the first time, and a driver that reports varispeed or a rate offset.
bool PreviewTransposition() {
    AudioProcessState& s = AudioProcess();
    if (af::FactoryParamsOf().transposeCents == 0) {
        if (!s.transpose_hint_shown) {
            s.transpose_hint_shown = true;
            app::ShowAlert(1, kAlertChooseTransposition);
        }
        return false;
    }
    if ((audio::AudioDriversVarispeedMask(-1) | audio::AudioDriversRateOffsetMask(-1)) == 0) {
        app::ShowAlert(1, kAlertNoVariableSpeed);
        return false;
    }
    // Remembered so that the end of the preview stops only playback that it started.
    s.preview_started_playback = !midi::TransportPlaying();
    if (s.preview_started_playback) midi::TransportStart();
    // Has to be set first, as ApplyPreviewSpeed returns at once without it.
    s.preview_active = true;
    ApplyPreviewSpeed();
    return true;
}

void PreviewTranspositionEnd(bool keep_playing) {
    AudioProcessState& s = AudioProcess();
    // Ending without a running preview is allowed; it happens when the start was refused.
    if (!s.preview_active) return;
    s.preview_active = false;
    s.preview_factor = kUnitySpeed;
    audio::AudioDriversApplyPitch(kUnitySpeed);
    if (s.preview_started_playback && !keep_playing && midi::TransportPlaying()) midi::TransportStop(1);
    s.preview_started_playback = false;
}

// Gives the visible part of the sample editor in frames, with 0 <= start <= end.
void EnergizeView(int32_t* start, int32_t* end) {
    const af::SampleEditorView& v = af::SampleEditorViewOf();
    *start = int32_t(std::max<int64_t>(0, af::ColumnsToFrames(v, v.h_scroll)));
    *end = int32_t(std::max<int64_t>(*start, af::ColumnsToFrames(v, int64_t(v.h_scroll) + v.content_width)));
}

// x counts from the left edge of the drawing: the left half steps back, the right half forward.
// Leaving the view at either side sets the offset to 0.
void EnergizeDragStep(int x) {
    AudioProcessState& s = AudioProcess();
    int32_t start = 0, end = 0;
    EnergizeView(&start, &end);
    s.energize_offset += x < kEnergizeWidth / 2 ? -kEnergizeStep : kEnergizeStep;
    if (s.energize_offset < 0 || start + int64_t(s.energize_offset) >= end) s.energize_offset = 0;
}

void AudioProcessProcessAndPaste() {
    af::FactoryParams& p = af::FactoryParamsOf();
    const AudioProcessState& s = AudioProcess();
    // Indexed by page, so the order has to match the page titles.
    static constexpr uint8_t kPageFunction[5] = {af::kFactoryTimeMachine, af::kFactoryGrooveMachine,
                                                 af::kFactoryEnergizer, af::kFactorySampleRateConvert,
                                                 af::kFactorySilencer};
    if (s.page == 3) {
        AudioProcessConvert();
        return;
    }
    p.function = kPageFunction[std::clamp(s.page, 0, 4)];
    if (p.function == af::kFactoryTimeMachine) {
        // A sample rate conversion stores its own value in sourceRate; recomputing puts the
        // transposed rate back.
        ComputeTimePitch(p);
        p.destRate = AudioProcessSampleRate();
    }
    if (p.function == af::kFactoryGrooveMachine) {
        p.grooveSearch = s.regroove_tempo;
        p.grooveCorrWindow = s.regroove_bar;
        p.grooveCrossfade = s.regroove_hidden;
    }
    af::FactoryProcess();
}

// The typed rates live in rateSource and rateDest and are copied just before processing, because
// ComputeTimePitch overwrites sourceRate.
void AudioProcessConvert() {
    af::FactoryParams& p = af::FactoryParamsOf();
    p.function = af::kFactorySampleRateConvert;
    p.sourceRate = p.rateSource;
    p.destRate = p.rateDest;
    af::FactoryProcess();
}

} // namespace mizar::editors
