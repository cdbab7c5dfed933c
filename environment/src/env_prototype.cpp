// The clipboard's objects as templates for the selected objects: their size, their place, a
// fader's definitions (counting up channels or numbers) or their cables.
#include "environment/env_merge.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_cables.h"
#include "environment/env_faders.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"

namespace mizar::environment {

namespace {

using platform::le16;
using platform::le16s;
using platform::put_le16;

constexpr const char* kAlertNoPrototypes =
    "[1][No Prototype Objects in|clipboard found!|Please 'Copy' objects to|clipboard first.][Cancel]";
constexpr int32_t kOtherStyleDistance = 200; // a fader of another style counts as further away
constexpr uint8_t kFirstSystemStatus = 0xF0;

struct Proto {
    int32_t n;
    uint8_t* o;
};

uint8_t* proto_bytes(song::SongArena* s, int32_t n) {
    const song::Addr a = EnvObjectOfSong(s, n);
    return a && song::ObjectByteSize(s, a) >= int32_t(envobj::kMinCableOffset) ? s->ptr(a) : nullptr;
}

int32_t table_bytes(song::SongArena* s) {
    const song::Addr a = song::TableStart(s, song::kTableEnvironment),
                     b = song::TableEnd(s, song::kTableEnvironment);
    return b > a ? int32_t(b - a) : 0;
}

// The clipboard's objects that a paste would bring: its selected ones.
std::vector<Proto> prototypes_of(song::SongArena* clipboard) {
    std::vector<Proto> out;
    for (int32_t n = 4; n < table_bytes(clipboard); n += 4)
        if (uint8_t* o = proto_bytes(clipboard, n); o && int8_t(o[envobj::kState]) > 0) out.push_back({n, o});
    return out;
}

int32_t sq(int32_t v) {
    return v * v;
}

// The prototype of the object's type whose width and height are nearest its own.
const Proto* nearest_in_size(const std::vector<Proto>& protos, const uint8_t* o) {
    const Proto* best = nullptr;
    int64_t best_distance = 0;
    for (const Proto& p : protos) {
        if (p.o[envobj::kType] != o[envobj::kType]) continue;
        int64_t d = sq(le16s(p.o + envobj::kWidth) - le16s(o + envobj::kWidth)) +
                    sq(le16s(p.o + envobj::kHeight) - le16s(o + envobj::kHeight));
        if (o[envobj::kType] == kEnvTypeFader && p.o[fader::kStyle] != o[fader::kStyle])
            d += kOtherStyleDistance;
        if (!best || d < best_distance) best = &p, best_distance = d;
    }
    return best;
}

bool on_shown_layer(const uint8_t* o, int layer) {
    const int16_t on = le16s(o + envobj::kLayer);
    return layer <= 0 || on == layer || on == 1;
}

// The selected objects of the layer, top left first (least x + y), as the marking walk takes them.
std::vector<int32_t> selection_top_left(int layer) {
    song::SongArena* s = song::CurrentSong();
    std::vector<int32_t> out;
    for (int32_t n = 4; n < table_bytes(s); n += 4)
        if (const uint8_t* o = proto_bytes(s, n);
            o && o[envobj::kState] == 1 && o[envobj::kType] != kEnvTypeNoOutput && on_shown_layer(o, layer))
            out.push_back(n);
    auto corner = [s](int32_t n) {
        const uint8_t* o = proto_bytes(s, n);
        return int32_t(le16s(o + envobj::kX)) + le16s(o + envobj::kY);
    };
    std::stable_sort(out.begin(), out.end(), [&](int32_t a, int32_t b) { return corner(a) < corner(b); });
    return out;
}

void apply_size(uint8_t* o, const uint8_t* p) {
    std::memcpy(o + envobj::kWidth, p + envobj::kWidth, 4);
}

// A fader's output and input definitions from the prototype; `index` counts up their channels
// (mode 4) or their first data bytes (mode 5) while those stay in range.
void apply_definitions(uint8_t* o, const uint8_t* p, int mode, int index) {
    std::memcpy(o + fader::kOut, p + fader::kOut, fader::kIn1 + 1 - fader::kOut);
    for (uint32_t at : {fader::kOut, fader::kIn}) {
        if (mode == 4 && p[at] < kFirstSystemStatus && (p[at] & 0x0F) + index < 16)
            o[at] = uint8_t(p[at] + index);
        const uint32_t data = at == fader::kOut ? fader::kOut1 : fader::kIn1;
        if (mode == 5 && p[data] + index < 128) o[data] = uint8_t(p[data] + index);
    }
}

std::vector<int16_t> cables_of(const uint8_t* o) {
    std::vector<int16_t> out;
    for (uint32_t off = le16(o + envobj::kCableOffset); off + envobj::kCableRecord <= le16(o);
         off += envobj::kCableRecord) {
        if (o[off + 2] & cable::kInside) continue;
        const int16_t dest = le16s(o + off);
        if (dest < 0) break;
        out.push_back(dest);
    }
    return out;
}

// The prototype's cables in place of the object's, each to an object this song has as the
// clipboard's song had it (else that cable stays out).
bool apply_cables(song::SongArena* clipboard, int32_t n, const uint8_t* p) {
    song::SongArena* s = song::CurrentSong();
    std::vector<int16_t> wanted;
    for (int16_t dest : cables_of(p)) {
        const uint8_t* mine = proto_bytes(s, dest);
        const uint8_t* theirs = proto_bytes(clipboard, dest);
        const bool same =
            dest > 0 && dest != n && mine && theirs && mine[envobj::kType] == theirs[envobj::kType] &&
            std::memcmp(mine + envobj::kName, theirs + envobj::kName, envobj::kIcon - envobj::kName) == 0;
        wanted.push_back(same ? dest : 0);
    }
    uint8_t* o = proto_bytes(s, n);
    if (!o) return false;
    if (EnvObjectTypeOf(o[envobj::kType]).outlets < 0) {
        // Numbered outlets keep their records: each takes the prototype's destination.
        uint32_t off = le16(o + envobj::kCableOffset);
        for (size_t k = 0; off + envobj::kCableRecord <= le16(o); off += envobj::kCableRecord, ++k)
            put_le16(o + off, uint16_t(k < wanted.size() ? wanted[k] : 0));
        return true;
    }
    while (le16(o + envobj::kCableOffset) + envobj::kCableRecord <= le16(o)) {
        if (EnvValidateCable(n, le16(o) - envobj::kCableRecord) != 0) return false;
        if (!(o = proto_bytes(s, n))) return false;
    }
    for (int16_t dest : wanted)
        if (dest > 0 && !EnvInsertCables(n, 1, dest)) return false;
    return true;
}

// Each selected object takes the place of the prototype nearest to it, the prototypes shifted so
// that the first of them lies on the first selected object.
void apply_places(const std::vector<Proto>& protos, const std::vector<int32_t>& objects) {
    song::SongArena* s = song::CurrentSong();
    if (protos.empty() || objects.empty()) return;
    auto corner = [](const uint8_t* o) { return int32_t(le16s(o + envobj::kX)) + le16s(o + envobj::kY); };
    const Proto* first =
        &*std::min_element(protos.begin(), protos.end(),
                           [&](const Proto& a, const Proto& b) { return corner(a.o) < corner(b.o); });
    const uint8_t* lead = proto_bytes(s, objects.front());
    const int32_t dx = le16s(lead + envobj::kX) - le16s(first->o + envobj::kX),
                  dy = le16s(lead + envobj::kY) - le16s(first->o + envobj::kY);
    std::vector<std::pair<int16_t, int16_t>> places;
    for (int32_t n : objects) {
        const uint8_t* o = proto_bytes(s, n);
        const Proto* best = nullptr;
        int64_t best_distance = 0;
        for (const Proto& p : protos) {
            const int64_t d = sq(le16s(p.o + envobj::kX) + dx - le16s(o + envobj::kX)) +
                              sq(le16s(p.o + envobj::kY) + dy - le16s(o + envobj::kY));
            if (!best || d < best_distance) best = &p, best_distance = d;
        }
        places.emplace_back(int16_t(std::clamp<int32_t>(le16s(best->o + envobj::kX) + dx, 0, 32000)),
                            int16_t(std::clamp<int32_t>(le16s(best->o + envobj::kY) + dy, 0, 32000)));
    }
    for (size_t i = 0; i < objects.size(); ++i)
        if (uint8_t* o = proto_bytes(s, objects[i])) {
            put_le16(o + envobj::kX, uint16_t(places[i].first));
            put_le16(o + envobj::kY, uint16_t(places[i].second));
        }
}

} // namespace

int EnvApplyPrototypes(song::SongArena* clipboard, int mode, int layer) {
    song::SongArena* s = song::CurrentSong();
    const std::vector<Proto> protos = clipboard ? prototypes_of(clipboard) : std::vector<Proto>{};
    if (protos.empty()) {
        app::ShowAlert(1, kAlertNoPrototypes);
        return -1;
    }
    if (!s || clipboard == s || mode < 0 || mode > 6) return 0;
    const std::vector<int32_t> objects = selection_top_left(layer);
    if (mode == 1) {
        apply_places(protos, objects);
        return int(objects.size());
    }
    int changed = 0, index = 0;
    for (int32_t n : objects) {
        uint8_t* o = proto_bytes(s, n);
        const Proto* p = o ? nearest_in_size(protos, o) : nullptr;
        if (!p) continue;
        if (mode == 0 || mode == 2) {
            apply_size(o, p->o);
        } else if (mode == 6) {
            if (!apply_cables(clipboard, n, p->o)) break;
        } else {
            if (o[envobj::kType] != kEnvTypeFader) continue;
            apply_definitions(o, p->o, mode, index++);
        }
        ++changed;
    }
    return changed;
}

} // namespace mizar::environment
