#pragma once
// Attribute records in object streams: each attribute record, and a PixelTransfer inside them,
// goes out as a tag, a version and its fields in the stream's byte order. A reader that meets
// another tag or an unknown version raises the engine's system error.
#include "graphics/attributes.h"
#include "graphics/stream.h"

namespace mizar::graphics {

constexpr uint32_t kStrokeRecordTag = 0x414c494e;   // 'ALIN'
constexpr uint32_t kPaintRecordTag = 0x4146494c;    // 'AFIL'
constexpr uint32_t kTextRecordTag = 0x41544558;     // 'ATEX'
constexpr uint32_t kNameRecordTag = 0x414e414d;     // 'ANAM'
constexpr uint32_t kTransferRecordTag = 0x434f4d50; // 'COMP'
constexpr uint32_t kGraphicObjectTag = 0x44524157;  // 'DRAW'

ByteStream& WriteStrokeRecord(ByteStream& s, const StrokeAttr& a);
ByteStream& WritePaintRecord(ByteStream& s, const PaintAttr& a);
ByteStream& WriteTextRecord(ByteStream& s, const TextAttr& a);
ByteStream& WriteNameRecord(ByteStream& s, const NameAttr& a);
ByteStream& WriteTransferRecord(ByteStream& s, const PixelTransfer& t);

// A null record reads the fields and drops them. Fields read before a failure stay.
ByteStream& ReadStrokeRecord(ByteStream& s, StrokeAttr* a);
ByteStream& ReadPaintRecord(ByteStream& s, PaintAttr* a);
ByteStream& ReadTextRecord(ByteStream& s, TextAttr* a);
ByteStream& ReadNameRecord(ByteStream& s, NameAttr* a);
ByteStream& ReadTransferRecord(ByteStream& s, PixelTransfer* t);

// Stroke, paint, text and name in this order.
ByteStream& WriteAttributeSet(ByteStream& s, const AttributeSet& set);
ByteStream& ReadAttributeSet(ByteStream& s, AttributeSet* set);

} // namespace mizar::graphics
