#pragma once
// Standard MIDI File import: a file's tracks become sequences on the tracks of a new song's root
// folder, with the tempo list, time and key signatures, texts, SysEx and an instrument per MIDI
// channel. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "song/arena.h"

namespace mizar::midifunctions {

// What the import calls in neighbouring subsystems; a null entry does the least of its own.
struct SmfImportHooks {
    // Environment import before reading (mode 0 ask, 1 keep the new environment, 2 copy the
    // current song's); null keeps the new environment.
    void (*environment_import)(int mode, song::SongArena* previous) = nullptr;
    // Score text coding: raw bytes to the 7-bit coded text; null uses ScoreTextEncodeDefault.
    std::string (*score_text_encode)(const std::string& raw) = nullptr;
    // Markers: a marker with `text` at `position` in the current song; null drops markers.
    void (*create_marker)(int32_t position, const std::string& text) = nullptr;
    // After an import with score texts.
    void (*refresh_score_text_styles)() = nullptr;
    // Each track's instrument adopts the first program change and bank select of its sequence.
    void (*adopt_track_programs)(int32_t folder) = nullptr;
    // The output port (from 1) of each instrument the import makes, so its notes leave the
    // program; null, or an answer of 0, leaves the instrument without a port.
    int (*new_instrument_port)() = nullptr;
};
SmfImportHooks& SmfImportServices();

// 7-bit text coding: 0x01 x stands for x | 0x80, 0x02 x for the control bytes 1 and 2.
std::string ScoreTextEncodeDefault(const std::string& raw);
std::string ScoreTextDecodeDefault(const std::string& coded);

// Reads a Standard MIDI File into the current song (an empty song with its root folder). Answers
// 0 or above on success, or the reader's negative result (SmfParse's codes, -8).
int SmfReadFile(const uint8_t* data, size_t size);

// Makes a new song from a Standard MIDI File: 0 success (the new song is current and in *out),
// 1 failure (the alert was shown, the previous current song is current again).
int ImportSongFile(song::SongArena** out, const uint8_t* data, size_t size, int environment_mode);

// The document opener's entry: the song of a ".MID" file on disk, or null after the alert (a file
// that cannot be read shows the file layer's error).
song::SongArena* ImportMidiFileToSong(const std::string& path, std::string* document_name = nullptr);

// Whether `data` begins a Standard MIDI File.
bool IsStandardMidiFile(const uint8_t* data, size_t size);

// The environment object (64 to 128 in steps of 4) that plays a MIDI channel, or -1; channel 16
// (mixed) gives -1.
int32_t FindInstrumentForChannel(int channel);
// The instrument that plays a MIDI channel (0-15) in the current song: the one found, else the
// channel's object 64 + 4 x channel, made when the environment has none; 128 for mixed channels.
int32_t InstrumentObjectForChannel(int channel);
// True when an object 64..128 other than `excluded` has that name (31 characters compared).
bool FindInstrumentByName(int32_t excluded, const char* name);

} // namespace mizar::midifunctions
