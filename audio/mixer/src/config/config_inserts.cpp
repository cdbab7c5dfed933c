// The running inserts and their stored records: where a driver's insert finds its record, how a
// record grows or shrinks when the insert's settings are stored, and the store before a save.
#include <cstring>

#include "audio/engine/insert_slots.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config_inserts.h"
#include "platform/core/byteorder.h"
#include "song/lock.h"

namespace mizar::audio::config {

using platform::le16;
using platform::le32;

namespace {

int16_t I16(const uint8_t* p) {
    return int16_t(le16(p));
}

// The stored index is compared, not the position in the sub-item table, as the two need not agree.
// A record too short for the fixed part counts as missing.
uint8_t* InsertOfChannel(uint8_t* channel, int number) {
    if (!channel) return nullptr;
    for (int i = 0, n = AudioConfigSubItemSlots(channel, kTypeInsert); i < n; ++i) {
        uint8_t* s = AudioConfigSubItem(channel, kTypeInsert, i);
        if (s && I16(s + rec::kIndex) == number && le32(s + rec::kSize) >= ins::kFixedSize) return s;
    }
    return nullptr;
}

// An insert that runs on a pair has its record in the stereo channel: mono channels 6 and 7 both
// lead to stereo index 3.
uint8_t* InsertConfigOf(AudioDriverSlot* slot, const InsertRecord* r) {
    if (!slot || !r || !r->channel) return nullptr;
    uint8_t* block = AudioConfigBlockOfFamily(slot->family);
    if (!block) return nullptr;
    const AudioChannelState* c = r->channel;
    uint8_t* channel = r->pair_list ? AudioConfigFind(block, nullptr, c->type | kStereo, c->index / 2)
                                    : AudioConfigFind(block, nullptr, c->type, c->index);
    return InsertOfChannel(channel, r->number);
}

// Where a record lives: its family, its channel (type and index) and its own index.
struct RecordPlace {
    int family = -1;
    int type = 0, index = 0, number = 0;
};

// The address range picks the block, and the walk finds the owner, which is the last channel
// record up to this one. The family stays -1 if the address lies in no block, is not the start of
// a record or comes before the first channel.
RecordPlace PlaceOf(const uint8_t* record) {
    RecordPlace p;
    for (int f = 0; f < kFamilies && p.family < 0; ++f) {
        uint8_t* b = AudioConfigBlockOfFamily(f);
        const uint32_t bytes = AudioConfigBlockBytes(b);
        if (!b || record < b || record >= b + bytes) continue;
        const uint8_t* channel = nullptr;
        for (uint8_t* r = AudioConfigNextRecord(b, b); r && I16(r + rec::kType) >= 0;
             r = AudioConfigNextRecord(b, r)) {
            if (IsChannelType(I16(r + rec::kType))) channel = r;
            if (r != record) continue;
            if (!channel) break;
            p.family = f;
            p.type = I16(channel + rec::kType);
            p.index = I16(channel + rec::kIndex);
            p.number = I16(record + rec::kIndex);
            break;
        }
    }
    return p;
}

// Adds or removes bytes inside an insert record and returns its new address, or null. The place is
// noted before the resize, because the block may move and the old pointer then leads nowhere.
uint8_t* ResizeRecord(uint8_t* record, uint32_t offset, int32_t delta, const uint8_t* source) {
    const RecordPlace p = PlaceOf(record);
    if (p.family < 0 || offset > le32(record + rec::kSize)) return nullptr;
    // In a record of 100 bytes, removing 10 at offset 90 fits, while removing 11 is refused.
    if (delta < 0 && offset + uint32_t(-delta) > le32(record + rec::kSize)) return nullptr;
    uint8_t* block = AudioConfigBlockOfFamily(p.family);
    {
        song::SongChange lock;
        if (song::Failed(AudioConfigResize(block, record, record + offset, delta, source))) return nullptr;
        block = AudioConfigRefind(p.family);
        if (!block) return nullptr;
        // The lookup below goes through the sub-item tables, so their offsets must be rebuilt
        // first.
        AudioConfigRebuildOffsets(block);
    }
    return InsertOfChannel(AudioConfigFind(block, nullptr, p.type, p.index), p.number);
}

} // namespace

void AudioConfigInsertServicesInstall() {
    InsertServices& s = InsertServicesOf();
    s.resize_record = ResizeRecord;
    s.insert_config = InsertConfigOf;
}

// The result counts the inserts handed over; the outcome of an exchange is not looked at.
int AudioConfigStoreInserts() {
    int stored = 0;
    for (AudioDriverSlot* slot = AudioDriverChainHead(); slot; slot = slot->next) {
        if (!slot->driver) continue;
        for (AudioChannelState* list : slot->lists)
            for (AudioChannelState* c = list; c; c = c->next)
                for (InsertRecord* head : c->insert_lists)
                    for (InsertRecord* r = head; r; r = r->next) {
                        // Looked up for each insert, because storing the one before may have
                        // resized its record through ResizeRecord and moved the block.
                        uint8_t* config = InsertConfigOf(slot, r);
                        if (!config) continue;
                        InsertConfigExchange(slot, r, &config, true);
                        ++stored;
                    }
    }
    return stored;
}

} // namespace mizar::audio::config
