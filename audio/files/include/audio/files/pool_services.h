#pragma once
// Services over the song's audio file pool shared by the audio window and the rest of the
// program: the stereo partner lookups, region corrections (equalising split pairs, rescaling at
// a new rate, colours, use counts) and taking removed entries and deleted regions out of the
// song with the arrange's region events renumbered. Current song, GUI thread.
#include <cstdint>
#include <string>

namespace mizar::song {
struct SongArena;
}

namespace mizar::audio::files {

// The partner when it exists, is online and not removed.
uint8_t* AudioFilePartner(uint8_t* entry);
// The partner when it exists and is online.
uint8_t* AudioFileOnlinePartner(uint8_t* entry);
// The entry itself when stereo, else its partner; null when missing, offline or removed.
uint8_t* AudioFileStereoSource(uint8_t* entry);
// The partner's region of that index, or null.
uint8_t* AudioPartnerRegion(uint8_t* entry, int32_t index);

// The regions' working word (+112): 0 or -1 in every region of the visible entries.
void AudioRegionsClearMark();
void AudioRegionsMarkAll();
// Clamps every region of the entry to its frames; shows the count changed when above 0.
int32_t AudioFileClampRegions(uint8_t* entry);
// The regions of a split pair get the smaller start, length and anchor of the two; the number
// of region pairs changed.
int32_t AudioStereoRegionsEqualise(uint8_t* entry);
// Region starts, lengths and anchors at a new rate (64-bit arithmetic); an old rate of 0 gives
// 0x7FFF0000 everywhere.
void AudioRegionsRescale(uint8_t* entry, int32_t new_rate);
// Sets the entry's (and its partner's) rate with the regions rescaled; 0 takes the rate of the
// last change back.
void AudioFileSetRate(uint8_t* entry, int32_t rate);
// Bits 8 to 14 of the colour word into every selected region of the unfolded entries (and the
// partner's region of that index); the number changed.
int32_t AudioRegionsSetColour(uint16_t colour);
// Every region's use count and its byte at +4 to 0 (fade files too).
void AudioRegionsClearUse();

// Removes the entries marked removed and compacts the regions marked deleted; the arrange's
// region events follow their regions' new numbers, and those of deleted regions and removed
// files go. The number of entries and regions taken out.
int32_t AudioPoolPurgeMarked();

// Deletes the region whose saved number is given (and the partner's of that index) with its
// arrange events; a file left without regions goes with its partner. 1 when deleted.
int32_t AudioRegionDelete(int32_t id, int32_t number);

// Copies the selected entries of another song into the current one (the clipboard's pool
// paste): a file the song already has is not copied and shows an alert; the copies of a split
// pair are linked through the source's partner ids; with `locate` the copies' files are looked
// for at once. 1, or -1 after a failed copy (the copies made before stay).
int32_t AudioPoolPasteFromSong(song::SongArena* source, bool locate);

// 1 when the file system of `folder` has room for `needed` bytes, else 0 after the disk-full
// alert naming what is needed and what is free. A file system that cannot be asked passes.
int32_t AudioDiskSpaceCheck(int64_t needed, const std::string& folder);

// The message a pool change posts to the windows (code, subject); installed by the window side.
using AudioPoolPostFn = void (*)(uint16_t code, int32_t subject);
void SetAudioPoolPost(AudioPoolPostFn fn);
void AudioPoolPost(uint16_t code, int32_t subject);

} // namespace mizar::audio::files
