#pragma once
// The Klangdeck PCI cards, driven directly: up to three cards reached through their kernel
// driver, four audio DMA channels per card as rings of three blocks, a 5 ms poll that turns DMA
// positions into block notifications, a mode state machine per card (the master carries the
// chain of cards), and the card's EEPROM and clock over the bridge's I2C port. Main thread,
// except the poll and the notifications it sends (the poll timer's thread).
#include <atomic>
#include <cstdint>
#include <memory>

namespace mizar::audio {

constexpr int kCardMaxCards = 3;
constexpr int kCardRingBlocks = 3;
constexpr uint32_t kCardClaimMarker = 0x4d5a4b44; // written to the claim register by a user
constexpr int32_t kCardMinClock = 35002, kCardMaxClock = 55562;

// Register offsets of the bridge used here.
constexpr uint32_t kRegClaim = 0x0, kRegI2cTransfer = 0x8c, kRegI2cStatus = 0x90, kRegGpio = 0xe0,
                   kRegAudioControl1 = 0xf4, kRegAudioControl2 = 0xf8, kRegMainControl1 = 0xfc,
                   kRegMainControl2 = 0x100, kRegEventStatus = 0x10c, kRegEventFlags = 0x110;

// The program-wide card settings, read by the poll and the mode transitions on the timer's thread.
struct CardSettings {
    std::atomic<int32_t> rate_index{0};   // 0 44100 Hz, 1 48000 Hz
    std::atomic<int32_t> base_rate{0};    // 0 until a settings scope sets it
    std::atomic<int32_t> pitch_offset{0}; // Hz
    std::atomic<int32_t> analog_input{1};
};
CardSettings& KlangdeckCardSettings();
// Constructed around each change: sets the base rate from the rate index while it is 0.
struct CardSettingsScope {
    CardSettingsScope();
};
// 0, or 2 when refused (rate index) or limited (pitch offset).
int32_t CardSetRateIndex(int32_t index);
int32_t CardSetPitchOffset(int32_t offset);
int32_t CardSetAnalogInput(bool analog);
// The ring block sizes in 32-bit words (playback, capture), set by the card family's open.
std::atomic<int32_t>& CardPlaybackBlockWords();
std::atomic<int32_t>& CardCaptureBlockWords();
// The waits of the I2C transfers, the GPIO settling and the release (ms); tests install none.
using CardSleepFn = void (*)(uint32_t ms);
void CardSleepInstall(CardSleepFn fn);

// The configuration field size of a PCI configuration offset 0..0x3f (0 for other offsets).
int32_t CardConfigFieldSize(uint32_t offset);

class CardPort {
public:
    explicit CardPort(int16_t index);
    ~CardPort();
    CardPort(const CardPort&) = delete;
    CardPort& operator=(const CardPort&) = delete;
    // 0 for an absent card and for offsets outside 0..0x1ff or not a multiple of 4.
    uint32_t Read(uint32_t offset) const;
    void Write(uint32_t offset, uint32_t value, bool upload = false);
    uint32_t Config(uint32_t offset) const;
    int16_t index() const { return index_; }
    bool present() const { return present_; }

private:
    int16_t index_;
    bool present_ = false;
};

class DmaBuffer {
public:
    explicit DmaBuffer(uint32_t bytes);
    ~DmaBuffer();
    DmaBuffer(const DmaBuffer&) = delete;
    DmaBuffer& operator=(const DmaBuffer&) = delete;
    uint32_t length() const { return length_; }
    uint32_t page_table() const { return table_ + 4; } // from the second page on
    uint8_t* data() const { return data_; }

private:
    uint32_t words_[4] = {};
    uint32_t length_ = 0, table_ = 0;
    uint8_t* data_ = nullptr;
};

// One block and channel of a card's rings, in the layout the strided converters take.
struct CardBufferDescriptor {
    void* buffer = nullptr;
    int32_t zero = 0;
    int32_t stride = 4;
    int32_t frames = 0;
    int32_t kind = 2;
    float full_scale = 32767.0f;
};

class KlangdeckCard;
// Where a card's notifications go (the card family's native device).
class CardClient {
public:
    virtual ~CardClient() = default;
    virtual void Played(KlangdeckCard* card, int channel, int block, int32_t position) noexcept = 0;
    virtual void Fill(KlangdeckCard* card, int channel, int block) noexcept = 0;
    virtual void Captured(KlangdeckCard* card, int channel, int block, int32_t position) noexcept = 0;
};

class CardDmaEngine {
public:
    explicit CardDmaEngine(int16_t index);
    virtual ~CardDmaEngine();
    struct Ring {
        uint16_t blocks = 0;
        int32_t block_words = 0;
        std::unique_ptr<DmaBuffer> buffer;
        std::atomic<int32_t> current{0};
    };
    // Four {block count, block size in words} pairs; 0 ok, 1 when memory falls short.
    int32_t ConfigureRings(const int32_t pairs[4][2]);
    int32_t StartChannel(int channel); // 0, or 2 when the position does not reset
    void StopChannel(int channel);
    uint32_t Position(int channel) const; // bytes
    void AudioControlOn(int mode, uint32_t value);
    void AudioControlOff(int mode);
    // The poll timer's thread: the channels whose event bits are set move on to the block their
    // position lies in, with the notifications that follow.
    void HandleEvents(uint32_t bits) noexcept;
    virtual void Poll() noexcept {}
    virtual void OnPlayed(int, int, int32_t) noexcept {}
    virtual void OnFill(int, int) noexcept {}
    virtual void OnCaptured(int, int, int32_t) noexcept {}
    CardPort port;
    Ring rings[4];
    int running_channels = 0;
};

class KlangdeckCard final : public CardDmaEngine {
public:
    explicit KlangdeckCard(int16_t index);
    ~KlangdeckCard() override;
    void OnPlayed(int channel, int block, int32_t position) noexcept override;
    void OnFill(int channel, int block) noexcept override;
    void OnCaptured(int channel, int block, int32_t position) noexcept override;
    // Programs the card's clock over I2C when it differs from the current rate.
    void SetClock(int32_t rate);
    // Reads n (at most 256) EEPROM bytes from `address` over I2C.
    void ReadEeprom(uint32_t address, int n, uint8_t* out);
    void BuildDescriptors();
    const CardBufferDescriptor* OutputDescriptor(int block, int channel) const;
    const CardBufferDescriptor* InputDescriptor(int block, int channel) const;

    int16_t index;
    int mode = 1;
    int32_t clock_rate = 0;
    bool first_variant = false;
    KlangdeckCard* next = nullptr;
    std::atomic<CardClient*> client{nullptr};
    std::atomic<bool> notify_positions{false}, notify_fills{false}, notify_capture{false};
    std::atomic<bool> priming{false};
    CardBufferDescriptor outputs[kCardRingBlocks][8];
    CardBufferDescriptor inputs[kCardRingBlocks][2];
};

// Whether card `index` is of the first variant (its EEPROM identification words), read once.
bool KlangdeckCardFirstVariant(int index);
KlangdeckCard* KlangdeckCardAcquire(int index);
void KlangdeckCardRelease(int index);
// The next mode of a mode and event; a transition on the master and its chain: 0, or -1 (the
// old mode is kept).
int CardModeNext(int mode, int event);
int32_t CardModeEvent(KlangdeckCard* master, int event);

// The 5 ms poll: a periodic waitable timer thread while some channel of some card runs.
void CardPollTimerStart(KlangdeckCard* card);
void CardPollTimerStop(KlangdeckCard* card);
bool CardPollTimerRunning();
// Tests: without the thread, the cards are registered but only CardPollPass polls them.
void CardPollTimerUseThread(bool on);
// One pass of the timer's routine over the registered cards, on the calling thread.
void CardPollPass() noexcept;

// The card manager: probes card indexes 0 to 2 on first use; the count found (at least 1).
int CardManagerUse();
void CardManagerRelease();
int KlangdeckCardCount();
// Tests: forget the variants learnt and the settings (no card may be acquired).
void KlangdeckCardLayerReset();

} // namespace mizar::audio
