// A damaged audio configuration block through the configuration window's table (its rows in the
// three views, titles and cell texts) and the surround values of every row: all reads stay within
// the block whatever its counts, sizes and values say.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/platform/alert.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/surround.h"
#include "audio/mixer/windows/config_window.h"
#include "environment/env_objects.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song_template.h"

using namespace mizar::audio::config;

constexpr uint32_t kSongBytes = 32 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        mizar::environment::InstallEnvironmentSongServices();
        return true;
    }();
    (void)ready;
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    data += 1;
    size -= 1;
    mizar::song::ResetSongModel();
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({});
    ResetAudioConfig();
    if (!fuzzsong::NewSongFromTemplate(kSongBytes)) return 0;
    constexpr int kFamily = 2;
    const int32_t bytes = int32_t(std::min<size_t>(size, 60000)) & ~1;
    if (bytes < 16) return 0;
    if (!mizar::song::SongObjectGetOrCreate(mizar::song::kTableScoreObjects, 32 + 4 * kFamily, bytes))
        return 0;
    uint8_t* b = AudioConfigBlockOfFamily(kFamily);
    if (!b) return 0;
    std::memcpy(b, data, size_t(bytes));
    if (mode & 1) {
        AudioConfigValidate(b);
        AudioConfigRebuildOffsets(b);
    }
    for (int view : {int(kViewAll), int(kViewUsed), int(kViewLabels)}) {
        const ConfigWindowLayout l = AudioConfigWindowLayout(view, b, 0, 0, 12);
        const std::vector<std::string> titles = AudioConfigWindowTitles(view, b);
        (void)titles;
        (void)AudioConfigWindowEmptyText(view, b, l);
        for (const uint8_t* r : l.rows) {
            (void)AudioConfigWindowCells(view, b, r);
            float gains[kSpeakerSlots];
            SurroundGainsOfRecord(gains, r);
            (void)SurroundOutputMaskOf(SurroundValuesOf(r).format, kSpeakerOutputDefaults);
        }
    }
    mizar::song::ResetSongModel();
    return 0;
}
