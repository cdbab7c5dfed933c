#pragma once
// The card's digital mixer as the driver keeps it: the part objects of its 40 mixer channels and
// a mirror of the levels, pans, destinations and sends the program asked for. Changes go into
// the mirror at once and reach the card on the next periodic update, which sends only what
// differs from what was sent last. GUI thread; the mirror has no lock.
#include <array>
#include <cstdint>
#include <memory>

#include "hardware/ds2416/ds2416_parts.h"

namespace mizar::hardware::ds2416 {

// Mixer channels: 0-15 playback, 16-19 inputs, 20-23 effect returns, 24-31 buses, 32-37 aux
// masters (36 and 37 switch the effect processors), 38 stereo output, 39 its right meter.
constexpr int kDs2416Channels = 40;
constexpr int kDs2416MirrorChannels = 24;
constexpr int kDs2416Sends = 6;
constexpr int kDs2416OutPatches = 14;
constexpr int kDs2416StereoOut = 38;

// The card's fader and send value of each of the program's levels 0 to 127.
extern const uint8_t kDs2416LevelTable[128];

struct Ds2416ChannelParts {
    std::unique_ptr<Ds2416Fader> fader;
    std::unique_ptr<Ds2416Pan> pan;
    std::unique_ptr<Ds2416ChOn> on;
    std::unique_ptr<Ds2416InPatch> in_patch;
    std::unique_ptr<Ds2416Attenuator> att;
    std::array<std::unique_ptr<Ds2416Equalizer>, Ds2416Equalizer::kBands> eq;
    std::unique_ptr<Ds2416Dynamics> dyn;
    std::unique_ptr<Ds2416Delay> delay;
    std::unique_ptr<Ds2416Assign> assign;
    std::unique_ptr<Ds2416Meter> meter;
    std::unique_ptr<Ds2416ReductionMeter> reduction;
};

// Every part object of the card the driver holds.
struct Ds2416Card {
    std::unique_ptr<Ds2416Caps> caps;
    std::unique_ptr<Ds2416Clock> clock;
    std::unique_ptr<Ds2416MeterStats> stats;
    Ds2416ChannelParts channels[kDs2416Channels];
    std::unique_ptr<Ds2416Effect> effect; // serves both effect processors
    std::unique_ptr<Ds2416OutPatch> out_patches[kDs2416OutPatches];

    // Makes the channel parts with the standard set-up on board 0. -108 when one of them could
    // not be made (those made so far stay, for DestroyParts).
    int32_t MakeParts();
    // Destroys in the card's order: effect, output patches, channels 38-39, 32-37, 24-31,
    // 0-23, meter statistics and clock. The capabilities object is left to the caller.
    void DestroyParts();
};

class Ds2416Mixer {
public:
    explicit Ds2416Mixer(Ds2416Card& card);

    // The destination count: 4, or 6 with a word clock connection.
    int32_t count = 4;
    uint32_t dirty = 0; // bit 0 levels or sends, bit 1 a pan

    void SetDestinations(int channel, int8_t a, int8_t b);
    void SetSendLevel(int channel, int destination, int level);
    // A playback channel's level split by its pan (0 left, 16 centre, 32 right).
    void SetPlaybackLevel(int channel, int level, int pan);
    void SetInputLevels(int input, int32_t left, int32_t right);
    void SetAuxLevels(int pair, int32_t left, int32_t right);
    void SetOutputLevel(int output, int32_t level);
    void SetSendDestination(int channel, int send, int8_t destination);
    // Sends what differs from the last values sent, when anything changed.
    void Update();
    // The card meter of (kind, index, sub-channel): 1 inputs, 4 outputs, 5 effect returns.
    int32_t Meter(int kind, int index, int sub) const;
    // A channel's level meter (shifted into the program's scale), scaled by `level` / 127 when
    // its destination A is an aux send.
    int32_t ChannelMeter(int channel, int level) const;

    struct Channel {
        int8_t a = -1, b = -1;
        int8_t sends[kDs2416Sends] = {-1, -1, -1, -1, -1, -1};
        uint8_t level = 0, level_sent = 255;
        uint8_t pan = 0, pan_sent = 0;
        uint8_t aux[kDs2416Sends] = {}, aux_sent[kDs2416Sends] = {};
    };
    Channel channels[kDs2416MirrorChannels];
    uint8_t outputs[8], outputs_sent[8];
    uint8_t input_levels[4] = {}, aux_levels[4] = {};

private:
    int Lift(int destination) const { return destination >= count ? destination + 6 - count : destination; }
    Ds2416Card& card_;
};

// A level above 127 is the program's 16-bit form: its top byte.
inline int32_t Ds2416Level(int32_t level) {
    return level > 127 ? (level >> 8) & 0xff : level;
}

} // namespace mizar::hardware::ds2416
