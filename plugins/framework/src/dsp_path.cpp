/*
 * Chooses which processing path the filters use, from the processor's identity and an optional
 * user selection. The first query runs detection, which reads the CPU once, copies an availability
 * table and settles the detected path. Selections are indices into the non-zero entries of the
 * detected path's table row, and they take effect as an override on top of the detected path. All
 * of it shares one process-wide state object.
 */
#include "plugins/framework/dsp_path.h"

#include <atomic>
#include <cpuid.h>
#include <cstring>

namespace mizar::plugins {
namespace {

constexpr const char* kPathNames[kDspPathCount] = {"Intel Pentium III", "Intel Pentium4", "AMD AthlonXP",
                                                   "PowerPC Altivec",   "generic",        "debug mode"};
// Indexed by path number like kPathNames; only the generic path works on a single lane.
constexpr int kLanes[kDspPathCount] = {4, 4, 4, 4, 1, 4};

using AvailabilityTable = uint8_t[kDspPathCount][kDspPathCount];
// Rows are the detected path and columns the paths that may be chosen on it. Here the Pentium4 row
// allows itself and generic.
constexpr AvailabilityTable kStandardTable = {
    {1, 0, 0, 0, 1, 0}, {0, 1, 0, 0, 1, 0}, {0, 0, 1, 0, 1, 0},
    {0, 0, 0, 1, 1, 0}, {0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 1, 1},
};
// Adds the debug path to every row that lacked it, and the Pentium III path to the Pentium4 row.
constexpr AvailabilityTable kExtendedTable = {
    {1, 0, 0, 0, 1, 1}, {1, 1, 0, 0, 1, 1}, {0, 0, 1, 0, 1, 1},
    {0, 0, 0, 1, 1, 1}, {0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 1, 1},
};

// Process-wide: written once by the detection on the start-up or GUI thread; the path in force is
// read by kernels on the audio thread, hence the atomics.
struct PathState {
    bool cpu_done = false;
    CpuIdentity cpu;
    bool use_test_identity = false;
    CpuIdentity test_identity;
    bool path_done = false;
    int32_t detected = kDspPathGeneric;
    std::atomic<int32_t> chosen{kDspPathGeneric};
    std::atomic<bool> override_on{false};
    uint8_t table_choice = 0;
    AvailabilityTable active = {};
};

PathState& state() {
    static PathState s;
    return s;
}

CpuIdentity QueryCpu() {
    CpuIdentity id;
    unsigned a = 0, b = 0, c = 0, d = 0;
    // x86-64 always has CPUID, so the flags-register probe of older processors is not needed.
    if (!__get_cpuid(0, &a, &b, &c, &d)) return id;
    unsigned highest = a;
    char vendor[13] = {};
    // CPUID returns the vendor text in the order EBX, EDX, ECX. The 13th byte stays zero, so the
    // comparisons cover the terminator too.
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    if (std::memcmp(vendor, "GenuineIntel", 13) == 0)
        id.vendor = kCpuVendorIntel;
    else if (std::memcmp(vendor, "AuthenticAMD", 13) == 0)
        id.vendor = kCpuVendorAmd;
    if (highest < 1) return id;
    __cpuid(1, a, b, c, d);
    id.standard_features = d;
    __cpuid(0x80000000u, a, b, c, d);
    // Leaf 0x80000000 reports the highest extended leaf, so 0x80000001 is read only if it exists.
    // A reply of 0x80000008 masks to 8 and passes.
    if ((a & 0x7FFFFFFFu) >= 1) {
        __cpuid(0x80000001u, a, b, c, d);
        id.extended_features = d;
    }
    return id;
}

void CpuDetect() {
    PathState& s = state();
    if (s.cpu_done) return;
    s.cpu_done = true;
    s.cpu = s.use_test_identity ? s.test_identity : QueryCpu();
}

void CopyTable(uint8_t choice) {
    const AvailabilityTable& from = choice == 0 ? kStandardTable : kExtendedTable;
    std::memcpy(state().active, from, sizeof(AvailabilityTable));
}

void DspPathDetect() {
    PathState& s = state();
    if (s.path_done) return;
    s.path_done = true;
    CopyTable(s.table_choice);
    CpuDetect();
    if (s.cpu.vendor == kCpuVendorIntel) {
        if (CpuHasFeatureBit(kCpuFeatureSse)) s.detected = kDspPathPentium3;
        // Tested after SSE so that a processor with both ends up on the Pentium4 path. With no
        // match, detected keeps its generic default.
        if (CpuHasFeatureBit(kCpuFeatureSse2)) s.detected = kDspPathPentium4;
    } else if (s.cpu.vendor == kCpuVendorAmd) {
        if (CpuHasFeatureBit(kCpuFeatureSse)) s.detected = kDspPathAthlonXP;
    }
}

// Column of the i-th non-zero entry in the detected row, or -1.
int ChoiceColumn(int i) {
    DspPathDetect();
    if (i < 0) return -1;
    const uint8_t* row = state().active[state().detected];
    for (int col = 0; col < kDspPathCount; ++col) {
        // The index drops only on non-zero entries, as && skips the decrement otherwise. On the
        // standard Pentium4 row, 0 gives column 1, 1 gives column 4 and 2 gives -1.
        if (row[col] != 0 && i-- == 0) return col;
    }
    return -1;
}

} // namespace

int32_t CpuVendorCode() {
    CpuDetect();
    return state().cpu.vendor;
}

// Bits 0 to 31 come from the standard word and 32 to 63 from the extended one, so 40 is bit 8 of
// the extended word. Any other number reports 0.
int CpuHasFeatureBit(int n) {
    CpuDetect();
    if (n >= 0 && n < 32) return (state().cpu.standard_features >> n) & 1u;
    if (n >= 32 && n < 64) return (state().cpu.extended_features >> (n - 32)) & 1u;
    return 0;
}

// Zero installs kStandardTable and anything else kExtendedTable. An override already in force is
// not re-examined.
void DspPathSetRestricted(int choice) {
    DspPathDetect();
    state().table_choice = uint8_t(choice != 0 ? 1 : 0);
    CopyTable(state().table_choice);
}

int32_t DspPathCurrent() {
    DspPathDetect();
    const PathState& s = state();
    // The acquire pairs with the release in DspPathSelect: a thread that sees the override also
    // sees the path stored before it.
    return s.override_on.load(std::memory_order_acquire) ? s.chosen.load(std::memory_order_relaxed)
                                                         : s.detected;
}

int DspPathCountAvailable() {
    DspPathDetect();
    int n = 0;
    for (uint8_t v : state().active[state().detected])
        n += v != 0;
    return n;
}

const char* DspPathNameAt(int i) {
    int col = ChoiceColumn(i);
    return col < 0 ? nullptr : kPathNames[col];
}

// An index without an entry yields 0, which is also a path number; DspPathNameAt tells the two
// apart by returning null.
int32_t DspPathAtChoice(int i) {
    int col = ChoiceColumn(i);
    return col < 0 ? 0 : col;
}

void DspPathSelect(int i) {
    DspPathDetect();
    if (i < 0) return;
    PathState& s = state();
    int32_t p = DspPathAtChoice(i);
    s.chosen.store(p, std::memory_order_relaxed);
    // Choosing the detected path, or one its row forbids, clears the override. On the Athlon XP
    // row, an index past the end becomes path 0, which is not allowed there, so detection decides
    // again.
    bool allowed = s.active[s.detected][p] != 0;
    s.override_on.store(allowed && p != s.detected, std::memory_order_release);
}

int DspPathLaneCountInForce() {
    return kLanes[DspPathCurrent()];
}

// Ignores any override, unlike DspPathLaneCountInForce.
int DspPathLaneCount() {
    DspPathDetect();
    return kLanes[state().detected];
}

// Not the same as having four lanes: the Altivec and debug paths have four but answer false.
bool DspPathUsesVectorForm() {
    int32_t p = DspPathCurrent();
    return p == kDspPathPentium3 || p == kDspPathPentium4 || p == kDspPathAthlonXP;
}

// Only resets the state; detection runs again at the next query, using the given identity.
void DspPathRedetectForTesting(const CpuIdentity& id) {
    PathState& s = state();
    s.cpu_done = false;
    s.path_done = false;
    s.use_test_identity = true;
    s.test_identity = id;
    s.cpu = {};
    s.detected = kDspPathGeneric;
    s.chosen.store(kDspPathGeneric);
    s.override_on.store(false);
    s.table_choice = 0;
}

// Bypasses the availability table, so a path the detected row forbids can be forced as well.
void DspPathForceForTesting(int32_t path) {
    DspPathDetect();
    if (path < 0 || path >= kDspPathCount) return;
    state().chosen.store(path);
    state().override_on.store(true);
}

void DspPathRestoreForTesting() {
    DspPathRedetectForTesting({});
    // Must follow the reset, which sets this flag; the next detection then queries the real
    // processor.
    state().use_test_identity = false;
}

} // namespace mizar::plugins
