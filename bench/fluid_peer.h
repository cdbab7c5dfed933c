#pragma once
// FluidSynth with the General MIDI SoundFont: the peer the instrument benchmarks play beside ours.
// An empty synth() means the SoundFont is not installed (the benchmark skips itself).
#include <fluidsynth.h>

#include <filesystem>

namespace mizar::benchsupport {

class FluidPeer {
public:
    explicit FluidPeer(double rate, int polyphony = 256) {
        settings_ = new_fluid_settings();
        fluid_settings_setnum(settings_, "synth.sample-rate", rate);
        fluid_settings_setint(settings_, "synth.polyphony", polyphony);
        synth_ = new_fluid_synth(settings_);
        const char* font = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
        if (!std::filesystem::exists(font) || fluid_synth_sfload(synth_, font, 1) < 0) loaded_ = false;
    }
    ~FluidPeer() {
        delete_fluid_synth(synth_);
        delete_fluid_settings(settings_);
    }
    FluidPeer(const FluidPeer&) = delete;
    FluidPeer& operator=(const FluidPeer&) = delete;

    fluid_synth_t* synth() const { return loaded_ ? synth_ : nullptr; }

private:
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    bool loaded_ = true;
};

} // namespace mizar::benchsupport
