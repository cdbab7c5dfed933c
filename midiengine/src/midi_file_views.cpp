/*
 * Records MIDI messages into a Standard MIDI File and plays another such file back as live input.
 * The capture side pops messages from the platform's tap on its own thread, keeps them all in
 * memory and rewrites the whole file when playing has stopped and the traffic has gone quiet. The
 * input side turns a file into a list of events timed in microseconds and injects each when due.
 * Environment variables choose both paths, and the transport's hooks tell both sides when playing
 * starts, from one common start time. The mutex in each class guards the flags and counters that
 * cross threads, while the message lists belong to the worker thread as long as it runs.
 */
#include "midiengine/midi_file_views.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "midiengine/engine_clock.h"
#include "midiengine/transport.h"
#include "midifunctions/smf_file.h"
#include "platform/core/atomic_file.h"
#include "platform/core/clock.h"
#include "platform/core/thread.h"

namespace mizar::midi {

namespace {

constexpr uint32_t kDefaultFileTempo = 500000; // a file without tempo events plays at 120 bpm
// New messages do not wake the writer, so this wait is also how often it looks into the tap.
constexpr uint32_t kWriterPollMs = 5;
constexpr uint64_t kMaxInputFileBytes = 256u << 20;
// A reference further back than a start can take belongs to an earlier run of the clock.
constexpr int64_t kLongestStartWaitUs = 250'000;

// Seven bits per byte, high group first, with bit 7 set on every byte but the last. The groups are
// gathered low first and written backwards: 300 gives 2C and 02, and goes out as 82 2C. The clamp
// keeps the value within the four bytes the format allows.
void put_varlen(std::vector<uint8_t>& out, uint32_t value) {
    value = std::min<uint32_t>(value, 0x0FFFFFFF);
    uint8_t groups[4];
    int n = 0;
    do {
        groups[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value && n < 4);
    while (n-- > 0)
        out.push_back(uint8_t(groups[n] | (n ? 0x80 : 0)));
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 3; i >= 0; --i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Counts the status byte too. The answer holds for channel statuses 80 to EF only, so put_message
// checks the range before it asks.
size_t channel_length(uint8_t status) {
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
}

// Appends one event with its delta time. Each event carries its own status byte, as running status
// is not used.
void put_message(std::vector<uint8_t>& track, uint32_t delta, const std::vector<uint8_t>& b) {
    if (b.empty()) return;
    const uint8_t status = b[0];
    if (status >= 0x80 && status < 0xF0 && b.size() >= channel_length(status)) {
        put_varlen(track, delta);
        track.insert(track.end(), b.begin(), b.begin() + long(channel_length(status)));
        return;
    }
    put_varlen(track, delta);
    if (status == 0xF0) {
        // The length covers the bytes after F0, the closing F7 among them.
        const bool closed = b.size() >= 2 && b.back() == 0xF7;
        track.push_back(0xF0);
        // An unfinished SysEx gets its F7 here and the length counts it: F0 7E 09 is written as F0
        // 03 7E 09 F7.
        put_varlen(track, uint32_t(b.size() - 1 + (closed ? 0 : 1)));
        track.insert(track.end(), b.begin() + 1, b.end());
        if (!closed) track.push_back(0xF7);
        return;
    }
    // Whatever is neither a complete channel message nor a SysEx goes into an escape event, which
    // may hold any bytes: a lone F8 becomes F7 01 F8.
    track.push_back(0xF7);
    put_varlen(track, uint32_t(b.size()));
    track.insert(track.end(), b.begin(), b.end());
}

} // namespace

// Builds a format 0 file with a single track. Ticks are counted in milliseconds below, so
// kCaptureTempo divided by kCaptureDivision has to come to 1000 microseconds, or the file would
// play at the wrong speed. A start_us of 0 means that playing never began, and puts all messages
// at tick 0.
std::vector<uint8_t> CaptureFileBytes(const std::vector<platform::CapturedMessage>& messages,
                                      uint64_t start_us) {
    std::vector<uint8_t> track;
    track.reserve(messages.size() * 4 + 16);
    const uint8_t tempo[] = {0x00,
                             0xFF,
                             0x51,
                             0x03,
                             uint8_t(kCaptureTempo >> 16),
                             uint8_t(kCaptureTempo >> 8),
                             uint8_t(kCaptureTempo)};
    track.insert(track.end(), tempo, tempo + sizeof tempo);
    uint64_t previous = 0;
    for (const platform::CapturedMessage& m : messages) {
        uint64_t tick = 0;
        // Rounds to the nearest millisecond: 2600 us after the start gives tick 3. Messages from
        // before the start stay at tick 0, which also keeps the unsigned subtraction from
        // wrapping.
        if (start_us != 0 && m.time_us > start_us) tick = (m.time_us - start_us + 500) / 1000;
        tick = std::max(tick, previous); // senders on two threads may stamp a little out of order
        // The format's largest delta is about 74 hours at one tick per millisecond; a longer gap
        // is cut to that.
        put_message(track, uint32_t(std::min<uint64_t>(tick - previous, 0x0FFFFFFF)), m.bytes);
        previous = tick;
    }
    const uint8_t end[] = {0x00, 0xFF, 0x2F, 0x00};
    track.insert(track.end(), end, end + sizeof end);

    std::vector<uint8_t> file = {'M',
                                 'T',
                                 'h',
                                 'd',
                                 0,
                                 0,
                                 0,
                                 6,
                                 0,
                                 0,
                                 0,
                                 1,
                                 uint8_t(kCaptureDivision >> 8),
                                 uint8_t(kCaptureDivision & 0xFF)};
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    // The chunk's length stands before its data, which is why the track is built in full first.
    put_be32(file, uint32_t(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// ---- The capture file ---------------------------------------------------------------------------

bool MidiCaptureFile::Start(const std::string& path, std::string& error) {
    // The old writer has to be joined before thread_ is assigned again, since assigning to a
    // joinable std::thread ends the program.
    if (running()) Finish();
    path_ = path;
    messages_.clear();
    start_us_ = 0;
    playing_ = false;
    quit_ = false;
    write_failed_ = false;
    // Writing a file without messages at once brings a bad path to the caller now, before the tap
    // is enabled or a thread exists.
    if (!Write()) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // Drop whatever an earlier run left in the ring: this file starts now.
    platform::MidiCaptureTapEnable(true);
    platform::CapturedMessage stale;
    while (platform::MidiCaptureTapPop(stale)) {
    }
    // Started last, so that the writer and the loop above never pop from the tap at the same time.
    thread_ = std::thread([this] { Run(); });
    return true;
}

// The first start fixes the file's time zero and later ones keep it, so a second take follows the
// first in the same file. A start_us of 0 stands for the present moment.
void MidiCaptureFile::PlayStarted(uint64_t start_us) {
    std::lock_guard<std::mutex> l(mutex_);
    if (start_us_ == 0) start_us_ = start_us ? start_us : platform::MicrosecondsNow();
    playing_ = true;
}

// Only lowers the flag. Run() does the writing, once the messages that follow the stop have come
// in and the quiet time is over.
void MidiCaptureFile::Stopped() {
    {
        std::lock_guard<std::mutex> l(mutex_);
        playing_ = false;
    }
    wake_.notify_all();
}

// Can be called again, or without a running thread, and then just repeats the last result. The tap
// stays enabled until the thread is joined, so that its last pass still collects what is waiting.
bool MidiCaptureFile::Finish() {
    if (!thread_.joinable()) return !write_failed_;
    {
        std::lock_guard<std::mutex> l(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    platform::MidiCaptureTapEnable(false);
    return !write_failed_;
}

// Rebuilds the file from all messages so far. The lock covers start_us_ alone: messages_ is
// touched by the writer thread, or by Start() before that thread exists.
bool MidiCaptureFile::Write() {
    uint64_t start;
    {
        std::lock_guard<std::mutex> l(mutex_);
        start = start_us_;
    }
    const std::vector<uint8_t> bytes = CaptureFileBytes(messages_, start);
    if (!platform::WriteFileAtomically(path_, bytes.data(), bytes.size())) return false;
    dirty_ = false;
    return true;
}

void MidiCaptureFile::Run() {
    for (;;) {
        bool quit, playing;
        {
            std::unique_lock<std::mutex> l(mutex_);
            // There is no predicate, because the flags are read afresh on each round: a missed or
            // spurious wake-up costs one poll at most.
            wake_.wait_for(l, std::chrono::milliseconds(kWriterPollMs));
            // Read before the tap is emptied, so that messages already waiting when quit was set
            // still get into the last write.
            quit = quit_;
            playing = playing_;
        }
        platform::CapturedMessage m;
        while (platform::MidiCaptureTapPop(m)) {
            // The time of collection, not the message's own stamp: the quiet period is measured
            // from here.
            last_message_us_ = platform::MicrosecondsNow();
            messages_.push_back(std::move(m));
            dirty_ = true;
        }
        // No writing while the song plays: the file is whole again once the Stop's messages are in.
        if (quit || (dirty_ && !playing &&
                     platform::MicrosecondsNow() - last_message_us_ >= uint64_t(kCaptureQuietMs) * 1000)) {
            // On quit this runs even with nothing new, which gives an earlier failed write one
            // more try.
            const bool ok = Write();
            // Reports the first of a row of failures only; a write that succeeds lets the next
            // failure be reported again.
            if (!ok && !write_failed_)
                std::fprintf(stderr, "MIZAR_MIDI_CAPTURE: %s: %s\n", path_.c_str(), std::strerror(errno));
            write_failed_ = !ok;
            dirty_ = false; // a failed write is tried again with the next message
        }
        if (quit) return;
    }
}

// ---- The input file -----------------------------------------------------------------------------

int InputFileEvents(const uint8_t* data, size_t size, std::vector<TimedMidiBytes>& out) {
    // Returns 0, or a negative code with out left empty.
    out.clear();
    midifunctions::SmfFile file;
    const int r = midifunctions::SmfParse(data, size, file);
    if (r < 0) return r;
    // time_of() divides by the ticks per quarter note, so zero and negative divisions are refused.
    if (file.division <= 0) return midifunctions::kSmfBadFormat;

    struct TempoPoint {
        int64_t tick;
        uint32_t us_per_quarter;
    };
    std::vector<TempoPoint> tempi;
    // Sorting these small references leaves the events and their data in their tracks.
    struct Ref {
        int64_t tick;
        size_t track, index;
    };
    std::vector<Ref> refs;
    for (size_t t = 0; t < file.tracks.size(); ++t) {
        const midifunctions::SmfTrack& track = file.tracks[t];
        for (size_t i = 0; i < track.events.size(); ++i) {
            const midifunctions::SmfEvent& e = track.events[i];
            if (e.status == midifunctions::kSmfMeta) {
                if (e.type == midifunctions::meta::kTempo && e.length == 3) {
                    const uint8_t* p = track.data(e);
                    const uint32_t us = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                    // Tempo events count for the whole file, whichever track they stand in. A
                    // tempo of zero would let the ticks after it take no time and is passed over.
                    if (us > 0) tempi.push_back({e.tick, us});
                }
                continue;
            }
            refs.push_back({e.tick, t, i});
        }
    }
    std::stable_sort(tempi.begin(), tempi.end(),
                     [](const TempoPoint& a, const TempoPoint& b) { return a.tick < b.tick; });
    // The stable sort keeps events of one tick in track order, and within a track in file order,
    // so a controller sent ahead of a program change stays ahead of it.
    std::stable_sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) { return a.tick < b.tick; });

    // Walks the tempo map alongside the events: microseconds as a double sum of whole segments.
    size_t next_tempo = 0;
    uint32_t tempo = kDefaultFileTempo;
    int64_t segment_tick = 0;
    double segment_us = 0;
    // Only moves forward, so it must be called with ticks that never decrease, as the sorted refs
    // give them. With division 480, 500000 us per quarter and a change to 250000 at tick 480, tick
    // 960 comes to 500000 + 250000 = 750000 us.
    auto time_of = [&](int64_t tick) {
        while (next_tempo < tempi.size() && tempi[next_tempo].tick <= tick) {
            segment_us += double(tempi[next_tempo].tick - segment_tick) * tempo / file.division;
            segment_tick = tempi[next_tempo].tick;
            tempo = tempi[next_tempo].us_per_quarter;
            ++next_tempo;
        }
        return uint64_t(segment_us + double(tick - segment_tick) * tempo / file.division + 0.5);
    };
    out.reserve(refs.size());
    for (const Ref& ref : refs) {
        const midifunctions::SmfTrack& track = file.tracks[ref.track];
        const midifunctions::SmfEvent& e = track.events[ref.index];
        TimedMidiBytes m;
        m.time_us = time_of(e.tick);
        if (e.status == midifunctions::kSmfSysEx) {
            m.bytes.push_back(0xF0);
            m.bytes.insert(m.bytes.end(), track.data(e), track.data(e) + e.length);
            m.bytes.push_back(0xF7);
        } else if (e.status == midifunctions::kSmfEscape) {
            // An escape holds bytes to be sent as they stand.
            m.bytes.assign(track.data(e), track.data(e) + e.length);
        } else {
            m.bytes.push_back(e.status);
            m.bytes.push_back(e.data1);
            if (channel_length(e.status) == 3) m.bytes.push_back(e.data2);
        }
        // An escape may be empty. Dropping it here means that each event in the list has at least
        // one byte to inject.
        if (!m.bytes.empty()) out.push_back(std::move(m));
    }
    return 0;
}

bool MidiInputFile::Load(const std::string& path, std::string& error) {
    // The player thread reads events_ without the lock, so it has to be gone before the list is
    // replaced.
    Finish();
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes, kMaxInputFileBytes)) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const int r = InputFileEvents(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), events_);
    if (r < 0) {
        error = path + ": not a Standard MIDI File the program reads (error " + std::to_string(r) + ")";
        events_.clear();
        return false;
    }
    std::lock_guard<std::mutex> l(mutex_);
    started_ = false;
    quit_ = false;
    sent_ = 0;
    return true;
}

// Plays the file once per Load(): started_ stays set, so later starts of the song change nothing
// and thread_ is never assigned while it still holds a thread.
void MidiInputFile::PlayStarted(uint64_t start_us) {
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (started_ || events_.empty()) return;
        started_ = true;
    }
    // Taken before the thread is made, so that its start-up time does not shift the events.
    const uint64_t start = start_us ? start_us : platform::MicrosecondsNow();
    thread_ = std::thread([this, start] { Run(start); });
}

// Ends the player even in the middle of a wait and joins it, also when it has already run to its
// end. quit_ stays set until the next successful Load().
void MidiInputFile::Finish() {
    {
        std::lock_guard<std::mutex> l(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

size_t MidiInputFile::sent() const {
    std::lock_guard<std::mutex> l(mutex_);
    return sent_;
}

void MidiInputFile::Run(uint64_t start_us) {
    // As a keyboard's driver would: raised, so that a busy machine delays the events less.
    platform::SetCurrentThreadPriority(platform::ThreadPriority::Highest);
    for (size_t i = 0; i < events_.size(); ++i) {
        // Each due time is counted from the start, so one late event does not delay those after
        // it.
        const uint64_t due = start_us + events_[i].time_us;
        std::unique_lock<std::mutex> l(mutex_);
        // A wait may end early, so the time is checked again. quit_ is looked at first, so that
        // events already overdue are not sent once Finish() has been called.
        for (;;) {
            if (quit_) return;
            const uint64_t now = platform::MicrosecondsNow();
            if (now >= due) break;
            wake_.wait_for(l, std::chrono::microseconds(due - now));
        }
        // Released during the injection, so that sent() and Finish() need not wait for it.
        l.unlock();
        platform::MidiLoopbackInject(events_[i].bytes.data(), events_[i].bytes.size());
        l.lock();
        ++sent_;
    }
}

// ---- The program's settings ---------------------------------------------------------------------

namespace {

// An empty pointer means that the view is off.
struct Views {
    std::unique_ptr<MidiCaptureFile> capture;
    std::unique_ptr<MidiInputFile> input;
};

Views& views() {
    static Views v;
    return v;
}

// The start is worked out once, so that both views share the same time zero.
void on_play_started() {
    const uint64_t start = EnginePlayStartTime();
    if (views().capture) views().capture->PlayStarted(start);
    if (views().input) views().input->PlayStarted(start);
}

// The input file is not told: its events go on after a stop.
void on_stopped() {
    if (views().capture) views().capture->Stopped();
}

} // namespace

// Gives the engine's start on the scale of MicrosecondsNow(). If the engine's clock stands 3000 us
// past its reference, the result is now - 3000. With the clock stopped, or a reference in the
// future or too far back, it is simply now.
uint64_t EnginePlayStartTime() {
    const uint64_t now = platform::MicrosecondsNow();
    const EngineClock& c = Clock();
    if (!c.running.load(std::memory_order_acquire)) return now;
    // The engine's clock may have another source (the audio blocks): only its distance from the
    // reference is taken over.
    const int64_t since =
        int64_t(MicrosecondClock()) - int64_t(c.reference_time.load(std::memory_order_acquire));
    if (since < 0 || since > kLongestStartWaitUs) return now;
    return now - uint64_t(since);
}

void StartMidiFileViews() {
    Views& v = views();
    std::string error;
    if (const char* path = std::getenv("MIZAR_MIDI_CAPTURE"); path && *path && !v.capture) {
        auto capture = std::make_unique<MidiCaptureFile>();
        // The thread holds the object's address; moving the unique_ptr afterwards leaves the
        // object where it is.
        if (capture->Start(path, error))
            v.capture = std::move(capture);
        else
            std::fprintf(stderr, "MIZAR_MIDI_CAPTURE: %s\n", error.c_str());
    }
    if (const char* path = std::getenv("MIZAR_MIDI_INPUT"); path && *path && !v.input) {
        auto input = std::make_unique<MidiInputFile>();
        if (input->Load(path, error))
            v.input = std::move(input);
        else
            std::fprintf(stderr, "MIZAR_MIDI_INPUT: %s\n", error.c_str());
    }
    // Without a view the transport's hooks are left as they are.
    if (v.capture || v.input) {
        TransportHooks().play_started = on_play_started;
        TransportHooks().stopped = on_stopped;
    }
}

void StopMidiFileViews() {
    Views& v = views();
    // The input ends first, so nothing more is injected while the capture makes its last pass and
    // write.
    if (v.input) v.input->Finish();
    if (v.capture) v.capture->Finish();
    v.input.reset();
    v.capture.reset();
    // Cleared only if still ours, so that a hook set by someone else in the meantime survives.
    if (TransportHooks().play_started == on_play_started) TransportHooks().play_started = nullptr;
    if (TransportHooks().stopped == on_stopped) TransportHooks().stopped = nullptr;
}

// Null while the view is off. The object belongs to views() and is gone after StopMidiFileViews().
MidiCaptureFile* CaptureFileView() {
    return views().capture.get();
}

MidiInputFile* InputFileView() {
    return views().input.get();
}

} // namespace mizar::midi
