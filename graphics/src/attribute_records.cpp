/*
 * Saves and restores drawing attributes as tagged, versioned records in a byte stream. Each writer
 * puts a tag and version ahead of its fields, and the matching reader checks both before taking
 * the fields in the same order. Stroke and paint records nest a transfer record, and an attribute
 * set is four records back to back. Readers given a null destination still consume their record,
 * so the stream stays aligned for whatever follows.
 */
#include "graphics/attribute_records.h"

#include "graphics/exceptions.h"

namespace mizar::graphics {

namespace {

constexpr uint32_t kRecordVersion = 2;
constexpr uint32_t kOldRecordVersion = 1; // one more word after the version
constexpr uint32_t kNameRecordVersion = 1;

void WriteHead(ByteStream& s, uint32_t tag, uint32_t version) {
    StreamWriteU32(s, tag);
    StreamWriteU32(s, version);
}

// Checks the tag before reading the version, and leaves it to the caller to decide which versions
// it accepts.
uint32_t ReadTag(ByteStream& s, uint32_t expected) {
    uint32_t tag = 0;
    StreamReadU32(s, tag);
    if (tag != expected) GfxThrowLastError();
    uint32_t version = 0;
    StreamReadU32(s, version);
    return version;
}

// Stroke, paint and text accept the old version by skipping its extra word.
void ReadVersion12(ByteStream& s, uint32_t tag) {
    const uint32_t version = ReadTag(s, tag);
    if (version == kOldRecordVersion) {
        // The extra word sits between the version and the first field, so it has to be consumed
        // here or every later field would be read four bytes early.
        uint32_t dropped;
        StreamReadU32(s, dropped);
    } else if (version != kRecordVersion) {
        GfxThrowLastError();
    }
}

} // namespace

ByteStream& WriteTransferRecord(ByteStream& s, const PixelTransfer& t) {
    WriteHead(s, kTransferRecordTag, kRecordVersion);
    StreamWriteU32(s, t.mode);
    // The four settings go out as single bytes in this order, which the reader's list must match.
    for (uint8_t b : {t.noise, t.reserved, t.alpha, t.channels})
        s.WriteValue(&b, 1);
    return s;
}

ByteStream& ReadTransferRecord(ByteStream& s, PixelTransfer* t) {
    PixelTransfer dropped;
    if (!t) t = &dropped;
    // The callback and its parameter are not part of the record, so they are cleared rather than
    // left over from the destination's earlier use.
    t->callback = nullptr;
    t->param = nullptr;
    // The nested record takes the current version only, even inside an old stroke or paint record.
    if (ReadTag(s, kTransferRecordTag) != kRecordVersion) GfxThrowLastError();
    StreamReadU32(s, t->mode);
    for (uint8_t* b : {&t->noise, &t->reserved, &t->alpha, &t->channels})
        s.ReadValue(b, 1);
    return s;
}

ByteStream& WriteStrokeRecord(ByteStream& s, const StrokeAttr& a) {
    WriteHead(s, kStrokeRecordTag, kRecordVersion);
    StreamWriteColor(s, a.strokeColor);
    StreamWriteU32(s, a.strokeStyle);
    WriteTransferRecord(s, a.strokeTransfer);
    StreamWriteF32(s, a.strokeWidth);
    return s;
}

// Fields are stored as they are read, so an error raised midway leaves the earlier ones already
// replaced. The gradient is not in the record and keeps its value.
ByteStream& ReadStrokeRecord(ByteStream& s, StrokeAttr* a) {
    StrokeAttr dropped;
    if (!a) a = &dropped;
    ReadVersion12(s, kStrokeRecordTag);
    StreamReadColor(s, a->strokeColor);
    StreamReadU32(s, a->strokeStyle);
    ReadTransferRecord(s, &a->strokeTransfer);
    StreamReadF32(s, a->strokeWidth);
    return s;
}

ByteStream& WritePaintRecord(ByteStream& s, const PaintAttr& a) {
    WriteHead(s, kPaintRecordTag, kRecordVersion);
    StreamWriteColor(s, a.paintColor);
    StreamWriteU32(s, a.paintEnabled);
    WriteTransferRecord(s, a.paintTransfer);
    return s;
}

ByteStream& ReadPaintRecord(ByteStream& s, PaintAttr* a) {
    PaintAttr dropped;
    if (!a) a = &dropped;
    ReadVersion12(s, kPaintRecordTag);
    StreamReadColor(s, a->paintColor);
    StreamReadU32(s, a->paintEnabled);
    ReadTransferRecord(s, &a->paintTransfer);
    return s;
}

ByteStream& WriteTextRecord(ByteStream& s, const TextAttr& a) {
    WriteHead(s, kTextRecordTag, kRecordVersion);
    StreamWriteColor(s, a.textColor);
    StreamWriteColor(s, a.textSecondColor);
    StreamWriteU32(s, a.textFont);
    StreamWriteU32(s, a.textAlignment);
    StreamWriteF32(s, a.textSize);
    return s;
}

ByteStream& ReadTextRecord(ByteStream& s, TextAttr* a) {
    TextAttr dropped;
    if (!a) a = &dropped;
    ReadVersion12(s, kTextRecordTag);
    StreamReadColor(s, a->textColor);
    StreamReadColor(s, a->textSecondColor);
    StreamReadU32(s, a->textFont);
    StreamReadU32(s, a->textAlignment);
    StreamReadF32(s, a->textSize);
    return s;
}

ByteStream& WriteNameRecord(ByteStream& s, const NameAttr& a) {
    WriteHead(s, kNameRecordTag, kNameRecordVersion);
    StreamWriteText(s, a.name);
    return s;
}

ByteStream& ReadNameRecord(ByteStream& s, NameAttr* a) {
    NameAttr dropped;
    if (!a) a = &dropped;
    // Names have their own version number, 1, which here is the current layout with no extra word
    // to skip.
    if (ReadTag(s, kNameRecordTag) != kNameRecordVersion) GfxThrowLastError();
    StreamReadText(s, a->name);
    return s;
}

ByteStream& WriteAttributeSet(ByteStream& s, const AttributeSet& set) {
    WriteStrokeRecord(s, set);
    WritePaintRecord(s, set);
    WriteTextRecord(s, set);
    WriteNameRecord(s, set);
    return s;
}

// The order must mirror WriteAttributeSet, since each reader expects its own tag next. A null set
// converts to null base pointers, so all four records are skipped.
ByteStream& ReadAttributeSet(ByteStream& s, AttributeSet* set) {
    ReadStrokeRecord(s, set);
    ReadPaintRecord(s, set);
    ReadTextRecord(s, set);
    ReadNameRecord(s, set);
    return s;
}

} // namespace mizar::graphics
