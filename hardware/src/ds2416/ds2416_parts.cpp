/*
 * Wraps the DS2416 library's numbered functions in objects that own a handle, and sets up each
 * kind of part with its starting values. A part gets its handle from the library on construction
 * and gives it back on destruction; its methods go through call or call_with, which put that
 * handle first in the argument list. The setup functions make a part, address it, then write its
 * start values. They return 0, or kDs2416NoMemory with a null slot when the part could not be
 * made.
 */
#include "hardware/ds2416/ds2416_parts.h"

#include <new>

namespace mizar::hardware::ds2416 {

Ds2416Part::Ds2416Part(int create_slot, int free_slot) : free_slot_(free_slot) {
    handle_ = Ds2416CallSlot(create_slot, nullptr, 0);
}

Ds2416Part::~Ds2416Part() {
    intptr_t h = handle_;
    // The library takes its arguments as an array, so the handle goes as an array of one.
    Ds2416CallSlot(free_slot_, &h, 1);
}

// The fixed-size overloads cut the result to 32 bits. A function that returns a pointer has to use
// call_with, which keeps the full width.
int32_t Ds2416Part::call(int slot) const {
    intptr_t a[1] = {handle_};
    return int32_t(Ds2416CallSlot(slot, a, 1));
}

int32_t Ds2416Part::call(int slot, intptr_t v) const {
    intptr_t a[2] = {handle_, v};
    return int32_t(Ds2416CallSlot(slot, a, 2));
}

int32_t Ds2416Part::call(int slot, intptr_t v, intptr_t w) const {
    intptr_t a[3] = {handle_, v, w};
    return int32_t(Ds2416CallSlot(slot, a, 3));
}

intptr_t Ds2416Part::call_with(int slot, const intptr_t* values, int count) const {
    intptr_t a[32];
    // The handle takes one of the 32 places, which leaves 31 for values. A count outside 0 to 31
    // returns 0 without calling the library, so a return of 0 does not prove that the call was
    // made.
    if (count < 0 || count > 31) return 0;
    a[0] = handle_;
    for (int i = 0; i < count; ++i)
        a[i + 1] = values[i];
    return Ds2416CallSlot(slot, a, count + 1);
}

// Has no handle: the object's lifetime itself brackets the library's Iniz and Deiniz calls, so it
// must be alive while GetNumBoards is used.
Ds2416Caps::Ds2416Caps() {
    Ds2416CallSlot(kDS2416_Caps_Iniz, nullptr, 0);
}

Ds2416Caps::~Ds2416Caps() {
    Ds2416CallSlot(kDS2416_Caps_Deiniz, nullptr, 0);
}

int32_t Ds2416Caps::GetNumBoards() const {
    return int32_t(Ds2416CallSlot(kDS2416_Caps_GetNumBoards, nullptr, 0));
}

// The library's argument cells are intptr_t, which can be wider than int32_t, so each value is
// widened one by one instead of passing the array's storage. kAllValues must not exceed 31, or
// call_with would send nothing.
int32_t Ds2416Assign::SetAll(const std::array<int32_t, kAllValues>& values) const {
    intptr_t a[kAllValues];
    for (int i = 0; i < kAllValues; ++i)
        a[i] = values[size_t(i)];
    return int32_t(call_with(kDS2416_Assign_SetAll, a, kAllValues));
}

int32_t Ds2416Dynamics::SetAll(const std::array<int32_t, kAllValues>& values) const {
    intptr_t a[kAllValues];
    for (int i = 0; i < kAllValues; ++i)
        a[i] = values[size_t(i)];
    return int32_t(call_with(kDS2416_Dynamics_SetAll, a, kAllValues));
}

int32_t Ds2416Equalizer::SetTFGQ(int32_t type, int32_t frequency, int32_t gain, int32_t q) const {
    const intptr_t a[4] = {type, frequency, gain, q};
    return int32_t(call_with(kDS2416_Equalizer_SetTFGQ, a, 4));
}

int32_t Ds2416Effect::GetEffPrm(int32_t processor, int32_t parameter) const {
    return call(kDS2416_Effect_GetEffPrm, processor, parameter);
}

int32_t Ds2416Effect::SetEffPrm(int32_t processor, int32_t type, int32_t parameter, int32_t value) const {
    const intptr_t a[4] = {processor, type, parameter, value};
    return int32_t(call_with(kDS2416_Effect_SetEffPrm, a, 4));
}

// The block is passed by address with no length, so values must point to as much readable data as
// the library expects for this type.
int32_t Ds2416Effect::SetEffAll(int32_t processor, int32_t type, const void* values) const {
    const intptr_t a[3] = {processor, type, reinterpret_cast<intptr_t>(values)};
    return int32_t(call_with(kDS2416_Effect_SetEffAll, a, 3));
}

const char* Ds2416Effect::GetEffPrmData(int32_t type, int32_t parameter, int32_t value) const {
    // Goes through call_with, though call also takes several values, because the returned address
    // must not be cut to 32 bits.
    const intptr_t a[3] = {type, parameter, value};
    return reinterpret_cast<const char*>(call_with(kDS2416_Effect_GetEffPrmData, a, 3));
}

const char* Ds2416Effect::GetEffPrmUnit(int32_t type, int32_t parameter) const {
    const intptr_t a[2] = {type, parameter};
    return reinterpret_cast<const char*>(call_with(kDS2416_Effect_GetEffPrmUnit, a, 2));
}

int32_t Ds2416Effect::GetEffPrmMax(int32_t type, int32_t parameter) const {
    return call(kDS2416_Effect_GetEffPrmMax, type, parameter);
}

const void* Ds2416Effect::GetEffDefault(int32_t type) const {
    const intptr_t a[1] = {type};
    return reinterpret_cast<const void*>(call_with(kDS2416_Effect_GetEffDefault, a, 1));
}

namespace {

// A part object, or null when it cannot be made; nothing is asked of the library then.
template <typename T> std::unique_ptr<T> make_part() {
    if (!Ds2416AllocationAllowed()) return nullptr;
    // The new part is complete before a caller's slot releases its old one, so replacing a part
    // briefly holds two library handles. A null result still releases the old part when it is
    // assigned.
    return std::unique_ptr<T>(new (std::nothrow) T);
}

} // namespace

// Channel 38, the stereo output, starts centred at 16; of the others, even channels start hard
// left at 0 and odd ones hard right at 32. The mixer's constructor assumes the same values for its
// channels, so both must change together.
int32_t Ds2416StartPan(int channel) {
    if (channel == 38) return 16;
    return (channel & 1) ? 32 : 0;
}

int32_t Ds2416SetupFader(std::unique_ptr<Ds2416Fader>& slot, int board, int channel) {
    slot = make_part<Ds2416Fader>();
    if (!slot) return kDs2416NoMemory;
    // Channel and board are set first, so that the values that follow go to the intended fader.
    // The other setup functions keep the same order.
    slot->SetChannel(channel);
    slot->SetPart(board);
    slot->SetMode(1);
    slot->SetValue(127);
    return 0;
}

int32_t Ds2416SetupPan(std::unique_ptr<Ds2416Pan>& slot, int board, int channel) {
    slot = make_part<Ds2416Pan>();
    if (!slot) return kDs2416NoMemory;
    slot->SetChannel(channel);
    slot->SetPart(board);
    slot->SetMode(1);
    slot->SetValue(Ds2416StartPan(channel));
    return 0;
}

int32_t Ds2416SetupEqualizer(std::array<std::unique_ptr<Ds2416Equalizer>, Ds2416Equalizer::kBands>& slot, int board,
                             int channel) {
    for (int band = 0; band < Ds2416Equalizer::kBands; ++band) {
        auto& e = slot[size_t(band)];
        e = make_part<Ds2416Equalizer>();
        // Stops at the first band that fails: earlier bands stay made, and later ones keep
        // whatever their slots held.
        if (!e) return kDs2416NoMemory;
        e->SetBand(band);
        e->SetChannel(channel);
        e->SetPart(board);
        // Each band starts bypassed, so equalization has to be switched in later.
        e->SetBypass(1);
        e->SetTFGQ(0, 5, 0, 0);
    }
    return 0;
}

int32_t Ds2416SetupInPatch(std::unique_ptr<Ds2416InPatch>& slot, int board, int channel) {
    slot = make_part<Ds2416InPatch>();
    if (!slot) return kDs2416NoMemory;
    slot->SetChannel(channel);
    slot->SetPart(board);
    slot->SetValue(0);
    return 0;
}

int32_t Ds2416SetupAttenuator(std::unique_ptr<Ds2416Attenuator>& slot, int board, int channel) {
    slot = make_part<Ds2416Attenuator>();
    if (!slot) return kDs2416NoMemory;
    slot->SetChannel(channel);
    slot->SetPart(board);
    slot->SetPhase(0);
    slot->SetValue(96);
    return 0;
}

int32_t Ds2416SetupChOn(std::unique_ptr<Ds2416ChOn>& slot, int board, int channel) {
    slot = make_part<Ds2416ChOn>();
    if (!slot) return kDs2416NoMemory;
    slot->SetChannel(channel);
    slot->SetPart(board);
    slot->SetValue(1);
    return 0;
}

int32_t Ds2416SetupDynamics(std::unique_ptr<Ds2416Dynamics>& slot, int board, int channel) {
    slot = make_part<Ds2416Dynamics>();
    if (!slot) return kDs2416NoMemory;
    slot->SetChannel(channel);
    slot->SetPart(board);
    slot->SetDynon(0);
    return 0;
}

// Takes no channel, unlike the other parts: only the board is set, then the delay is switched off
// with time 0.
int32_t Ds2416SetupDelay(std::unique_ptr<Ds2416Delay>& slot, int board) {
    slot = make_part<Ds2416Delay>();
    if (!slot) return kDs2416NoMemory;
    slot->SetPart(board);
    slot->SetDelayOn(0);
    slot->SetDelayTime(0);
    return 0;
}

int32_t Ds2416SetupAssign(std::unique_ptr<Ds2416Assign>& slot, int board, int channel) {
    slot = make_part<Ds2416Assign>();
    if (!slot) return kDs2416NoMemory;
    slot->SetChannel(channel);
    slot->SetPart(board);
    // Starts as all zeros, so entries not written below go out as 0. The first 28 alternate 2, 0,
    // 2, 0, and entry 28 is 1, which needs kAllValues to be at least 29.
    std::array<int32_t, Ds2416Assign::kAllValues> all{};
    for (int i = 0; i < 28; ++i)
        all[size_t(i)] = (i % 2 == 0) ? 2 : 0;
    all[28] = 1;
    // Sends the whole set in one library call. Its result is not passed on, so the return of 0
    // only says that the part was made.
    slot->SetAll(all);
    return 0;
}

int32_t Ds2416SetupMeter(std::unique_ptr<Ds2416Meter>& slot, int board, int channel) {
    slot = make_part<Ds2416Meter>();
    if (!slot) return kDs2416NoMemory;
    slot->SetChannel(channel);
    slot->SetPart(board);
    slot->SetSignal(1);
    return 0;
}

int32_t Ds2416SetupReductionMeter(std::unique_ptr<Ds2416ReductionMeter>& slot, int board, int channel) {
    slot = make_part<Ds2416ReductionMeter>();
    if (!slot) return kDs2416NoMemory;
    slot->SetChannel(channel);
    slot->SetPart(board);
    return 0;
}

} // namespace mizar::hardware::ds2416
