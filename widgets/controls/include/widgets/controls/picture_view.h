#pragma once
// The plain picture of a panel: an image loaded by key drawn at the view's top-left, with an
// optional second picture (state 1) while the view is disabled. Its size hints are the picture's.
#include "graphics/attributes.h"
#include "widgets/core/appearance.h"
#include "widgets/core/view.h"

namespace mizar::widgets {

class PictureView : public View, public Appearance {
public:
    // Raises the engine's resource error for a key no library knows, its system error when the
    // picture is still missing; no view is made then.
    PictureView(View* parent, const ViewPlacement& placement, const char* key, int32_t resource = 0,
                int32_t placementMode = 0, int32_t unused = 0);

    float ViewGetSizeAWidth() override { return PictureWidth(); }
    float ViewGetSizeBWidth() override { return PictureWidth(); }
    float ViewGetSizeCWidth() override { return PictureWidth(); }
    float ViewGetSizeAHeight() override { return PictureHeight(); }
    float ViewGetSizeBHeight() override { return PictureHeight(); }
    float ViewGetSizeCHeight() override { return PictureHeight(); }
    void ViewOnDrawRegionContent(ImagePort* port) override;
    void ViewOnDrawContent(DrawPort* port) override;
    // A panel scale reaches the pictures as a float broadcast.
    void ViewOnBroadcastFloat(float factor) override { AppearanceScaleImages(factor); }

    // The picture drawn now: state 0 while enabled, else state 1 when there is one.
    graphics::GImage* PictureViewPick() const;

    int32_t placementMode = 0;
    graphics::PaintAttr paint;

private:
    float PictureWidth() const;
    float PictureHeight() const;
};

} // namespace mizar::widgets
