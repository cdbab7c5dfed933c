#pragma once
// Packing environment objects into a Macro and unpacking them again. A macro holds, from its byte
// 190, a table of the inner objects' offsets (u32 each, from the macro's start) and then the
// objects themselves, the last a hidden Router that hands what leaves the group to the macro's
// own cables; cables between inner objects are internal (flag bit 1, half the byte distance).
// Current song; GUI thread only.
#include <cstdint>

namespace mizar::environment {

namespace macro {
constexpr uint32_t kInnerLength = 142, kInnerCount = 146, kFlags = 154, kTable = 190;
constexpr uint8_t kAutoFader = 0x01, kShowAll = 0x02, kProtected = 0x08, kNewFlags = 7;
constexpr uint32_t kRouterBack = 142, kRouterSize = 182;
constexpr int kTypeRouter = 26;
constexpr uint8_t kCableInternal = 0x02;
constexpr int32_t kMostBytes = 32000;
} // namespace macro

// Packs the selected objects (a "Macro In" first, a "Macro Out" last, the others in table order)
// into macro n: 0 done, else the packing stopped after its alert. Cables to objects outside the
// group are cleared (with one alert) and the sources then stay; else the sources are deleted and
// the macro takes the group's place.
int MacroPackSelection(int32_t macro);
// Appends a copy of object n (with its event list) to macro m: 0, or 1 after an alert (too big,
// no memory, the Multi Instr. question answered "Abort").
int MacroAddObject(int32_t macro, int32_t object);
// Copies the shown inner objects of macro m out as new selected objects moved by (dx, dy) on the
// layer, their internal cables becoming plain cables between the copies. The number of objects
// made; -1 when the macro is protected or its tables do not hold (after the alert).
int MacroUnpack(int32_t macro, int32_t dx, int32_t dy, int layer);
// Checks that every offset of the table, the router's back distance and every internal cable land
// on an inner object's start inside the macro; an internal cable that does not is cleared with
// "Illegal cable deleted." (once). False when the tables themselves are damaged.
bool MacroCheck(int32_t macro);
// The Alt-only question after packing: whether to protect the macro.
struct MacroHooks {
    bool (*ask_protect)() = nullptr;
};
MacroHooks& MacroWindow();

} // namespace mizar::environment
