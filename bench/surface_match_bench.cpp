// The control-surface matcher per event against the engine's 1 ms tick, with the allocations it
// makes counted (none expected); the in-place refill of the input index after a mode change; and
// the rebuild of all three indexes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "hardware/surface/assignments.h"
#include "platform/core/byteorder.h"
#include "testsupport/alloc_counter.h"

namespace {

using namespace mizar::hardware::surface;
constexpr int kRecordsPerSurface = 2000;

Handle record(uint32_t cls, int16_t object, int32_t memory, const uint8_t* msg, uint32_t n, uint8_t port) {
    Handle h = NewAssignment();
    SetAsgClass(h->data, cls);
    SetAsgObject(h->data, object);
    SetAsgMemoryOffset(h->data, memory);
    h->data[asg::kInput] = port;
    h->data[asg::kLo7Max] = 127;
    h->data[asg::kModeFlags] = kModeScaled;
    SetAsgFactor(h->data, 100);
    if (msg) SetAssignmentItem(h, kItemMessage, msg, n);
    return h;
}

// Surfaces on ports 0..n-1, each with faders on every channel and 125 controllers.
void fill(int surfaces) {
    ClearAssignments();
    for (int s = 0; s < surfaces; ++s)
        for (int k = 0; k < kRecordsPerSurface; ++k) {
            const uint8_t msg[3] = {uint8_t(0xB0 | (k % 16)), uint8_t(k / 16), kValueByte};
            InsertAssignment(record(kClassTrack, int16_t(k % 8), 7, msg, 3, uint8_t(s)), -1, false);
        }
    RebuildAssignmentIndexes(1);
}

int32_t g_sink = 0;
void install_program() {
    SurfaceProgram& p = SurfaceProgramServices();
    p = SurfaceProgram{};
    p.track_of_strip = [](int, int32_t strip) { return 1 << 16 | (strip + 1); };
    p.read_parameter = [](int32_t, int32_t, uint32_t, SurfaceParamInfo* info) {
        info->value = g_sink & 127;
        info->min = 0;
        info->max = 127;
        return true;
    };
    p.send_parameter_event = [](int32_t, int32_t, int32_t value, bool) { g_sink = value; };
}

uint8_t g_event[10];
const uint8_t* event(uint8_t status, uint8_t d1, uint8_t d2) {
    std::memset(g_event, 0, sizeof g_event);
    g_event[0] = status;
    g_event[5] = d1;
    g_event[4] = d2;
    mizar::platform::put_le32(g_event + 6, 0x7fffffffu);
    return g_event;
}

void BM_MatchPerEvent(benchmark::State& state) {
    install_program();
    const int surfaces = int(state.range(0));
    const bool hit = state.range(1) != 0;
    fill(surfaces);
    // A hit: the last surface's controller in the middle of its set; a miss: a status no record
    // uses, which still walks every record of the port.
    uint8_t v = 0;
    mizar::test::StartCountingAllocations();
    for (auto _ : state) {
        const uint8_t* e = hit ? event(0xB7, 62, uint8_t(++v & 127)) : event(0xE3, 1, 2);
        benchmark::DoNotOptimize(MatchSurfaceInput(e, uint16_t(surfaces - 1)));
    }
    state.counters["allocations"] = mizar::test::StopCountingAllocations();
    state.counters["records"] = double(surfaces * kRecordsPerSurface);
    RunSurfaceCalls();
    ClearAssignments();
}
BENCHMARK(BM_MatchPerEvent)->ArgsProduct({{1, 2, 4, 8}, {0, 1}})->Unit(benchmark::kMicrosecond);

// A zone with two modes of 1,000 records each; every event selects the other mode.
void BM_RefillAfterModeChange(benchmark::State& state) {
    install_program();
    ClearAssignments();
    const uint8_t select[3] = {0x90, 40, kValueByte};
    Handle toggle = record(kClassMode, 0, 0, select, 3, 0);
    toggle->data[asg::kModeFlags] = kModeRotate; // steps through the zone's modes
    InsertAssignment(record(kClassZone, 0, 0, nullptr, 0, 0), -1, false);
    InsertAssignment(toggle, -1, false);
    for (int m = 0; m < 2; ++m) {
        InsertAssignment(record(kClassModeTitle, 0, 0, nullptr, 0, 0), -1, false);
        for (int k = 0; k < 1000; ++k) {
            const uint8_t msg[3] = {uint8_t(0xB0 | (k % 16)), uint8_t(k / 16), kValueByte};
            InsertAssignment(record(kClassTrack, int16_t(k % 8), 7 + m, msg, 3, 0), -1, false);
        }
    }
    RebuildAssignmentIndexes(1);
    mizar::test::StartCountingAllocations();
    for (auto _ : state)
        benchmark::DoNotOptimize(MatchSurfaceInput(event(0x90, 40, 1), 0));
    state.counters["allocations"] = mizar::test::StopCountingAllocations();
    RunSurfaceCalls();
    ClearAssignments();
}
BENCHMARK(BM_RefillAfterModeChange)->Unit(benchmark::kMicrosecond);

void BM_RebuildIndexes(benchmark::State& state) {
    install_program();
    fill(int(state.range(0)) / kRecordsPerSurface);
    for (auto _ : state)
        benchmark::DoNotOptimize(RebuildAssignmentIndexes(1));
    state.counters["records"] = double(AssignmentListCount());
    ClearAssignments();
}
BENCHMARK(BM_RebuildIndexes)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

} // namespace
