/*
 * Draws a tree of views into a port, parent before children, and refreshes parts of the window
 * from offscreen images so that a redraw arrives there in one piece. ViewDraw and ViewDrawRegion
 * walk the tree; at each view a setup step places origin and clip and decides whether its content
 * is drawn, then listeners may suppress the view's own drawing. ViewRedrawNow and ViewScrollArea
 * compose an area through ViewDrawArea into a cleared image, then show it, by a direct copy where
 * possible and otherwise through the window port. The composing image and its port are kept
 * between redraws and reused only while nobody else holds them.
 */
#include "graphics/blit.h"
#include "graphics/ports.h"
#include "widgets/core/image_port.h"
#include "widgets/core/panel_root.h"
#include "widgets/core/view.h"

#include "offscreen_reuse.h"

#include <cmath>

namespace mizar::widgets {

using graphics::GImage;
using graphics::ImageFormat;
using graphics::IntRect;
using graphics::RefPtr;

namespace {

// Drops fractions towards zero on all four edges: 10.9 becomes 10 and -0.5 becomes 0.
IntRect Truncated(const FloatRect& r) {
    return IntRect{int32_t(r.left), int32_t(r.top), int32_t(r.right), int32_t(r.bottom)};
}

// Tests for exactly equal edges, so a default rectangle with all edges 0 counts as empty but one
// with swapped edges does not.
bool Empty(const FloatRect& r) {
    return r.right == r.left || r.bottom == r.top;
}

// A transparent offscreen image for a panel area and a port whose base translation puts panel
// coordinates onto its pixels.
struct AreaImage {
    // Leaves image or port null when the area has no extent or a creation fails, so callers check
    // both before drawing.
    explicit AreaImage(const IntRect& area) : rect(area) {
        if (area.width() <= 0 || area.height() <= 0) return;
        // One image kept for the next area of the same size (a control's redraws while it is dragged),
        // taken only while nothing else holds it.
        static RefPtr<GImage>& kept = *new RefPtr<GImage>;
        // And its port, held by no one else, given back the state of a new one.
        static RefPtr<graphics::OffscreenPort>& keptPort = *new RefPtr<graphics::OffscreenPort>;
        // The kept port itself holds a reference to the kept image. An idle pair therefore shows a
        // count of 2 on the image, and an image without an idle port of its own must show 1. A
        // higher count means an earlier user still has it.
        const bool portFree =
            kept && keptPort && keptPort->RefCount() == 1 && keptPort->image.get() == kept.get();
        if (kept && kept->RefCount() == (portFree ? 2u : 1u) && kept->width == area.width() &&
            kept->height == area.height() && kept->format == ImageFormat::Bgra32) {
            image = kept;
            image->SetPosition(FloatPoint{0, 0});
        } else {
            try {
                image = graphics::GImageCreateFromRect(area, ImageFormat::Bgra32);
            } catch (const std::exception&) {
                image = nullptr;
            }
            if (!image) return;
            kept = image;
        }
        // A reused image still carries the previous drawing, and views need not cover every pixel,
        // so it is cleared each time.
        graphics::GImageFill(*image, graphics::Color{0, 0, 0, 0}, graphics::ChannelMask::All);
        port = detail::FreshOffscreenPort(keptPort, image);
        if (!port) return;
        // Shifts panel coordinates onto the image: with area.left at 40, panel x 45 lands on pixel
        // column 5.
        port->deviceOffset = FloatPoint{float(-area.left), float(-area.top)};
        port->SetPortOrigin(FloatPoint{0, 0});
    }
    IntRect rect;
    RefPtr<GImage> image;
    RefPtr<DrawPort> port;
};

// The same straight onto the window's pixels, the clip worked out by the view on a stand-in port
// as it would set it on the window's: false where the window port must draw it.
bool ShowAreaDirect(View& view, PluginPanelRoot& root, AreaImage& area) {
    // Returning true means the area is dealt with, even if nothing had to be shown; false sends
    // ShowArea on to the window port.
    if (view.root && (view.visibility != 2 || view.FrameEmpty())) return false;
    if (area.image->width != area.rect.width() || area.image->height != area.rect.height()) return false;
    // Kept for the program's life: the views only set its origin and clip.
    static DrawPort* const probe = graphics::GfxPortCreateOffscreen(nullptr);
    if (!probe) return false;
    const gui::Rect client = gui::GetClientRect(root.Window());
    probe->deviceOffset = FloatPoint{0, 0};
    probe->SetPortOrigin(FloatPoint{float(client.left), float(client.top)});
    // The probe still has the clip of its last use, and ViewSetupPort sets none while the root is
    // drawingAlone, so the client rectangle has to be put in first.
    probe->SetClipRect(
        FloatRect{float(client.left), float(client.top), float(client.right), float(client.bottom)});
    // The view has no visible part, so there is nothing to copy and the window port isn't needed
    // either.
    if (!view.ViewSetupPort(probe)) return true;
    return root.PluginWindowComposeNow(*area.image, area.rect.left, area.rect.top,
                                       probe->clipRegion.GetBox());
}

// Draws the composed area image into the window at its place.
void ShowArea(View& view, PluginPanelRoot& root, AreaImage& area) {
    if (ShowAreaDirect(view, root, area)) return;
    DrawPort* window = nullptr;
    if (!view.ViewAcquirePort(window)) return;
    // The release below runs whether or not setup succeeds, pairing each successful acquire.
    if (view.ViewSetupPort(window)) {
        // Setup moved the origin to the view's corner, but area.rect is in panel coordinates, so
        // the origin goes back to zero before the image is placed.
        window->SetPortOrigin(FloatPoint{0, 0});
        window->DrawImageRect(area.image.get(), area.rect.left, area.rect.top, 0, 0, area.rect.width(),
                              area.rect.height());
    }
    view.ViewReleasePort(window);
}

} // namespace

// Returns a port on the image in its initial state. The kept port is reused when its only
// reference is `kept` and it already draws on this very image; otherwise a new one is created and
// replaces it. Null comes back for a null image or a failed creation, and `kept` is then
// unchanged.
RefPtr<DrawPort> detail::FreshOffscreenPort(RefPtr<graphics::OffscreenPort>& kept,
                                            const RefPtr<GImage>& image) {
    if (!image) return nullptr;
    if (kept && kept->RefCount() == 1 && kept->image.get() == image.get()) {
        graphics::OffscreenPort& port = *kept;
        // Assigns just the AttributeSet base, which resets the drawing attributes while the port
        // stays tied to its image; offset, origin and regions are reset separately below.
        static_cast<graphics::AttributeSet&>(port) = graphics::AttributeSet();
        port.deviceOffset = FloatPoint{0, 0};
        port.SetPortOrigin(FloatPoint{0, 0});
        try {
            // Made again for every drag step: one region of the thread's takes each size in turn.
            thread_local graphics::GdiRegion whole;
            whole.SetRect(IntRect{0, 0, image->width, image->height});
            port.SetBoundsRegion(whole);
            port.SetClipRegion(whole);
            return RefPtr<DrawPort>(&port);
        } catch (const std::exception&) {
            // A new one below.
        }
    }
    graphics::OffscreenPort* fresh = graphics::GfxPortCreateOffscreen(image);
    if (!fresh) return nullptr;
    kept = fresh;
    return RefPtr<DrawPort>(fresh);
}

// Without a port nothing is drawn now; the frame is invalidated instead. Children are visited even
// when this view's own setup fails, since each child works out its own clip. Later children paint
// over earlier ones.
void View::ViewDraw(DrawPort* port) {
    if (visibility != 2 || FrameEmpty()) return;
    if (!port) {
        ViewInvalidateRect(FloatRect{});
        return;
    }
    if (ViewSetupPort(port)) ViewDrawContent(port);
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]) children[i]->ViewDraw(port);
}

// Places origin and clip for this view and returns false when nothing of it can show. A view
// without a root uses its plain frame; under a root the origin also includes the scroll offset, so
// a frame.left of 100 with an offset of -20 gives 80.
bool View::ViewSetupPort(DrawPort* port) {
    if (!port) return false;
    if (!root) {
        port->SetPortOrigin(FloatPoint{frame.left, frame.top});
        return port->SetClipRect(frame);
    }
    // The caller's clip stays in force here, which is why callers set one beforehand.
    if (root->drawingAlone) {
        port->SetPortOrigin(FloatPoint{frame.left + scrollOffset.x, frame.top + scrollOffset.y});
        return true;
    }
    FloatRect clip = visibleRect;
    if (parent && !RectIntersect(clip, visibleRect, parent->frame)) return false;
    if (!parent && Empty(clip)) return false;
    port->SetPortOrigin(FloatPoint{frame.left + scrollOffset.x, frame.top + scrollOffset.y});
    port->SetClipRect(clip);
    return true;
}

// One listener answering false is enough to skip the view's own drawing.
void View::ViewDrawContent(DrawPort* port) {
    if (ViewNotify(ViewEvent::DrawContent, port)) ViewOnDrawContent(port);
}

void View::ViewDrawRegion(ImagePort* port) {
    if (!port || visibility != 2 || FrameEmpty()) return;
    if (ViewSetupRegionPort(port)) ViewDrawRegionContent(port);
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]) children[i]->ViewDrawRegion(port);
}

// The counterpart of ViewSetupPort for an ImagePort, with a clip in whole pixels and no special
// case for drawingAlone.
bool View::ViewSetupRegionPort(ImagePort* port) {
    if (!port) return false;
    FloatRect clip = frame;
    FloatPoint origin{frame.left, frame.top};
    if (root) {
        clip = visibleRect;
        if (parent && !RectIntersect(clip, visibleRect, parent->frame)) return false;
        if (!parent && Empty(clip)) return false;
        origin = FloatPoint{frame.left + scrollOffset.x, frame.top + scrollOffset.y};
    }
    port->SetOrigin(origin);
    // The clip is given in panel coordinates, so the offset is zero while it is set and follows
    // the origin only afterwards.
    port->SetClipOffset(graphics::IntPoint{0, 0});
    port->SetClipRect(Truncated(clip));
    port->SetClipOffset(port->origin);
    return true;
}

void View::ViewDrawRegionContent(ImagePort* port) {
    if (ViewNotify(ViewEvent::DrawRegionContent, port)) ViewOnDrawRegionContent(port);
}

bool View::ViewAcquirePort(DrawPort*& out) {
    if (!root || visibility != 2 || FrameEmpty()) return false;
    return root->ViewAcquirePort(out);
}

// The caller's pointer is nulled even without a root, so it can't be used after release.
void View::ViewReleasePort(DrawPort*& port) {
    if (root) root->ViewReleasePort(port);
    port = nullptr;
}

// A null rect stands for this view's frame. The result is 0 without a root; callers here show the
// composed image only for a positive result.
int32_t View::ViewDrawArea(DrawPort* port, const FloatRect* rect, View* view, bool drawView) {
    return root ? root->ViewDrawArea(port, rect ? rect : &frame, view, drawView) : 0;
}

int32_t View::ViewDrawAreaRegion(ImagePort* port, const FloatRect* rect, View* view, bool drawView) {
    return root ? root->ViewDrawAreaRegion(port, rect ? rect : &frame, view, drawView) : 0;
}

// An empty rect asks for the whole frame, which is what ViewDraw relies on when it has no port.
void View::ViewInvalidateRect(const FloatRect& rect) {
    gui::HWND window = ViewGetWindowHandle();
    if (!window) return;
    const IntRect r = Truncated(Empty(rect) ? frame : rect);
    const gui::Rect area{r.left, r.top, r.right, r.bottom};
    gui::InvalidateRect(window, &area, false);
}

// Composes the area offscreen and then shows it. A null view means this one, and a null rect means
// that view's frame.
void View::ViewRedrawNow(const FloatRect* rect, View* view) {
    PluginPanelRoot* r = root ? root : AsRoot();
    if (!r) return;
    View* v = view ? view : this;
    const FloatRect area = rect ? *rect : v->frame;
    if (Empty(area)) return;
    AreaImage image(Truncated(area));
    if (!image.image || !image.port) {
        // With no image to compose in, the root gets the request with a null port.
        r->ViewDrawArea(nullptr, &area, v, true);
        return;
    }
    const int32_t drawn = ViewDrawArea(image.port.get(), &area, v, true);
    if (drawn > 0) ShowArea(*this, *r, image);
}

// `out` is null from the start and is set only after drawing finishes, so any early return hands
// back null.
graphics::RefPtr<GImage>& View::ViewRenderToImage(graphics::RefPtr<GImage>& out, int32_t format) {
    out = nullptr;
    // Rounds positive sizes up so a partly covered last pixel fits: 10.2 gives 11, 10 stays 10,
    // and -0.5 gives 0, which the check below rejects.
    auto up = [](float v) {
        const float t = std::trunc(v);
        return int32_t(t == v || v <= 0 ? t : t + 1);
    };
    const int32_t w = up(Width()), h = up(Height());
    if (w <= 0 || h <= 0) return out;
    RefPtr<GImage> image;
    try {
        image = graphics::GImageCreateSized(w, h, format);
    } catch (const std::exception&) {
        return out;
    }
    if (!image) return out;
    graphics::GImageFill(*image, graphics::Color{0, 0, 0, 0}, graphics::ChannelMask::All);
    RefPtr<DrawPort> port = graphics::GfxPortOpenOffscreen(image);
    if (!port) return out;
    // Brings the view's corner to pixel 0,0: a frame.left of 30 is cancelled by an offset of -30.
    port->deviceOffset = FloatPoint{-frame.left, -frame.top};
    port->SetPortOrigin(FloatPoint{0, 0});
    ViewDraw(port.get());
    out = image;
    return out;
}

// Scrolls, then moves the pixels already in the window by the distance ViewScroll reports in
// delta, which need not equal dx and dy, and redraws just the uncovered strips. Without blit only
// the scroll happens.
void View::ViewScrollArea(uint32_t scrollFlags, int32_t dx, int32_t dy, bool blit) {
    FloatPoint delta;
    ViewScroll(ScrollRequest{scrollFlags, dx, dy, 0}, delta);
    if (!blit) return;
    const int32_t idx = SaturatingInt(delta.x), idy = SaturatingInt(delta.y);
    const IntRect v = Truncated(visibleRect);
    if (idx == 0 && idy == 0) return;
    // Widened to 64 bits because the absolute value of the lowest int32_t doesn't fit in 32. A
    // move exactly as long as the visible extent passes: the copied span is then empty and the
    // strip covers everything.
    if (std::abs(int64_t(idx)) > v.width() || std::abs(int64_t(idy)) > v.height()) return;
    PluginPanelRoot* r = root ? root : AsRoot();
    if (!r) return;
    // Source and destination ranges along one axis, and the strip the move uncovers.
    auto axis = [](int32_t d, int32_t lo, int32_t hi, int32_t& srcLo, int32_t& srcHi, int32_t& dstLo,
                   int32_t& expLo, int32_t& expHi) {
        // For lo 10, hi 110 and d 30, the source is 10 to 80, the destination starts at 40 and the
        // strip is 10 to 40.
        if (d > 0) {
            srcLo = lo, srcHi = hi - d, dstLo = lo + d, expLo = lo, expHi = lo + d;
        } else if (d < 0) {
            // For the same span and d -30, the source is 40 to 110, the destination starts at 10
            // and the strip is 80 to 110.
            srcLo = lo - d, srcHi = hi, dstLo = lo, expLo = hi + d, expHi = hi;
        } else {
            srcLo = lo, srcHi = hi, dstLo = lo, expLo = lo, expHi = hi;
        }
    };
    int32_t sx0, sx1, dx0, ex0, ex1, sy0, sy1, dy0, ey0, ey1;
    axis(idx, v.left, v.right, sx0, sx1, dx0, ex0, ex1);
    axis(idy, v.top, v.bottom, sy0, sy1, dy0, ey0, ey1);
    const FloatRect source{float(sx0), float(sy0), float(sx1), float(sy1)};
    const FloatRect destination{float(dx0), float(dy0), float(dx0 + (sx1 - sx0)), float(dy0 + (sy1 - sy0))};
    // The copy must precede the strip redraws, because it reads pixels still at their old
    // positions.
    r->PluginRootCopyPixels(destination, source, this);
    // Both uncovered strips are redrawn when the move is diagonal.
    std::vector<FloatRect> strips;
    // Each strip spans the full other axis, so after a diagonal move the two overlap in one
    // corner, which is drawn twice.
    if (idx != 0) strips.push_back(FloatRect{float(ex0), float(v.top), float(ex1), float(v.bottom)});
    if (idy != 0) strips.push_back(FloatRect{float(v.left), float(ey0), float(v.right), float(ey1)});
    for (const FloatRect& exposed : strips) {
        if (Empty(exposed)) continue;
        AreaImage image(Truncated(exposed));
        if (!image.image || !image.port) {
            r->ViewDrawArea(nullptr, &exposed, this, true);
            continue;
        }
        if (ViewDrawArea(image.port.get(), &exposed, this, true) > 0) ShowArea(*this, *r, image);
    }
}

} // namespace mizar::widgets
