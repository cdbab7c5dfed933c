/*
 * Offers an equaliser with five controls, whose shelf corners are constants instead of parameters.
 * Values fills the same three-section record as an equaliser with adjustable corners would.
 */
#include "plugins/effects/equalisers.h"

namespace mizar::plugins::effects {

DjEqPlugin::DjEqPlugin() {
    PluginSetIdentity(*this, "DJ EQ", "DJ EQ", kDjEqId, 10, 0, 0, 0, "EQ");
}

void DjEqPlugin::AddParameters() {
    // The gain range is uneven, with more cut than boost: 48 dB in 96 steps is 0.5 dB each, and 0
    // dB falls on step 60.
    FrontEndAddLinear(*this, "High Shelf", "HiShlf", "dB", -30.0f, 18.0f, 96, true);
    FrontEndAddFrequency(*this, "Frequency", "Freq", "Hz", 50.0f, 10000.0f, 20);
    FrontEndAddFrequency(*this, "Q-Factor", "Q", "", 0.7f, 4.0f, 4);
    FrontEndAddLinear(*this, "Gain", "Gain", "dB", -30.0f, 18.0f, 96, true);
    FrontEndAddLinear(*this, "Low Shelf", "LoShlf", "dB", -30.0f, 18.0f, 96, true);
    FrontEndSetDefaults(*this, "Flat", "Flat", {0, 0, 1000, 0.7f, 0, 0});
}

ThreeSectionValues DjEqPlugin::Values() const {
    return {kHighCornerHz,
            FrontEndValue(*this, kHighShelf),
            FrontEndValue(*this, kFrequency),
            FrontEndValue(*this, kGain),
            FrontEndValue(*this, kQ),
            kLowCornerHz,
            FrontEndValue(*this, kLowShelf)};
}

BuiltinPlugin* CreateDjEqPlugin() {
    return new DjEqPlugin();
}

} // namespace mizar::plugins::effects
