#pragma once
// New audio files made from part of another: a region or the whole file copied into a file of
// another type (byte order and depth converted), regions saved as files named after them, and
// new files joining the pool. A failed write never leaves its half-written file. GUI thread only.
#include <cstdint>
#include <string>

#include "app/platform/file_layer.h"

namespace mizar::audio::files {

constexpr const char* kAlertAddToPool = "[1][Add audio file|\"@\"|to list of Audio Window?| ][No|Add]";

// Copies frames [start, start + frames) of the entry's file (open, all channels) into an open
// file at byte `data_offset`, converting to the destination type's byte order and to `bits`
// (0 keeps the entry's). 0, -108 without memory, or the file layer's error.
int32_t AudioCopyFrames(uint8_t* entry, int32_t start, int32_t frames, app::FileRef destination,
                        int64_t data_offset, uint32_t type, int32_t bits);

// Copies a region (the whole file when null) into a new file of `type`. The start extension
// (frames before the region) and the length extension (frames after it) are clipped to the file
// and written back. Unless `use_given_name`, the name is the region's, "." made "_", numbered
// _1, _2 ... until neither it nor the partner's name exists, in the file's folder; `destination`
// receives it. 0, -50 for a bad range or an empty given name, -108 without memory, or the error
// (the destination is then deleted).
int32_t AudioCopyData(uint8_t* entry, uint32_t type, const uint8_t* region, int32_t* start_extension,
                      int32_t* length_extension, app::FileSpec* destination,
                      app::FileSpec* partner_destination, bool use_given_name);

// Appends the entry's side extension (left or right half) to the name cut at 27 characters.
void AppendChannelExtension(std::string& name, const uint8_t* entry);

// Adds the file (and its other half of a split pair, found by name) to the pool, selected alone
// and sorted in; with `show` the audio window shows it. The new id (the partner's through
// `partner_id`), or negative.
int32_t AddAudioFileToPool(const app::FileSpec& spec, uint32_t type, int32_t* partner_id, bool show);

// Writes frames [start, start + length) of the file as a new file of `type` at `spec` (flags bit
// 0: replace without asking). 0 or the error; the disk-full alert names "to save region(s).".
int32_t SaveRegionAsFile(const app::FileSpec& spec, uint32_t type, int32_t file_id, int32_t region_index,
                         int32_t start, int32_t length, int32_t flags, bool add_to_pool);
// The error of the last region save, -128 after a cancel; cleared by the caller.
int32_t& SaveRegionLastError();

// The sample editor's " Save Selection As..." (query 0x100: whether the selection is non-empty)
// and " Save A Copy As...": 1 done, 0 stopped, below 0 an error.
int32_t SaveSelectionAs(int32_t query);
int32_t SaveACopyAs();

} // namespace mizar::audio::files
