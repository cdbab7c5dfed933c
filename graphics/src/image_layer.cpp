/*
 * Holds a list of images, each with its own rectangle and transfer, that is moved, drawn and
 * streamed as one graphic object. Adding or clearing items changes the list, its stored count and
 * the dirty flag together, and the union of the item rectangles becomes the local bounds. Drawing
 * composes the images over a copy of the target's pixels and puts the result back in one step.
 * Writing and reading follow the same order field by field, so a change to one needs the matching
 * change in the other.
 */
#include "graphics/image_layer.h"

#include "graphics/attribute_records.h"
#include "graphics/blit.h"
#include "graphics/draw_port.h"
#include "record_io.h"

#include <algorithm>

namespace mizar::graphics {

ImageLayerItem::ImageLayerItem(RefPtr<GImage> im) : image(std::move(im)) {
    if (image) {
        rect = IntRect{0, 0, image->width, image->height};
        transfer = image->paintTransfer;
    }
}

void ImageLayerItem::Reset() {
    image.reset();
    rect = IntRect{};
    transfer.mode = TransferMode::Over;
}

ImageLayer::ImageLayer() = default;

ImageLayer::ImageLayer(const ImageLayer& other) : GraphicObject(other) {
    items = other.items;
    itemCount = other.itemCount;
    position = other.position;
}

// Each image gets the same absolute origin, so the images keep no offsets from one another.
void ImageLayer::DoSetPosition(FloatPoint origin) {
    position = origin;
    for (ImageLayerItem& item : items)
        if (item.image) item.image->SetPosition(origin);
}

// A rectangle of zero width or height does not stretch the union: {0, 0, 10, 10}, {50, 50, 50, 50}
// and {5, 5, 20, 8} give {0, 0, 20, 10}.
FloatRect ImageLayerUnion(const ImageLayer& layer) {
    IntRect running;
    bool first = true;
    for (const ImageLayerItem& item : layer.items) {
        const IntRect& r = item.rect;
        if (first) {
            running = r;
            first = false;
            continue;
        }
        const bool runningEmpty = running.left == running.right || running.top == running.bottom;
        const bool itemEmpty = r.left == r.right || r.top == r.bottom;
        if (runningEmpty && itemEmpty)
            running = IntRect{};
        else if (runningEmpty)
            running = r;
        else if (!itemEmpty)
            running = IntRect{std::min(running.left, r.left), std::min(running.top, r.top),
                              std::max(running.right, r.right), std::max(running.bottom, r.bottom)};
    }
    // The emptiness test looks only for equal sides, so a rectangle with reversed sides can get
    // this far: a lone {10, 0, 0, 5} leaves as {0, 0, 10, 5}.
    if (running.left > running.right) std::swap(running.left, running.right);
    if (running.top > running.bottom) std::swap(running.top, running.bottom);
    return FloatRect{float(running.left), float(running.top), float(running.right), float(running.bottom)};
}

void ImageLayer::ComputeLocalBounds() {
    localBounds = ImageLayerUnion(*this);
}

void ImageLayer::DrawContent(DrawPort* target) {
    if (!target) return;
    const FloatRect bounds = Bounds();
    // The images are drawn over what the target already shows, so places they do not cover keep
    // their background when the copy goes back.
    RefPtr<GImage> copy = target->ReadImage(bounds, ImageFormat::DibBgra32);
    if (!copy) return;
    const float ox = bounds.left, oy = bounds.top;
    for (ImageLayerItem& item : items) {
        if (!item.image) continue;
        item.image->MoveByXY(ox, oy);
        GImageDrawImage(*item.image, copy);
        // Undoes the shift after each draw; otherwise the image would drift by the bounds' corner
        // at every redraw.
        item.image->MoveByXY(-ox, -oy);
    }
    copy->Draw(target);
}

void ImageLayer::AddItem(const ImageLayerItem& item) {
    items.push_back(item);
    // The count is written to streams as the number of item records, so it has to move with the
    // list.
    ++itemCount;
    flags |= kGraphicDirty;
}

void ImageLayer::RemoveAllItems() {
    items.clear();
    itemCount = 0;
    flags |= kGraphicDirty;
}

void ImageLayerCopyFrom(ImageLayer& layer, const ImageLayer& other) {
    if (&layer == &other) return;
    layer.SetAttributesFrom(other);
    // Set after SetAttributesFrom, so that the other layer's flags are the ones that stand.
    layer.flags = other.flags;
    layer.localBounds = other.localBounds;
    layer.deviceBounds = other.deviceBounds;
    layer.transform = other.transform;
    layer.inverse = other.inverse;
    layer.drawRect = other.drawRect;
    layer.items = other.items;
    layer.itemCount = other.itemCount;
    layer.position = other.position;
}

void ImageLayerItemWrite(ByteStream& s, const ImageLayerItem& item) {
    WriteU32(s, kImageLayerItemTag);
    WriteU32(s, 4);
    StreamWriteIntRect(s, item.rect);
    WriteTransferRecord(s, item.transfer);
    // Tells the reader whether an image record follows; an item without an image ends with this
    // byte.
    const uint8_t hasImage = item.image ? 1 : 0;
    s.WriteValue(&hasImage, 1);
    if (item.image) GImageWrite(s, *item.image);
}

void ImageLayerItemRead(ByteStream& s, ImageLayerItem& item) {
    item.Reset();
    RecordExpect(s, kImageLayerItemTag, 4, 4);
    RecordNeed(s, 16);
    StreamReadIntRect(s, item.rect);
    ReadTransferRecord(s, &item.transfer);
    uint8_t hasImage = 0;
    if (!StreamReadBlock(s, &hasImage, 1)) GfxThrowSystemError(kGfxErrorFail);
    if (hasImage == 1) {
        // GImageRead fills an image that exists already, so a 1 × 1 one is made for it. The item
        // takes it only once the read has returned.
        RefPtr<GImage> image = GImageCreateSized(1, 1, ImageFormat::Bgra32);
        if (!image) GfxThrowAllocationError();
        GImageRead(s, *image);
        item.image = std::move(image);
    }
}

void ImageLayerWrite(ByteStream& s, ImageLayer& layer) {
    layer.Write(s);
    WriteU32(s, kImageLayerTag);
    WriteU32(s, 1);
    WriteU32(s, layer.itemCount);
    for (const ImageLayerItem& item : layer.items)
        ImageLayerItemWrite(s, item);
}

// The fewest bytes an item record takes: tag, version, rectangle, the transfer record's tag,
// version and fields, and the has-image byte.
constexpr uint32_t kMinItemRecordBytes = 8 + 16 + 8 + 1;

void ImageLayerRead(ByteStream& s, ImageLayer& layer) {
    layer.Read(s);
    layer.RemoveAllItems();
    RecordExpect(s, kImageLayerTag, 1, 1);
    const uint32_t count = RecordU32(s);
    // Multiplied in 64 bits: a count of 130,150,525 needs 4,294,967,325 bytes, which 32 bits would
    // wrap to 29 and let through.
    RecordNeed(s, uint64_t(count) * kMinItemRecordBytes);
    for (uint32_t i = 0; i < count; ++i) {
        ImageLayerItem item;
        ImageLayerItemRead(s, item);
        layer.AddItem(item);
    }
}

} // namespace mizar::graphics
