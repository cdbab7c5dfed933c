// Fitting parameter names into display segments, and an edit that reaches 2,000 selected records
// with every one saved for undo; both run on the GUI thread between two 30 ms update passes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "hardware/surface/assignment_list.h"

namespace {

using namespace mizar::hardware::surface;

// The first word changes with every name and the second with every fifteenth, so the 225 word
// pairs repeat while the number varies. Two names in three get a number: index 17 gives "Envelope
// Filter 17", index 15 gives "Oscillator Filter".
std::vector<std::string> parameter_names() {
    static const char* const words[] = {"Oscillator", "Filter",    "Envelope", "Resonance", "Frequency",
                                        "Modulation", "Velocity",  "Release",  "Sustain",   "Wave",
                                        "Depth",      "Sharpness", "Left",     "Output",    "Level"};
    std::vector<std::string> names;
    for (int i = 0; i < 10000; ++i) {
        std::string n = words[i % 15];
        n += ' ';
        n += words[(i / 15) % 15];
        if (i % 3) n += " " + std::to_string(i % 64);
        names.push_back(n);
    }
    return names;
}

void BM_AbbreviateTenThousandNames(benchmark::State& state) {
    const std::vector<std::string> names = parameter_names();
    const int32_t width = int32_t(state.range(0));
    size_t total = 0;
    for (auto _ : state) {
        for (const std::string& n : names)
            total += AbbreviateDisplayName(n, width).size();
        benchmark::DoNotOptimize(total);
    }
    state.counters["names"] = double(names.size());
}
BENCHMARK(BM_AbbreviateTenThousandNames)->Arg(4)->Arg(6)->Arg(7)->Unit(benchmark::kMillisecond);

// Callback applied to each selected record. The benchmark passes 100 to 115, so the value fits the
// byte.
int32_t set_lo7_max(Handle h, intptr_t v) {
    h->data[asg::kLo7Max] = uint8_t(v);
    return 1;
}

void BM_EditTwoThousandSelectedWithUndo(benchmark::State& state) {
    ClearAssignments();
    for (int k = 0; k < 2000; ++k) {
        Handle h = NewAssignment();
        SetAsgClass(h->data, kClassTrack);
        h->data[asg::kFlags] = kAsgSelected;
        // Every record gets its own status and controller pair: record 1999 has 0xBF and 124, so
        // the controller stays below 128.
        const uint8_t msg[3] = {uint8_t(0xB0 | (k % 16)), uint8_t(k / 16), kValueByte};
        SetAssignmentItem(h, kItemMessage, msg, 3);
        InsertAssignment(h, -1, false);
    }
    RebuildAssignmentIndexes(1);
    int v = 0;
    for (auto _ : state) {
        RequestSurfaceUndoStep();
        // The value steps through 100 to 115 and wraps, so two passes in a row never write the
        // same one.
        ApplyToSelectedAssignments(&set_lo7_max, 100 + (v++ & 15));
        state.PauseTiming();
        // The saved records are dropped with the clock stopped, so each pass fills an empty undo
        // store and the clearing is not counted.
        ClearSurfaceUndo();
        state.ResumeTiming();
    }
    ResetAssignmentEditing();
    ClearAssignments();
    state.counters["budget_ms"] = 30;
}
BENCHMARK(BM_EditTwoThousandSelectedWithUndo)->Unit(benchmark::kMillisecond);

} // namespace
