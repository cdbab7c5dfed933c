// A damaged audio configuration block through the configuration window's table (its rows in the
// three views, titles and cell texts), the surround values of every row, the channel strip of an
// audio object on one of its channels drawn offscreen, and the copy of the block into a second
// song: all reads stay within the block whatever its counts, sizes and values say.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/surround.h"
#include "audio/mixer/windows/channel_strip.h"
#include "audio/mixer/windows/config_song_copy.h"
#include "audio/mixer/windows/config_window.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song_template.h"
#include "viewengine/draw/port.h"

using namespace mizar::audio::config;

constexpr uint32_t kSongBytes = 32 * 1024;
constexpr int kStripWidth = 100, kStripHeight = 600;

namespace {

// The strips draw through the drawing layer without a device: every read of the record runs, the
// pixels go nowhere (a toolkit would bring its font cache, which lives to the end).
void ReadyPort() {
    mizar::app::ResetGdi();
    mizar::view::ResetPortLayer();
    mizar::view::PortLayer().window_current = true;
    mizar::view::PortSetPanelRect(mizar::view::RectRecord{0, 0, kStripWidth, kStripHeight});
    mizar::view::PortResetClip();
    mizar::view::Port().drawing = 1;
}

} // namespace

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
    // A strip of an audio object on a channel the fuzzed bytes pick.
    if (mode & 2) {
        ReadyPort();
        const int count = std::max<int>(int16_t(mizar::platform::le16(b + hdr::kCount)), 0);
        const int channel = count > 0 ? 1 + (mode >> 4) % count : 1;
        mizar::song::SongArena* s = mizar::song::CurrentSong();
        const mizar::song::Addr slot =
            mizar::environment::EnvCreateObject(mizar::environment::kEnvTypeAudio, -1, -1, 0);
        if (slot) {
            uint8_t* o = s->ptr(mizar::song::ReadU32(s, slot));
            o[147] = kFamily;
            mizar::platform::put_le16(o + 142, uint16_t(channel));
            mizar::platform::put_le16(o + mizar::environment::envobj::kWidth, (mode & 4) ? 61 : kStripWidth);
            const int32_t number = int32_t(slot - mizar::song::TableStart(s, mizar::song::kTableEnvironment));
            (void)StripDraw(0, 0, o, number);
            (void)StripComputeLayout(o);
        }
    }
    // The block copied into another song, as a paste or an undo does.
    if (mode & 8) {
        mizar::song::SongArena* source = mizar::song::CurrentSong();
        mizar::song::SongArena* other = fuzzsong::SecondSongFromTemplate(kSongBytes);
        if (other) {
            (void)AudioConfigCopyFamilyFromSong(source, kFamily, (mode & 16) != 0);
            (void)AudioConfigCopyFamilyFromSong(source, kFamily + 1, false);
            if (uint8_t* copied = AudioConfigBlockOfFamily(kFamily))
                (void)AudioConfigWindowLayout(kViewAll, copied, 0, 0, 12);
        }
    }
    mizar::song::ResetSongModel();
    return 0;
}
