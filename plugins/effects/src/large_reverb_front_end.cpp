/*
 * Holds what the large reverbs share: the kernel's lifetime, audio processing, reset and the room
 * shape graph. MakeAndConfigure has to run first, since processing and reset work through the
 * kernel it stores. On the panel side, AddGraph leaves the graph with a placeholder symmetry, and
 * PanelParameterChanged replaces it from the slider's position. PanelOpened triggers that update
 * by hand, so the display is right before any control has moved.
 */
#include "plugins/effects/large_reverbs.h"
#include "plugins/effects/modulation.h"
#include "plugins/effects/surface_graph.h"

#include "plugins/framework/panel/panel_factories.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/picture_view.h"

namespace mizar::plugins::effects {

namespace {
// No room shape is 10: the first room shape to arrive always renders.
constexpr float kUnsetSymmetry = 10.0f;
// The room shape slider counts from 0, the shapes from 3.
constexpr float kFirstRoomShape = 3.0f;
} // namespace

LargeReverbFrontEnd::LargeReverbFrontEnd(int32_t width, int32_t height, uint32_t slots,
                                         const LargeReverbLook& look)
    : EffectPanelPlugin(width, height, slots), look_(look) {}

// Frees the kernel ahead of the other members and the panel base.
LargeReverbFrontEnd::~LargeReverbFrontEnd() {
    kernel_.reset();
}

// MakeAndConfigure uses the result unchecked, so FrontEndOutOfMemory must not return. The kernel
// takes block_size at construction, which means it has to be set beforehand.
std::unique_ptr<LargeReverbKernel> LargeReverbFrontEnd::MakeKernel() {
    std::unique_ptr<LargeReverbKernel> k(new (std::nothrow) LargeReverbKernel(block_size));
    if (!k) FrontEndOutOfMemory();
    return k;
}

int32_t LargeReverbFrontEnd::MakeAndConfigure() {
    kernel_ = MakeKernel();
    return kernel_->LargeReverbKernelConfigure(input_channels, output_channels, sample_rate);
}

void LargeReverbFrontEnd::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

// True needs both a kernel and a zero answer from it; the base reset runs in either case.
bool LargeReverbFrontEnd::Reset(int32_t ignored) {
    const bool cleared = kernel_ && kernel_->LargeReverbKernelReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

void LargeReverbFrontEnd::PanelOpened() {
    PanelParameterChanged(kRoomShape, 0);
    PanelParameterChanged(kBalance, 0);
}

// A missing kernel does not count as mono, so the slider is placed then.
void LargeReverbFrontEnd::AddStereoBasis(widgets::View* back, int32_t x, int32_t y, int32_t id,
                                         int32_t text_id) {
    // A mono kernel has no stereo basis to show; the parameter stays and is still pushed.
    if (kernel_ && kernel_->inputChannels == 1)
        PanelAddImage(back, 0, x, y, "fx_graph_disable_03", 1);
    else
        PanelAddRangeSlider(this, PanelLink(), kStereoBasis, kStereoBasis, back, &Slots(), x, y, 3, id,
                            text_id);
}

void LargeReverbFrontEnd::AddGraph(widgets::View* back) {
    const SurfaceProperty plane[] = {
        {kSymmetry, look_.symmetry}, {kHeight, 0.97f},    {kInnerSize0, 0.19f}, {kInnerSize1, 1.0f},
        {kBorderSize0, -0.58f},      {kCenter1, 0.5f},    {kRotation, -36.0f},  {kProfilePar1, -1.0f},
        {kVertSheer, 0.5f},          {kHorSheer, -0.72f},
    };
    const SurfaceGraphSetup setup{look_.graph_id,
                                  look_.graph_x,
                                  look_.graph_y,
                                  look_.graph_w,
                                  look_.graph_h,
                                  {1, 1, 1, 1, 0, 0},
                                  look_.render_size,
                                  look_.graph_key,
                                  plane,
                                  int32_t(std::size(plane)),
                                  SurfaceLight{},
                                  graphics::ColorRgba(242, 120, 158, 255),
                                  true};
    graph_ = SurfaceGraphBuild(back, setup);
    // Overwrites the symmetry taken from the look. This line draws nothing, as the true shape
    // comes from the slider later.
    SurfaceGraphSet(*graph_, kSymmetry, kUnsetSymmetry);
}

void LargeReverbFrontEnd::PanelParameterChanged(int32_t parameter, int32_t) {
    if (parameter == kRoomShape) {
        const widgets::Control* c = PanelControlAt(uint32_t(look_.room_shape_slider));
        if (!c || !graph_) return;
        // Slider position 2 gives 2 + 3 = 5, and positions 0 to 4 cover shapes 3 to 7. Such small
        // whole numbers are exact in float, which makes the equality test below reliable.
        const float n = float(c->ControlGetValue(0)) + kFirstRoomShape;
        if (SurfaceGraphValue(graph_, kSymmetry) == n) return;
        SurfaceGraphSet(*graph_, kSymmetry, n);
        SurfaceGraphRender(*graph_);
    } else if (parameter == kBalance) {
        // The left text shows the early-reflection share, the bound one the reverb share.
        FrontEndShowComplement(*this, look_.balance_slider, look_.balance_label);
    }
}

} // namespace mizar::plugins::effects
