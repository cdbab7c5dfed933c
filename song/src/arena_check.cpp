#include "song/arena_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "detail.h"
#include "song/events.h"

namespace mizar::song {

namespace {

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}

std::string verify(SongArena* s, bool check_behind) {
    if (!s) return "no song";
    SongModelState& m = SongModel();
    SongArena* saved = m.current;
    m.current = s;
    std::string fault;
    auto fail = [&](std::string why) {
        if (fault.empty()) fault = std::move(why);
    };
    if (HeaderU32(s, hdr::kMagic) != hdr::kMagicValue) fail("magic");
    if (HeaderU16(s, hdr::kSlotCount) != hdr::kSlotCountValue) fail("slot count");
    if (HeaderU32(s, hdr::kEndOfBlock) != s->end())
        fail("end of block " + hex(HeaderU32(s, hdr::kEndOfBlock)));
    if (SlotValue(s, hdr::kSlots) != s->base + hdr::kSize)
        fail("first table does not start behind the header");
    for (uint32_t k = hdr::kSlots; k < hdr::kNullSlot; k += 4)
        if (SlotValue(s, k) > SlotValue(s, k + 4))
            fail("boundary slot " + std::to_string(k) + " above the next");
    Addr null_obj = NullObject(s);
    Addr pseq = RecordSequence(s);
    Addr recvec = Recvec(s);
    if ((null_obj - s->base - hdr::kSize) % 4) fail("master-pointer area not whole slots");
    if (fault.empty()) {
        if (ReadI16(s, null_obj) != int16_t(seq::kSize) || !IsEndWord(ReadU32(s, null_obj + seq::kSize)))
            fail("null object is no empty sequence");
        // Every master pointer: free, or one object of the object area.
        std::map<Addr, std::pair<uint32_t, int32_t>> objects; // address -> table, number
        for (uint32_t t = hdr::kSlots; t <= hdr::kLastTableSlot; t += 4) {
            Addr start = SlotValue(s, t), end = SlotValue(s, t + 4);
            for (Addr slot = start; slot + 4 <= end && fault.empty(); slot += 4) {
                Addr v = ReadU32(s, slot);
                if (v == null_obj) continue;
                if (v == pseq) continue; // an attached record sequence
                // Free environment slots name the placeholder, environment object 0.
                if (t == kTableEnvironment && slot != start && v == ReadU32(s, start)) continue;
                if (v < null_obj + seq::kEmptySize || v >= pseq || (v & 1))
                    fail("table " + std::to_string(t) + " object " + std::to_string(slot - start) + " at " +
                         hex(v) + " outside the object area");
                else if (!objects.emplace(v, std::make_pair(t, int32_t(slot - start))).second)
                    fail("two master pointers name " + hex(v));
            }
        }
        Addr expect = null_obj + seq::kEmptySize;
        // The object before a gap is the one whose size came out wrong (a size a subsystem gives).
        const std::pair<uint32_t, int32_t>* before = nullptr;
        auto named = [&] {
            return before ? "table " + std::to_string(before->first) + " object " +
                                std::to_string(before->second)
                          : std::string("the null object");
        };
        for (auto& [addr, where] : objects) {
            if (!fault.empty()) break;
            if (addr != expect) {
                fail("gap or overlap at " + hex(expect) + " behind " + named() + " (next object " +
                     hex(addr) + ")");
                break;
            }
            before = &where;
            int16_t fw = ReadI16(s, addr);
            bool list = fw >= 4 && IsEventListObject(s, where.first, where.second);
            // A sound event list's size is its header and its units through the end unit: one walk
            // of it answers both checks below. Anything else takes the general size.
            if (list && !(fw & 1) && where.first != kTableScoreObjects &&
                SongTableLookupInSong(s, where.first, where.second) == addr) {
                int32_t span = EventListSpan(s, addr + uint32_t(fw));
                if (span >= 0) {
                    expect = addr + uint32_t(fw + span);
                    continue;
                }
            }
            int32_t size = ObjectSizeInSong(s, where.first, where.second);
            if (size <= 0 || (size & 1)) fail("object size " + std::to_string(size));
            // An event list ends in its own object: a walk of it never reaches the next one.
            if (fault.empty() && list) {
                int32_t span = (fw & 1) ? -1 : EventListSpan(s, addr + uint32_t(fw));
                if (span < 0 || fw + span != size)
                    fail("table " + std::to_string(where.first) + " object " + std::to_string(where.second) +
                         ": event list does not end in its object");
            }
            expect = addr + uint32_t(size);
        }
        if (fault.empty() && expect != pseq)
            fail("record sequence not behind the last object, " + named() + " (ends at " + hex(expect) + ")");
    }
    if (fault.empty()) {
        int16_t sev = ReadI16(s, pseq);
        if (sev < int16_t(seq::kSize) || (sev & 1) || (pseq & 1))
            fail("record sequence header");
        else {
            Addr list = pseq + uint32_t(sev);
            Addr end = list + uint32_t(EventListBytes(list));
            if (end != recvec) fail("recvec is not the record sequence's end unit");
            if (!IsEndWord(ReadU32(s, recvec))) fail("no end unit at recvec");
        }
        if (recvec + kTailBytes > s->end())
            fail("used data beyond the block");
        else if (check_behind) {
            // The library's memcmp keeps this walk quick on whole blocks: a run is all zero when its
            // first byte is zero and it equals itself shifted by one.
            const uint8_t* d = s->data();
            uint32_t from = recvec - s->base + kTailBytes, size = s->block_size();
            if (from < size && (d[from] != 0 || std::memcmp(d + from, d + from + 1, size - from - 1) != 0)) {
                uint32_t off = from;
                while (off < size && d[off] == 0)
                    ++off;
                fail("stale byte behind the used data at offset " + std::to_string(off));
            }
        }
    }
    m.current = saved;
    return fault;
}

} // namespace

std::string VerifySongArena(SongArena* s) {
    return verify(s, true);
}

std::string VerifySongArenaStructure(SongArena* s) {
    return verify(s, false);
}

} // namespace mizar::song
