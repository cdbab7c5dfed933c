#include "editors/place_audio.h"

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "app/platform/file_selector.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "audio/engine/audio_prefs.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "editors/arrange_clicks.h"
#include "editors/arrange_objects.h"
#include "editors/arrange_window.h"
#include "editors/editor_link.h"
#include "editors/editor_shared_commands.h"
#include "editors/help_tag.h"
#include "editors/track_protection.h"
#include "environment/env_objects.h"
#include "midiengine/transport.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "sampler/rex_check.h"
#include "sampler/rex_support.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/auto_scroll.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace mizar::editors {

namespace files = audio::files;

namespace {

constexpr int32_t kBar1Position = 0x960000;
constexpr int32_t kRegionTarget = -96;
constexpr int kMessageEventsChanged = 72;

song::SongArena* S() {
    return song::CurrentSong();
}

int32_t track_object(int32_t folder, int track) {
    const song::Addr r = song::FolderTrackRecordOf(folder, track);
    return r ? int32_t(platform::le16(S()->ptr(r + song::trk::kObject))) : -1;
}

bool audio_track(int32_t folder, int track) {
    const int32_t n = track_object(folder, track);
    if (n < 0) return false;
    const song::Addr o = song::EnvObjectByNumber(n);
    return o && o != song::NullObject(S()) && S()->contains(o + environment::envobj::kType + 1) &&
           S()->ptr(o)[environment::envobj::kType] == environment::kEnvTypeAudio;
}

// A track whose audio object plays through a family that takes each track whole (driver
// families 1, 5, 8 and 9 with the universal track mode of their settings): a split pair's file
// goes on it alone, without its partner on the next track.
constexpr uint32_t kAudioObjectFamily = 147;
bool pair_stays_on_one_track(int32_t folder, int track) {
    if (!audio_track(folder, track)) return false;
    const int family = S()->ptr(song::EnvObjectByNumber(track_object(folder, track)))[kAudioObjectFamily];
    return (family == 1 || family == 5 || family == 8 || family == 9) &&
           audio::AudioFamilyUniversalTrackmode(family);
}

int32_t snap(uint8_t* c, int32_t folder, int32_t position) {
    const int32_t start = int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
    const int mode = c && (c[arr::kViewB] & kViewSmpteRuler) ? 916 : 769;
    // Nothing goes before the song start (the window's left edge may show a little of it).
    return std::max(start, view::SnapPositionToGrid(position - start + kBar1Position, folder, mode) -
                               kBar1Position + start);
}

// The first chosen file in `spec`; the others the selector's list held in `more`.
bool choose_file(app::FileSpec* spec, std::vector<app::FileSpec>* more) {
    const std::vector<app::AudioFileType> types = {{app::kAudioTypeWave, "Wave", {".wav"}},
                                                   {app::kAudioTypeAiff, "AIFF", {".aif", ".aiff"}}};
    const int32_t chosen = app::ChooseAudioFileWithSelector(types);
    const bool got = chosen > 0 && app::FileSelectorChosenSpec(*spec);
    if (got) {
        *more = app::FileSelectorChosenFiles();
        if (!more->empty()) more->erase(more->begin());
    }
    app::FileSelectorFreeState();
    return got;
}

// A region launch of region `region` of the file (-1: its last region) on the track.
song::Addr place_region(int32_t folder, int track, int32_t position, int32_t id, int32_t region = -1) {
    uint8_t* e = files::AudioFileById(id);
    if (!e) return 0;
    const int32_t regions = files::AudioEntryRegionCount(e);
    if (regions < 1 || region >= regions) return 0;
    const song::Addr l = song::CreateLaunch(folder, position, kRegionTarget, track, true);
    if (!l || !S()->contains(l + 24)) return 0;
    song::SongChange lock;
    platform::put_le16(S()->ptr(l + 12), uint16_t(id));
    platform::put_le16(S()->ptr(l + 22), uint16_t(region < 0 ? regions - 1 : region));
    return l;
}

int insert_region_at(int32_t folder, int track, int32_t position, int32_t id, int32_t region, int modifiers,
                     bool at_song_position);

// The song position in the time of a folder's list, inside the list's range.
int32_t song_position_in(int32_t folder) {
    const int64_t song_position = song::HeaderU32(S(), song::hdr::kSongPosition);
    return int32_t(std::clamp<int64_t>(SongToListPosition(folder, song_position), 0, song::ev::kMaxPosition));
}

// The snapped position under x of an arrange.
int32_t arrange_position_at(uint8_t* content, int32_t x) {
    const int32_t start = int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
    return snap(content, ArrangeFolder(content), start + ArrangeXToPosition(content, x) - kBar1Position);
}

// The editor window (its content) under a screen point, and the point in its client area.
uint8_t* content_at(int32_t sx, int32_t sy, gui::Point* client) {
    for (gui::HWND w = gui::WindowFromPoint(gui::Point{sx, sy}); w; w = gui::GetParent(w))
        for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
            if (r->window == w && r->content) {
                *client = gui::Point{sx, sy};
                gui::ScreenToClient(r->window, client);
                return static_cast<uint8_t*>(r->content);
            }
    return nullptr;
}

// The arrange window under a screen point, and the point in its client area.
uint8_t* arrange_at(int32_t sx, int32_t sy, gui::Point* client) {
    for (gui::HWND w = gui::WindowFromPoint(gui::Point{sx, sy}); w; w = gui::GetParent(w))
        for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
            if (r->window == w && r->content && IsArrangeContent(static_cast<uint8_t*>(r->content))) {
                *client = gui::Point{sx, sy};
                gui::ScreenToClient(r->window, client);
                return static_cast<uint8_t*>(r->content);
            }
    return nullptr;
}

// The partner of a split pair, or -1.
int32_t partner_of(int32_t id) {
    const uint8_t* e = files::AudioFileById(id);
    if (!e) return -1;
    const int32_t p = int32_t(platform::le32(e + files::afe::kPartner));
    return p > 0 && files::AudioFileById(p - 4) ? p - 4 : -1;
}

// Audio and loop files by their extension (any case).
bool audio_name(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot);
    for (char& ch : ext)
        ch = char(std::tolower(uint8_t(ch)));
    for (const char* e : {".wav", ".wave", ".aif", ".aiff", ".aifc", ".rex", ".rx2", ".rcy"})
        if (ext == e) return true;
    return false;
}

// The song position as an offset into the folder's list from its song start: the song's positions
// count bar 1 at a fixed place, the folder's list from the song start a bar before it.
int32_t song_position_offset(int32_t folder) {
    const int64_t list = SongToListPosition(folder, int32_t(song::HeaderU32(S(), song::hdr::kSongPosition)));
    return int32_t(list - int64_t(int32_t(song::HeaderU32(S(), song::hdr::kSongStart))));
}

} // namespace

int PlaceAudioFile(const app::FileSpec* file, uint8_t* content, int32_t folder, int track, int32_t offset,
                   bool alert) {
    if (!S() || !song::FolderTrackRecordOf(folder, track) || IsTrackProtected(folder, track)) return 0;
    if (!audio_track(folder, track)) {
        if (alert) app::ShowAlert(1, kAlertSelectAudioTrack);
        return 0;
    }
    const int32_t position =
        snap(content, folder, int32_t(song::HeaderU32(S(), song::hdr::kSongStart)) + offset);
    app::FileSpec spec;
    std::vector<app::FileSpec> more;
    if (file)
        spec = *file;
    else if (!choose_file(&spec, &more))
        return 0;
    uint32_t rex_type = 0;
    int32_t rex_error = 0;
    if (sampler::RexFileCheck(spec, &rex_type, &rex_error) || rex_type) {
        // Loops are imported by the loop library; without it nothing is placed.
        if (rex_error == -2) {
            app::ShowAlert(1, kAlertRexLibrary);
            return 0;
        }
        const auto drop = sampler::RexSupport().drop_on_arrange;
        return drop && drop(&spec, folder, track, position) ? 1 : 0;
    }
    view::SetPendingUndoText("Place Audio File");
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return 0;
    int32_t id = files::AudioPoolAddFile(spec, files::kTypeWave, 0, true);
    // The other files of the selector's list go into the pool, where the audio window shows them.
    for (const app::FileSpec& other : more)
        if (files::AudioFileFindSame(other) < 0) files::AudioPoolAddFile(other, files::kTypeWave, 0, true);
    if (id < 0) return 0;
    // The left side goes on the track, the right on the next.
    int32_t right = partner_of(id);
    if (right >= 0) {
        const uint8_t* e = files::AudioFileById(id);
        if (e && e[files::afe::kSide] == 1) std::swap(id, right);
    }
    song::DeselectAllEvents(song::FirstEventOfSequence(folder));
    if (!place_region(folder, track, position, id)) return 0;
    if (right >= 0) {
        int right_track = track + 1;
        if (right_track > song::GetFolderTrackCount(folder) &&
            song::AppendFolderTracks(folder, 1, track_object(folder, track)) < 1)
            right_track = 0;
        if (!right_track || IsTrackProtected(folder, right_track) ||
            !place_region(folder, right_track, position, right))
            app::ShowAlert(1, kAlertNoTrackForRight);
    }
    song::UpdateLaunchLengths(folder);
    view::PostMsgToWindow(kMessageEventsChanged, nullptr, folder);
    return 1;
}

int ImportAudioFile(uint8_t* content) {
    const int32_t folder = int16_t(song::HeaderU16(S(), song::hdr::kCurrentFolder));
    const int track = int16_t(song::HeaderU16(S(), song::hdr::kCurrentTrack));
    if (!content || ArrangeFolder(content) != folder) {
        app::ShowAlert(1, kAlertSelectAudioTrack);
        return 0;
    }
    return PlaceAudioFile(nullptr, content, folder, track, song_position_offset(folder), true);
}

int PasteReCycleLoop(uint8_t* content) {
    const auto drop = sampler::RexSupport().drop_on_arrange;
    if (!S() || !drop) return 0;
    const int32_t folder = int16_t(song::HeaderU16(S(), song::hdr::kCurrentFolder));
    const int track = int16_t(song::HeaderU16(S(), song::hdr::kCurrentTrack));
    if (!content || ArrangeFolder(content) != folder || !audio_track(folder, track)) {
        app::ShowAlert(1, kAlertSelectAudioTrack);
        return 0;
    }
    if (IsTrackProtected(folder, track)) return 0;
    const int32_t position = snap(
        content, folder, int32_t(song::HeaderU32(S(), song::hdr::kSongStart)) + song_position_offset(folder));
    return drop(nullptr, folder, track, position) ? 1 : 0;
}

bool ReCycleLoopInClipboard() {
    const auto has = sampler::RexSupport().clipboard_has_loop;
    return has && has();
}

int CopyReCycleLoop(uint8_t* content) {
    const auto copy = sampler::RexSupport().copy_region;
    if (!S() || !content || !copy) return 0;
    const int32_t folder = ArrangeFolder(content);
    for (song::Addr e = song::FirstEventOfSequence(folder); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        if (song::UnitStatus(e) != song::ev::kStatusRegionLaunch || !song::UnitSelected(e)) continue;
        if (!S()->contains(e + 24)) break;
        uint8_t* entry = files::AudioFileById(int32_t(platform::le16(S()->ptr(e + 12))));
        const int32_t region = int16_t(platform::le16(S()->ptr(e + 22)));
        return entry ? copy(entry, region) : 0;
    }
    return 0;
}

int PlaceDroppedFiles(uint8_t* content, const std::vector<std::string>& paths, int32_t x, int32_t y) {
    if (!content) return 0;
    const int32_t folder = ArrangeFolder(content);
    const int track = TrackRowAtY(content, y, nullptr, nullptr);
    const int32_t offset = ArrangeXToPosition(content, ObjectAreaLeft(content)) - kBar1Position;
    (void)x;
    int taken = 0;
    for (const std::string& path : paths) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || !audio_name(path)) continue;
        ++taken;
        if (track < 1) continue;
        const app::FileSpec spec{0, path.substr(0, slash + 1), path.substr(slash + 1)};
        PlaceAudioFile(&spec, content, folder, track, offset, taken == 1);
    }
    return taken;
}

int PlaceRegionAt(uint8_t* content, int32_t id, int32_t region, int32_t x, int32_t y) {
    // A drag from the audio window: with the Shift key the arrange's selection stays.
    const int shift = (app::MainLoop().modifierState & kModShiftKey) ? kModShiftKey : 0;
    return InsertRegionIntoTrack(content, id, region, shift, x, y) == 1 ? 1 : 0;
}

int DropRegionAtScreenPoint(int32_t id, int32_t region, int modifiers, int32_t sx, int32_t sy) {
    gui::Point p;
    uint8_t* content = content_at(sx, sy, &p);
    if (!content || !S()) return 0;
    const uint16_t type = view::ContentType(content);
    if (IsArrangeContent(content)) return InsertRegionIntoTrack(content, id, region, modifiers, p.x, p.y);
    if (type == kEventListWindowType) {
        // A folder's list takes the region at the song position on the current track.
        const int32_t folder = view::ContentSubject(content);
        const int track = int16_t(song::HeaderU16(S(), song::hdr::kCurrentTrack));
        uint8_t* e = files::AudioFileById(id);
        if (folder <= 0 || !song::IsSequenceFolder(folder) || !e || region < 0 ||
            region >= files::AudioEntryRegionCount(e) || !song::FolderTrackRecordOf(folder, track))
            return 0;
        if (!audio_track(folder, track)) {
            app::ShowAlert(1, kAlertNotAudioTrack);
            return -2;
        }
        return insert_region_at(folder, track, song_position_in(folder), id, region, modifiers, false);
    }
    // Back on the audio window (or a window of the same family): taken, nothing inserted.
    if (type == kAudioWindowDropType || type == kAudioWindowDropTypeOld) return 1;
    return 0;
}

bool RegionOutlineAt(uint8_t* content, int32_t id, int32_t region, int32_t x, int32_t y, RegionOutline* out) {
    const uint8_t* e = files::AudioFileById(id);
    if (!S() || !content || !e || region < 0 || region >= files::AudioEntryRegionCount(e)) return false;
    int32_t top = 0, height = 0;
    if (TrackRowAtY(content, y, &top, &height) < 1 || height <= 0) return false;
    const int32_t position = arrange_position_at(content, x);
    // The region's frames at the song position it would start at (song positions count from bar 1).
    const int32_t at = position - int32_t(song::HeaderU32(S(), song::hdr::kSongStart)) + kBar1Position;
    const int64_t frames =
        platform::le32(files::RegionAt(const_cast<uint8_t*>(e), region) + files::arg::kLength);
    const int32_t end = view::SampleCountToPosition(view::PositionToSamples(at) + frames);
    ArrangeView v;
    v.content = content;
    const int32_t left = ArrangeXOfPosition(v, position);
    const int32_t right = end > at ? ArrangeXOfPosition(v, position + (end - at)) : left;
    *out = RegionOutline{left, top, std::max(right - left, 2), height};
    return true;
}

namespace {

// The way (1 left, 2 right, 3 up, 4 down) and the step an arrange scrolls while a drag holds the
// mouse at (x, y) of its window beyond the object area, within reach of it; the farther beyond,
// the larger and more frequent the steps. 0 for none (or not yet time for the next).
int arrange_edge_step(uint8_t* c, int32_t x, int32_t y, int32_t* step) {
    const int32_t left = ObjectAreaLeft(c), top = RowsTop(c);
    const int32_t right = view::ContentU16(c, view::content::kWidth);
    const int32_t bottom = view::ContentU16(c, view::content::kHeight);
    if (right <= left || bottom <= top) return 0;
    const int32_t h = int32_t(view::ContentU32(c, view::content::kHPosition));
    const int32_t v = int32_t(view::ContentU32(c, view::content::kVPosition));
    const int32_t most_v = std::max(0, RowsContentHeight(c) - (bottom - top));
    const view::AutoScrollRoom room{h > 0, ArrangeXToPosition(c, right) < song::ev::kMaxPosition / 2, v > 0,
                                    v < most_v};
    view::AutoScrollState& s = view::AutoScroll();
    const uint32_t now = platform::TickCount();
    if (int32_t(now - s.next_time) < 0) return 0;
    int32_t distance = 0;
    const int direction =
        view::AutoScrollDirection(x, y, left, top, right, bottom, room, 0, false, &distance);
    if (!direction) {
        s.repeats = 0;
        return 0;
    }
    int32_t wait = 0;
    *step = view::AutoScrollStep(distance, &wait);
    s.next_time = now + uint32_t(wait);
    ++s.repeats;
    // Neither way past the first position nor, downwards, past the last row.
    if (direction == 1) *step = std::max(*step, -h);
    if (direction == 3) *step = std::max(*step, -v);
    if (direction == 4) *step = std::min(*step, most_v - v);
    return direction;
}

// The outline of a dragged region, XOR-drawn on the arrange under the mouse.
struct ShownOutline {
    uint8_t* content = nullptr;
    RegionOutline box;
};

void draw_region_outline(void* context) {
    const RegionOutline& b = static_cast<ShownOutline*>(context)->box;
    BeginXorDraw();
    app::FrameBoxXor(b.x, b.y, b.w, b.h);
    EndXorDraw();
}

// XOR: the second draw of the same box takes it away again.
void toggle_region_outline(ShownOutline& o) {
    if (!o.content) return;
    view::EditorWindow* w = view::EditorWindowOfContent(o.content);
    if (!w || !w->record || !view::DrawIntoWindowNow(w->record, draw_region_outline, &o))
        draw_region_outline(&o);
}

void hide_region_outline(ShownOutline& o) {
    toggle_region_outline(o);
    o.content = nullptr;
}

} // namespace

int TrackRegionDrag(int32_t id, int32_t region, const std::function<bool()>& held) {
    BeginHelpTagDrawing(1026);
    view::ResetAutoScroll();
    ShownOutline shown;
    uint8_t* last = nullptr; // the arrange the mouse was over last: it scrolls while the mouse is just beyond
    while (held && held()) {
        const gui::Point at = gui::GetCursorPos();
        gui::Point client;
        uint8_t* over = arrange_at(at.x, at.y, &client);
        if (over) last = over;
        // Just beyond the edges of its object area the arrange scrolls.
        view::EditorWindow* lw = last ? view::EditorWindowOfContent(last) : nullptr;
        if (lw && lw->record && lw->record->window) {
            gui::Point p = at;
            gui::ScreenToClient(lw->record->window, &p);
            int32_t step = 0;
            if (const int direction = arrange_edge_step(last, p.x, p.y, &step)) {
                if (shown.content == last) hide_region_outline(shown);
                const size_t field = direction <= 2 ? view::content::kHPosition : view::content::kVPosition;
                view::SetContentU32(last, field, uint32_t(int32_t(view::ContentU32(last, field)) + step));
                gui::InvalidateRect(lw->record->window, nullptr, false);
                gui::UpdateWindow(lw->record->window);
            }
        }
        // Over an arrange while the song plays, the window stays where the drag shows it.
        if (over && midi::TransportPlaying() && (WindowLinks(over) & link::kCatch))
            SetWindowCatch(over, false);
        RegionOutline box;
        const bool has = over && RegionOutlineAt(over, id, region, client.x, client.y, &box);
        if (!has || shown.content != over || !(box == shown.box)) {
            hide_region_outline(shown);
            if (has) {
                shown = ShownOutline{over, box};
                toggle_region_outline(shown);
            }
        }
        const std::string where = over ? view::FormatPositionText(arrange_position_at(over, client.x)) : "";
        DrawHelpTagText(kInsertRegionTag, where, at.x, at.y);
    }
    hide_region_outline(shown);
    view::ResetAutoScroll();
    EndHelpTagDrawing();
    const gui::Point at = gui::GetCursorPos();
    const int shift = (app::MainLoop().modifierState & kModShiftKey) ? kModShiftKey : 0;
    return DropRegionAtScreenPoint(id, region, shift, at.x, at.y);
}

int PlaceRegionAtScreenPoint(int32_t id, int32_t region, int32_t sx, int32_t sy) {
    gui::Point p;
    uint8_t* content = arrange_at(sx, sy, &p);
    return content ? PlaceRegionAt(content, id, region, p.x, p.y) : 0;
}

int InsertRegionIntoTrack(uint8_t* content, int32_t id, int32_t region, int modifiers, int32_t x, int32_t y) {
    if (!S()) return 0;
    uint8_t* e = files::AudioFileById(id);
    if (!e || region < 0 || region >= files::AudioEntryRegionCount(e)) return 0;
    const bool at_song_position = modifiers & kModSecondButton;
    if (at_song_position) {
        const int32_t folder = int16_t(song::HeaderU16(S(), song::hdr::kCurrentFolder));
        const int track = int16_t(song::HeaderU16(S(), song::hdr::kCurrentTrack));
        if (folder <= 0 || !song::IsSequenceFolder(folder) || !audio_track(folder, track)) {
            app::ShowAlert(1, kAlertNotAudioTrack);
            return -2;
        }
        return insert_region_at(folder, track, song_position_in(folder), id, region, modifiers, true);
    }
    if (!content) return 0;
    const int32_t folder = ArrangeFolder(content);
    const int track = TrackRowAtY(content, y, nullptr, nullptr);
    if (track < 1 || !song::FolderTrackRecordOf(folder, track)) return 0;
    if (!audio_track(folder, track)) {
        app::ShowAlert(1, kAlertSelectAudioTrack);
        return 0;
    }
    return insert_region_at(folder, track, arrange_position_at(content, x), id, region, modifiers, false);
}

namespace {

int insert_region_at(int32_t folder, int track, int32_t position, int32_t id, int32_t region, int modifiers,
                     bool at_song_position) {
    uint8_t* e = files::AudioFileById(id);
    if (!e) return 0;
    if (CheckTrackProtected(folder, track)) return 0;
    // The pair's first file goes on the track, its second on the next, whichever was dragged.
    int32_t first = id, second = pair_stays_on_one_track(folder, track) ? -1 : partner_of(id);
    if (second >= 0 && e[files::afe::kSide] == 1) std::swap(first, second);
    view::SetPendingUndoText("Create");
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return 0;
    if (!(modifiers & kModShiftKey)) song::DeselectAllEvents(song::FirstEventOfSequence(folder));
    const song::Addr placed = place_region(folder, track, position, first, region);
    if (!placed) return 0;
    if (second >= 0 && region < files::AudioEntryRegionCount(files::AudioFileById(second))) {
        const int next = track + 1;
        if (song::FolderTrackRecordOf(folder, next) && !IsTrackProtected(folder, next))
            place_region(folder, next, position, second, region);
    }
    song::UpdateLaunchLengths(folder);
    // Standing still, the song position moves on past the inserted region.
    if (at_song_position && !midi::TransportPlaying()) {
        const song::Addr l = song::FindSelectedEventByStatus(song::FirstEventOfSequence(folder),
                                                             song::ev::kStatusRegionLaunch);
        const int32_t length = l ? song::GetEventLength(l) : 0;
        if (length > 0)
            midi::SetSongPosition(int32_t(song::HeaderU32(S(), song::hdr::kSongPosition)) + length, 0);
    }
    view::PostMsgToWindow(kMessageEventsChanged, nullptr, folder);
    return 1;
}

} // namespace

void InstallArrangeFileDrops() {
    app::MainLoop().hooks.files_dropped = [](const std::vector<std::string>& paths, int32_t sx, int32_t sy) {
        gui::Point p;
        uint8_t* content = arrange_at(sx, sy, &p);
        return content && PlaceDroppedFiles(content, paths, p.x, p.y) > 0;
    };
}

} // namespace mizar::editors
