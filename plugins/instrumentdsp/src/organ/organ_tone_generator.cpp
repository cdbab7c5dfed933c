/*
 * Renders a tonewheel organ in blocks. KeyEvent turns a key into contacts on several wheels by way
 * of constexpr tables, and RenderVoices then fills noise and leakage buffers, runs the wheels into
 * the manual buses, filters and mixes those buses and passes the result through the effects and
 * the optional rotor to the outputs. The units exchange audio through one block of work memory,
 * whose buffer pointers SetUp hands out, so SetUp has to run after construction and before the
 * first render. Drawbar levels live in one struct that the wheels share by pointer. The silent
 * flag lets rendering stop early, and whatever can make sound return has to clear it.
 */
#include "plugins/instrumentdsp/organ/organ_tone_generator.h"

#include "plugins/framework/dsp_path.h"
#include "plugins/framework/instrument_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mizar::plugins {
namespace {

constexpr int32_t kNone = 1000; // an interval that marks "no contact"

// Rows first to last, both inclusive, share one interval and gain; the wheel is row + interval. In
// slot 1, row 30 falls in {28, 35, -12, 0.7}, so it closes a contact on wheel 18 with gain 0.7.
struct ContactRun {
    int32_t first, last, interval;
    float gain;
};

// Per slot, the runs of rows with their interval from the key's own wheel; rows not listed have
// no contact.
constexpr ContactRun kSlot0[] = {{0, 23, 0, 0.3f}};
// Takes over from slot 0 at row 24 and drops an octave: row 23 uses wheel 23 through slot 0, row
// 24 uses wheel 12 here. The two slots never share a row, so one drawbar level can serve both.
constexpr ContactRun kSlot1[] = {{24, 26, -12, 0.3f}, {27, 27, -12, 0.5f}, {28, 35, -12, 0.7f},
                                 {36, 47, -12, 1.0f}, {48, 59, -12, 1.5f}, {60, 84, -12, 2.3f}};
constexpr ContactRun kSlot2[] = {{0, 5, 0, 0.1f},   {6, 9, 6, 0.1f},   {10, 26, 7, 0.5f}, {27, 48, 7, 1.0f},
                                 {49, 60, 7, 1.5f}, {61, 72, 7, 2.3f}, {73, 78, 7, 1.5f}, {79, 83, 7, 1.0f}};
constexpr ContactRun kSlot3[] = {
    {12, 26, 0, 0.7f}, {27, 35, 0, 0.5f}, {36, 47, 0, 1.0f}, {48, 59, 0, 1.5f}, {60, 84, 0, 2.3f}};
constexpr ContactRun kSlot4[] = {{0, 11, 12, 0.3f}};
constexpr ContactRun kSlot5[] = {
    {0, 26, 12, 0.5f}, {27, 50, 12, 1.0f}, {51, 72, 12, 0.7f}, {73, 78, 12, 0.5f}};
constexpr ContactRun kSlot6[] = {
    {0, 26, 19, 2.3f}, {27, 31, 19, 1.5f}, {32, 52, 19, 1.0f}, {53, 62, 19, 0.7f}, {63, 71, 19, 0.5f}};
// Continues slot 6 where that would run past the last wheel. Row 71 + 19 reaches wheel 90, and row
// 72 + 7 folds back to wheel 79. The slot pairs 8 and 9, and 10 and 11, and the triples 12 to 14
// and 15 to 17 fold at the same two wheels, so an edited run must keep its neighbour's rows
// adjacent and its sums at 90 or below.
constexpr ContactRun kSlot7[] = {{72, 78, 7, 0.5f}, {79, 83, 7, 0.3f}};
constexpr ContactRun kSlot8[] = {
    {0, 23, 24, 2.3f}, {24, 29, 24, 1.5f}, {30, 54, 24, 1.0f}, {55, 66, 24, 0.7f}};
constexpr ContactRun kSlot9[] = {{67, 78, 12, 0.5f}};
constexpr ContactRun kSlot10[] = {{0, 27, 28, 1.5f}, {28, 55, 28, 1.0f}, {56, 62, 28, 0.7f}};
constexpr ContactRun kSlot11[] = {{63, 71, 16, 0.5f}, {72, 74, 16, 0.3f}};
constexpr ContactRun kSlot12[] = {{0, 55, 31, 1.0f}, {56, 59, 31, 0.7f}};
constexpr ContactRun kSlot13[] = {{60, 71, 19, 0.5f}};
constexpr ContactRun kSlot14[] = {{72, 72, 7, 0.5f}, {73, 83, 7, 0.3f}};
constexpr ContactRun kSlot15[] = {{0, 54, 36, 1.0f}};
constexpr ContactRun kSlot16[] = {{55, 66, 24, 0.5f}};
constexpr ContactRun kSlot17[] = {{67, 72, 12, 0.5f}, {73, 78, 12, 0.3f}};

struct SlotRuns {
    const ContactRun* runs;
    int32_t count;
};
template <size_t N> constexpr SlotRuns Runs(const ContactRun (&r)[N]) {
    return {r, int32_t(N)};
}
constexpr SlotRuns kSlots[kDrawbarSlots] = {
    Runs(kSlot0),  Runs(kSlot1),  Runs(kSlot2),  Runs(kSlot3),  Runs(kSlot4),  Runs(kSlot5),
    Runs(kSlot6),  Runs(kSlot7),  Runs(kSlot8),  Runs(kSlot9),  Runs(kSlot10), Runs(kSlot11),
    Runs(kSlot12), Runs(kSlot13), Runs(kSlot14), Runs(kSlot15), Runs(kSlot16), Runs(kSlot17)};

// Expands the runs into a row by slot grid at compile time, so a key event costs a plain lookup.
// Cells start as no contact; if two runs of a slot overlapped, the later one would win.
struct ContactGrid {
    OrganContact cells[kOrganKeyRows][kDrawbarSlots];
    constexpr ContactGrid() : cells{} {
        for (int32_t r = 0; r < kOrganKeyRows; ++r)
            for (int32_t s = 0; s < kDrawbarSlots; ++s) {
                cells[r][s] = {kNoContact, 0.0f};
                for (int32_t k = 0; k < kSlots[s].count; ++k) {
                    const ContactRun& run = kSlots[s].runs[k];
                    // A run may name a row whose wheel does not exist: such a cell keeps
                    // kNoContact instead of an index outside the wheel array.
                    const int32_t w = r + run.interval;
                    if (r >= run.first && r <= run.last && w >= 0 && w < kTonewheels)
                        cells[r][s] = {w, run.gain};
                }
            }
    }
};
constexpr ContactGrid kContacts;

// Semitones added to the pedal key, by slot. Slot 1 is a placeholder, because its interval depends
// on the key and PedalContactTable works it out.
constexpr int32_t kPedalIntervals[kOrganPedalSlots] = {0, kNone, 12, 24, 31, 36, 40, 43};

struct ReverbRow {
    float a, b, c, d, e, f;
};
constexpr ReverbRow kReverbRows[6] = {{0, 51, 10, 1600, 500, 33},   {15, 33, 50, 1600, 500, 50},
                                      {24, 17, 100, 1600, 500, 71}, {33, 47, 130, 1600, 500, 60},
                                      {64, 73, 200, 1600, 500, 77}, {10, 64, 32, 5800, 410, 77}};

// Added to the difference in the one-pole smoothers below, so that a value heading for 0 settles
// near 1e-10 instead of sinking into denormal floats, which can be very slow to compute with.
constexpr float kGuard = 1.0e-10f;
constexpr float kSilentPeak = 1.0e-6f;

// The processing order of the wheels: shaft pairs, the five single wheels, the upper pairs.
struct Shaft {
    int32_t a, b; // b = -1: a single wheel
};
// Yields 36 pairs (0 with 48 up to 35 with 83), 5 single wheels (36 to 40) and 7 pairs (41 with 84
// up to 47 with 90): 48 shafts that hold wheels 0 to 90 once each. A wheel left out of this list
// would never be run by RunWheels.
constexpr std::array<Shaft, 48> MakeShafts() {
    std::array<Shaft, 48> s{};
    int32_t n = 0;
    for (int32_t i = 0; i <= 35; ++i)
        s[size_t(n++)] = {i, i + 48};
    for (int32_t i = 36; i <= 40; ++i)
        s[size_t(n++)] = {i, -1};
    for (int32_t i = 41; i <= 47; ++i)
        s[size_t(n++)] = {i, i + 43};
    return s;
}
constexpr std::array<Shaft, 48> kShafts = MakeShafts();

} // namespace

OrganContact KeyContactTable(int32_t row, int32_t slot) {
    if (row < 0 || row >= kOrganKeyRows || slot < 0 || slot >= kDrawbarSlots) return {kNoContact, 0.0f};
    return kContacts.cells[row][slot];
}

OrganContact PedalContactTable(int32_t key, int32_t slot) {
    if (key < 0 || key >= kOrganPedalKeys || slot < 0 || slot >= kOrganPedalSlots) return {kNoContact, 0.0f};
    int32_t interval = kPedalIntervals[slot];
    // Slot 1 breaks in the middle of the pedalboard: key 3 gives wheel 15, keys 7 to 11 have no
    // contact, and key 12 gives wheel 31. The sum goes to KeyEvent as a wheel index without a
    // further check, so key + 43, the largest interval, must stay below kTonewheels.
    if (slot == 1) interval = key <= 6 ? 12 : key >= 12 ? 19 : kNone;
    if (interval == kNone) return {kNoContact, 0.0f};
    return {key + interval, 1.0f};
}

int32_t OrganToneGenerator::TruncateToInt(float v) noexcept {
    if (!std::isfinite(v)) return 0;
    // The upper bound is the largest float below 2^31. Written as 2147483647 it would round up to
    // 2^31, and converting that to int32_t is undefined. NaN and infinities have already become 0.
    return int32_t(std::clamp(std::trunc(v), -2147483648.0f, 2147483520.0f));
}

OrganToneGenerator::OrganToneGenerator(InstrumentEngine* head) : InstrumentVoice(head) {
    const DspAlgorithm* e = head;
    OrganToneGeneratorTables(); // made here, never first on the audio thread
    rotary = std::make_unique<RotorCabinet>(e);
    overdrive = std::make_unique<DistortionTwoUnit>(e);
    wah = std::make_unique<FuzzWahUnit>(e);
    // Both factors come to exp(-230 / rate). A value multiplied by it once per sample falls to
    // about a tenth in 10 ms, since e^-2.3 is close to 0.1; at 48000 Hz the factor is about
    // 0.9952.
    drawbars.sharedReleaseFactor = float(std::exp(-230.0 / double(e->sampleRate)));
    drawbars.contactSmoothing = float(std::exp(-2300.0 / (10.0 * double(e->sampleRate))));
    for (int32_t i = 0; i < kTonewheels; ++i)
        wheels[size_t(i)] = std::make_unique<Tonewheel>(e, i, &drawbars);
    clickNoiseFilter = std::make_unique<StateVariableFilter>(e);
    jitterNoiseFilter = std::make_unique<StateVariableFilter>(e);
    for (auto& c : clicks)
        c = std::make_unique<KeyClickEnvelope>(e);
    vibrato = std::make_unique<ScannerChannel>(e);
    upperEq = std::make_unique<BiquadSection>(e);
    lowerEq = std::make_unique<BiquadSection>(e);
    pedalFilter = std::make_unique<BiquadSection>(e);
    expression = std::make_unique<ExpressionFilter>(e);
    tone = std::make_unique<ToneSection>();
    for (auto& l : loops)
        l = std::make_unique<LeakageLoop>(e);
    reverb = std::make_unique<SmallReverbKernel>();
    // 18 buffers of one maximum block, the whole 16-byte aligned.
    blockLength = (std::max(e->maxFrames, 1) + 3) & ~3;
    // The four extra floats leave room for the alignment shift on the next lines, which is at most
    // 12 bytes. blockLength is a multiple of four floats, so once the start is aligned, every
    // buffer in the block is too: 510 frames give 512, 513 give 516.
    workMemory = std::make_unique<float[]>(size_t(kOrganWorkBuffers) * size_t(blockLength) + 4);
    const uintptr_t at = reinterpret_cast<uintptr_t>(workMemory.get());
    // Moves the start up to the next 16-byte boundary. An address ending in 4 needs 12 bytes, or 3
    // floats; an aligned one gives 16 & 15 = 0 and stays. workMemory keeps ownership, work is just
    // a view into it.
    work = workMemory.get() + ((16 - (at & 15)) & 15) / sizeof(float);
    gainSmoothing = float(1.0 - std::exp(-230.0 / double(e->sampleRate)));
    percussionSmoothing = float(1.0 - std::exp(-460.0 / double(e->sampleRate)));
}

OrganToneGenerator::~OrganToneGenerator() = default;

// Connects the units once; they keep the buffer pointers, so the work memory must not be
// reallocated afterwards. Most units get the same buffer as input and output and work in place.
// The calls at the end push the stored tuning, tone and reverb settings into the freshly prepared
// units.
void OrganToneGenerator::SetUp() {
    const float rate = engine->sampleRate;
    for (int32_t i = 0; i < kTonewheels; ++i) {
        Tonewheel& w = *wheels[size_t(i)];
        const TonewheelRecord& r = TonewheelTable(i);
        w.Prepare();
        w.active = 0;
        for (int32_t b = 0; b < kOrganBuses; ++b)
            w.SetOutput(b, Buffer(b));
        w.SetOutput(15, Buffer(kBufferJitterNoise));
        w.SetLevel(1.0f);
        w.SetResonance(r.resonance);
        w.SetCouplingGains(r.crosstalkAmount, r.leakGain);
        w.SetShape(r.shape);
        w.SetJitter(r.jitterDepth);
        w.SetSlotRange(r.firstSlot, r.lastSlot);
        // The wheel's leakage port points at the buffer of its group, the one the loop with the
        // same number writes to further down. A different grouping in one place but not the other
        // would connect wheels to the wrong loop.
        w.SetOutput(kBufferLeakFirst, Buffer(kBufferLeakFirst + OrganLeakGroup(i)));
    }
    for (int32_t i = 0; i < kTonewheels; ++i) {
        const int32_t p = TonewheelTable(i).partner;
        wheels[size_t(i)]->SetPartner(p >= 0 ? wheels[size_t(p)].get() : nullptr);
    }
    // Each shaft pair exchanges its signals through buffers 16 and 17.
    for (const Shaft& s : kShafts) {
        Tonewheel& a = *wheels[size_t(s.a)];
        a.SetOutput(16, Buffer(kBufferShaftA));
        if (s.b < 0) {
            a.SetCrosstalkSource(nullptr);
            continue;
        }
        // The two wheels are cross-connected: a writes A and reads B, b writes B and reads A. The
        // shafts reuse this one pair of buffers, so a shaft has to be finished before the next one
        // starts, which is the order RunWheels keeps. A single wheel has no source at all.
        Tonewheel& b = *wheels[size_t(s.b)];
        b.SetOutput(17, Buffer(kBufferShaftB));
        a.SetCrosstalkSource(Buffer(kBufferShaftB));
        b.SetCrosstalkSource(Buffer(kBufferShaftA));
    }
    // Takes both manuals in and writes one result to the upper buffer. The mix in RenderVoices
    // does not read the lower buffer afterwards, so the lower manual reaches the output by this
    // second input.
    vibrato->Prepare();
    vibrato->SetInput(0, Buffer(kBufferUpper));
    vibrato->SetInput(1, Buffer(kBufferLower));
    vibrato->SetOutput(0, Buffer(kBufferUpper));
    clickNoiseFilter->SetInput(0, Buffer(kBufferClickNoise));
    clickNoiseFilter->SetOutput(0, Buffer(kBufferClickNoise));
    jitterNoiseFilter->SetInput(0, Buffer(kBufferJitterNoise));
    jitterNoiseFilter->SetOutput(0, Buffer(kBufferJitterNoise));
    jitterNoiseFilter->StateVariableFilterSet(300.0f, 1.0f, 0.7f, 3);
    // Indexed by click number, so the order here must agree with kUpperClick and the other click
    // constants. A click reads and writes its own bus and takes the shared filtered noise as
    // second input.
    constexpr int32_t kClickBus[kOrganClicks] = {kBufferUpper, kBufferLower, kBufferPercussion, kBufferPedal};
    for (int32_t c = 0; c < kOrganClicks; ++c) {
        clicks[size_t(c)]->Prepare();
        clicks[size_t(c)]->SetInput(0, Buffer(kClickBus[c]));
        clicks[size_t(c)]->SetInput(1, Buffer(kBufferClickNoise));
        clicks[size_t(c)]->SetOutput(0, Buffer(kClickBus[c]));
    }
    for (auto* eq : {upperEq.get(), lowerEq.get()}) {
        const float* bus = Buffer(eq == upperEq.get() ? kBufferUpper : kBufferLower);
        eq->SetInput(0, bus);
        eq->SetOutput(0, const_cast<float*>(bus));
        eq->BiquadSectionSetType(4);
        eq->BiquadSectionSetFrequency(130.0f);
        eq->BiquadSectionSetQ(0.35f);
        eq->BiquadSectionSetGainDb(13.0f);
        eq->FilterSetValueAndUpdate(0.2238f);
        eq->Prepare();
    }
    pedalFilter->SetInput(0, Buffer(kBufferPedal));
    pedalFilter->SetOutput(0, Buffer(kBufferPedal));
    pedalFilter->BiquadSectionSetFrequency(600.0f);
    pedalFilter->Prepare();
    expression->SetInput(0, Buffer(kBufferUpper));
    expression->SetOutput(0, Buffer(kBufferUpper));
    expression->Prepare();
    overdrive->SetInput(0, Buffer(kBufferUpper));
    overdrive->SetOutput(0, Buffer(kBufferUpper));
    overdrive->Prepare();
    // Dry until the head sets the drive: a fresh stage would otherwise colour every note.
    overdrive->DistortionTwoSetMix(0.0f);
    overdrive->Reset();
    wah->Prepare();
    wah->SetInput(0, Buffer(kBufferUpper));
    wah->SetOutput(0, Buffer(kBufferUpper));
    wah->FuzzWahSetLevel(0.0f);
    wah->FuzzWahSetRelativeQ(0.4f);
    tone->Configure(1, 1);
    reverb->SmallReverbKernelConfigure(1, 1, rate);
    block.samples = Buffer(kBufferUpper);
    rotary->Prepare();
    rotary->SetInput(0, Buffer(kBufferUpper));
    rotary->SetOutput(0, Buffer(kBufferRotorLeft));
    rotary->SetOutput(1, Buffer(kBufferRotorRight));
    const float* table = LeakageSampleTable();
    for (int32_t g = 0; g < kLeakageLoops; ++g) {
        LeakageLoop& l = *loops[size_t(g)];
        l.SetInput(0, table);
        l.SetOutput(0, Buffer(kBufferLeakFirst + g));
        l.SetRegion(kLeakageRegions[g].start, kLeakageRegions[g].end);
        l.active = 0;
    }
    ToneGeneratorRetune();
    ToneGeneratorSetFilterAge(1.0f);
    UpdateToneSection();
    UpdateReverb();
}

// Clears the sounding state but keeps the settings. The gains jump to their targets so that the
// next note does not start inside an old fade, and silent is cleared so that the next block is
// rendered at least once.
void OrganToneGenerator::ResetVoices() noexcept {
    for (auto& w : wheels)
        w->Reset();
    vibrato->Reset();
    clickNoiseFilter->Reset();
    jitterNoiseFilter->Reset();
    for (auto& c : clicks) {
        c->Reset();
        c->active = 0;
    }
    upperEq->Reset();
    lowerEq->Reset();
    pedalFilter->Reset();
    expression->Reset();
    wah->Reset();
    tone->Clear();
    reverb->SmallReverbKernelReset();
    overdrive->Reset();
    rotary->Reset();
    for (auto& l : loops)
        l->Reset();
    // With a decay of 0 stage 1 never moves and TriggerPercussion does not write it, so it has to
    // be put at its level here. With a decay it stays at 0 until a note triggers it.
    percussionStage1 = percussionDecay == 0.0f ? percussionLevel : 0.0f;
    percussionStage2 = 0.0f;
    speedToggleLatch = 0.0f;
    if (pitchBend != 0.0f) {
        pitchBend = 0.0f;
        ToneGeneratorRetune();
    }
    masterGain = masterTarget;
    lowerGain = lowerTarget;
    pedalGain = pedalTarget;
    peak = 0.0f;
    silent = false;
}

// ---- Notes ----

void OrganToneGenerator::StartVoice(int32_t key, float t, float velocity, int32_t) noexcept {
    SetTuning(t);
    KeyEvent(kUpperManual, key, velocity, true);
}

void OrganToneGenerator::ReleaseVoice(int32_t key, float velocity) noexcept {
    KeyEvent(kUpperManual, key, velocity, false);
}

void OrganToneGenerator::NoteOnSeen(float velocity) noexcept {
    TriggerKeyClick(kUpperManual, velocity, HeldNotes());
}

// The result decides whether NoteOnSeen clicks: TriggerKeyClick ignores a count of 0, which is
// also what comes back without an engine.
int32_t OrganToneGenerator::HeldNotes() const noexcept {
    if (!engine) return 0;
    int32_t n = 0;
    for (const EngineKeyRecord& k : engine->keyRecords)
        n += k.held != 0;
    return n;
}

void OrganToneGenerator::KeyEvent(int32_t manual, int32_t key, float velocity, bool on) noexcept {
    if (manual < 0 || manual > kPedalManual) return;
    const float v = std::clamp(velocity, 0.0f, 1.0f);
    // A release is the same contact with gain 0. The wheel is marked active in both cases, since
    // it still has to be processed to take in the change, and its partner is told to keep running
    // because their signals are coupled.
    auto touch = [&](int32_t wheel, int32_t slot, float gain) {
        Tonewheel& w = *wheels[size_t(wheel)];
        w.Contact(manual, slot, on ? gain : 0.0f, v);
        w.active = 1;
        if (w.partner) w.partner->SetKeepRunning(1);
    };
    if (manual == kPedalManual) {
        if (key < 0 || key >= kOrganPedalKeys) return;
        for (int32_t s = 0; s < kOrganPedalSlots; ++s) {
            const OrganContact c = PedalContactTable(key, s);
            if (c.wheel != kNoContact) touch(c.wheel, s, c.gain);
        }
        return;
    }
    // transpose[0] applies to both manuals, transpose[manual + 1] to one of them. The row is
    // computed again at release, so key on and key off meet the same contacts as long as the
    // transposition has not changed in between. Pedal keys are not transposed.
    const int32_t row = key + transpose[manual + 1] + transpose[0];
    if (row < 0 || row >= kOrganKeyRows) return;
    for (int32_t s = 0; s < kDrawbarSlots; ++s) {
        const OrganContact c = KeyContactTable(row, s);
        if (c.wheel != kNoContact) touch(c.wheel, s, c.gain);
    }
}

void OrganToneGenerator::TriggerPercussion(int32_t manual, float velocity) noexcept {
    if (manual < 0 || manual > kPedalManual) return;
    if (manual == kUpperManual && percussionOn) {
        const float v3 = velocity * velocity * velocity;
        // Sensitivity blends between a fixed strength and the cube of the velocity. Velocity 0.5
        // gives a cube of 0.125, so f is 1 at sensitivity 0, 0.5625 at 0.5 and 0.125 at 1.
        const float f = 1.0f - (1.0f - v3) * percussionSensitivity;
        if (percussionDecay != 0.0f) percussionStage1 = percussionLevel * f;
        clicks[kPercussionClick]->TriggerClick(1, f);
    }
    if (sharedReleaseSwitch[manual] && !sharedReleaseLock[manual])
        for (auto& w : wheels)
            w->UseSharedRelease(manual);
}

void OrganToneGenerator::TriggerKeyClick(int32_t manual, float velocity, int32_t held) noexcept {
    if (held == 0) return;
    constexpr int32_t kClickOf[3] = {kUpperClick, kLowerClick, kPedalClick};
    if (manual < 0 || manual > kPedalManual) return;
    // RenderVoices returns at once while silent is set, so the flag must fall here or the note
    // would not be heard.
    silent = false;
    clicks[size_t(kClickOf[manual])]->TriggerClick(1, velocity);
}

void OrganToneGenerator::TriggerReleaseClick(int32_t manual, float velocity) noexcept {
    constexpr int32_t kClickOf[3] = {kUpperClick, kLowerClick, kPedalClick};
    if (manual < 0 || manual > kPedalManual) return;
    // Maps velocity 0 to 1 onto 0.5 to 1, so even the softest release triggers at half strength.
    clicks[size_t(kClickOf[manual])]->TriggerClick(0, (velocity + 1.0f) * 0.5f);
}

// ---- Setters ----

bool OrganToneGenerator::AnyWheelHeld() const noexcept {
    for (const auto& w : wheels)
        if (w->keyCount > 0.0f) return true;
    return false;
}

void OrganToneGenerator::SetPedalFilterFrequency(float hz) noexcept {
    pedalFilter->BiquadSectionSetFrequency(hz);
    pedalFilter->BiquadSectionUpdate();
}

void OrganToneGenerator::SetBassGain(float db) noexcept {
    bassGain = db;
    UpdateToneSection();
}

void OrganToneGenerator::SetMiddleGain(float db) noexcept {
    middleGain = db;
    UpdateToneSection();
}

void OrganToneGenerator::SetTrebleGain(float db) noexcept {
    trebleGain = db;
    UpdateToneSection();
}

void OrganToneGenerator::SetOutputVolume(float db) noexcept {
    // Compared before the old value is overwritten. A rise with a wheel still held ends the silent
    // state; a lower volume cannot bring sound back, so it leaves the flag alone. The target
    // setters below follow the same rule.
    const bool louder = db > outputVolume;
    outputVolume = db;
    UpdateToneSection();
    if (louder && AnyWheelHeld()) silent = false;
}

void OrganToneGenerator::SetMasterTarget(float v) noexcept {
    if (v > masterTarget && AnyWheelHeld()) silent = false;
    masterTarget = v;
}

void OrganToneGenerator::SetLowerTarget(float v) noexcept {
    if (v > lowerTarget && AnyWheelHeld()) silent = false;
    lowerTarget = v;
}

void OrganToneGenerator::SetPedalTarget(float v) noexcept {
    if (v > pedalTarget && AnyWheelHeld()) silent = false;
    pedalTarget = v;
}

void OrganToneGenerator::SetLeakageLevel(float v) noexcept {
    leakageLevel = v;
    drawbars.leakageOff = v <= 0.0f ? 1 : 0;
    for (auto& l : loops)
        l->SetGain(v);
}

void OrganToneGenerator::SetPercussion(bool on, float level, float floor, float decay,
                                       float sensitivity) noexcept {
    percussionOn = on;
    percussionLevel = level;
    percussionFloor = floor;
    percussionDecay = decay;
    percussionSensitivity = sensitivity;
}

void OrganToneGenerator::SetReverbLevel(float v) noexcept {
    // The quadratic curve gives fine control at the low end: 20 maps to 1.0, 10 to 0.25.
    reverbLevel = v * v * 0.0025f;
    UpdateReverb();
}

void OrganToneGenerator::SetReverbType(float v) noexcept {
    reverbType = v;
    UpdateReverb();
}

void OrganToneGenerator::SetRotaryOn(float v) noexcept {
    rotaryOn = v >= 1.0f;
}

// Builds the whole parameter set from the stored gains on each call, so the setters can come in
// any order. The bass band sits 4 dB above its setting: a bassGain of 0 sends 4.
void OrganToneGenerator::UpdateToneSection() noexcept {
    ToneParameters p;
    const float gains[5] = {0.0f, bassGain + 4.0f, middleGain, trebleGain, 0.0f};
    const float frequencies[5] = {20.0f, 100.0f, 1400.0f, 2500.0f, 10000.0f};
    for (int i = 0; i < 5; ++i) {
        p.gain[i] = gains[i];
        p.frequency[i] = frequencies[i];
    }
    p.highPassOrder = p.lowPassOrder = 1.0f;
    p.width[0] = 2.0f;
    p.width[1] = p.width[2] = 1.0f;
    p.enable[1] = p.enable[2] = p.enable[3] = 1.0f;
    p.form[2] = 1.0f; // band 3 in its wide form
    p.volume = outputVolume;
    p.sampleRate = engine->sampleRate;
    tone->SetToneParameters(p);
}

void OrganToneGenerator::UpdateReverb() noexcept {
    const int32_t t = TruncateToInt(reverbType);
    // Types 0 to 3 and 5 have their own row, and anything else uses row 4. Type 6 uses row 4 as
    // well but with level 0, which leaves the dry signal that KeepDry passes on. A type that is
    // not finite becomes 0.
    const ReverbRow& r = kReverbRows[t >= 0 && t <= 5 && t != 4 ? t : 4];
    const float level = t == 6 ? 0.0f : reverbLevel;
    reverb->SmallReverbKernelKeepDry(true);
    reverb->SmallReverbKernelSetParams(level, r.a, r.b, r.c, r.d, r.e, r.f, engine->sampleRate);
}

// ---- Render ----

void OrganToneGenerator::RunWheels() noexcept {
    const bool vector = DspPathUsesVectorForm();
    int32_t processed = 0;
    for (const Shaft& s : kShafts) {
        Tonewheel* pair[2] = {wheels[size_t(s.a)].get(), s.b >= 0 ? wheels[size_t(s.b)].get() : nullptr};
        // Both oscillators of a shaft run before either wheel is processed, because processing one
        // wheel may need the other's signal from the shaft buffers. A wheel with just keepRunning
        // set supplies that signal without being processed itself.
        for (Tonewheel* w : pair)
            if (w && (w->active || w->keepRunning)) vector ? w->RunOscillatorVector() : w->RunOscillator();
        for (Tonewheel* w : pair)
            if (w && w->active) {
                vector ? w->ProcessVector() : w->Process();
                ++processed;
            }
        // Tested after a complete shaft, so a pair is never split. With a limit of 10 the loop
        // ends at 11 or 12 processed wheels, and wheels on later shafts are skipped for this
        // block.
        if (processed > wheelLimit) break;
    }
}

void OrganToneGenerator::RunEffects() noexcept {
    block.samples = Buffer(kBufferUpper);
    block.frames = engine->pieceFrames;
    auto run_tone = [&] { KernelProcessBlockAt(*tone, &block, &block, engine->piecePosition); };
    auto run_wah = [&] { wah->Process(); };
    auto run_drive = [&] { overdrive->Process(); };
    // The stages work in place on the upper buffer, so the call order is the signal order. A value
    // outside 0 to 3 skips all three, while the reverb still runs last.
    switch (effectOrder) {
    case 0:
        run_tone();
        run_wah();
        run_drive();
        break;
    case 1:
        run_tone();
        run_drive();
        run_wah();
        break;
    case 2:
        run_wah();
        run_drive();
        run_tone();
        break;
    case 3:
        run_drive();
        run_tone();
        run_wah();
        break;
    default:
        break;
    }
    KernelProcessBlockAt(*reverb, &block, &block, engine->piecePosition);
}

// Renders one piece of at most blockLength frames, the size of a work buffer. While silent it
// returns before doing any work and writes nothing to the outputs.
void OrganToneGenerator::RenderVoices(int32_t channels, float* const* outputs) noexcept {
    if (silent) return;
    const int32_t n = std::min(engine->pieceFrames, blockLength);
    if (n <= 0) return;
    // The first eight buffers start each block at zero, over their full length and not just n
    // frames. The others keep the last block's samples until a unit writes them again.
    std::memset(work, 0, sizeof(float) * size_t(8) * size_t(blockLength));
    float* click_noise = Buffer(kBufferClickNoise);
    float* jitter_noise = Buffer(kBufferJitterNoise);
    uint32_t x = noiseState;
    for (int32_t i = 0; i < n; ++i) {
        // A linear congruential generator whose unsigned arithmetic wraps by definition. The
        // factor is 2^-31, so the signed reading of x lands between -1 and 1; 1073741824 becomes
        // 0.5. Both buffers get the same noise, and their own filters make them differ.
        x = x * 1664525u + 32767u;
        click_noise[i] = jitter_noise[i] = float(int32_t(x)) * 4.656612873e-10f;
    }
    noiseState = x;
    if (clicks[kUpperClick]->active || clicks[kLowerClick]->active || clicks[kPedalClick]->active)
        clickNoiseFilter->Process();
    jitterNoiseFilter->Process();

    // Only loops whose wheels sound run, and none while the leakage is off.
    if (leakageLevel > 0.0f) {
        for (auto& l : loops)
            l->active = 0;
        for (int32_t i = 0; i < kTonewheels; ++i)
            if (wheels[size_t(i)]->active) loops[size_t(OrganLeakGroup(i))]->active = 1;
        for (auto& l : loops)
            l->Process();
    }
    // Runs after the jitter noise and the leakage loops, as the wheels are connected to those
    // buffers and would otherwise meet the previous block's samples.
    RunWheels();

    // The order sets the tone: the upper and lower clicks come before their equalizers and are
    // coloured by them, while the pedal click is added after the pedal filter and keeps its highs.
    clicks[kUpperClick]->Process();
    clicks[kLowerClick]->Process();
    upperEq->Process();
    lowerEq->Process();
    pedalFilter->Process();
    clicks[kPedalClick]->Process();

    float* upper = Buffer(kBufferUpper);
    float* perc = Buffer(kBufferPercussion);
    float* lower = Buffer(kBufferLower);
    float* pedal = Buffer(kBufferPedal);
    const float k = gainSmoothing;
    for (int32_t i = 0; i < n; ++i) {
        lowerGain += (lowerTarget - lowerGain + kGuard) * k;
        pedalGain += (pedalTarget - pedalGain + kGuard) * k;
        lower[i] *= lowerGain;
        pedal[i] *= pedalGain;
    }
    if (percussionOn) {
        float s1 = percussionStage1, s2 = percussionStage2;
        const float floor = percussionFloor, decay = percussionDecay, smooth = percussionSmoothing;
        for (int32_t i = 0; i < n; ++i) {
            // Stage 1 falls towards the floor; a decay of 0 holds it and 1 drops it there within a
            // sample. Stage 2 follows it and covers nine tenths of a jump in about 5 ms, so a
            // retrigger does not step the gain. The percussion click is added after this envelope,
            // so the fade does not act on it.
            s1 = std::max(0.0f, s1 + (floor - s1 + kGuard) * decay);
            s2 += (s1 - s2 + kGuard) * smooth;
            perc[i] *= s2;
        }
        percussionStage1 = s1;
        percussionStage2 = s2;
        clicks[kPercussionClick]->Process();
    } else {
        std::memset(perc, 0, sizeof(float) * size_t(n));
    }
    vibrato->Process();
    // Percussion and pedal join after the vibrato and so stay free of it. In mode 0 the pedal goes
    // through the expression filter and the effects; in mode 1 it is added behind them with the
    // same factor 0.1, though still ahead of the rotor.
    if (mixMode == 0)
        for (int32_t i = 0; i < n; ++i)
            upper[i] = (upper[i] + perc[i] + pedal[i]) * 0.1f;
    else if (mixMode == 1)
        for (int32_t i = 0; i < n; ++i)
            upper[i] = (upper[i] + perc[i]) * 0.1f;
    expression->Process();
    RunEffects();
    if (mixMode == 1)
        for (int32_t i = 0; i < n; ++i)
            upper[i] += pedal[i] * 0.1f;

    float* left = channels > 0 ? outputs[0] : nullptr;
    float* right = channels > 1 ? outputs[1] : nullptr;
    float p = peak;
    if (rotaryOn) {
        rotary->Process();
        const float* rl = Buffer(kBufferRotorLeft);
        const float* rr = Buffer(kBufferRotorRight);
        for (int32_t i = 0; i < n; ++i) {
            masterGain += (masterTarget - masterGain + kGuard) * k;
            if (left) left[i] = rl[i] * masterGain;
            if (right) right[i] = rr[i] * masterGain;
            p = std::max(p, std::fabs(rl[i]));
        }
    } else {
        for (int32_t i = 0; i < n; ++i) {
            masterGain += (masterTarget - masterGain + kGuard) * k;
            const float y = upper[i] * 0.8f * masterGain;
            if (left) left[i] = y;
            if (right) right[i] = y;
            p = std::max(p, std::fabs(y));
        }
    }
    // Halving makes the peak a slow memory: from 1.0 it takes 20 blocks without signal to fall
    // below 1e-6, so a short gap does not count as silence.
    peak = p * 0.5f;
    if (peak < kSilentPeak) {
        // Silent only when nothing could still sound: a wheel held at level 0 comes back when the
        // level rises, and a running click still ends on its own.
        bool running = false;
        for (const auto& w : wheels)
            running |= w->active || w->keepRunning;
        for (const auto& c : clicks)
            running |= c->active != 0;
        silent = !running;
    }
}

} // namespace mizar::plugins
