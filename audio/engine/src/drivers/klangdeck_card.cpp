/*
 * Drives audio cards through register reads and writes sent to a kernel device. CardModeEvent
 * moves a linked list of cards between modes, configuring DMA rings, priming the client and
 * starting or stopping channels. While channels run, CardPollPass compares ring positions with the
 * last block seen, and HandleEvents passes changes through OnCaptured, OnFill and OnPlayed to the
 * card's client. Handles, settings, cards and reference counts sit in one Layer, the poll's state
 * in one PollTimer. Their plain counters have no lock, so calls that change them must not overlap.
 */
#include "audio/engine/klangdeck_card.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/core/clock.h"
#include "platform/core/sync.h"
#include "platform/core/thread.h"
#include "platform/vendor/klangdeck/kernel.h"

namespace mizar::audio {
namespace {

namespace pkd = platform::klangdeck;

// These tables are indexed by channel. HandleEvents treats channels 0 and 2 as capture and 1 and 3
// as playback; the mode code runs 0, 1 and 3 and gives ring 2 no blocks.
constexpr uint32_t kPositionRegister[4] = {0x130, 0x12c, 0x138, 0x134};
constexpr uint32_t kBaseRegister[4] = {0x94, 0xa0, 0xac, 0xb8};
constexpr uint32_t kChannelEventBit[4] = {0x2000, 0x1000, 0x8000, 0x4000};
constexpr uint32_t kTimeSlots1 = 0x180, kTimeSlots2 = 0x1c0;
// Byte offsets of four two-byte samples in an eight-byte frame. In memory order the frame holds
// channels 0, 2, 1, 3.
constexpr int kFrameOffset[4] = {0, 4, 2, 6};
constexpr uint32_t kEepromRecord = 16, kEepromRecordBytes = 56;

// Columns of the mode table.
enum { kConfigured, kHardwareInit, kNotRead, kPlayPositions, kPrimePlayPositions, kFills, kPrimeFills, kCapture,
       kPrimeCapture, kRunning, kRestart, kMasterCopy };
// One row per mode, 0 to 14. CardModeEvent compares the old row with the new one: kConfigured,
// kHardwareInit and the priming columns act when they go from 0 to 1, while kPlayPositions, kFills
// and kCapture are copied into the notify flags at each change of mode. kRestart makes a running
// engine stop and start again on entry.
constexpr uint8_t kModeFlags[15][12] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1},
    {1, 1, 1, 0, 1, 0, 0, 0, 1, 1, 0, 1}, {1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1},
    {1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 0}, {1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, {1, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1},
    {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
    {1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0}};

void NoSleep(uint32_t) {}
void RealSleep(uint32_t ms) {
    platform::SleepMilliseconds(ms);
}

struct Layer {
    std::atomic<CardSleepFn> sleep{&RealSleep};
    std::atomic<int32_t> playback_words{1024}, capture_words{1024};
    CardSettings settings;
    // A handle is opened when its use count leaves zero and closed when the count returns to zero.
    // A failed open still counts as a use, so there is no new attempt until the count has dropped
    // back to zero.
    int32_t port_handle = -1, port_uses = 0;
    int32_t dma_handle = -1, dma_uses = 0;
    int8_t variant[kCardMaxCards] = {-1, -1, -1}; // -1 unknown, 1 first, 0 second
    KlangdeckCard* cards[kCardMaxCards] = {};
    int acquired[kCardMaxCards] = {};
    int manager_uses = 0, card_count = 1;
};
Layer& L() {
    static Layer l;
    return l;
}

void Sleep(uint32_t ms) {
    L().sleep.load()(ms);
}

// The poll timer.
struct PollTimer {
    platform::Thread thread;
    platform::WaitableTimer timer;
    std::atomic<bool> stop{false};
    std::atomic<KlangdeckCard*> slots[kCardMaxCards] = {};
    std::atomic<bool> in_pass{false};
    std::atomic<int> held{0}; // passes are skipped while the main thread clears a ring
    bool use_thread = true;
    int uses = 0;
};
PollTimer& Poll() {
    static PollTimer p;
    return p;
}
// Set only on the thread that is inside a pass. A client callback that creates a PollHold there
// must not wait for its own pass, which could never end.
thread_local bool t_in_pass = false;

// Keeps the poll's blocks out of the rings while it lives: a pass that runs ends first.
struct PollHold {
    PollHold() {
        PollTimer& t = Poll();
        // The hold raises held and then reads in_pass; the pass raises in_pass and then reads
        // held. With sequentially consistent order at least one side sees the other, so a pass
        // either skips its work or is waited for. Swapping either pair would let both proceed.
        t.held.fetch_add(1, std::memory_order_seq_cst);
        while (!t_in_pass && t.in_pass.load(std::memory_order_seq_cst))
            platform::SleepMilliseconds(0);
    }
    ~PollHold() { Poll().held.fetch_sub(1, std::memory_order_seq_cst); }
    PollHold(const PollHold&) = delete;
    PollHold& operator=(const PollHold&) = delete;
};

} // namespace

// ---- Settings ----

CardSettings& KlangdeckCardSettings() {
    return L().settings;
}

CardSettingsScope::CardSettingsScope() {
    CardSettings& s = L().settings;
    // A base rate of 0 means not chosen yet. It is filled from the rate index here, so the setters
    // can rely on a real rate.
    if (s.base_rate.load() == 0) s.base_rate.store(s.rate_index.load() == 0 ? 44100 : 48000);
}

int32_t CardSetRateIndex(int32_t index) {
    CardSettingsScope scope;
    if (index != 0 && index != 1) return 2;
    L().settings.rate_index.store(index);
    L().settings.base_rate.store(index == 0 ? 44100 : 48000);
    return 0;
}

int32_t CardSetPitchOffset(int32_t offset) {
    CardSettingsScope scope;
    CardSettings& s = L().settings;
    const int32_t base = s.base_rate.load();
    // The limits keep base plus offset between the two clock bounds, so the rate has to be set
    // before the offset. An offset beyond them is still stored, cut to the limit, and the result 2
    // tells the caller so.
    const int32_t limited = std::clamp(offset, kCardMinClock - base, kCardMaxClock - base);
    s.pitch_offset.store(limited);
    return limited != offset ? 2 : 0;
}

int32_t CardSetAnalogInput(bool analog) {
    CardSettingsScope scope;
    L().settings.analog_input.store(analog ? 1 : 0);
    return 0;
}

std::atomic<int32_t>& CardPlaybackBlockWords() {
    return L().playback_words;
}
std::atomic<int32_t>& CardCaptureBlockWords() {
    return L().capture_words;
}
void CardSleepInstall(CardSleepFn fn) {
    // Null removes the waiting altogether; it does not bring RealSleep back.
    L().sleep.store(fn != nullptr ? fn : &NoSleep);
}

int32_t CardConfigFieldSize(uint32_t offset) {
    // Widths in bytes of the fields of a PCI configuration header. An offset that does not begin a
    // known field gives 0.
    if (offset == 0 || offset == 2 || offset == 4 || offset == 6) return 2;
    if ((offset >= 8 && offset <= 15) || (offset >= 60 && offset <= 63)) return 1;
    if (offset >= 16 && offset <= 56 && offset % 4 == 0) return 4;
    return 0;
}

// ---- Ports and memory ----

CardPort::CardPort(int16_t index) : index_(index) {
    Layer& l = L();
    if (l.port_uses++ == 0) {
        l.port_handle = pkd::KernelOpen(pkd::kKernelDeviceName);
        uint32_t version[1] = {};
        if (l.port_handle > 0 &&
            (!pkd::KernelRequest(l.port_handle, pkd::kRequestVersion, version, 1) || version[0] != pkd::kKernelVersion)) {
            pkd::KernelClose(l.port_handle);
            l.port_handle = -1;
        }
    }
    if (l.port_handle <= 0) return;
    present_ = true; // for the configuration reads below
    // Both identifiers must match. From here on present_ gates the register access: on an absent
    // card Read gives 0 and Write does nothing.
    present_ = Config(0x1000) == 0x1131 && Config(0x1002) == 0x7146;
    if (!present_) return;
    // A card that another user claimed is not ours.
    if (Read(kRegClaim) == kCardClaimMarker) {
        present_ = false;
        return;
    }
    // The marker stays until the destructor writes its inverse. Until then a second CardPort on
    // the same index finds it and reports not present, so a port has to be destroyed before the
    // next one for that card is built.
    Write(kRegClaim, kCardClaimMarker);
}

CardPort::~CardPort() {
    Layer& l = L();
    Sleep(15);
    // The claim is given back while the handle is still open, since the write needs it. A port
    // that was never present leaves another user's claim alone.
    if (present_) Write(kRegClaim, ~kCardClaimMarker);
    if (--l.port_uses == 0 && l.port_handle > 0) {
        pkd::KernelClose(l.port_handle);
        l.port_handle = -1;
    }
}

uint32_t CardPort::Read(uint32_t offset) const {
    // Registers are aligned 32-bit words up to 0x1fc. A refused or failed read also gives 0, so
    // callers cannot tell it from a register that holds 0.
    if (!present_ || offset > 0x1ff || offset % 4 != 0) return 0;
    uint32_t words[3] = {uint32_t(index_), offset, 0};
    return pkd::KernelRequest(L().port_handle, pkd::kRequestRead, words, 3) ? words[2] : 0;
}

void CardPort::Write(uint32_t offset, uint32_t value, bool upload) {
    if (!present_ || offset > 0x1ff || offset % 4 != 0) return;
    uint32_t words[3] = {uint32_t(index_), offset, value};
    pkd::KernelRequest(L().port_handle, pkd::kRequestWrite, words, 3);
    // The upload is started by setting every bit of the second control register, then polled until
    // the bits in 0x77f are all set or all clear. The register itself is excluded, as its own
    // write would be followed at once by another.
    if (upload && offset != kRegMainControl2) {
        Write(kRegMainControl2, 0xffffffffu);
        // Bounded: a card that never finishes the upload is given up on.
        for (int i = 0; i < 1000; ++i) {
            const uint32_t v = Read(kRegMainControl2) & 0x77f;
            if (v == 0x77f || v == 0) break;
        }
    }
}

uint32_t CardPort::Config(uint32_t offset) const {
    if (!present_) return 0;
    // Only the low byte selects the field, so 0x1002 reads the two-byte field at offset 2.
    const uint32_t field = offset & 0xff;
    uint32_t words[4] = {uint32_t(index_), field, uint32_t(CardConfigFieldSize(field)), 0};
    return pkd::KernelRequest(L().port_handle, pkd::kRequestConfig, words, 4) ? words[3] : 0;
}

DmaBuffer::DmaBuffer(uint32_t bytes) {
    Layer& l = L();
    if (l.dma_uses++ == 0) l.dma_handle = pkd::KernelOpen(pkd::kKernelDeviceName);
    if (l.dma_handle <= 0 || bytes == 0) return;
    // For 8192 bytes this is 1 + 3 = 4 pages where 2 would hold the data. The zero check above
    // matters, because bytes - 1 would wrap around.
    words_[0] = ((bytes - 1) >> 12) + 3; // two pages more than needed
    if (!pkd::KernelRequest(l.dma_handle, pkd::kRequestAllocate, words_, 4)) {
        // The destructor takes a nonzero words_[3] as a sign that there is memory to free, so a
        // failed request must leave it at zero.
        std::memset(words_, 0, sizeof words_);
        return;
    }
    // The data begins one page into the allocation, which is why length_ is limited to one page
    // less than was requested.
    uint8_t* memory = pkd::KernelMemory(words_[3] + 4096);
    if (memory == nullptr) return;
    data_ = memory;
    table_ = words_[2];
    length_ = std::min(bytes, (words_[0] - 1) * 4096);
}

DmaBuffer::~DmaBuffer() {
    Layer& l = L();
    if (words_[3] != 0) pkd::KernelRequest(l.dma_handle, pkd::kRequestFree, words_, 4);
    if (--l.dma_uses == 0 && l.dma_handle > 0) {
        pkd::KernelClose(l.dma_handle);
        l.dma_handle = -1;
    }
}

// ---- DMA engine ----

CardDmaEngine::CardDmaEngine(int16_t index) : port(index) {}

CardDmaEngine::~CardDmaEngine() {
    for (int c = 0; c < 4; ++c)
        if (port.Read(kRegMainControl1) & (1u << c)) StopChannel(c);
}

// Replaces all four rings, freeing each old buffer first, so descriptors built earlier point to
// freed memory until BuildDescriptors runs again. A pair with zero words leaves its ring without a
// buffer. Returns 1 at the first ring whose memory is missing or short, and the rings after it
// keep their old state.
int32_t CardDmaEngine::ConfigureRings(const int32_t pairs[4][2]) {
    for (int c = 0; c < 4; ++c) {
        Ring& r = rings[c];
        r.buffer.reset();
        r.blocks = uint16_t(pairs[c][0]);
        r.block_words = pairs[c][1];
        r.current.store(0);
        if (r.block_words == 0) continue;
        // Finds the smallest p for which 8 << p holds a block. A block of 1024 words gives p = 7,
        // which goes into the register as 7 * 16 = 0x70.
        int p = 0;
        while ((8 << p) < r.block_words)
            ++p;
        const uint32_t bytes = uint32_t(r.blocks) * uint32_t(r.block_words) * 4;
        r.buffer.reset(new (std::nothrow) DmaBuffer(bytes));
        if (!r.buffer || r.buffer->length() < bytes || r.buffer->data() == nullptr) return 1;
        std::memset(r.buffer->data(), 0, bytes);
        port.Write(kBaseRegister[c], 0);
        port.Write(kBaseRegister[c] + 4, bytes);
        port.Write(kBaseRegister[c] + 8, (r.buffer->page_table() & ~0x7ffu) | 0x800u | uint32_t(p) * 16, true);
    }
    return 0;
}

int32_t CardDmaEngine::StartChannel(int c) {
    // A channel that already runs is not counted again, so running_channels rises once per channel
    // and the card takes one use of the poll timer however many channels it runs.
    const bool already = (port.Read(kRegMainControl1) & (1u << c)) != 0;
    if (!already && running_channels++ == 0) CardPollTimerStart(static_cast<KlangdeckCard*>(this));
    port.Write(kPositionRegister[c], 0);
    // The position must read back as 0 before the channel is enabled. If it does not, the count
    // taken above is undone, so the poll timer is not left with a use that nobody releases.
    if (port.Read(kPositionRegister[c]) != 0) {
        if (!already && --running_channels == 0) CardPollTimerStop(static_cast<KlangdeckCard*>(this));
        return 2;
    }
    rings[c].current.store(0);
    port.Write(kRegEventStatus, 0x800);
    const uint32_t bit = 1u << c;
    // The high half names the bits to change and the low half gives their new values. Channel 1
    // writes 0x20002 to start and 0x20000 to stop, and the other channels keep their state.
    port.Write(kRegMainControl1, bit << 16 | bit);
    return 0;
}

// Lowers running_channels without looking at the hardware, so callers first check that the
// channel's bit is set. Calling it for a stopped channel would take away another channel's count.
void CardDmaEngine::StopChannel(int c) {
    const uint32_t bit = 1u << c;
    port.Write(kRegMainControl1, bit << 16);
    port.Write(kRegEventStatus, 0x800);
    if (running_channels > 0 && --running_channels == 0) CardPollTimerStop(static_cast<KlangdeckCard*>(this));
    if ((c == 1 || c == 3) && rings[c].buffer) {
        // The other playback channel may still be running: its block writes every output ring.
        PollHold hold;
        std::memset(rings[c].buffer->data(), 0, rings[c].buffer->length());
    }
}

uint32_t CardDmaEngine::Position(int c) const {
    return port.Read(kPositionRegister[c]);
}

void CardDmaEngine::AudioControlOn(int mode, uint32_t value) {
    uint32_t v = port.Read(kRegAudioControl1);
    if (mode == 0) v |= 1u << 29;
    if (mode == 1) v |= 1u << 30;
    // Replaces the top three bits. The value 3 used by StartAll sets bits 29 and 30 together and
    // clears bit 31.
    if (mode == 2) v = (v & 0x1fffffffu) | (value << 29);
    port.Write(kRegAudioControl1, v);
}

void CardDmaEngine::AudioControlOff(int mode) {
    const uint32_t clear = mode == 0 ? 0xa0000000u : mode == 1 ? 0xc0000000u : 0xe0000000u;
    port.Write(kRegAudioControl1, port.Read(kRegAudioControl1) & ~clear);
}

void CardDmaEngine::HandleEvents(uint32_t bits) noexcept {
    for (int c = 0; c < 4; ++c) {
        Ring& r = rings[c];
        if (!(bits & kChannelEventBit[c]) || r.block_words == 0 || r.blocks == 0) continue;
        // The position is in bytes. With blocks of 1024 words, position 9000 is word 2250 and so
        // block 2; a current block of 2 means nothing has changed and the channel is skipped.
        const int32_t block = int32_t((Position(c) / 4) / uint32_t(r.block_words));
        const int32_t current = r.current.load(std::memory_order_relaxed);
        // A ring runs forward: a lower block number has wrapped past the end.
        const int32_t seen = block < current ? block + kCardRingBlocks : block;
        if (seen == current) continue;
        r.current.store(block, std::memory_order_relaxed);
        const int n = r.blocks;
        if (c == 0 || c == 2) {
            if (block >= 1) OnCaptured(c, (block - 1) % n, (block - 1) % n * r.block_words);
        } else {
            // The card is now reading this block, so the client fills the next one and is told
            // that the previous one has been played. With four blocks and block 3, it fills block
            // 0 and reports block 2.
            OnFill(c, (block + 1) % n);
            OnPlayed(c, (block + n - 1) % n, (block + n - 1) % n * r.block_words);
        }
        // Acknowledged once the block is handled: the card reads the ring again only after it.
        port.Write(kRegEventStatus, 0x800);
    }
}

// ---- Cards ----

KlangdeckCard::KlangdeckCard(int16_t i) : CardDmaEngine(i), index(i) {
    first_variant = KlangdeckCardFirstVariant(i);
    // Only the second byte is replaced here. The lowest byte belongs to HardwareInit, and
    // GpioMustChange compares it.
    if (first_variant) port.Write(kRegGpio, (port.Read(kRegGpio) & ~0xff00u) | 0x4000u);
}

KlangdeckCard::~KlangdeckCard() {
    for (int c = 0; c < 4; ++c)
        if (port.Read(kRegMainControl1) & (1u << c)) StopChannel(c);
    // A count can remain when the channel bits were cleared without StopChannel. The poll timer
    // would then still hold this pointer, so its use is released before the card goes away.
    if (running_channels > 0) CardPollTimerStop(this);
}

void KlangdeckCard::OnPlayed(int channel, int block, int32_t position) noexcept {
    // The pointer is loaded once and the same copy is tested and called, so a change of client in
    // between cannot turn it into null. Priming lets calls through while the notify flag is still
    // off.
    if (CardClient* c = client.load(std::memory_order_acquire); c != nullptr && (notify_positions.load() || priming.load()))
        c->Played(this, channel, block, position);
}
void KlangdeckCard::OnFill(int channel, int block) noexcept {
    if (CardClient* c = client.load(std::memory_order_acquire); c != nullptr && (notify_fills.load() || priming.load()))
        c->Fill(this, channel, block);
}
void KlangdeckCard::OnCaptured(int channel, int block, int32_t position) noexcept {
    if (CardClient* c = client.load(std::memory_order_acquire); c != nullptr && (notify_capture.load() || priming.load()))
        c->Captured(this, channel, block, position);
}

namespace {
void I2cBegin(CardPort& p) {
    // Sets bit 8 alone through the high-half mask, so running channels are not disturbed.
    p.Write(kRegMainControl1, 0x1000100);
    for (uint32_t v : {0x100u, 0x80u, 0u, 0u})
        p.Write(kRegI2cStatus, v);
}
void I2cResetWhenNeeded(CardPort& p) {
    if (p.Read(kRegI2cStatus) & 3)
        for (uint32_t v : {0x180u, 0x100u, 0x100u})
            p.Write(kRegI2cStatus, v);
}
} // namespace

void KlangdeckCard::SetClock(int32_t rate) {
    if (rate == clock_rate) return;
    I2cBegin(port);
    port.Write(kRegI2cStatus, 0x100);
    I2cResetWhenNeeded(port);
    // The clock is 256 times the rate, counted in units of 250. A rate of 48000 gives n = 49152,
    // whose bits are spread over two transfers: 0xc40080e8 carries the low 15 bits and 0x19000090
    // the rest.
    const uint32_t n = uint32_t(int64_t(rate) * 256 / 250);
    port.Write(kRegI2cTransfer, ((((n * 2) & 0xff) << 8 | ((n >> 7) & 0xff)) << 8) | 0xc40000e8u);
    Sleep(10);
    I2cResetWhenNeeded(port);
    port.Write(kRegI2cTransfer, (((n >> 15) | 24) << 24) | 0x90);
    Sleep(10);
    port.Write(kRegI2cTransfer, 0);
    clock_rate = rate;
}

void KlangdeckCard::ReadEeprom(uint32_t address, int n, uint8_t* out) {
    n = std::clamp(n, 0, 256);
    I2cBegin(port);
    // The address fills the second byte of the word, so it has to stay below 256 or it would alter
    // the byte above.
    port.Write(kRegI2cTransfer, (address << 16) | 0xa000a1ecu);
    Sleep(10);
    for (int at = 0; at < n; at += 3) {
        const int left = n - at;
        // Each transfer brings three bytes, and the command depends on how many are left, so the
        // last transfer is told apart from the others. For 56 bytes there are 19 transfers; the
        // last one has 2 left, sends 0x90 and stores two bytes.
        port.Write(kRegI2cTransfer, left > 3 ? 0xa8 : left == 3 ? 0xa4 : left == 2 ? 0x90 : 0x40);
        Sleep(10);
        const uint32_t v = port.Read(kRegI2cTransfer);
        for (int i = 0; i < 3 && at + i < n; ++i)
            out[at + i] = uint8_t(v >> (24 - 8 * i));
    }
}

// Must follow ConfigureRings, because the descriptors hold pointers into its buffers. The playback
// block size is read from ring 1 and used for ring 3 too, so both rings need the same size.
void KlangdeckCard::BuildDescriptors() {
    const int32_t play = rings[1].block_words, capture = rings[0].block_words;
    for (int k = 0; k < kCardRingBlocks; ++k) {
        for (int j = 0; j < 8; ++j) {
            CardBufferDescriptor& d = outputs[k][j];
            d = CardBufferDescriptor{};
            const Ring& r = rings[j < 4 ? 1 : 3];
            // With blocks of 1024 words, block 1 of output 5 lies in ring 3 at byte 4 + 4096 =
            // 4100 and has 512 frames.
            d.frames = play * 4 / 8;
            d.buffer = r.buffer ? r.buffer->data() + kFrameOffset[j % 4] + size_t(k) * size_t(play) * 4 : nullptr;
        }
        for (int j = 0; j < 2; ++j) {
            CardBufferDescriptor& d = inputs[k][j];
            d = CardBufferDescriptor{};
            // Entry k describes the ring block before k, and entry 0 wraps round to the last
            // block.
            const int block = (k + kCardRingBlocks - 1) % kCardRingBlocks;
            d.frames = capture * 4 / 8;
            d.buffer = rings[0].buffer ? rings[0].buffer->data() + (j == 0 ? 6 : 2) + size_t(block) * size_t(capture) * 4
                                       : nullptr;
        }
    }
}

const CardBufferDescriptor* KlangdeckCard::OutputDescriptor(int block, int channel) const {
    if (block < 0 || block >= kCardRingBlocks || channel < 0 || channel > 7) return nullptr;
    // On the first variant the pairs change places: channels 0 and 1 swap with 2 and 3, and 4 and
    // 5 with 6 and 7.
    return &outputs[block][first_variant ? channel ^ 2 : channel];
}

const CardBufferDescriptor* KlangdeckCard::InputDescriptor(int block, int channel) const {
    if (block < 0 || block >= kCardRingBlocks || channel < 0 || channel > 1) return nullptr;
    return &inputs[block][channel];
}

bool KlangdeckCardFirstVariant(int index) {
    Layer& l = L();
    if (index < 0 || index >= kCardMaxCards) return false;
    if (l.variant[index] < 0) {
        // Read with a bare card object of this index: its constructor asks for the variant too.
        l.variant[index] = 0;
        // The 0 stored above ends the recursion: the probe's constructor finds a known variant and
        // does not build another probe.
        KlangdeckCard probe{int16_t(index)};
        if (!probe.port.present()) {
            // Put back to unknown, so that a later call tries again once the card can be reached.
            l.variant[index] = -1;
            return false;
        }
        uint8_t record[kEepromRecordBytes] = {};
        probe.ReadEeprom(kEepromRecord, int(kEepromRecordBytes), record);
        auto word = [&record](int at) {
            return uint32_t(record[at]) | uint32_t(record[at + 1]) << 8 | uint32_t(record[at + 2]) << 16 |
                   uint32_t(record[at + 3]) << 24;
        };
        l.variant[index] = word(4) == pkd::kEepromIdFirst && word(52) == pkd::kEepromIdSecond ? 1 : 0;
    }
    return l.variant[index] == 1;
}

KlangdeckCard* KlangdeckCardAcquire(int index) {
    Layer& l = L();
    if (index < 0 || index >= kCardMaxCards) return nullptr;
    if (l.cards[index] == nullptr) {
        {
            // The inner block ends this port before the next one is built. If it lived on, its
            // claim would make the probe and the card below report not present.
            CardPort reset{int16_t(index)};
            if (!reset.present()) return nullptr;
            reset.Write(kRegMainControl1, 0x80000000u);
            reset.Write(kRegMainControl2, 0x3fff0000u);
            reset.Write(kRegMainControl2, 0x3fff0000u);
            for (uint32_t r = 0; r <= 0x1fc; r += 4)
                reset.Write(r, 0);
        }
        // Has to run before the card is built. The new card's port claims the hardware, and a
        // probe made after that would find the claim and could not read the variant.
        KlangdeckCardFirstVariant(index);
        auto* card = new (std::nothrow) KlangdeckCard(int16_t(index));
        if (card == nullptr) return nullptr;
        if (!card->port.present()) {
            delete card;
            return nullptr;
        }
        l.cards[index] = card;
    }
    // Callers for the same index share one card. Each successful acquire needs its own release,
    // and the last release deletes the card.
    ++l.acquired[index];
    return l.cards[index];
}

void KlangdeckCardRelease(int index) {
    Layer& l = L();
    if (index < 0 || index >= kCardMaxCards || l.acquired[index] == 0) return;
    if (--l.acquired[index] == 0) {
        delete l.cards[index];
        l.cards[index] = nullptr;
    }
}

// ---- Modes ----

int CardModeNext(int mode, int event) {
    struct Step {
        int mode, event, next;
    };
    static const Step steps[] = {
        {1, 0, 2},  {1, 1, 1},  {2, 1, 1},  {2, 2, 3},  {2, 3, 4},   {3, 3, 5},   {3, 4, 6},  {3, 6, 2},
        {3, 8, 12}, {4, 2, 5},  {4, 4, 7},  {4, 7, 2},  {4, 8, 13},  {5, 4, 8},   {5, 6, 4},  {5, 7, 3},
        {5, 8, 14}, {6, 5, 9},  {7, 5, 10}, {8, 4, 8},  {8, 5, 11},  {9, 6, 2},   {10, 7, 2}, {11, 5, 11},
        {11, 6, 10}, {11, 7, 9}, {12, 4, 6}, {12, 6, 2}, {13, 4, 7}, {13, 7, 2},  {14, 4, 8}, {14, 6, 4},
        {14, 7, 3}};
    for (const Step& s : steps)
        if (s.mode == mode && s.event == event) return s.next;
    // For a pair that is not in the table, events 0 and 1 keep the mode and other events fall back
    // to mode 2: mode 3 with event 5 gives 2. That is why steps that stay put, such as mode 8 with
    // event 4, have to be listed.
    return event == 0 || event == 1 ? mode : 2;
}

namespace {

// The low GPIO byte also tells whether HardwareInit has already run for the current input setting.
// After the register reset in KlangdeckCardAcquire it is 0, which matches neither value. The
// analog setting counts for card 0 only.
bool GpioMustChange(KlangdeckCard& c) {
    const uint32_t want = c.index == 0 && L().settings.analog_input.load() ? 0x50 : 0x40;
    return (c.port.Read(kRegGpio) & 0xff) != want;
}

void ProgramTimeSlots(KlangdeckCard& c, bool play, bool record) {
    CardPort& p = c.port;
    if (!play && !record) {
        p.Write(kTimeSlots1, 1);
        p.Write(kTimeSlots2, 1);
    } else {
        const bool second = !c.first_variant;
        p.Write(0x4c, 0xf0f030f);
        // Fills two tables of eight slots. The terms added for a slot occupy separate bits, so the
        // sums never carry. For playing and recording on the first variant, slot 0 of the first
        // table is 0x20920000 and slot 7 is 0x63a50001.
        for (uint32_t n = 0; n < 8; ++n) {
            uint32_t a = (n == 0 || n == 4 ? 0x20000u : 0) + (n == 2 || n == 6 ? 0x60000u : 0) +
                         (n == 3 || n == 7 ? 0x40000u : 0) + (n % 4 >= 2 ? 0x10000u : 0);
            if (play) a += (n >= 4 ? 0x40000000u : 0) + (n < 2 || n >= 6 ? 0x20000000u : 0) + (n == 0 || n == 4 ? 0x100000u : 0);
            if (record) {
                a += 0x800000u + (n == 3 || n == 7 ? 0x200000u : 0);
                if (second)
                    a += n > 5 ? 0x2000000u : 0;
                else
                    a += (n == 6 || n == 7 ? 0x3000000u : 0) + (n == 2 || n == 3 ? 0x2000000u : 0);
            }
            if (n == 7) a += 1;
            uint32_t b = (n == 0 || n == 4 ? 16u : 0) + (n == 2 || n == 6 ? 48u : 0) + (n == 3 || n == 7 ? 32u : 0) +
                         (n % 4 < 2 ? 4u : 0) + (n % 4 >= 2 ? (second ? 12u : 4u) : 0);
            if (play) b += (n >= 4 ? 0x10000000u : 0) + (n < 2 || n >= 6 ? 0x8000000u : 0) + (n == 0 || n == 4 ? 0x80u : 0);
            if (n == 7) b += 1;
            p.Write(kTimeSlots1 + 4 * n, a);
            p.Write(kTimeSlots2 + 4 * n, b);
        }
    }
    p.Write(kRegAudioControl1, 0x4488);
    // Only this last write asks for the upload, after both tables are in place.
    p.Write(kRegAudioControl2, 0x480000, true);
}

void HardwareInit(KlangdeckCard& c, bool master) {
    if (!GpioMustChange(c)) return;
    CardPort& p = c.port;
    const bool high = c.index == 0 && L().settings.analog_input.load();
    p.Write(kRegAudioControl1, 0);
    p.Write(kRegAudioControl2, 0x63080000);
    // Clears the channel enable bits directly, without lowering running_channels. The caller
    // therefore runs StopAll first, and programs the time slots again afterwards because they are
    // overwritten here.
    p.Write(kRegMainControl1, 0x7fff0000);
    p.Write(kTimeSlots1, 1);
    p.Write(kTimeSlots2, 1);
    p.Write(kRegGpio, (p.Read(kRegGpio) & ~0xffu) | (high ? 0x50u : 0x40u));
    Sleep(high ? 500 : 100);
    p.Write(kRegMainControl1, 0x7fff0200);
    if (master) {
        p.Write(kTimeSlots1, 0x28f0000);
        p.Write(kRegAudioControl1, 0x4488);
        p.Write(kRegAudioControl2, 0x480000);
        p.Write(0x144, 0x12345678);
    }
}

void StopAll(KlangdeckCard* master) {
    // Audio is switched off on the whole list before any channel stops. Capture runs on the master
    // alone; the channel bits are tested because StopChannel does not check them.
    for (KlangdeckCard* c = master; c != nullptr; c = c->next)
        c->AudioControlOff(2);
    if (master->port.Read(kRegMainControl1) & 1u) master->StopChannel(0);
    for (KlangdeckCard* c = master; c != nullptr; c = c->next)
        for (int ch : {1, 3})
            if (c->port.Read(kRegMainControl1) & (1u << ch)) c->StopChannel(ch);
}

int32_t StartAll(KlangdeckCard* master) {
    if (master->StartChannel(0) != 0) return 2;
    for (KlangdeckCard* c = master; c != nullptr; c = c->next)
        for (int ch : {1, 3})
            if (c->StartChannel(ch) != 0) return 2;
    // Audio is switched on only after the channels of all cards have started, so no card runs
    // ahead while another is still being armed.
    for (KlangdeckCard* c = master; c != nullptr; c = c->next)
        c->AudioControlOn(2, 3);
    return 0;
}

} // namespace

// Expects the first card of the list. Returns 0 also when the event leaves the mode as it is, and
// -1 for a null card or a failed step. As an example, event 0 in mode 1 leads to mode 2:
// kConfigured and kRunning go from 0 to 1, so the rings are built and then started.
int32_t CardModeEvent(KlangdeckCard* master, int event) {
    if (master == nullptr) return -1;
    const int old_mode = master->mode;
    const int new_mode = CardModeNext(old_mode, event);
    if (new_mode == old_mode) return 0;
    const uint8_t* o = kModeFlags[old_mode];
    const uint8_t* n = kModeFlags[new_mode];
    bool restart = true;
    auto fail = [&] {
        master->mode = old_mode;
        return -1;
    };
    if (o[kRunning] && (!n[kRunning] || n[kRestart])) StopAll(master);
    if (!o[kPrimeCapture] && n[kPrimeCapture]) {
        master->priming.store(true);
        const int32_t current = master->rings[0].current.load();
        if (master->rings[0].blocks > 0) master->OnCaptured(0, current, current * master->rings[0].block_words);
        master->priming.store(false);
    }
    for (KlangdeckCard* c = master; c != nullptr; c = c->next) {
        c->notify_positions.store(n[kPlayPositions] != 0);
        c->notify_fills.store(n[kFills] != 0);
    }
    master->notify_capture.store(n[kCapture] != 0);
    if (!o[kConfigured] && n[kConfigured]) {
        // The block sizes are read only here, so a new size takes effect the next time the cards
        // go from an unconfigured to a configured mode.
        const int32_t play = L().playback_words.load(), capture = L().capture_words.load();
        const int32_t pairs[4][2] = {{kCardRingBlocks, capture}, {kCardRingBlocks, play}, {0, 0}, {kCardRingBlocks, play}};
        for (KlangdeckCard* c = master; c != nullptr; c = c->next) {
            if (c->ConfigureRings(pairs) != 0) return fail();
            c->BuildDescriptors();
            ProgramTimeSlots(*c, true, true);
        }
    }
    if (!o[kHardwareInit] && n[kHardwareInit]) {
        bool change = false;
        for (KlangdeckCard* c = master; c != nullptr; c = c->next)
            change = change || GpioMustChange(*c);
        if (change) {
            StopAll(master);
            restart = false;
            for (KlangdeckCard* c = master; c != nullptr; c = c->next) {
                HardwareInit(*c, c == master);
                ProgramTimeSlots(*c, true, true);
            }
        }
    }
    if (!o[kPrimePlayPositions] && n[kPrimePlayPositions]) {
        for (KlangdeckCard* c = master; c != nullptr; c = c->next) {
            c->priming.store(true);
            for (int ch : {1, 3})
                for (int b = 0; b < c->rings[ch].blocks; ++b)
                    c->OnPlayed(ch, b, b * c->rings[ch].block_words);
            c->priming.store(false);
        }
    }
    if (!o[kPrimeFills] && n[kPrimeFills]) {
        // Old sound is cleared from every playback ring before any fill call, so what the client
        // writes below is not wiped.
        for (KlangdeckCard* c = master; c != nullptr; c = c->next)
            for (int ch : {1, 3})
                if (c->rings[ch].buffer) std::memset(c->rings[ch].buffer->data(), 0, c->rings[ch].buffer->length());
        for (KlangdeckCard* c = master; c != nullptr; c = c->next) {
            c->priming.store(true);
            // Playback starts in block 0, and the first change the poll sees, to block 1, asks for
            // block 2. Blocks 0 and 1 would never be requested before they play, so they are
            // filled here, ahead of StartAll.
            for (int b = 0; b < 2; ++b)
                for (int ch : {1, 3})
                    c->OnFill(ch, b);
            c->priming.store(false);
        }
    }
    if (restart && ((!o[kRunning] && n[kRunning]) || (o[kRunning] && n[kRestart])))
        if (StartAll(master) != 0) return fail();
    master->mode = new_mode;
    for (KlangdeckCard* c = master->next; c != nullptr; c = c->next)
        c->mode = new_mode;
    return 0;
}

// ---- Poll timer ----

void CardPollPass() noexcept {
    PollTimer& t = Poll();
    t.in_pass.store(true, std::memory_order_seq_cst);
    if (t.held.load(std::memory_order_seq_cst) != 0) {
        t.in_pass.store(false, std::memory_order_seq_cst);
        return;
    }
    t_in_pass = true;
    for (auto& slot : t.slots) {
        KlangdeckCard* c = slot.load(std::memory_order_seq_cst);
        if (c == nullptr) continue;
        c->Poll();
        const uint32_t mc = c->port.Read(kRegMainControl1);
        // The event bits are made from the enabled channels, and HandleEvents drops those whose
        // block has not changed. With channels 0 and 1 running the bits are 0x3000.
        uint32_t bits = 0;
        for (int ch = 0; ch < 4; ++ch)
            if (mc & (1u << ch)) bits |= kChannelEventBit[ch];
        c->HandleEvents(bits);
    }
    t_in_pass = false;
    t.in_pass.store(false, std::memory_order_seq_cst);
}

void CardPollTimerStart(KlangdeckCard* card) {
    PollTimer& t = Poll();
    if (t.uses++ == 0) {
        for (auto& s : t.slots)
            s.store(nullptr);
        t.stop.store(false);
    }
    // With use_thread off no thread is made, and passes run only when CardPollPass is called from
    // elsewhere.
    if (t.uses == 1 && t.use_thread && !t.thread.joinable()) {
        t.timer.set(5000, 5000);
        platform::ThreadOptions options;
        options.name = "Card Poll";
        options.priority = platform::ThreadPriority::TimeCritical;
        t.thread.start(
            [&t] {
                while (!t.stop.load(std::memory_order_acquire)) {
                    t.timer.wait(50);
                    // Tested again after the wait, so that a stop requested meanwhile does not
                    // begin another pass.
                    if (!t.stop.load(std::memory_order_acquire)) CardPollPass();
                }
            },
            options);
    }
    if (card != nullptr && card->port.present() && card->index >= 0 && card->index < kCardMaxCards)
        t.slots[card->index].store(card, std::memory_order_seq_cst);
}

// Gives back one use taken by CardPollTimerStart. Call it from outside a pass, because it waits
// for a running pass to end and joins the thread on the last use.
void CardPollTimerStop(KlangdeckCard* card) {
    PollTimer& t = Poll();
    if (t.uses == 0) return;
    if (card != nullptr && card->index >= 0 && card->index < kCardMaxCards) {
        KlangdeckCard* expected = card;
        // The slot is emptied before the wait below, so a pass that begins later no longer finds
        // the card. The exchange leaves the slot alone if it holds a different card.
        t.slots[card->index].compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst);
        // The card may be released next: a pass that still reads it ends first.
        while (t.in_pass.load(std::memory_order_seq_cst) && t.thread.joinable() &&
               !t.stop.load(std::memory_order_acquire))
            platform::SleepMilliseconds(0);
    }
    if (--t.uses == 0 && t.thread.joinable()) {
        t.stop.store(true, std::memory_order_release);
        t.thread.join();
        t.timer.cancel();
    }
}

void CardPollTimerUseThread(bool on) {
    Poll().use_thread = on;
}

bool CardPollTimerRunning() {
    return Poll().uses > 0;
}

// ---- Card manager ----

int CardManagerUse() {
    Layer& l = L();
    if (l.manager_uses++ == 0) {
        int found = 0;
        for (int i = 0; i < kCardMaxCards; ++i) {
            // Counting builds a port for each index, which claims the card for a moment. A card
            // that is already acquired is not counted, so the first use should come before any
            // acquire.
            CardPort p{int16_t(i)};
            if (p.present()) ++found;
        }
        // The count is never below 1, even when no card was found, and it is kept until the first
        // use after all users have released.
        l.card_count = std::max(found, 1);
    }
    return l.card_count;
}

void CardManagerRelease() {
    if (L().manager_uses > 0) --L().manager_uses;
}

int KlangdeckCardCount() {
    return L().card_count;
}

void KlangdeckCardLayerReset() {
    // Clears the cached variants, settings and manager state. Acquired cards, open handles, block
    // sizes and the sleep function stay as they are. A base rate of 0 makes the next
    // CardSettingsScope choose it again.
    Layer& l = L();
    for (auto& v : l.variant)
        v = -1;
    l.settings.rate_index.store(0);
    l.settings.base_rate.store(0);
    l.settings.pitch_offset.store(0);
    l.settings.analog_input.store(1);
    l.manager_uses = 0;
    l.card_count = 1;
}

} // namespace mizar::audio
