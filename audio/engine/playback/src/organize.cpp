/*
 * Turns the song's folder tree into a playlist for each driver channel. AudioOrganizePlayback
 * walks the tree recursively through Launch, which places sequence headers and lets RegionEntry
 * collect one entry for each region to be played. PlaybackEntriesPrepare then sorts the entries
 * and works out loop repetitions, and AudioPlaylistDistribute converts them to engine samples and
 * publishes the lists that changed. Settings and results are shared through one state object, and
 * optional services connect the rest of the program. The walk also writes to the song: use counts,
 * track marks, placements and repairs, so it must run completely before the entries are used.
 */
#include "audio/engine/playback/organize.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "app/platform/alert.h"
#include "audio/engine/audio_rates.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/rate_filter.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/pool_entry.h"
#include "audio/mixer/config/config_block.h"
#include "environment/env_objects.h"
#include "midifunctions/event_tags.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/repair.h"
#include "song/sequence.h"

namespace mizar::audio {

namespace {

using files::afe::kBits;
using files::afe::kChannels;
using files::afe::kRate;
using files::afe::kRegionCount;
using files::afe::kType;
using platform::le16;
using platform::le32;
using platform::put_le32;
using song::Addr;

constexpr const char* kAlertNoTrack =
    "[1][LAUNCH Event without|associated track found!|Changed to track 1.][EXIT]";
constexpr const char* kAlertOutOfMemory = "[1][Out of Memory!|(Audio organize 1)][Continue]";
constexpr const char* kAlertBitFormat = "[1][% audio region(s) or file(s)|with a % bit format found.|This "
                                        "format can't be played|back thru &.][Ok|No "
                                        "Message]";
constexpr const char* kAlertDrive =
    "[1][\"@\"|can't be played back|on Track %|from drive/partition|\"@\"][Ok|No Message]";
constexpr int kEnvTypeAudio = 17, kEnvTypeMuting = 3;
// A sequence launch nested deeper than this plays once but isn't repeated, which bounds the work
// that loops inside loops multiply.
constexpr int kMaxLoopDepth = 8;
constexpr int32_t kMarkerList = 4; // the global track list of the markers

// Any service may be empty. The code tests each one before the call and either skips the step or
// falls back to its own way.
OrganizeServices g_services;
OrganizeState g_state;

song::SongArena* S() {
    return song::CurrentSong();
}
// No bounds check here: callers test the address with Fits first, or got it from a song function.
// The pointer shouldn't be kept across anything that moves arena data.
uint8_t* P(Addr a) {
    return S()->ptr(a);
}
bool Fits(Addr a, uint32_t bytes) {
    song::SongArena* s = S();
    // The sum is made in 64 bits, so an address near the top of the range can't wrap round and
    // seem to fit.
    return s && a >= s->base && uint64_t(a - s->base) + bytes <= s->block_size();
}
uint32_t W(Addr a) {
    return le32(P(a));
}
uint16_t U16(Addr a) {
    return le16(P(a));
}

// The three placeholder characters are equal: each takes the next argument, whatever its kind.
// Once the arguments run out, a placeholder is copied as it stands. Inserted text isn't scanned
// again, so a file name with "%" does no harm.
std::string Fill(const char* text, std::initializer_list<std::string> args) {
    std::string out;
    auto it = args.begin();
    for (const char* c = text; *c; ++c) {
        if ((*c == '%' || *c == '&' || *c == '@') && it != args.end())
            out += *it++;
        else
            out += *c;
    }
    return out;
}

// What one attempt gathers. needed counts what the walk wanted to store, entries what fitted into
// capacity; the difference tells the caller to try again with more room. last holds the index of
// the newest entry on each track, -1 for none.
struct Walk {
    std::vector<PlaybackEntry> entries;
    size_t capacity = 0;
    int32_t needed = 0;
    int32_t counts[kFamilyCount][kOrganizeTracks] = {};
    int32_t last[kFamilyCount][kOrganizeTracks];
    int32_t song_start = 0;
    bool track_alerted = false;
    bool time_locked = false; // a sequence with time-locked events was met
    // Offsets are kept instead of addresses, because removing one unit can move the lists that
    // follow it.
    struct Draw {
        int32_t sequence, event, unit; // the launch's offset in its list, the unit's in the launch
    };
    std::vector<Draw> duplicated_draws;
    Walk() {
        for (auto& f : last)
            std::fill(std::begin(f), std::end(f), -1);
    }
};

uint8_t* EnvObject(int32_t n) {
    if (n == 16 || n < 0) return nullptr;
    // The 150 bytes cover the fields read from an object here, up to the family byte at 147.
    Addr a = song::EnvObjectByNumber(n);
    if (!a || !Fits(a, 150)) return nullptr;
    return P(a);
}

// The outputs are written only when a channel was found, so callers must test the result before
// using them.
bool ObjectChannel(const uint8_t* object, int* track, int* family) {
    if (g_services.object_channel) return g_services.object_channel(object, track, family);
    const int32_t t = config::AudioObjectChannelIndex(object);
    if (t < 0) return false;
    *track = t;
    *family = object[147];
    return true;
}

bool ObjectStereo(const uint8_t* object) {
    if (g_services.object_stereo) return g_services.object_stereo(object);
    if (g_services.object_channel) return false; // a stand-in's channels are mono
    const uint8_t* record = config::AudioConfigRecordOfObject(object);
    return record != nullptr && (int16_t(le16(record + config::rec::kType)) & config::kStereo) != 0;
}

// Whether the pair of tracks holding `track` plays as one (a stereo channel, or the L and R track
// modes; its lead, the even track, carries the pair value): only then does a stereo file sound
// across both tracks. A family without channel states keeps the pairs.
bool TrackPaired(int family, int track) {
    // Clearing the low bit gives the lead of the pair: tracks 4 and 5 both ask channel 4.
    const AudioChannelState* lead =
        AudioDriverChannelState(AudioDriverSlotByFamily(family), kTypeTrack, track & ~1);
    return lead == nullptr || lead->pair == 1;
}

// Either the launch's own mute byte or a muting object as its destination silences it. The mask
// clears the top bit and the two lowest bits of the object word.
bool LaunchMuted(Addr e) {
    if (P(e)[4] != 0) return true;
    const uint8_t* o = EnvObject(U16(e + 16) & 0x7ffc);
    return o != nullptr && o[environment::envobj::kType] == kEnvTypeMuting;
}

int32_t LaunchLength(Addr e) {
    // The length is stored negated: a stored -3840 means 3840.
    return -int32_t(W(e + 6));
}

// Checks one region launch and adds its playback entries. Anything invalid, such as an offline
// file, a region with a negative state byte or a destination that is no audio object, is left out
// silently. Muted launches still count as uses and can cut a loop, but add no entry.
void RegionEntry(Walk& w, Addr e, int32_t position, int32_t end_limit, bool muted) {
    if (!Fits(e, 36)) return;
    const int32_t id = U16(e + 12), index = int16_t(U16(e + 22));
    uint8_t* entry = files::AudioFileById(id);
    if (entry == nullptr || int8_t(entry[files::afe::kOnline]) < 0) return;
    if (index < 0 || index >= files::AudioEntryRegionCount(entry)) return;
    uint8_t* region = files::RegionAt(entry, index);
    if (int8_t(region[files::arg::kState]) < 0) return;
    const uint8_t* object = EnvObject(U16(e + 16) & 0x7ffc);
    if (object == nullptr || object[environment::envobj::kType] != kEnvTypeAudio) return;
    if (position >= end_limit) return;
    // Counted before the selection, the channel and the mute are looked at, so a region in use
    // shows its count even when this run doesn't play it.
    platform::put_le16(region + files::arg::kUseCount, uint16_t(le16(region + files::arg::kUseCount) + 1));
    if (g_state.selected_only && !(P(e)[5] & 0x80)) return;
    int track = 0, family = 0;
    if (!ObjectChannel(object, &track, &family) || track < 0 || track >= kOrganizeTracks || family < 0 ||
        family >= kFamilyCount)
        return;
    const int channels = int16_t(le16(entry + kChannels));
    // The even track of a pair carries a stereo file; the odd one plays it through that entry.
    // Two mono tracks that are no pair each play their own stereo files, mixed to mono.
    if (channels == 2 && (track & 1) && !g_state.split_stereo && TrackPaired(family, track)) return;
    // A stereo channel plays through its pair's two tracks: a stereo file on both (each its
    // side), the right half of a split pair on the second, the left half on the first, any
    // other mono file on both.
    bool both_sides = channels == 2;
    if (channels == 1 && !g_state.split_stereo && !(track & 1) && ObjectStereo(object)) {
        // A positive partner value marks one half of a split pair. The half with side 1 moves to
        // the second track of the pair, the other stays, and a mono file without partner goes to
        // both.
        const bool split_half = int32_t(le32(entry + files::afe::kPartner)) > 0;
        if (!split_half)
            both_sides = true;
        else if (entry[files::afe::kSide] == 1)
            ++track;
        if (track >= kOrganizeTracks) return;
    }
    // The signed word at +18 shifts the start in steps of 256. A word of 0 gives position +
    // 9830400, and -1 gives 256 less.
    const int32_t start = position + (int32_t(int16_t(U16(e + 18))) + 38400) * 256;
    const bool drfi = le32(entry + kType) == files::kTypeDrfi;
    // Files of this type ignore every mute, also one inherited from a folder above, and they don't
    // loop.
    if (drfi) muted = false;
    muted = muted || (!drfi && P(e)[4] != 0);
    const bool loops = !drfi && (P(e)[5] & 0x02) != 0;
    // A new region on the track cuts the previous one's repetition.
    const int32_t last = w.last[family][track];
    if (last >= 0 && size_t(last) < w.entries.size()) {
        PlaybackEntry& prev = w.entries[size_t(last)];
        // Runs before the mute check below, so a muted region cuts the loop too, unless bit 0x10
        // of its byte 4 is set.
        if (prev.loop && prev.loop_end > start && !(P(e)[4] & 0x10)) prev.loop_end = start;
    }
    // Counted before the entry is stored, so the total also grows when the list is already full.
    if (!muted) ++w.needed;
    PlaybackEntry pe;
    pe.track = uint16_t(track);
    pe.family = uint8_t(family);
    if (loops) {
        pe.loop = 1;
        int64_t end = int64_t(start) + LaunchLength(e);
        // start carries the bar 1 offset and end_limit doesn't, so the offset is added before the
        // two are compared. An end outside 32 bits becomes the end of the tempo map.
        end = std::min<int64_t>(end, int64_t(end_limit) + kBar1Position);
        pe.loop_end = end < 0 || end > INT32_MAX ? kTempoMapEnd : int32_t(end);
    }
    // Fades: without a fade file the fades are missing and counted.
    const int32_t fade_in = U16(e + 28), fade_out = U16(e + 34);
    const bool crossed_from = (P(e)[31] & 0x80) != 0;
    // A looped launch with bit 0x04 at +31 plays without its fades. Otherwise the fade_pieces
    // service fills in the entry if there is one; the branch after it just picks a fade file.
    // Missing fades are counted for audible launches, which makes AudioOrganizeWithFades build
    // them and organise again.
    if ((fade_in != 0 || fade_out != 0 || crossed_from) && !(loops && (P(e)[31] & 0x04)) &&
        g_services.fade_pieces) {
        if (!g_services.fade_pieces(e, &pe) && !muted) ++g_state.missing_fades;
    } else if ((fade_in != 0 || fade_out != 0) && !(loops && (P(e)[31] & 0x04))) {
        const int32_t ff =
            g_services.fade_file_for
                ? g_services.fade_file_for(int32_t(le32(entry + kRate)), int16_t(le16(entry + kBits)),
                                           g_state.split_stereo ? 2 : channels)
                : -1;
        if (ff < 0) {
            if (!muted) ++g_state.missing_fades;
        } else {
            pe.fade_file = ff;
        }
    }
    if (muted) return;
    pe.start = start;
    pe.file = id;
    pe.region = index;
    auto put = [&](const PlaybackEntry& x) {
        // A full list drops the entry without an error. That is safe because needed has grown, and
        // AudioOrganizePlayback compares it with the capacity.
        if (w.entries.size() >= w.capacity) return;
        w.entries.push_back(x);
        w.last[x.family][x.track] = int32_t(w.entries.size() - 1);
        ++w.counts[x.family][x.track];
    };
    put(pe);
    // Both tracks get the same entry apart from the track number. This happens only on a true
    // pair; separate mono tracks each handle their own launch.
    if (both_sides && !g_state.split_stereo && track + 1 < kOrganizeTracks && TrackPaired(family, track)) {
        PlaybackEntry second = pe;
        second.track = uint16_t(track + 1);
        put(second);
        ++w.needed;
    }
}

// How a sequence is reached: by the main walk (visit checks, header updates, track marks), as
// a loop repetition or inside an alias (neither), or by the trash pass (marks only).
enum class Reach { kMain, kRepeat, kAlias, kTrash };

// What the launch that reaches a sequence tells its header.
struct LaunchInfo {
    uint16_t track_value = 0; // the launch's word at +14: 0xffff minus the parent's track
    uint16_t object = 0;
    int32_t parent = 0;
};

constexpr uint8_t kHyperDrawMark = 189;
constexpr uint8_t kFlagPlaced = 0x02, kFlagTimeLocked = 0x08;
constexpr uint8_t kTrackUsed = 0x10, kTrackUnused = 0x04;
constexpr const char* kAlertHyperDraw =
    "[1][Duplicated reference to|the same HyperDraw data|from audio region removed.][OK]";

// The HyperDraw unit a region launch carries (byte 3 is the mark, the sequence at +4), or 0.
Addr HyperDrawUnit(Addr e) {
    const int units = song::EventUnitCount(e);
    for (int u = 4; u < units; ++u) {
        const Addr unit = e + song::ev::kUnit * uint32_t(u);
        if (!Fits(unit, song::ev::kUnit)) return 0;
        if (P(unit)[3] == kHyperDrawMark) return unit;
    }
    return 0;
}

int32_t Launch(Walk& w, int32_t n, int32_t position, int32_t end_limit, bool muted, int depth, Reach reach,
               const LaunchInfo& info);

// An alias plays its original's regions; sequence launches inside go one level deeper, without
// their loops.
void AliasWalk(Walk& w, int32_t original, int32_t position, int32_t end_limit, bool muted, int depth) {
    // Alias walks don't use the circularity check of the main walk, so this depth limit is what
    // ends aliases that lead back to themselves.
    if (depth > 64) return;
    Addr list = song::EventsOfObject(song::kTableSequences, original);
    if (!list) return;
    for (Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        const uint8_t st = song::UnitStatus(e);
        if ((st & 0xf0) != 0x20 || !Fits(e, 18)) continue;
        // Positions in a list are absolute, so the song start is taken off and the position of the
        // enclosing sequence added. Playing the original at another place thus shifts all its
        // regions by the same amount.
        const int32_t child = int32_t(W(e) & 0x7fffff00u) - w.song_start + position;
        const bool m = muted || LaunchMuted(e);
        if (st == song::ev::kStatusRegionLaunch) {
            RegionEntry(w, e, child, end_limit, m);
        } else {
            const int32_t target = U16(e + 12);
            // An alias inside an alias isn't followed, and sequence 0, which holds the trash,
            // isn't entered.
            if (target > 0 && song::SequencePointerOrNull(target) && song::GetAliasOriginal(target) == 0)
                Launch(w, target, child, end_limit, m, depth + 1, Reach::kAlias, {});
        }
    }
}

// The header keeps where the main walk last placed the sequence; a move clears the placed mark.
void PlaceHeader(Addr h, int32_t position, const LaunchInfo& info) {
    platform::put_le16(P(h + song::seq::kTrackNumber), info.track_value);
    const int32_t stored = int32_t(W(h + song::seq::kOffset)) & ~255;
    // The low byte of the stored offset isn't part of the position. It is left out of the
    // comparison and put back unchanged when a new position is written.
    if (stored != (position & ~255) || int32_t(W(h + song::seq::kParent)) != info.parent ||
        U16(h + song::seq::kTrackObject) != info.object) {
        put_le32(P(h + song::seq::kOffset), uint32_t(position & ~255) | (W(h + song::seq::kOffset) & 0xff));
        put_le32(P(h + song::seq::kParent), uint32_t(info.parent));
        platform::put_le16(P(h + song::seq::kTrackObject), info.object);
        P(h + song::seq::kFlags)[0] &= uint8_t(~kFlagPlaced);
    }
}

// Walks one sequence and returns its length, or 0 when it can't be visited, which also stops the
// caller's loop. position is relative to the song start; end_limit is the point where the
// enclosing sequences end, and regions starting there or later are left out.
int32_t Launch(Walk& w, int32_t n, int32_t position, int32_t end_limit, bool muted, int depth, Reach reach,
               const LaunchInfo& info) {
    Addr h = song::SequencePointerOrNull(n);
    if (!h || !Fits(h, song::seq::kSize)) return 0;
    // The trash pass counts as a main walk for headers and track marks, but returns early for
    // aliases and adds no regions.
    const bool main = reach == Reach::kMain || reach == Reach::kTrash;
    const bool trash = reach == Reach::kTrash;
    // A repetition only comes back to what the main walk reached.
    if (reach == Reach::kRepeat && (P(h + song::seq::kFlags)[0] & 1)) return 0;
    // The main walk visits each sequence once; repetitions and alias walks come back on purpose.
    if (main && song::ReportCircularStructure(h) != 0) return 0;
    ++depth;
    if (position & 0xff) position &= 0x7fffff00;
    const int32_t length = song::HeaderSequenceLength(h);
    // The limit can only shrink on the way down, so a child can't sound past the end of any folder
    // around it. The sum is 64 bits wide because the outermost limit lies near the top of the
    // 32-bit range.
    end_limit = int32_t(std::min<int64_t>(end_limit, int64_t(position) + length));
    if (const int32_t original = song::GetAliasOriginal(n); original > 0) {
        if (trash) return length;
        // The use counter belongs to the original, not to the alias. Repetitions and nested alias
        // walks don't raise it, so each alias reached by the main walk counts once.
        if (main) {
            if (Addr o = song::SequencePointerOrNull(original); o && Fits(o, song::seq::kSize))
                platform::put_le16(P(o + song::seq::kUseCounter),
                                   uint16_t(U16(o + song::seq::kUseCounter) + 1));
            if (depth > 1) PlaceHeader(h, position, info);
        }
        AliasWalk(w, original, position, end_limit, muted, depth);
        return length;
    }
    const bool folder = song::IsSequenceFolder(n);
    if (main) {
        // All used marks are cleared first, and the launches below set them again, so a track that
        // lost its last launch ends up without the mark.
        if (folder)
            for (int t = 1; t <= song::GetFolderTrackCount(n); ++t)
                if (Addr r = song::FolderTrackRecordOf(n, t); r && Fits(r, song::trk::kSize))
                    P(r + song::trk::kFlags3)[0] &= uint8_t(~kTrackUsed);
        // The folders walked from the top keep their own placement.
        if (depth > 1) PlaceHeader(h, position, info);
        // depth has already been raised, so 1 is a sequence the walk started from. The event times
        // are corrected before the list is read below, which therefore sees the new positions.
        if (depth > 1 && (P(h + song::seq::kFlags)[0] & kFlagTimeLocked)) {
            w.time_locked = true;
            // Locked events take the positions their kept times give under today's tempo.
            midifunctions::EventTagPass(n, 2, midifunctions::kTagPassSmpte);
        }
    }
    // A sequence that is no folder has no launches to follow; its length is all the caller needs.
    if (!folder) return length;
    const int tracks = song::GetFolderTrackCount(n);
    Addr list = song::EventsOfObject(song::kTableSequences, n);
    for (Addr e = list ? song::FirstEventAt(list) : 0; e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        const uint8_t st = song::UnitStatus(e);
        if ((st & 0xf0) != 0x20 || !Fits(e, 18)) continue;
        if (main) {
            // The word counts down from 0xffff: 0xffff is track index 0, 0xfffe is index 1.
            const int32_t t = 0xffff - U16(e + 14);
            if (t < 0 || t >= tracks) {
                // One alert is enough for the whole walk, however many launches have lost their
                // track. Each of them is still moved to the first track.
                if (!w.track_alerted) {
                    w.track_alerted = true;
                    app::ShowAlert(1, kAlertNoTrack);
                }
                platform::put_le16(P(e + 14), 0xffff);
            } else if (Addr r = song::FolderTrackRecordOf(n, t + 1); r && Fits(r, song::trk::kSize)) {
                P(r + song::trk::kFlags3)
                [0] = uint8_t((P(r + song::trk::kFlags3)[0] & ~kTrackUnused) | kTrackUsed);
            }
        }
        const int32_t child = int32_t(W(e) & 0x7fffff00u) - w.song_start + position;
        const bool m = muted || LaunchMuted(e);
        const LaunchInfo here{U16(e + 14), U16(e + 16), n};
        if (st == song::ev::kStatusRegionLaunch) {
            if (const Addr unit = HyperDrawUnit(e); unit != 0) {
                // HyperDraw data belongs to one region: a second reference loses its extension.
                const int32_t drawn = U16(unit + 4);
                const Addr dh = song::SequencePointerOrNull(drawn);
                // A clear low bit means that the sequence was already reached, so this is a second
                // reference. It is only noted here, since removing the unit now would move the
                // events this loop is reading.
                if (main && dh && Fits(dh, song::seq::kSize) && !(P(dh + song::seq::kFlags)[0] & 1)) {
                    w.duplicated_draws.push_back({n, int32_t(e - list), int32_t(unit - e)});
                } else if (dh) {
                    Launch(w, drawn, child, end_limit, m, depth, reach, here);
                }
            }
            if (!trash) RegionEntry(w, e, child, end_limit, m);
            continue;
        }
        const int32_t target = U16(e + 12);
        // The count from before the launch shows whether it led to anything audible. A loop over
        // silent or empty content needs no repetitions.
        const int32_t before = w.needed;
        const int32_t child_length = Launch(w, target, child, end_limit, m, depth, reach, here);
        // A child length of zero or less has to stop here too, because the loop below steps by it
        // and would otherwise not end.
        if (trash || !(P(e)[5] & 0x02) || w.needed == before || child_length <= 0 || depth > kMaxLoopDepth)
            continue;
        const int32_t launch_length = LaunchLength(e);
        int64_t loop_end = int64_t(child) + launch_length;
        // A length that is unset, negative or past the enclosing end means looping up to that end.
        if (launch_length >= kTempoMapEnd || launch_length < 0 || loop_end > end_limit) loop_end = end_limit;
        // The first pass was played above, so this starts with the second. With the child at 0, a
        // length of 2560 and a loop end of 8960, passes start at 2560, 5120 and 7680, and the last
        // is cut by the limit passed down. 64-bit steps can't overflow.
        for (int64_t p = int64_t(child) + child_length; p < loop_end && p >= 0; p += child_length)
            if (Launch(w, target, int32_t(p), int32_t(loop_end), m, depth, Reach::kRepeat, here) <= 0) break;
    }
    return length;
}

// The extensions found twice are removed after the walk, last first, so no event address the walk
// held moves under it.
void RemoveDuplicatedDraws(Walk& w) {
    if (w.duplicated_draws.empty()) return;
    {
        song::SongChange lock;
        // Going backwards keeps the noted offsets valid: a removal shifts only what lies behind
        // it. The list address is looked up each time, as an earlier removal may have moved that
        // list.
        for (auto it = w.duplicated_draws.rbegin(); it != w.duplicated_draws.rend(); ++it) {
            const Addr list = song::EventsOfObject(song::kTableSequences, it->sequence);
            if (!list) continue;
            const Addr unit = list + uint32_t(it->event + it->unit);
            // The mark is tested again, so that nothing but such a unit can be cut out of the
            // event data.
            if (!Fits(unit, song::ev::kUnit) || P(unit)[3] != kHyperDrawMark) continue;
            song::ArenaShiftData(unit, -int32_t(song::ev::kUnit));
        }
    }
    if (g_services.post_message) g_services.post_message(72);
    app::ShowAlert(1, kAlertHyperDraw);
}

// Every walk counts the regions' uses afresh, so a region that lost its events shows it (the fade
// files' regions are counted by the fade update).
void ClearRegionUseCounts() {
    // File ids are multiples of 4 and end at 0x7FFC.
    for (uint32_t id = 0; id < files::AudioFileTableSize() && id <= 0x7FFC; id += 4) {
        uint8_t* e = files::AudioFileById(int32_t(id));
        if (!e || e[files::afe::kFadeFile]) continue;
        for (int32_t i = 0, n = files::AudioEntryRegionCount(e); i < n; ++i)
            platform::put_le16(files::RegionAt(e, i) + files::arg::kUseCount, 0);
    }
}

// Must run before the main walk, which adds one to the original for each alias it reaches.
void ClearUseCounts() {
    const uint32_t bytes = song::TableByteSize(song::kTableSequences);
    for (uint32_t n = 0; n < bytes; n += 4)
        if (Addr h = song::SequencePointerOrNull(int32_t(n)); h && Fits(h, song::seq::kSize))
            platform::put_le16(P(h + song::seq::kUseCounter), 0);
}

// The root folder carries the time-locked mark while any sequence of the song (or the marker
// list) does.
void MarkRootTimeLocked(int32_t root, bool met) {
    Addr h = song::SequencePointerOrNull(root);
    if (!h || !Fits(h, song::seq::kSize)) return;
    const bool markers = g_services.markers_time_locked && g_services.markers_time_locked();
    if (markers || met)
        P(h + song::seq::kFlags)[0] |= kFlagTimeLocked;
    else
        P(h + song::seq::kFlags)[0] &= uint8_t(~kFlagTimeLocked);
}

// Entries hold ids instead of pointers, so the region is checked again at each use; null means
// that the file or the region is gone.
uint8_t* RegionOf(const PlaybackEntry& e) {
    uint8_t* entry = files::AudioFileById(e.file);
    if (entry == nullptr || e.region < 0 || e.region >= files::AudioEntryRegionCount(entry)) return nullptr;
    return files::RegionAt(entry, e.region);
}

} // namespace

OrganizeServices& AudioOrganizeServices() {
    return g_services;
}

OrganizeState& AudioOrganize() {
    return g_state;
}

// Sorts by start, keeping the walk's order among equal starts, and works out how often each looped
// entry repeats. An entry that can't be repeated keeps its default counts and plays once.
void PlaybackEntriesPrepare(std::vector<PlaybackEntry>& entries, int32_t counts[][kOrganizeTracks]) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PlaybackEntry& a, const PlaybackEntry& b) { return a.start < b.start; });
    SingleTempoMap scratch;
    const TempoMap map = CurrentTempoMap(&scratch);
    for (PlaybackEntry& e : entries) {
        if (!e.loop || e.loop_end <= 0) continue;
        const uint8_t* region = RegionOf(e);
        if (region == nullptr) continue;
        const uint8_t* file = files::AudioFileById(e.file);
        // The length is needed in engine samples, since the tempo map works at the engine's rate
        // and not at the file's.
        const int32_t length = int32_t(
            EngineSamplesOfFileFrames(int32_t(le32(region + files::arg::kLength)),
                                      file ? int32_t(le32(file + files::afe::kRate)) : 0, AudioEngineRate()));
        // Very short regions would need a huge number of repetitions, so they aren't looped.
        if (length < kShortestLoopedRegion) continue;
        int32_t l = TempoMapTicksForSamples(e.start, length, map);
        if (l <= 0) continue;
        // The tick length is rounded, so the step may be slightly shorter than the audio. One step
        // of 256 is added then, unless the length already lies on a multiple of 2048.
        if (TempoMapSamplesBetween(e.start, e.start + l, map) < length && (l & 0x700)) l += 256;
        const int64_t span = int64_t(e.loop_end) - e.start;
        int64_t repeats = span / l;
        // A pass that would begin exactly at the loop's end is left off. With a step of 2048, a
        // span of 8192 gives 3 repeats, four passes in all; a span of 9000 gives 4.
        if (repeats > 0 && span % l == 0) --repeats;
        e.repeats = int32_t(std::clamp<int64_t>(repeats, 0, kMostRepeats));
        e.loop_length = l;
        if (counts) counts[e.family][e.track] += e.repeats;
        g_state.loops_present = true;
    }
}

// An already open file is shared, so regions of the same file on one slot use one handle. Null
// means that the driver has none or couldn't open it; the caller then finds out why.
StreamFile* AudioFileDriverHandle(AudioDriverSlot* slot, uint8_t* entry) {
    if (slot == nullptr || slot->driver == nullptr || entry == nullptr) return nullptr;
    app::FileSpec spec;
    files::AudioFileGetSpec(spec, entry);
    if (StreamFile* f = AudioSlotFindStreamFile(slot, spec)) return f;
    return AudioSlotOpenStreamFile(slot, spec, int32_t(le32(entry + files::afe::kDataOffset)),
                                   int16_t(le16(entry + kChannels)));
}

// Builds a fresh list for each track channel and publishes it only if it differs from the one in
// use, so an edit elsewhere in the song doesn't disturb channels that stay the same. Expects
// entries sorted by start with their repeats worked out.
void AudioPlaylistDistribute(const std::vector<PlaybackEntry>& entries) {
    const bool recording = g_services.recording && g_services.recording();
    bool any_changed = false;
    uint32_t changed_families = 0;
    bool memory_alerted = false;
    for (AudioDriverSlot* slot = AudioDriverChainHead(); slot != nullptr; slot = slot->next) {
        int32_t unplayable[4] = {};
        for (AudioChannelState* c = slot->lists[kListTrack]; c != nullptr; c = c->next) {
            // A channel that is being recorded keeps the list it has.
            if (recording && c->recording > 0) continue;
            auto list = std::make_unique<ChannelPlayList>();
            for (const PlaybackEntry& e : entries) {
                if (e.family != slot->family || e.track != c->index) continue;
                uint8_t* file = files::AudioFileById(e.file);
                const uint8_t* region = RegionOf(e);
                if (file == nullptr || region == nullptr) continue;
                StreamFile* ref = AudioFileDriverHandle(slot, file);
                if (ref == nullptr) {
                    const int bits = int16_t(le16(file + kBits));
                    if (!AudioSlotSupportsBits(slot, bits)) {
                        // The index is the number of bytes per sample, 2 for 16 bits. The report
                        // at the end of the slot multiplies it by 8 again.
                        ++unplayable[(bits / 8) & 3];
                    } else if (g_services.drive_usable && !g_services.drive_usable(slot->family, file) &&
                               !g_state.no_drive_warning) {
                        app::FileSpec spec;
                        files::AudioFileGetSpec(spec, file);
                        const int answer = app::ShowAlert(
                            1, Fill(kAlertDrive, {spec.name, std::to_string(c->index + 1), spec.folder})
                                   .c_str());
                        // The second button is "No Message" and silences this alert from here on.
                        if (answer == 2) g_state.no_drive_warning = true;
                    }
                    continue;
                }
                ChannelPlayEntry p;
                p.start = e.start;
                p.file_id = e.file;
                p.region = e.region;
                p.file = ref;
                p.region_start = int32_t(le32(region + files::arg::kStart));
                // A file of another rate plays converted: its length and anchor count in engine
                // samples, its first frame in its own.
                const int32_t rate = int32_t(le32(file + files::afe::kRate)), engine = AudioEngineRate();
                // Its filter is made here, ahead of the play (also after the song's rate changed).
                if (rate > 0 && engine > 0 && rate != engine) RateFilterFor(rate, engine);
                // region_start above stays in file frames, while the length is converted. At equal
                // rates both count the same; a 48000 frame region of a 48000 Hz file counts 44100
                // samples in a 44100 Hz engine.
                p.region_length = int32_t(
                    EngineSamplesOfFileFrames(int32_t(le32(region + files::arg::kLength)), rate, engine));
                p.anchor = int32_t(
                    EngineSamplesOfFileFrames(int32_t(le32(region + files::arg::kAnchor)), rate, engine));
                if (e.fade_file >= 0)
                    if (uint8_t* fade = files::AudioFileById(e.fade_file)) {
                        p.fade_file = AudioFileDriverHandle(slot, fade);
                        p.fade_file_id = e.fade_file;
                    }
                // The handle may be null even though the entry names a fade file. The fade lengths
                // are then zero, so the region plays plainly instead of reading from a missing
                // file.
                p.fade_in_length = p.fade_file ? e.fade_in_length : 0;
                p.fade_in_offset = e.fade_in_offset;
                p.fade_out_length = p.fade_file ? e.fade_out_length : 0;
                p.fade_out_offset = e.fade_out_offset;
                p.cross_in_length = e.cross_length;
                // Without its fade file the crossfade can't play: the region keeps its own end.
                p.cross_out = e.cross_out && p.fade_file != nullptr;
                p.cross_out_extension = p.cross_out ? e.tail_length : 0;
                p.looped = e.loop != 0;
                // repeats counts the passes after the first, so this runs repeats + 1 times. Each
                // pass is an entry of its own, set loop_length further on.
                for (int32_t r = 0; r <= e.repeats; ++r) {
                    ChannelPlayEntry x = p;
                    x.repetition = int16_t(r);
                    x.start = e.start + r * e.loop_length;
                    if (r == e.repeats && e.loop && e.loop_end > 0 && e.repeats > 0) {
                        // The last pass ends at the loop's end.
                        SingleTempoMap scratch;
                        const int32_t left =
                            TempoMapSamplesBetween(x.start, e.loop_end, CurrentTempoMap(&scratch));
                        // Just the last pass can overrun the loop's end, and it is shortened to
                        // the samples left there, not below zero.
                        x.region_length = std::min(x.region_length, std::max(0, left));
                    }
                    list->entries.push_back(x);
                    g_state.regions_present = true;
                }
            }
            const ChannelPlayList* old = ChannelPlaylistOf(c);
            if (list->entries.empty()) {
                // A channel that had a list and now has no regions counts as changed; one that was
                // empty before doesn't.
                if (old != nullptr) {
                    ChannelPlaylistRelease(c);
                    any_changed = true;
                    changed_families |= slot->family_bit;
                }
                continue;
            }
            list->capacity = int32_t(list->entries.size()) + 50;
            // If the room can't be had, the channel keeps its old list. The alert comes once for
            // the whole run, while the count goes up for each channel.
            try {
                list->entries.reserve(size_t(list->capacity));
            } catch (const std::bad_alloc&) {
                ++g_state.out_of_memory;
                if (!memory_alerted) app::ShowAlert(1, kAlertOutOfMemory);
                memory_alerted = true;
                continue;
            }
            // A blank entry closes the list. It is added before the comparison because the
            // published list has one as well.
            list->entries.push_back(ChannelPlayEntry{});
            // Equal lists aren't published again. A field added to ChannelPlayEntry that changes
            // what is heard has to join this comparison, or an edit of it alone won't reach the
            // channel.
            const bool same =
                old != nullptr && old->entries.size() == list->entries.size() &&
                std::equal(
                    old->entries.begin(), old->entries.end(), list->entries.begin(),
                    [](const ChannelPlayEntry& a, const ChannelPlayEntry& b) {
                        return a.start == b.start && a.file_id == b.file_id && a.region == b.region &&
                               a.region_start == b.region_start && a.region_length == b.region_length &&
                               a.anchor == b.anchor && a.file == b.file && a.fade_file == b.fade_file &&
                               a.fade_in_offset == b.fade_in_offset && a.fade_in_length == b.fade_in_length &&
                               a.fade_out_offset == b.fade_out_offset &&
                               a.fade_out_length == b.fade_out_length &&
                               a.cross_in_length == b.cross_in_length &&
                               a.cross_out_extension == b.cross_out_extension && a.cross_out == b.cross_out;
                    });
            if (same) continue;
            ChannelPlaylistPublish(c, std::move(list));
            // The partner is the other track of the pair, 4 for 5 and 5 for 4. Its playback is
            // rebuilt because the two may play as one.
            const int partner = (c->index & 1) ? c->index - 1 : c->index + 1;
            ChannelPlaybackRebuild(AudioDriverChannelState(slot, kTypeTrack, partner));
            any_changed = true;
            changed_families |= slot->family_bit;
        }
        for (AudioChannelState* c = slot->lists[kListInstrument]; c != nullptr; c = c->next)
            ChannelPlaylistRelease(c);
        if (slot->family == kFamilyVs && (changed_families & slot->family_bit) &&
            g_services.recorder_playlist_push)
            g_services.recorder_playlist_push();
        for (int k : {1, 2, 3}) {
            g_state.unplayable[k] += unplayable[k];
            if (unplayable[k] == 0 || g_state.no_bit_format_warning) continue;
            const int answer =
                app::ShowAlert(1, Fill(kAlertBitFormat, {std::to_string(unplayable[k]), std::to_string(8 * k),
                                                         AudioDriverFamilyName(slot->family)})
                                      .c_str());
            if (answer == 2) g_state.no_bit_format_warning = true; // "No Message"
        }
    }
    // Forgets the last located position, since it was reached with the old lists.
    if (any_changed) g_state.last_located = -1;
    if (any_changed && !recording && g_services.relocate) {
        // A family that now has material but is not running needs a fresh start of the play.
        const bool playing = g_services.song_playing && g_services.song_playing();
        // Passes true only if the song is playing and a changed family isn't among the running
        // drivers.
        g_services.relocate(playing && (changed_families & ~AudioDriversPlayingMask()) != 0);
    }
}

// Gives each object that calls for a right partner the track right after its own, in all folders
// but the trash. Returns how many tracks were added or changed.
int AudioStereoTrackCompletion() {
    song::SongArena* s = S();
    if (s == nullptr) return 0;
    auto partner_for =
        g_services.partner_for ? g_services.partner_for : config::AudioObjectRightPartnerObject;
    auto object_of = [](int32_t folder, int t) -> int32_t {
        const Addr r = song::FolderTrackRecordOf(folder, t);
        return r && Fits(r, song::trk::kSize) ? int32_t(U16(r + song::trk::kObject)) : -1;
    };
    auto is_audio = [](int32_t n) {
        const uint8_t* o = n >= 0 ? EnvObject(n) : nullptr;
        return o != nullptr && o[environment::envobj::kType] == kEnvTypeAudio;
    };
    int total = 0;
    const uint32_t bytes = song::TableByteSize(song::kTableSequences);
    for (uint32_t n = 4; n < bytes; n += 4) {
        const int32_t folder = int32_t(n);
        if (!song::SequencePointerOrNull(folder) || !song::IsSequenceFolder(folder)) continue;
        int changes = 0;
        // t runs one past the last track, so that the last one can get a partner too: with 8
        // tracks, t = 9 appends one. The count is read anew each time because tracks are added on
        // the way, and 20 changes per folder bound the work.
        for (int t = 2; changes < 20 && t <= song::GetFolderTrackCount(folder) + 1; ++t) {
            const int32_t previous = object_of(folder, t - 1);
            if (previous < 0 || EnvObject(previous) == nullptr) break;
            const int32_t here = t <= song::GetFolderTrackCount(folder) ? object_of(folder, t) : -1;
            const int32_t partner = partner_for(previous, here);
            if (partner <= 0) continue;
            // An audio track at this place keeps its object and moves down behind a new track. A
            // track with any other kind of object isn't moved; its object is replaced by the
            // partner.
            if (here < 0 || is_audio(here)) {
                if (song::AddFolderTrack(folder, t, partner) < 0) break;
            } else {
                platform::put_le16(P(song::FolderTrackRecordOf(folder, t) + song::trk::kObject),
                                   uint16_t(partner));
            }
            ++changes;
        }
        total += changes;
    }
    if (total > 0 && g_services.post_message) g_services.post_message(69);
    return total;
}

// Finds the channel that a launch plays on, without looking at its file or region. The range test
// makes the results fit as indexes into the track and family tables.
bool AudioLaunchChannel(song::Addr launch, int* track, int* family) {
    if (!song::CurrentSong() || !Fits(launch, 18)) return false;
    const uint8_t* object = EnvObject(U16(launch + 16) & 0x7ffc);
    if (object == nullptr || object[environment::envobj::kType] != kEnvTypeAudio) return false;
    return ObjectChannel(object, track, family) && *track >= 0 && *track < kOrganizeTracks && *family >= 0 &&
           *family < kFamilyCount;
}

int32_t AudioOrganizeWithFades() {
    // The first pass finds out which fades are missing. Once the service has made them, a second
    // pass is needed for the entries to pick up the new files.
    const int32_t n = AudioOrganizePlayback();
    if (g_state.missing_fades == 0 || !g_services.update_fade_files) return n;
    g_services.update_fade_files();
    return AudioOrganizePlayback();
}

bool AudioOrganizeIfRequested() {
    song::SongArena* s = S();
    if (s == nullptr) return false;
    // A different song needs a pass even without a request, because the playlists still belong to
    // the last one.
    if (AudioOrganizeRequest().load() == 0 && s == g_state.last_song) return false;
    // Nested starts inside the pass (a relocate) must not run it again.
    static bool running = false;
    if (running) return false;
    running = true;
    AudioOrganizeWithFades();
    // Only fades changed under an undo hold: the pass waited, so the song counts as seen.
    g_state.last_song = s;
    running = false;
    return true;
}

// Loop repetitions are laid out by the tempo map, so a tempo change calls for a new pass only when
// the last one found loops.
void AudioTempoListChanged() {
    if (g_state.loops_present) AudioOrganizeRequest().fetch_or(1);
}

// Runs the whole pass and returns the number of entries. It returns 0 without a song, or when only
// fades have changed under an undo hold; in that case the request stays set for later.
int32_t AudioOrganizePlayback() {
    song::SongArena* s = S();
    // Only fades changed while undo holds the song: nothing to do yet.
    if (AudioOrganizeRequest().load() == 4 && g_services.undo_hold && g_services.undo_hold()) return 0;
    if (s == nullptr) return 0;
    g_state.missing_fades = 0;
    g_state.loops_present = false;
    g_state.regions_present = false;
    g_state.last_song = s;
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    auto walk = std::make_unique<Walk>();
    // The remembered size is turned into a number of entries, with at least one.
    size_t capacity = size_t(std::max(g_state.chunk_bytes, kPlaybackEntryBytes) / kPlaybackEntryBytes);
    // The first attempt may prove too small and the second has room for what was wanted. Each
    // starts with a new Walk, so nothing from a cut-short attempt is kept.
    for (int attempt = 0; attempt < 2; ++attempt) {
        walk = std::make_unique<Walk>();
        walk->capacity = capacity;
        walk->entries.reserve(capacity);
        walk->song_start = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
        // New tracks must exist before the folders are walked. Once is enough, as the second
        // attempt finds them in place.
        if (attempt == 0) AudioStereoTrackCompletion();
        // Marks and counters are reset for each attempt: without that, the circularity check would
        // meet sequences already visited and the use counts would double.
        song::MarkAllSequences();
        ClearUseCounts();
        ClearRegionUseCounts();
        // The flag stays up while the walk changes the song's headers and events, and the release
        // order makes those changes visible to a thread that reads it as cleared with acquire
        // order.
        AudioPlaylistsRebuilding().store(true, std::memory_order_release);
        if (root > 0)
            Launch(*walk, root, song::TakeSequenceOffset(root), kTempoMapEnd, false, 0, Reach::kMain, {});
        // The undo folder plays as a second root under the root folder.
        const int32_t undo = int32_t(song::HeaderU32(s, song::hdr::kUndoSequence));
        if (root > 0 && undo > 0 && undo != root) {
            if (song::Addr h = song::SequencePointerOrNull(undo); h && Fits(h, song::seq::kSize)) {
                // The undo folder hangs under the root without a launch of its own, so its parent
                // is written here.
                put_le32(P(h + song::seq::kParent), uint32_t(root));
                Launch(*walk, undo, song::TakeSequenceOffset(undo), kTempoMapEnd, false, 0, Reach::kMain,
                       LaunchInfo{0, 0, root});
            }
        }
        // The trash keeps its tracks and marks current but plays nothing.
        if (song::SequencePointerOrNull(0)) Launch(*walk, 0, 0, kTempoMapEnd, false, 0, Reach::kTrash, {});
        midifunctions::EventTagPass(kMarkerList, 2,
                                    midifunctions::kTagPassSmpte | midifunctions::kTagPassGlobal);
        if (root > 0) MarkRootTimeLocked(root, walk->time_locked);
        // Waits until root, undo folder and trash are all walked, as a second reference can turn
        // up in any of them.
        RemoveDuplicatedDraws(*walk);
        AudioPlaylistsRebuilding().store(false, std::memory_order_release);
        g_state.attempts = attempt + 1;
        // A run for selected launches isn't repeated with more room, so it leaves the remembered
        // size as it was.
        if (size_t(walk->needed) <= walk->capacity || attempt == 1 || g_state.selected_only) break;
        // Too small: once more with room for what the walk wanted and 50 more.
        capacity = size_t(walk->needed) + 50;
        g_state.chunk_bytes = int32_t(capacity) * kPlaybackEntryBytes;
    }
    g_state.needed = walk->needed;
    // When a full step of room stayed unused, the remembered size shrinks by one step but not
    // below one, so a single large song doesn't hold the memory for good.
    if (!g_state.selected_only &&
        int64_t(walk->capacity - walk->entries.size()) * kPlaybackEntryBytes >= kOrganizeChunkStep)
        g_state.chunk_bytes = std::max(kOrganizeChunkStep, g_state.chunk_bytes - kOrganizeChunkStep);
    // The repeats have to be known before distribution, which makes one channel entry for each
    // pass.
    PlaybackEntriesPrepare(walk->entries, walk->counts);
    g_state.entries = walk->entries;
    AudioPlaylistDistribute(g_state.entries);
    // Cleared after the lists are published, and before listeners hear that the pass is done.
    AudioOrganizeRequest().store(0);
    if (g_services.post_message) g_services.post_message(517);
    return int32_t(g_state.entries.size());
}

} // namespace mizar::audio
