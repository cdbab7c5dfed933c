#pragma once
// Processor detection and the DSP code path in force. Kernels ask DspPathCurrent() once per block
// and run their four-lane SSE2 form on paths 0 to 2, the scalar form otherwise.
#include <cstdint>

namespace mizar::plugins {

enum DspCodePath : int32_t {
    kDspPathPentium3 = 0,
    kDspPathPentium4 = 1,
    kDspPathAthlonXP = 2,
    kDspPathAltivec = 3,
    kDspPathGeneric = 4,
    kDspPathDebug = 5,
};
constexpr int kDspPathCount = 6;

constexpr int kCpuVendorUnknown = 0;
constexpr int kCpuVendorIntel = 1;
constexpr int kCpuVendorAmd = 2;
constexpr int kCpuFeatureSse = 25;
constexpr int kCpuFeatureSse2 = 26;

// What CPUID reported: vendor code, EDX of leaf 1 and EDX of leaf 0x80000001.
struct CpuIdentity {
    int32_t vendor = kCpuVendorUnknown;
    uint32_t standard_features = 0;
    uint32_t extended_features = 0;
};

int32_t CpuVendorCode();
// Bit n of the standard feature word (0..31) or bit n-32 of the extended one (32..63).
int CpuHasFeatureBit(int n);

void DspPathSetRestricted(int choice);
int32_t DspPathCurrent();
int DspPathCountAvailable();
// Name of the i-th available choice; null when i is out of range.
const char* DspPathNameAt(int i);
int32_t DspPathAtChoice(int i);
// Applies the user's choice index; a negative index leaves everything as it is.
void DspPathSelect(int i);
int DspPathLaneCountInForce();
int DspPathLaneCount();
// True when the path in force runs the four-lane vector forms (paths 0, 1 and 2).
bool DspPathUsesVectorForm();

// Tests and tools: forget every detection result and detect again from `id` instead of CPUID.
void DspPathRedetectForTesting(const CpuIdentity& id);
// Tests: put `path` in force directly, whatever the machine detected, so both forms can run.
void DspPathForceForTesting(int32_t path);
// Tests: back to the real processor and the standard table.
void DspPathRestoreForTesting();

} // namespace mizar::plugins
