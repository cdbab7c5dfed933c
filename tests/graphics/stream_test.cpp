/*
 * Checks the byte streams and the records built on them, from open state and seeking up to whole
 * graphic objects and images. Most tests write into a buffer they own, go back to the start, read
 * into a fresh object and compare both the fields and the final position, so a reader that takes
 * too few or too many bytes is caught. Owning the buffer also lets them inspect the stored bytes
 * or damage a chosen word. Malformed records are expected to raise GSystemException, while plain
 * stream calls report a shortfall through their return value.
 */
#include "graphics/attribute_records.h"
#include "graphics/exceptions.h"
#include "graphics/image.h"
#include "graphics/stream.h"
#include "platform/core/byteorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace mizar::graphics {
namespace {

TEST(GfxByteStream, AccessWordSetsTheWriteState) {
    EXPECT_FALSE(ByteStream(StreamAccess::Read).GetWriteState());
    EXPECT_TRUE(ByteStream(StreamAccess::Write).GetWriteState());
    EXPECT_TRUE(ByteStream(StreamAccess::Update).GetWriteState());
    EXPECT_TRUE(
        ByteStream(StreamAccess::Read | StreamAccess::Write | StreamAccess::WriteState).GetWriteState());
    // Read and Write are given here without the WriteState bit, so just the combined ability is
    // checked, along with an empty stream's zero position and length.
    ByteStream rw(StreamAccess::Read | StreamAccess::Write);
    EXPECT_TRUE(rw.CanReadWrite());
    EXPECT_EQ(rw.GetPosition(), 0u);
    EXPECT_EQ(rw.GetLength(), 0u);
}

TEST(GfxByteStream, OpenAndCloseInTheWrongStateRaise) {
    ByteStream s(StreamAccess::Read);
    EXPECT_THROW(s.Close(), GSystemException);
    EXPECT_TRUE(s.Open());
    EXPECT_TRUE(s.IsOpen());
    // The refused second Open must not disturb the stream: it still counts as open, and the Close
    // after it succeeds.
    EXPECT_THROW(s.Open(), GSystemException);
    EXPECT_TRUE(s.Close());
    EXPECT_FALSE(s.IsOpen());
    // The base stream has no storage.
    uint8_t b = 0;
    // Starts at 9 so that the zero below proves the failed read stored its count.
    uint32_t n = 9;
    EXPECT_FALSE(s.ReadBytes(&b, 1, &n));
    EXPECT_EQ(n, 0u);
}

TEST(GfxMemoryStream, SeekAndLengthLimits) {
    uint8_t buffer[10] = {};
    MemoryStream s(buffer, 10, ByteOrder::Little);
    // An offset from the end counts backwards: 10 - 2 = 8.
    EXPECT_TRUE(s.Seek(2, StreamWhence::End));
    EXPECT_EQ(s.GetPosition(), 8u);
    // Seeking past the end fails but still moves the position, to the end at 10. A caller that
    // ignores the result does not stay where it was.
    EXPECT_FALSE(s.Seek(11, StreamWhence::Begin));
    EXPECT_EQ(s.GetPosition(), 10u);
    EXPECT_TRUE(s.Seek(4, StreamWhence::Begin));
    EXPECT_TRUE(s.Seek(3, StreamWhence::Current));
    EXPECT_EQ(s.GetPosition(), 7u);
    EXPECT_TRUE(s.Seek(1, 9)); // an unknown whence leaves the position
    EXPECT_EQ(s.GetPosition(), 7u);
    s.SetLength(5); // shrinking limits the position
    EXPECT_EQ(s.GetPosition(), 5u);
}

TEST(GfxMemoryStream, ShortWritesAndReadsStopAtTheEnd) {
    uint8_t buffer[6] = {};
    MemoryStream s(buffer, 6, ByteOrder::Little);
    s.Seek(4, StreamWhence::Begin);
    const uint8_t data[4] = {1, 2, 3, 4};
    uint32_t n = 0;
    // A short write returns false and yet stores what fits: from position 4 of 6, two of the four
    // bytes. Callers need the count to know how much was taken.
    EXPECT_FALSE(s.WriteBytes(data, 4, &n));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(s.GetPosition(), 6u);
    EXPECT_EQ(buffer[4], 1);
    EXPECT_EQ(buffer[5], 2);
    s.Seek(5, StreamWhence::Begin);
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(s.ReadBytes(out, 4, &n));
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(out[0], 2);
    // A value that does not fit whole is not stored at all.
    uint32_t v = 77;
    // Two bytes are left for a value of four. Unlike ReadBytes above, ReadValue does not hand over
    // a part of it.
    s.Seek(4, StreamWhence::Begin);
    EXPECT_FALSE(s.ReadValue(&v, 4));
    EXPECT_EQ(v, 77u);
}

// Writes an integer, a short and a double in each byte order and reads them back, checking the
// first stored byte so that two matching mistakes cannot cancel out. The Native case expects 0x44
// first, which holds on little-endian machines.
TEST(GfxMemoryStream, ValuesFollowTheByteOrder) {
    struct Case {
        uint32_t order;
        uint8_t first;
    };
    for (Case c :
         {Case{ByteOrder::Big, 0x11}, Case{ByteOrder::Little, 0x44}, Case{ByteOrder::Native, 0x44}}) {
        uint8_t buffer[16] = {};
        MemoryStream s(buffer, 16, c.order);
        const uint32_t v = 0x11223344;
        EXPECT_TRUE(s.WriteValue(&v, 4));
        EXPECT_EQ(buffer[0], c.first) << c.order;
        const uint16_t h = 0xA1B2;
        EXPECT_TRUE(s.WriteValue(&h, 2));
        const double d = 1.5;
        // The double starts at offset 4 + 2 = 6, so the stream has to cope with values that are
        // not aligned to their size.
        EXPECT_TRUE(s.WriteReal(&d, 8));
        s.Seek(0, StreamWhence::Begin);
        uint32_t v2 = 0;
        uint16_t h2 = 0;
        double d2 = 0;
        EXPECT_TRUE(s.ReadValue(&v2, 4));
        EXPECT_TRUE(s.ReadValue(&h2, 2));
        EXPECT_TRUE(s.ReadReal(&d2, 8));
        EXPECT_EQ(v2, v);
        EXPECT_EQ(h2, h);
        EXPECT_EQ(d2, d);
    }
    uint8_t buffer[8] = {};
    MemoryStream s(buffer, 8, ByteOrder::Big);
    const double d = -2.0; // 0xC000000000000000: the sign byte leads in big-endian order
    s.WriteReal(&d, 8);
    EXPECT_EQ(buffer[0], 0xC0);
    s.Seek(0, StreamWhence::Begin);
    const uint32_t v = 5;
    // Unsupported sizes, three bytes for an integer and two for a real, are refused without moving
    // the position.
    EXPECT_FALSE(s.WriteValue(&v, 3));
    EXPECT_FALSE(s.WriteReal(&v, 2));
    EXPECT_EQ(s.GetPosition(), 0u);
}

TEST(GfxStreamHelpers, BlocksTextsColoursRectsAndMatrices) {
    std::vector<uint8_t> buffer(200);
    MemoryStream s(buffer.data(), uint32_t(buffer.size()), ByteOrder::Big);
    // Writing an empty block succeeds, even from a null pointer, and adds no bytes: the text after
    // it starts at offset 0. Reading an empty block, at the end of this test, returns false.
    EXPECT_TRUE(StreamWriteBlock(s, nullptr, 0));
    StreamWriteText(s, "ab");
    EXPECT_EQ((std::vector<uint8_t>(buffer.begin(), buffer.begin() + 6)),
              (std::vector<uint8_t>{0, 0, 0, 2, 'a', 'b'}));
    // An empty text is just its four-byte length, so the colour after it begins at 6 + 4 = 10.
    StreamWriteText(s, "");
    StreamWriteColor(s, ColorRgba(1, 2, 3, 4));
    EXPECT_EQ(buffer[10], 1); // red first on the stream
    StreamWriteIntRect(s, IntRect{-1, 2, 3, 4});
    StreamWriteFloatRect(s, FloatRect{0.5f, 1.5f, 2.5f, 3.5f});
    Matrix3 m;
    MatrixSet(m, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    StreamWriteMatrix(s, m);

    s.Seek(0, StreamWhence::Begin);
    // Both strings start out filled, so the empty text read into b has to clear it and not merely
    // leave it alone.
    std::string a = "x", b = "x";
    StreamReadText(s, a);
    StreamReadText(s, b);
    EXPECT_EQ(a, "ab");
    EXPECT_EQ(b, "");
    Color c;
    StreamReadColor(s, c);
    EXPECT_EQ(c, ColorRgba(1, 2, 3, 4));
    IntRect r;
    StreamReadIntRect(s, r);
    EXPECT_EQ(r, (IntRect{-1, 2, 3, 4}));
    FloatRect f;
    StreamReadFloatRect(s, f);
    // The last of the four fields is enough to show that the rectangle was read to its end and in
    // step.
    EXPECT_EQ(f.bottom, 3.5f);
    Matrix3 m2;
    StreamReadMatrix(s, m2);
    EXPECT_EQ(std::memcmp(m.m, m2.m, sizeof m.m), 0);
    uint8_t byte;
    EXPECT_FALSE(StreamReadBlock(s, &byte, 0));
}

// The length word claims 0x7FFFFFFF bytes, about two billion, with four behind it. It has to be
// checked against what is left in the stream before the string is touched, so the old text
// survives.
TEST(GfxStreamHelpers, ADamagedTextLengthRaisesBeforeAllocating) {
    uint8_t buffer[8] = {0x7F, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c', 'd'};
    MemoryStream s(buffer, 8, ByteOrder::Big);
    std::string t = "kept";
    EXPECT_THROW(StreamReadText(s, t), GSystemException);
    EXPECT_EQ(t, "kept");
}

// ---- attribute records ----

std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
    // Each word is laid down with its highest byte first, so the result must be read through a
    // big-endian stream.
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        out.insert(out.end(), {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
    return out;
}

TEST(GfxAttributeRecords, StrokeRoundTripKeepsFieldsAndLeavesTheGradient) {
    StrokeAttr a;
    a.strokeColor = ColorRgba(10, 20, 30, 40);
    a.strokeStyle = 0xC0;
    a.strokeTransfer.mode = TransferMode::Multiply;
    // Neighbouring one-byte fields get different values, so two of them swapped between writer and
    // reader would show.
    a.strokeTransfer.noise = 3;
    a.strokeTransfer.reserved = 4;
    a.strokeTransfer.alpha = 5;
    a.strokeTransfer.channels = 7;
    a.strokeWidth = 2.25f;
    std::vector<uint8_t> buffer(128);
    MemoryStream s(buffer.data(), 128, ByteOrder::Little);
    WriteStrokeRecord(s, a);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), "NILA"); // 'ALIN' as a little-endian word

    // The smallest gradient that can be created. Just its address matters here; ColorAt exists
    // because the class needs it.
    struct Flat : Gradient {
        Color ColorAt(int32_t, int32_t) const override { return ColorWhite; }
    };
    StrokeAttr b;
    RefPtr<Gradient> kept(new Flat);
    b.strokeGradient = kept;
    int marker = 0;
    // Set to something other than null so that the check below proves the read clears it. The
    // gradient is treated the other way: the record does not carry it, and the one already in
    // place must stay.
    b.strokeTransfer.param = &marker;
    s.Seek(0, StreamWhence::Begin);
    ReadStrokeRecord(s, &b);
    EXPECT_EQ(b.strokeColor, a.strokeColor);
    EXPECT_EQ(b.strokeStyle, 0xC0u);
    EXPECT_EQ(b.strokeTransfer.mode, uint32_t(TransferMode::Multiply));
    EXPECT_EQ(b.strokeTransfer.noise, 3);
    EXPECT_EQ(b.strokeTransfer.reserved, 4);
    EXPECT_EQ(b.strokeTransfer.alpha, 5);
    EXPECT_EQ(b.strokeTransfer.channels, 7);
    EXPECT_EQ(b.strokeTransfer.param, nullptr);
    EXPECT_EQ(b.strokeWidth, 2.25f);
    EXPECT_EQ(b.strokeGradient.get(), kept.get());
}

// Both versions share the same tail, so equal results show that version 1 differs just by the word
// after its version number.
TEST(GfxAttributeRecords, VersionOneSkipsItsExtraWord) {
    // Big-endian words: 'ALIN', version, [extra], colour bytes, style, 'COMP' record, width.
    auto body = [](std::vector<uint8_t> head) {
        // In order: colour bytes 1, 2, 3, 4; style 0x11; then the nested transfer record with its
        // tag, version 2, mode 8 and four single bytes, the third being alpha, hence 3; last the
        // width, where 0x40000000 is 2.0 as a float.
        auto tail = Bytes({0x01020304, 0x11, kTransferRecordTag, 2, 8, 0x01020304, 0x40000000});
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // Were the extra word not skipped, its bytes DE AD BE EF would be taken for the colour.
    std::vector<uint8_t> v1 = body(Bytes({kStrokeRecordTag, 1, 0xDEADBEEF}));
    std::vector<uint8_t> v2 = body(Bytes({kStrokeRecordTag, 2}));
    StrokeAttr a, b;
    MemoryStream s1(v1.data(), uint32_t(v1.size()), ByteOrder::Big);
    MemoryStream s2(v2.data(), uint32_t(v2.size()), ByteOrder::Big);
    ReadStrokeRecord(s1, &a);
    ReadStrokeRecord(s2, &b);
    EXPECT_EQ(a.strokeColor, b.strokeColor);
    EXPECT_EQ(a.strokeColor, ColorRgba(1, 2, 3, 4));
    EXPECT_EQ(a.strokeStyle, 0x11u);
    EXPECT_EQ(a.strokeTransfer.mode, 8u);
    EXPECT_EQ(a.strokeTransfer.alpha, 3);
    EXPECT_EQ(a.strokeWidth, 2.0f);
    EXPECT_EQ(b.strokeWidth, 2.0f);
}

TEST(GfxAttributeRecords, WrongTagsAndVersionsRaise) {
    struct Case {
        std::vector<uint8_t> bytes;
        int reader; // 0 stroke, 1 name, 2 transfer, 3 paint
    };
    const Case cases[] = {
        {Bytes({kPaintRecordTag, 2}), 0}, // 'AFIL' where 'ALIN' is expected
        {Bytes({kStrokeRecordTag, 3}), 0},         {Bytes({kNameRecordTag, 2, 0}), 1},
        {Bytes({kTransferRecordTag, 1, 0, 0}), 2}, {Bytes({kTextRecordTag, 2}), 2},
        {Bytes({kPaintRecordTag, 0}), 3},
    };
    // Each case ends soon after the faulty word, so what has to raise is the check of tag or
    // version at the head of the record.
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        MemoryStream s(bytes.data(), uint32_t(bytes.size()), ByteOrder::Big);
        StrokeAttr stroke;
        // A value to recognise afterwards: a refused record must leave the target's width as it
        // was.
        stroke.strokeWidth = 7.0f;
        NameAttr name;
        PixelTransfer t;
        PaintAttr paint;
        switch (c.reader) {
        case 0:
            EXPECT_THROW(ReadStrokeRecord(s, &stroke), GSystemException);
            EXPECT_EQ(stroke.strokeWidth, 7.0f);
            break;
        case 1:
            EXPECT_THROW(ReadNameRecord(s, &name), GSystemException);
            break;
        case 2:
            EXPECT_THROW(ReadTransferRecord(s, &t), GSystemException);
            break;
        default:
            EXPECT_THROW(ReadPaintRecord(s, &paint), GSystemException);
        }
    }
}

// The same set is written twice. The first copy is read into nothing and the second into b, which
// comes out right only if skipping uses up exactly as many bytes as reading.
TEST(GfxAttributeRecords, WholeSetsRoundTripAndANullSetSkipsThem) {
    AttributeSet a;
    a.SetPaintColor(ColorRgb(9, 8, 7));
    a.SetPaintAlpha(100);
    a.SetTextColor(ColorRgb(1, 1, 1));
    a.SetTextSecondColor(ColorRgb(2, 2, 2));
    a.SetTextFont(44);
    a.SetTextAlignment(3);
    a.SetTextSize(12.5f);
    a.SetName("panel");
    std::vector<uint8_t> buffer(400);
    MemoryStream s(buffer.data(), 400, ByteOrder::Big);
    WriteAttributeSet(s, a);
    WriteAttributeSet(s, a);
    const uint32_t end = s.GetPosition();
    s.Seek(0, StreamWhence::Begin);
    ReadAttributeSet(s, nullptr);
    // Two identical sets have the same length, so the second begins at half the total.
    EXPECT_EQ(s.GetPosition(), end / 2);
    AttributeSet b;
    ReadAttributeSet(s, &b);
    EXPECT_EQ(s.GetPosition(), end);
    EXPECT_EQ(b.paintColor, a.paintColor);
    EXPECT_EQ(b.paintTransfer.alpha, 100);
    EXPECT_EQ(b.textSecondColor, ColorRgb(2, 2, 2));
    EXPECT_EQ(b.textFont, 44u);
    EXPECT_EQ(b.textAlignment, 3u);
    EXPECT_EQ(b.textSize, 12.5f);
    EXPECT_EQ(b.name, "panel");
}

// ---- objects and images ----

TEST(GfxObjectStream, GraphicObjectRoundTripAndItsLittleEndianTag) {
    GraphicObject a;
    a.SetName("obj");
    a.MoveTo(3, 4);
    Matrix3 m;
    MatrixSet(m, 2, 0, 1, 0, 2, 1, 0, 0, 1);
    a.Transform(m, true);
    // Called after the move and the transform so that the bounds written, and compared below,
    // belong to the changed object.
    a.UpdateBounds();
    std::vector<uint8_t> buffer(600);
    MemoryStream s(buffer.data(), 600, ByteOrder::Big);
    a.Write(s);
    const uint32_t end = s.GetPosition();
    GraphicObject b;
    s.Seek(0, StreamWhence::Begin);
    b.Read(s);
    EXPECT_EQ(s.GetPosition(), end);
    EXPECT_EQ(b.name, "obj");
    EXPECT_EQ(b.flags, a.flags);
    EXPECT_EQ(std::memcmp(&b.deviceBounds, &a.deviceBounds, sizeof a.deviceBounds), 0);
    EXPECT_EQ(std::memcmp(b.transform.m, a.transform.m, sizeof a.transform.m), 0);
    EXPECT_EQ(std::memcmp(b.inverse.m, a.inverse.m, sizeof a.inverse.m), 0);

    // The 'DRAW' tag must be in memory order; its big-endian form is refused.
    const uint8_t tag[4] = {0x57, 0x41, 0x52, 0x44};
    // The tag is looked up by its bytes because the records before it, such as the name, vary in
    // length. The assertion below keeps the reversal from running past the buffer if it is not
    // found.
    auto at = std::search(buffer.begin(), buffer.end(), tag, tag + 4);
    ASSERT_NE(at, buffer.end());
    std::reverse(at, at + 4);
    s.Seek(0, StreamWhence::Begin);
    GraphicObject c;
    EXPECT_THROW(c.Read(s), GSystemException);
    EXPECT_EQ(c.name, "obj"); // the records before the tag were read
}

RefPtr<GImage> PatternImage(int32_t w, int32_t h, int32_t format) {
    RefPtr<GImage> im = GImageCreateSized(w, h, format);
    // Byte i holds i * 7 + 1 modulo 256. As 7 is odd, no value repeats within 256 bytes, so pixels
    // that are shifted or dropped cannot match by chance.
    for (uint32_t i = 0; i < im->pixelBytes; ++i)
        im->pixels[i] = uint8_t(i * 7 + 1);
    return im;
}

TEST(GfxObjectStream, ImagesRoundTripInBothByteOrders) {
    for (uint32_t order : {ByteOrder::Big, ByteOrder::Little}) {
        for (int32_t format : {ImageFormat::Grey8, ImageFormat::Bgra32}) {
            RefPtr<GImage> a = PatternImage(5, 3, format);
            a->userWord = 0xABCD;
            a->drawMode = ImageDrawMode::Tiled;
            a->tileColumns = 2;
            a->tileWidth = 1;
            a->keyColour = ColorRgba(1, 2, 3, 4);
            a->SetPaintAlpha(77);
            a->SetName("img");
            std::vector<uint8_t> buffer(2000);
            MemoryStream s(buffer.data(), 2000, order);
            GImageWrite(s, *a);
            const uint32_t end = s.GetPosition();
            // The target begins as a 1 by 1 colour image, so the read has to replace its format,
            // its size and its pixel storage, not just fill in fields.
            RefPtr<GImage> b = GImageCreateSized(1, 1, ImageFormat::Bgra32);
            s.Seek(0, StreamWhence::Begin);
            GImageRead(s, *b);
            EXPECT_EQ(s.GetPosition(), end);
            EXPECT_EQ(b->format, format);
            EXPECT_EQ(b->width, 5);
            EXPECT_EQ(b->height, 3);
            EXPECT_EQ(b->rowBytes, a->rowBytes);
            EXPECT_EQ(b->userWord, 0xABCDu);
            EXPECT_EQ(b->drawMode, ImageDrawMode::Tiled);
            EXPECT_EQ(b->tileColumns, 2);
            EXPECT_EQ(b->keyColour, ColorRgba(1, 2, 3, 4));
            EXPECT_EQ(b->paintTransfer.alpha, 77);
            EXPECT_EQ(b->name, "img");
            EXPECT_EQ(b->flags, a->flags);
            // Asserted before the memcmp, which would otherwise read beyond the smaller buffer.
            ASSERT_EQ(b->pixelBytes, a->pixelBytes);
            EXPECT_EQ(std::memcmp(b->pixels, a->pixels, a->pixelBytes), 0);
        }
    }
}

TEST(GfxObjectStream, DamagedImageStreamsRaiseAndLeaveNoPixels) {
    RefPtr<GImage> a = PatternImage(4, 4, ImageFormat::Bgra32);
    std::vector<uint8_t> good(2000);
    MemoryStream w(good.data(), 2000, ByteOrder::Big);
    GImageWrite(w, *a);
    const uint32_t size = w.GetPosition();
    // Counted back from the end because the records in front vary in length: 21 words make 84
    // bytes, and 4 * 4 pixels of 4 bytes make 64. A new field in the image record changes the 21
    // and may shift the offsets in the table.
    const uint32_t kindAt = size - 64 - 4 * 21; // 'IMAG', 20 words, then the 64 pixel bytes
    ASSERT_EQ(platform::be32(&good[kindAt]), kImageKind);
    struct Case {
        const char* what;
        uint32_t offset; // word to replace, counted from 'IMAG'
        uint32_t value;
        uint32_t length;
    };
    // Each case spoils one thing. The huge width, 0x40000000 at 4 bytes a pixel, makes a row of
    // 2^32 bytes, which is zero in 32 bits. The true pixel size is 64, so 65 contradicts the
    // dimensions. The last case writes the tag over itself and just shortens the stream by one
    // byte.
    const Case cases[] = {
        {"version 4", 1, 4, size},
        {"huge width", 16, 0x40000000, size},
        {"size not matching", 20, 65, size},
        {"bytes per pixel 3", 18, 3, size},
        {"truncated pixels", 0, kImageKind, size - 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        platform::put_be32(&bytes[kindAt + 4 * c.offset], c.value);
        MemoryStream s(bytes.data(), c.length, ByteOrder::Big);
        RefPtr<GImage> b = GImageCreateSized(2, 2, ImageFormat::Bgra32);
        EXPECT_THROW(GImageRead(s, *b), GSystemException) << c.what;
        // The target starts with 2 by 2 pixels of its own, so a null pointer here shows that the
        // failed read released them and kept nothing half-filled. The version case is checked for
        // the exception alone.
        if (std::string(c.what) != "version 4") {
            EXPECT_EQ(b->pixels, nullptr) << c.what;
        }
    }
}

} // namespace
} // namespace mizar::graphics
