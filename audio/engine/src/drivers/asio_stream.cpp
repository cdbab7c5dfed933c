// The ASIO family's stream: starting and stopping the driver, play start and streaming, the
// hardware position, the buffer switch with its catch-up and time code, and the driver's
// messages. The buffer switch runs on the driver's thread; everything else on the GUI thread.
#include <algorithm>
#include <cmath>

#include "asio_state.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/section_timers.h"
#include "platform/core/clock.h"

namespace mizar::audio {
namespace {

namespace pa = platform::asio;
using detail::AsioGlobals;

constexpr int32_t kPrepareBusyWaitBlock = 512;
constexpr int kBlockSection = 3; // of the engine timer
// The wait for play start never outlasts this, even when the device has stopped clocking.
constexpr uint32_t kPrepareWaitLimitMs = 2000;
// How long play start waits for the tracks' first reads; a slower disk starts them silent.
constexpr uint32_t kTracksReadyMs = 2000;

uint64_t MillisecondsNow() {
    return platform::MicrosecondsNow() / 1000u;
}

} // namespace

bool AsioDriver::AsioDriverStart() {
    if (started || !host_ || driver_state != 2) return started;
    last_time_stamp.store(0, std::memory_order_relaxed);
    last_sample_position.store(0, std::memory_order_release);
    position_valid.store(false, std::memory_order_relaxed);
    sample_debt.store(0, std::memory_order_relaxed);
    start_lag.store(0, std::memory_order_relaxed);
    output_counter = 0;
    input_counter = 0;
    running_counter.store(block_size, std::memory_order_relaxed);
    mix.ResetPlay();
    const AudioTransportHooks& hooks = AudioTransport();
    if (hooks.song_pointer_push) hooks.song_pointer_push();
    ClearOutputs(false);
    const int32_t e = host_->start();
    DriverPostError(e);
    if (e == pa::kAseOk) {
        // The stream has started once its first callback came: wait for that, not for the
        // whole allowance, which a device that clocks at once would spend idle.
        const uint32_t since = EngineTickCount();
        while (running_counter.load(std::memory_order_acquire) == block_size &&
               !holding_first_block.load(std::memory_order_acquire) &&
               EngineTickCount() - since < kAsioStartTicks)
            platform::SleepMilliseconds(1);
        started = true;
    }
    if (hooks.song_pointer_pop) hooks.song_pointer_pop();
    return started;
}

bool AsioDriver::AsioDriverStop() {
    holding_first_block.store(false, std::memory_order_release);
    if (!started) return false;
    started = false;
    if (host_) DriverPostError(host_->stop());
    return true;
}

void AsioDriver::AsioSuspend() {
    // A suspension inside another (a panel opened from the panel) keeps the outer one's record.
    if (suspend_depth++ > 0) return;
    Pause(0);
    suspended_pre_start = pre_start;
    SetStreaming(0);
    suspended_started = AsioDriverStop();
}

void AsioDriver::AsioResume() {
    if (suspend_depth > 0 && --suspend_depth > 0) return;
    if (!suspended_started) return;
    suspended_started = false;
    if (suspended_pre_start != 0) SetStreaming(1);
    if (host_cookie != nullptr) AsioDriverStart();
}

void AsioDriver::ClearOutputs(bool active_only) {
    for (int h = 0; h < 2; ++h)
        for (size_t n = 0; n < half_outputs_[h].size(); ++n) {
            if (active_only) {
                MixChannel* c = mix.Output(int(n));
                if (c == nullptr || !c->active) continue;
            }
            ClearBuffer(half_outputs_[h][n], block_size * 4);
        }
}

void AsioDriver::RequestClearOutputs(bool active_only) {
    if (!started) {
        ClearOutputs(active_only);
        return;
    }
    clear_request.fetch_or(active_only ? 1u : 2u, std::memory_order_acq_rel);
}

int64_t AsioDriver::AsioSamplePositionNow() const {
    auto estimate = [this](int64_t position) {
        const int64_t stamp_ns = last_time_stamp.load(std::memory_order_acquire);
        const double stamp_ms = double(stamp_ns >> 20) * 1.048576;
        const double elapsed_ms = double(MillisecondsNow()) - stamp_ms;
        // No further than the block the driver was last asked for: a device late with its next
        // block (a file, or a thread held up) has not played what the clock says it should have.
        const int64_t ahead = int64_t(elapsed_ms * hardware_rate / 1000.0);
        return std::min<int64_t>(ahead, block_size) + position;
    };
    const int64_t before = last_sample_position.load(std::memory_order_acquire);
    const int64_t value = estimate(before);
    const int64_t after = last_sample_position.load(std::memory_order_acquire);
    // The callback moved the position while we read the time stamp: read both once more.
    return after == before ? value : estimate(after);
}

void AsioDriver::ResetPlayCounters() {
    output_counter = 0;
    input_counter = -2 * int64_t(block_size);
    sample_debt.store(0, std::memory_order_relaxed);
    start_lag.store(0, std::memory_order_relaxed);
    position_valid.store(false, std::memory_order_relaxed);
    play_start_position = AsioSamplePositionNow();
}

void AsioDriver::EngineLocate() {
    EngineSleepTicks(5, nullptr);
    mix.RoutingRebuild();
    mix.ResetPlay();
    streaming.store(-1, std::memory_order_release);
}

bool AsioDriver::EnginePlayPrepare() {
    if (pre_start == 0) return false;
    streaming.store(-1, std::memory_order_release);
    pre_start = 1;
    return true;
}

void AsioDriver::Prepare() {
    NativeAudioDriver::Prepare();
    mix.RoutingRebuild();
    // The lanes start over from the new play's first block before it is pre-rolled: otherwise a
    // play after a stop with the device still running hands the record and bounce taps the old
    // positions. Not at the resume: by then the pre-roll has taken the tracks' first windows.
    if (streaming.load(std::memory_order_acquire) == 0) mix.ResetPlay();
    if (playing > 0) {
        playing = 2;
        // Started now for this play, a device that waits for the engine writes nothing before
        // the play's first block: its output begins with the song at the start position.
        if (AudioTransportStateOf().resume_follows && !started &&
            streaming.load(std::memory_order_acquire) == 0 && host_ && host_->device() &&
            !host_->device()->HasClock()) {
            holding_since_ms.store(MillisecondsNow(), std::memory_order_relaxed);
            holding_first_block.store(true, std::memory_order_release);
        }
        AsioDriverStart();
        prepare_position = AsioSamplePositionNow();
        pre_processed = 0;
    }
    // The tracks' first windows are converted before any block takes them.
    if (playing > 0) TracksServe(kTracksReadyMs);
    // Blocks the output latency would swallow are run now, with their output dropped. The
    // callback runs no block while the stream is stopped, so the two never meet. A play start
    // resumed at once runs none: its first block is heard from the start, the song clock waiting
    // for it (or, untaken, the first callback catches the latency up).
    const bool holding = holding_first_block.load(std::memory_order_acquire);
    if (!AudioTransportStateOf().resume_follows && !applying_settings.load() &&
        streaming.load(std::memory_order_acquire) == 0 && driver_state == 2) {
        const int32_t latency = output_latency - (asio.output_delay + 1) * block_size;
        for (int i = 0; i < 2 && latency - i * block_size >= block_size; ++i) {
            sets_[4].position = int64_t(i) * block_size;
            sets_[4].heard = false;
            mix.Process(sets_[4]);
            pre_processed += block_size;
        }
    }
    if (block_size >= kPrepareBusyWaitBlock && started && !holding) {
        if (safety_offset == 0) safety_offset = kAsioSafetyOffsetFirst;
        safety_offset = std::min(safety_offset, kAsioSafetyOffsetMax);
        int64_t target = block_size - safety_offset + last_sample_position.load(std::memory_order_acquire);
        if (target < AsioSamplePositionNow()) target += block_size;
        expected_position = target + safety_offset;
        const uint32_t since = platform::TickCount();
        do {
            prepare_position = AsioSamplePositionNow();
        } while (prepare_position < target &&
                 !platform::TicksElapsed(since, platform::TickCount(), kPrepareWaitLimitMs));
    }
    PreRollUpdate();
}

int32_t AsioDriver::Resume(int16_t from_gui) {
    if (playing != 2) return 0;
    if (streaming.load(std::memory_order_acquire) < 0) return DriverPostError(kErrResumeWhilePreparing);
    if (!started && (from_gui != 0 || !AsioDriverStart())) return -1;
    // Already streaming: the callback owns the counters, which a reset would tear.
    if (streaming.load(std::memory_order_acquire) > 0) return 0;
    ResetPlayCounters();
    // The first block is rendered from the start and heard the output latency after the next
    // callback: the song clock may wait for it. A held block is heard as it is rendered.
    start_wait = 0;
    if (!holding_first_block.load(std::memory_order_acquire) && hardware_rate > 0) {
        const int64_t next = last_sample_position.load(std::memory_order_acquire) + block_size;
        start_wait = std::clamp<int64_t>(output_latency - int64_t(asio.output_delay) * block_size + next -
                                             play_start_position,
                                         0, 4 * int64_t(block_size));
        AudioStartWaitOffer(platform::MicrosecondsNow() + uint64_t(start_wait * 1000000 / hardware_rate));
    } else {
        AudioStartWaitCancel();
    }
    streaming.store(1, std::memory_order_release);
    holding_first_block.store(false, std::memory_order_release);
    return 0;
}

int32_t AsioDriver::Pause(int16_t) {
    holding_first_block.store(false, std::memory_order_release);
    AudioStartWaitCancel();
    if (streaming.load(std::memory_order_acquire) <= 0) return 0;
    saved_position_base = position_base;
    position_base = Position();
    pre_processed = 0;
    if (!EnginePlayPrepare()) {
        streaming.store(0, std::memory_order_release);
        RequestClearOutputs(true);
    }
    return 0;
}

void AsioDriver::SetStreaming(int16_t on) {
    if (on) {
        if (pre_start != 0) return;
        if (streaming.load(std::memory_order_acquire) != 0) {
            pre_start = -1; // asked for while playing: the stream runs on once play stops
        } else if (AsioDriverStart()) {
            in_start.store(true, std::memory_order_release);
            ResetPlayCounters();
            EngineLocate();
            pre_start = 1;
            in_start.store(false, std::memory_order_release);
        }
        return;
    }
    if (pre_start != 0) {
        if (streaming.load(std::memory_order_acquire) < 0) {
            streaming.store(0, std::memory_order_release);
            RequestClearOutputs(false);
        }
        pre_start = 0;
    }
}

int32_t AsioDriver::SetHostCookie(TimeCodeRoutine routine) {
    int32_t answer = pa::kAseNotPresent;
    if (routine != nullptr && host_) {
        answer = host_->future(pa::kAsioEnableTimeCodeRead, nullptr);
        if (answer == pa::kAseSuccess)
            AsioDriverStart();
        else
            routine = nullptr;
    } else {
        routine = nullptr;
    }
    if (routine == nullptr && host_) answer = host_->future(pa::kAsioDisableTimeCodeRead, nullptr);
    NativeAudioDriver::SetHostCookie(routine);
    time_code_routine.store(routine, std::memory_order_release);
    return answer == pa::kAseSuccess ? 0 : pa::kAseInvalidParameter;
}

int32_t AsioDriver::Position() {
    if (mix.scrubbing())
        return IsStreaming() ? int32_t(std::min<int64_t>(mix.scrub_position(), INT32_MAX)) : 0;
    return NativeAudioDriver::Position();
}

int32_t AsioDriver::HardwarePosition() {
    if (streaming.load(std::memory_order_acquire) == 0 || !position_valid.load(std::memory_order_acquire))
        return 0;
    return int32_t(AsioSamplePositionNow() - sample_debt.load(std::memory_order_relaxed) -
                   start_lag.load(std::memory_order_relaxed) - play_start_position);
}

void AsioDriver::BufferSwitch(void* self, int32_t half, int32_t) {
    auto* d = static_cast<AsioDriver*>(self);
    d->AsioBufferSwitch(d->blank_time_, half);
}

pa::AsioTime* AsioDriver::BufferSwitchTimeInfo(void* self, pa::AsioTime* time, int32_t half, int32_t) {
    auto* d = static_cast<AsioDriver*>(self);
    d->AsioBufferSwitch(time != nullptr ? *time : d->blank_time_, half);
    return time;
}

void AsioDriver::SampleRateDidChange(void*, double rate) {
    AsioGlobals().reported_rate.store(int32_t(rate));
}

int32_t AsioDriver::AsioMessage(void* self, int32_t selector, int32_t value, void*, double*) {
    auto* d = static_cast<AsioDriver*>(self);
    switch (selector) {
    case pa::kAsioSelectorSupported:
        return value == pa::kAsioEngineVersion || value == pa::kAsioResetRequest ||
                       value == pa::kAsioLatenciesChanged || value == pa::kAsioSupportsTimeInfo ||
                       value == pa::kAsioSupportsTimeCode
                   ? 1
                   : 0;
    case pa::kAsioEngineVersion:
        return 2;
    case pa::kAsioResetRequest:
        // The user is asked at the next idle, on the GUI thread.
        d->Pause(0);
        d->reset_requested.store(true, std::memory_order_release);
        return 1;
    case pa::kAsioLatenciesChanged:
        if (d->host_) {
            int32_t in = 0, out = 0;
            if (d->host_->getLatencies(&in, &out) == pa::kAseOk) {
                d->input_latency = std::max(in, d->block_size);
                d->output_latency = std::max(out, d->block_size);
            }
        }
        return 1;
    case pa::kAsioSupportsTimeInfo:
    case pa::kAsioSupportsTimeCode:
        return 1;
    default:
        return 0;
    }
}

void AsioDriver::AsioBufferSwitch(const pa::AsioTime& time, int32_t half) noexcept {
    EngineSectionTimerStart(EngineTimer(), kBlockSection);
    if (nesting.fetch_add(1, std::memory_order_acq_rel) != 0) {
        DriverPostError(kErrCallbackReentered);
        nesting.fetch_sub(1, std::memory_order_acq_rel);
        EngineSectionTimerEnd(EngineTimer(), kBlockSection);
        return;
    }
    half &= 1;
    current_half.store(half, std::memory_order_relaxed);

    int64_t position = 0, stamp = 0;
    const uint32_t both = pa::kSystemTimeValid | pa::kSamplePositionValid;
    if ((time.time_info.flags & both) == both) {
        position = int64_t(uint32_t(time.time_info.sample_position));
        stamp = time.time_info.system_time;
    } else if (!host_ || host_->getSamplePosition(&position, &stamp) != pa::kAseOk) {
        position = running_counter.load(std::memory_order_relaxed);
        stamp = int64_t(MillisecondsNow()) * 1000000; // the clock the estimate reads
    }
    last_time_stamp.store(stamp, std::memory_order_release);
    last_sample_position.store(position, std::memory_order_release);

    if (TimeCodeRoutine routine = time_code_routine.load(std::memory_order_acquire)) {
        int32_t p = int32_t(uint32_t(time.time_code.time_code_samples));
        const int32_t s = int32_t(uint32_t(time.time_info.sample_position));
        int32_t state = 3;
        const uint32_t running = pa::kTcValid | pa::kTcRunning;
        if ((time.time_code.flags & running) == running) {
            p = int32_t(uint32_t(p) + uint32_t(kAsioTimeCodeBias));
            const int32_t step = int32_t(uint32_t(p) - uint32_t(tc_last));
            const int32_t quarter = block_size / 4;
            if (step > 0 && std::abs(step - block_size) <= quarter) {
                tc_lock += block_size;
                p = int32_t(uint32_t(tc_last) + uint32_t(block_size));
                if (tc_lock >= 0) state = 2;
            } else {
                tc_lock = -hardware_rate; // one second of steady time code until lock
            }
            tc_last = p;
            tc_last_sample = s;
        }
        routine(p, s, state);
    }

    running_counter.fetch_add(block_size, std::memory_order_release);
    if (const uint32_t clear = clear_request.exchange(0, std::memory_order_acq_rel))
        ClearOutputs((clear & 2u) == 0);

    if (streaming.load(std::memory_order_acquire) != 0 && !in_start.load(std::memory_order_acquire)) {
        if (output_counter == 0) {
            int64_t debt =
                output_latency - play_start_position + position - int64_t(asio.output_delay) * block_size;
            position_valid.store(true, std::memory_order_release);
            if (!applying_settings.load(std::memory_order_relaxed) &&
                streaming.load(std::memory_order_relaxed) > 0) {
                if (position != expected_position && safety_offset < block_size)
                    safety_offset += kAsioSafetyOffsetStep;
                const int32_t pre = pre_processed.exchange(0, std::memory_order_acq_rel);
                input_counter += pre;
                output_counter = pre;
                debt -= pre;
                // The song clock waits for this block: only a callback later than planned
                // leaves frames to catch up.
                if (AudioStartWaitTaken()) {
                    debt -= start_wait;
                    start_lag.store(start_wait, std::memory_order_relaxed);
                }
                while (debt >= block_size) {
                    debt -= block_size;
                    sample_debt.store(debt, std::memory_order_relaxed);
                    AsioRunBlock(debt < block_size ? half ^ 1 : half, false);
                }
            }
            sample_debt.store(debt, std::memory_order_relaxed);
        }
        AsioRunBlock(half);
    }
    if (host_) host_->outputReady();
    nesting.fetch_sub(1, std::memory_order_acq_rel);
    EngineSectionTimerEnd(EngineTimer(), kBlockSection);
}

void AsioDriver::AsioRunBlock(int half, bool heard) noexcept {
    EngineBufferSet& set = sets_[input_counter < 0 ? 2 + half : half];
    set.position = output_counter;
    set.heard = heard;
    input_counter += block_size;
    output_counter += block_size;
    mix.Process(set);
    blocks_run.fetch_add(1, std::memory_order_release);
}

} // namespace mizar::audio
