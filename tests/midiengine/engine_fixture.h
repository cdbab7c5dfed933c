#pragma once
// A fresh song model with one new song as the current and the engine song, the environment
// installed, and helpers to build objects and cables in it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "midiengine/engine_clock.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/midi_input.h"
#include "midiengine/mmc.h"
#include "midiengine/multitask.h"
#include "midiengine/playback.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/routing.h"
#include "platform/core/byteorder.h"
#include "platform/midi/midi_ports.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

namespace enginetest {

using namespace mizar;

// Set by a test while the engine thread reads it.
inline std::atomic<uint64_t> g_fake_now{0};
inline uint64_t fake_clock() {
    return g_fake_now.load();
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::make_unique<mizar::test::ScopedHome>();
        song::ResetSongModel();
        // The song model keeps its services across resets: a test that installed more (the
        // tempo list's, the engine's) must not change what the next one computes.
        song::Services() = {};
        environment::InstallEnvironmentSongServices();
        app::AlertTestReset();
        platform::SetFakeMidiDevices({}, {});
        s = song::CreateNewSong(256 * 1024);
        ASSERT_NE(s, nullptr);
        song::SetEngineSongPointers(s);
        midi::InitMidiRings();
        // A test's "No more warnings" lasts its session only.
        midi::Ports().errors_silenced = false;
        midi::Ports().no_more_input_warnings = midi::Ports().no_more_buffer_warnings = false;
        midi::Routing() = {};
        midi::ResetPlaybackFeed();
        midi::ResetSongPositionPointer();
        // Jobs a test left queued (a received stop's resets) would run in the next one's engine.
        midi::ResetMultitaskQueue();
    }
    void TearDown() override {
        midi::CloseMidiPorts();
        midi::SetMicrosecondClockSource(nullptr);
        song::ResetSongModel();
        app::AlertTestReset();
        platform::SetFakeMidiDevices({}, {});
        home_.reset();
    }

    // Object n of the current song as bytes.
    uint8_t* Obj(int32_t n) {
        song::Addr a = environment::EnvObjectOfSong(s, n);
        return a ? s->ptr(a) : nullptr;
    }
    int32_t Make(int type, int dest = -1, int number = -1) {
        song::Addr slot = environment::EnvCreateObject(type, dest, number, 0);
        EXPECT_NE(slot, 0u);
        return int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    }
    void SetCable(int32_t n, int index, int16_t dest) {
        uint8_t* p = Obj(n);
        uint32_t off = platform::le16(p + 98);
        platform::put_le16(p + off + 4 * index, uint16_t(dest));
    }
    // Adds a cable record at the end of object n (the object grows by 4 bytes).
    void AddCable(int32_t n, int16_t dest) {
        song::Addr a = environment::EnvObjectOfSong(s, n);
        int32_t size = platform::le16s(s->ptr(a));
        song::SongChange lock;
        ASSERT_FALSE(song::Failed(song::SongInsertSpace(a + uint32_t(size), 4)));
        a = environment::EnvObjectOfSong(s, n);
        platform::put_le16(s->ptr(a), uint16_t(size + 4));
        platform::put_le16(s->ptr(a) + size, uint16_t(dest));
        s->ptr(a)[size + 2] = 0;
    }

    song::SongArena* s = nullptr;

private:
    std::unique_ptr<mizar::test::ScopedHome> home_;
};

// Units of one event: the first with its status and data, then continuation units.
inline std::vector<uint8_t> Units(std::initializer_list<std::array<uint8_t, 6>> units) {
    std::vector<uint8_t> out;
    for (auto& u : units)
        out.insert(out.end(), u.begin(), u.end());
    uint8_t end[6] = {0xff, 0xff, 0xff, 0x7f, 0, 0};
    out.insert(out.end(), end, end + 6);
    return out;
}

inline std::vector<std::vector<uint8_t>> Drain() {
    std::vector<std::vector<uint8_t>> out;
    uint8_t u[6];
    while (midi::InputRingTakeB(1, u, nullptr))
        out.emplace_back(u, u + 6);
    return out;
}

} // namespace enginetest
