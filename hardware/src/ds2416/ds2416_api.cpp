/*
 * Loads the DS2416 library at run time and calls its functions by slot number. BindDs2416Library
 * fills a heap-allocated table, one slot holding the module and the others its entry points;
 * Ds2416CallSlot then works through the table held by Ds2416Table, so a bound table has to be
 * there first. The function list generated from the included header gives each slot its name and
 * argument count, which keeps binding, naming and calling in one order. After a failed bind, ask
 * Ds2416BindError before FreeDs2416Library, because the partly filled table is what tells the
 * causes apart.
 */
#include "hardware/ds2416/ds2416_api.h"

#include <cstdlib>

#include "platform/modules/modules.h"

namespace mizar::hardware::ds2416 {
namespace {

struct FunctionInfo {
    const char* name;
    int arguments;
};
// The position in this array is the slot number; the dummy first entry makes the functions start
// at slot 1.
const FunctionInfo kFunctions[kDs2416SlotCount] = {
    {nullptr, 0},
#define YMIX2416_FUNCTION(name, arguments) {#name, arguments},
#include "ymix2416/ymix2416_functions.h"
#undef YMIX2416_FUNCTION
};

int& failure_countdown() {
    static int n = -1;
    return n;
}

using F0 = intptr_t (*)();
using F1 = intptr_t (*)(intptr_t);
using F2 = intptr_t (*)(intptr_t, intptr_t);
using F3 = intptr_t (*)(intptr_t, intptr_t, intptr_t);
using F4 = intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t);
using F5 = intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
using F17 = intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                         intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
using F30 = intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                         intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                         intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                         intptr_t, intptr_t, intptr_t);

} // namespace

Ds2416Api*& Ds2416Table() {
    static Ds2416Api* table = nullptr;
    return table;
}

void Ds2416FailAllocationAfter(int count) {
    failure_countdown() = count;
}

// A negative countdown grants every request. After Ds2416FailAllocationAfter(2), two requests
// pass, the third is refused and the countdown returns to -1, so one arming fails one request.
bool Ds2416AllocationAllowed() {
    int& n = failure_countdown();
    if (n < 0) return true;
    if (n == 0) {
        n = -1;
        return false;
    }
    --n;
    return true;
}

// On failure after the allocation the table stays with whatever was filled, so the caller still
// has to pass it to FreeDs2416Library. The zeroed slots from calloc let a missing module be
// recognised later.
bool BindDs2416Library(Ds2416Api** table, const char* library) {
    if (!table) return false;
    *table = Ds2416AllocationAllowed() ? static_cast<Ds2416Api*>(std::calloc(1, sizeof(Ds2416Api))) : nullptr;
    if (!*table) return false;
    Ds2416Api& api = **table;
    api.slots[kDs2416Module] = platform::LoadModule(library ? library : kDs2416LibraryName);
    if (!api.slots[kDs2416Module]) return false;
    for (int slot = 1; slot < kDs2416SlotCount; ++slot) {
        void* f = platform::FindSymbol(api.slots[kDs2416Module], kFunctions[slot].name);
        if (!f) return false;
        api.slots[slot] = f;
    }
    return true;
}

void FreeDs2416Library(Ds2416Api** table) {
    if (!table || !*table) return;
    Ds2416Api* api = *table;
    if (api->slots[kDs2416Module]) {
        platform::FreeModule(api->slots[kDs2416Module]);
        api->slots[kDs2416Module] = nullptr;
    }
    std::free(api);
    *table = nullptr;
}

int32_t Ds2416BindError(const Ds2416Api* table, bool bound) {
    if (bound) return 0;
    if (!table) return kDs2416NoMemory;
    if (!table->slots[kDs2416Module]) return kDs2416LibraryMissing;
    return kDs2416LibraryTooOld;
}

const char* Ds2416FunctionName(int slot) {
    return slot > 0 && slot < kDs2416SlotCount ? kFunctions[slot].name : nullptr;
}

int Ds2416FunctionArguments(int slot) {
    return slot > 0 && slot < kDs2416SlotCount ? kFunctions[slot].arguments : 0;
}

// Answers 0 without a call when the table, the slot or the argument count does not fit, so a 0
// does not prove that the library was reached. `a` must hold `count` values.
intptr_t Ds2416CallSlot(int slot, const intptr_t* a, int count) {
    Ds2416Api* api = Ds2416Table();
    if (!api || slot <= 0 || slot >= kDs2416SlotCount || !api->slots[slot]) return 0;
    // The library's functions take exactly their own number of arguments; a call with another
    // count is refused rather than made with a wrong frame.
    if (count != kFunctions[slot].arguments) return 0;
    void* f = api->slots[slot];
    switch (count) {
    case 0: return reinterpret_cast<F0>(f)();
    case 1: return reinterpret_cast<F1>(f)(a[0]);
    case 2: return reinterpret_cast<F2>(f)(a[0], a[1]);
    case 3: return reinterpret_cast<F3>(f)(a[0], a[1], a[2]);
    case 4: return reinterpret_cast<F4>(f)(a[0], a[1], a[2], a[3]);
    case 5: return reinterpret_cast<F5>(f)(a[0], a[1], a[2], a[3], a[4]);
    case 17:
        return reinterpret_cast<F17>(f)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12],
                                        a[13], a[14], a[15], a[16]);
    case 30:
        return reinterpret_cast<F30>(f)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12],
                                        a[13], a[14], a[15], a[16], a[17], a[18], a[19], a[20], a[21], a[22], a[23],
                                        a[24], a[25], a[26], a[27], a[28], a[29]);
    default: return 0;
    }
}

} // namespace mizar::hardware::ds2416
