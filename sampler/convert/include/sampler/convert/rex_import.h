#pragma once
// REX loops through the outside loop library: reading a loop from a file or the clipboard, its
// description and type check for the file selector, rendering it to an audio file, and turning it
// into a sampler instrument with one zone per slice. GUI thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/platform/file_layer.h"
#include "platform/vendor/rex/rex.h"

namespace mizar::sampler {

class SamplerInstrument;
struct SamplerPluginLink;

// The program's own codes beside the library's: a file or clipboard that could not be read, an
// object that could not be made, a cancelled file selector, no free key.
constexpr int32_t kRexReadFailed = 202, kRexCreateFailed = 205, kRexKeysFull = 667, kRexCancelled = 668;
// Loop files above this size are refused as unreadable rather than read whole into memory.
constexpr int64_t kRexMaxFileBytes = 256 << 20;
// The clipboard format of a loop, and the source name of a loop from it.
constexpr const char* kRexClipboardFormat = "SMUGGLER_REX2";
constexpr const char* kRexClipboardName = "Clipboard Data";
constexpr const char* kRexClipboardLoopName = "ReCycle Loop";
// Pieces of the rendering, and the key and slice marks of zones made from slices.
constexpr int32_t kRexRenderPiece = 32768;
constexpr int32_t kRexFirstKey = 36;
constexpr int32_t kRexLoopBaseNote = 60;
// Numbered names tried before rendering gives up on a free one.
constexpr int32_t kRexMaxNameCounter = 9999;

// What the import asks of the layers around it; null entries answer none.
struct RexHooks {
    // The file selector for REX files: false when cancelled.
    std::function<bool(app::FileSpec& spec)> choose_file;
    // The clipboard's data of a format by name: false when it holds none.
    std::function<bool(const std::string& format, std::vector<uint8_t>& data)> clipboard_data;
    std::function<bool(const std::string& format)> clipboard_has;
    // Puts WAVE data on the clipboard.
    std::function<bool(const std::vector<uint8_t>& wave)> clipboard_set_wave;
    // The folder rendered loops go to (ends in '/'). Null: the ReCycle folder of the record path
    // settings, the song's folder, else the sampler's "ReCycle Audio" data folder.
    std::function<std::string()> target_folder;
    // The song's sample rate and tempo (beats per minute x 10000). Null: the audio engine's.
    std::function<int32_t()> sample_rate;
    std::function<int32_t()> tempo;
    // Keeps the wait cursor turning while a loop is read.
    std::function<void()> busy;
    // The song position snapped to the grid for a new sequence in `folder`. Null: unsnapped.
    std::function<int32_t(int32_t position, int32_t folder)> snap_position;
    // Opens "MIDI Sequence creation", which calls RexSequenceWindowClosed when it closes; false
    // when there is no window (the notes are then written at once with the current factor).
    std::function<bool()> open_sequence_window;
    // Opens "ReCycle file import" over RexArrange(); false when there is no window.
    std::function<bool()> open_arrange_window;
};
RexHooks& RexHooksOf();

// Set while file types are detected: no alert is shown.
extern bool g_rex_quiet;

// The alert of a result code, with "%s" made the library's name; empty for 1..3 and unknown codes.
std::string RexErrorText(int32_t code);
// Shows the code's alert unless quiet or the code is a success.
void RexShowError(int32_t code);

// Reads a loop into a new library object: 1, a library code, 202 or 668. `spec` is filled by the
// file selector when `ask`; `from_clipboard` reads the clipboard's loop instead of a file.
int32_t RexImportLoop(rex::Handle* out, app::FileSpec& spec, bool ask, rex::Info* info, bool show_creator,
                      bool from_clipboard);
int32_t RexOpenFileQuiet(rex::Handle* out, app::FileSpec& spec, bool ask);
void RexDeleteObject(rex::Handle* handle);

// 'REX ', 'REX2' or 'RCSO' by the name's extension (any case), else 0.
uint32_t RexTypeOfName(const std::string& name);
// File type detection: 1 and the type code when the file opens as a loop, else 0 with `error` 0
// (no REX name), -2 (library problem) or -1. `info` receives the loop's information.
int32_t RexFileCheckLoop(const app::FileSpec& spec, uint32_t* type, int32_t* error, rex::Info* info);
// The information line of a loop file: 0 (no text) when the file is not a REX file.
int32_t RexFileDescription(const app::FileSpec& spec, std::string* text);

// The slice records of a loop: 1, or an error shown (unless quiet) and answered.
int32_t RexReadSlices(rex::Handle handle, const rex::Info& info, std::vector<rex::SliceInfo>& slices);
// Every slice rendered: audio[channel][slice] holds the slice's frames. 1, a library code after
// its alert, or 105 after "Out of memory!" (nothing kept).
using RexSliceAudio = std::vector<std::vector<float>>[2];
int32_t RexRenderAllSlices(rex::Handle handle, const rex::Info& info,
                           const std::vector<rex::SliceInfo>& slices, RexSliceAudio& audio);
// The frame a slice at `ppq` starts at when the loop plays at `tempo` (beats per minute x 10000)
// and `rate`.
int64_t RexSliceFrame(int64_t ppq, int32_t tempo, int32_t rate);
int64_t RexSliceFrame(int64_t ppq);
// The loop's length in frames by method (0 slices end to end, 1 at tempo).
int64_t RexLoopFrames(const std::vector<rex::SliceInfo>& slices, int32_t method, int32_t tempo, int32_t rate);
// Frames [start, start + count) of the loop, channel by channel into `out` (cleared first).
void RexPlaceSequential(const RexSliceAudio& audio, const std::vector<rex::SliceInfo>& slices,
                        int32_t channels, int64_t start, int32_t count, float* out[2]);
void RexPlaceAtTempo(const RexSliceAudio& audio, const std::vector<rex::SliceInfo>& slices, int32_t channels,
                     int64_t start, int32_t count, float gain, int32_t tempo, int32_t rate, float* out[2]);
// 1 / the peak of the loop played at tempo when it exceeds full scale, else 1.
float RexLoopGain(const RexSliceAudio& audio, const std::vector<rex::SliceInfo>& slices, int32_t channels,
                  int32_t tempo, int32_t rate);
// Renders the loop into a 16-bit file ('WAVE' ".wav", else ".aif") named `name` in `target`'s
// folder; a file of that name with the same audio is reused, else a counter goes before the
// extension. `target` receives the file. 1, or 0 on failure.
int32_t RexRenderLoopToFile(rex::Handle handle, const rex::Info& info,
                            const std::vector<rex::SliceInfo>& slices, uint32_t type, app::FileSpec& target,
                            const std::string& name, int32_t method);
// Velocity sources (largest square root of a sample's magnitude) per slice and channel: 1, or 0
// after "Error in Render Slice".
int32_t RexSliceVelocities(rex::Handle handle, const rex::Info& info,
                           const std::vector<rex::SliceInfo>& slices, std::vector<float> velocities[2]);
// A velocity source as a velocity 1..127.
int32_t RexVelocity(float source);
// The next free key from 36 upward for each slice: 1, or 667 after the alert.
int32_t RexAssignKeys(int32_t slices, const SamplerInstrument* in, std::vector<int32_t>& keys);

// Makes or extends an instrument from a loop (mode 0 "Extract sequence", 1 "Slice Loop"): 1, or
// -1 after an alert. `settings` null with `in` given: `in` is the instrument built.
int32_t RexImportToInstrument(SamplerPluginLink* settings, SamplerInstrument* in, const app::FileSpec* file,
                              bool add_to_current, bool from_clipboard, int32_t mode);

// MIDI sequences of slices: one note record per slice (position and length in ticks, the key,
// the velocity 1..127 or 0 for none).
struct RexNote {
    int32_t position = 0, length = 0, key = 0, velocity = 0;
};
struct RexSequenceState {
    std::vector<RexNote> notes;
    int32_t sequence = -1; // the sequence the notes go into, -1 none
    bool window_open = false;
};
RexSequenceState& RexSequences();
// "Velocity Factor" in percent (-100..100), 0 at program start.
extern int32_t g_rex_velocity_factor;
// A note's velocity under the factor; never 0, which would end the note.
int32_t RexNoteVelocity(int32_t velocity, int32_t factor);
// A sequence of the loop's length on the current track at the snapped song position, named after
// the loop, with one note per slice on its key: the sequence number, or -1.
int32_t RexCreateMidiSequence(const rex::Info& info, const std::vector<rex::SliceInfo>& slices,
                              const std::vector<float> (&velocities)[2], const std::vector<int32_t>& keys,
                              const std::string& name);
// Writes the pending notes into their sequence under `factor`, then compacts and checks it.
int32_t RexWriteNotes(int32_t factor);
void RexSequenceWindowClosed(int32_t factor);
// One sequence per loop group of the instrument (checkOnly: whether it has one).
bool RexExtractSequences(SamplerInstrument* in, bool check_only);

// The arrange import: a loop dropped on an audio track or pasted there from the clipboard.
enum RexFixMethod : int32_t { kRexDontFix = 0, kRexCrossfade = 1, kRexAddTracks = 2, kRexSingleFile = 3 };
constexpr int32_t kRexMaxExtraTracks = 16;
struct RexArrangeOptions {
    int32_t crossfade = 0;    // "Crossfade length" 0..9999
    int32_t extra_tracks = 0; // "Number of additional audio tracks" 0..16
    int32_t method = kRexDontFix;
};
// The one import between the opening of "ReCycle file import" and its closing.
struct RexArrangeState {
    bool active = false;
    rex::Handle handle = 0;
    rex::Info info;
    std::vector<rex::SliceInfo> slices;
    int32_t folder = 0, track = 0, position = 0;
    uint32_t type = 0;
    int32_t needed = 0; // additional tracks the overlaps need
    app::FileSpec file;
    std::string name; // the loop's name without extension
    RexArrangeOptions options;
};
RexArrangeState& RexArrange();
// The choices of the last import, offered again.
RexArrangeOptions& RexArrangeLastOptions();
// How many slices sound at once at most when each starts at its position at `tempo`.
int32_t RexCountOverlaps(const std::vector<rex::SliceInfo>& slices, int32_t tempo, int32_t rate);
// Reads the loop and opens "ReCycle file import" (through the hook; without a window the import
// runs at once with the preselected options): 1, or 0 when nothing was opened (an import already
// open is refused, so its state is never overwritten).
int32_t RexDropOnArrange(const app::FileSpec* file, int32_t folder, int32_t track, int32_t position,
                         bool from_clipboard);
// "OK": the import with these options (1 placed), then the state is freed; "Cancel" only frees it.
int32_t RexArrangeImportRun(const RexArrangeOptions& options);
void RexArrangeImportCancel();

// An audio region on the clipboard as WAVE data: 1, or 0 (a region over 10 MB after its alert).
constexpr int64_t kRexClipboardLimit = 10485760;
int64_t RegionClipboardBytes(const uint8_t* entry, const uint8_t* region);
int32_t CopyRegionToClipboard(uint8_t* entry, int32_t region_index);

// Whether the clipboard holds a loop.
bool RexClipboardHasLoop();
// Releases the library when it was loaded (at program exit).
void RexReleaseLibrary();

// The two characters of key signature `key` (0..14 the major keys Cb..C#, 16..30 the minor keys
// Ab..A#); "  " outside the table.
std::string KeyNameText(int32_t key);

// Installs the loop import behind the sampler's REX hooks.
void RexSupportInstall();

} // namespace mizar::sampler
