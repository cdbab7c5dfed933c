#pragma once
// The tempo interpreter: taps count in and set a starting tempo, then, while the song runs, each
// tap nudges the song tempo toward the player's timing. The engine calls it on the thread that
// reads the input, through the host it installs; the window edits the settings.
#include <cstdint>

namespace mizar::midifunctions {

struct TempoInterpreterSettings {
    uint8_t tap_step = 3;      // index into the reclock step table: a quarter note
    int32_t window_ticks = 0;  // 0: every tap counts
    uint8_t response = 0;      // a tick of deviation corrects 2^(response + 4) tempo units
    uint8_t max_change = 250;  // 0-250: at most max_change x 1000 tempo units per tap (0.1 bpm steps)
    uint8_t count_in = 0;      // count-in taps
    uint8_t options = 0;       // bit 0 smoothing, bit 1 tempo recording
    uint8_t pre = 0, post = 0; // the last tap's indicators: 135 after its grid point, 71 before
};
constexpr uint8_t kInterpreterSmoothing = 0x01, kInterpreterRecording = 0x02;
constexpr uint8_t kTapAfterGrid = 135, kTapBeforeGrid = 71;

// The settings are song bytes, saved with the song, in SongHeader bytes nothing else uses: tap step,
// window (le16), response, largest change, count-in, options, Pre, Post, and a mark that says they
// were stored (without it, in an older or a new song, the defaults hold). The engine thread reads
// them and writes Pre and Post while the window edits the rest, so each byte is an atomic access.
constexpr uint32_t kInterpreterHeader = 1064;
constexpr uint32_t kInterpreterHeaderSize = 10;
TempoInterpreterSettings LoadInterpreterSettings(const uint8_t* header);
// Everything but Pre and Post, which only the taps write.
void StoreInterpreterSettings(uint8_t* header, const TempoInterpreterSettings& settings);

// What the interpreter needs of the engine.
struct TempoInterpreterHost {
    uint8_t* (*header)() = nullptr; // the song's header bytes (the settings); null: no song, no tap
    uint32_t (*now_ms)() = nullptr;
    int32_t (*position)() = nullptr; // the song position, its clock advanced (SongPosition)
    int32_t (*tempo)() = nullptr;    // the song tempo (bpm x 10,000)
    // Sets the tempo; `record` asks for a tempo event when the song is recording.
    void (*set_tempo)(int32_t tempo, bool record) = nullptr;
    void (*start_playback)() = nullptr;
    void (*rebase_clock)() = nullptr;
    // The ticks of `ticks` lasting `ms` milliseconds as a tempo (bpm x 10,000); 0 when none.
    int32_t (*tempo_for)(int64_t ticks, int64_t ms) = nullptr;
};

struct TempoInterpreterState {
    bool running = false;
    int count_left = 0; // count-in taps still to come; 0: no count-in running
    uint32_t first_tap_ms = 0, deadline_ms = 0;
    int32_t reference = 0;
    int32_t expected = -1; // the next grid point expected, -1: none
    int32_t offset = 0;
};

TempoInterpreterState& InterpreterState();
TempoInterpreterHost& InterpreterHost();
void ResetTempoInterpreter();

// One tap: a note-on's velocity (0 is no tap), or a key's (velocity -1), read with the settings of
// the host's song.
void TempoInterpreterTap(int velocity);
// The tempo a count-in of `taps` taps of `step_ticks` over `ms` gives, or 0 outside 5 to 999.9999 bpm.
int32_t CountInTempo(int taps, int32_t step_ticks, int64_t ms, int32_t (*tempo_for)(int64_t, int64_t));
// "Max. Tempo Change" as its field draws it: value / 10 with one decimal.
const char* MaxTempoChangeText(uint8_t value, char out[8]);

} // namespace mizar::midifunctions
