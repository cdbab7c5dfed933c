// Reference counts, counted pointers, attributes and the graphic object's bounds and draw protocol.
#include "graphics/draw_port.h"
#include "graphics/engine.h"
#include "graphics/graphic_object.h"
#include "graphics/image.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mizar::graphics;

namespace {

// Counts destructor runs in an int that belongs to the test, because the object itself can no
// longer be asked once it is gone. The int must outlive the object.
struct Tracked : RefCounted {
    explicit Tracked(int* deaths) : deaths(deaths) {}
    ~Tracked() override { ++*deaths; }
    int* deaths;
};

TEST(GfxRefCount, ReleaseDestroysAtZeroEvenWithoutAReference) {
    int deaths = 0;
    auto* a = new Tracked(&deaths);
    EXPECT_EQ(a->RefCount(), 0u);
    // A new object starts at zero references. Releasing it in that state destroys it rather than
    // wrapping the count, and the result true means that the pointer is now dead.
    EXPECT_TRUE(a->Release());
    EXPECT_EQ(deaths, 1);

    // The last reference's release destroys: a RefPtr over a new object frees it.
    auto* b = new Tracked(&deaths);
    b->AddRef();
    b->AddRef();
    // False means that the object lives on, so its count may still be read; after the true below
    // it may not.
    EXPECT_FALSE(b->Release());
    EXPECT_EQ(b->RefCount(), 1u);
    EXPECT_EQ(deaths, 1);
    EXPECT_TRUE(b->Release());
    EXPECT_EQ(deaths, 2);
}

TEST(GfxRefCount, RefPtrCountsCopiesAndIgnoresSelfAssignment) {
    int deaths = 0;
    {
        // The inner block ends the life of the pointers, so the death count after it sees their
        // final releases.
        RefPtr<Tracked> p(new Tracked(&deaths));
        EXPECT_EQ(p->RefCount(), 1u);
        RefPtr<Tracked> q = p;
        EXPECT_EQ(p->RefCount(), 2u);
        q = p; // the same object
        auto& alias = q;
        // The alias makes source and target the very same RefPtr, whereas the line before used two
        // pointers to one object. In both cases the count must end at 2.
        q = alias; // the same RefPtr
        EXPECT_EQ(p->RefCount(), 2u);
        RefPtr<Tracked> other(new Tracked(&deaths));
        // q gives up the first object, whose count falls to 1, and shares the second, whose count
        // rises to 2.
        q = other;
        EXPECT_EQ(p->RefCount(), 1u);
        EXPECT_EQ(other->RefCount(), 2u);
        // A move hands the reference over: the count stays at 2, held by q and moved, and the
        // source is left empty.
        RefPtr<Tracked> moved = std::move(other);
        EXPECT_EQ(moved->RefCount(), 2u);
        EXPECT_FALSE(other);
    }
    EXPECT_EQ(deaths, 2);
}

// Records painted pixels and ignores the other drawing calls. The colour is stored by value, as
// the pointer is not known to stay valid after the call.
struct RecordingPort : DrawPort {
    struct Plot {
        int32_t x, y;
        Color c;
    };
    std::vector<Plot> plots;
    void PlotPaintPixel(int32_t x, int32_t y, const Color* c) override { plots.push_back({x, y, *c}); }
    void PlotStrokePixel(int32_t, int32_t, const Color*) override {}
    void DrawImageRect(GImage*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void DrawImage(GImage*) override {}
    RefPtr<GImage> ReadImage(const FloatRect&, int32_t) override { return nullptr; }
    void ReadPixel(int32_t, int32_t, Color&) override {}
    void DrawTextAt(int32_t, int32_t, const char*) override {}
};

// Counts calls, and lets a test choose through answer whether Prepare accepts. The colour carries
// its own coordinates in red and green, so a plotted pixel shows where the gradient was sampled;
// the alpha is fixed at 200.
struct CountingGradient : Gradient {
    int prepared = 0, finished = 0;
    bool answer = true;
    bool Prepare(const IntRect&) override {
        ++prepared;
        return answer;
    }
    void Finish(const IntRect&) override { ++finished; }
    Color ColorAt(int32_t x, int32_t y) const override { return ColorRgba(uint8_t(x), uint8_t(y), 0, 200); }
};

// A content hook that records what the protocol did.
struct Probe : GraphicObject {
    int drawn = 0;
    DrawPort* seen = nullptr;
    void DrawContent(DrawPort* p) override {
        ++drawn;
        // Copies the object's own port member while the content runs, since Draw resets it to null
        // before returning.
        seen = port;
        EXPECT_EQ(p, port);
    }
    // Gives the probe a box 10 wide and 4 high with its top left corner at the origin, from which
    // the expected bounds below follow.
    void DoSetPosition(FloatPoint o) override { localBounds = FloatRect{o.x, o.y, o.x + 10, o.y + 4}; }
};

TEST(GfxGraphicObject, ConstructionAndDefaults) {
    GraphicObject o;
    EXPECT_TRUE(o.Dirty());
    EXPECT_EQ(o.strokeStyle, DefaultStroke().strokeStyle);
    EXPECT_EQ(o.textAlignment, 5u);
    // A plain object keeps the sentinel; the identity maps it to the inverted extent.
    const FloatRect& device = o.DeviceBounds();
    EXPECT_FALSE(o.Dirty());
    // The box is rebuilt from the smallest and largest mapped coordinates, so a left of 1e9 and a
    // right of -1e9 change places.
    EXPECT_EQ(device.left, -1.0e9f);
    EXPECT_EQ(device.top, -1.0e9f);
    EXPECT_EQ(device.right, 1.0e9f);
    EXPECT_EQ(device.bottom, 1.0e9f);
    EXPECT_EQ(o.Bounds().left, 1.0e9f);

    GfxEngineStartup(nullptr, "", nullptr, nullptr, nullptr, nullptr);
    // Defaults are taken at construction, so a new object is made after startup to see the
    // engine's values.
    GraphicObject started;
    EXPECT_EQ(started.strokeWidth, 1.0f);
    EXPECT_EQ(started.strokeStyle, 0u);
    EXPECT_EQ(started.paintEnabled, 0u);
    EXPECT_EQ(started.textColor, ColorBlack);
    EXPECT_EQ(started.textSecondColor, ColorWhite);
    EXPECT_EQ(started.textSize, 11.0f);
}

TEST(GfxGraphicObject, SettersAndCopies) {
    GraphicObject o;
    o.SetPaintColor(ColorRgb(1, 2, 3));
    // Setting a colour also switches paint on. Disabling it afterwards keeps the colour.
    EXPECT_EQ(o.paintEnabled, 1u);
    o.DisablePaint();
    EXPECT_EQ(o.paintColor, ColorRgb(1, 2, 3));
    o.SetStrokeAlpha(9);
    o.SetStrokeChannelMask(8);
    o.SetStrokeTransferMode(TransferMode::Multiply);
    EXPECT_EQ(o.strokeTransfer.alpha, 9);
    EXPECT_EQ(o.strokeTransfer.channels, 8);
    EXPECT_EQ(o.strokeTransfer.mode, TransferMode::Multiply);
    o.SetTextColor(ColorRgb(5, 5, 5));
    o.SecondColorFromFirst();
    EXPECT_EQ(o.textSecondColor, ColorRgb(5, 5, 5));
    RefPtr<Gradient> g(new CountingGradient);
    o.SetStrokeGradient(g);
    o.SetName("knob");
    Matrix3 m;
    MatrixTranslateXY(m, 3, 4);
    o.Transform(m, true);

    GraphicObject copy(o);
    // The three holders are g, the object and its copy: copying shares the gradient instead of
    // cloning it.
    EXPECT_EQ(g->RefCount(), 3u);
    EXPECT_EQ(copy.name, "knob");
    EXPECT_EQ(copy.strokeTransfer.alpha, 9);
    // The translation sits in elements 2 and 5 of the matrix, and the inverse holds the same
    // amounts negated.
    EXPECT_EQ(copy.transform.m[2], 3);
    EXPECT_EQ(copy.inverse.m[5], -4);
    EXPECT_EQ(copy.localBounds.left, 1.0e9f);
    EXPECT_EQ(copy.flags, o.flags);

    GraphicObject other;
    other.SetAttributesFrom(o);
    // Taking over attributes leaves the target dirty, so its device bounds are computed anew when
    // next asked for.
    EXPECT_TRUE(other.Dirty());
    EXPECT_EQ(other.strokeGradient.get(), g.get());
    EXPECT_EQ(other.name, ""); // names are not attributes of a draw
}

TEST(GfxGraphicObject, PositionBoundsAndTransform) {
    Probe p;
    p.SetPosition(FloatPoint{5, 6});
    EXPECT_FALSE(p.Dirty());
    EXPECT_EQ(p.Origin().x, 5);
    // The box moves from (5, 6) to (7, 5), and the integer step below brings it to (8, 6), with
    // its right edge at 18.
    p.MoveByXY(2, -1);
    EXPECT_EQ(p.Bounds().left, 7);
    EXPECT_EQ(p.Bounds().top, 5);
    p.MoveBy(IntPoint{1, 1});
    EXPECT_EQ(p.Origin().x, 8);
    Matrix3 scale;
    MatrixScale(scale, 2, 2);
    p.Transform(scale, true);
    // The scale maps the edges 8 and 18 to 16 and 36. The local box is untouched, so resetting the
    // transform brings 18 back.
    EXPECT_EQ(p.DeviceBounds().left, 16);
    EXPECT_EQ(p.DeviceBounds().right, 36);
    EXPECT_EQ(p.inverse.m[0], 0.5f);
    p.ResetTransform(true);
    EXPECT_EQ(p.DeviceBounds().right, 18);
}

TEST(GfxGraphicObject, DrawProtocol) {
    Probe p;
    p.Draw(nullptr);
    EXPECT_EQ(p.drawn, 0);

    RecordingPort port;
    p.SetPosition(FloatPoint{0, 0});
    p.SetStrokeWidth(0.0f);
    p.SetPaintColor(ColorRgb(9, 9, 9));
    p.Draw(&port);
    EXPECT_EQ(p.drawn, 1);
    EXPECT_EQ(p.seen, &port);
    EXPECT_EQ(p.port, nullptr);
    EXPECT_EQ(port.paintColor, ColorRgb(9, 9, 9)); // the attributes travel into the port
    // The box runs from 0 to 10. Even with a stroke width of 0 the draw rectangle reaches one unit
    // further left and two further right.
    EXPECT_EQ(p.drawRect.left, -1);
    EXPECT_EQ(p.drawRect.right, 12);

    // A transfer that refuses the rectangle stops the content, and EndDraw with it.
    auto* g = new CountingGradient;
    // The reference held here keeps the gradient alive for reading its counters through the raw
    // pointer.
    RefPtr<Gradient> hold(g);
    p.SetPaintGradient(hold);
    p.SetPaintTransferMode(TransferMode::Tint);
    p.Draw(&port);
    EXPECT_EQ(p.drawn, 1);
    EXPECT_EQ(g->prepared, 0); // not asked after a refusal
    EXPECT_EQ(g->finished, 0);

    // Disabled paint skips its transfer, but the gradient is still prepared.
    p.DisablePaint();
    p.Draw(&port);
    EXPECT_EQ(p.drawn, 2);
    EXPECT_EQ(g->prepared, 1);
    EXPECT_EQ(g->finished, 1);
    // The transfer is still skipped, so this time it is the gradient's refusal that stops the
    // content.
    g->answer = false;
    p.Draw(&port);
    EXPECT_EQ(p.drawn, 2);
}

TEST(GfxGraphicObject, PaintSpanAndPixel) {
    Probe p;
    RecordingPort port;
    p.SetPaintColor(ColorRgba(10, 20, 30, 255));
    // Spans are painted outside Draw here, so the port is set by hand. It is cleared at the end
    // because port is destroyed before p.
    p.port = &port;
    // Both ends of a span are included: 5 to 4 is empty, 4 to 4 is one pixel and 3 to 5 is three.
    p.PaintSpan(5, 4, 0);
    EXPECT_TRUE(port.plots.empty());
    p.PaintSpan(4, 4, 2);
    ASSERT_EQ(port.plots.size(), 1u);
    EXPECT_EQ(port.plots[0].x, 4);
    port.plots.clear();
    p.PaintPixel(1, 1, 255);
    p.PaintPixel(1, 1, 0);
    // 384 & 255 leaves 128, which becomes the alpha of the plotted pixel.
    p.PaintPixel(1, 1, 256 + 128); // the low 8 bits of the coverage
    EXPECT_EQ(port.plots[0].c.alpha, 255);
    EXPECT_EQ(port.plots[1].c.alpha, 0);
    EXPECT_EQ(port.plots[2].c.alpha, 128);
    p.SetPaintGradient(RefPtr<Gradient>(new CountingGradient));
    port.plots.clear();
    p.PaintSpan(3, 5, 7);
    ASSERT_EQ(port.plots.size(), 3u);
    EXPECT_EQ(port.plots[2].c, ColorRgba(5, 7, 0, 200));
    // The coverage replaces the gradient's alpha of 200. Multiplying the two would give about 60
    // instead of 77.
    p.PaintPixel(2, 3, 77);
    EXPECT_EQ(port.plots.back().c, ColorRgba(2, 3, 0, 77));
    p.port = nullptr;
}

TEST(GfxGraphicObject, GroupDrawsAndBoundsItsChildren) {
    Probe a, b;
    GraphicGroup group;
    group.children = {&a, &b};
    Matrix3 move;
    MatrixTranslateXY(move, 4, 5);
    group.Transform(move, true);
    // The children have no position yet, so the group's own box is empty at zero instead of
    // keeping the sentinel. The translation then places that point at (4, 5) on the device.
    EXPECT_EQ(group.Bounds().left, 0);
    EXPECT_EQ(group.Bounds().right, 0);
    EXPECT_EQ(group.DeviceBounds().left, 4);
    EXPECT_EQ(group.DeviceBounds().bottom, 5);
    group.SetPosition(FloatPoint{50, 50}); // a group does not move
    EXPECT_EQ(group.Bounds().left, 0);
    RecordingPort port;
    group.Draw(&port);
    EXPECT_EQ(a.drawn, 1);
    EXPECT_EQ(b.drawn, 1);
}

} // namespace
