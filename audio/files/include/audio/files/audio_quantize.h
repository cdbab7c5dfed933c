#pragma once
// The audio quantize's analysis: half-wave peaks of 16-bit audio as onset records, their
// classification into onsets by a preset (granulation, smooth release, rise check, attack range,
// attack distance, velocity threshold), and the transient finder built on them. GUI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mizar::audio::files {

// Record classes (bit 7: excluded by the user).
enum OnsetClass : uint8_t {
    kOnset = 0,
    kOnsetNotGranular = 1,
    kOnsetRelease = 2,
    kOnsetAttackPart = 4,
    kOnsetQuiet = 8,
    kOnsetNotRising = 16,
    kOnsetExcluded = 0x80,
};

struct OnsetRecord {
    uint8_t cls = 0;
    uint8_t attack = 0; // records back to where the onset's attack starts
    int16_t peak = 0;
    int32_t position = 0; // in samples of the file (or buffer)
};

// Granulation (ms), Attack Range (ms), Smooth Release (%), Velocity Threshold (x 256), rise check,
// and a sixth value the classification does not read.
struct QuantizePreset {
    uint16_t granulation, attack_range, smooth_release, velocity, rise_check, other;
};
constexpr int kQuantizePresetCount = 15, kQuantizeUserPresetFirst = 11;
extern const char* const kQuantizePresetNames[kQuantizePresetCount];
extern const QuantizePreset kQuantizePresets[kQuantizeUserPresetFirst];

// The audio quantize's preferences: the preset chosen, quality, grid, and the four user presets.
struct AudioQuantizeSettings {
    int8_t preset = 1;
    int8_t minimum_quality = 0;
    int16_t quantize = -6; // 1/16 notes
    int16_t time_correction = 0;
    int16_t max_range = 100;
    bool quick_update = false; // a preset chosen classifies at once, not after a pause
    // The values in use when the dialog changed one (a user preset keeps them as well).
    QuantizePreset working = {0, 0, 0, 0, 0, 0};
    bool working_set = false;
    QuantizePreset user[4] = {
        {100, 20, 1, 1, 1, 4}, {100, 20, 1, 1, 1, 4}, {100, 20, 1, 1, 1, 4}, {100, 20, 1, 1, 1, 4}};
};
AudioQuantizeSettings& AudioQuantizeSettingsOf();
QuantizePreset QuantizePresetAt(int number);

// The onset analysis of one channel, carried across blocks.
struct OnsetState {
    int32_t start = 0, length = 0;
    int32_t clip_low = -32767, clip_high = 32767;
    std::vector<OnsetRecord> records;
    int32_t position = 0; // of the next sample
    bool started = false, negative = false, failed = false;
    int32_t extreme = 0, extreme_position = 0, plateau = 0;
};
constexpr size_t kOnsetRecordLimit = 4000000; // beyond it the analysis fails as out of memory
void OnsetBegin(OnsetState& s, int32_t start, int32_t length, int32_t clip_low = -32767,
                int32_t clip_high = 32767);
// Feeds 16-bit samples; false when the list could not grow.
bool OnsetFeed(OnsetState& s, const int16_t* samples, int32_t count);
// The runner's block function over an OnsetState (16-bit samples).
int16_t OnsetBlock(void* samples, int32_t count, void* state, int32_t depth);
// Cuts the list, makes every peak positive, clears classes and appends the end marker; false (the
// list emptied) with fewer than 3 records.
bool OnsetFinish(OnsetState& s);

// Classifies records 1..n-2 (the header and end marker stay) at `rate`; `new_split` runs the
// granulation split again. Answers false when the split reached its depth limit ("difficult").
constexpr int kGranulationDepthLimit = 200;
constexpr const char* kAlertDifficultStructure =
    "[1][Difficult Structure|of Audiodata. May be|selection is too long?][Ok]";
bool OnsetClassify(std::vector<OnsetRecord>& records, const QuantizePreset& preset, int32_t rate,
                   bool new_split);

// Samples after `position` before the first whose sign (negative, or zero and positive) differs.
int32_t HalfWaveRest(int32_t position, const int16_t* samples, int32_t count);

struct TransientRecord {
    int32_t position = 0; // attack start
    uint16_t peak = 0;
    int16_t length = 0; // attack plus the peak's half-wave, at most 32,767
};
int32_t OnsetsToTransients(const std::vector<OnsetRecord>& records, TransientRecord* out, int32_t capacity,
                           const int16_t* samples, int32_t count);
// The transients of a 16-bit buffer with `preset` (the settings' preset when null) at the song's
// rate; at most `capacity` written. -1 after "[1][Out of Memory!][Cancel]".
int32_t AudioFindTransients(const int16_t* samples, int32_t count, TransientRecord* out, int32_t capacity,
                            const QuantizePreset* preset);

// The setting block behind the Factory's parameters that the time stretch hands the transient finder.
constexpr QuantizePreset kFactoryTransientSettings = {100, 20, 7, 1, 1, 4};

// --- The running audio quantize ---

enum AudioQuantizeMode : int32_t { kQuantizeGroove = 0, kQuantizeScore = 1, kQuantizeEngine = 2 };

// A time-correction move: the attack start, its peak and attack length, and where it should land
// (frames of the file). The list ends with {selection end, .., selection end} and {-1, .., -1}.
struct QuantizeMove {
    int32_t source = 0;
    uint16_t peak = 0;
    uint16_t attack = 0;
    int32_t target = 0;
};
// A note the groove template or score conversion makes (song positions, ticks << 8).
struct QuantizeNote {
    int32_t position = 0;
    int32_t length = 0;
    uint8_t pitch = 60;
    uint8_t velocity = 64;
};

// What the layers above install: the dialog, the notices to the windows, the pre-listen while TRY
// is held, the score window and the groove template conversion.
struct AudioQuantizeHooks {
    std::function<bool(int32_t file_id)> open_dialog; // false when it did not open
    std::function<void()> close_dialog;
    std::function<void(int32_t message, int32_t file_id, int32_t value)> post;
    // TRY: `make` done as an undoable step, the song played while the button is held, then undone.
    std::function<void(const std::function<void()>& make)> try_held;
    std::function<void(int32_t sequence)> open_score;
    std::function<bool(int32_t file_id, int32_t region)> open_editor; // the sample editor on a region
};

struct AudioQuantizeState {
    int32_t file_id = -1;
    std::vector<OnsetRecord> records; // the first channel's, in position order
    int32_t start = 0, length = 0;    // the selection analysed
    int32_t event_position = 0;       // the arrange event's song position (0: none)
    int32_t region = -1;              // the region shown when it started
    int32_t mode = kQuantizeGroove;
    bool active = false;
    bool processed = false;    // a time correction ran: processing again asks to undo first
    int64_t reclassify_at = 0; // milliseconds of the platform clock, 0 none pending
    uint16_t granulation = 0;  // of the last split
    std::vector<QuantizeMove> moves;
    std::vector<QuantizeNote> notes;
    int32_t last_sequence = -1; // what the last groove or score conversion made
    AudioQuantizeHooks hooks;
};
AudioQuantizeState& AudioQuantizeOf();
void AudioQuantizeReset(); // keeps the hooks

constexpr const char* kAlertQuantizeNoMemory = "[1][Not enough Memory|to analyse the|whole selection!][Ok]";
constexpr const char* kAlertQuantizeUndoFirst =
    "[1][Undo to previous state|before processing again?][Undo|Process]";
constexpr int32_t kAudioQuantizeMessage = 550;

// Analyses the sample editor's selection and opens the dialog: 1 when the quantize state started.
int32_t AudioQuantizeStart(int32_t mode);
void AudioQuantizeEnd();
// Message 550 (flags: 8 zoom, 16 new analysis, 0x100 analyse again, 1 classify again, 32 with a
// new split, 2/4/64 redraw).
void AudioQuantizeNotify(int32_t file_id, int32_t flags);
// The dialog's Process: 1 when something was made or moved.
int32_t AudioQuantizeProcess();
// TRY: the groove template as an undoable step while the song plays, then undone.
int32_t AudioQuantizeTry();
// The sequence of modes 0 and 1 made from the current classification (the state goes on); its
// number, or -1 when none was made.
int32_t AudioQuantizeMakeSequence();
// The arrange's entry: the editor opened on the region (when asked) and a new analysis posted.
int32_t AudioQuantizeRestart(int32_t file_id, int32_t region, int32_t start, int32_t length,
                             bool open_editor);
// The arrange's Make Groove Template on an audio region launch: the editor opens on the region
// (the launch's song position, plus its folder's offset, remembered) and a new analysis for a
// groove template is asked for (message 550). 1 on success.
int32_t AudioGrooveFromRegion(int32_t file_id, int32_t region, int32_t position, int32_t open_editor);
// Whether the rows below the waveform belong to the shown file.
bool AudioQuantizeShows(int32_t file_id);
// The current preset's values (user presets through the preferences).
QuantizePreset AudioQuantizeCurrentPreset();
// Classifies again with the current preset; `new_split` runs the granulation split again.
void AudioQuantizeClassify(bool new_split);
// Preset values from the dialog: field 0..3 of the current preset (a user preset keeps them).
void AudioQuantizeSetPresetValue(int field, int32_t value);
void AudioQuantizeChoosePreset(int number);
// A pending reclassification that is due (the dialog's pause after choosing a preset), by the
// platform clock's milliseconds (MicrosecondsNow / 1000).
void AudioQuantizeIdle(int64_t now_ms);
// Toggles the exclusion of the onset whose attack starts at `frame`.
bool AudioQuantizeToggleExclusion(int32_t record_index);

// The song position (ticks << 8) at which a frame of the analysed file plays, and back.
int32_t AudioQuantizePositionOfFrame(int32_t frame);
int32_t AudioQuantizeFrameOfPosition(int32_t position);
// The move list for the selection (mode 2); its size less the two end records is the move count.
std::vector<QuantizeMove> AudioQuantizeBuildMoves();
// The notes of modes 0 and 1 (pitch detection in mode 1).
std::vector<QuantizeNote> AudioQuantizeBuildNotes(bool detect_pitch);
// The attack start of record i (its position less the attack).
int32_t OnsetAttackStart(const std::vector<OnsetRecord>& records, size_t i);

// The user presets in the preferences block (48 bytes, four sets of six 16-bit values).
void AudioQuantizeUserPresetsRead();
void AudioQuantizeUserPresetsWrite();

} // namespace mizar::audio::files
