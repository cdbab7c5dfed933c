// The font list, the built-in bitmap font and its stream reader, and system fonts.
#include "graphics/attribute_records.h"
#include "graphics/bitmap_font.h"
#include "graphics/blit.h"
#include "graphics/builtin_items.h"
#include "graphics/exceptions.h"
#include "graphics/ports.h"
#include "graphics/stream.h"
#include "graphics/system_font.h"
#include "platform/core/last_error.h"
#include "png_output.h"
#include "testsupport/checkout_paths.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace mizar::graphics;

namespace {

// Checks fonts on three sides: the process-wide font list and the identifiers it hands out, the
// built-in bitmap font with its stream reader, and system fonts measured and drawn through a
// device context. The fixture empties the shared list around each test, so identifiers start
// afresh. Drawing and measuring tests load their own copy of the bitmap font, which lets them
// alter its cells and sizes without touching a registered one. Damaged input is built by small
// stream writers whose counts and ranges are free to disagree with the data that follows them.
class FontTest : public ::testing::Test {
protected:
    void SetUp() override { FontListRemove(); }
    void TearDown() override { FontListRemove(); }
};

// Reads the item's bytes directly and bypasses the font list, so each call gives a separate font
// that a test may damage. A failed load is only recorded: the caller still gets the font, perhaps
// without sizes.
RefPtr<GBitmapFont> LoadArial() {
    ResourceItem* item = BuiltinResourceItem("arial");
    RefPtr<GBitmapFont> font(new GBitmapFont);
    MemoryStream s(item->Data(), item->Size(), ByteOrder::Little);
    EXPECT_TRUE(font->LoadFromStream(s));
    return font;
}

// A bitmap-font stream written with the engine's own writers; `blocks` writes the size blocks.
template <typename Blocks> std::vector<uint8_t> FontStream(int32_t count, Blocks blocks) {
    // 64 KiB of room for the writers; the vector is cut back to the bytes really written before it
    // is returned.
    std::vector<uint8_t> buffer(1 << 16);
    MemoryStream s(buffer.data(), uint32_t(buffer.size()), ByteOrder::Little);
    AttributeSet attributes;
    WriteAttributeSet(s, attributes);
    StreamWriteU32(s, kFontHeaderTag);
    StreamWriteU32(s, kFontHeaderVersion);
    StreamWriteU32(s, kBitmapFontTag);
    StreamWriteU32(s, kBitmapFontVersion);
    // Written as given, whatever number of blocks the callback then writes; a count with too few
    // blocks behind it is made this way.
    s.WriteValue(&count, 4);
    blocks(s);
    buffer.resize(s.GetPosition());
    return buffer;
}

// Order in the stream: size, four metrics, first code, end code, seven floats for each cell,
// atlas. `cells` is separate from `end - first` so that a block can promise more than it holds:
// first 0, end 200 and cells 2 write 14 floats where 1400 are announced.
void WriteBlock(ByteStream& s, int32_t size, int32_t first, int32_t end, int32_t cells, bool atlas = true) {
    s.WriteValue(&size, 4);
    // For size 5 the metrics are 5, 1, 1 and 6; the last is the line height and equals the height
    // of the atlas written below.
    for (float m : {float(size), 1.0f, 1.0f, float(size + 1)})
        s.WriteReal(&m, 4);
    s.WriteValue(&first, 4);
    s.WriteValue(&end, 4);
    for (int32_t i = 0; i < cells * 7; ++i) {
        // Only the second float of each cell is 2, the others are 0, so a cell that was read can
        // be told from one left at zero.
        const float v = float(i % 7 == 1 ? 2 : 0);
        s.WriteReal(&v, 4);
    }
    if (atlas) {
        RefPtr<GImage> im = GImageCreateSized(8, size + 1, ImageFormat::Grey8);
        GImageWrite(s, *im);
    }
}

// Turns the outcome of a load into one number, keeping out of memory apart from other failures. 0
// means only that nothing was thrown; the return value of the load is not looked at.
uint32_t LoadError(const std::vector<uint8_t>& bytes) {
    // Cleared so that no code left by an earlier case is still there when this load fails.
    mizar::platform::SetLastSystemError(0);
    GBitmapFont font;
    MemoryStream s(bytes.data(), uint32_t(bytes.size()), ByteOrder::Little);
    try {
        font.LoadFromStream(s);
    } catch (const GSystemException& e) {
        return e.code();
    } catch (const GSysMemoryException&) {
        return kGfxErrorOutOfMemory;
    }
    return 0;
}

} // namespace

TEST_F(FontTest, ResourceItemsAndSystemFontsGetTheirIdentifiers) {
    // A start value other than the expected 1 shows that the call really wrote the identifier.
    int32_t id = 77;
    RefPtr<GFont> font;
    FontFromResourceItem(font, BuiltinResourceItem("arial"), id);
    ASSERT_TRUE(font);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(font->textFont, 1u);
    EXPECT_EQ(font->name, "arial");
    EXPECT_EQ(font->type, FontType::Bitmap);

    // Same name: the first font again, nothing new registered.
    RefPtr<GFont> again;
    int32_t againId = 0;
    FontFromResourceItem(again, BuiltinResourceItem("arial"), againId);
    EXPECT_EQ(again.get(), font.get());
    EXPECT_EQ(againId, 1);
    EXPECT_EQ(FontListGet().fonts.size(), 1u);

    // Not a font, or a format the engine does not read: null and the id untouched.
    RefPtr<GFont> none;
    int32_t untouched = 55;
    FontFromResourceItem(none, BuiltinResourceItem("menusymbols"), untouched);
    EXPECT_FALSE(none);
    EXPECT_EQ(untouched, 55);
    ResourceItem odd(kResourceKindFont, 0x74746620, 0, "odd", 0, 4, "abcd");
    FontFromResourceItem(none, &odd, untouched);
    EXPECT_FALSE(none);
    EXPECT_EQ(untouched, 55);
    EXPECT_EQ(FontCreate(3), nullptr);

    FontDescription arial;
    arial.size = 10;
    std::strcpy(arial.faceName, "Arial");
    // Registered fonts count up from 1 and system fonts down from -1, so the sign tells them
    // apart: Arial gets -1 here and the next face -2.
    int32_t systemId = 0;
    EXPECT_TRUE(FontIdForSystemFont(arial, systemId));
    EXPECT_EQ(systemId, -1);
    FontDescription sans;
    sans.size = 8;
    std::strcpy(sans.faceName, "MS Sans Serif");
    EXPECT_TRUE(FontIdForSystemFont(sans, systemId));
    EXPECT_EQ(systemId, -2);

    // A registered font of the asked text size answers, whatever its face.
    font->SetTextSize(12.0f);
    // Courier has not been asked for before, so an answer of 1 can only come from the bitmap font
    // just set to 12.
    FontDescription twelve;
    twelve.size = 12;
    std::strcpy(twelve.faceName, "Courier");
    EXPECT_TRUE(FontIdForSystemFont(twelve, systemId));
    EXPECT_EQ(systemId, 1);

    RefPtr<GFont> byId;
    FontById(byId, -2);
    ASSERT_TRUE(byId);
    EXPECT_NE(byId->NativeHandle(), 0u);
    // `byId` still holds the font found above, so the null afterwards shows that an unknown
    // identifier clears the reference.
    FontById(byId, 99);
    EXPECT_FALSE(byId);
}

TEST_F(FontTest, TextColourAlsoPaints) {
    GBitmapFont font;
    // Painting is switched off first, so the flag of 1 below proves that setting the text colour
    // switched it on again.
    font.DisablePaint();
    font.SetTextColor(ColorRgb(255, 0, 0));
    EXPECT_EQ(font.paintColor, ColorRgb(255, 0, 0));
    EXPECT_EQ(font.paintEnabled, 1u);
    EXPECT_EQ(font.textSize, 0.0f);
    EXPECT_EQ(font.strokeWidth, 0.0f);
}

TEST_F(FontTest, BuiltInBitmapFontSizes) {
    RefPtr<GBitmapFont> font = LoadArial();
    ASSERT_EQ(font->sizes.size(), 11u);
    struct Row {
        int32_t size;
        float descent, lineHeight;
    };
    // In these rows size plus descent gives the line height, for example 12 + 3 = 15, and the
    // atlas is exactly one line high.
    for (Row r : {Row{3, 1, 4}, Row{8, 2, 10}, Row{12, 3, 15}, Row{14, 3, 17}}) {
        const BitmapFontSize& s = font->sizes.at(r.size);
        EXPECT_EQ(s.metrics[0], float(r.size));
        EXPECT_EQ(s.metrics[1], r.descent);
        EXPECT_EQ(s.metrics[3], r.lineHeight);
        ASSERT_TRUE(s.atlas);
        EXPECT_EQ(s.atlas->height, int32_t(r.lineHeight));
        EXPECT_EQ(s.atlas->name,
                  "noname_mask_" + std::to_string(s.atlas->width) + "_" + std::to_string(s.atlas->height));
    }
    for (auto& [size, block] : font->sizes)
        for (const GlyphCell& c : block.cells) {
            EXPECT_GE(c.a, -2.0f);
            EXPECT_LE(c.a, 2.0f);
            EXPECT_GE(c.c, -1.0f);
            EXPECT_LE(c.c, 4.0f);
            // `b` is the width of the glyph's strip in the atlas; `a` and `c` are the spacing
            // before and after it and may be negative.
            EXPECT_EQ(c.x1 - c.x0, c.b);
        }

    // Which size draws: the key of floor(size + 0.5), stepping down; nothing below 3.
    struct Pick {
        float asked;
        int32_t drawn;
    };
    // 9.4 gives floor(9.9) = 9 and 9.5 gives 10. There is no block for 7, so 6 draws; 40 steps
    // down to 14, the largest. 2 has nothing at or below it, so the pointer is null, shown here as
    // 0.
    for (Pick p : {Pick{9.4f, 9}, Pick{9.5f, 10}, Pick{7.0f, 6}, Pick{2.0f, 0}, Pick{40.0f, 14}}) {
        const BitmapFontSize* s = font->SizeFor(p.asked);
        EXPECT_EQ(s ? int32_t(s->metrics[0]) : 0, p.drawn) << p.asked;
    }
    FloatPoint size;
    EXPECT_FALSE(font->MeasureText("A", size, 2.0f));
    EXPECT_FALSE(font->MeasureText("", size, 12.0f));

    // Setting the size stores the size that will draw, so 7 becomes 6 and 20 becomes 14. Unlike
    // the lookup above, a size below the smallest goes up to it: 1 becomes 3.
    for (Pick p : {Pick{7, 6}, Pick{20, 14}, Pick{1, 3}, Pick{10, 10}}) {
        font->SetTextSize(p.asked);
        EXPECT_EQ(font->textSize, float(p.drawn)) << p.asked;
    }
    // floor(9.6 + 0.5) = 10 has a block, so the fraction is kept and not rounded.
    font->SetTextSize(9.6f);
    EXPECT_EQ(font->textSize, 9.6f);
}

TEST_F(FontTest, MeasuringSkipsHighCodes) {
    RefPtr<GBitmapFont> font = LoadArial();
    const GlyphCell& a = font->sizes.at(12).cells['A'];
    FloatPoint size;
    ASSERT_TRUE(font->MeasureText("A", size, 12.0f));
    // The first character's `a` counts twice: once as the extra offset at the start of the text
    // and once within its advance a + b + c.
    EXPECT_EQ(size.x, 2 * a.a + a.b + a.c);
    EXPECT_EQ(size.y, 15.0f);
    // A leading high code takes away the first-character offset; high codes add nothing.
    FloatPoint skipped;
    // The literal is split because 'A' is a hex digit: written in one piece, the escape would run
    // on and take it in.
    ASSERT_TRUE(font->MeasureText("\xe9"
                                  "A\xff",
                                  skipped, 12.0f));
    EXPECT_EQ(skipped.x, a.a + a.b + a.c);
}

TEST_F(FontTest, BitmapTextDrawnOffscreenMatchesItsReference) {
    RefPtr<GBitmapFont> font = LoadArial();
    RefPtr<GImage> im = GImageCreateSized(160, 60, ImageFormat::Bgra32);
    GImageFill(*im, ColorRgb(236, 232, 220), ChannelMask::All);
    RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
    font->SetTextColor(ColorRgb(20, 30, 90));
    float y = 2;
    for (float s : {6.0f, 9.0f, 12.0f, 14.0f}) {
        font->SetTextSize(s);
        font->DrawText(port.get(), FloatPoint{3, y}, "Mizar Obsidian 0123 Wave!");
        y += s + 3;
    }
    // Written before the comparison so that a failing run leaves an image to look at.
    const std::string written = test::WriteTestPng(*im, "bitmap_font_text");
    ASSERT_FALSE(written.empty());
    // The directory macro is joined directly to the file name, so it has to end with a separator.
    QImage reference(QString(MIZAR_TEST_REFERENCE_DIR) + "bitmap_font_text.png");
    ASSERT_FALSE(reference.isNull()) << "reference missing; compare " << written;
    // On a little-endian machine this format lies in memory as blue, green, red, alpha, like the
    // drawn image, so whole rows can be compared as bytes.
    reference = reference.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(reference.width(), im->width);
    ASSERT_EQ(reference.height(), im->height);
    int differing = 0;
    // Rows are compared one at a time, over the visible pixels only, because the two images may
    // pad their rows differently.
    for (int32_t row = 0; row < im->height; ++row)
        differing += std::memcmp(reference.constScanLine(row), im->Row(row), 4 * size_t(im->width)) != 0;
    EXPECT_EQ(differing, 0) << "rows differ from the reference; see " << written;
}

// A string drawn as one run of glyph masks gives the bytes of its glyphs drawn one by one (which a
// blitter of another type forces), on a patterned, translucent target through a clip, with
// glyphs that touch and one that comes back over another.
TEST_F(FontTest, TextAsOneRunMatchesGlyphByGlyph) {
    // Adds nothing to its base, so a difference in bytes comes from the path taken and not from
    // other blending.
    class SameBlitter : public DefaultImageBlitter {};
    RefPtr<GBitmapFont> font = LoadArial();
    auto draw = [&](bool singly, float size, Color colour, uint8_t mode, const char* text) {
        RefPtr<GImage> im = GImageCreateSized(200, 40, ImageFormat::Bgra32);
        for (int32_t y = 0; y < im->height; ++y)
            for (int32_t x = 0; x < im->width; ++x) {
                uint8_t* p = im->Row(y) + 4 * x;
                // The alpha wraps: 128 to 255 for x up to 127, then 0 to 71, so the text meets
                // nearly transparent pixels as well as opaque ones.
                p[0] = uint8_t(x * 7), p[1] = uint8_t(y * 11), p[2] = uint8_t(x ^ y), p[3] = uint8_t(128 + x);
            }
        im->clipRect = IntRect{5, 4, 150, 30};
        RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
        font->SetTextSize(size);
        font->SetTextColor(colour);
        GImage& atlas = *font->SizeFor(size)->atlas;
        // The atlas belongs to the font and outlives this call. If the blitter were not put back,
        // later draws meant as one run would also go glyph by glyph, and the test would compare a
        // path with itself.
        const RefPtr<ImageBlitter> kept = atlas.blitter;
        const uint32_t keptMode = atlas.paintTransfer.mode;
        if (singly) atlas.blitter = RefPtr<ImageBlitter>(new SameBlitter);
        atlas.paintTransfer.mode = mode;
        font->DrawText(port.get(), FloatPoint{2.5f, 6.7f}, text);
        atlas.blitter = kept;
        atlas.paintTransfer.mode = keptMode;
        return std::vector<uint8_t>(im->pixels, im->pixels + im->pixelBytes);
    };
    for (float size : {6.0f, 9.0f, 12.0f, 14.0f}) {
        // W's advance pulled back so the glyph after it lands on its ink.
        GlyphCell& w = const_cast<BitmapFontSize*>(font->SizeFor(size))->cells[uint8_t('W')];
        const float advance = w.c;
        for (const char* text : {"Cutoff 1250 Hz  Resonance 42%  Drive", "ffi fj WAVE yjq", "WoWAW", "Ty"})
            for (Color colour : {ColorRgb(20, 30, 90), ColorRgba(250, 10, 10, 120)})
                for (uint8_t mode : {uint8_t(TransferMode::Over), uint8_t(TransferMode::Blend)}) {
                    // Set before both draws, so both see the same cells. At size 12 the advance
                    // after W shrinks by 6 for this one text.
                    w.c = std::strcmp(text, "WoWAW") == 0 ? advance - size / 2 : advance;
                    EXPECT_EQ(draw(false, size, colour, mode, text), draw(true, size, colour, mode, text))
                        << text << " at " << size << " mode " << int(mode);
                }
        // The font is used again after the loop, so the cell gets its own spacing back.
        w.c = advance;
    }
    // More strings than the font keeps runs for, then the first again.
    for (int i = 0; i <= 40; ++i) {
        const std::string text = "Run " + std::to_string(i % 40) + " of 40";
        EXPECT_EQ(draw(false, 12.0f, ColorRgb(20, 30, 90), TransferMode::Over, text.c_str()),
                  draw(true, 12.0f, ColorRgb(20, 30, 90), TransferMode::Over, text.c_str()))
            << text;
    }
}

TEST_F(FontTest, GlyphsTakenBeyondAnyIntAreNotDrawn) {
    // Damaged cells: an advance and an atlas offset that together pass the int range, one way
    // and the other; the text draws nothing and the image keeps its bytes.
    RefPtr<GBitmapFont> font = LoadArial();
    // Selects the largest size, so the block damaged below is the one that draws.
    font->SetTextSize(float(font->sizes.rbegin()->first));
    BitmapFontSize& size = font->sizes.rbegin()->second;
    for (float sign : {1.0f, -1.0f}) {
        GlyphCell& w = size.cells[uint8_t('W')];
        // Each value fits a 32-bit int alone, but 1e9 and 1.5e9 together make 2.5e9, past
        // 2147483647.
        w.a = sign * 1e9f;
        w.x0 = -1.5e9f;
        w.x1 = 4;
        RefPtr<GImage> im = GImageCreateSized(16, 16, ImageFormat::Bgra32);
        GImageFill(*im, ColorRgb(1, 2, 3), ChannelMask::All);
        const std::vector<uint8_t> before(im->pixels, im->pixels + im->pixelBytes);
        RefPtr<DrawPort> port = GfxPortOpenOffscreen(im);
        font->DrawText(port.get(), FloatPoint{0, 0}, "W");
        EXPECT_EQ(std::vector<uint8_t>(im->pixels, im->pixels + im->pixelBytes), before) << sign;
    }
}

TEST_F(FontTest, DamagedStreamsRaise) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t code;
    };
    std::vector<uint8_t> truncated = FontStream(1, [](ByteStream& s) { WriteBlock(s, 5, 0, 2, 2); });
    // The atlas is written last, so the cut falls inside it while the cells before it stay whole.
    truncated.resize(truncated.size() - 10);
    // The huge count must end as a plain failure and not as out of memory, so it may not be turned
    // into an allocation before the blocks are read.
    const Case cases[] = {
        {"end 257", FontStream(1, [](ByteStream& s) { WriteBlock(s, 5, 0, 257, 0, false); }), kGfxErrorFail},
        {"first -1", FontStream(1, [](ByteStream& s) { WriteBlock(s, 5, -1, 2, 0, false); }), kGfxErrorFail},
        {"huge size count", FontStream(0x7fffffff, [](ByteStream& s) { WriteBlock(s, 5, 0, 2, 2); }),
         kGfxErrorFail},
        {"negative size count", FontStream(-3, [](ByteStream&) {}), kGfxErrorFail},
        {"cells past the end", FontStream(1, [](ByteStream& s) { WriteBlock(s, 5, 0, 200, 2, false); }),
         kGfxErrorFail},
        {"truncated atlas", truncated, kGfxErrorFail},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadError(c.bytes), c.code) << c.what;

    // first == end reads no cells and still its atlas; a repeated size keeps its first block.
    const std::vector<uint8_t> good = FontStream(2, [](ByteStream& s) {
        WriteBlock(s, 5, 7, 7, 0);
        WriteBlock(s, 5, 0, 2, 2);
    });
    GBitmapFont font;
    MemoryStream s(good.data(), uint32_t(good.size()), ByteOrder::Little);
    ASSERT_TRUE(font.LoadFromStream(s));
    ASSERT_EQ(font.sizes.size(), 1u);
    EXPECT_TRUE(font.sizes.at(5).atlas);
    // The second block carries a 2 in its cell for code 0; the 0 found here shows that it did not
    // replace the first.
    EXPECT_EQ(font.sizes.at(5).cells[0].b, 0.0f);

    // A damaged item registers nothing.
    FontListRemove();
    const std::vector<uint8_t> bad = cases[0].bytes;
    BitmapFontResourceItem item("broken", 0, uint32_t(bad.size()), bad.data());
    RefPtr<GFont> out;
    int32_t id = 5;
    FontFromResourceItem(out, &item, id);
    EXPECT_FALSE(out);
    // A recognised font item that fails to load sets the identifier to 0, unlike an item of an
    // unsupported kind, which leaves it as it was.
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(FontListGet().fonts.empty());
}

TEST_F(FontTest, SystemFontDescriptions) {
    struct Case {
        uint16_t flags;
        int32_t weight;
        uint8_t italic;
    };
    // Style bit 1 asks for italic and bit 2 for bold, which becomes weight 700 instead of 400; 3
    // asks for both.
    for (Case c : {Case{0, 400, 0}, Case{2, 700, 0}, Case{1, 400, 1}, Case{3, 700, 1}}) {
        FontDescription d;
        d.size = 10;
        d.style = c.flags;
        std::strcpy(d.faceName, "Arial");
        GdiFont f;
        ASSERT_TRUE(f.Create(d));
        // A negative height asks GDI for the character height, without the internal leading that a
        // positive cell height includes.
        EXPECT_EQ(f.logFont.lfHeight, -10);
        EXPECT_EQ(f.logFont.lfWeight, c.weight);
        EXPECT_EQ(f.logFont.lfItalic, c.italic);
        EXPECT_STREQ(f.logFont.lfFaceName, "Arial");
    }
    FontDescription longFace;
    longFace.size = 10;
    std::memset(longFace.faceName, 'x', 40);
    GdiFont cut;
    ASSERT_TRUE(cut.Create(longFace));
    // The face name field has 32 characters with its terminator, so 40 are cut to 31.
    EXPECT_EQ(std::strlen(cut.logFont.lfFaceName), 31u);

    // "Arial" measures like the metric twin the desktop substitutes for it.
    FontDescription arial;
    arial.size = 12;
    std::strcpy(arial.faceName, "Arial");
    FontDescription twin = arial;
    std::strcpy(twin.faceName, "Liberation Sans");
    RefPtr<GFont> a(CreateSystemFont(arial)), t(CreateSystemFont(twin));
    ASSERT_TRUE(a && t);
    FloatPoint sa, st, s30;
    ASSERT_TRUE(a->MeasureText("Hamburgefonstiv", sa, 0));
    ASSERT_TRUE(t->MeasureText("Hamburgefonstiv", st, 0));
    EXPECT_EQ(sa.x, st.x);
    EXPECT_EQ(sa.y, st.y);
    // Guards against both fonts agreeing only because neither measured anything.
    EXPECT_GT(sa.x, 40.0f);
    ASSERT_TRUE(a->MeasureText("Hamburgefonstiv", s30, 30));
    // Asking for 30 changes nothing: a system font measures at the size it was created with.
    EXPECT_EQ(s30.x, sa.x);
    EXPECT_EQ(a->ScaledHeight(), 0.0f);
    EXPECT_FALSE(a->SnapSize());
}

TEST_F(FontTest, GdiPortDrawsSystemFontTextOnly) {
    RefPtr<GImage> target = GImageCreateSized(80, 30, ImageFormat::DibBgra32);
    GImageFill(*target, ColorWhite, ChannelMask::All);
    mizar::gui::HDC dc = mizar::gui::CreateCompatibleDC(nullptr);
    auto* previous =
        mizar::gui::SelectBitmap(dc, static_cast<mizar::gui::BitmapObject*>(target->GetBitmap()));
    {
        // The inner scope ends the port's life before the bitmap is taken out of the context and
        // the context deleted.
        RefPtr<DrawPort> port = GfxPortOpenClipped(dc, FloatRect{0, 0, 80, 30});
        FontDescription d;
        d.size = 14;
        std::strcpy(d.faceName, "Arial");
        int32_t id = 0;
        ASSERT_TRUE(FontIdForSystemFont(d, id));
        port->SetTextColor(ColorRgb(0, 0, 0));
        port->SetTextFont(uint32_t(id));
        port->DrawTextAt(2, 2, "");
        const std::vector<uint8_t> before(target->pixels, target->pixels + target->pixelBytes);
        EXPECT_EQ(0, std::memcmp(before.data(), target->pixels, before.size()));
        port->DrawTextAt(2, 2, "Text");
        EXPECT_NE(0, std::memcmp(before.data(), target->pixels, before.size()));
        EXPECT_LT(static_cast<GdiPort*>(port.get())->textOrigin.y, -8.0f);

        // A bitmap font has no system handle: the port leaves such text to the font itself.
        RefPtr<GFont> bitmap;
        FontFromResourceItem(bitmap, BuiltinResourceItem("arial"), id);
        port->SetTextFont(uint32_t(id));
        // Wipes the text drawn above, so any mark found afterwards comes from the next call.
        GImageFill(*target, ColorWhite, ChannelMask::All);
        static_cast<GdiPort*>(port.get())->font = nullptr;
        port->DrawTextAt(2, 2, "Text");
        bool white = true;
        // Looks at blue and green of each pixel; black text would darken both.
        for (uint32_t i = 0; i < target->pixelBytes; i += 4)
            white = white && target->pixels[i] == 255 && target->pixels[i + 1] == 255;
        EXPECT_TRUE(white);
    }
    // The image's bitmap leaves the context first, since it belongs to the image and must not
    // still be selected when the context goes.
    mizar::gui::SelectBitmap(dc, previous);
    mizar::gui::DeleteDC(dc);
}
