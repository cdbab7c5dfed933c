// Effect plug-ins over the recorder's effect slots, and the device operations that make, attach,
// detach and delete them.
#include "hardware/vs/vs_effects.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "audio/engine/driver_slots.h"
#include "hardware/vs/vs_device.h"
#include "hardware/vs/vs_song.h"

namespace mizar::hardware::vs {
namespace {

// The limit includes the closing zero, so longer text is cut but still terminated: with a limit of
// 4, "Gain L" becomes "Gai". A null buffer or a limit below 1 writes nothing.
void copy_text(char* text, int16_t max_length, const std::string& value) {
    if (!text || max_length <= 0) return;
    std::snprintf(text, size_t(max_length), "%s", value.c_str());
}

// A raw value as two 7-bit groups of a signed 14-bit number.
void put_signed14(uint8_t* out, int32_t v) {
    // Masking to 14 bits keeps the two's complement form: 300 becomes 2 and 44, and -100 becomes
    // 16284, sent as 127 and 28. Both bytes stay below 128, as SysEx data must.
    uint32_t u = uint32_t(v) & 0x3FFF;
    out[0] = uint8_t(u >> 7);
    out[1] = uint8_t(u & 0x7F);
}

// The sum is made on the three address bytes, so a carry follows the 7-bit groups and not the
// plain integer.
uint32_t effect_address(uint32_t base, uint32_t offset) {
    uint8_t a[3];
    VsPutAddress(a, base);
    VsAdvanceAddress(a, offset);
    return VsAddressOf(a);
}

// Algorithms that take the processor of the following slot too.
bool takes_neighbour(int32_t algorithm) {
    return algorithm == 27 || algorithm == 28;
}
// Only these slots may claim the following one, which also keeps slot + 1 inside the array for the
// callers.
bool leading_slot(const VsRecorderDevice& d, int slot) {
    return slot == 0 || (slot == 2 && d.model == VsModel::Vs1680);
}

} // namespace

// The algorithm number must be a known one, since its parameter table is read at once;
// CreatePlugin checks this first.
VsEffectPlugin::VsEffectPlugin(VsRecorderDevice* d, int32_t n) : algorithm(n), device(d) {
    const VsAlgorithm& a = info();
    values.resize(size_t(a.parameter_count));
    for (int i = 0; i < a.parameter_count; ++i)
        values[size_t(i)] = a.parameters[i].default_value;
}

VsEffectPlugin::~VsEffectPlugin() = default;

int32_t VsEffectPlugin::PluginName(int16_t max_length, char* text) {
    copy_text(text, max_length, info().name);
    return 0;
}

int32_t VsEffectPlugin::CanDo(int32_t selector) {
    switch (selector) {
    case 513:
        return int32_t(info().identity);
    case 514:
        return int32_t(kVsRolandCode);
    case 515:
        // Parameters are numbered from 1 and stored at index - 1, so the answer is one more than
        // the number of values: 10 parameters give 11.
        return info().parameter_count + 1;
    default:
        return 0;
    }
}

int32_t VsEffectPlugin::ParameterName(int16_t index, int16_t max_length, char* text) {
    const VsAlgorithmParameter* p = VsAlgorithmParameterOf(algorithm, index);
    copy_text(text, max_length, p ? p->name : "");
    return p ? 0 : -1;
}

// Formats the stored value; the value passed in is ignored. The lookup comes first, so values is
// not indexed for an unknown parameter.
int32_t VsEffectPlugin::ParameterText(int16_t index, int32_t, int16_t max_length, char* text) {
    const VsAlgorithmParameter* p = VsAlgorithmParameterOf(algorithm, index);
    copy_text(text, max_length, p ? VsFormatValue(*p, values[size_t(index - 1)]) : "");
    return p ? 0 : -1;
}

int32_t VsEffectPlugin::ParameterFlags(int16_t index) {
    const VsAlgorithmParameter* p = VsAlgorithmParameterOf(algorithm, index);
    return p && VsIsChoice(*p) ? 1 : 0;
}

int32_t VsEffectPlugin::ParameterUnit(int16_t index, int16_t max_length, char* text) {
    const VsAlgorithmParameter* p = VsAlgorithmParameterOf(algorithm, index);
    copy_text(text, max_length, p ? p->unit : "");
    return 0;
}

// Callers see each value as a distance from the minimum. For a range of -12 to 12 there are 24
// steps, and a raw 0 reads as 12 in GetParameter.
int32_t VsEffectPlugin::ParameterSteps(int16_t index) {
    const VsAlgorithmParameter* p = VsAlgorithmParameterOf(algorithm, index);
    return p ? p->maximum - p->minimum : 0;
}

int32_t VsEffectPlugin::GetParameter(int16_t index) {
    const VsAlgorithmParameter* p = VsAlgorithmParameterOf(algorithm, index);
    return p ? values[size_t(index - 1)] - p->minimum : 0;
}

// The value is stored even when it cannot be sent, so a later SendAll still carries it. For a
// range of -12 to 12, a value of 30 is held to 24 and stored as raw 12.
int32_t VsEffectPlugin::SetParameter(int16_t index, int32_t value) {
    const VsAlgorithmParameter* p = VsAlgorithmParameterOf(algorithm, index);
    if (!p) return 0;
    // Kept inside the range, so the recorder never gets a value it does not have.
    int32_t raw = std::clamp<int32_t>(value, 0, p->maximum - p->minimum) + p->minimum;
    values[size_t(index - 1)] = int16_t(raw);
    // Only an attached plug-in has a slot of its own to send to.
    if (suspended || !device ||
        std::find(device->effect_slots.begin(), device->effect_slots.end(), this) ==
            device->effect_slots.end())
        return 0;
    uint8_t groups[2];
    put_signed14(groups, raw);
    // Each value takes two bytes, so parameter 3 lies 4 past the start of the values.
    VsSendDataSet(*device, effect_address(base, uint32_t(kVsEffectValuesAt + 2 * (index - 1))), 2, groups);
    return 0;
}

// Replaces algorithm and values without sending anything, for settings that came from the
// recorder. An unknown algorithm leaves the plug-in unchanged, and parameters beyond count get
// their defaults.
void VsEffectPlugin::Take(int32_t n, const int16_t* raw, int count) {
    const VsAlgorithm* a = VsAlgorithmOf(n);
    if (!a) return;
    algorithm = n;
    values.assign(size_t(a->parameter_count), 0);
    for (int i = 0; i < a->parameter_count; ++i)
        values[size_t(i)] = i < count ? raw[i] : a->parameters[i].default_value;
}

// Sends the algorithm number at the base address, then all values as one data set, so base must
// have been set by AttachToBus.
void VsEffectPlugin::SendAll() {
    if (!device) return;
    uint8_t groups[2];
    put_signed14(groups, algorithm);
    VsSendDataSet(*device, base, 2, groups);
    std::vector<uint8_t> data(values.size() * 2);
    for (size_t i = 0; i < values.size(); ++i)
        put_signed14(data.data() + 2 * i, values[i]);
    VsSendDataSet(*device, effect_address(base, kVsEffectValuesAt), int(data.size()), data.data());
}

void VsSendPendingEffects(VsRecorderDevice& d) {
    // Returning here leaves send_pending set, so the plug-ins are still picked up by a later call.
    if (d.transfer_state <= 0) return;
    for (size_t s = 0; s < d.effect_slots.size(); ++s) {
        VsEffectPlugin* p = d.effect_slots[s];
        if (!p || !p->send_pending) continue;
        p->send_pending = false;
        // The read may have brought this slot's settings after all: the recorder's stand.
        VsEffectSettings& received = d.song.effects[s];
        if (received.algorithm >= 0) {
            p->Take(received.algorithm, received.values.data(), kVsEffectValues);
            // Marks the received settings as used, so a later attach to this slot does not take
            // them again.
            received.algorithm = -1;
        } else {
            p->SendAll();
        }
    }
}

// Even slots take any known algorithm. Odd slots refuse 0, 17 and the two that need a following
// slot: 27 is allowed in slot 2 but not in slot 1.
bool VsEffectAllowed(int slot, int32_t algorithm) {
    if (slot < 0 || slot >= kVsEffectSlots || !VsAlgorithmOf(algorithm)) return false;
    if (slot % 2 == 0) return true;
    return algorithm != 0 && algorithm != 17 && !takes_neighbour(algorithm);
}

// With a recorder present, its own slot count and algorithm limit apply first; without one only
// the general slot rule decides.
bool VsRecorderTakesPlugin(int bus, int number) {
    auto* d = dynamic_cast<VsRecorderDevice*>(audio::AudioDriverOfFamily(audio::kFamilyVs));
    if (d && (bus >= VsEffectSlotCount(*d) || number >= VsValueBySelector(*d, 15))) return false;
    return VsEffectAllowed(bus, number);
}

// Device operations.

audio::PluginInterface* VsRecorderDevice::CreatePlugin(int32_t n) {
    if (!VsAlgorithmOf(n) || n >= VsValueBySelector(*this, 15)) return nullptr;
    auto* p = new (std::nothrow) VsEffectPlugin(this, n);
    if (p) plugins.push_back(p);
    return p;
}

int32_t VsRecorderDevice::CreatePluginInstance(audio::PluginInterface** result, int32_t n, int16_t inputs,
                                               int16_t outputs) {
    if (result) *result = nullptr;
    // Only one input and one output are accepted; other layouts give -1 and a null result.
    if (!result || inputs != 1 || outputs != 1) return -1;
    *result = CreatePlugin(n);
    return *result ? 0 : -1;
}

int32_t VsRecorderDevice::DeletePlugin(audio::PluginInterface* plugin) {
    // The search is by address, so a pointer that is not in the list gives -1 and is not
    // dereferenced.
    auto it = std::find(plugins.begin(), plugins.end(), plugin);
    if (it == plugins.end()) return -1;
    // Still attached: the slot lets go first, so no later pass reaches the freed plug-in.
    for (VsEffectPlugin*& s : effect_slots)
        if (s == *it) s = nullptr;
    delete *it;
    plugins.erase(it);
    return 0;
}

int32_t VsRecorderDevice::ReleasePluginInstance(audio::PluginInterface* plugin) {
    return DeletePlugin(plugin);
}

int32_t VsRecorderDevice::AttachToBus(audio::PluginInterface* plugin, int16_t slot, int16_t) {
    auto it = std::find(plugins.begin(), plugins.end(), plugin);
    if (it == plugins.end() || slot < 0 || slot >= VsEffectSlotCount(*this)) return -1;
    VsEffectPlugin* p = *it;
    if (takes_neighbour(p->algorithm) && leading_slot(*this, slot))
        if (VsEffectPlugin* next = effect_slots[size_t(slot + 1)]) next->suspended = 1;
    if (!VsEffectAllowed(slot, p->algorithm)) return -1;
    size_t s = size_t(slot & 3);
    effect_slots[s] = p;
    // The slot number goes into the middle address byte, so slot 2 adds 0x200. This has to precede
    // SendAll, which writes to base.
    p->base = kVsEffectBase | uint32_t(s) << 8;
    VsEffectSettings& received = song.effects[s];
    // Settings already read from the recorder win over the plug-in's own. Otherwise the plug-in's
    // values go out now if the link is up, or wait for VsSendPendingEffects.
    if (received.algorithm >= 0) {
        p->Take(received.algorithm, received.values.data(), kVsEffectValues);
        received.algorithm = -1; // used
        p->send_pending = false;
    } else if (transfer_state > 0) {
        p->send_pending = false;
        p->SendAll();
    } else {
        p->send_pending = true;
    }
    return 0;
}

// The slot number alone decides what is detached. The plug-in stays in the plugins list until
// DeletePlugin, but SetParameter stops sending because it no longer finds it in a slot.
int32_t VsRecorderDevice::DetachFromBus(audio::PluginInterface*, int16_t slot) {
    if (slot < 0 || slot >= VsEffectSlotCount(*this)) return -1;
    VsEffectPlugin*& held = effect_slots[size_t(slot)];
    // Only an algorithm that took the neighbour's processor gives it back.
    if (held && takes_neighbour(held->algorithm) && leading_slot(*this, slot))
        if (VsEffectPlugin* next = effect_slots[size_t(slot + 1)]) next->suspended = 0;
    held = nullptr;
    return 0;
}

} // namespace mizar::hardware::vs
