// The surfaces' view of the song: tracks through the track mixer's strips, the controllers of
// MIDI objects and the channel strips of audio objects as channel-strip parameters, and
// parameter events handed to the objects.
#include <cstdio>
#include <cstring>
#include <map>

#include "assignment_state.h"
#include "environment/env_objects.h"
#include "environment/track_mixer.h"
#include "midiengine/engine_notices.h"
#include "midiengine/routing.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song_objects.h"
#include "state.h"

namespace mizar::hardware::surface {

namespace {
constexpr uint32_t kSongControllers = 352; // the controllers of the seven mixer slots
constexpr uint32_t kTailValues = 176;
constexpr int32_t kWithTail = 210;
constexpr int kSlots = 7;
constexpr int32_t kFolderTrackObject = 16; // a folder's tracks play through this fixed object

song::SongArena* song_now() {
    song::SongArena* e = song::SongModel().engine.load();
    return e ? e : song::CurrentSong();
}

uint8_t* object_of_track(int32_t track) {
    return detail::SurfaceTrackObject(track);
}

bool is_midi_instrument(const uint8_t* o) {
    return o && (o[environment::envobj::kType] & 31) == environment::kEnvTypeInstrument;
}

int slot_of(int32_t controller) {
    song::SongArena* s = song_now();
    if (!s) return -1;
    for (int i = 0; i < kSlots; ++i)
        if (s->data()[kSongControllers + i] == controller) return i;
    return -1;
}

int32_t controller_value(const uint8_t* o, int32_t code) {
    const int slot = slot_of(code);
    if (slot >= 0 && platform::le16s(o) >= kWithTail) return platform::le16s(o + kTailValues + 2 * slot) >> 8;
    if (code == 7) return o[environment::objparam::kVolume] & 127;
    if (code == 10) return o[environment::objparam::kPan] & 127;
    return kNoValue;
}

// The record state of a MIDI track: its record bit, for the objects its R button arms.
bool read_midi_record(int32_t track, const uint8_t* o, uint32_t what, SurfaceParamInfo* info) {
    if (!o || detail::SurfaceTrackObjectNumber(track) == kFolderTrackObject) return false;
    info->value = midi::TrackRecordEnabled(track >> 16, track & 0xFFFF) ? 1 : 0;
    info->max = 1;
    info->two_state = true;
    info->name = "Record Ready";
    if (what & 0x20) info->text = info->value ? "RECORD" : "--";
    return true;
}

std::string track_name(int32_t track);

bool read_parameter(int32_t track, int32_t code, uint32_t what, SurfaceParamInfo* info) {
    if (code == 259) {
        if (!object_of_track(track)) return false;
        info->value = detail::SurfaceTrackSelected(track) ? 1 : 0;
        info->max = 1;
        info->two_state = true;
        info->name = "Select";
        if (what & 0x20) info->text = track_name(track);
        return true;
    }
    if (detail::SurfaceTrackIsAudio(track)) return detail::ReadAudioTrackParameter(track, code, what, info);
    const uint8_t* o = object_of_track(track);
    if (code == 260) return read_midi_record(track, o, what, info);
    if (!is_midi_instrument(o) || code < 0 || code >= 128) return false;
    info->value = controller_value(o, code);
    if (info->value == kNoValue) return false;
    info->min = 0;
    info->max = 127;
    info->step = 1;
    info->reference = code == 10 ? 64 : 0;
    info->name = code == 7 ? "Volume" : code == 10 ? "Pan" : "CC " + std::to_string(code);
    info->text = std::to_string(code == 10 ? info->value - 64 : info->value);
    return true;
}

// Real-time thread: a controller event straight to the object's processor.
void send_parameter_event(int32_t track, int32_t code, int32_t value, bool touch) {
    if (detail::SurfaceTrackIsAudio(track)) return detail::SendAudioTrackEvent(track, code, value, touch);
    uint8_t* o = object_of_track(track);
    if (touch || !is_midi_instrument(o) || code < 0 || code >= 128) return;
    uint8_t event[12] = {0xB0, 0, 0, 0, uint8_t(value & 127), uint8_t(code), 0xff, 0xff, 0xff, 0x7f, 0, 0};
    midi::DispatchToObjectProcessor(event, o);
}

uint32_t (*g_object_changes)(uint8_t* object, uint32_t mask) = nullptr;

// The select and record states last shown, per track and code: the refresh pass sends a change
// however it came (a click in the arrange or the mixer, a key command, another surface).
std::map<std::pair<int32_t, int32_t>, int32_t>& shown_states() {
    static std::map<std::pair<int32_t, int32_t>, int32_t> m;
    return m;
}

uint32_t state_changes(int32_t track, int32_t code) {
    SurfaceParamInfo info;
    const int32_t now = read_parameter(track, code, 0x2000, &info) ? info.value : kNoValue;
    auto [it, added] = shown_states().try_emplace({track, code}, now);
    if (added || it->second == now) return 0;
    it->second = now;
    return 1;
}

uint32_t change_flags(int32_t track, int32_t code, bool due) {
    if (code == 259 || (code == 260 && !detail::SurfaceTrackIsAudio(track))) {
        const uint32_t flags = due ? state_changes(track, code) : 0;
        // An audio strip's name is watched with its other parameters; its value here.
        return detail::SurfaceTrackIsAudio(track) ? flags | (detail::AudioTrackChanges(track, code, due) & 32)
                                                  : flags;
    }
    if (detail::SurfaceTrackIsAudio(track)) return detail::AudioTrackChanges(track, code, due);
    uint8_t* o = object_of_track(track);
    if (!is_midi_instrument(o) || !g_object_changes) return 0;
    const uint32_t mask = code == 7 ? 1 : (code == 8 || code == 10 || code == 25 || code == 26) ? 2 : 1024;
    return g_object_changes(o, mask) ? 1 : 0;
}

int32_t track_of_strip(int group, int32_t strip) {
    if (strip < 0) return 0;
    environment::MixerRebuildStrips(0);
    const int32_t folder = environment::MixerShownSequence();
    if (folder <= 0) return 0;
    const int32_t view = GetSurfaceDeviceSetting(group, 3);
    if (view == 2) return strip < song::GetFolderTrackCount(folder) ? (folder << 16 | (strip + 1)) : 0;
    if (view == 1) {
        // Global view: the kinds the group's filter shows (every kind without one), as tracks of
        // the automation folder. Bit 0 keeps the mask from meaning Track view.
        const auto folder_of = environment::TrackMixerServices().automation_folder;
        const int32_t automation = folder_of ? folder_of() : 0;
        const uint32_t filter = uint32_t(GetSurfaceDeviceSetting(group, 16)) & 0xFFFF;
        const uint32_t hidden = filter ? (~filter & environment::mixer::kFilterKinds) << 16 : 0;
        const int t = automation > 0 ? environment::MixerTrackOfStrip(strip, hidden | 1) : -1;
        return t > 0 ? (automation << 16 | t) : 0;
    }
    const int t = environment::MixerTrackOfStrip(strip, 0);
    return t > 0 ? (folder << 16 | t) : 0;
}

// Also asked on the real-time thread (a bank setting moved there): it reads the map only.
int32_t track_count() {
    return environment::MixerStripListOp(0);
}

std::string track_name(int32_t track) {
    const uint8_t* o = object_of_track(track);
    if (!o) return {};
    const char* n = reinterpret_cast<const char*>(o + environment::envobj::kName + 1);
    return std::string(n, strnlen(n, 31));
}
int32_t selected_track() {
    song::SongArena* s = song::CurrentSong();
    if (!s) return 0;
    const int32_t folder = int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder));
    const int32_t track = int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack));
    return folder > 0 && track > 0 ? (folder << 16 | track) : 0;
}

// Select and Record act as the track list's name click and R button; the strips of the tracks
// whose state they moved (the one left, the one made current) are told at once.
void set_track_state(int32_t track, int32_t code) {
    const int32_t before = selected_track();
    const SurfaceTrackActions& a = SurfaceTrackActionsOf();
    const int32_t folder = track >> 16;
    const int number = track & 0xFFFF;
    if (code == 259) {
        if (a.select ? !a.select(number, folder) : !midi::SelectTrack(number, folder)) return;
    } else if (!a.toggle_record || !a.toggle_record(folder, number)) {
        return;
    }
    const int32_t after = selected_track();
    const int32_t moved[3] = {track, before != track ? before : 0,
                              after != track && after != before ? after : 0};
    for (int32_t t : moved) {
        if (t <= 0) continue;
        for (int32_t c : {259, 260}) {
            SurfaceParamInfo info;
            shown_states()[{t, c}] = read_parameter(t, c, 0x2000, &info) ? info.value : kNoValue;
        }
        NotifyTrackInGroups(t, 259, 260, 0);
    }
    if (code == 259) detail::SyncGroupInsertWindows();
}

// A folder track's strip: the track is selected and the arrange that shows its folder enters it.
void select_folder_track(int32_t track) {
    set_track_state(track, 259);
    const SurfaceTrackActions& a = SurfaceTrackActionsOf();
    if (a.enter_folder) a.enter_folder(track >> 16, track & 0xFFFF);
}

bool is_folder_track(int32_t track) {
    return detail::SurfaceTrackObjectNumber(track) == kFolderTrackObject;
}

void set_parameter(int32_t track, int32_t code, int32_t value) {
    if (code == 259 || code == 260) return set_track_state(track, code);
    if (detail::SurfaceTrackIsAudio(track)) detail::SetAudioTrackParameter(track, code, value);
}
} // namespace

SurfaceTrackActions& SurfaceTrackActionsOf() {
    static SurfaceTrackActions a;
    return a;
}

namespace detail {
bool SurfaceTrackSelected(int32_t track) {
    const int32_t now = selected_track();
    if (now <= 0 || track <= 0) return false;
    if (now == track) return true;
    // A track of another folder (the Global view's automation folder) on the same object.
    const int32_t object = SurfaceTrackObjectNumber(track);
    return object > 0 && object == SurfaceTrackObjectNumber(now);
}

int32_t SurfaceTrackObjectNumber(int32_t track) {
    song::SongArena* s = song_now();
    if (!s || track <= 0 || (track >> 16) <= 0 || (track & 0xFFFF) == 0) return 0;
    const song::Addr r = song::FolderTrackRecordOf(track >> 16, track & 0xFFFF);
    if (!r || !s->contains(r + song::trk::kObject + 1)) return 0;
    const int32_t n = int16_t(platform::le16(s->ptr(r + song::trk::kObject)));
    return n > 0 ? n : 0;
}

uint8_t* SurfaceTrackObject(int32_t track) {
    song::SongArena* s = song_now();
    const int32_t n = SurfaceTrackObjectNumber(track);
    const song::Addr o = n > 0 && s ? environment::EnvObjectOfSong(s, n) : 0;
    if (!o || !s->contains(o + environment::envobj::kPort + 1)) return nullptr;
    // Audio objects are read up to their family byte.
    if (s->ptr(o)[environment::envobj::kType] == environment::kEnvTypeAudio && !s->contains(o + 150))
        return nullptr;
    return s->ptr(o);
}
} // namespace detail

void SetSurfaceObjectChangeTest(uint32_t (*test)(uint8_t* object, uint32_t mask)) {
    g_object_changes = test;
}

void InstallSongSurfaceProgram() {
    SurfaceProgram& p = SurfaceProgramServices();
    p.track_of_strip = track_of_strip;
    p.track_count = track_count;
    p.read_parameter = read_parameter;
    p.send_parameter_event = send_parameter_event;
    p.change_flags = change_flags;
    p.track_name = track_name;
    p.track_number = [](int32_t track) { return track & 0xFFFF; };
    p.selected_track = selected_track;
    p.set_parameter = set_parameter;
    p.select_folder_track = select_folder_track;
    p.is_folder = is_folder_track;
    p.is_audio = detail::SurfaceTrackIsAudio;
    p.is_instrument = detail::SurfaceTrackIsInstrumentChannel;
    p.is_surround = detail::SurfaceTrackIsSurround;
    p.plugin_parameter_count = detail::AudioTrackPluginParameterCount;
    p.plugin_name = detail::AudioTrackPluginName;
    detail::ForgetAudioTrackValues();
    shown_states().clear();
}

} // namespace mizar::hardware::surface
