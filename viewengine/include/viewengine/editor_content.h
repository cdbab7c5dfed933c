#pragma once
// The editor content record: a 590-byte byte image shared by window templates and open windows.
// Screensets copy ranges of it into the song file, so the places are fixed. The 32-bit words that
// name run-time objects (the object list, menus, title, content procedure, ruler and list column)
// hold indexes into a side table of run-time references; a title word may instead be a text id.
#include "platform/core/byteorder.h"

#include <cstddef>
#include <cstdint>

namespace mizar::view {

struct SpecEntry;

constexpr size_t kContentSize = 590;
constexpr size_t kContentWrapSize = 28;
constexpr size_t kContentBlockSize = kContentWrapSize + kContentSize; // 618

namespace content {
constexpr size_t kKind = 0, kObjectList = 2, kX = 10, kY = 12, kWidth = 14, kHeight = 16, kHRange = 20,
                 kHThumb = 24, kHPosition = 26, kVRange = 30, kVThumb = 34, kVPosition = 36, kFlags = 40,
                 kMenuSpec = 44, kTitle = 48, kArea52 = 52, kArea56 = 56, kArea60 = 60, kExtentWidth = 64,
                 kMinHeight = 68, kProcedure = 72, kListColumnWidth = 76, kRulerHeight = 78, kRulerSpec = 80,
                 kListSpec = 84, kLeftMargin = 88, kType = 92, kStoredPlace = 94, kSubject = 98,
                 kLinkedType = 104, kOptions = 107, kLinks = 109, kSaved184 = 110, kSwitch = 118,
                 kLayer = 126, kCleared154 = 154, kSplit = 170, kUpperPane = 174, kLowerPane = 176,
                 kSerial = 578, kGeneration = 582;
// Flags word.
constexpr uint32_t kTitleStrip = 0x1, kDecoration = 0x2, kHBar = 0x4, kVBar = 0x8, kDropVBar = 0x1000,
                   kInScreensets = 0x4000, kCloseNotices = 0x80000, kChoosesRect = 0x80000;
// Option bits at 107.
constexpr uint8_t kOptRestored = 0x01, kOptFloatingVariant = 0x04, kOptFloatingStyle = 0x40;
// Type word bits.
constexpr uint16_t kTypeIdMask = 0x13f, kTypeSecondTable = 0x100, kTypeSequence = 0x2000,
                   kTypeDropsCatch = 0x4000;
constexpr uint8_t kRootKind = 132;
constexpr int16_t kLayerNotChosen = 999;
} // namespace content

// The content procedure of a window type: (content, x, y, 0, mode). Mode 50 asks for the window
// rectangle, 256 is the delivery pass, 52 and 53 are close notices.
using ContentProc = int32_t (*)(uint8_t* content, int32_t x, int32_t y, int32_t unused, int32_t mode);
constexpr int32_t kProcWindowRect = 50, kProcDelivery = 256, kProcCloseNotice = 52, kProcEndNotice = 53;

// Side table of run-time references: index 0 is none. A registered pointer keeps its index.
uint32_t ContentRef(const void* pointer);
const void* ContentRefAt(uint32_t index);

// Field access on a content image.
inline uint16_t ContentU16(const uint8_t* c, size_t at) {
    return platform::le16(c + at);
}
inline int16_t ContentI16(const uint8_t* c, size_t at) {
    return int16_t(platform::le16(c + at));
}
inline uint32_t ContentU32(const uint8_t* c, size_t at) {
    return platform::le32(c + at);
}
inline void SetContentU16(uint8_t* c, size_t at, uint16_t v) {
    platform::put_le16(c + at, v);
}
inline void SetContentU32(uint8_t* c, size_t at, uint32_t v) {
    platform::put_le32(c + at, v);
}
inline uint16_t ContentType(const uint8_t* c) {
    return ContentU16(c, content::kType);
}
inline int16_t ContentSubject(const uint8_t* c) {
    return ContentI16(c, content::kSubject);
}
inline uint32_t ContentFlags(const uint8_t* c) {
    return ContentU32(c, content::kFlags);
}
inline ContentProc ContentProcedure(const uint8_t* c) {
    return reinterpret_cast<ContentProc>(const_cast<void*>(ContentRefAt(ContentU32(c, content::kProcedure))));
}
inline SpecEntry* ContentObjectList(const uint8_t* c) {
    return static_cast<SpecEntry*>(const_cast<void*>(ContentRefAt(ContentU32(c, content::kObjectList))));
}

} // namespace mizar::view
