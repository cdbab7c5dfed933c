/*
 * Sends a channel's signal straight to chosen hardware outputs and replaces it with the signal of
 * chosen hardware inputs. A choice made through SetParameter becomes channel ids, Bind turns the
 * ids into engine objects, and Process works with those objects block by block. Bind has to run
 * again whenever a choice or the engine changes, since the object pointers belong to one engine.
 * Without an engine nothing is sent and the choices have no steps.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/mixer/plugins/helpers.h"
#include "helper_texts.h"

namespace mizar::audio::hosting {
namespace {

enum { kOutputVolume = 1, kOutput = 2, kSpacer = 3, kInput = 4, kInputVolume = 5 };
constexpr int16_t kKindInputObject = 1, kKindOutputObject = 4;
constexpr int16_t kQueryInputs = 2, kQueryOutputs = 3;
// Indexed by the parameter numbers above. Entry 0 is left empty for the bypass handled by
// PlugBase, entry 3 for the spacer.
const char* const kNames[] = {"", "Output Volume", "Output", "", "Input", "Input Volume"};

float DbGain(int32_t value) {
    // At kVolumeZero the exponent is 0 and the result exactly 1.0, which Process relies on for its
    // plain copy.
    return float(std::pow(10.0, double(value - IoHelper::kVolumeZero) * 0.05));
}

// Channel ids of a choice: a pair when the side it serves has two channels.
void ChoiceIds(int32_t value, int32_t count, int16_t ids[2]) {
    // An id of -1 means no channel, and Bind skips it. Choice 3 gives ids 4 and 5 as a pair, or 2
    // and -1 as a single channel; choice 0 gives -1 twice.
    ids[0] = ids[1] = -1;
    if (value < 1) return;
    if (count == 2) {
        ids[0] = int16_t(2 * (value - 1));
        ids[1] = int16_t(2 * (value - 1) + 1);
    } else {
        ids[0] = int16_t(value - 1);
    }
}

} // namespace

IoHelper::IoHelper() {
    id = FourCc("_IO_");
    creator = kCreatorHelper;
    parameterCount = 6;
    Bind();
}

intptr_t IoHelper::CanDoValue(int32_t selector) {
    // The round trip out to the hardware and back in: two driver buffers.
    if (selector == kCanDoLatencySamples && engineContext != nullptr) return 2 * engineContext->block_size;
    return PlugBase::CanDoValue(selector);
}

int32_t IoHelper::PluginName(int16_t length, char* buffer) {
    PlugCopyText(buffer, length, "I/O");
    return 0;
}

int32_t IoHelper::AcceptsChannels(int16_t in, int16_t out) {
    return (in == 1 && (out == 1 || out == 2)) || (in == 2 && out == 2) ? 1 : 0;
}

int32_t IoHelper::ParameterName(int16_t index, int16_t length, char* buffer) {
    PlugCopyText(buffer, length, detail::Entry(kNames, index));
    return 0;
}

int32_t IoHelper::ParameterText(int16_t index, int32_t value, int16_t length, char* buffer) {
    switch (index) {
    case kOutputVolume:
    case kInputVolume:
        detail::SignedText(buffer, length, value - kVolumeZero);
        break;
    case kOutput:
    case kInput: {
        // The sides cross over: what is sent to the hardware outputs comes from this plug-in's
        // inputs, so input_count decides whether outputs are offered in pairs, and output_count
        // does so for the inputs. Choice 2 reads "3-4" as a pair and "2" alone, counting from 1
        // where the ids count from 0.
        const int32_t count = index == kOutput ? input_count : output_count;
        char text[24];
        if (value < 1)
            std::snprintf(text, sizeof text, "---");
        else if (count == 2)
            std::snprintf(text, sizeof text, "%d-%d", 2 * (value - 1) + 1, 2 * (value - 1) + 2);
        else
            std::snprintf(text, sizeof text, "%d", value);
        PlugCopyText(buffer, length, text);
        break;
    }
    case kSpacer:
        PlugCopyText(buffer, length, "---");
        break;
    default:
        PlugCopyText(buffer, length, "");
        break;
    }
    return 0;
}

int32_t IoHelper::ParameterFlags(int16_t index) {
    if (index == kOutput || index == kInput) return 17;
    return index == kSpacer ? 24 : 0;
}

int32_t IoHelper::ParameterUnit(int16_t index, int16_t length, char* buffer) {
    PlugCopyText(buffer, length, index == kOutputVolume || index == kInputVolume ? "dB" : "");
    return 0;
}

int32_t IoHelper::ChoiceSteps(int16_t selector, int32_t per) const {
    if (engineContext == nullptr || per <= 0) return 0;
    // Integer division drops an odd channel left over: 7 channels taken in pairs give 3 choices. A
    // negative count from the engine is treated as none.
    return std::max(0, engineContext->Query(selector)) / per;
}

int32_t IoHelper::ParameterSteps(int16_t index) {
    if (engineContext == nullptr) return 0;
    switch (index) {
    case 0:
        return 1;
    case kOutputVolume:
    case kInputVolume:
        return kVolumeSteps;
    case kOutput:
        return ChoiceSteps(kQueryOutputs, input_count);
    case kInput:
        return ChoiceSteps(kQueryInputs, output_count);
    default:
        return 0;
    }
}

int32_t IoHelper::GetParameter(int16_t index) {
    switch (index) {
    case kOutputVolume:
        return outputVolume;
    case kOutput:
        // Choices are stored from 0 with -1 for none, while the parameter counts from 1 with 0 for
        // none.
        return outputChoice + 1;
    case kInput:
        return inputChoice + 1;
    case kInputVolume:
        return inputVolume;
    default:
        return PlugBase::GetParameter(index);
    }
}

int32_t IoHelper::SetParameter(int16_t index, int32_t value) {
    switch (index) {
    case kOutputVolume:
        // Clamped against the constant, not ParameterSteps, which gives 0 while there is no
        // engine; this way a volume can be set before insertion.
        outputVolume = std::clamp(value, 0, kVolumeSteps);
        return 0;
    case kInputVolume:
        inputVolume = std::clamp(value, 0, kVolumeSteps);
        return 0;
    case kOutput:
    case kInput: {
        // Without an engine the step count is 0, so whatever value arrives, the choice becomes
        // none.
        const int32_t v = detail::Limit(value, ParameterSteps(int16_t(index)));
        if (index == kOutput) {
            outputChoice = v - 1;
            ChoiceIds(v, input_count, outputIds);
        } else {
            inputChoice = v - 1;
            ChoiceIds(v, output_count, inputIds);
        }
        Bind();
        return 0;
    }
    case kSpacer:
        // The spacer takes a value and ignores it; PlugBase would answer -1 for this index.
        return 0;
    default:
        return PlugBase::SetParameter(index, value);
    }
}

void IoHelper::Bind() {
    // Collected in a local and stored in one assignment at the end, so objects_ is also reset when
    // there is no engine or an id is -1.
    IoEngineObjects found;
    if (NativeAudioDriver* d = engineContext) {
        for (int k = 0; k < 2; ++k) {
            if (inputIds[k] >= 0) found.input[k] = d->DriverFindEngineObject(kKindInputObject, inputIds[k]);
            if (outputIds[k] >= 0)
                found.output[k] = d->DriverFindEngineObject(kKindOutputObject, outputIds[k]);
        }
        // Process sends only when both outputs are set, so a single hardware output takes both
        // sides.
        if (found.output[1] == nullptr) found.output[1] = found.output[0];
        EngineRequestRoutingRebuild(d, 0);
    }
    objects_ = found;
}

void IoHelper::ContextChanged() {
    // PlugBaseInsert and PlugBaseRemove call this after changing engineContext, so Bind looks the
    // objects up in the new engine or drops those of the old one.
    Bind();
}

const void* const* IoHelper::SideInputChannels() {
    return extension_;
}

void IoHelper::Process(float* const* inputs, float* const* outputs, int32_t, int32_t frames, void* block,
                       int32_t lane) noexcept {
    if (frames <= 0) return;
    // The power function runs only when a volume differs from the one last converted.
    if (outputVolume != last_volume_[0]) {
        last_volume_[0] = outputVolume;
        send.gain[0] = send.gain[1] = DbGain(outputVolume);
    }
    if (inputVolume != last_volume_[1]) {
        last_volume_[1] = inputVolume;
        inputGain = DbGain(inputVolume);
    }
    // A block record, when given, carries its own offset into the engine buffers; otherwise the
    // plug-in's blockOffset applies.
    const int32_t offset =
        block != nullptr ? static_cast<const PlugBlockRecord*>(block)->offset : blockOffset;
    const IoEngineObjects objects = objects_;
    // The send comes before the loop below because that loop overwrites outputs, which may be the
    // same buffers as inputs.
    if (engineContext != nullptr && objects.output[0] != nullptr && objects.output[1] != nullptr)
        EngineMixToOutputs(send, objects.output[0], objects.output[1], inputs[0],
                           input_count >= 2 ? inputs[1] : nullptr, offset, frames, lane);
    for (int k = 0; k < 2; ++k) {
        float* out = outputs[k];
        if (out == nullptr || (k == 1 && output_count < 2)) continue;
        const float* src = EngineObjectSlotBuffer(objects.input[k], lane, offset, frames);
        // Without an input to read, the output is filled with silence, so the signal that was sent
        // out does not also run on down the chain.
        if (src == nullptr)
            std::fill_n(out, frames, 0.0f);
        else if (inputGain == 1.0f)
            std::copy_n(src, frames, out);
        else
            for (int32_t i = 0; i < frames; ++i)
                out[i] = src[i] * inputGain;
    }
}

} // namespace mizar::audio::hosting
