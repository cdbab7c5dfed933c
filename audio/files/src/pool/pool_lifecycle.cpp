#include "audio/files/pool_lifecycle.h"

#include "app/platform/alert.h"
#include "audio/engine/play_segments.h"
#include "audio/files/background_jobs.h"
#include "audio/files/file_formats.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "audio/files/pool_services.h"
#include "audio/files/wave_player.h"
#include "audio/files/wave_slot.h"
#include "audio/mixer/config/config_block.h"
#include "platform/core/byteorder.h"
#include "song/file/song_file.h"

namespace mizar::audio::files {

using platform::le16;

namespace {

template <class Fn> void each_entry(Fn fn) {
    for (uint32_t id = 0; id < AudioFileTableSize() && id <= 0x7FFC; id += 4)
        if (uint8_t* e = AudioFileById(int32_t(id))) fn(e, int32_t(id));
}

} // namespace

void AudioPoolAfterLoad(bool from_file, const std::string& file_name) {
    AudioPoolResetRunTime();
    // A split pair plays its regions side by side: any that came apart are made equal again.
    int32_t equalised = 0;
    each_entry([&](uint8_t* e, int32_t) {
        if (int32_t(platform::le32(e + afe::kPartner)) > 0 && e[afe::kSide] == 0)
            equalised += AudioStereoRegionsEqualise(e);
    });
    if (equalised > 0)
        app::ShowAlertFormatted(1, "[1][% unequal stereo|regions corrected!][Ok]", {equalised});
    // Every file is found, opened and read again, its overview loaded; one batch for the song.
    AudioPoolLocateAll(from_file ? song::file::FileState().reading_path : std::string());
    config::AudioConfigCheckAfterLoad(from_file, file_name.c_str());
    AudioPoolRegionsEdited();
    // The song's key assignments go to a wave player that is running.
    if (WavePlayerOpen()) WavePlayerReloadAll();
}

void AudioSaveOverviews() {
    each_entry([](uint8_t* e, int32_t) { OverviewSaveIfChanged(e); });
}

void AudioPoolReleaseOverviews() {
    each_entry([](uint8_t* e, int32_t id) {
        // A pass still building the overview is finished or aborted first: a partial one is never saved.
        if (e[afe::kFlags] & afe::kFlagBackground) BackgroundJobsAskForEntry(e, id);
        if (!(e = AudioFileById(id))) return;
        OverviewSaveIfChanged(e);
        OverviewDisposeEntry(e);
    });
}

int32_t AudioPoolReload() {
    // The reset forgets the file references and the overviews: neither may stay behind.
    AudioPoolReleaseOverviews();
    each_entry([](uint8_t* e, int32_t) {
        if (int16_t(le16(e + afe::kFileRef)) > 0) AudioFileClose(e);
    });
    AudioPoolResetRunTime();
    const int32_t found = AudioPoolLocateAll(std::string());
    // Every file goes to the drivers again.
    each_entry([](uint8_t* e, int32_t) { e[afe::kFlags] |= 0x40; });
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
