/*
 * Wraps a DrumVoiceEngine as a plug-in with six continuous controls and a mono/poly switch. The
 * build creates the engine, fills the parameter slots and maps them into settingsOrder, the table
 * both the chunk writer and reader walk. MIDI and audio go straight to the engine, while parameter
 * changes reach it through PushOne. Before the build there is no engine, so the methods that can
 * run without one test the pointer first.
 */
#include "plugins/instruments/frontends/drum_voice_plugin.h"

#include "plugins/framework/dsp_algorithm.h"
#include "plugins/framework/parameter_kinds.h"

#include <cmath>
#include <cstring>

namespace mizar::plugins::instruments {

namespace {

constexpr uint32_t kParameterFlag400 = 0x400;
// The older revisions kept the tuning in entry 3 as (semitones - offset) scaled by 1/119.59.
constexpr float kLegacyTuningOffset = 0.372000009f;
constexpr float kLegacyTuningScale = 119.590004f;
constexpr float kLegacyTuningWrite = 0.00836190302f;
constexpr float kCentsToSemitones = 0.01f;
// A revision 0 chunk's level is lowered by this much before it is set: a stored 0 dB becomes -6
// dB.
constexpr float kRevision0LevelShift = 6.0f;

// Chunk entries of the parameters, by number.
constexpr int32_t kChunkEntryOf[kDrumParameterCount] = {0, 1, 2, 6, 7, 4, 8, 5};

// `steps` counts intervals, not positions: Semitone's 96 steps over -48..48 move by 1 each,
// Tonality's 100 over 0..1 by 0.01.
LinearParameter* Linear(BuiltinPlugin* owner, const char* long_name, const char* short_name, const char* unit,
                        float minimum, float maximum, int32_t steps) {
    return new LinearParameter(long_name, short_name, unit, minimum, maximum, steps, owner, false, "%f", 0);
}

} // namespace

DrumVoicePlugin::DrumVoicePlugin() : InstrumentFrontEnd(kDrumParameterCount) {
    InstrumentSetIdentity(*this, "PochKobold", "PochKobold", kDrumVoiceId, 10, kFlagInstrument);
}

// The engine has this plug-in as its owner, so it goes before the parameter slots. If the build
// never ran it is still null, which delete accepts.
DrumVoicePlugin::~DrumVoicePlugin() {
    delete engine_;
    engine_ = nullptr;
    DeleteSlots();
}

DrumVoiceEngine* DrumVoicePlugin::MakeEngine() {
    return new DrumVoiceEngine(512, 4);
}

void DrumVoicePlugin::PushOne(int32_t index) {
    // Mode clears the engine.
    if (index == kDrumMode && engine_)
        InstrumentPushKeepingEvents(*this, *engine_, index);
    else
        InstrumentPushOne(*this, engine_, index);
}

void DrumVoicePlugin::MidiEvent(const PluginMidiEvent& event) {
    if (engine_) PluginQueueMidiEvents(*engine_, &event);
}

void DrumVoicePlugin::Process(int) {
    if (engine_) KernelProcessBlockAt(*engine_, block_inputs, block_outputs, block_position);
}

// Answers the engine's prepare result. The parameters are built whatever that result is, so the
// slots are filled even when it reports a failure.
int DrumVoicePlugin::BuildParametersAndKernel() {
    engine_ = MakeEngine();
    engine_->ProcessorSetOwner(this);
    const int prepared = engine_->EnginePrepare(input_channels, output_channels, sample_rate);

    auto* level =
        new SplitRangeParameter("Level", "Level", "dB", -84.0f, -12.0f, 12.0f, 36, 84, this, false, "%f", 0);
    SetSlot(kDrumLevel, level);
    SetSlot(kDrumLevelViaVel, Linear(this, "Level Via Vel", "LvlVel", "", 0.0f, 1.0f, 100));
    SetSlot(kDrumSemitone, Linear(this, "Semitone", "Semi", "", -48.0f, 48.0f, 96));
    SetSlot(kDrumDetune, Linear(this, "Detune", "Detune", "c", -50.0f, 50.0f, 100));
    SetSlot(kDrumTonality, Linear(this, "Tonality", "Tonal", "", 0.0f, 1.0f, 100));
    SetSlot(kDrumNoteOffDamp, Linear(this, "NoteOff Damp", "Damp", "", 0.0f, 1.0f, 100));
    auto* mode = new SwitchParameter("Mode", "Mode", "", 2, this, 0);
    mode->SetEntryWithValue(0, "mono", 0.0f);
    mode->SetEntryWithValue(1, "poly", 1.0f);
    SetSlot(kDrumMode, mode);

    constexpr float kDefaults[kDrumParameterCount] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f};
    for (int32_t i = 1; i < kDrumParameterCount; ++i) {
        PluginParameter* p = GetParameter(i);
        if (i <= kDrumNoteOffDamp) p->SetFlags(p->Flags() | kParameterFlag400);
        p->SetDefaultValue(kDefaults[i], kSourceSilent);
    }
    PluginNumberParameters(*this);
    // Inverts kChunkEntryOf: parameter 3 lands at position 6, parameter 7 at position 5. No
    // parameter maps to positions 0 and 3, which stay null, hence the null tests wherever this
    // table is walked.
    for (int32_t i = 1; i < kDrumParameterCount; ++i)
        settingsOrder[kChunkEntryOf[i]] = GetParameter(i);
    ResetParameters(0);
    return prepared;
}

// The base reset runs even if the engine's fails; the answer reflects the engine alone, and is
// true when there is none.
bool DrumVoicePlugin::Reset(int32_t) {
    const int r = engine_ ? engine_->InstrumentEngineReset() : 0;
    BuiltinPlugin::Reset(0);
    return r == 0;
}

bool DrumVoicePlugin::SupportsChannelLayout(int32_t inputs, int32_t outputs) const {
    return InstrumentLayoutSupports(InstrumentLayout::kMonoOnly, inputs, outputs);
}

uint32_t DrumVoicePlugin::GetSettingsChunk(uint8_t* buffer) {
    if (buffer == nullptr) return kDrumChunkSize;
    std::memset(buffer, 0, kDrumChunkSize);
    InstrumentChunkHead head;
    head.size = kDrumChunkSize;
    head.revision = kDrumChunkRevision;
    head.count = kDrumChunkEntries;
    head.id = kDrumVoiceId;
    InstrumentChunkWriteHead(buffer, head);
    float entries[kDrumChunkEntries] = {};
    for (uint32_t e = 1; e < kDrumChunkEntries; ++e)
        if (settingsOrder[e]) entries[e] = settingsOrder[e]->GetValue();
    // The legacy tuning in float constants, as older readers expect it.
    entries[3] = (entries[6] + entries[7] * kCentsToSemitones) * kLegacyTuningWrite;
    for (uint32_t e = 1; e < kDrumChunkEntries; ++e)
        InstrumentChunkWriteEntry(buffer, e, entries[e]);
    return kDrumChunkSize;
}

bool DrumVoicePlugin::ApplySettingsChunk(const uint8_t* chunk, size_t held, int32_t, int32_t) {
    InstrumentChunkHead head;
    if (!InstrumentChunkReadHead(chunk, held, head)) return false;
    if (head.version != 0 || !InstrumentChunkHeadNames(head, kDrumVoiceId, true)) return false;
    // Entry 0 is always stored: a count of 0 names no layout.
    if (head.count == 0) return false;
    // A longer chunk is cut to the entries known here. Every check ends with the read below,
    // before the first parameter changes, so a refused chunk leaves the sound as it was.
    const uint32_t n = head.count < kDrumChunkEntries ? head.count : kDrumChunkEntries;
    float entries[kDrumChunkEntries] = {};
    if (!InstrumentChunkReadEntries(chunk, held, head, n, entries)) return false;

    if (n < kDrumChunkEntries) {
        // n is at least 1 here, so n - 1 cannot wrap. With n = 5, entries 4 and up are reset and
        // the last loop then sets 1..4. This must precede the legacy tuning, whose semitone and
        // detune it would otherwise wipe.
        for (uint32_t e = n - 1 < 1 ? 1 : n - 1; e < kDrumChunkEntries; ++e)
            if (settingsOrder[e]) settingsOrder[e]->ResetToDefault(kSourceNormal);
    }
    if (head.revision == 0 || head.revision == 1) {
        if (head.revision == 0 && n > 1) entries[1] -= kRevision0LevelShift;
        if (n > 3 && std::isfinite(entries[3])) {
            // Splits one tuning number into the nearest semitone and a remainder in cents, about
            // -50 to 50. An entry of 0.4 gives x = 3.35, so semitone 3 and detune 35.
            const float x = (entries[3] - kLegacyTuningOffset) * kLegacyTuningScale;
            const float semitone = std::floor(x + 0.5f);
            const float detune = (x - semitone) * 100.0f;
            // A huge but finite entry can overflow to infinity in the scaling, so the results are
            // tested as well as the input.
            if (std::isfinite(semitone) && std::isfinite(detune)) {
                GetParameter(kDrumSemitone)->SetValue(semitone, kSourceForced);
                GetParameter(kDrumDetune)->SetValue(detune, kSourceForced);
            }
        }
    }
    // Runs last, so an older chunk long enough to hold entries 6 and 7 overrides the semitone and
    // detune derived from entry 3. Entry 3 itself has no parameter and is passed over.
    for (uint32_t e = 1; e < n; ++e)
        if (settingsOrder[e] && std::isfinite(entries[e]))
            settingsOrder[e]->SetValue(entries[e], kSourceForced);
    return true;
}

BuiltinPlugin* CreateDrumVoicePlugin() {
    return new DrumVoicePlugin();
}

} // namespace mizar::plugins::instruments
