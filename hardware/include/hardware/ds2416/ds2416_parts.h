#pragma once
// The card's mixer parts as the DS2416 library models them, one small class per library group.
// Each object owns one part handle: construction calls the group's Create, destruction its Free,
// and every method passes the handle first and hands back the library's answer unchanged.
#include <array>
#include <cstdint>
#include <memory>

#include "hardware/ds2416/ds2416_api.h"

namespace mizar::hardware::ds2416 {

// The library's opaque part handle (a 32-bit value, carried pointer-sized).
using Ds2416PartHandle = intptr_t;

class Ds2416Part {
public:
    virtual ~Ds2416Part();
    Ds2416Part(const Ds2416Part&) = delete;
    Ds2416Part& operator=(const Ds2416Part&) = delete;
    Ds2416PartHandle handle() const { return handle_; }

protected:
    Ds2416Part(int create_slot, int free_slot);
    int32_t call(int slot) const;
    int32_t call(int slot, intptr_t a) const;
    int32_t call(int slot, intptr_t a, intptr_t b) const;
    intptr_t call_with(int slot, const intptr_t* values, int count) const; // after the handle

private:
    Ds2416PartHandle handle_ = 0;
    int free_slot_ = 0;
};

// One-value methods: the value after the handle, the library's answer back.
#define DS2416_ONE(group, name)                                                                                      \
    int32_t name(int32_t value) const { return call(kDS2416_##group##_##name, value); }
#define DS2416_GET(group, name)                                                                                      \
    int32_t name() const { return call(kDS2416_##group##_##name); }

// The card's capabilities; it holds no handle.
class Ds2416Caps {
public:
    Ds2416Caps();
    virtual ~Ds2416Caps();
    Ds2416Caps(const Ds2416Caps&) = delete;
    Ds2416Caps& operator=(const Ds2416Caps&) = delete;
    int32_t GetNumBoards() const;
};

class Ds2416Clock : public Ds2416Part {
public:
    Ds2416Clock() : Ds2416Part(kDS2416_Clock_Create, kDS2416_Clock_Free) {}
    DS2416_ONE(Clock, SetPart)
    DS2416_ONE(Clock, Set)
    DS2416_ONE(Clock, SetVariFS)
    DS2416_GET(Clock, GetConnectStatus) // a signed count
};

class Ds2416OutPatch : public Ds2416Part {
public:
    Ds2416OutPatch() : Ds2416Part(kDS2416_OutPatch_Create, kDS2416_OutPatch_Free) {}
    DS2416_ONE(OutPatch, SetPart)
    DS2416_ONE(OutPatch, SetDst)
    DS2416_ONE(OutPatch, SetSrc)
};

class Ds2416InPatch : public Ds2416Part {
public:
    Ds2416InPatch() : Ds2416Part(kDS2416_InPatch_Create, kDS2416_InPatch_Free) {}
    DS2416_ONE(InPatch, SetPart)
    DS2416_ONE(InPatch, SetChannel)
    DS2416_ONE(InPatch, SetValue)
};

class Ds2416Assign : public Ds2416Part {
public:
    static constexpr int kAllValues = 29;
    Ds2416Assign() : Ds2416Part(kDS2416_Assign_Create, kDS2416_Assign_Free) {}
    DS2416_ONE(Assign, SetPart)
    DS2416_ONE(Assign, SetChannel)
    DS2416_ONE(Assign, SetStr)
    int32_t SetAll(const std::array<int32_t, kAllValues>& values) const;
    int32_t SetAuxAssign(int32_t index, int32_t value) const { return call(kDS2416_Assign_SetAuxAssign, index, value); }
    int32_t SetAuxValue(int32_t index, int32_t value) const { return call(kDS2416_Assign_SetAuxValue, index, value); }
    int32_t SetBusAssign(int32_t index, int32_t value) const { return call(kDS2416_Assign_SetBusAssign, index, value); }
    int32_t SetBusValue(int32_t index, int32_t value) const { return call(kDS2416_Assign_SetBusValue, index, value); }
};

class Ds2416MeterStats : public Ds2416Part {
public:
    Ds2416MeterStats() : Ds2416Part(kDS2416_MeterStats_Create, kDS2416_MeterStats_Free) {}
    DS2416_ONE(MeterStats, SetStats)
    DS2416_ONE(MeterStats, SetTime)
};

class Ds2416Meter : public Ds2416Part {
public:
    Ds2416Meter() : Ds2416Part(kDS2416_Meter_Create, kDS2416_Meter_Free) {}
    DS2416_ONE(Meter, SetPart)
    DS2416_ONE(Meter, SetChannel)
    DS2416_ONE(Meter, SetSignal)
    DS2416_GET(Meter, GetValuePeak) // its low 8 bits are the peak
};

class Ds2416ReductionMeter : public Ds2416Part {
public:
    Ds2416ReductionMeter() : Ds2416Part(kDS2416_ReductionMeter_Create, kDS2416_ReductionMeter_Free) {}
    DS2416_ONE(ReductionMeter, SetPart)
    DS2416_ONE(ReductionMeter, SetChannel)
};

class Ds2416ChOn : public Ds2416Part {
public:
    Ds2416ChOn() : Ds2416Part(kDS2416_ChOn_Create, kDS2416_ChOn_Free) {}
    DS2416_ONE(ChOn, SetPart)
    DS2416_ONE(ChOn, SetChannel)
    DS2416_ONE(ChOn, SetValue)
};

class Ds2416Pan : public Ds2416Part {
public:
    Ds2416Pan() : Ds2416Part(kDS2416_Pan_Create, kDS2416_Pan_Free) {}
    DS2416_ONE(Pan, SetPart)
    DS2416_ONE(Pan, SetChannel)
    DS2416_ONE(Pan, SetMode)
    DS2416_ONE(Pan, SetValue)
};

// Delay parts are chosen by the board alone; no channel is ever set on them.
class Ds2416Delay : public Ds2416Part {
public:
    Ds2416Delay() : Ds2416Part(kDS2416_Delay_Create, kDS2416_Delay_Free) {}
    DS2416_ONE(Delay, SetPart)
    DS2416_ONE(Delay, SetDelayTime)
    DS2416_GET(Delay, GetDelayTime) // 16 bits
    DS2416_ONE(Delay, SetDelayOn)
    DS2416_GET(Delay, GetDelayOn)
};

class Ds2416Fader : public Ds2416Part {
public:
    Ds2416Fader() : Ds2416Part(kDS2416_Fader_Create, kDS2416_Fader_Free) {}
    DS2416_ONE(Fader, SetPart)
    DS2416_ONE(Fader, SetChannel)
    DS2416_ONE(Fader, SetMode)
    DS2416_ONE(Fader, SetValue) // the byte value
};

// Setters answer the value now in effect.
class Ds2416Attenuator : public Ds2416Part {
public:
    Ds2416Attenuator() : Ds2416Part(kDS2416_Attenuator_Create, kDS2416_Attenuator_Free) {}
    DS2416_ONE(Attenuator, SetPart)
    DS2416_ONE(Attenuator, SetChannel)
    DS2416_ONE(Attenuator, SetValue)
    DS2416_ONE(Attenuator, SetPhase)
};

class Ds2416Equalizer : public Ds2416Part {
public:
    static constexpr int kBands = 4;
    Ds2416Equalizer() : Ds2416Part(kDS2416_Equalizer_Create, kDS2416_Equalizer_Free) {}
    DS2416_ONE(Equalizer, SetPart)
    DS2416_ONE(Equalizer, SetChannel)
    DS2416_ONE(Equalizer, SetBand)
    int32_t SetTFGQ(int32_t type, int32_t frequency, int32_t gain, int32_t q) const;
    DS2416_ONE(Equalizer, SetQ)
    DS2416_ONE(Equalizer, SetFrequency)
    DS2416_ONE(Equalizer, SetGain)
    DS2416_ONE(Equalizer, SetType)
    DS2416_ONE(Equalizer, SetBypass)
    DS2416_GET(Equalizer, GetQ)
    DS2416_GET(Equalizer, GetFrequency)
    DS2416_GET(Equalizer, GetGain)
    DS2416_GET(Equalizer, GetBypass)
};

class Ds2416Dynamics : public Ds2416Part {
public:
    static constexpr int kAllValues = 16;
    Ds2416Dynamics() : Ds2416Part(kDS2416_Dynamics_Create, kDS2416_Dynamics_Free) {}
    DS2416_ONE(Dynamics, SetPart)
    DS2416_ONE(Dynamics, SetChannel)
    DS2416_ONE(Dynamics, SetDynon)
    DS2416_ONE(Dynamics, SetInput)
    DS2416_ONE(Dynamics, SetKeyIn)
    DS2416_ONE(Dynamics, SetLink)
    DS2416_ONE(Dynamics, SetType)
    DS2416_ONE(Dynamics, SetThreshold)
    DS2416_ONE(Dynamics, SetGain)
    DS2416_ONE(Dynamics, SetRatio)
    DS2416_ONE(Dynamics, SetRange)
    DS2416_ONE(Dynamics, SetWidth)
    DS2416_ONE(Dynamics, SetAttack)
    DS2416_ONE(Dynamics, SetRelease)
    DS2416_ONE(Dynamics, SetHold)
    DS2416_ONE(Dynamics, SetDecay)
    DS2416_ONE(Dynamics, SetKnee)
    DS2416_ONE(Dynamics, SetMgain)
    DS2416_GET(Dynamics, GetDynon)
    DS2416_GET(Dynamics, GetLink)
    DS2416_GET(Dynamics, GetInput)
    DS2416_GET(Dynamics, GetKeyIn)
    DS2416_GET(Dynamics, GetThreshold)
    DS2416_GET(Dynamics, GetGain)
    DS2416_GET(Dynamics, GetRange)
    DS2416_GET(Dynamics, GetWidth)
    DS2416_GET(Dynamics, GetAttack)
    DS2416_GET(Dynamics, GetRelease)
    DS2416_GET(Dynamics, GetHold)
    DS2416_GET(Dynamics, GetDecay)
    DS2416_GET(Dynamics, GetRatio)
    DS2416_GET(Dynamics, GetKnee)
    DS2416_GET(Dynamics, GetMgain)
    int32_t SetAll(const std::array<int32_t, kAllValues>& values) const;
};

class Ds2416Effect : public Ds2416Part {
public:
    Ds2416Effect() : Ds2416Part(kDS2416_Effect_Create, kDS2416_Effect_Free) {}
    DS2416_ONE(Effect, SetPart)
    int32_t GetEffPrm(int32_t processor, int32_t parameter) const; // low 16 bits are the value
    int32_t SetEffPrm(int32_t processor, int32_t type, int32_t parameter, int32_t value) const;
    int32_t SetEffAll(int32_t processor, int32_t type, const void* values) const;
    const char* GetEffPrmData(int32_t type, int32_t parameter, int32_t value) const;
    const char* GetEffPrmUnit(int32_t type, int32_t parameter) const; // null: no unit
    int32_t GetEffPrmMax(int32_t type, int32_t parameter) const;
    const void* GetEffDefault(int32_t type) const;
};

#undef DS2416_ONE
#undef DS2416_GET

// The standard set-up of one channel part kind on a board: the object is made into its slot and
// given its first values. 0, or -108 when the object could not be made (the slot stays empty; for
// the equalizer the bands made so far stay, for the caller to destroy).
int32_t Ds2416SetupFader(std::unique_ptr<Ds2416Fader>& slot, int board, int channel);
int32_t Ds2416SetupPan(std::unique_ptr<Ds2416Pan>& slot, int board, int channel);
int32_t Ds2416SetupEqualizer(std::array<std::unique_ptr<Ds2416Equalizer>, Ds2416Equalizer::kBands>& slot, int board,
                             int channel);
int32_t Ds2416SetupInPatch(std::unique_ptr<Ds2416InPatch>& slot, int board, int channel);
int32_t Ds2416SetupAttenuator(std::unique_ptr<Ds2416Attenuator>& slot, int board, int channel);
int32_t Ds2416SetupChOn(std::unique_ptr<Ds2416ChOn>& slot, int board, int channel);
int32_t Ds2416SetupDynamics(std::unique_ptr<Ds2416Dynamics>& slot, int board, int channel);
int32_t Ds2416SetupDelay(std::unique_ptr<Ds2416Delay>& slot, int board);
int32_t Ds2416SetupAssign(std::unique_ptr<Ds2416Assign>& slot, int board, int channel);
int32_t Ds2416SetupMeter(std::unique_ptr<Ds2416Meter>& slot, int board, int channel);
int32_t Ds2416SetupReductionMeter(std::unique_ptr<Ds2416ReductionMeter>& slot, int board, int channel);

// The pan a channel starts at: the middle (16) for channel 38, else 32 for odd and 0 for even.
int32_t Ds2416StartPan(int channel);

} // namespace mizar::hardware::ds2416
