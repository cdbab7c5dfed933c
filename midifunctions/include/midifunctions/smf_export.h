#pragma once
// Standard MIDI File export at 480 ticks per quarter: a conductor track (tempo, signatures,
// markers) and one track chunk per sequence reached through the selected launches of a folder;
// a single selected sequence gives a format 0 file. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "song/arena.h"

namespace mizar::midifunctions {

constexpr int kSmfCancelled = -128;

struct SmfExportOptions {
    // The preference "'Export MIDI File...' saves single sequences as Format 0".
    bool single_sequence_format0 = true;
    // The most bytes one track chunk may take; a larger track fails the export with -108.
    size_t track_limit = 0xFFFFFFF0u;
};

struct SmfExportHooks {
    // The text of a marker event of the marker list; null writes no markers.
    std::string (*marker_text)(song::Addr marker) = nullptr;
    // Score text coding back to raw bytes; null uses ScoreTextDecodeDefault.
    std::string (*score_text_decode)(const std::string& coded) = nullptr;
};
SmfExportHooks& SmfExportServices();

// The start of the export (bar 1, or whole bars earlier for events before it, after the
// question); answers true to cancel (nothing to write, or the user's answer).
bool SmfCheckUpbeat(int32_t folder, int64_t* start_ticks);

// The file of `folder` (negative: the root folder) in memory. Answers 0, kSmfCancelled, -108
// (out of memory, after its alert) or 1 when no track chunk was written (after its alert).
int SmfBuildFile(int32_t folder, std::vector<uint8_t>& out, const SmfExportOptions& options = {});

// Writes the file; a failed export leaves no partial file and whatever was at `path` before.
// Answers 0, kSmfCancelled, -108, 1 (nothing to write) or the system error number of the write.
int ExportMidiFileTo(const std::string& path, int32_t folder = -1, const SmfExportOptions& options = {});

} // namespace mizar::midifunctions
