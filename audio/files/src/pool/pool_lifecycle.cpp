#include "audio/files/pool_lifecycle.h"

#include "audio/engine/play_segments.h"
#include "audio/files/file_formats.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "audio/files/wave_player.h"
#include "audio/files/wave_slot.h"
#include "audio/mixer/config/config_block.h"
#include "platform/core/byteorder.h"
#include "song/file/song_file.h"

namespace mizar::audio::files {

using platform::le16;

void AudioPoolAfterLoad(bool from_file, const std::string& file_name) {
    AudioPoolResetRunTime();
    // Every file is found, opened and read again, its overview loaded; one batch for the song.
    AudioPoolLocateAll(from_file ? song::file::FileState().reading_path : std::string());
    config::AudioConfigCheckAfterLoad(from_file, file_name.c_str());
    AudioPoolRegionsEdited();
    // The song's key assignments go to a wave player that is running.
    if (WavePlayerOpen()) WavePlayerReloadAll();
}

int32_t AudioPoolReload() {
    for (uint32_t id = 0; id < AudioFileTableSize() && id <= 0x7FFC; id += 4)
        if (uint8_t* e = AudioFileById(int32_t(id))) {
            // The reset forgets the file reference and the overview: neither may stay behind.
            if (int16_t(le16(e + afe::kFileRef)) > 0) AudioFileClose(e);
            OverviewDisposeEntry(e);
        }
    AudioPoolResetRunTime();
    const int32_t found = AudioPoolLocateAll(std::string());
    for (uint32_t id = 0; id < AudioFileTableSize() && id <= 0x7FFC; id += 4)
        if (uint8_t* e = AudioFileById(int32_t(id))) e[afe::kFlags] |= 0x40;
    AudioPoolRegionsEdited();
    return found;
}

void AudioPoolUndoRestored() {
    AudioPoolRegionsEdited();
}

void AudioPoolRegionsEdited() {
    AudioOrganizeRequest().fetch_or(1);
}

} // namespace mizar::audio::files
