// An audio configuration block from song bytes: byte-order and layout conversion, validation,
// rebuild, the lookups and the fill must stay within the block whatever its sizes, counts and
// offsets say.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/platform/alert.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/strip_choices.h"
#include "environment/env_objects.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song_template.h"

using namespace mizar::audio::config;

// A block this small comes from the allocator's pools instead of fresh pages; the song grows
// when a configuration block (up to 60,000 bytes) needs more.
constexpr uint32_t kSongBytes = 32 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        mizar::environment::InstallEnvironmentSongServices();
        return true;
    }();
    (void)ready;
    if (size < 2) return 0;
    uint8_t mode = data[0];
    data += 1;
    size -= 1;
    mizar::song::ResetSongModel();
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({});
    ResetAudioConfig();
    AudioConfig().driver.slot = [](int, AudioConfigSlotInfo* info) {
        info->present = true;
        info->has_driver = true;
        info->flags = 0xFFFFFFFFu;
        info->capacities[0] = 2;
        info->capacities[2] = 3;
        info->max_sends = info->max_inserts = info->max_eq = 2;
        return true;
    };
    if (!fuzzsong::NewSongFromTemplate(kSongBytes)) return 0;
    constexpr int kFamily = 2;
    int32_t bytes = int32_t(std::min<size_t>(size, 60000)) & ~1;
    if (bytes < 16) return 0;
    if (!mizar::song::SongObjectGetOrCreate(mizar::song::kTableScoreObjects, 32 + 4 * kFamily, bytes))
        return 0;
    uint8_t* b = AudioConfigBlockOfFamily(kFamily);
    if (!b) return 0;
    std::memcpy(b, data, size_t(bytes));
    if (mode & 1) AudioConfigSwapOldLayout(b);
    if (mode & 2) AudioConfigSwapAfterLoad(AudioConfigBlockOfFamily(kFamily));
    if (mode & 4) AudioConfigConvertHeaders(32 + 4 * kFamily, (mode & 8) != 0);
    b = AudioConfigBlockOfFamily(kFamily);
    if (!b) return 0;
    AudioConfigValidate(b);
    AudioConfigRebuildOffsets(b);
    for (int t : {int(kTypeTrack), int(kTypeAux), int(kTypeTrack + kStereo)})
        if (uint8_t* ch = AudioConfigFind(b, nullptr, t, 0)) {
            AudioConfigSubItem(ch, kTypeInsert, 0);
            AudioConfigSubItem(ch, kTypeSend, 1);
        }
    for (int slot = 0; slot < 8; ++slot)
        AudioConfigRecordAtSlot(b, slot);
    // The strip's choice lists walk the block for instrument outputs and channel names.
    for (int t : {int(kTypeTrack), int(kTypeAux), int(kTypeInstrument)})
        if (uint8_t* ch = AudioConfigFind(b, nullptr, t, 0))
            for (AudioStripChoice c :
                 {kChoiceInput, kChoiceOutput, kChoiceEqType, kChoiceDestination, kChoicePlugin}) {
                int32_t lo = 0, hi = 0;
                if (AudioStripChoiceRange(c, b, ch, 0, &lo, &hi))
                    for (int32_t v = lo; v <= std::min(hi, lo + 40); ++v)
                        AudioStripChoiceText(c, b, ch, 0, v, (mode & 128) != 0);
            }
    if (mode & 64) {
        AudioConfigRepairDamaged();
        b = AudioConfigBlockOfFamily(kFamily);
        if (!b) return 0;
    }
    if (mode & 16) AudioConfigRebuild(b);
    if (mode & 32) AudioConfigBlockGetOrCreate(kFamily);
    mizar::song::ResetSongModel();
    return 0;
}
