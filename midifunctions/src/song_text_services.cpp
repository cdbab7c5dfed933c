// General MIDI program names and the marker services of the MIDI file import and export.
#include "midifunctions/song_text_services.h"

#include "midifunctions/smf_export.h"
#include "midifunctions/smf_import.h"
#include "midifunctions/sound_sets.h"
#include "song/event_texts.h"
#include "song/markers.h"

namespace mizar::midifunctions {

namespace {

void create_marker(int32_t position, const std::string& text) {
    song::CreateMarker(position, -1, text.c_str(), false, 0);
}

std::string marker_text(song::Addr marker) {
    return song::MarkerText(marker);
}

} // namespace

std::string GmProgramName(int program) {
    return TableName(GMNames(), program);
}

void InstallSongTextServices() {
    song::EventTexts().program_name = GmProgramName;
    SmfImportServices().create_marker = create_marker;
    SmfExportServices().marker_text = marker_text;
}

} // namespace mizar::midifunctions
