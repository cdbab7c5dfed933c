#pragma once
// Outside views of what the program plays, for tests and for machines without a MIDI device:
// a capture file that receives everything sent to the "Capture" output as a Standard MIDI File,
// and an input file whose events arrive at the "Loopback" input as if played on a keyboard. Both
// count time from the first Play. Files are read and written on threads of their own, never on
// the real-time thread.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/midi_ports.h"

namespace mizar::midi {

// The capture file's time base: one tick is one millisecond.
constexpr int kCaptureDivision = 1000;
constexpr uint32_t kCaptureTempo = 1000000; // microseconds per quarter note
// A Stop's last messages (the notes it ends) come a little after it: the file is written once
// no message came for this long.
constexpr uint32_t kCaptureQuietMs = 40;

// A format 0 file of the messages: the tempo at tick 0, channel messages without running status,
// SysEx as F0 events and every other message (clock, song position, time code) as an F7 escape.
// `start_us` is time 0; earlier messages sit at tick 0. Ticks never go backwards.
std::vector<uint8_t> CaptureFileBytes(const std::vector<platform::CapturedMessage>& messages,
                                      uint64_t start_us);

class MidiCaptureFile {
public:
    MidiCaptureFile() = default;
    ~MidiCaptureFile() { Finish(); }
    MidiCaptureFile(const MidiCaptureFile&) = delete;
    MidiCaptureFile& operator=(const MidiCaptureFile&) = delete;

    // Turns the capture tap on and starts the writing thread; writes the (empty) file at once so a
    // path that cannot be written is told at start. False with `error` set when it cannot.
    bool Start(const std::string& path, std::string& error);
    // GUI thread: the first call sets time 0 (`start_us` on the platform's microsecond clock, 0
    // for now); every call marks the song playing.
    void PlayStarted(uint64_t start_us = 0);
    // GUI thread: the file is written again once the Stop's messages are in.
    void Stopped();
    // Takes what is left, writes the file a last time and stops the thread (the tap stays on
    // only while a capture file runs). False when the last write failed.
    bool Finish();
    bool running() const { return thread_.joinable(); }
    const std::string& path() const { return path_; }

private:
    void Run();
    bool Write();

    std::string path_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    bool playing_ = false;
    uint64_t start_us_ = 0;
    // Writer thread's own.
    std::vector<platform::CapturedMessage> messages_;
    bool dirty_ = false;
    uint64_t last_message_us_ = 0;
    bool write_failed_ = false;
};

// One event of an input file: its time from the first Play and the bytes sent.
struct TimedMidiBytes {
    uint64_t time_us = 0;
    std::vector<uint8_t> bytes;
};

// The events of a Standard MIDI File in the order of their times (the tracks merged, file order
// among equal times), timed by the file's tempo map; meta events only move the tempo. Answers
// 0 or the file reader's error code.
int InputFileEvents(const uint8_t* data, size_t size, std::vector<TimedMidiBytes>& out);

class MidiInputFile {
public:
    MidiInputFile() = default;
    ~MidiInputFile() { Finish(); }
    MidiInputFile(const MidiInputFile&) = delete;
    MidiInputFile& operator=(const MidiInputFile&) = delete;

    // Reads the file; false with `error` set when it is missing or not a MIDI file.
    bool Load(const std::string& path, std::string& error);
    // GUI thread: the first call starts the events on their own thread, timed from `start_us` (0:
    // now); later calls do nothing.
    void PlayStarted(uint64_t start_us = 0);
    void Finish();
    size_t events() const { return events_.size(); }
    // Events sent so far (any thread).
    size_t sent() const;

private:
    void Run(uint64_t start_us);

    std::vector<TimedMidiBytes> events_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    bool started_ = false;
    size_t sent_ = 0;
};

// When the song started to play, on the platform's microsecond clock: the engine clock's reference
// (the time its start position played) where the clock runs, else now.
uint64_t EnginePlayStartTime();

// The program's start-up settings: MIZAR_MIDI_CAPTURE names the capture file, MIZAR_MIDI_INPUT
// the input file. Starts what they name and installs the transport's play and stop observers;
// a file that cannot be used is reported on standard error and left out.
void StartMidiFileViews();
// At shutdown, after the ports closed: the capture file's last write.
void StopMidiFileViews();
MidiCaptureFile* CaptureFileView();
MidiInputFile* InputFileView();

} // namespace mizar::midi
