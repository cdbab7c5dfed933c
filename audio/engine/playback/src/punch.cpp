/*
 * Lets recording start during playback by moving the recording of an armed channel, whose playlist
 * sounds inside the punch range, onto a free channel of the same 16-channel group.
 * PunchStandbyStart puts the range into g_punch, has PunchShadowsAssign fill g_links with armed
 * and shadow channels, prepares the recording and then swaps the channels over. PunchStandbyEnd
 * finishes the recording and swaps back, which also empties g_links. The range has to be set
 * before links are assigned, because the test for a free channel reads it from g_punch.
 */
#include <algorithm>
#include <map>
#include <string>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/chain_services.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/playback/recording.h"
#include "audio/engine/tempo_map.h"
#include "audio/engine/transport_link.h"

namespace mizar::audio {

namespace {

// Placeholders are filled in sequence, & with text and % with a number, so the argument list in
// ReportShortfall must keep this order.
constexpr const char* kAlertShortfall =
    "[1][Can't find enough empty &|audio tracks to activate|\"Punch on the fly\" for &&.|Please mute regions "
    "on % more & track&.][Ok]";
constexpr uint32_t kChannelCanRecord = 0x200, kChannelPaired = 0x80;
constexpr int kGroup = 16;

PunchState g_punch;
// Both ends of a link have an entry: the armed channel's names its shadow, the shadow's names the
// armed channel in `shadowed`. An armed channel that is free in the range gets no entry and keeps
// its own recording.
std::map<const AudioChannelState*, PunchLinks> g_links;

bool IsShadow(const AudioChannelState* c) {
    auto it = g_links.find(c);
    return it != g_links.end() && it->second.shadowed != nullptr;
}

// Refusing channels that are already shadows keeps two armed channels from sharing one. Null is
// unusable, which covers a right channel that FindShadowPair could not find.
bool Usable(const AudioChannelState* c) {
    return c != nullptr && !IsShadow(c) && c->recording <= 0 && PunchChannelFree(c);
}

// A free channel of the group for `armed`: a record-capable one preferring the same inputs,
// else (not `recording_only`) any usable one.
AudioChannelState* FindShadow(AudioDriverSlot& s, int group, const AudioChannelState* armed,
                              bool recording_only) {
    AudioChannelState* best = nullptr;
    int best_score = -1;
    for (AudioChannelState* c = s.lists[kListTrack]; c != nullptr; c = c->next) {
        if (c->index / kGroup != group || c == armed || !Usable(c)) continue;
        if (recording_only && !(c->flags & kChannelCanRecord)) continue;
        // Scores run from 0 (no input matches) to 3 (both match). Starting from -1 lets a channel
        // with score 0 win, and the strict comparison below keeps the earliest of equals.
        const int score = (c->input == armed->input ? 2 : 0) + (c->input_b == armed->input_b ? 1 : 0);
        if (score > best_score) {
            best = c;
            best_score = score;
        }
    }
    return best;
}

AudioChannelState* FindShadowPair(AudioDriverSlot& s, int group, const AudioChannelState* armed) {
    for (AudioChannelState* c = s.lists[kListTrack]; c != nullptr; c = c->next) {
        // A pair starts on an even index, such as 4 with 5. The caller passes the left channel of
        // the armed pair, so comparing indexes is enough to skip that pair itself.
        if (c->index / kGroup != group || (c->index & 1) || c->index == armed->index) continue;
        AudioChannelState* next = AudioDriverChannelState(&s, kTypeTrack, c->index + 1);
        if (Usable(c) && Usable(next)) return c;
    }
    return nullptr;
}

void Link(AudioChannelState* armed, AudioChannelState* shadow, bool recording) {
    (recording ? g_links[armed].recording_shadow : g_links[armed].silent_shadow) = shadow;
    g_links[shadow].shadowed = armed;
}

void ReportShortfall(int family, int group, int mono, int stereo) {
    for (int k = 0; k < 2; ++k) {
        const int missing = k == 0 ? mono : stereo;
        if (missing == 0) continue;
        // Group 1 reads " (Track 17 to 32)". The leading space is needed because the alert sets
        // this text directly behind the family name.
        const std::string range = " (Track " + std::to_string(group * kGroup + 1) + " to " +
                                  std::to_string(group * kGroup + kGroup) + ")";
        const char* kind = k == 0 ? "MONO" : "STEREO";
        app::ShowAlertFormatted(
            1, kAlertShortfall,
            {kind, AudioDriverFamilyName(family), range.c_str(), missing, kind, missing > 1 ? "s" : ""});
    }
}

} // namespace

PunchState& Punch() {
    return g_punch;
}

// The pointer holds until PunchShadowsClear, since std::map does not move entries when others are
// inserted.
PunchLinks* PunchLinksOf(const AudioChannelState* c) {
    auto it = g_links.find(c);
    return it == g_links.end() ? nullptr : &it->second;
}

bool PunchOnTheFlyEnabled() {
    return (app::Preferences().bytes[prefs::kRecordOptions] & prefs::kPunchOnTheFly) != 0;
}

bool PunchChannelFree(const AudioChannelState* c) {
    const ChannelPlayList* list = c != nullptr ? ChannelPlaylistOf(c) : nullptr;
    if (list == nullptr || list->entries.empty()) return true;
    std::vector<PunchEntry> entries;
    for (const ChannelPlayEntry& e : list->entries) {
        if (e.start == kPlayListEnd) break;
        entries.push_back({e.start, e.region_length, e.anchor});
    }
    return PunchChannelFree(entries, g_punch.range_start, g_punch.range_end);
}

// Returns the number of armed channels, counting both sides of a pair and those that need no
// shadow, or -1 once a shortfall was reported. Links made before a shortfall stay in g_links;
// PunchStandbyStart clears them.
int PunchShadowsAssign() {
    PunchShadowsClear();
    int armed = 0;
    bool reported = false;
    for (AudioDriverSlot* s = AudioDrivers().chain; s != nullptr; s = s->next) {
        int group = -1, mono = 0, stereo = 0;
        for (AudioChannelState* c = s->lists[kListTrack]; c != nullptr; c = c->next) {
            const int g = c->index / kGroup;
            if (g != group) {
                // A change of group closes the counts of the previous one, so the list has to run
                // in index order. The last group has no successor and is reported after the loop.
                if (group >= 0 && (mono || stereo)) {
                    ReportShortfall(s->family, group, mono, stereo);
                    reported = true;
                }
                group = g;
                mono = stereo = 0;
            }
            if (c->recording <= 0) continue;
            ++armed;
            const bool paired = (c->flags & kChannelPaired) != 0;
            if (!paired) {
                if (PunchChannelFree(c)) continue;
                if (AudioChannelState* r = FindShadow(*s, g, c, true))
                    Link(c, r, true);
                else if (AudioChannelState* any = FindShadow(*s, g, c, false))
                    Link(c, any, false);
                else
                    ++mono;
                continue;
            }
            if (c->index & 1) continue; // handled with its left channel
            AudioChannelState* right = AudioDriverChannelState(s, kTypeTrack, c->index + 1);
            if (PunchChannelFree(c) && (right == nullptr || PunchChannelFree(right))) continue;
            if (AudioChannelState* pair = FindShadowPair(*s, g, c)) {
                AudioChannelState* pair_right = AudioDriverChannelState(s, kTypeTrack, pair->index + 1);
                // A pair records only if both of its channels can; otherwise both sides are linked
                // as silent shadows, so a pair is never split between the two kinds.
                const bool rec = (pair->flags & kChannelCanRecord) && (pair_right->flags & kChannelCanRecord);
                Link(c, pair, rec);
                if (right != nullptr) Link(right, pair_right, rec);
            } else {
                ++stereo;
            }
        }
        if (group >= 0 && (mono || stereo)) {
            ReportShortfall(s->family, group, mono, stereo);
            reported = true;
        }
    }
    return reported ? -1 : armed;
}

// Works from the armed side of the links and returns how many there are, silent ones included.
// Silent links need no record channel moved.
int PunchShadowsSwap(bool attach) {
    int n = 0;
    for (auto& [channel, links] : g_links) {
        if (links.shadowed != nullptr) continue;
        auto* c = const_cast<AudioChannelState*>(channel);
        if (AudioChannelState* r = links.recording_shadow) {
            if (attach) {
                // The shadow takes over the inputs before its recording is opened, and the armed
                // channel is closed first.
                r->input = c->input;
                r->input_b = c->input_b;
                AudioChannelRecordClose(c);
                AudioChannelRecordOpen(r);
                r->standby_word = c->standby_word;
            } else {
                AudioChannelRecordClose(r);
                AudioChannelRecordOpen(c);
            }
            ++n;
        } else if (links.silent_shadow != nullptr) {
            ++n;
        }
    }
    // Clearing waits until the loop is done, as erasing entries inside it would invalidate the
    // iteration.
    if (!attach) PunchShadowsClear();
    AudioDrivers().config_changed |= 1;
    return n;
}

void PunchShadowsClear() {
    g_links.clear();
}

int PunchStandbyStart(int32_t first, int32_t position) {
    PunchStandbyEnd();
    if (!PunchOnTheFlyEnabled()) {
        g_punch.state = 0;
        return 0;
    }
    const TransportLinkHooks& link = TransportLinkHooksOf();
    if (link.cycle_on && link.cycle_on() && link.left_locator && link.right_locator) {
        g_punch.range_start = link.left_locator();
        g_punch.range_end = link.right_locator();
    } else {
        g_punch.range_start = position;
        g_punch.range_end =
            position + SongTicksForSamples(position, Recording().length_limit > 0 ? Recording().length_limit
                                                                                  : 0x7fffffff);
    }
    // Preparation runs only if at least one channel is armed and no shortfall was found. Any other
    // outcome drops the links and leaves the state at 0.
    if (PunchShadowsAssign() > 0 && AudioRecordPrepare(first, 0x7fffffff) > 0) {
        g_punch.punch_in_sample = 0x7fffffff;
        g_punch.state = 1;
        Recording().record_state = 0;
        PunchShadowsSwap(true);
        Recording().record_state = -1;
        return 1;
    }
    PunchShadowsClear();
    g_punch.state = 0;
    return 0;
}

int PunchStandbyEnd() {
    if (g_punch.state == 0) return 1;
    // In this mode the standby words are reset, but the links, the swapped channels and
    // g_punch.state stay as they are.
    if (g_punch.do_not_finish) {
        for (AudioDriverSlot* s = AudioDrivers().chain; s != nullptr; s = s->next)
            for (AudioChannelState* c = s->lists[kListTrack]; c != nullptr; c = c->next)
                c->standby_word = 0;
        return 1;
    }
    // A punch still recording keeps what it has, placed as a stop would place it.
    if (Recording().record_state > 0) RecordTakesPlaceMode(0);
    // The takes are placed already: the end only cuts their files (or drops them unused).
    RecordingHooks& hooks = RecordingHooksOf();
    // The hook is taken out for the length of the call so that finishing does not announce the
    // takes, then put back.
    auto done = hooks.takes_done;
    hooks.takes_done = nullptr;
    AudioRecordFinish(g_punch.state < 2, 0, 0, 0, false);
    hooks.takes_done = done;
    // The swap back follows AudioRecordFinish, so the shadows' recording is closed only after the
    // files are dealt with.
    PunchShadowsSwap(false);
    g_punch.state = 0;
    g_punch.punch_in_sample = 0x7fffffff;
    return 1;
}

} // namespace mizar::audio
