#include "audio/files/pool_lifecycle.h"

#include "audio/engine/play_segments.h"
#include "audio/files/pool_entry.h"
#include "audio/mixer/config/config_block.h"

namespace mizar::audio::files {

void AudioPoolAfterLoad(bool from_file, const std::string& file_name) {
    AudioPoolResetRunTime();
    config::AudioConfigCheckAfterLoad(from_file, file_name.c_str());
    AudioPoolRegionsEdited();
}

void AudioPoolUndoRestored() {
    AudioPoolRegionsEdited();
}

void AudioPoolRegionsEdited() {
    AudioOrganizeRequest().fetch_or(1);
}

} // namespace mizar::audio::files
