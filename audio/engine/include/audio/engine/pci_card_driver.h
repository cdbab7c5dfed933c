#pragma once
// The PCI card driver family (family 5): the native engine on the Klangdeck cards. A native
// device treats every installed card as one device (2 inputs, 8 outputs a card), runs the card
// mode events and calls the driver back once per ring block, once every card asked for that
// block. Blocks run on the card poll's thread; the channel operations, tracks and mixing are
// those of the ASIO family's driver.
#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/engine/asio_driver.h"
#include "audio/engine/klangdeck_card.h"

namespace mizar::audio {

constexpr int kPciCardFamily = 5;
constexpr int32_t kErrCardNotFound = -10400, kErrCardArm = -10401, kErrCardNotPrepared = -10402,
                  kErrCardStart = -10403, kErrCardStop = -10404, kErrCardDisarm = -10405;

// The card family's record of the audio preferences: byte 1 the buffer size index ("I/O Buffer
// Size"), byte 2 the native engine's gain ramp, byte 3 the tracks; the "Input" choice.
struct PciCardSettings {
    uint8_t bytes[4] = {0, 0, 0, 24};
    int32_t input_choice = 0; // 0 "Analog", 1 "Digital"
};
PciCardSettings& PciCardFamilySettings();

// What the native device calls in its driver.
class PciCardClient {
public:
    virtual ~PciCardClient() = default;
    virtual int32_t FramesPerUnit() = 0;
    virtual void BlockCallback(int32_t block) noexcept = 0;
    virtual int32_t ClientReserved() { return 0; }
};

class KlangdeckNativeDevice;

struct KlangdeckDeviceRecord {
    int32_t inputs = 2, outputs = 8;
    int32_t fields[3] = {8, 1, 0};
};

class KlangdeckDeviceInfo {
public:
    explicit KlangdeckDeviceInfo(int card_count);
    const KlangdeckDeviceRecord* Info(int32_t selector) const { return selector == 0 ? &record_ : nullptr; }
    KlangdeckNativeDevice* CreateDevice(PciCardClient* client) const;
    int32_t ChannelCount(int32_t direction) const;
    int32_t Field(int n) const { return n >= 0 && n < 3 ? record_.fields[n] : 0; }
    void SetField(int n, int32_t v) {
        if (n >= 0 && n < 3) record_.fields[n] = v;
    }
    int card_count;

private:
    KlangdeckDeviceRecord record_;
};

class KlangdeckNativeDevice final : public CardClient {
public:
    KlangdeckNativeDevice(const KlangdeckDeviceRecord& record, PciCardClient* client, int card_count);
    ~KlangdeckNativeDevice() override;
    void SetPositionOffset(int32_t offset) { offset_.store(offset); }
    int32_t ChannelPosition(int32_t kind) const;
    int32_t CurrentPosition() const;
    // Direction 0 inputs, 1 outputs; null outside the cards' channels.
    const CardBufferDescriptor* Buffer(int32_t block, int32_t direction, int32_t channel) const;
    int32_t FramesPerBlock() const;
    void SetClock(int32_t rate);
    int32_t Open();
    int32_t Close();
    int32_t Arm();
    int32_t Start();
    int32_t Prime();
    int32_t Stop();
    int32_t Disarm();
    int32_t ChannelCount(int32_t direction) const { return direction == 0 ? inputs : direction == 1 ? outputs : 0; }

    void Played(KlangdeckCard* card, int channel, int block, int32_t position) noexcept override;
    void Fill(KlangdeckCard* card, int channel, int block) noexcept override;
    void Captured(KlangdeckCard* card, int channel, int block, int32_t position) noexcept override;

    KlangdeckCard* master() const { return card_count > 0 ? cards[0] : nullptr; }
    KlangdeckDeviceRecord record;
    PciCardClient* client;
    int32_t inputs, outputs;
    int card_count;
    KlangdeckCard* cards[kCardMaxCards] = {};
    std::atomic<int32_t> played[kCardRingBlocks] = {};
    std::atomic<int32_t> arrivals[kCardRingBlocks] = {};
    std::atomic<int32_t> captured[kCardRingBlocks] = {};
    std::atomic<int64_t> played_blocks{0};

private:
    std::atomic<int32_t> offset_{0};
    int requested_cards_;
};

class PciCardDriver : public AsioDriver, public PciCardClient {
public:
    PciCardDriver();
    ~PciCardDriver() override;
    int32_t OpenDevice() override;
    int32_t CloseDevice() override;
    int32_t SetEngineActive(int16_t on) override;
    int32_t Query(int16_t selector) override;
    int32_t SetSampleRate(int32_t rate) override;
    int32_t SetRateOffset(int32_t offset) override;
    int32_t Start() override;
    void Prepare() override;
    int32_t Resume(int16_t from_gui) override;
    int32_t Pause(int16_t keep) override;
    void SetStreaming(int16_t on) override;
    int32_t HardwarePosition() override;
    int32_t Idle() override { return NativeAudioDriver::Idle(); }
    int32_t OpenControlPanel() override { return 0; }
    int32_t ChannelName(int16_t kind, int16_t index, int16_t max_length, char* text) override {
        return NativeAudioDriver::ChannelName(kind, index, max_length, text);
    }
    int32_t SetHostCookie(TimeCodeRoutine routine) override { return NativeAudioDriver::SetHostCookie(routine); }

    int32_t FramesPerUnit() override { return card_started ? 4 : 2; }
    void BlockCallback(int32_t block) noexcept override;

    int32_t PciCardPrepare();
    int32_t PciCardStart();
    int32_t PciCardStop(bool keep_prepared);
    void ApplyInputChoice(int32_t choice);
    void Suspend();
    void ResumeSuspended();

    PciCardSettings card;
    std::unique_ptr<KlangdeckDeviceInfo> info;
    std::unique_ptr<KlangdeckNativeDevice> device;
    bool card_started = false;
    int32_t prepared_state = 0;
    int32_t suspended_pre_start_flag = 0;
    bool device_open = false;
    int32_t input_choice_in_use = -1;
    int32_t input_choice_applied = 0; // how often a changed choice was put into effect
    std::atomic<bool> open_flag{false};
    bool first_variant = false;

private:
    void BindOutputs();
    std::vector<float> scratch_;
    void* in_floats_[2 * kCardMaxCards] = {};
    void* out_floats_[8 * kCardMaxCards] = {};
    void* out_targets_[kCardRingBlocks][8 * kCardMaxCards] = {};
    SampleReader readers_[2 * kCardMaxCards] = {};
    SampleWriter writer_ = nullptr;
    SampleClear clear_ = nullptr;
};

AudioDriver* PciCardDriverMake();
void PciCardFamilyInstall();

} // namespace mizar::audio
