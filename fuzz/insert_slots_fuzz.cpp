// A stored insert-slot record from song bytes: what its field shows, the range its menu offers,
// a move to another channel, and on the driver side the check, the insert it makes and the
// exchange of its settings in both directions must stay within the record.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/insert_slots.h"
#include "audio/engine/plugin_interface.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/insert_slots.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"
#include "song_template.h"

using namespace mizar::audio;
using namespace mizar::audio::config;

namespace {

// Builds a song with one track and one bus for a single driver family, stores the input as the
// track's insert record, and runs the song side and then the driver side over it. A stub driver
// and plug-in stand behind the slot, so creating an insert and exchanging its settings need no
// real plug-in. Records live in the family's config block, and pointers into it are looked up
// again after steps that may change it. The first input byte chooses the optional steps.
constexpr int kFamily = 9;
constexpr uint32_t kSongBytes = 64 * 1024;

class FuzzPlugin : public PluginInterface {
public:
    int32_t CanDo(int32_t selector) override { return selector == 515 ? 6 : selector == 517 ? 3 : 0; }
    int32_t AcceptsChannels(int16_t in, int16_t out) override { return in <= 2 && out <= 2; }
    int32_t ParameterSteps(int16_t) override { return 100; }
    int32_t GetParameter(int16_t i) override { return i; }
    // Hands out a pointer to the plug-in's own array, so the chunk is valid only as long as the
    // plug-in and the caller must not free it.
    int32_t GetChunk(void** data) override {
        *data = chunk;
        return int32_t(sizeof chunk);
    }
    int32_t SetChunk(const void* data, int32_t size) override {
        // The host hands no more than the record holds: read it all.
        volatile uint8_t sum = 0;
        for (int32_t i = 0; i < size; ++i)
            sum = uint8_t(sum + static_cast<const uint8_t*>(data)[i]);
        return 0;
    }
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}
    uint8_t chunk[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
};

// Plug-ins leave this driver by new, through either create method, and come back by delete through
// the matching release method.
class FuzzDriver : public AudioDriver {
public:
    int32_t Query(int16_t selector) override { return selector == 15 ? 3 : 0; }
    PluginInterface* CreatePlugin(int32_t) override { return new FuzzPlugin; }
    int32_t DeletePlugin(PluginInterface* p) override {
        delete p;
        return 0;
    }
    int32_t CreatePluginInstance(PluginInterface** out, int32_t, int16_t, int16_t) override {
        *out = new FuzzPlugin;
        return 0;
    }
    int32_t ReleasePluginInstance(PluginInterface* p) override {
        delete p;
        return 0;
    }
    int32_t AttachToChannel(PluginInterface*, int16_t, int16_t, int16_t) override { return 0; }
};

// Stores a record of the given type under owner, or under the block itself when owner is null.
// size counts the head, so bytes must hold size - kHeadSize bytes. The buffer is never smaller
// than the type's own record size, and without bytes the record keeps its initial contents.
uint8_t* Put(int type, int index, uint8_t* owner, const uint8_t* bytes = nullptr, size_t size = 0) {
    uint8_t* b = AudioConfigBlockOfFamily(kFamily);
    std::vector<uint8_t> r(std::max<size_t>(size_t(AudioConfigRecordSizeOfType(type)), size), 0);
    AudioConfigRecordInit(b, r.data(), type, index);
    if (bytes) {
        std::memcpy(r.data() + rec::kHeadSize, bytes, size - rec::kHeadSize);
        // Written after the init call so that the length in the record's first four bytes is that
        // of the input, not the type's default.
        mizar::platform::put_le32(r.data(), uint32_t(size));
    }
    return AudioConfigPutRecord(b, owner ? owner : b, r.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        mizar::environment::InstallEnvironmentSongServices();
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    // Bit 0 applies the config to the slot, bit 1 runs the first exchange, and bit 2 is the last
    // argument of the move. A mode of 5 applies, skips that exchange and moves with true.
    const uint8_t mode = data[0];
    ++data;
    --size;
    mizar::song::ResetSongModel();
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({});
    ResetAudioConfig();
    AudioConfigInstall();
    // A local that the slot points to, so both exits reset the slots before it goes out of scope.
    FuzzDriver driver;
    AudioDriverSlotsReset();
    AudioDriverSlotSetDriver(kFamily, &driver);
    AudioDriverSlot* slot = AudioDriverSlotByFamily(kFamily);
    slot->counts[kListTrack] = 1;
    slot->counts[kListBus] = 1;
    AudioChannelStateListAlloc(slot, kListTrack, 1, kRecordSizeTrack, config::kTypeTrack);
    AudioChannelStateListAlloc(slot, kListBus, 1, kRecordSizeBus, config::kTypeBus);
    PluginListsBuild(slot);
    if (!fuzzsong::NewSongFromTemplate(kSongBytes) || !AudioConfigBlockGetOrCreate(kFamily)) {
        AudioDriverSlotsReset();
        return 0;
    }
    uint8_t* track = Put(config::kTypeTrack, 0, nullptr);
    Put(config::kTypeBus, 0, nullptr);
    // The bus was put after the track, so the earlier track pointer is not relied on.
    track = AudioConfigFind(AudioConfigBlockOfFamily(kFamily), nullptr, config::kTypeTrack, 0);
    // With 5000 payload bytes the record takes the first 4000 after its head. A short payload is
    // padded with zeros to at least kFixedSize, so the fixed fields are present.
    const size_t record = std::max<size_t>(rec::kHeadSize + std::min<size_t>(size, 4000), ins::kFixedSize);
    std::vector<uint8_t> bytes(record - rec::kHeadSize, 0);
    std::memcpy(bytes.data(), data, std::min(size, bytes.size()));
    if (track && Put(config::kTypeInsert, 0, track, bytes.data(), record)) {
        track = AudioConfigFind(AudioConfigBlockOfFamily(kFamily), nullptr, config::kTypeTrack, 0);
        InsertFieldDescribe(track, 0);
        // The flag is shared menu state: it is set for the second description only and cleared
        // again, or it would carry over into later calls and runs.
        InsertMenus().building_menu = true;
        InsertFieldDescribe(track, 0);
        InsertMenus().building_menu = false;
        AudioConfigSlotInfo info;
        AudioConfigSlotOf(kFamily, &info);
        int32_t minimum = 0;
        PluginRangeForSlot(info, AudioConfigBlockOfFamily(kFamily), track, &minimum, 0);
        // The driver side over the stored record as it stands.
        uint8_t* stored = AudioConfigFind(AudioConfigBlockOfFamily(kFamily), track, config::kTypeInsert, 0);
        if (stored) {
            AudioChannelState* state = AudioDriverChannelState(slot, config::kTypeTrack, 0);
            if (InsertRecord* r = InsertSetPlugin(state, nullptr, nullptr, stored, stored)) {
                if (mode & 1) SlotApplyInsertConfig(slot);
                // Applying the config may have changed the block, so the record is found again,
                // and a null result skips the exchange.
                stored = AudioConfigFind(AudioConfigBlockOfFamily(kFamily), track, config::kTypeInsert, 0);
                if (stored && (mode & 2)) InsertConfigExchange(slot, r, &stored, true);
                // The exchange may have changed the block as well, so the track is looked up
                // afresh before its insert.
                stored = AudioConfigFind(
                    AudioConfigBlockOfFamily(kFamily),
                    AudioConfigFind(AudioConfigBlockOfFamily(kFamily), nullptr, config::kTypeTrack, 0),
                    config::kTypeInsert, 0);
                // The opposite direction runs only on a record that is still there and passes the
                // check against the slot's registry size.
                if (stored && InsertRecordCheck(stored, slot->registry_size))
                    InsertConfigExchange(slot, r, &stored, false);
                InsertRecordFree(r);
            }
        }
        track = AudioConfigFind(AudioConfigBlockOfFamily(kFamily), nullptr, config::kTypeTrack, 0);
        uint8_t* bus = AudioConfigFind(AudioConfigBlockOfFamily(kFamily), nullptr, config::kTypeBus, 0);
        if (track && bus) InsertMovePlugin(track, 0, bus, 1, (mode & 4) != 0);
    }
    // Inserts are released while the slot and its driver still exist, then the slots are reset,
    // then the song.
    SlotInsertsRelease(slot);
    AudioDriverSlotsReset();
    mizar::song::ResetSongModel();
    return 0;
}
