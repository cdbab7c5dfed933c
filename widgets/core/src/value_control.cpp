#include "widgets/core/value_control.h"

#include "widgets/core/toolkit_state.h"

#include <cmath>
#include <limits>

namespace mizar::widgets {

ValueControl::ValueControl(View* parent, const ViewPlacement& placement, int32_t t, int32_t count)
    : Control(parent, placement, t, 0, 0, 0, count) {}

const ValuePartGeometry* ValueControl::Find(int32_t id) const {
    auto it = parts.find(id);
    return it == parts.end() ? nullptr : &it->second;
}

bool ValueControl::ValueControlSetTrack(FloatPoint start, FloatPoint end, FloatPoint size, int32_t id) {
    parts[id] = ValuePartGeometry{start, end, start, start, size};
    horizontal = start.y == end.y ? 1 : 0;
    return horizontal != 0;
}

void ValueControl::ValueControlSetPartSize(FloatPoint size, int32_t id) {
    auto it = parts.find(id);
    if (it != parts.end()) it->second.size = size;
}

void ValueControl::ValueControlSetPartOrigin(FloatPoint origin, int32_t id) {
    auto it = parts.find(id);
    if (it != parts.end()) it->second.origin = origin;
}

#define MIZAR_PART_GETTER(Name, field)                                                                       \
    FloatPoint& ValueControl::Name(FloatPoint& out, int32_t id) const {                                      \
        const ValuePartGeometry* g = Find(id);                                                               \
        out = g ? g->field : FloatPoint{0, 0};                                                               \
        return out;                                                                                          \
    }
MIZAR_PART_GETTER(ValueControlGetPartStart, start)
MIZAR_PART_GETTER(ValueControlGetPartEnd, end)
MIZAR_PART_GETTER(ValueControlGetPartOrigin, origin)
MIZAR_PART_GETTER(ValueControlGetPartPosition, position)
MIZAR_PART_GETTER(ValueControlGetPartSize, size)
#undef MIZAR_PART_GETTER

void ValueControl::ValueControlPlaceParts(bool, bool, bool, int32_t id) {
    ValuePartGeometry& g = parts[id];
    const float f = ControlGetValueNormalized(id);
    g.position = FloatPoint{g.start.x + (g.end.x - g.start.x) * f, g.start.y + (g.end.y - g.start.y) * f};
    if (horizontal)
        ControlSetValueTipPosition(FloatPoint{g.position.x, g.position.y - g.start.y});
    else
        ControlSetValueTipPosition(FloatPoint{g.position.x + g.start.x, g.position.y});
}

void ValueControl::ValueControlDragToValue(ControlPart* part, bool, bool) {
    if (!part) return;
    const FloatPoint pointer = WidgetsState().control.lastPoint;
    const FloatPoint p{pointer.x - grabOffset.x, pointer.y - grabOffset.y};
    int32_t k = part->part - 1;
    if (k >= int32_t(parts.size())) k -= int32_t(parts.size());
    const ValuePartGeometry* g = Find(k);
    const FloatPoint start = g ? g->start : FloatPoint{0, 0};
    const FloatPoint end = g ? g->end : FloatPoint{0, 0};
    const float d = horizontal ? end.x - start.x : end.y - start.y;
    // A track without length along its axis has no place to map the pointer onto.
    if (d == 0) return;
    const float t = horizontal ? (p.x - start.x) / d : (p.y - start.y) / d;
    const double span = double(ControlGetValueSpan(0));
    const double v = std::floor(span * double(t) + double(ControlGetValueMin(0)) + 0.5);
    int32_t value;
    if (!(v > double(std::numeric_limits<int32_t>::min())))
        value = std::numeric_limits<int32_t>::min();
    else if (v >= double(std::numeric_limits<int32_t>::max()))
        value = std::numeric_limits<int32_t>::max();
    else
        value = int32_t(v);
    if (ControlSetValueFromUser(value, false, true, false, k, kGestureDrag)) ControlRedrawContent();
}

float ValueControl::ValueControlDragScale(int32_t id, int32_t) {
    const ValuePartGeometry& g = parts[id];
    const float length = std::hypot(g.end.x - g.start.x, g.end.y - g.start.y);
    const float span = float(ControlGetValueSpan(id));
    return length < span ? length / span * 0.33333334f : 1.0f;
}

void ValueControl::ValueControlRescale(float x) {
    if (!unscaledParts) unscaledParts = std::make_unique<std::map<int32_t, ValuePartGeometry>>(parts);
    auto scaled = parts.begin();
    auto unscaled = unscaledParts->begin();
    auto times = [x](FloatPoint p) { return FloatPoint{p.x * x, p.y * x}; };
    for (; scaled != parts.end() && unscaled != unscaledParts->end(); ++scaled, ++unscaled) {
        const ValuePartGeometry& u = unscaled->second;
        scaled->second = ValuePartGeometry{times(u.start), times(u.end), times(u.origin), times(u.position),
                                           times(u.size)};
    }
}

} // namespace mizar::widgets
