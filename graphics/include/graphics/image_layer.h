#pragma once
// A drawable group of placed images, each with its own rectangle and transfer: drawing reads the
// port's pixels under the layer back, composes every item into that copy in order and draws the
// result, so items with blending transfers mix with what is already there. Stored as 'ILAY'
// with one 'IINF' record per item.
#include "graphics/image.h"
#include "graphics/pixel_transfer.h"

#include <list>

namespace mizar::graphics {

constexpr uint32_t kImageLayerTag = 0x494c4159;     // 'ILAY'
constexpr uint32_t kImageLayerItemTag = 0x49494e46; // 'IINF'

struct ImageLayerItem {
    ImageLayerItem() = default;
    // The image's size at (0, 0), with the image's own paint transfer.
    explicit ImageLayerItem(RefPtr<GImage> image);
    void Reset();

    IntRect rect;
    PixelTransfer transfer;
    RefPtr<GImage> image;
};

class ImageLayer : public GraphicObject {
public:
    ImageLayer();
    ImageLayer(const ImageLayer& other);
    ImageLayer& operator=(const ImageLayer&) = delete;
    ~ImageLayer() override = default;

    void DoSetPosition(FloatPoint origin) override;
    void DrawContent(DrawPort* port) override;
    void ComputeLocalBounds() override;

    void AddItem(const ImageLayerItem& item);
    void RemoveAllItems();

    std::list<ImageLayerItem> items;
    uint32_t itemCount = 0;
    FloatPoint position;
};

// The union of the item rectangles (empty ones left out), left/right and top/bottom in order.
FloatRect ImageLayerUnion(const ImageLayer& layer);
// Everything of the other layer: its object part, its items (sharing their images) and position.
void ImageLayerCopyFrom(ImageLayer& layer, const ImageLayer& other);
void ImageLayerWrite(ByteStream& stream, ImageLayer& layer);
// Item counts are checked against the bytes left; a bad record raises, items read before stay.
void ImageLayerRead(ByteStream& stream, ImageLayer& layer);
void ImageLayerItemWrite(ByteStream& stream, const ImageLayerItem& item);
void ImageLayerItemRead(ByteStream& stream, ImageLayerItem& item);

} // namespace mizar::graphics
