// Key search and the MIDI remote scan per event (one 3-byte MIDI message takes 0.96 ms on the
// wire), and undo of a large sequence against a plain copy of its bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/key_commands.h"
#include "viewengine/key_names.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

using namespace mizar::view;
using namespace mizar::song;

namespace {

// The key and remote benchmarks look for something that no command has, so the search cannot stop
// early at a match. Two of them use a made-up catalogue from FillCatalogue, the third the built-in
// one with its default keys. The undo benchmark builds a song with one sequence of 100,000 notes
// and repeatedly makes and takes back an undo step on it. Its yardstick is a memcpy of a block of
// the same size as those notes.
int Nop(int) {
    return 1;
}

// Kept at file scope because the group handed to the catalogue points into this storage after
// FillCatalogue has returned.
std::vector<CommandRecord> g_records;
CommandGroup g_group;

void FillCatalogue() {
    g_records.clear();
    for (int n = 1; n < 1600; ++n)
        g_records.push_back({int16_t(n), "Command", Nop, 0});
    // The group takes the data pointer only once the last record is in, since a growing vector
    // moves its contents.
    g_group = {0, "All", g_records.data(), int(g_records.size())};
    ResetKeyCommands();
    SetCommandCatalogue(&g_group, 1);
    // The letter is n modulo 26 and the modifiers come from the quotient, cut to bits 0x1C: 1599
    // gives 'n' with 61 & 0x1C = 0x1C. Bit 0x20 therefore never occurs, and several commands share
    // the same key.
    for (int n = 1; n < 1600; ++n)
        KeyCommands().table[n] = {uint8_t('a' + n % 26), uint8_t((n / 26) & 0x1C), 0, 0, 0, 0};
}

void BM_KeySearchMiss(benchmark::State& state) {
    FillCatalogue();
    KeyCommandEntry ev{'a', 0x20, 0, 0, 0, 0}; // no entry has the right button
    KeyContext ctx{true, 0x7049, false};
    for (auto _ : state)
        benchmark::DoNotOptimize(FindKeyCommand(ev, ctx, kFoundOnly));
    // An inverted rate is time divided by the counter, here the seconds per search over 0.96 ms: a
    // search of 9.6 microseconds shows as 0.01 of a message.
    state.counters["of_midi_msg"] = benchmark::Counter(
        double(state.iterations()) * 0.96e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KeySearchMiss);

void BM_MidiRemoteScan(benchmark::State& state) {
    FillCatalogue();
    // A single remote assignment far behind the 1,599 key entries; it differs from the event below
    // only in its second byte, 7 against 8.
    KeyCommands().table[4999 - 1] = {0, 0, 0xB0, 7, 1, 0};
    const uint8_t ev[3] = {0xB0, 8, 1}; // no command has it: the whole table is scanned
    KeyContext ctx{};
    for (auto _ : state)
        benchmark::DoNotOptimize(DispatchMidiCommand(ev, ctx));
    state.counters["of_midi_msg"] = benchmark::Counter(
        double(state.iterations()) * 0.96e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MidiRemoteScan);

// The real catalogue with its default keys: a key no command has, from the arrange window.
void BM_KeySearchCatalogueMiss(benchmark::State& state) {
    // Clears the key table first, so the entries FillCatalogue may have left do not mix with the
    // default keys.
    ResetKeyCommands();
    InstallCommandCatalogue();
    LoadDefaultKeyCommands();
    KeyCommandEntry ev{'a', kModCtrl | kModShift | kModAlt, 0, 0, 0, 0};
    KeyContext ctx{true, 0x7049, false};
    for (auto _ : state)
        benchmark::DoNotOptimize(FindKeyCommand(ev, ctx, kFoundOnly));
    state.counters["of_midi_msg"] = benchmark::Counter(
        double(state.iterations()) * 0.96e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KeySearchCatalogueMiss);

int32_t BigSequence() {
    ResetSongModel();
    ResetMessageQueue(); // messages of the freed song go with it
    mizar::environment::InstallEnvironmentSongServices();
    CreateNewSong(4u << 20);
    int32_t n = AllocSequenceNumber();
    for (int i = 0; i < 100000; ++i) {
        uint8_t m[12];
        // Positions rise by 256, one unit above the status byte, so each note sorts behind all the
        // earlier ones.
        mizar::platform::put_le32(m, uint32_t(0x960000 + i * 256) | 0x90);
        m[4] = 100, m[5] = uint8_t(i & 127);
        mizar::platform::put_le32(m + 6, uint32_t(-0x3c00) | 0x80);
        m[10] = m[11] = 0;
        InsertEventSorted(kTableSequences, n, 0x960000 + i * 256, m, 2, 2);
    }
    return n;
}

void BM_UndoLargeSequence(benchmark::State& state) {
    int32_t n = BigSequence();
    ResetUndo();
    Undo().preferred_steps = 1;
    // Nothing is edited between making the step and undoing it, so every iteration starts from the
    // same notes.
    for (auto _ : state) {
        MakeUndoStep(kUndoSequence, n);
        UndoTrimForMemory();
        UndoLastStep();
    }
    ResetUndo();
    ResetSongModel();
    ResetMessageQueue();
}
BENCHMARK(BM_UndoLargeSequence)->Unit(benchmark::kMillisecond);

void BM_PlainCopyLargeSequence(benchmark::State& state) {
    // 100,000 notes of 12 bytes, 1,200,000 bytes in all.
    std::vector<uint8_t> from(100000 * 12, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
}
BENCHMARK(BM_PlainCopyLargeSequence)->Unit(benchmark::kMillisecond);

} // namespace
