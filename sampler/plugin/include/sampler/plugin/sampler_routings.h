#pragma once
// The sampler's 28 modulation routings: eight wired in, the ten user slots and their ten via
// routings. Built whole from the parameter values on the GUI thread (scales, offsets, amounts and
// the lists of each source and destination) and published with the other derived values, so the
// renderer never walks a half-built list. The routings' current values are the renderer's own.
#include <cstdint>

namespace mizar::sampler {

constexpr int32_t kSamplerRoutings = 28;
constexpr int32_t kSamplerDestinations = 44;

enum SamplerSourceList : int32_t {
    kListSideChain,
    kListEnv1,
    kListEnv2,
    kListLfo1,
    kListLfo2,
    kListLfo3,
    kListReleaseVelocity,
    kListPressure,
    kListBend,
    kListBendMagnitude,
    kListKeyContinuous,
    kListKeyStart,
    kListVelocityContinuous,
    kListVelocityStart,
    kListControllers,
    kSourceLists
};

struct SamplerModRouting {
    int32_t source = -1;
    int32_t destination = 0;
    int32_t bypass = 0;
    int32_t invert = 0;
    int32_t scale = 1;
    int32_t offset = 0;
    int32_t amount = 0;
    int32_t via = -1; // the routing that scales this one's amount, or -1
};

struct SamplerRoutingSet {
    SamplerModRouting routing[kSamplerRoutings];
    int8_t source_list[kSourceLists][kSamplerRoutings] = {};
    int8_t source_count[kSourceLists] = {};
    int8_t dest_list[kSamplerDestinations][kSamplerRoutings] = {};
    int8_t dest_count[kSamplerDestinations] = {};
    bool note_based_select = true;
    bool Linked(int32_t routing) const;
};

// The parameter whose range and unit a destination borrows, or -1.
int32_t SamplerDestinationParam(int32_t destination);
// The stored amount of routing r for an Amount value A (-1000..1000) given the routing set's
// destinations and sources; `rate` converts times to samples.
int32_t SamplerUpdateModAmount(const SamplerRoutingSet& set, int32_t r, int32_t amount, double rate);
// Rebuilds every routing from the parameter values (index 1..155) and links the lists.
void SamplerLinkModRoutings(const int32_t* values, double rate, SamplerRoutingSet& out);

} // namespace mizar::sampler
