/*
 * Runs the Klangdeck PCI cards as one audio device behind the engine's driver interface.
 * OpenDevice has KlangdeckDeviceInfo create the native device, opens it and sizes the mix from the
 * channels found. KlangdeckNativeDevice chains the cards, sends mode events to the master and
 * gathers Fill calls until a block is complete. BlockCallback then reads the inputs, runs the mix
 * and writes the outputs into the card buffers, or clears them when nothing streams.
 * PciCardPrepare has to arm the device before PciCardStart, and the atomics open_flag and
 * streaming decide what a callback may do.
 */
#include "audio/engine/pci_card_driver.h"

#include <algorithm>
#include <new>

#include "audio/engine/disk_schedule.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/engine_errors.h"

namespace mizar::audio {

PciCardSettings& PciCardFamilySettings() {
    static PciCardSettings s;
    return s;
}

// The driver gets its own copy of the family settings, so later changes to them reach only drivers
// made afterwards. Null means that memory ran out.
AudioDriver* PciCardDriverMake() {
    auto* d = new (std::nothrow) PciCardDriver;
    if (d != nullptr) d->card = PciCardFamilySettings();
    return d;
}

void PciCardFamilyInstall() {
    AudioDriverFactoryInstall(kPciCardFamily, &PciCardDriverMake);
}

// ---- Device information and the native device ----

KlangdeckDeviceInfo::KlangdeckDeviceInfo(int count) : card_count(count) {
    record_.inputs = 2;
    record_.outputs = 8 * count;
    record_.fields[0] = 8;
    record_.fields[1] = count;
    record_.fields[2] = 0;
}

KlangdeckNativeDevice* KlangdeckDeviceInfo::CreateDevice(PciCardClient* client) const {
    return new (std::nothrow) KlangdeckNativeDevice(record_, client, card_count);
}

int32_t KlangdeckDeviceInfo::ChannelCount(int32_t direction) const {
    return direction == 0 ? record_.inputs : direction == 1 ? record_.outputs : 0;
}

KlangdeckNativeDevice::KlangdeckNativeDevice(const KlangdeckDeviceRecord& r, PciCardClient* c, int count)
    : record(r), client(c), inputs(r.inputs), outputs(r.outputs), card_count(0), requested_cards_(count) {}

KlangdeckNativeDevice::~KlangdeckNativeDevice() {
    if (card_count > 0) Close();
}

int32_t KlangdeckNativeDevice::ChannelPosition(int32_t kind) const {
    if (kind == 1) return played[0].load() + offset_.load();
    return FramesPerBlock();
}

// Without a client, or with one whose unit is not 4 frames, only the offset is returned. Five
// blocks of 512 frames played at offset 0 give 2560.
int32_t KlangdeckNativeDevice::CurrentPosition() const {
    // Counted in whole blocks played: the DMA position itself runs round a three-block ring.
    if (client != nullptr && client->FramesPerUnit() == 4)
        return int32_t(played_blocks.load(std::memory_order_acquire) * FramesPerBlock()) + offset_.load();
    return offset_.load();
}

const CardBufferDescriptor* KlangdeckNativeDevice::Buffer(int32_t block, int32_t direction, int32_t channel) const {
    // Tested before the division, because -1 / 8 is 0 in C++ and would pick the first card. A
    // valid output 11 maps to card 11 / 8 = 1 and its channel 11 % 8 = 3.
    if (channel < 0) return nullptr;
    const int per = direction == 0 ? 2 : 8;
    const int card = channel / per;
    if (card >= card_count || cards[card] == nullptr) return nullptr;
    return direction == 0 ? cards[card]->InputDescriptor(block, channel % per)
                          : cards[card]->OutputDescriptor(block, channel % per);
}

int32_t KlangdeckNativeDevice::FramesPerBlock() const {
    const CardBufferDescriptor* d = Buffer(0, 1, 0);
    return d != nullptr ? d->frames : 0;
}

void KlangdeckNativeDevice::SetClock(int32_t rate) {
    if (KlangdeckCard* m = master()) m->SetClock(rate);
}

// Acquires cards in order and stops at the first one missing, so the filled part of cards has no
// holes. Finding fewer cards than requested is still a success: with 3 requested and 2 found there
// are 16 outputs.
int32_t KlangdeckNativeDevice::Open() {
    card_count = 0;
    for (int i = 0; i < requested_cards_ && i < kCardMaxCards; ++i) {
        KlangdeckCard* c = KlangdeckCardAcquire(i);
        if (c == nullptr) break;
        if (i > 0) cards[i - 1]->next = c;
        c->next = nullptr;
        cards[i] = c;
        card_count = i + 1;
    }
    if (card_count == 0) return 2;
    inputs = 2;
    outputs = 8 * card_count;
    CardSettingsScope scope;
    const CardSettings& s = KlangdeckCardSettings();
    master()->SetClock(s.base_rate.load() + s.pitch_offset.load());
    // If the event is refused, the cards stay acquired and card_count stays set, so that the
    // destructor's Close can release them.
    return CardModeEvent(master(), 0) == 0 ? 0 : 2;
}

int32_t KlangdeckNativeDevice::Close() {
    if (card_count == 0) return 0;
    CardModeEvent(master(), 1);
    for (int i = 0; i < card_count; ++i) {
        cards[i]->client.store(nullptr);
        cards[i]->next = nullptr;
        cards[i] = nullptr;
        KlangdeckCardRelease(i);
    }
    card_count = 0;
    return 0;
}

// Clears the ring counters and attaches this device to its cards before any mode event goes out,
// so a callback raised by an event finds a fresh ring. A refused event leaves the clients
// attached; PciCardPrepare then detaches them by way of PciCardStop and Disarm.
int32_t KlangdeckNativeDevice::Arm() {
    if (card_count == 0) return 3;
    for (int k = 0; k < kCardRingBlocks; ++k) {
        played[k].store(0);
        arrivals[k].store(0);
        captured[k].store(0);
    }
    played_blocks.store(0);
    for (int i = 0; i < card_count; ++i)
        cards[i]->client.store(this);
    if (CardModeEvent(master(), 2) != 0 || CardModeEvent(master(), 3) != 0) return 3;
    (void)CurrentPosition();
    return 0;
}

int32_t KlangdeckNativeDevice::Start() {
    if (card_count == 0) return 3;
    for (auto& a : arrivals)
        a.store(0);
    played_blocks.store(0);
    return CardModeEvent(master(), 4) == 0 ? 0 : 3;
}

int32_t KlangdeckNativeDevice::Prime() {
    if (card_count == 0) return 3;
    CardModeEvent(master(), 8);
    return 0;
}

int32_t KlangdeckNativeDevice::Stop() {
    if (card_count == 0) return 4;
    return CardModeEvent(master(), 5) == 0 ? 0 : 4;
}

int32_t KlangdeckNativeDevice::Disarm() {
    if (card_count == 0) return 5;
    const int32_t a = CardModeEvent(master(), 6), b = CardModeEvent(master(), 7);
    for (int i = 0; i < card_count; ++i)
        cards[i]->client.store(nullptr);
    return a != 0 || b != 0 ? 5 : 0;
}

// Only channel 1 of the master is counted, or a block would count once per channel and card.
// Blocks played while the card is priming store a position but do not advance played_blocks.
void KlangdeckNativeDevice::Played(KlangdeckCard* card, int channel, int block, int32_t position) noexcept {
    if (card != master() || channel != 1 || block < 0 || block >= kCardRingBlocks) return;
    played[block].store(position / 2, std::memory_order_release);
    if (!card->priming.load()) played_blocks.fetch_add(1, std::memory_order_acq_rel);
}

void KlangdeckNativeDevice::Fill(KlangdeckCard*, int, int block) noexcept {
    if (block < 0 || block >= kCardRingBlocks) return;
    // Both playback channels of every card ask: the block runs once all of them did.
    if (arrivals[block].fetch_add(1, std::memory_order_acq_rel) + 1 == 2 * card_count) {
        // Reset before the callback, so arrivals for the next turn of the ring count from 0.
        arrivals[block].store(0, std::memory_order_release);
        if (client != nullptr) client->BlockCallback(block);
    }
}

void KlangdeckNativeDevice::Captured(KlangdeckCard* card, int channel, int block, int32_t position) noexcept {
    if (card != master() || channel != 0 || block < 0 || block >= kCardRingBlocks) return;
    captured[block].store(position / 2, std::memory_order_release);
}

// ---- The driver ----

PciCardDriver::PciCardDriver() {
    family = kPciCardFamily;
    family_name = "Klangdeck";
    settings = card.bytes;
}

PciCardDriver::~PciCardDriver() {
    if (device || driver_state != 0) CloseDevice();
}

int32_t PciCardDriver::OpenDevice() {
    family = kPciCardFamily;
    settings = card.bytes;
    card_started = false;
    prepared_state = 0;
    device_open = false;
    input_choice_in_use = -1;
    open_flag.store(false);
    // The setting is capped at 4: a value of 0 gives 256 << 2 = 1024 words, 4 and above give 256
    // << 6 = 16384.
    const int32_t words = 256 << (std::min<int>(card.bytes[1], 4) + 2);
    CardPlaybackBlockWords().store(words);
    CardCaptureBlockWords().store(words);

    // Card 0 is held just long enough to learn its variant, then released so that Open below can
    // acquire it.
    if (KlangdeckCard* c = KlangdeckCardAcquire(0)) {
        first_variant = c->first_variant;
        KlangdeckCardRelease(0);
    }
    const int count = CardManagerUse();
    info.reset(new (std::nothrow) KlangdeckDeviceInfo(count));
    if (!info) return kErrCardNotFound;
    device.reset(info->CreateDevice(this));
    if (!device) {
        CardManagerRelease();
        return kErrCardNotFound;
    }
    if (device->Open() != 0) {
        device.reset();
        CardManagerRelease();
        return kErrCardNotFound;
    }
    device_open = true;
    inputs = device->ChannelCount(0);
    outputs = device->ChannelCount(1);
    // The limit to 4 outputs also leaves the first variant with 44100 alone, as 48000 is added
    // only from 8 outputs up.
    if (first_variant) outputs = std::min(outputs, 4);
    rate_count = 0;
    DriverAddSampleRate(44100);
    if (outputs >= 8) DriverAddSampleRate(48000);

    block_size = device->FramesPerBlock();
    ApplyInputChoice(card.input_choice);
    tracks = card.bytes[3];
    auto fail = [this](int32_t code) {
        CloseDevice();
        return code;
    };
    if (int32_t e = NativeEngineStart(); e != 0) return fail(e);
    driver_state = 2; // from here a close stops the engine
    silence_reload = 3;
    // One allocation holds the blocks of all channels, inputs first. With 2 inputs and 512 frames,
    // input 1 starts at float 512 and output 0 at float 1024. Resizing scratch_ would invalidate
    // the channel pointers set below.
    scratch_.assign(size_t(inputs + outputs) * size_t(block_size), 0.0f);
    for (int32_t c = 0; c < inputs; ++c) {
        in_floats_[c] = scratch_.data() + size_t(c) * size_t(block_size);
        // Input 0 lags the others by one sample, as the card delivers it.
        readers_[c] = c == 0 ? PciCardDelayedReader() : PciCardInputConverter(2, 4);
    }
    for (int32_t c = 0; c < outputs; ++c)
        out_floats_[c] = scratch_.data() + size_t(inputs + c) * size_t(block_size);
    writer_ = PciCardOutputConverter(2, 4);
    clear_ = PciCardClearRoutine(2, 4);
    if (!mix.Prepare(block_size, sample_rate, settings[2], outputs, buses)) return fail(kErrMemory);
    if (!mix.PrepareInputs(inputs, kFormatFloat, 0)) return fail(kErrMemory);
    ExposeGraphChannels(mix);
    mix.SetOutputFormat(kFormatFloat, 0);
    mix.driver = this;
    scheduler.reset(new (std::nothrow) DiskScheduler(*this));
    if (!scheduler) return fail(kErrMemory);
    BindOutputs();
    // Stored last, with release order: a callback that loads true with acquire also sees the mix,
    // converters and output targets set up above.
    open_flag.store(true, std::memory_order_release);
    return 0;
}

// open_flag falls first, so that new callbacks return at once. PciCardStop has to run while
// device_open is still true, because otherwise it skips Stop and Disarm and reports a missing
// card.
int32_t PciCardDriver::CloseDevice() {
    open_flag.store(false, std::memory_order_release);
    int32_t answer = 0;
    if (device) {
        PciCardStop(false);
        answer = device->Close();
        device.reset();
        CardManagerRelease();
    }
    device_open = false;
    info.reset();
    streaming.store(0, std::memory_order_release);
    pre_start = 0;
    if (driver_state != 0) answer |= AsioDriver::CloseDevice();
    return answer;
}

// Looks the buffers up ahead of time so that the callback only indexes a table. It has to run
// again after each Open; a missing descriptor becomes null, which the callback skips.
void PciCardDriver::BindOutputs() {
    for (int k = 0; k < kCardRingBlocks; ++k)
        for (int32_t j = 0; j < outputs; ++j) {
            const CardBufferDescriptor* d = device ? device->Buffer(k, 1, j) : nullptr;
            out_targets_[k][j] = d != nullptr ? d->buffer : nullptr;
        }
}

// Switching off closes the cards but keeps the device object for a later reopening. Meanwhile
// device_open is false, so PciCardPrepare refuses.
int32_t PciCardDriver::SetEngineActive(int16_t on) {
    device_open = false;
    if (!device) return on ? kErrCardNotFound : 0;
    if (on) {
        if (device->Open() != 0) return kErrCardNotFound;
        BindOutputs();
        device_open = true;
        return 0;
    }
    return device->Close() != 0 ? kErrCardDisarm : 0;
}

int32_t PciCardDriver::Query(int16_t selector) {
    if (selector == 22) return 1;
    if (selector == 42) return 0;
    return NativeAudioDriver::Query(selector);
}

// Pause deals with a stream started by Resume, SetStreaming(0) with one it started itself, and the
// last call disarms whatever is left. pre_start has to be saved first, since SetStreaming(0)
// clears it.
void PciCardDriver::Suspend() {
    Pause(0);
    suspended_pre_start_flag = pre_start;
    SetStreaming(0);
    PciCardStop(false);
}

void PciCardDriver::ResumeSuspended() {
    if (suspended_pre_start_flag != 0) {
        suspended_pre_start_flag = 0;
        SetStreaming(1);
    }
}

void PciCardDriver::ApplyInputChoice(int32_t choice) {
    if (choice == input_choice_in_use) return;
    input_choice_in_use = choice;
    ++input_choice_applied;
    Suspend();
    CardSetAnalogInput(choice == 0);
    ResumeSuspended();
}

int32_t PciCardDriver::SetSampleRate(int32_t rate) {
    Suspend();
    NativeAudioDriver::SetSampleRate(rate);
    mix.SetRate(sample_rate); // the open mix plays at the new rate too
    CardSettingsScope scope;
    if (KlangdeckCardSettings().base_rate.load() != hardware_rate) CardSetRateIndex(hardware_rate == 44100 ? 0 : 1);
    ResumeSuspended();
    return 0;
}

int32_t PciCardDriver::SetRateOffset(int32_t offset) {
    if (varispeed) return NativeAudioDriver::SetRateOffset(offset);
    int32_t card_offset = offset;
    // When the card runs at another rate than the mix, the base class takes the offset and the
    // card gets 0, so the offset is not applied twice.
    if (hardware_rate != sample_rate) {
        NativeAudioDriver::SetRateOffset(offset);
        card_offset = 0;
    }
    CardSetPitchOffset(card_offset);
    const CardSettings& s = KlangdeckCardSettings();
    if (device) device->SetClock(s.base_rate.load() + s.pitch_offset.load());
    return 0;
}

int32_t PciCardDriver::Start() {
    ApplyInputChoice(card.input_choice);
    return AsioDriver::Start();
}

void PciCardDriver::Prepare() {
    NativeAudioDriver::Prepare();
    mix.RoutingRebuild();
    if (playing > 0) {
        playing = 2;
        output_counter = 0;
        // Inputs join three blocks late: with 512 frames the counter runs -1536, -1024, -512, 0,
        // so BlockCallback first reads them in the fourth block.
        input_counter = -3 * int64_t(block_size);
        mix.ResetPlay();
        DriverPostError(PciCardPrepare());
        TracksServe(2000);
    }
    PreRollUpdate();
}

int32_t PciCardDriver::PciCardPrepare() {
    PciCardStop(false);
    if (!device_open || !device) return kErrCardNotFound;
    device->SetPositionOffset(0);
    BindOutputs();
    if (device->Arm() != 0) {
        // A value of -1 instead of 0 makes the PciCardStop below run Disarm, which undoes a
        // half-finished Arm.
        prepared_state = -1;
        PciCardStop(false);
        return kErrCardArm;
    }
    prepared_state = 1;
    return 0;
}

int32_t PciCardDriver::PciCardStart() {
    // Refuses -1 as well as 0: after a failed start, or a stop that kept the device prepared,
    // PciCardPrepare has to run again.
    if (prepared_state < 1) {
        card_started = false;
        return kErrCardNotPrepared;
    }
    card_started = true; // the blocks primed by the start already count as started
    if (device->Start() != 0) {
        prepared_state = -1;
        card_started = false;
        return kErrCardStart;
    }
    return 0;
}

// Stops the cards if they were started, then disarms them if prepared_state is not 0. With
// keep_prepared the device stays armed but is marked -1, so the next PciCardPrepare disarms it
// first. The first error is returned, and the state flags change even when a step fails.
int32_t PciCardDriver::PciCardStop(bool keep_prepared) {
    int32_t error = 0;
    if (card_started) {
        if (!device_open || !device)
            error = kErrCardNotFound;
        else if (device->Stop() != 0)
            error = kErrCardStop;
        card_started = false;
    }
    if (prepared_state != 0) {
        if (keep_prepared) {
            prepared_state = -1;
            return error;
        }
        if (!device_open || !device) {
            prepared_state = 0;
            return error != 0 ? error : kErrCardNotFound;
        }
        if (device->Disarm() != 0 && error == 0) error = kErrCardDisarm;
        prepared_state = 0;
    }
    return error;
}

int32_t PciCardDriver::Resume(int16_t) {
    if (playing != 2) return -1;
    if (streaming.load(std::memory_order_acquire) > 0) return 0;
    const int32_t e = PciCardStart();
    if (e == 0) streaming.store(1, std::memory_order_release);
    return e;
}

int32_t PciCardDriver::Pause(int16_t keep) {
    if (streaming.load(std::memory_order_acquire) <= 0) return 0;
    saved_position_base = position_base;
    position_base = Position();
    if (EnginePlayPrepare()) return 0;
    streaming.store(0, std::memory_order_release);
    return PciCardStop(keep != 0) != 0 ? kErrCardStop : 0;
}

// Runs the cards outside playback. streaming is -1 for such a stream and 1 for one started by
// Resume. pre_start becomes 1 when this call started the cards and -1 when they were already
// streaming, and switching off stops the cards only while streaming is negative.
void PciCardDriver::SetStreaming(int16_t on) {
    if (!on) {
        if (pre_start != 0) {
            if (streaming.load(std::memory_order_acquire) < 0) {
                PciCardStop(false);
                streaming.store(0, std::memory_order_release);
            }
            pre_start = 0;
        }
        return;
    }
    if (pre_start != 0) return;
    if (streaming.load(std::memory_order_acquire) != 0) {
        pre_start = -1;
        return;
    }
    output_counter = 0;
    input_counter = -3 * int64_t(block_size);
    mix.RoutingRebuild();
    mix.ResetPlay();
    // Set before the cards start, so that blocks requested during the start are mixed instead of
    // cleared. Each failure below takes it back to 0.
    streaming.store(-1, std::memory_order_release);
    if (int32_t e = DriverPostError(PciCardPrepare()); e != 0) {
        streaming.store(0, std::memory_order_release);
        PciCardStop(false);
        return;
    }
    if (PciCardStart() != 0) {
        DriverPostError(kErrCardStart);
        streaming.store(0, std::memory_order_release);
        PciCardStop(false);
        return;
    }
    pre_start = 1;
}

int32_t PciCardDriver::HardwarePosition() {
    return streaming.load(std::memory_order_acquire) != 0 && device ? device->CurrentPosition() : 0;
}

void PciCardDriver::BlockCallback(int32_t k) noexcept {
    if (!open_flag.load(std::memory_order_acquire) || k < 0 || k >= kCardRingBlocks) return;
    // The scratch blocks and counters serve one callback at a time. A nested call takes its count
    // back, posts an error and leaves its block unwritten.
    if (nesting.fetch_add(1, std::memory_order_acq_rel) != 0) {
        nesting.fetch_sub(1, std::memory_order_acq_rel);
        DriverPostError(kErrCallbackReentered);
        return;
    }
    if (streaming.load(std::memory_order_acquire) != 0) {
        const bool with_inputs = input_counter >= 0;
        if (with_inputs)
            for (int32_t c = 0; c < inputs; ++c) {
                const CardBufferDescriptor* d = device->Buffer(k, 0, c);
                if (d != nullptr && d->buffer != nullptr)
                    readers_[c](static_cast<float*>(in_floats_[c]), d->buffer, block_size, nullptr);
            }
        EngineBufferSet set;
        set.frames = block_size;
        set.position = output_counter;
        set.input_count = with_inputs ? inputs : 0;
        set.output_count = outputs;
        set.inputs = in_floats_;
        set.outputs = out_floats_;
        input_counter += block_size;
        output_counter += block_size;
        mix.Process(set);
        for (int32_t j = 0; j < outputs; ++j)
            if (out_targets_[k][j] != nullptr)
                writer_(out_targets_[k][j], static_cast<const float*>(out_floats_[j]), block_size, nullptr);
        blocks_run.fetch_add(1, std::memory_order_release);
    } else {
        // Silence keeps the ring from repeating old audio. The size covers one channel in bytes:
        // 512 frames of 16 bits are 1024.
        for (int32_t j = 0; j < outputs; ++j)
            if (out_targets_[k][j] != nullptr) clear_(out_targets_[k][j], block_size * 2);
    }
    nesting.fetch_sub(1, std::memory_order_acq_rel);
}

} // namespace mizar::audio
