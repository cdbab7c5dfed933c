#pragma once
// The bounded integer behind one value id of a control: clamped to minimum..maximum, optionally
// snapped to a grid of evenly spaced steps, with a derived position 0..1 along the range, display
// texts, a default, the value held at the start of a press and the plug-in parameters it stands for.
#include "graphics/refcount.h"

#include <cstdint>
#include <string>

namespace mizar::widgets {

class ControlValue : public graphics::RefCounted {
public:
    ControlValue(const char* name, const char* unitText, int32_t minimum, int32_t maximum, int32_t steps);
    ~ControlValue() override = default;

    void ControlValueSetMin(int32_t v);
    // Lowers the value to exactly v when it lies above (no snapping).
    void ControlValueSetMax(int32_t v);
    void ControlValueSetPressValue(int32_t v) { pressValue = Clamp(v); }
    const std::string& ControlValueGetText() const { return text; }

    virtual float ControlValueToFloat(int32_t v) { return ControlValueIntToFloat(v); }
    virtual float ControlValueGetFloat() { return ControlValueGetAsFloat(); }
    virtual int32_t ControlValueGet() { return value; }
    virtual bool ControlValueToInt(int32_t* out, int32_t v);
    virtual bool ControlValueToFloatOut(float* out, int32_t v);
    virtual bool ControlValueToText(std::string* out, int32_t v);
    virtual bool ControlValueFromInt(int32_t* out, int32_t v) { return ControlValueToInt(out, v); }
    // Rounds half up, then clamps.
    virtual bool ControlValueFromFloat(int32_t* out, float f);
    // The decimal integer at the start of the text (blanks, sign, digits); 0 when there is none.
    virtual bool ControlValueFromText(int32_t* out, const std::string* s);
    virtual void ControlValueSetInt(int32_t v) { ControlValueSetFloat(float(v)); }
    virtual void ControlValueSetFloat(float f) { ControlValueStoreFloat(f); }
    virtual void ControlValueSetAux(uint32_t word) { aux = word; }
    // False when v is the value already (before clamping); else the store.
    virtual bool ControlValueSet(int32_t v);
    // Keeps the current value as it is; only the position follows.
    virtual void ControlValueSetSteps(int32_t n);
    // Truncates toward zero and clamps; no snapping, always a change.
    virtual bool ControlValueStoreFloat(float f);
    // Clamps, snaps to the step grid; false when the value stays.
    virtual bool ControlValueStore(int32_t v);
    virtual float ControlValueGetAsFloat() { return float(value); }
    virtual float ControlValueIntToFloat(int32_t v) { return float(Clamp(v)); }

    // Below the minimum the minimum, then above the maximum the maximum.
    int32_t Clamp(int32_t v) const;

    std::string unit;
    std::string text;
    std::string name;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t value = 0;
    // (value - minimum) / (maximum - minimum); 0 for an empty range.
    float position = 0;
    int32_t pressValue = 0;
    int32_t defaultValue = 0;
    int32_t stepCount = 0; // 0 continuous; n: n grid positions from the minimum to the maximum
    int32_t param = 0;
    int32_t param2 = 0;
    uint32_t aux = 0;
    int32_t gestureBits = 0; // bit 0 a pointer drag open, bit 1 a discrete edit open

private:
    float PositionOf(double v) const;
};

// A new value with one reference held by `out`; null when it cannot be made.
graphics::RefPtr<ControlValue>& ControlValueCreate(graphics::RefPtr<ControlValue>& out, const char* name,
                                                   const char* unit, int32_t minimum, int32_t maximum,
                                                   int32_t steps);

} // namespace mizar::widgets
