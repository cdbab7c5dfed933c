#pragma once
// The file services of the audio side: names and their length rules, overview companion files,
// creating an audio file with its header and its whole size reserved, deleting one only when no
// open song uses it, the disk-full alert, and splitting a stereo file into two mono files and
// joining them again through one 200,000-byte buffer. Every helper reports its own failures.
// GUI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/platform/error_reports.h"
#include "app/platform/file_layer.h"
#include "app/platform/handles.h"

namespace mizar::app {

constexpr uint32_t kConversionBufferBytes = 200000;
constexpr size_t kMaxFileNameLength = 31;
constexpr size_t kMaxAudioFileNameLength = 23;
constexpr size_t kMaxPathLength = 127;

constexpr uint32_t TypeCode(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}
constexpr uint32_t kAudioTypeWave = TypeCode("WAVE"), kAudioTypeAiff = TypeCode("AIFF");

// --- Names ---

// True (after the alert) when the path has 128 characters or more.
bool CheckPathLength(const std::string& path);
// True (after the alert) when the name has 32 characters or more.
bool CheckFileNameLength(const std::string& name);
// True when the name is longer than the extension and ends with it, compared without case.
bool NameHasExtension(const std::string& name, const std::string& extension);

// The save dialog as the helpers see it: true with the chosen spec, false on Cancel. The file
// selector installs the real one; `filter` is a pattern such as "*.wav?".
using AudioSaveDialog = std::function<bool(FileSpec& spec, const std::string& filter, const std::string& title)>;
void SetAudioSaveDialog(AudioSaveDialog dialog);
// Runs the save dialog until the chosen name has at most 23 characters; a longer one asks, and Ok
// cuts it to 23 and shows the dialog again. False on Cancel.
bool CheckAudioFileNameLength(FileSpec& spec, int32_t flags, const std::string& title,
                              const std::string& extension);

// The types the audio file dialogs offer: a four-character code, a display name and up to three
// extensions such as ".wav" or "wav".
struct AudioFileType {
    uint32_t code = 0;
    std::string name;
    std::vector<std::string> extensions;
};
struct FileFilter {
    std::string name;
    std::string patterns; // joined by ';'
};
// The name of the entry that lists every type's patterns ("All Files" until set).
void SetAllFilesFilterName(const std::string& name);
// The dialog's filters: for opening (mode 0) with several types first the entry of all patterns,
// then one entry per type. An ".aiff" type is offered with "*.aif" too.
std::vector<FileFilter> AudioFileDialogFilters(const std::vector<AudioFileType>& types, int mode);
// The type whose extension the name carries, else the type at default_index (0 when none).
uint32_t FileTypeOfName(const std::string& name, const std::vector<AudioFileType>& types, size_t default_index);

// The save dialog of audio files in the remembered save folder, titled `title` ("Save Audio
// File(s) as" when empty; the WAVE type alone when no types are given), shown again while the
// path is too long. A name carrying a type's extension takes that type, else the filter's type
// (the first when out of range) sets its extension on the name. False on Cancel.
bool AskSaveAudioFiles(FileSpec& spec, int32_t& type_index, const std::vector<AudioFileType>& types,
                       const std::string& title);

// --- Creating and deleting ---

// Cuts the file to 0 and then sets the size, so the whole size is newly reserved on disk.
int32_t FileResize(FileRef ref, int64_t size);
// Creates the file with its header and room for the frames; an existing file is replaced after a
// question (none with no_ask). On failure the file is closed and deleted and the error answered;
// -128 when the question was cancelled.
int32_t FileCreateAudio(const FileSpec& spec, FileRef& ref_out, int32_t frames, uint32_t rate, uint32_t type,
                        bool no_ask, int32_t bits, int32_t channels, int32_t* header_length_out = nullptr);
int32_t FileCreateSized(const FileSpec& spec, int64_t size, FileRef& ref_out);
// Deletes the file and its overview unless an open song uses it (then the alert and -47).
int32_t DeleteAudioFileIfUnused(const FileSpec& spec);
// "Not enough space on disk" naming the file system of `folder` and what could not be done.
void ShowDiskFullAlert(const std::string& folder, const std::string& detail);
// The mount point of the file system holding `path`, as the alerts name it.
std::string DriveNameOf(const std::string& path);

// Grows an audio file by extra_bytes, reserved on disk; a full disk restores the old size and
// alerts naming the file. `mark_changed` tells the entry its file changed.
int32_t EnlargeAudioFile(FileRef ref, const FileSpec& spec, uint32_t extra_bytes,
                         const std::function<void()>& mark_changed = {});
// Shortens the file by `bytes`, never below 0.
int32_t ShrinkAudioFile(FileRef ref, uint32_t bytes, const std::function<void()>& mark_changed = {});

// Creates the mixdown file (and the right half of a split pair when `right` is given) with its
// header and size reserved; a type without a header comes back as 'Sd2f'. An existing file asks
// Abort, Replace or New Name. -128 on Abort, Cancel or a full disk (after its alert).
constexpr uint32_t kAudioTypeHeaderless = TypeCode("Sd2f");
int32_t AskMixdownFileName(FileSpec& spec, FileSpec* right, FileRef& ref_out, FileRef* right_ref_out, int32_t frames,
                           uint32_t rate, uint32_t& type, int32_t bits, int32_t channels);

// --- Overview companion files ---

// A handle of the companion file accepted only when its first word is the sample count and its
// second 0; a file that fails is deleted. Null when there is none.
Handle OpenOverviewFile(const FileSpec& spec, uint32_t sample_count);
// Replaces the companion file with the first `overview_bytes` bytes of the handle, its first two
// words set to the sample count and 0.
int32_t WriteOverviewFile(const FileSpec& spec, Handle handle, uint32_t sample_count, uint32_t overview_bytes);

// --- Stereo conversion ---

// What the conversion needs of an audio file entry.
struct AudioFileLayout {
    uint32_t type = kAudioTypeWave;
    int32_t channels = 2;
    int32_t bits = 16;
    uint32_t rate = 44100;
    uint32_t data_offset = 0; // the header bytes before the sample data
    uint32_t frames = 0;
};

void InterleaveFrames(uint8_t* dest, const uint8_t* left, const uint8_t* right, int32_t frames, int32_t bits);
void DeinterleaveFrames(const uint8_t* source, uint8_t* left, uint8_t* right, int32_t frames, int32_t bits);
// A locked 200,000-byte handle (overview caches freed first) and the block size in bytes: four
// times the whole frames that fit in 50,000 bytes.
int32_t ConversionBuffer(Handle& handle_out, uint32_t& block_out, int32_t bits);

// 1 done, 0 left as it is (the mono files existed and were kept), -1 failed (both new files
// deleted). Only 2-channel WAVE and AIFF files. The mono files carry the source's header bytes,
// rewritten as mono when the header writer gives a header of the same length.
int32_t SplitStereoFile(const AudioFileLayout& entry, const FileSpec& source, const FileSpec& left,
                        const FileSpec& right);
// Joins a split pair into a stereo WAVE file named after the left file, in its folder (or the
// record folder after the user agrees when that volume is full or write-protected). dest_out
// receives the target. True on success.
bool JoinSplitStereoFile(const AudioFileLayout& left_layout, const FileSpec& left, const FileSpec& right,
                         FileSpec* dest_out);

// The writer the conversions go through; tests put a failing one in to stand for a full disk.
using ConversionWriter = std::function<int32_t(FileRef, const void*, int64_t, uint32_t)>;
void SetConversionWriter(ConversionWriter writer);

} // namespace mizar::app
