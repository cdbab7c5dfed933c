#include "plugins/effects/distortions.h"

namespace mizar::plugins::effects {

namespace {
const DriveStageLook kOverdrive{"Overdrive",
                                "Overdrive",
                                kOverdriveId,
                                2008,
                                108,
                                24.0f,
                                96,
                                "fx_back_overdrive",
                                2,
                                OverdrivePlugin::kToneKnob,
                                0.7f,
                                0.64f,
                                0.88f,
                                0.28f,
                                graphics::ColorRgba(54, 201, 49, 255)};
} // namespace

OverdrivePlugin::OverdrivePlugin() : DriveStagePlugin(kOverdrive) {}

std::unique_ptr<DistortionStage> OverdrivePlugin::MakeKernel() {
    return FrontEndMakeKernel<OverdriveStage>(*this);
}

BuiltinPlugin* CreateOverdrivePlugin() {
    return new OverdrivePlugin();
}

} // namespace mizar::plugins::effects
