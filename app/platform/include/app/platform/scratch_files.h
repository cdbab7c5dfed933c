#pragma once
// The sample editor's five scratch files: the clipboard pair ("MizClip1"/"MizClip2"), the undo pair
// ("MizUndo1"/"MizUndo2") and one temporary file ("MizTemp1"). They live in a folder of their own
// that only the user may enter (mode 0700, checked to be the user's own and not a link; one below it
// for each running program), inside the
// audio driver's record folder or else the settings folder, and each is created afresh with
// O_EXCL|O_NOFOLLOW, so another user can neither read them nor plant a link in their place.
// GUI thread only.
#include <cstdint>
#include <string>

#include "app/platform/file_layer.h"

namespace mizar::app {

enum class ScratchSlot : int { ClipCurrent = 0, ClipOther, UndoCurrent, UndoOther, Temp, Count };

// The private folder (ends in '/'), created when missing; empty when no folder could be made safe.
std::string ScratchFolder();
const FileSpec& ScratchSpec(ScratchSlot slot);
FileRef ScratchRef(ScratchSlot slot);

// Swaps current and other of both pairs, toggling the last digit of the four names.
void SwapSampleEditTempFiles();

int32_t UndoFileCreate(int64_t size);
int32_t UndoFileReadAt(void* buffer, int64_t offset, uint32_t count);
int32_t UndoFileWriteAt(const void* data, int64_t offset, uint32_t count);
uint32_t UndoFileLength();
uint32_t UndoFileOtherLength();
void UndoFileDiscard(); // the current, then the other undo file
void UndoFileOtherDiscard();

int32_t ClipFileCreate(int64_t size);
int32_t ClipFilesCreate(int64_t size, bool stereo);
int32_t ClipFileWriteAt(const void* data, int64_t offset, uint32_t count);
// Frames of the clipboard at `bits`: its own width read directly, another one converted through
// the audio files' sample conversion; -1 without a clipboard or a conversion for the widths.
int32_t ClipFileReadFrames(void* dest, int32_t frame_offset, int32_t frames, int32_t bits);
uint32_t ClipFileLength();
uint32_t ClipFileOtherLength();
FileRef ClipFileRef();
FileRef ClipFileRefOther();
int32_t ClipFileBits();
// The depth of the samples in the clipboard files (16 when they are created).
void ClipFileSetBits(int32_t bits);
// The other clipboard slot refers to the current file (a mono copy shown as both halves).
void ClipFileShareAsOther();
// Drops the other slot when it only repeats the current file.
void ClipFileForgetDuplicate();
void ClipFileDiscard();
void ClipFileOtherDiscard();
void ClipFilesDiscardAll(); // both clipboard files and both undo files
// -1 (after the alert) when both clipboard files differ by more than `tolerance` bytes; else the
// longer one is cut to the shorter and 0.
int32_t CheckStereoClipSizes(uint32_t tolerance);

int32_t TempFileCreate(int64_t size);
int32_t TempFileWriteAt(const void* data, int64_t offset, uint32_t count);
int32_t TempFileReadAt(void* buffer, int64_t offset, uint32_t count); // -1 without a temporary file
void TempFileDiscard();

// Closes and deletes all five (at the program's end).
void ScratchFilesCloseAll();

uint32_t FileLengthOrZero(FileRef ref);

} // namespace mizar::app
