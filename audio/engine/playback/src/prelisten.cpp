/*
 * Starts and stops the audition of a stretch of a pool file on a chosen driver family and channel.
 * A play request resolves the shared selection to a driver slot, checks that the slot can play the
 * file and that a matching audio object exists, then hands over to AudioPreviewPlay. Several
 * refusals raise an alert naming the cause; the rest just return 0. The selection is read at each
 * call, so a change to it takes effect on the next play or match.
 */
#include "audio/engine/playback/prelisten.h"

#include <string>

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/file_drivers.h"
#include "audio/engine/playback/organize.h"
#include "audio/engine/playback/preview_link.h"
#include "audio/engine/playback/recording.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_services.h"
#include "audio/mixer/config/config_block.h"
#include "platform/core/byteorder.h"

namespace mizar::audio {

namespace {

// Byte offset in an audio object of its driver family, compared with the slot's family below.
constexpr uint32_t kObjFamily = 147;

bool HasTrack(AudioDriverSlot* s, int channel) {
    return s != nullptr && s->driver != nullptr && AudioDriverChannelState(s, kTypeTrack, channel) != nullptr;
}

// The chosen family's slot, else the ASIO family when it has the channel, else the first family
// in chain order that does (as the preview chooses).
AudioDriverSlot* SlotFor(int family, int channel) {
    // An explicit family has no fallback: if its slot lacks the channel the result is null, even
    // when another family could play it.
    if (family >= 0) {
        AudioDriverSlot* s = AudioDriverSlotByFamily(family);
        return HasTrack(s, channel) ? s : nullptr;
    }
    if (AudioDriverSlot* s = AudioDriverSlotByFamily(kFamilyAsio); HasTrack(s, channel)) return s;
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next)
        if (HasTrack(s, channel)) return s;
    return nullptr;
}

} // namespace

// Returns a reference to the one instance, so what a caller writes stays in force for later plays
// and matches.
PrelistenSelection& Prelisten() {
    static PrelistenSelection selection;
    return selection;
}

// Accepts an object on the selected channel, or a stereo track object that begins one channel
// lower. With channel 3 selected, a stereo object at index 2 covers 2 and 3 and matches, while a
// mono one at index 2 does not.
bool PrelistenObjectMatches(const uint8_t* object) {
    if (!object || object[81] != 17) return false;
    const PrelistenSelection& p = Prelisten();
    AudioDriverSlot* slot = SlotFor(p.family, p.channel);
    if (!slot || object[kObjFamily] != slot->family) return false;
    const int32_t index = config::AudioObjectChannelIndex(object);
    if (index == p.channel) return true;
    const uint8_t* record = config::AudioConfigRecordOfObject(object);
    return record && index == p.channel - 1 &&
           platform::le16(record + config::rec::kType) == config::kTypeTrack + config::kStereo;
}

// Returns 1 once the preview runs, else 0. An empty range, an unknown file or a recording in
// progress is refused without an alert.
int AudioPrelistenPlay(int32_t file_id, int32_t start, int32_t end, bool loop, int kind,
                       int32_t position_mode, int32_t output_offset) {
    const PrelistenSelection& p = Prelisten();
    AudioDriverSlot* slot = SlotFor(p.family, p.channel);
    if (!slot || AudioPreferenceWord() != 0x41 || end <= start || Recording().record_state > 0) return 0;
    uint8_t* entry = files::AudioFileById(file_id);
    if (!entry) return 0;
    // A right half of a pair plays the pair from its left half.
    if (kind == kPrelistenPair && entry[files::afe::kSide] == 1)
        if (uint8_t* left = files::AudioFilePartner(entry); left && left != entry) {
            // The id must change together with the entry, because the preview is started by id
            // while the checks below read the entry.
            entry = left;
            file_id = files::AudioFileIdOfEntry(left);
        }
    const std::string family_name = AudioDriverFamilyName(slot->family);
    const int channels = int16_t(platform::le16(entry + files::afe::kChannels));
    const int bits = int16_t(platform::le16(entry + files::afe::kBits));
    // The mask has one bit per family: family 2 needs bit value 4. Files with one channel skip
    // this test.
    const bool interleaved_refused =
        channels == 2 && !(AudioDriversInterleavedMask(nullptr) & (1 << slot->family));
    if (interleaved_refused || AudioFileDriverHandle(slot, entry) == nullptr) {
        // Why the channel cannot play the file, when one of these says it.
        app::FileSpec spec;
        files::AudioFileGetSpec(spec, entry);
        const std::string name = files::AudioFileDisplayName(entry, false), path = spec.path();
        const int32_t drives = AudioDriveFamilyMask(spec.folder);
        // A mask of -1 has every family bit set, so the drive is not to blame. The drive is tested
        // first, and only one alert is shown.
        if (drives != -1 && !(drives & (1 << slot->family))) {
            const std::string drive = app::DriveNameOf(path);
            app::ShowAlertFormatted(
                1, "[1][Audio & & can not|be used to playback|\"@\"|from drive/partition|\"@\"][Ok]",
                {"device", family_name.c_str(), path.c_str(), drive.c_str()});
        } else if (interleaved_refused) {
            app::ShowAlertFormatted(
                1, "[1][\"@\"|is an interleaved stereo file|and can't be played back|thru &.][Ok]",
                {name.c_str(), family_name.c_str()});
        } else if (channels == 1 && !AudioSlotSupportsBits(slot, bits)) {
            app::ShowAlertFormatted(1, "[1][\"@\"|is a % bit file and|can't be played back|thru &.][Ok]",
                                    {name.c_str(), int32_t(bits), family_name.c_str()});
        }
        return 0;
    }
    // The callback gives 1 for a matching object, and a total of 0 means that no object stands for
    // this track and family.
    const int32_t played = config::EnvForEachObject(
        [](uint8_t* object, intptr_t) -> int32_t { return PrelistenObjectMatches(object) ? 1 : 0; }, 0);
    if (!played) {
        // Channels count from 0 but are shown from 1, so channel 0 reads as track 1.
        app::ShowAlertFormatted(
            1, "[1][Please create an audio object|for audio track %|and its device & first.][Ok]",
            {int32_t(p.channel + 1), family_name.c_str()});
        return 0;
    }
    // In position mode 0 the PC AV family plays the range half a second (at 44.1 kHz) further on.
    if (slot->family == kFamilyPcAv && position_mode == 0) output_offset += kPrelistenPcAvLead;
    // Passes the family already resolved, so the preview uses the slot checked above instead of
    // choosing again.
    if (!AudioPreviewPlay(file_id, start, end, p.channel, loop, slot->family, output_offset)) return 0;
    // Must follow the play call: that call may first stop a running preview, which sets the mode
    // back to 0.
    AudioDriversSetPositionMode(position_mode);
    return 1;
}

void AudioPrelistenStop() {
    AudioPreviewStop(); // the position mode goes back to 0 with it
}

} // namespace mizar::audio
