/*
 * Sets a parameter from a stored value: the value is turned into a step and, except for switches,
 * the steps on either side are tried and the closest one wins.
 */
#include "plugins/instruments/frontends/stored_value.h"

#include "plugins/framework/parameter_kinds.h"

#include <cmath>

namespace mizar::plugins::instruments {

bool InstrumentSetStoredValue(PluginParameter& p, float value, int source) {
    if (std::isnan(value)) return false;
    // Zero stands when ValueToStep accepts a value without assigning a step.
    int32_t step = 0;
    if (!p.ValueToStep(value, step)) return false;
    // A switch's entries match exactly or not at all.
    if (p.Kind() != kKindSwitch) {
        float best = 0.0f;
        p.StepToValue(step, best);
        const int32_t first = step;
        for (int32_t s : {first - 1, first + 1}) {
            float v = 0.0f;
            if (s < 0 || s > p.StepCount() || !p.StepToValue(s, v)) continue;
            if (std::fabs(v - value) < std::fabs(best - value)) {
                best = v;
                step = s;
            }
        }
    }
    p.SetStep(step, source);
    return true;
}

} // namespace mizar::plugins::instruments
