// Where new objects go: the first place on their layer that leaves them and their names clear of
// the objects already shown there.
#include "environment/env_objects.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/platform/gdi.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::environment {

namespace {

// A step of 56 over a row of 896 gives 17 columns, as both ends are tried. The margin surrounds an
// object's box, while the label gap widens only its name area sideways.
constexpr int32_t kPlaceLabelHeight = 12, kPlaceOutletStrip = 7, kPlaceMargin = 6, kPlaceLabelGap = 6;
constexpr int32_t kPlaceStepX = 56, kPlaceStepY = 36, kPlaceRowWidth = 896, kPlaceLimit = 10000;
constexpr int32_t kPlaceOriginX = 10, kPlaceOriginY = 81;

// Fields are signed 16-bit values: the bytes FF FF read as -1, not 65535, so positions left of or
// above zero survive.
int32_t place_s16(const uint8_t* p) {
    return int16_t(platform::le16(p));
}

// The width the window draws a name in (its small text size).
int32_t place_label_width(const char* name) {
    if (!name || !*name) return 0;
    if (auto f = EnvObjects().label_width) return std::max<int32_t>(0, f(name));
    // The width depends on the current font size, so the size is set for the measurement and then
    // put back for whatever is drawn next.
    const int32_t saved = app::SetFontSize(100);
    const int32_t w = app::TextWidth(name);
    app::SetFontSize(saved);
    return std::max<int32_t>(0, w);
}

// Gives the smallest rectangle holding both the box and its centred name. With outlets, a box at x
// 100, y 50, 25 by 16, and a name 60 wide: room is 18, the name starts at 79 and ends at 139, so
// the area is x 79, width 60, height 29.
EnvArea place_area(int type, int32_t x, int32_t y, int32_t w, int32_t h, const char* name) {
    EnvArea a{x, y, std::max<int32_t>(1, w), std::max<int32_t>(1, h)};
    // Faders have no name under them, audio strips show theirs inside.
    if (type == kEnvTypeFader || type == kEnvTypeAudio || !name || !*name) return a;
    const int32_t room = a.w - (EnvObjectTypeOf(type).outlets != 0 ? kPlaceOutletStrip : 0);
    const int32_t tw = place_label_width(name);
    const int32_t lx = x + (room - tw) / 2, ly = y + a.h + 1;
    // The right and bottom edges must be taken before a.x moves left, since both sums need the
    // box's own position.
    const int32_t right = std::max(a.x + a.w, lx + tw), bottom = ly + kPlaceLabelHeight;
    a.x = std::min(a.x, lx);
    a.w = right - a.x;
    a.h = bottom - a.y;
    return a;
}

// The object's box as the window shows it: a Physical Input as the standard icon, an audio
// object as its channel strip.
EnvArea place_shown_box(const uint8_t* o) {
    EnvArea b{place_s16(o + envobj::kX), place_s16(o + envobj::kY), place_s16(o + envobj::kWidth),
              place_s16(o + envobj::kHeight)};
    if (o[envobj::kType] == kEnvTypePhysicalInput) b.w = 25, b.h = 16;
    if (auto f = EnvObjects().audio_shown_size; f && o[envobj::kType] == kEnvTypeAudio) f(o, &b.w, &b.h);
    return b;
}

// The comparisons are strict, so areas that only share an edge do not overlap: one ending at x 10
// and one starting there are clear of each other.
bool place_overlap(const EnvArea& a, const EnvArea& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// An object on layer 1 counts whichever layer is asked for, and asking for layer 0 takes in every
// object.
bool place_on_layer(const uint8_t* o, int layer) {
    const int l = place_s16(o + envobj::kLayer);
    return layer == 0 || l == layer || l == 1;
}

// Null means no song, no such object, or a record not within the arena, so callers test the result
// before reading fields.
uint8_t* place_object(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr a = s ? EnvObjectOfSong(s, n) : 0;
    return a && s->contains(a + envobj::kMinCableOffset) ? s->ptr(a) : nullptr;
}

// The areas of the objects shown on the layer, but those `skip` names.
template <class Skip, class Fn> void for_each_place_taker(int layer, Skip&& skip, Fn&& fn) {
    // Object numbers go up in fours and slot state 3 ends the walk. Other slots without an object
    // drop out through the null test below.
    for (int32_t n = 0; EnvObjectSlotState(n) != 3; n += 4) {
        const uint8_t* o = skip(n) ? nullptr : place_object(n);
        // Hidden objects (the placeholder, subchannels, objects of one pixel) take no room.
        if (!o || int8_t(o[envobj::kState]) < 0 || !place_on_layer(o, layer)) continue;
        // Audio objects show as strips on their own layer only.
        if (o[envobj::kType] == kEnvTypeAudio && place_s16(o + envobj::kLayer) != layer) continue;
        // Both sides must be this small: an object 1 wide and 20 high still takes room.
        if (place_s16(o + envobj::kWidth) <= 1 && place_s16(o + envobj::kHeight) <= 1) continue;
        fn(EnvObjectArea(o));
    }
}

// Gathers the occupied areas once, then tries grid places left to right and row by row, so the
// topmost free row wins.
template <class Skip>
EnvSpot place_search(int layer, int type, int32_t width, int32_t height, const char* name, int32_t left,
                     int32_t top, Skip&& skip) {
    std::vector<EnvArea> taken;
    for_each_place_taker(layer, skip, [&](const EnvArea& a) { taken.push_back(a); });
    const int32_t ox = left + kPlaceOriginX, oy = top + kPlaceOriginY;
    for (int32_t y = oy; y < kPlaceLimit; y += kPlaceStepY)
        for (int32_t x = ox; x <= ox + kPlaceRowWidth; x += kPlaceStepX) {
            EnvArea label = place_area(type, x, y, width, height, name);
            // A centred name can reach past the left edge. With left 0, a box 25 wide with outlets
            // and a name 60 wide starts its name at -11 in the first column, so that is passed
            // over; the next gives 45.
            if (label.x < left) continue;
            // Names side by side keep a few pixels apart.
            label.x -= kPlaceLabelGap, label.w += 2 * kPlaceLabelGap;
            // The null name keeps the margin around the box alone; the name is tested separately
            // through label.
            const EnvArea box = place_area(type, x - kPlaceMargin, y - kPlaceMargin, width + 2 * kPlaceMargin,
                                           height + 2 * kPlaceMargin, nullptr);
            const bool free = std::none_of(taken.begin(), taken.end(), [&](const EnvArea& t) {
                return place_overlap(box, t) || place_overlap(label, t);
            });
            if (free) return EnvSpot{x, y};
        }
    // With no free place the first grid position is returned, even though it is occupied; callers
    // get no sign of this.
    return EnvSpot{ox, oy};
}

} // namespace

EnvArea EnvObjectArea(const uint8_t* o) {
    const EnvArea box = place_shown_box(o);
    return place_area(o[envobj::kType], box.x, box.y, box.w, box.h, EnvObjectDisplayName(o));
}

// The object is left out of the walk, or it would meet itself. No margin is added here, so near
// neighbours do not count.
bool EnvObjectOverlaps(int32_t n) {
    const uint8_t* me = place_object(n);
    if (!me) return false;
    const EnvArea mine = EnvObjectArea(me);
    const int layer = place_s16(me + envobj::kLayer);
    bool met = false;
    for_each_place_taker(
        layer, [&](int32_t k) { return k == n; },
        [&](const EnvArea& a) { met = met || place_overlap(mine, a); });
    return met;
}

// Listed objects are not tested against each other, only against the rest on each one's layer.
// Hidden ones are passed over, and an empty list gives false.
bool EnvObjectsMeetOthers(const int32_t* objects, int count) {
    auto listed = [&](int32_t k) { return std::find(objects, objects + count, k) != objects + count; };
    for (int i = 0; i < count; ++i) {
        const uint8_t* me = place_object(objects[i]);
        if (!me || int8_t(me[envobj::kState]) < 0) continue;
        const EnvArea mine = EnvObjectArea(me);
        bool met = false;
        for_each_place_taker(place_s16(me + envobj::kLayer), listed,
                             [&](const EnvArea& a) { met = met || place_overlap(mine, a); });
        if (met) return true;
    }
    return false;
}

// One shift is applied to the whole group, so its layout is kept. Nothing is written until every
// member fits; on false all positions are unchanged.
bool EnvMoveGroupToFreePlace(const int32_t* objects, int count, int32_t left, int32_t top) {
    auto listed = [&](int32_t k) { return std::find(objects, objects + count, k) != objects + count; };
    struct Member {
        uint8_t* o;
        EnvArea area;
        int layer;
    };
    std::vector<Member> members;
    int32_t gx = kPlaceLimit, gy = kPlaceLimit;
    for (int i = 0; i < count; ++i)
        if (uint8_t* o = place_object(objects[i]); o && int8_t(o[envobj::kState]) >= 0) {
            const EnvArea a = EnvObjectArea(o);
            members.push_back({o, a, place_s16(o + envobj::kLayer)});
            // The group's corner may combine two members: (100,200) and (160,180) give (100,180).
            // Trying (10,81) then shifts by -90 and -99, to (10,101) and (70,81).
            gx = std::min(gx, place_s16(o + envobj::kX)), gy = std::min(gy, place_s16(o + envobj::kY));
        }
    if (members.empty()) return false;
    // What each member's layer shows, once per layer met.
    std::vector<std::pair<int, std::vector<EnvArea>>> taken;
    for (const Member& m : members) {
        if (std::any_of(taken.begin(), taken.end(), [&](const auto& t) { return t.first == m.layer; }))
            continue;
        taken.push_back({m.layer, {}});
        for_each_place_taker(m.layer, listed, [&](const EnvArea& a) { taken.back().second.push_back(a); });
    }
    const int32_t ox = left + kPlaceOriginX, oy = top + kPlaceOriginY;
    for (int32_t y = oy; y < kPlaceLimit; y += kPlaceStepY)
        for (int32_t x = ox; x <= ox + kPlaceRowWidth; x += kPlaceStepX) {
            const int32_t dx = x - gx, dy = y - gy;
            const bool free = std::all_of(members.begin(), members.end(), [&](const Member& m) {
                const EnvArea box{m.area.x + dx - kPlaceMargin, m.area.y + dy - kPlaceMargin,
                                  m.area.w + 2 * kPlaceMargin, m.area.h + 2 * kPlaceMargin};
                // The lookup always succeeds, because the loop above made an entry for every
                // member's layer.
                const auto& shown = std::find_if(taken.begin(), taken.end(), [&](const auto& t) {
                                        return t.first == m.layer;
                                    })->second;
                return box.x >= left && std::none_of(shown.begin(), shown.end(),
                                                     [&](const EnvArea& t) { return place_overlap(box, t); });
            });
            if (!free) continue;
            for (const Member& m : members) {
                // The shift is added to the stored position, not to area.x, which may start
                // further left because of the name.
                platform::put_le16(m.o + envobj::kX, uint16_t(place_s16(m.o + envobj::kX) + dx));
                platform::put_le16(m.o + envobj::kY, uint16_t(place_s16(m.o + envobj::kY) + dy));
            }
            return true;
        }
    return false;
}

// The object numbered `except` takes no room, so one already in the song can be placed without its
// present position blocking it.
EnvSpot EnvFreePlace(int layer, int type, int32_t width, int32_t height, const char* name, int32_t left,
                     int32_t top, int32_t except) {
    return place_search(layer, type, width, height, name, left, top, [&](int32_t k) { return k == except; });
}

EnvSpot EnvFreePlaceForType(int layer, int type, int32_t left, int32_t top) {
    const EnvObjectType& t = EnvObjectTypeOf(type);
    return EnvFreePlace(layer, type, t.geometry[2], t.geometry[3], t.default_name, left, top);
}

void EnvMoveToFreePlace(int32_t n) {
    EnvPlaceInTurn(&n, 1, kPlaceOriginY);
}

// Each object ignores itself and those after it in the list, but avoids those already placed. Of
// three, the first ignores all three and the third avoids the first two.
void EnvPlaceInTurn(const int32_t* objects, int count, int32_t first_row_y) {
    for (int i = 0; i < count; ++i) {
        const int32_t n = objects[i];
        uint8_t* o = place_object(n);
        if (!o) continue;
        const int type = o[envobj::kType];
        // The zero-filled extra byte keeps the copy terminated after 32 characters. The search
        // asks for other objects' names while this one is still needed.
        char name[33] = {};
        std::strncpy(name, EnvObjectDisplayName(o), 32);
        const EnvArea box = place_shown_box(o);
        // The search adds kPlaceOriginY to its top, so it is subtracted here: a first row of 200
        // passes 119 and starts at 200.
        const EnvSpot at = place_search(
            place_s16(o + envobj::kLayer), type, box.w, box.h, name, 0, first_row_y - kPlaceOriginY,
            [&](int32_t k) { return std::find(objects + i, objects + count, k) != objects + count; });
        if (!(o = place_object(n))) continue;
        platform::put_le16(o + envobj::kX, uint16_t(at.x));
        platform::put_le16(o + envobj::kY, uint16_t(at.y));
    }
}

} // namespace mizar::environment
