#pragma once
// The binding of the DS2416 card library: one table of the library's 187 functions behind one
// process-wide pointer, slot 0 holding the loaded module. Everything the program does with the
// card goes through this table; nothing else keeps function addresses. GUI thread for binding and
// freeing, while no card part exists; reading the table needs no lock.
#include <cstdint>

namespace mizar::hardware::ds2416 {

enum Ds2416Slot : int {
    kDs2416Module = 0,
#define YMIX2416_FUNCTION(name, arguments) k##name,
#include "ymix2416/ymix2416_functions.h"
#undef YMIX2416_FUNCTION
    kDs2416SlotCount
};
static_assert(kDs2416SlotCount == 188, "the binding table holds the module and 187 functions");

struct Ds2416Api {
    void* slots[kDs2416SlotCount];
};

constexpr const char* kDs2416LibraryName = "ymix2416.dll";
// Codes of a failed binding (the texts are the audio side's driver error report's).
constexpr int32_t kDs2416NoMemory = -108, kDs2416LibraryMissing = -2007, kDs2416LibraryTooOld = -2008;

// The one table the card parts call through; null while the library is not bound.
Ds2416Api*& Ds2416Table();

// Allocates the zero-filled table into *table (left set also when the binding then fails, so
// the failure can be told apart and freed), loads the library and fills slots 1 to 187 by name
// in order, stopping at the first missing name. True when every function was found.
bool BindDs2416Library(Ds2416Api** table, const char* library = kDs2416LibraryName);
// Unloads the library (when slot 0 holds it), frees the table and nulls the pointer. Nothing on a
// null pointer or a second call.
void FreeDs2416Library(Ds2416Api** table);
// What a binding's outcome means for the driver open: 0 bound, -108 no table, -2007 no
// library, -2008 a function missing.
int32_t Ds2416BindError(const Ds2416Api* table, bool bound);
// The name of a slot's function ("DS2416_Fader_SetValue"); null for slot 0 and out of range.
const char* Ds2416FunctionName(int slot);
int Ds2416FunctionArguments(int slot);

// Calls the function of a slot with pointer-sized arguments; 0 when the table or slot is empty.
intptr_t Ds2416CallSlot(int slot, const intptr_t* arguments, int count);

// Test support: the allocation after `count` more successful ones fails (-1: none fails). Covers
// the table and the card part objects.
void Ds2416FailAllocationAfter(int count);
bool Ds2416AllocationAllowed();

} // namespace mizar::hardware::ds2416
