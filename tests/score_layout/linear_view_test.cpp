// The linear view's merge of staff lists into one x map: shared positions, the signs' space in
// front of one staff only, the laid-out extent, layout on demand and damaged lists.
#include "score/layout/linear_view.h"

#include <vector>

#include "platform/core/byteorder.h"
#include "score/layout/staff_layout.h"

namespace {

using namespace mizar;
using namespace mizar::score;

constexpr int32_t kQ = kQuarterNote;

// A list builder: objects with their front and behind spaces.
struct ListBuilder {
    ScoreDisplayList list;
    int32_t state = -1;
    void object(uint8_t type, uint8_t flags, int32_t pos, int16_t front, int16_t behind,
                uint16_t size = dobj::kRestSize) {
        const int32_t at = AppendDisplayObject(list, size, type, flags, pos);
        ASSERT_GE(at, 0);
        platform::put_le16(list.bytes.data() + at + 8, uint16_t(front));
        platform::put_le16(list.bytes.data() + at + 10, uint16_t(behind));
    }
    void rest(int32_t pos, int16_t front, int16_t behind, uint8_t flags = dobj::kStepFlag) {
        object(dobj::kRest, flags, pos, front, behind);
    }
    void key(int32_t pos, int16_t space) {
        const int32_t at = AppendDisplayObject(list, dobj::kKeySize, dobj::kKey, 0x18, pos);
        ASSERT_GE(at, 0);
        platform::put_le16(list.bytes.data() + at + 12, uint16_t(space));
    }
    // A staff-state record; `open` leaves its distance 0, the end of what was laid out.
    void staff_state(int32_t pos, bool open) {
        const int32_t at = AppendDisplayObject(list, dobj::kStateSize, dobj::kState, 0x08, pos);
        ASSERT_GE(at, 0);
        platform::put_le32(list.bytes.data() + at + dobj::kStateDistance, open ? 0u : uint32_t(-1));
    }
    void end(int32_t pos) { AppendDisplayObject(list, dobj::kEndSize, dobj::kEnd, dobj::kRestartStep, pos); }
};

std::vector<MergeStaff> Staves(std::vector<ListBuilder*> lists) {
    std::vector<MergeStaff> out;
    for (ListBuilder* b : lists) {
        MergeStaff m;
        m.list = &b->list;
        out.push_back(m);
    }
    return out;
}

const XMapPoint* PointAt(const ScoreXMap& map, int32_t clock) {
    for (const XMapPoint& p : map.points)
        if (p.clock == clock) return &p;
    return nullptr;
}

constexpr int32_t kP0 = kBar1Position;

TEST(LinearViewTest, StavesWithObjectsAtOnePositionShareOnePointOfTheWidestFront) {
    ListBuilder a, b;
    a.rest(kP0, 10, 30);
    a.rest(kP0 + kQ, 4, 30);
    a.end(kP0 + 2 * kQ);
    b.rest(kP0, 16, 20);
    b.rest(kP0 + kQ, 12, 20);
    b.end(kP0 + 2 * kQ);
    std::vector<MergeStaff> staves = Staves({&a, &b});
    ScoreXMap map;
    const MergeResult r = MergeStaffLists(staves, map, 100000, 16, 16);
    EXPECT_EQ(r.extent, kWholeExtent);
    // Three positions and the closing point.
    ASSERT_EQ(map.points.size(), 4u);
    EXPECT_EQ(map.points[0].clock, kP0);
    EXPECT_EQ(map.points[0].width, 16);
    EXPECT_EQ(map.points[0].x, 16);
    // The second: the largest of each staff's front plus what stands behind its previous object
    // (4 + 30 on the first staff against 12 + 20 on the second), its width the larger front.
    EXPECT_EQ(map.points[1].width, 12);
    EXPECT_EQ(map.points[1].x, 16 + 34 + DurationSpacing(kQ, 16, 16));
    EXPECT_EQ(map.points.back().clock, kNoClock);
    EXPECT_GT(map.points.back().x, map.points[2].x);
}

TEST(LinearViewTest, AKeyChangeWidensOnlyTheNextPointOfItsStaff) {
    auto merge = [](bool with_key) {
        ListBuilder a, b;
        a.rest(kP0, 0, 20);
        a.rest(kP0 + kQ, 0, 20);
        if (with_key) a.key(kP0 + 2 * kQ, 40);
        a.rest(kP0 + 2 * kQ, 5, 20);
        a.rest(kP0 + 3 * kQ, 0, 20);
        a.end(kP0 + 4 * kQ);
        b.rest(kP0, 0, 20);
        b.rest(kP0 + 2 * kQ, 5, 20);
        b.rest(kP0 + 3 * kQ, 0, 20);
        b.end(kP0 + 4 * kQ);
        std::vector<MergeStaff> staves = Staves({&a, &b});
        ScoreXMap map;
        MergeStaffLists(staves, map, 100000, 16, 16);
        return map;
    };
    const ScoreXMap plain = merge(false), keyed = merge(true);
    ASSERT_EQ(plain.points.size(), keyed.points.size());
    EXPECT_EQ(PointAt(plain, kP0 + 2 * kQ)->width, 5);
    EXPECT_EQ(PointAt(keyed, kP0 + 2 * kQ)->width, 45);
    // The points before are where they were, the ones behind move by the key's space only.
    EXPECT_EQ(PointAt(keyed, kP0 + kQ)->x, PointAt(plain, kP0 + kQ)->x);
    EXPECT_EQ(PointAt(keyed, kP0 + 3 * kQ)->x - PointAt(plain, kP0 + 3 * kQ)->x,
              PointAt(keyed, kP0 + 2 * kQ)->x - PointAt(plain, kP0 + 2 * kQ)->x);
}

TEST(LinearViewTest, NoObjectsGiveTheTwoPointMap) {
    ScoreXMap map;
    map.folder_offset = 0;
    std::vector<MergeStaff> none;
    EXPECT_EQ(MergeStaffLists(none, map, 1000, 16, 16).extent, kWholeExtent);
    ASSERT_EQ(map.points.size(), 2u);
    EXPECT_EQ(map.points[0].clock, kP0);
    EXPECT_EQ(map.points[1].clock, kNoClock);
    ListBuilder empty;
    std::vector<MergeStaff> staves = Staves({&empty});
    MergeStaffLists(staves, map, 1000, 16, 16);
    EXPECT_EQ(map.points.size(), 2u);
}

// A staff laid out on demand: each call adds a bar of quarters up to the asked position.
struct Growing {
    ListBuilder b;
    int32_t laid = kP0;
    int calls = 0;
    int32_t last_bar = kP0 + 20 * 4 * kQ;
    static void Extend(void* user, int32_t to) {
        auto* g = static_cast<Growing*>(user);
        ++g->calls;
        g->b.list.Clear();
        g->laid = std::min(std::max(g->laid, to), g->last_bar);
        for (int32_t p = kP0; p < g->laid; p += kQ)
            g->b.rest(p, 2, 30);
        if (g->laid >= g->last_bar) g->b.end(g->laid);
    }
};

TEST(LinearViewTest, TheMergeStopsAtTheLimitAndLaysOutMoreWhenScrolledFurther) {
    Growing g;
    Growing::Extend(&g, kP0 + 4 * kQ);
    g.calls = 0;
    MergeStaff m;
    m.list = &g.b.list;
    m.extend = Growing::Extend;
    m.user = &g;
    std::vector<MergeStaff> staves{m};
    ScoreXMap map;
    const MergeResult near = MergeStaffLists(staves, map, 200, 16, 16);
    EXPECT_LT(near.extent, kWholeExtent);
    EXPECT_GE(near.extent, 200);
    const size_t near_points = map.points.size();
    // Scrolled beyond the extent: the staff is laid out further and the map goes on.
    const MergeResult far = MergeStaffLists(staves, map, 4000, 16, 16);
    EXPECT_GT(g.calls, 0);
    EXPECT_GT(map.points.size(), near_points);
    EXPECT_GE(far.extent, 4000);
    // Far enough, the whole staff: complete.
    const MergeResult all = MergeStaffLists(staves, map, 1 << 30, 16, 16);
    EXPECT_EQ(all.extent, kWholeExtent);
    EXPECT_EQ(PointAt(map, g.last_bar)->clock, g.last_bar);
    for (size_t i = 1; i < map.points.size(); ++i)
        EXPECT_GT(map.points[i].x, map.points[i - 1].x);
}

TEST(LinearViewTest, AnOpenStaffStateThatGetsNoMoreIsSteppedOverAndABrokenListEndsItsStaff) {
    ListBuilder a;
    a.rest(kP0, 0, 20);
    a.staff_state(kP0 + kQ, true);
    a.rest(kP0 + kQ, 0, 20);
    a.end(kP0 + 2 * kQ);
    MergeStaff m;
    m.list = &a.list;
    m.extend = [](void*, int32_t) {};
    std::vector<MergeStaff> staves{m};
    ScoreXMap map;
    EXPECT_EQ(MergeStaffLists(staves, map, 100000, 16, 16).extent, kWholeExtent);
    EXPECT_NE(PointAt(map, kP0 + kQ), nullptr);
    // A record whose size runs past the list's end: the staff stops there, nothing is read beyond.
    ListBuilder b;
    b.rest(kP0, 0, 20);
    b.rest(kP0 + kQ, 0, 20);
    platform::put_le16(b.list.bytes.data() + dobj::kRestSize, 0x7FF0);
    std::vector<MergeStaff> broken = Staves({&b});
    MergeStaffLists(broken, map, 100000, 16, 16);
    ASSERT_EQ(map.points.size(), 2u);
    EXPECT_EQ(map.points[0].clock, kP0);
}

} // namespace
