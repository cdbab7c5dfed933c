/*
 * Holds the parameters, identity and output gain of a built-in plug-in and runs its audio blocks.
 * Parameter changes are gathered in atomics and pushed to the processing code by
 * detail::FlushChanges, normally at a block boundary. When a change asks for a de-click,
 * PluginProcessBlock fades one block out with the old values, flushes, and lets the next block
 * fade in; `gain_state` and `applied_gain` carry the fade from block to block. PluginInitialize
 * has to run before parameters are used by index, since it inserts the empty slot 0 that makes the
 * list one-based.
 */
#include "plugins/framework/builtin_plugin.h"

#include "gain_ramp.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

namespace mizar::plugins {
namespace detail {
// The flush; false when there was nothing to flush.
// The flush; false when there was nothing to flush. `unfaded` is the block entry's flush before a
// block that does not fade: a de-click request that arrives just then waits for the next block,
// which fades out before anything is pushed.
bool FlushChanges(BuiltinPlugin& p, bool unfaded);
} // namespace detail
namespace {

// Zero-fills the whole field and copies at most size - 1 characters, so the result is terminated
// even when the text is cut. A null text leaves an empty name.
void CopyName(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    if (text) std::strncpy(field, text, size - 1);
}

void EmptyText(char* buffer, int size) {
    if (buffer && size > 0) std::memset(buffer, 0, size_t(size));
}

int FlagBit(const BuiltinPlugin& p, int bit) {
    return int((p.identity_flags >> bit) & 1u);
}

} // namespace

BuiltinPluginRoot::BuiltinPluginRoot() = default;
BuiltinPluginRoot::~BuiltinPluginRoot() = default;

BuiltinPlugin::BuiltinPlugin() = default;
// The front-end's destructor releases its kernel first; the parameters and defaults go here.
BuiltinPlugin::~BuiltinPlugin() = default;

// The base pushes nothing; a plug-in with a kernel overrides these two to receive what
// FlushChanges hands out.
void BuiltinPlugin::PushParameters(int32_t) {}
void BuiltinPlugin::PushParameter(int32_t) {}

// The index is a hint for FlushChanges, which takes it and puts -1 back, meaning that no single
// parameter is known.
int32_t BuiltinPlugin::SetLastChangedParameter(int32_t index) {
    last_changed.store(index, std::memory_order_release);
    return index;
}

void BuiltinPlugin::SetBlockPosition(int32_t samples) {
    block_position = samples;
}
void BuiltinPlugin::SetSampleRate(float rate) {
    sample_rate = rate;
}
void BuiltinPlugin::MidiEvent(const PluginMidiEvent&) {}
int32_t BuiltinPlugin::OpenPanel(void*, int32_t) {
    return 0;
}

bool BuiltinPlugin::PanelRect(int32_t rect[4]) {
    if (rect) rect[0] = rect[1] = rect[2] = rect[3] = 0;
    return false;
}

void BuiltinPlugin::SetBlockSize(int32_t frames) {
    block_size = frames;
}

// Index 0 is the empty slot made by PluginInitialize, so it gives null just like an index out of
// range.
PluginParameter* BuiltinPlugin::GetParameter(int32_t index) const {
    if (index < 1 || index >= ParameterCount()) return nullptr;
    return parameters[size_t(index)].get();
}

// The list takes ownership of the pointer, so the caller must not delete it.
void BuiltinPlugin::AddParameter(PluginParameter* parameter) {
    parameters.emplace_back(parameter);
}

PluginParameter* BuiltinPlugin::LastParameter() const {
    return parameters.empty() ? nullptr : parameters.back().get();
}

bool BuiltinPlugin::Reset(int32_t) {
    PluginSetFloatingPointControl();
    // A pending de-click is settled at once, without a fade: the changes are pushed and the gain
    // jumps to its target in the next block that applies it. The explicit store matters when no
    // change was counted, because the flush then returns before it clears the request.
    if (declick_request.load(std::memory_order_acquire)) {
        PluginFlushParameterChanges(*this);
        declick_request.store(false, std::memory_order_release);
        gain_state = kGainJump;
    }
    // Releases the guard of PluginProcessBlock; while it is set, blocks are turned away.
    processing.store(false, std::memory_order_release);
    return false;
}

void BuiltinPlugin::ResetParameters(int32_t index) {
    const int32_t count = ParameterCount();
    auto reset_one = [this](int32_t i) {
        PluginParameter* p = GetParameter(i);
        if (!p) return;
        // A list shorter than the parameter array leaves the rest at their own defaults.
        if (factory_defaults && i < factory_defaults->Count())
            p->SetValue(factory_defaults->Value(i), kSourceNormal);
        else
            p->ResetToDefault(kSourceNormal);
    };
    // Index 0 stands for the whole list, which is possible because no parameter lives there.
    if (index == 0) {
        for (int32_t i = 1; i < count; ++i)
            reset_one(i);
    } else {
        reset_one(index);
    }
}

void BuiltinPlugin::ApplyOutputGain(int32_t channels, ChannelBufferRecord* outputs) {
    // Handles contiguous samples only: with any other stride in the first channel, samples and
    // gain state stay untouched. The first channel's frame count is used for all channels.
    if (!outputs || channels <= 0 || outputs[0].stride != 1) return;
    const int32_t frames = outputs[0].frames;
    const float target_gain =
        outputGainA.load(std::memory_order_relaxed) * outputGainB.load(std::memory_order_relaxed);
    float target = target_gain;
    float current = applied_gain;
    // Chooses where the gain starts and ends in this block. A fade-out aims at 0 and leaves the
    // silent state behind; a fade-in needs no special values, since `applied_gain` is 0 by then
    // and the ramp rises to the target; a jump starts at the target, so no ramp follows.
    switch (gain_state) {
    case kGainFadeOut:
        target = 0.0f;
        gain_state = kGainSilent;
        break;
    case kGainSilent:
        for (int32_t c = 0; c < channels; ++c)
            GainClear(outputs[c].samples, frames);
        applied_gain = 0.0f;
        return;
    case kGainFadeIn:
        gain_state = kGainSteady;
        break;
    case kGainJump:
        current = target;
        gain_state = kGainSteady;
        break;
    default:
        break;
    }
    const bool vector = GainUsesVectorForm();
    // The ramp spreads the difference over the block: from 1.0 to 0 in 4 frames the step is -0.25.
    // The frame test keeps the division from meeting 0.
    if (current != target) {
        if (frames > 0) {
            const float step = (target - current) / float(frames);
            for (int32_t c = 0; c < channels; ++c)
                GainRamp(outputs[c].samples, frames, current, step, vector);
        }
        // Stores the exact target instead of the ramp's accumulated value, so the next block
        // compares equal and does not ramp again.
        applied_gain = target;
    } else if (current == 0.0f) {
        for (int32_t c = 0; c < channels; ++c)
            GainClear(outputs[c].samples, frames);
        applied_gain = current;
    } else {
        // Floats next to 1.0 are at least about 6e-8 away, far more than the tolerance, so in
        // effect the scaling is skipped for exactly 1.0.
        if (std::fabs(1.0f - current) > 1e-10f) {
            for (int32_t c = 0; c < channels; ++c)
                GainScale(outputs[c].samples, frames, current, vector);
        }
        applied_gain = current;
    }
}

void BuiltinPlugin::SetChannelCounts(int32_t inputs, int32_t outputs) {
    input_channels = inputs;
    output_channels = outputs;
}

void BuiltinPlugin::GetChannelCounts(int32_t& inputs, int32_t& outputs) const {
    inputs = input_channels;
    outputs = output_channels;
}

// Takes ownership of the list and releases the former one. Current values do not change until
// ResetParameters is called; a null list brings back the parameters' own defaults.
bool BuiltinPlugin::SetFactoryDefaults(ValueList* list) {
    factory_defaults.reset(list);
    return false;
}

// ---- identity ----

void PluginSetIdentity(BuiltinPlugin& p, const char* long_name, const char* short_name, int32_t id,
                       int32_t version, uint32_t flags, int32_t spare1, int32_t spare2,
                       const char* category) {
    CopyName(p.long_name, sizeof p.long_name, long_name);
    CopyName(p.short_name, sizeof p.short_name, short_name);
    p.id = id;
    p.version = version;
    p.identity_flags = flags;
    p.spare_word_1 = spare1;
    p.spare_word_2 = spare2;
    // Unlike the two names, the category is kept as a pointer, so its text must outlive the
    // plug-in.
    p.category = category;
}

const char* PluginGetLongName(const BuiltinPlugin& p) {
    return p.long_name;
}
const char* PluginGetShortName(const BuiltinPlugin& p) {
    return p.short_name;
}
int32_t PluginGetId(const BuiltinPlugin& p) {
    return p.id;
}
int32_t PluginGetVersion(const BuiltinPlugin& p) {
    return p.version;
}
const char* PluginGetCategory(const BuiltinPlugin& p) {
    return p.category;
}
int32_t PluginGetSpareWord(const BuiltinPlugin& p) {
    return p.spare_word_2;
}
int PluginFlagBit1(const BuiltinPlugin& p) {
    return FlagBit(p, 1);
}
int PluginFlagBit2(const BuiltinPlugin& p) {
    return FlagBit(p, 2);
}
int PluginFlagBit3(const BuiltinPlugin& p) {
    return FlagBit(p, 3);
}
int PluginFlagBit4(const BuiltinPlugin& p) {
    return FlagBit(p, 4);
}
int PluginFlagBit5(const BuiltinPlugin& p) {
    return FlagBit(p, 5);
}
int PluginFlagBit6(const BuiltinPlugin& p) {
    return FlagBit(p, 6);
}
int PluginFlagBit7(const BuiltinPlugin& p) {
    return FlagBit(p, 7);
}
int PluginIsInstrument(const BuiltinPlugin& p) {
    return FlagBit(p, 8);
}
int PluginFlagBit17(const BuiltinPlugin& p) {
    return FlagBit(p, 17);
}

// Adds up a weight for each set bit from 9 to 16, bit 9 counting 1 and bit 16 counting 8. Bits 9
// and 11 together give 1 + 3 = 4; none gives 0.
int32_t PluginChannelModeCode(const BuiltinPlugin& p) {
    int32_t code = 0;
    for (int bit = 9; bit <= 16; ++bit) {
        if (FlagBit(p, bit)) code += bit - 8;
    }
    return code;
}

// The exchange reads and clears in one step, so a request is reported once. PanelRefreshControls
// clears the same flag, so a refresh that comes first withdraws the request.
int32_t PluginTakeHostPoll(BuiltinPlugin& p) {
    return p.host_poll.exchange(false, std::memory_order_acq_rel) ? 0x7fffffff : 0;
}

// Unknown selectors give -1. Most answers are plain reads, but 531 consumes the poll request, and
// 533 returns a pointer that the receiver has to cast back.
intptr_t PluginHostSelector(BuiltinPlugin& p, int32_t selector) {
    switch (selector) {
    case 516:
        return p.version;
    case 518:
        return PluginFlagBit5(p);
    case 519:
        return PluginFlagBit6(p);
    case 522:
        return PluginFlagBit1(p);
    case 523:
        return PluginFlagBit2(p);
    case 524:
        return PluginFlagBit3(p);
    case 525:
        return PluginFlagBit4(p);
    case 526:
        return PluginFlagBit5(p);
    case 527:
        return p.spare_word_2;
    case 528:
        return PluginFlagBit7(p);
    case 529:
        return PluginIsInstrument(p);
    case 531:
        return PluginTakeHostPoll(p);
    case 532:
        return PluginChannelModeCode(p);
    case 533:
        return reinterpret_cast<intptr_t>(p.category);
    case 534:
        return p.Latency();
    default:
        return -1;
    }
}

// ---- host binding ----

void PluginSetHost(BuiltinPlugin& p, PluginHostCallback* host) {
    p.host = host;
}

void PluginNotifyHost(BuiltinPlugin& p, int32_t index, int32_t kind) {
    if (!p.host) return;
    // kNoticeAlways passes both filters; other kinds are held back by the plug-in's state word or
    // by the parameter's own flag.
    if (kind != kNoticeAlways) {
        if (p.state_word.load(std::memory_order_acquire) & kStateNoHostNotice) return;
        if (PluginParameterFlagsOf(p, index) & kParamFlagNoHostNotice) return;
    }
    p.host->ParameterNotice(index, kind);
}

// ---- parameters by index ----

void PluginNumberParameters(BuiltinPlugin& p) {
    // Gives each parameter its own index as number. FlushChanges relies on this: a deferred
    // parameter still numbered -1 costs a full push.
    for (int32_t i = 1; i < p.ParameterCount(); ++i) {
        if (PluginParameter* param = p.GetParameter(i)) param->SetNumber(i);
    }
}

uint32_t PluginParameterFlagsOf(const BuiltinPlugin& p, int32_t index) {
    PluginParameter* param = p.GetParameter(index);
    return param ? param->Flags() : 0;
}

void PluginParameterName(const BuiltinPlugin& p, int32_t index, char* buffer, int size) {
    // Clearing first means that an unknown parameter yields an empty text and that the copy of
    // size - 1 characters stays terminated.
    EmptyText(buffer, size);
    PluginParameter* param = p.GetParameter(index);
    if (param && buffer && size > 0) std::strncpy(buffer, param->LongName(), size_t(size - 1));
}

int PluginParameterValueText(const BuiltinPlugin& p, int32_t index, char* buffer, int size, int32_t step) {
    PluginParameter* param = p.GetParameter(index);
    if (!param) {
        EmptyText(buffer, size);
        return -1;
    }
    param->ValueText(buffer, size, step);
    return 0;
}

int PluginParameterUnit(const BuiltinPlugin& p, int32_t index, char* buffer, int size) {
    PluginParameter* param = p.GetParameter(index);
    if (param)
        param->UnitText(buffer, size);
    else
        EmptyText(buffer, size);
    return 0;
}

int32_t PluginParameterStepCount(const BuiltinPlugin& p, int32_t index) {
    PluginParameter* param = p.GetParameter(index);
    return param ? param->StepCount() : 0;
}

void PluginSetParameterStep(BuiltinPlugin& p, int32_t index, int32_t step, int source) {
    PluginParameter* param = p.GetParameter(index);
    if (!param) return;
    // The bit is up just while SetStep runs, so code called from there can tell where the change
    // comes from. Setting and clearing it atomically leaves the other state bits alone.
    p.state_word.fetch_or(kStateHostSetting, std::memory_order_acq_rel);
    param->SetStep(step, source);
    p.state_word.fetch_and(~kStateHostSetting, std::memory_order_acq_rel);
}

int32_t PluginGetParameterStep(const BuiltinPlugin& p, int32_t index) {
    PluginParameter* param = p.GetParameter(index);
    return param ? param->GetStep() : 0;
}

int32_t PluginParameterDefaultStep(const BuiltinPlugin& p, int32_t index) {
    PluginParameter* param = p.GetParameter(index);
    if (!param) return 0;
    float value = param->GetDefaultValue();
    // A factory default takes precedence over the parameter's own, as in ResetParameters. If the
    // value cannot be turned into a step, the answer is 0.
    if (p.factory_defaults && index < p.factory_defaults->Count()) value = p.factory_defaults->Value(index);
    int32_t step = 0;
    return param->ValueToStep(value, step) ? step : 0;
}

bool PluginApplySettingsChunk(BuiltinPlugin& p, const uint8_t* chunk, size_t held, int32_t word1,
                              int32_t word2) {
    return p.ApplySettingsChunk(chunk, held, word1, word2);
}

// ---- lifecycle and processing ----

void PluginSetFloatingPointControl() {
    // All exceptions masked, round to nearest, flush-to-zero and denormals-are-zero off.
    _mm_setcsr(0x1F80);
    // _mm_setcsr reaches the SSE state alone, and both settings belong to the calling thread.
    std::fesetround(FE_TONEAREST);
}

int PluginInitialize(BuiltinPlugin& p) {
    PluginSetFloatingPointControl();
    if (p.initialised) return kInitAlreadyDone;
    // Shifts the list to one-based indices before the derived class adds its parameters, so the
    // first one added gets index 1.
    p.parameters.emplace(p.parameters.begin(), nullptr);
    // Set before the build, so a build that threw is not repeated: the next call returns
    // kInitAlreadyDone.
    p.initialised = true;
    int result = 0;
    try {
        result = p.BuildParametersAndKernel();
    } catch (...) {
        return kInitBuildThrew;
    }
    // Changes made while building are pushed without a fade, and the first gain applied is taken
    // at once instead of ramped.
    if (p.declick_request.load(std::memory_order_acquire)) {
        PluginFlushParameterChanges(p);
        p.declick_request.store(false, std::memory_order_release);
        p.gain_state = kGainJump;
    }
    return result;
}

void PluginProcessBlock(BuiltinPlugin& p, ChannelBufferRecord* inputs, ChannelBufferRecord* outputs) {
    // A call that arrives while another block is running returns at once and leaves the output
    // buffers as they were.
    if (p.processing.exchange(true, std::memory_order_acq_rel)) return;
    p.block_inputs = inputs;
    p.block_outputs = outputs;
    // With a gain of 0.8, this block is processed with the old values and ramped from 0.8 to 0;
    // the changes are pushed after that, and the next block ramps from 0 to 0.8. Flushing before
    // the fade would make the jump audible.
    if (p.declick_request.load(std::memory_order_acquire)) {
        p.gain_state = kGainFadeOut;
        // Keeps the gain stage running in the next block, which takes the other branch and would
        // otherwise skip its fade-in.
        p.gainStageActive.store(true, std::memory_order_relaxed);
        p.Process(1);
        p.ApplyOutputGain(p.output_channels, outputs);
        // A request without any counted change would otherwise fade every block out for good.
        if (!detail::FlushChanges(p, false)) p.declick_request.store(false, std::memory_order_release);
        // Replaces the silent state left by the fade-out; without this, the following blocks would
        // be cleared.
        p.gain_state = kGainFadeIn;
    } else {
        detail::FlushChanges(p, true);
        p.Process(0);
        if (p.gainStageActive.load(std::memory_order_relaxed)) p.ApplyOutputGain(p.output_channels, outputs);
    }
    p.processing.store(false, std::memory_order_release);
}

void PluginFlushParameterChanges(BuiltinPlugin& p) {
    detail::FlushChanges(p, false);
}

bool detail::FlushChanges(BuiltinPlugin& p, bool unfaded) {
    // With no counted change, the other pending flags stay as they are, so the callers clear a
    // leftover de-click request themselves.
    if (p.unflushed_changes.load(std::memory_order_acquire) == 0) return false;
    // Returns true with the changes still counted, so the next block finds both them and the
    // request.
    if (unfaded && p.declick_request.load(std::memory_order_acquire)) return true;
    // Take the de-click request before reading the changes: a request that arrives later stays
    // set, so its block fades out before it is pushed.
    const bool declick = p.declick_request.exchange(false, std::memory_order_acq_rel);
    // Each exchange takes the value and resets it in one step, so a change arriving later counts
    // towards the next flush.
    const int32_t count = p.unflushed_changes.exchange(0, std::memory_order_acq_rel);
    const int32_t last = p.last_changed.exchange(-1, std::memory_order_acq_rel);
    const bool immediate = p.immediate_pending.exchange(false, std::memory_order_acq_rel);
    if (!declick) {
        p.PushParameters(0);
        return true;
    }
    // A single change with a known index needs one push: count 1 and last 5 push parameter 5
    // alone. An immediate change still adds the full push.
    if (count == 1 && last > 0) {
        p.PushParameter(last);
        if (immediate) p.PushParameters(0);
        return true;
    }
    // With several changes the last index is not enough, so the deferred parameters are looked up
    // and pushed one by one. One without a number is covered by a single full push after the loop.
    bool unnumbered = false;
    for (int32_t i = 1; i < p.ParameterCount(); ++i) {
        PluginParameter* param = p.GetParameter(i);
        if (!param || !ParameterIsDeferred(*param)) continue;
        if (param->Number() == -1)
            unnumbered = true;
        else
            p.PushParameter(i);
    }
    if (unnumbered || immediate) p.PushParameters(0);
    return true;
}

} // namespace mizar::plugins
