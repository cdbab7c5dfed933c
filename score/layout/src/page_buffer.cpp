// The page buffer's records and the lookups over them.
#include "score/layout/page_buffer.h"

#include <algorithm>

#include "platform/core/byteorder.h"

namespace mizar::score {

namespace pb = pagebuf;

namespace {
constexpr size_t kGrowStep = 5000;
constexpr int kWalkGuard = 1 << 20; // records a walk takes at most (a damaged chain ends it)
} // namespace

// Makes sure that `need` bytes are free behind `used`, without moving `used` itself. With 100 used
// and 200 needed, a full buffer becomes 5300 bytes. Over budget it returns false and changes
// nothing. A resize can move the bytes, so keep offsets across this call, not pointers.
bool PageBuffer::Grow(size_t need) {
    // The min keeps the unsigned subtraction from wrapping should `used` be larger than the
    // storage.
    if (bytes.size() - std::min(bytes.size(), used) >= need) return true;
    const size_t size = used + need + kGrowStep;
    if (size > budget) return false;
    bytes.resize(size, 0);
    return true;
}

void PageBuffer::Clear() {
    bytes.clear();
    used = 0;
}

// Reads stop at `used` and give 0 beyond it, which the walks below take as a link not yet written.
uint16_t PageU16(const PageBuffer& b, size_t at) {
    return at + 2 <= b.used ? platform::le16(b.bytes.data() + at) : 0;
}
int16_t PageI16(const PageBuffer& b, size_t at) {
    return int16_t(PageU16(b, at));
}
int32_t PageI32(const PageBuffer& b, size_t at) {
    return at + 4 <= b.used ? int32_t(platform::le32(b.bytes.data() + at)) : 0;
}
// Writes are bounded by the storage, not by `used`, so a record can be filled in before `used`
// covers it. A write that does not fit is dropped without notice.
void PutPageU16(PageBuffer& b, size_t at, uint16_t v) {
    if (at + 2 <= b.bytes.size()) platform::put_le16(b.bytes.data() + at, v);
}
void PutPageI32(PageBuffer& b, size_t at, int32_t v) {
    if (at + 4 <= b.bytes.size()) platform::put_le32(b.bytes.data() + at, uint32_t(v));
}

// Returns the tag only if the whole record of that kind lies within `used`; an unknown tag or a
// cut-off record gives 0.
uint16_t PageTagAt(const PageBuffer& b, size_t at) {
    const uint16_t tag = PageU16(b, at);
    size_t size = 0;
    switch (tag) {
    case pb::kPageTag:
        size = pb::kPageSize;
        break;
    case pb::kSystemTag:
        size = pb::kSystemSize;
        break;
    case pb::kSlotTag:
        size = pb::kSlotSize;
        break;
    case pb::kTerminator:
        size = pb::kTerminatorSize;
        break;
    default:
        return 0;
    }
    return at + size <= b.used ? tag : 0;
}

// Links are byte distances from the record that holds them. The sum is signed 64-bit, so a target
// before the buffer shows as negative and gives -1. The tag at the target is left for the caller
// to check.
int64_t FollowLink(const PageBuffer& b, size_t at, int16_t link) {
    const int64_t to = int64_t(at) + link;
    return to >= 0 && size_t(to) < b.used ? to : -1;
}

// Reads a system record, the slots directly behind it and the x map that follows them. `out` is
// written only on success and may be null for a mere check.
bool ReadSystem(const PageBuffer& b, size_t at, SystemView* out) {
    if (PageTagAt(b, at) != pb::kSystemTag) return false;
    SystemView v;
    v.at = at;
    v.first_slot = at + pb::kSystemSize;
    const int64_t map = FollowLink(b, at, PageI16(b, at + pb::kSystemMap));
    if (map < int64_t(v.first_slot)) return false;
    size_t k = v.first_slot;
    while (k < size_t(map) && PageTagAt(b, k) == pb::kSlotTag)
        k += pb::kSlotSize, ++v.slot_count;
    // The slots must end exactly where the map begins: with three slots, the map link has to lead
    // to first_slot + 3 * kSlotSize.
    if (k != size_t(map)) return false;
    // The map's points up to and with its closing point.
    for (size_t p = size_t(map); p + pb::kPointSize <= b.used; p += pb::kPointSize) {
        // A point is stored as a 16-bit front, a 32-bit clock at +2 and a 32-bit x at +6.
        XMapPoint pt{PageI16(b, p), PageI32(b, p + 2), PageI32(b, p + 6)};
        v.map.push_back(pt);
        if (pt.clock == pb::kClosingClock) break;
        // Ends a map that has passed 16384 points without its closing clock.
        if (v.map.size() > 0x4000) return false;
    }
    if (v.map.empty() || v.map.back().clock != pb::kClosingClock) return false;
    if (out) *out = std::move(v);
    return true;
}

// Gives 0 when the buffer opens with a page record, and -1 when it is empty or opens with anything
// else.
int64_t FirstPageRecord(const PageBuffer& b) {
    for (size_t at = 0; at < b.used;) {
        switch (PageTagAt(b, at)) {
        case pb::kPageTag:
            return int64_t(at);
        case pb::kTerminator:
        case 0:
            return -1;
        default:
            return -1;
        }
    }
    return -1;
}

int64_t NextPage(const PageBuffer& b, size_t page) {
    const int16_t link = PageI16(b, page + pb::kPageForward);
    if (link <= 0) return -1;
    const int64_t to = FollowLink(b, page, link);
    return to >= 0 && PageTagAt(b, size_t(to)) == pb::kPageTag ? to : -1;
}

// Starts at the record at `from`, or at the first page if that is negative, then follows the page
// links forward or back to the page holding the position. A position before the first page gives
// that page, and one behind the last page gives the last.
int64_t FindPageRecordAt(const PageBuffer& b, int64_t from, int32_t position) {
    int64_t at = from < 0 ? FirstPageRecord(b) : from;
    // Forward to the first page record.
    for (int guard = 0; at >= 0 && PageTagAt(b, size_t(at)) != pb::kPageTag; ++guard) {
        const uint16_t tag = PageTagAt(b, size_t(at));
        if (tag == pb::kTerminator || tag == 0 || guard > kWalkGuard) return -1;
        at += tag == pb::kSystemTag ? int64_t(pb::kSystemSize) : int64_t(pb::kSlotSize);
    }
    if (at < 0) return -1;
    for (int guard = 0; guard < kWalkGuard; ++guard) {
        const size_t p = size_t(at);
        if (PageI32(b, p + pb::kPageFirst) <= position) {
            const int16_t link = PageI16(b, p + pb::kPageForward);
            // Tested before the page's end, so the last page also takes positions beyond it.
            if (link == pb::kLastLink) return at;
            // The end is exclusive: a page from 0 to 0x400 does not hold 0x400, which belongs to
            // the next one.
            if (PageI32(b, p + pb::kPageEnd) > position) return at;
            // The following page is not linked yet, so the position cannot be placed.
            if (link == 0) return -1;
            const int64_t to = FollowLink(b, p, link);
            if (to < 0 || PageTagAt(b, size_t(to)) != pb::kPageTag) return -1;
            at = to;
        } else {
            const int16_t back = PageI16(b, p + pb::kPageBack);
            if (PageI16(b, p + pb::kPageNumber) <= 1 || back <= 0) return at;
            // Back links are stored as positive distances and negated here.
            const int64_t to = FollowLink(b, p, int16_t(-back));
            if (to < 0 || PageTagAt(b, size_t(to)) != pb::kPageTag) return -1;
            at = to;
        }
    }
    return -1;
}

// A page's first system stands directly behind the page record, with no link to it.
int64_t FirstSystemOfPage(const PageBuffer& b, size_t page) {
    const size_t at = page + pb::kPageSize;
    return PageTagAt(b, at) == pb::kSystemTag ? int64_t(at) : -1;
}

int64_t NextSystemOnPage(const PageBuffer& b, size_t system) {
    const int16_t link = PageI16(b, system + pb::kSystemForward);
    if (link <= 0) return -1; // the page's last (negated) or not written yet
    const int64_t to = FollowLink(b, system, link);
    return to >= 0 && PageTagAt(b, size_t(to)) == pb::kSystemTag ? to : -1;
}

int64_t FindSystemRecordAt(const PageBuffer& b, int64_t from, int32_t position) {
    // Drops the low eight bits, so 0x1234 is looked up as 0x1200 and positions differing only
    // there find the same system.
    position &= ~0xFF;
    const int64_t page = FindPageRecordAt(b, from, position);
    if (page < 0) return -1;
    int64_t at = FirstSystemOfPage(b, size_t(page));
    for (int guard = 0; at >= 0 && guard < kWalkGuard; ++guard) {
        const int16_t link = PageI16(b, size_t(at) + pb::kSystemForward);
        if (link < 0) return at;
        if (link == 0) return -1;
        const int64_t next = FollowLink(b, size_t(at), link);
        if (next < 0 || PageTagAt(b, size_t(next)) != pb::kSystemTag) return -1;
        // The current system holds the position as long as the next one starts later, so no end
        // field is needed.
        if (PageI32(b, size_t(next) + pb::kSystemFirst) > position) return at;
        at = next;
    }
    return -1;
}

// Returns the page numbered n. If n is below the first number the first page comes back, and if it
// is above the last, the last page; a chain without its last link yet gives -1.
int64_t FindPageByNumber(const PageBuffer& b, int32_t n) {
    int64_t at = FirstPageRecord(b);
    for (int guard = 0; at >= 0 && guard < kWalkGuard; ++guard) {
        const size_t p = size_t(at);
        const int32_t number = PageI16(b, p + pb::kPageNumber);
        if (number == n) return at;
        if (number > n) {
            const int16_t back = PageI16(b, p + pb::kPageBack);
            if (back <= 0) return at;
            at = FollowLink(b, p, int16_t(-back));
            continue;
        }
        const int16_t link = PageI16(b, p + pb::kPageForward);
        if (link == pb::kLastLink) return at;
        if (link <= 0) return -1;
        const int64_t to = FollowLink(b, p, link);
        if (to < 0 || PageTagAt(b, size_t(to)) != pb::kPageTag) return -1;
        at = to;
    }
    return -1;
}

// `stack` selects the sheet's bottom edge instead of the page's. Bottoms are exclusive, so y equal
// to one goes on to the next page; y above the first page gives the first, and y below the last
// gives the last.
int64_t FindPageAtY(const PageBuffer& b, int32_t y, bool stack) {
    int64_t at = FirstPageRecord(b);
    for (int guard = 0; at >= 0 && guard < kWalkGuard; ++guard) {
        const size_t p = size_t(at);
        if (PageI32(b, p + (stack ? pb::kSheetBottom : pb::kPageBottom)) > y) return at;
        const int16_t link = PageI16(b, p + pb::kPageForward);
        if (link < 0) return at;
        if (link == 0) return -1;
        const int64_t to = FollowLink(b, p, link);
        if (to < 0 || PageTagAt(b, size_t(to)) != pb::kPageTag) return -1;
        at = to;
    }
    return -1;
}

int64_t FindSystemAtY(const PageBuffer& b, int32_t y, bool stack) {
    const int64_t page = FindPageAtY(b, y, stack);
    if (page < 0) return -1;
    // System bottoms are compared relative to the top of their page or sheet, so y is converted
    // first.
    const int32_t rel = y - PageI32(b, size_t(page) + (stack ? pb::kSheetTop : pb::kPageTop));
    int64_t at = FirstSystemOfPage(b, size_t(page));
    for (int guard = 0; at >= 0 && guard < kWalkGuard; ++guard) {
        // Only bottoms are compared, so a y in the gap between two systems belongs to the lower
        // one.
        if (PageI32(b, size_t(at) + pb::kSystemBottom) > rel) return at;
        const int16_t link = PageI16(b, size_t(at) + pb::kSystemForward);
        if (link < 0) return at;
        if (link == 0) return -1;
        const int64_t to = FollowLink(b, size_t(at), link);
        if (to < 0 || PageTagAt(b, size_t(to)) != pb::kSystemTag) return -1;
        at = to;
    }
    return -1;
}

// Counts the pages linked so far. `complete` may be null; it becomes true only when the walk meets
// a page marked as last, so a chain that simply stops leaves it false.
int32_t PageCount(const PageBuffer& b, bool* complete) {
    int32_t n = 0;
    if (complete) *complete = false;
    for (int64_t at = FirstPageRecord(b); at >= 0; at = NextPage(b, size_t(at))) {
        ++n;
        if (PageI16(b, size_t(at) + pb::kPageForward) == pb::kLastLink && complete) *complete = true;
        if (n > kWalkGuard) break;
    }
    return n;
}

} // namespace mizar::score
