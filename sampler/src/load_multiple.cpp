/*
 * Adds a list of audio files to an instrument, with one sample and one zone for each file it takes
 * in, and spreads the zones over the keys by the chosen mode. Deleted objects are purged first,
 * then a new group is made for the zones, and stacked zones may move to groups of their own.
 * Samples are read at once only if the instrument is open. The key map is rebuilt once at the end,
 * which also settles the final layers.
 */
#include "sampler/load_multiple.h"

#include "app/platform/alert.h"
#include "app/platform/error_reports.h"
#include "sampler/instrument.h"
#include "sampler/keymap.h"
#include "sampler/sample_memory.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

namespace {

template <typename F> void ForZones(SamplerInstrument* in, F f) {
    for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next)
        f(static_cast<SamplerZone*>(o));
}

// Voices may still play the deleted zones and samples a purge destroys.
void Purge(SamplerInstrument* in) {
    if (Sampler().stop_voices) Sampler().stop_voices(in);
    SamplerInstrumentPurgeDeleted(in);
}

bool Looped(const SamplerZone* z) {
    return (z->u8(zone::kLoopFlags) & zone::kLoopOn) != 0;
}

} // namespace

// Answers 2, 3 and 4 become modes 0, 1 and 2. Other answers give -1, which LoadMultipleSamples
// takes as a cancel.
int32_t SamplerAskMapMode() {
    const int answer = app::ShowAlert(2, kAlertMapMode);
    return answer >= 2 && answer <= 4 ? answer - 2 : -1;
}

// Needs the key note and a starting layer set in z, which need not be in the instrument's list
// yet. Outside drum mode it also narrows the key ranges of the neighbours in the chosen layer.
void SamplerZoneAutoPlace(SamplerInstrument* in, SamplerZone* z, int32_t mode) {
    const int32_t k = z->u8(zone::kKeyNote);
    // The layer that has no zone of this key note yet (the key map keeps 32 rows).
    for (bool moved = true; moved && z->layer < 31;) {
        moved = false;
        ForZones(in, [&](SamplerZone* o) {
            if (!moved && o != z && o->layer == z->layer && o->u8(zone::kKeyNote) == k) moved = true;
        });
        // The next layer may hold the same key note too, so the scan starts over after each move;
        // at layer 31 it stops even if the note is taken.
        if (moved) ++z->layer;
    }
    if (mode == kMapDrums) {
        z->set_u8(zone::kKeyLow, uint8_t(k));
        z->set_u8(zone::kKeyHigh, uint8_t(k));
        // A zone without a loop is set to one-shot, here and in chromatic mode; a looped one keeps
        // its flags.
        if (!Looped(z)) z->set_u8(zone::kFlags, z->u8(zone::kFlags) | zone::kOneShot);
        return;
    }
    SamplerZone *below = nullptr, *above = nullptr;
    ForZones(in, [&](SamplerZone* o) {
        if (o == z || o->layer != z->layer) return;
        const int32_t ok = o->u8(zone::kKeyNote);
        if (ok < k && (!below || ok > below->u8(zone::kKeyNote))) below = o;
        if (ok > k && (!above || ok < above->u8(zone::kKeyNote))) above = o;
    });
    // Starts from the whole keyboard, and a neighbour on either side then takes its share.
    z->set_u8(zone::kKeyLow, 0);
    z->set_u8(zone::kKeyHigh, 127);
    if (below) {
        // The keys between two notes are split in the middle: with 60 below and 65 new, half is 2,
        // so the lower zone ends at 62 and the new one starts at 63.
        const int32_t kb = below->u8(zone::kKeyNote), half = (k - kb) >> 1;
        below->set_u8(zone::kKeyHigh, uint8_t(kb + half));
        z->set_u8(zone::kKeyLow, uint8_t(kb + half + 1));
    }
    if (above) {
        // With 65 new and 72 above, half is 3: the new zone ends at 68 and the upper one starts at
        // 69.
        const int32_t ka = above->u8(zone::kKeyNote), half = (ka - k) >> 1;
        z->set_u8(zone::kKeyHigh, uint8_t(k + half));
        above->set_u8(zone::kKeyLow, uint8_t(k + half + 1));
    }
}

int32_t SamplerLoadMultipleFiles(SamplerInstrument* in, const std::vector<app::FileSpec>& files,
                                 int32_t mode) {
    if (!in || mode < kMapAuto || mode > kMapChromatic) return 0;
    // ForZones does not skip deleted zones, so they have to go before the layers are counted and
    // neighbours looked for.
    Purge(in);
    SamplerGroup* group = SamplerGroupConstruct(SamplerInstrumentNextIndex(in, kKindGroup), nullptr);
    if (!group) return 0;
    SamplerInstrumentAddObject(in, group, false);
    SamplerInstrumentClearFlags(in, -1, kFlagSelected);
    uint8_t base = 0;
    bool any = false;
    ForZones(in, [&](SamplerZone* z) {
        // The new zones start one layer above the highest in use, so SamplerZoneAutoPlace meets
        // only zones of this run as neighbours and leaves the older key ranges alone.
        if (!any || z->layer + 1 > base) base = uint8_t(z->layer + 1);
        any = true;
    });
    SamplerGroup* layer_groups[kMapLayerGroups] = {};
    int32_t chromatic = kMapFirstChromaticKey, added = 0, last_error = 0;
    for (const app::FileSpec& file : files) {
        if (SamplerInstrumentFindSample(in, file)) continue;
        SamplerSample* s = SamplerSampleConstruct(&file, nullptr);
        // Running out of memory ends the loop but keeps what was added; the key map is still built
        // for it.
        if (!s) break;
        SamplerInstrumentAddObject(in, s, true);
        SamplerZone* z = SamplerZoneConstruct(SamplerInstrumentNextIndex(in, kKindZone), nullptr);
        if (!z) break;
        z->add_flags(kFlagSelected);
        z->layer = base;
        z->sample = s;
        z->group = group;
        in->add_flags(SamplerFlagModified);
        // Is handed the zone's data, so it runs before the key note and loop flags are read below.
        SamplerAutoMapInfoFromFile(s, z->data, false);
        if (mode == kMapChromatic) {
            z->set_u8(zone::kKeyNote, uint8_t(chromatic));
            z->set_u8(zone::kKeyLow, uint8_t(chromatic));
            z->set_u8(zone::kKeyHigh, uint8_t(chromatic));
            if (!Looped(z)) z->set_u8(zone::kFlags, z->u8(zone::kFlags) | zone::kOneShot);
            if (++chromatic > 127) chromatic = kMapFirstChromaticKey;
        } else {
            SamplerZoneAutoPlace(in, z, mode);
            // The number of layers the zone had to move up. A second file with the same key note
            // gets k = 1 and goes to layer_groups[1], made on first use; zones with k = 0 or past
            // the limit stay in the common group.
            const int32_t k = z->layer - base;
            if (k > 0 && k < kMapLayerGroups) {
                if (!layer_groups[k]) {
                    layer_groups[k] =
                        SamplerGroupConstruct(SamplerInstrumentNextIndex(in, kKindGroup), nullptr);
                    if (!layer_groups[k]) {
                        // The zone is not in the instrument yet, so nothing else would free it.
                        delete z;
                        break;
                    }
                    SamplerInstrumentAddObject(in, layer_groups[k], false);
                }
                z->group = layer_groups[k];
            }
        }
        // Has to come before the load: SamplerLoadSamples reads nothing for a sample that no zone
        // uses.
        SamplerInstrumentAddObject(in, z, false);
        ++added;
        if (in->open_count > 0) {
            // Each kind of load failure is told once per run.
            const int32_t err = SamplerLoadSamples(s, in, false);
            if (err != 0 && err != last_error) {
                app::ReportFileError(err);
                last_error = err;
            }
        }
    }
    SamplerBuildKeyMap(in);
    return added;
}

int32_t LoadMultipleSamples(SamplerInstrument* in, const std::vector<app::FileSpec>& files) {
    if (!in || files.empty()) return 0;
    Purge(in);
    const int32_t mode = SamplerAskMapMode();
    if (mode < 0) return 0;
    return SamplerLoadMultipleFiles(in, files, mode);
}

} // namespace mizar::sampler
