#pragma once
// Audio driver family 7: the card streams through its own ASIO driver, so the driver object is
// an ASIO driver that also binds the card's library, makes the card's mixer parts, serves the
// card mixer and its processing blocks through the driver operations, and keeps the card's
// patches in step with the settings. GUI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/engine/asio_driver.h"
#include "hardware/ds2416/ds2416_blocks.h"
#include "hardware/ds2416/ds2416_mixer.h"
#include "hardware/ds2416/ds2416_settings.h"

namespace mizar::hardware::ds2416 {

constexpr int32_t kDs2416NoBoard = -2000; // "No DS2416 card found."
constexpr const char* kDs2416AsioShortName = "SW+DS";
constexpr const char* kDs2416AsioName = "ASIO SW+DS 16";
constexpr int kDs2416Family = kDs2416SettingsFamily;

class Ds2416Driver;

// The engine object of playback channel c (0 to 15): the ASIO driver's own track object, which
// it wraps, with the card's mixer in front of it.
class Ds2416ChannelObject final : public audio::TrackChannel {
public:
    Ds2416ChannelObject(Ds2416Driver& driver, audio::TrackChannel* native, int channel);
    ~Ds2416ChannelObject() override;

    /*  0 */ int32_t RecordArm(int32_t on) override;
    /*  1 */ int32_t MeterLevel(int16_t side) override;
    /*  2 */ int32_t AttachRecord(audio::AudioChannelState* r) override { return native_->AttachRecord(r); }
    /*  3 */ int32_t PrepareRecord(audio::AudioChannelState* r) override { return native_->PrepareRecord(r); }
    /*  4 */ int32_t SetLevel(int16_t volume, int32_t gain) override;
    /*  5 */ int32_t SetPan(int16_t pan) override;
    /*  6 */ int32_t LinkInput(int32_t input) override;
    /*  7 */ int32_t SetOutputRoute(int16_t a, int16_t b) override;
    /*  8 */ int32_t SetSendRoute(int16_t send, int16_t destination, int16_t second) override;
    /*  9 */ int32_t SetSendLevel(int16_t send, int32_t level) override;
    /* 11 */ int32_t SetPairValue(int16_t mode) override { return native_->SetPairValue(mode); }
    /* 14 */ int32_t Ability(int16_t selector) override;
    /* 15 */ int32_t InsertPlugin(audio::PluginInterface* plugin, int32_t position) override;
    /* 16 */ int32_t RemovePlugin(audio::PluginInterface* plugin) override;

    int channel() const { return channel_; }
    int32_t level() const { return level_; }
    int32_t pan() const { return pan_; }
    int32_t raw_pan() const { return raw_pan_; }
    int16_t input_index() const { return input_; }
    audio::TrackChannel* native() const { return native_; }
    Ds2416ChannelLists lists;

private:
    bool PatchedToHardware() const;
    void Route(bool on);
    Ds2416Driver& driver_;
    audio::TrackChannel* native_;
    int channel_;
    int32_t level_ = 0, pan_ = 0, raw_pan_ = 0;
    bool routing_ = false;
    int16_t input_ = 0;
};

class Ds2416Driver final : public audio::AsioDriver {
public:
    Ds2416Driver();
    ~Ds2416Driver() override;

    /*  0 */ int32_t OpenDevice() override;
    /*  1 */ int32_t CloseDevice() override;
    /*  6 */ int32_t Idle() override;
    /* 10 */ int32_t Query(int16_t selector) override;
    /* 12 */ int32_t SetSampleRate(int32_t rate) override;
    /* 13 */ int32_t SampleRate() override { return requested_rate; }
    /* 30 */ int32_t UpdateMeters(int32_t flag) override;
    /* 31 */ int32_t MeterLevel(int16_t kind, int16_t index, int16_t sub) override;
    /* 37 */ int32_t SetOutputLevel(int16_t output, int32_t level) override;
    /* 38 */ int32_t SetInputLevel(int16_t input, int32_t left, int32_t right) override;
    /* 39 */ int32_t SetInputRoute(int16_t input, int16_t a, int16_t b) override;
    /* 41 */ int32_t SetBusRoute(int16_t pair, int16_t a, int16_t b) override;
    /* 42 */ int32_t SetBusLevel(int16_t pair, int32_t left, int32_t right) override;
    /* 43 */ int32_t AttachToBus(audio::PluginInterface* plugin, int16_t pair, int16_t position) override;
    /* 44 */ int32_t DetachFromBus(audio::PluginInterface* plugin, int16_t pair) override;
    /* 45 */ int32_t AttachToChannel(audio::PluginInterface* plugin, int16_t kind, int16_t index,
                                     int16_t position) override;
    /* 46 */ int32_t DetachFromChannel(audio::PluginInterface* plugin, int16_t kind, int16_t index) override;
    /* 47 */ int32_t SetChannelSource(int16_t kind, int16_t a, int16_t b) override;
    /* 51 */ int32_t SetSendRoute(int16_t kind, int16_t input, int16_t send, int16_t destination,
                                  int16_t second) override;
    /* 52 */ int32_t SetSendLevel(int16_t kind, int16_t input, int16_t send, int32_t level) override;
    /* 59 */ audio::PluginInterface* CreatePlugin(int32_t index) override;
    /* 60 */ int32_t DeletePlugin(audio::PluginInterface* plugin) override;
    /* 61 */ int32_t CreatePluginInstance(audio::PluginInterface** out, int32_t index, int16_t inputs,
                                          int16_t outputs) override;
    /* 62 */ int32_t ReleasePluginInstance(audio::PluginInterface* plugin) override;
    /* 81 */ audio::TrackChannel* CreateTrackChannel(int16_t channel) override;
    /* 82 */ int32_t DeleteTrackChannel(audio::TrackChannel* channel) override;

    // Sends the input and output patches of the preferences that differ from those sent last.
    void SendPatches();

    Ds2416Card card;
    Ds2416Mixer mixer{card};
    Ds2416ChannelLists aux_lists[2], output_lists, input_lists[4];
    Ds2416PartNode effect_nodes[2];
    Ds2416FreeList effect_lists[2] = {};
    uint8_t in_patches_sent[24], out_patches_sent[kDs2416OutPatches];
    int32_t requested_rate = 44100;
    bool library_bound = false;
    std::string library = kDs2416LibraryName; // the card library the open binds
    // The playback channel objects made and not deleted; their lists lose the parts at the close.
    std::vector<Ds2416ChannelObject*> channel_objects;

private:
    void BuildLists();
    int32_t InsertBlock(Ds2416Block* block, Ds2416ChannelLists& lists);
};

// The family factory: a new driver, or null when it cannot be made.
audio::AudioDriver* CreateDs2416Driver();
// Installs that factory for family 7 (program start).
void Ds2416FamilyInstall();

} // namespace mizar::hardware::ds2416
