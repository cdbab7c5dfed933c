/*
 * Turns the general drive stage into one particular distortion by supplying a table of looks and
 * the kernel to use. All behaviour, from the parameters to the moving surface, comes from
 * DriveStagePlugin.
 */
#include "plugins/effects/distortions.h"

namespace mizar::plugins::effects {

namespace {
// The values are matched to the fields by position alone, so a change in the order of
// DriveStageLook has to be repeated here. Drive reaches 50 dB in 100 steps, half a decibel each.
const DriveStageLook kDistortion{"Distortion",
                                 "Dist",
                                 kDistortionId,
                                 2007,
                                 107,
                                 50.0f,
                                 100,
                                 "fx_back_distortion",
                                 3,
                                 DistortionPlugin::kToneKnob,
                                 0.72f,
                                 0.72f,
                                 0.92f,
                                 0.32f,
                                 graphics::ColorRgba(242, 120, 158, 255)};
} // namespace

DistortionPlugin::DistortionPlugin() : DriveStagePlugin(kDistortion) {}

std::unique_ptr<DistortionStage> DistortionPlugin::MakeKernel() {
    return FrontEndMakeKernel<DistortionStage>(*this);
}

BuiltinPlugin* CreateDistortionPlugin() {
    return new DistortionPlugin();
}

} // namespace mizar::plugins::effects
