#pragma once
// A host for the interchange library inside the test executable: its own RE_MizarFun hands out a
// table whose slots answer from a small model of a song (audio file entries with their samples,
// play segments, driver channel states, the root folder's tracks with their objects), log the
// alerts and progress texts, and answer the save dialog with a chosen path.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/documents.h"
#include "audio/engine/driver_slots.h"
#include "interchange/host_table.h"
#include "song/arena.h"

namespace mizar::interchange::test {

struct FakeEntry {
    std::vector<uint8_t> bytes;
    std::vector<std::vector<int32_t>> samples; // per channel, at the file's depth (float: its bits)
    app::FileSpec spec;
    bool open = false;
};

// What the OpenTL import built through slots 120 and 169.
struct FakeImportedTrack {
    int32_t place, channel;
    std::string name;
};
struct FakeImportedRegion {
    int32_t track;
    std::string path, name;
    int64_t start, length, at;
    int32_t fade_in, fade_out;
    int32_t fade_out_kind = 0;
};

struct FakeHost {
    std::vector<FakeEntry> entries; // id = index
    std::vector<ExportSegment> segments;
    std::map<std::pair<int32_t, int32_t>, std::unique_ptr<audio::AudioChannelState>> channels;
    std::vector<uint8_t> song_block;
    song::SongArena arena;
    song::SongArena* current = nullptr;
    std::map<int32_t, std::vector<uint8_t>> objects;        // by number
    std::map<const uint8_t*, std::vector<uint8_t>> configs; // by object
    std::map<const uint8_t*, std::string> track_names;      // by track record
    int32_t rate = 48000, changed = 0;
    app::DocumentRecord document;
    app::DocumentRecord* document_ptr = &document;
    std::vector<std::string> alerts, progress;
    std::vector<int32_t> answers; // buttons for the next alerts, then the default
    std::string save_path;        // empty: the dialog is cancelled
    std::string proposed_name;    // what the dialog was preset with
    bool throw_in_walk = false;
    // A segment the region walk hands out only from its `late_from`-th walk on (1 the first).
    ExportSegment late;
    int32_t late_from = 0, walks = 0;
    int32_t open_files = 0;
    int32_t splits = 0; // split halves made by slot 106
    std::vector<FakeImportedTrack> imported_tracks;
    std::vector<FakeImportedRegion> imported_regions;
    std::string open_path;                // the open dialog's answer; empty: cancelled
    std::vector<std::string> open_titles; // every open dialog's title
    bool no_converter = false;            // slot 237 makes no converter
    int64_t smpte_start = 0;              // slot 174's answer
    int64_t smpte_set = -1;               // what slot 181 was given, -1 when not called
    std::string song_named;               // what slot 220 was given
};
FakeHost& Fake();
// A fresh model (the table stays the same).
void FakeReset();
const HostServiceTableView* FakeTable();

// Adds an entry and answers its id. Samples default to a ramp per channel.
int32_t AddEntry(const std::string& name, int32_t channels, int32_t bits, int32_t rate, int32_t frames,
                 const std::string& path = "/audio/");
void SetPartner(int32_t id, int32_t partner, bool right_half);
// A track channel state: stereo (mode byte), or mono with a partner state for a pair.
audio::AudioChannelState* AddChannel(int32_t family, int32_t index, bool stereo, int32_t stereo_mode = 1,
                                     int32_t pan = -1);
void PairChannels(int32_t family, int32_t left, int32_t right);
// A root-folder track playing through (family, index), with an object name and a track name.
void AddTrack(int32_t family, int32_t index, const std::string& object_name, const std::string& track_name);
void AddSegment(int32_t start, int32_t length, int32_t file_id, int32_t offset, int32_t family,
                int32_t channel, int32_t side);

} // namespace mizar::interchange::test
