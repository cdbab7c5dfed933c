#include "audio/files/pool_lifecycle.h"

#include "audio/engine/play_segments.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "audio/files/wave_player.h"
#include "audio/files/wave_slot.h"
#include "audio/mixer/config/config_block.h"
#include "song/file/song_file.h"

namespace mizar::audio::files {

void AudioPoolAfterLoad(bool from_file, const std::string& file_name) {
    AudioPoolResetRunTime();
    // Every file is found, opened and read again, its overview loaded; one batch for the song.
    AudioPoolLocateAll(from_file ? song::file::FileState().reading_path : std::string());
    config::AudioConfigCheckAfterLoad(from_file, file_name.c_str());
    AudioPoolRegionsEdited();
    // The song's key assignments go to a wave player that is running.
    if (WavePlayerOpen()) WavePlayerReloadAll();
}

void AudioPoolUndoRestored() {
    AudioPoolRegionsEdited();
}

void AudioPoolRegionsEdited() {
    AudioOrganizeRequest().fetch_or(1);
}

} // namespace mizar::audio::files
