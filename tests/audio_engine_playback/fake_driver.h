/*
 * Stands in for an audio driver: its answers come from plain fields a test sets, and its transport
 * calls go to a log the test owns. InstallFakes resets the slots, puts one new fake into the slot
 * of each named family and returns the pointers in that order, so a test can go on changing
 * fields. RemoveFakes takes the drivers out again and has them delete themselves. Log lines start
 * with the family number, so one shared log shows the order of calls across several drivers.
 */
#pragma once
// A driver whose play and stream states the test sets, logging the transport operations.
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_startup.h"

namespace mizar::audio::test {

struct FakeDriver : AudioDriver {
    int family = 0;
    bool playing = false, streaming = false;
    int32_t position = 0;
    int32_t latency = 0;
    int32_t start_result = 0, resume_result = 0, idle_result = 0, standby_result = 0;
    int32_t rate = kDefaultSampleRate;
    std::vector<int32_t> rates = {44100, 48000};
    std::vector<std::string>* log = nullptr;
    void Log(const std::string& s) {
        if (log) log->push_back(std::to_string(family) + " " + s);
    }
    int32_t Query(int16_t s) override {
        // 19 asks for the number of rates and SampleRateAt reads them by index, so changing
        // `rates` alone changes what the driver offers.
        if (s == 19) return int32_t(rates.size());
        if (s == 59) return latency;
        return 0;
    }
    int32_t SampleRateAt(int16_t i) override { return i >= 0 && size_t(i) < rates.size() ? rates[size_t(i)] : 0; }
    // Takes a rate even if `rates` lacks it, so a refusal has to come from the caller's own look
    // at the list.
    int32_t SetSampleRate(int32_t r) override {
        Log("SetSampleRate " + std::to_string(r));
        rate = r;
        return 0;
    }
    int32_t SampleRate() override { return rate; }
    int32_t Start() override {
        Log("Start");
        playing = true;
        streaming = true;
        // Both states are set even when start_result is an error.
        return start_result;
    }
    int32_t Stop() override {
        Log("Stop");
        playing = false;
        streaming = false;
        return 0;
    }
    int32_t IsPlaying() override { return playing; }
    void Prepare() override { Log("Prepare"); }
    int32_t Resume(int16_t main) override {
        Log("Resume " + std::to_string(main));
        streaming = true;
        return resume_result;
    }
    int32_t Pause(int16_t main) override {
        Log("Pause " + std::to_string(main));
        streaming = false;
        return 0;
    }
    int32_t IsStreaming() override { return streaming; }
    int32_t SetPositionBase(int32_t v) override {
        Log("SetPositionBase " + std::to_string(v));
        return 0;
    }
    int32_t Position() override { return position; }
    int32_t Idle() override { return idle_result; }
    int32_t EndStandby() override { return standby_result; }
    int32_t BeginStandby() override { return standby_result; }
    // Stream files by name.
    struct Open : StreamFile {
        FileSpec spec;
    };
    // Held by unique_ptr so the pointers handed out stay valid when the vector grows.
    std::vector<std::unique_ptr<Open>> files;
    int32_t OpenStreamFile(const FileSpec* spec, StreamFile** result, int32_t, int32_t) override {
        files.push_back(std::make_unique<Open>());
        files.back()->spec = *spec;
        *result = files.back().get();
        return 0;
    }
    int16_t StreamFileCount() override { return int16_t(files.size()); }
    StreamFile* StreamFileAt(int16_t i) override { return i >= 0 && size_t(i) < files.size() ? files[size_t(i)].get() : nullptr; }
    const FileSpec* StreamFileRecord(StreamFile* f) override { return &static_cast<Open*>(f)->spec; }
    // Deletes the object, so it must come from new and must not be touched after this call.
    int32_t Release() override {
        delete this;
        return 0;
    }
};

// Puts fresh fake drivers into the given families' slots; the slots own them until reset.
inline std::vector<FakeDriver*> InstallFakes(std::initializer_list<int> families, std::vector<std::string>* log) {
    AudioDriverSlotsReset();
    std::vector<FakeDriver*> out;
    for (int f : families) {
        auto* d = new FakeDriver;
        d->family = f;
        d->log = log;
        AudioDriverSlotSetDriver(f, d);
        AudioDriverSlotByFamily(f)->state_word = 1;
        out.push_back(d);
    }
    return out;
}

inline void RemoveFakes() {
    for (int f = 0; f < kFamilyCount; ++f) {
        AudioDriverSlot* s = AudioDriverSlotByFamily(f);
        if (s && s->driver) {
            AudioDriver* d = s->driver;
            // The slot is emptied first, because Release deletes the driver and the slot would
            // otherwise hold a dead pointer.
            AudioDriverSlotSetDriver(f, nullptr);
            d->Release();
        }
    }
    AudioDriverSlotsReset();
}

} // namespace mizar::audio::test
