/*
 * Runs any table-driven effect as a plugin: a row supplies the names, limits and function
 * pointers, and the class forwards to them. SetParameter keeps the raw value and its mapped float,
 * and the mapping may also swap the routine held in chosen, which Process calls. The constructor
 * sets the defaults, then creates and resets the state, and TableEffectCreate returns an effect
 * only if that creation worked.
 */
#include "audio/mixer/plugins/table_effect.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mizar::audio::hosting {

TableEffect::TableEffect(int32_t n) : row(TableEffectRow(n)), rowIndex(n) {
    id = row.id;
    creator = kCreatorBuiltin;
    parameterCount = int32_t(row.parameterCount) + 1;
    // Set before the defaults, because a mapping run by SetParameter may replace it; the other way
    // round would undo that choice.
    chosen = row.process;
    for (int16_t i = 1; i <= int16_t(row.parameterCount); ++i)
        SetParameter(i, row.defaults[i - 1]);
    made = row.create(*this);
    if (made) row.reset(*this);
}

TableEffect::~TableEffect() {
    // Also runs after a failed create, where one state record may exist without the other, so the
    // row's free routine must accept nulls.
    row.free(*this);
}

int32_t TableEffect::PluginName(int16_t length, char* buffer) {
    // The long name only where it fits whole, terminator included.
    const char* name =
        size_t(std::max<int16_t>(length, 0)) > std::strlen(row.longName) ? row.longName : row.shortName;
    PlugCopyText(buffer, length, name);
    return 0;
}

int32_t TableEffect::AcceptsChannels(int16_t in, int16_t out) {
    // The order of supports is mono to mono, mono to stereo, stereo to stereo, stereo to mono.
    if (in == 1 && out == 1) return row.supports[0];
    if (in == 1 && out == 2) return row.supports[1];
    if (in == 2 && out == 2) return row.supports[2];
    if (in == 2 && out == 1) return row.supports[3];
    return 0;
}

int32_t TableEffect::ParameterName(int16_t index, int16_t length, char* buffer) {
    const bool in = index >= 1 && index <= int16_t(row.parameterCount);
    PlugCopyText(buffer, length, in ? row.names[index - 1] : "");
    return 0;
}

int32_t TableEffect::ParameterUnit(int16_t index, int16_t length, char* buffer) {
    const bool in = index >= 1 && index <= int16_t(row.parameterCount);
    PlugCopyText(buffer, length, in ? row.units[index - 1] : "");
    return 0;
}

int32_t TableEffect::ParameterText(int16_t index, int32_t value, int16_t length, char* buffer) {
    if (index < 1 || index > int16_t(row.parameterCount)) {
        PlugCopyText(buffer, length, "");
        return 0;
    }
    row.texts[index - 1](std::clamp<int32_t>(value, 0, row.steps[index - 1]), length, buffer);
    return 0;
}

int32_t TableEffect::ParameterFlags(int16_t index) {
    const int32_t steps = ParameterSteps(index);
    // Set for parameters with 1 to 9 steps, such as a quality choice or a pole count, and not for
    // the 127-step ones.
    return index >= 1 && steps >= 1 && steps <= 9 ? 1 : 0;
}

int32_t TableEffect::ParameterSteps(int16_t index) {
    if (index == 0) return 1;
    return index >= 1 && index <= int16_t(row.parameterCount) ? row.steps[index - 1] : 0;
}

int32_t TableEffect::GetParameter(int16_t index) {
    if (index <= 0) return PlugBase::GetParameter(0);
    return index <= int16_t(row.parameterCount) ? values[index - 1] : 0;
}

int32_t TableEffect::SetParameter(int16_t index, int32_t value) {
    if (index <= 0) return PlugBaseSetValue(value);
    if (index > int16_t(row.parameterCount)) return 0;
    // The limits in the rows reach at most 127, so the clamped value fits the int8_t it is stored
    // in.
    const int32_t v = std::clamp<int32_t>(value, 0, row.steps[index - 1]);
    values[index - 1] = int8_t(v);
    mapped[index - 1] = row.maps[index - 1](v, &chosen);
    return 0;
}

int32_t TableEffect::SetChannelCounts(int16_t inputs, int16_t outputs) {
    PlugBase::SetChannelCounts(inputs, outputs);
    // One input to two outputs reads the input after writing the first side: separate buffers.
    out_of_place = inputs != outputs;
    return inputs;
}

int32_t TableEffect::OpenPlugin(int32_t, int32_t sample_rate, int32_t) {
    if (sample_rate > 0) sampleRate = sample_rate;
    // The states were allocated in the constructor, so opening just reports how that went.
    return made ? 0 : kErrNoMemory;
}

int32_t TableEffect::Flush() {
    if (made) row.reset(*this);
    return 0;
}

void TableEffect::Process(float* const* inputs, float* const* outputs, int32_t, int32_t frames, void*,
                          int32_t) noexcept {
    if (!made || frames <= 0 || chosen == nullptr) return;
    const float* in2 = input_count >= 2 ? inputs[1] : nullptr;
    float* out2 = output_count >= 2 ? outputs[1] : nullptr;
    chosen(*this, inputs[0], in2, outputs[0], out2, frames);
}

PluginInterface* TableEffectCreate(int32_t n) {
    // TableEffectRow clamps its argument, so without this test a bad number would give the first
    // or last effect.
    if (n < 0 || n >= kTableEffectCount) return nullptr;
    auto* e = new (std::nothrow) TableEffect(n);
    if (e != nullptr && !e->made) {
        delete e;
        return nullptr;
    }
    return e;
}

int32_t TableEffectCount() {
    return kTableEffectCount;
}

} // namespace mizar::audio::hosting
