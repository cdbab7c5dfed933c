/*
 * Declares the controls of an equaliser with a high shelf, a middle band and a low shelf, and
 * hands their current readings over as one ThreeSectionValues record. The order of the adds fixes
 * the order of the default list, while the readings are fetched by index constant and regrouped by
 * section.
 */
#include "plugins/effects/equalisers.h"

namespace mizar::plugins::effects {

CompactEqPlugin::CompactEqPlugin() {
    PluginSetIdentity(*this, "Garnet EQ", "GarnetEQ", kCompactEqId, 10, 0, 0, 0, "EQ");
}

void CompactEqPlugin::AddParameters() {
    FrontEndAddLinear(*this, "High Shelf", "HiShlf", "dB", -18.0f, 18.0f, 72, true);
    FrontEndAddFlags(*this, kGainParameterFlags);
    FrontEndAddFrequency(*this, "High Frequency", "HiFreq", "Hz", 1000.0f, 20000.0f, 20);
    FrontEndAddFrequency(*this, "Frequency", "MdFreq", "Hz", 50.0f, 10000.0f, 20);
    FrontEndAddFrequency(*this, "Q-Factor", "Mid Q", "", 0.7f, 4.0f, 4);
    FrontEndAddFlags(*this, kQParameterFlags);
    FrontEndAddLinear(*this, "Gain", "MdGain", "dB", -18.0f, 18.0f, 72, true);
    FrontEndAddFlags(*this, kGainParameterFlags);
    FrontEndAddLinear(*this, "Low Shelf", "LoShlf", "dB", -18.0f, 18.0f, 72, true);
    FrontEndAddFlags(*this, kGainParameterFlags);
    FrontEndAddFrequency(*this, "Low Frequency", "LoFreq", "Hz", 20.0f, 1000.0f, 20);
    // Entry 0 belongs to no parameter; the rest follow the adds above, so the middle band starts
    // at 1000 Hz with Q 0.7 and 0 dB.
    FrontEndSetDefaults(*this, "Flat", "Flat", {0, 0, 10000, 1000, 0.7f, 0, 0, 50});
}

ThreeSectionValues CompactEqPlugin::Values() const {
    // Frequency comes before gain in each section, and only the middle one adds Q, so this order
    // is not that of AddParameters.
    return {FrontEndValue(*this, kHighFrequency),
            FrontEndValue(*this, kHighShelf),
            FrontEndValue(*this, kFrequency),
            FrontEndValue(*this, kGain),
            FrontEndValue(*this, kQ),
            FrontEndValue(*this, kLowFrequency),
            FrontEndValue(*this, kLowShelf)};
}

BuiltinPlugin* CreateCompactEqPlugin() {
    return new CompactEqPlugin();
}

} // namespace mizar::plugins::effects
