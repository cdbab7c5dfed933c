#pragma once
// The page view's page buffer: a chain of little-endian records, each page record followed by
// its systems, each system record by one slot record per line and the system's x map, and the
// whole closed by a terminator. Links are signed 16-bit byte distances between record starts, so
// no record may lie more than 32,767 bytes from the one it links to. All lengths are page units
// of 1/1024 inch. Readers check every offset against the buffer before use. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "score/layout/xmap.h"

namespace mizar::score {

namespace pagebuf {
constexpr uint16_t kPageTag = 0x8000, kSystemTag = 0x8010, kSlotTag = 0x8020, kTerminator = 0xFFFF;
constexpr size_t kPageSize = 40, kSystemSize = 40, kSlotSize = 20, kPointSize = 10, kTerminatorSize = 6;
constexpr int32_t kMaxLink = 32767;
constexpr int16_t kLastLink = -1;
constexpr int32_t kSheetGap = 192;            // page units in front of every sheet of the stack
constexpr int32_t kClosingClock = 0x7DD40000; // the position of a system's closing point
// Page record fields.
constexpr size_t kPageNumber = 2, kPageWidth = 4, kPageBack = 6, kPageForward = 8, kPageFirst = 12,
                 kPageEnd = 16, kPageTop = 22, kPageBottom = 26, kSheetTop = 32, kSheetBottom = 36;
// System record fields.
constexpr size_t kSystemIndex = 2, kSystemMap = 4, kSystemBack = 6, kSystemForward = 8, kSystemFirst = 12,
                 kSystemNext = 16, kSystemTop = 22, kSystemBottom = 26, kSystemLeft = 32, kSystemStart = 36;
// Slot record fields.
constexpr size_t kSlotY = 2, kSlotNumber = 6, kSlotNew = 8, kSlotStaff = 12, kSlotUp = 14, kSlotDown = 15,
                 kSlotAbove = 16, kSlotBelow = 18;
} // namespace pagebuf

struct PageBuffer {
    std::vector<uint8_t> bytes;
    size_t used = 0;                  // up to and with the terminator
    size_t budget = size_t(16) << 20; // bytes it may grow to (tests lower it)
    bool Grow(size_t need);           // room for `need` more bytes, in steps of 5,000
    void Clear();
};

// Reading fields; an offset outside the buffer reads 0.
uint16_t PageU16(const PageBuffer& b, size_t at);
int16_t PageI16(const PageBuffer& b, size_t at);
int32_t PageI32(const PageBuffer& b, size_t at);
void PutPageU16(PageBuffer& b, size_t at, uint16_t v);
void PutPageI32(PageBuffer& b, size_t at, int32_t v);
// The record tag at an offset, 0 when no record fits there.
uint16_t PageTagAt(const PageBuffer& b, size_t at);
// A link followed from a record: the target's offset, or -1 when it leaves the buffer.
int64_t FollowLink(const PageBuffer& b, size_t at, int16_t link);

// A system's slot records and x map.
struct SystemView {
    size_t at = 0; // the system record
    size_t first_slot = 0, slot_count = 0;
    std::vector<XMapPoint> map;
};
// Reads a system record's slots and map; false when the record is damaged.
bool ReadSystem(const PageBuffer& b, size_t at, SystemView* out);

// The first page record (-1 when the terminator comes first or the buffer is damaged).
int64_t FirstPageRecord(const PageBuffer& b);
// The page record whose range holds the position, from `from` (-1: the buffer's start); -1 when
// the layout has not reached it. Past the score's last page, the last page.
int64_t FindPageRecordAt(const PageBuffer& b, int64_t from, int32_t position);
// The system record of the page there holding the position (low 8 bits cleared), -1 when none.
int64_t FindSystemRecordAt(const PageBuffer& b, int64_t from, int32_t position);
// The page numbered n: the last page when the score ends before it, -1 when not laid out yet.
int64_t FindPageByNumber(const PageBuffer& b, int32_t n);
// The page record whose bottom (continuous or, with `stack`, sheet stack) lies at or below y.
int64_t FindPageAtY(const PageBuffer& b, int32_t y, bool stack);
int64_t FindSystemAtY(const PageBuffer& b, int32_t y, bool stack);
// The first system record of a page record (-1 when none follows it).
int64_t FirstSystemOfPage(const PageBuffer& b, size_t page);
// The next system of the same page (-1 after the page's last one).
int64_t NextSystemOnPage(const PageBuffer& b, size_t system);
// The page record after a page record (-1 at the last or where the layout stopped).
int64_t NextPage(const PageBuffer& b, size_t page);
// Pages laid out, and whether the last of them closes the score.
int32_t PageCount(const PageBuffer& b, bool* complete = nullptr);

} // namespace mizar::score
