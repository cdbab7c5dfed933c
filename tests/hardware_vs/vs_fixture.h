#pragma once
// The recorder tests' fixture: fake MIDI ports, a settable clock and service passes against the
// simulator.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/platform/alert.h"
#include "app/platform/preferences_page.h"
#include "app/platform/vs_hooks.h"
#include "audio/mixer/config_update.h"
#include "audio/mixer/vs_effect_slots.h"
#include "hardware/vs/vs_device.h"
#include "hardware/vs/vs_effects.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/midi_input.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/vs_link.h"
#include "platform/midi/midi_ports.h"
#include "testsupport/testsupport.h"
#include "vs_simulator.h"

namespace {

using namespace mizar;
using namespace mizar::hardware::vs;
using vstest::Bytes;
using vstest::VsSimulator;

constexpr int kCaptureOut = 2;
uint32_t g_now = 0;
bool g_playing = false;

std::string AlertLines(const app::ParsedAlert& a) {
    std::string s;
    for (const auto& l : a.lines)
        s += (s.empty() ? "" : "|") + l;
    return s;
}

class VsTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::make_unique<test::ScopedHome>();
        app::AlertTestReset();
        app::ResetVsHooks();
        platform::SetFakeMidiDevices({}, {});
        midi::InitMidiRings();
        midi::OpenMidiPorts();
        midi::StopRealtimeTimer(); // the test drains the input between passes
        platform::MidiCaptureTake();
        midi::InternalOutputPort() = kCaptureOut;
        midi::TransportStartMark() = 0;
        audio::AudioConfigUpdateLevel() = 0;
        audio::MixerVsEffectSlots() = audio::VsEffectSlotRecords{};
        g_now = 100000;
        g_playing = false;
    }
    void TearDown() override {
        for (int m = 1; m <= kVsModelCount; ++m)
            Release(VsModel(m));
        midi::CloseMidiPorts();
        midi::InternalOutputPort() = 0;
        app::AlertTestReset();
        home_.reset();
    }

    // The mixer owns the effect plug-ins a device made and deletes them before the device goes:
    // the tests stand in for it.
    static void Release(VsModel m) {
        if (VsRecorderDevice* old = VsDeviceOf(m))
            while (!old->plugins.empty())
                old->DeletePlugin(old->plugins.front());
        ReleaseVsDevice(m);
    }
    VsRecorderDevice* Make(VsModel m) {
        Release(m);
        d = CreateVsDevice(m);
        d->clock = [] { return g_now; };
        d->song_playing = [] { return g_playing; };
        d->apply_region_edits = {}; // no song regions stand behind these tests' tracks
        return d;
    }
    // One service pass `ms` after the last, then the recorder reads and answers.
    void Pass(VsSimulator& sim, uint32_t ms = 30) {
        g_now += ms;
        VsServiceDriver(*d);
        sim.Pump();
        midi::DrainMidiInput();
    }
    void Passes(VsSimulator& sim, int n, uint32_t ms = 30) {
        for (int i = 0; i < n; ++i)
            Pass(sim, ms);
    }
    void Recognise(VsSimulator& sim) {
        Passes(sim, 4);
        ASSERT_TRUE(d->recognised);
        Passes(sim, 4); // command 0 goes out and completes
        ASSERT_TRUE(d->queue.empty());
        sim.received.clear();
    }
    // Alerts shown so far whose text contains `part`.
    int AlertsWith(const std::string& part) {
        int n = 0;
        for (const auto& a : app::AlertTestLog())
            if (AlertLines(a).find(part) != std::string::npos) ++n;
        return n;
    }

    VsRecorderDevice* d = nullptr;

private:
    std::unique_ptr<test::ScopedHome> home_;
};

} // namespace
