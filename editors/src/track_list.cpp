// The track list's rows: heights, columns, texts, and the commands and clicks that change them.
#include "editors/track_list.h"
#include "editors/automation_follow.h"
#include "editors/automation_menus.h"

#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/arrange_window.h"
#include "environment/automation.h"
#include "environment/env_objects.h"
#include "midiengine/engine_notices.h"
#include "midiengine/mmc.h"
#include "midifunctions/program_names.h"
#include "midifunctions/sequencer_helpers.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/markers.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/typed_entry.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace mizar::editors {
namespace {

// Row heights in pixels by zoom index. The 51 entries go with the limits 0 and 50 used for every
// index, so a change in length has to change those limits too.
constexpr std::array<uint8_t, 51> kRowHeights = {
    4,  5,  6,  7,  8,  9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,
    21, 23, 25, 27, 29, 31,  33,  36,  39,  42,  45,  48,  52,  56,  60,  64,  69,
    74, 79, 85, 91, 98, 106, 115, 125, 136, 148, 161, 175, 190, 206, 222, 238, 255};

constexpr int32_t kParkingTrack = 8000; // launches wait here while their track moves
constexpr int kMessageTracksChanged = 69, kMessageMarks = 561, kMessageTrackRow = 562,
              kMessageSelection = 563;
// Bits of the modifier word that the click and drag functions receive. Some callers test single
// bits and TrackZoomDrag compares the whole word.
constexpr int kModShift = 4, kModCtrl = 8, kModAlt = 16, kModRight = 32;
constexpr size_t kTrackNameMax = 40;
constexpr const char* kDefaultTrackName = "*Track Name";

song::SongArena* S() {
    return song::CurrentSong();
}

// Turns a song address into a pointer and needs a current song. The pointer is good only until the
// song's bytes move, so keep the address or look it up again after anything that inserts or
// creates.
uint8_t* at(uint32_t a) {
    return S()->ptr(a);
}

// Gathers the reasons why a track may have no usable object: no song, a negative number, the
// number for no object, the null object, or an address outside the song. Callers have to test only
// for null.
const uint8_t* env_object(int32_t n) {
    song::SongArena* s = S();
    if (!s || n < 0 || n == midi::kNoTrackObject) return nullptr;
    const song::Addr a = song::EnvObjectByNumber(n);
    if (!a || a == song::NullObject(s) || !s->contains(a + environment::envobj::kColor)) return nullptr;
    return s->ptr(a);
}

// The -1 for a missing track is a number env_object refuses, so the two calls can be nested
// without a test between them.
int32_t track_object(int32_t folder, int track) {
    const uint32_t r = TrackRecord(folder, track);
    return r ? int32_t(platform::le16(at(r + kTrackObject))) : -1;
}

// A name field read only inside its bounds, whether or not it ends in a zero byte.
std::string field_text(const char* p, size_t size) {
    return std::string(p, strnlen(p, size));
}

std::string object_name(const uint8_t* o) {
    std::string name = field_text(environment::EnvObjectDisplayName(o), 32);
    // Stored names begin with a blank, as EndTrackNameEdit writes them. One blank is taken off and
    // any further ones belong to the name.
    if (!name.empty() && name[0] == ' ') name.erase(0, 1);
    return name;
}

bool auto_zoom(const uint8_t* content) {
    return content[arr::kOptionFlags] & kOptionAutoZoom;
}

bool views_automation(const uint8_t* content) {
    return content[arr::kOptionFlags] & kOptionAutomation;
}

// The bit has the opposite sense of the column bits: set, it hides the column.
bool number_column_shown(const uint8_t* content) {
    return !(content[arr::kViewFlags2] & 0x01);
}

// The header word is read as signed 16 bits. A current song is needed, which callers make sure of
// first.
int32_t current_track() {
    return int16_t(song::HeaderU16(S(), song::hdr::kCurrentTrack));
}
int32_t current_folder() {
    return int16_t(song::HeaderU16(S(), song::hdr::kCurrentFolder));
}

void post(int code, uint8_t* content, int32_t folder, intptr_t value = 0) {
    view::PostMsgToWindowValue(uint16_t(code), nullptr, folder, value);
    (void)content;
}

// The in-place field writes its text here when it closes; the end routine takes it from here.
char g_name_buffer[48];

void open_name_field(uint8_t* content, NameEditState& e, int32_t width, int32_t height, int32_t max_length) {
    // Without an open window no field appears, but the edit state the caller filled in remains, so
    // EndTrackNameEdit can still finish the edit.
    if (!content || !view::EditorWindowOfContent(content)) return;
    // snprintf cuts the text to the buffer and ends it with a zero. The buffer is global because
    // the field goes on using it after this function has returned.
    std::snprintf(g_name_buffer, sizeof g_name_buffer, "%s", e.text.c_str());
    const int32_t rect[4] = {e.x, e.y, std::max<int32_t>(width, 40), height};
    view::SpecBeginTextEntry(g_name_buffer, max_length, rect);
    // The lambda captures nothing, so which track or object is meant has to come from
    // TrackNameEdit when the field closes.
    view::EntryField().end_routine = [] { EndTrackNameEdit(g_name_buffer); };
}

void redraw(uint8_t* content) {
    if (view::EditorWindow* w = view::EditorWindowOfContent(content); w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
}

// Calls fn with each launch, of a sequence or a region, in a folder's sequence in order; the walk
// stops at the end marker or at an event whose first `reach` bytes stand outside the song.
template <class Fn> void ForEachLaunch(song::SongArena* s, int32_t folder, uint32_t reach, Fn&& fn) {
    // The callback may read the first `reach` bytes of an event and no more. It must not insert or
    // remove events, since the walk goes on from the address it was given.
    for (song::Addr e = song::FirstEventOfSequence(folder); e && s->contains(e + reach);
         e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        // The whole word is compared, not just the status in its low byte, because the bits above
        // hold the position.
        if (w >= song::ev::kEndThreshold) break;
        const uint8_t status = uint8_t(w & 0xFF);
        if (status == song::ev::kStatusLaunch || status == song::ev::kStatusRegionLaunch) fn(e);
    }
}

} // namespace

TrackListState& TrackListGlobals() {
    static TrackListState s;
    return s;
}

// Also drops an edit in progress: a name field that closes afterwards finds no active edit and
// changes nothing.
void ResetTrackListState() {
    TrackListGlobals() = TrackListState{};
    TrackNameEdit() = NameEditState{};
}

// Any index is accepted. Those outside the table get the lowest or the tallest row, 4 or 255
// pixels.
int TrackRowHeightOfIndex(int index) {
    return kRowHeights[size_t(std::clamp(index, 0, 50))];
}

// Tracks count from 1 and the address 0 means there is no such track. The result is a song
// address, which the next insertion may make stale.
uint32_t TrackRecord(int32_t folder, int track) {
    if (!S() || folder < 0 || track < 1) return 0;
    return song::FolderTrackRecordOf(folder, track);
}

int TrackCount(int32_t folder) {
    return S() && folder >= 0 ? song::GetFolderTrackCount(folder) : 0;
}

// The byte is signed, as a track can be lower than the window's zoom. A missing track reads as 0,
// the same as a track without a zoom of its own.
int8_t TrackZoom(int32_t folder, int track) {
    const uint32_t r = TrackRecord(folder, track);
    return r ? int8_t(at(r)[kTrackZoom]) : 0;
}

// Limits the value to kZoomLimit on both sides and does nothing for a missing track, which lets
// TrackZoomCommand pass track 0.
void SetTrackZoom(int32_t folder, int track, int zoom) {
    if (const uint32_t r = TrackRecord(folder, track))
        at(r)[kTrackZoom] = uint8_t(int8_t(std::clamp(zoom, -kZoomLimit, kZoomLimit)));
}

// A track's zoom is added to the window's: a window at 20 and a track at -3 give index 17, a row
// of 21 pixels.
int TrackRowZoomIndex(const uint8_t* content, int32_t folder, int track) {
    return std::clamp(int(TrackZoom(folder, track)) + int(content[arr::kVZoom]), 0, 50);
}

int TrackRowHeight(const uint8_t* content, int32_t folder, int track) {
    const uint32_t r = TrackRecord(folder, track);
    // Height 0 takes the row out of the list. A missing track and a hidden automation lane both
    // end this way.
    if (!r) return 0;
    // Automation lanes show only while the window views automation.
    if ((at(r)[kTrackFlags] & kTrackLane) && !views_automation(content)) return 0;
    return TrackRowHeightOfIndex(TrackRowZoomIndex(content, folder, track));
}

// A word of 0 counts as not set yet, so it is replaced by the default and the default is stored.
// Reading the columns can therefore change the content.
uint16_t TrackListColumns(uint8_t* content) {
    uint16_t word = view::ContentU16(content, arr::kColumns);
    if (!word) {
        word = kDefaultTrackListColumns;
        view::SetContentU16(content, arr::kColumns, word);
    }
    return word;
}

// Zero means the default width, anything too small is raised to the minimum, and the result is
// written back so that later readers see the same width.
int32_t InstrumentColumnWidth(uint8_t* content) {
    int32_t w = view::ContentU16(content, arr::kInstrumentWidth);
    if (w == 0) w = kDefaultInstrumentWidth;
    w = std::max(w, kMinInstrumentWidth);
    view::SetContentU16(content, arr::kInstrumentWidth, uint16_t(w));
    return w;
}

// Works out where each column of a row stands, from left to right. Drawing, hit testing and the
// name field all use it, so they agree on the places. Vertical values count from the top of the
// row, and a box of width 0 means the column is absent.
TrackRowLayout LayoutTrackRow(uint8_t* content, int32_t folder, int track, int32_t left, int32_t width,
                              int32_t h, int32_t line_height) {
    TrackRowLayout L;
    const uint16_t cols = TrackListColumns(content);
    const int32_t right = left + width;
    int32_t x = left + 2;
    auto take = [&](ColumnBox& box, int32_t w) {
        box.x = x;
        // The box is cut at the right edge but x moves on by the full width, so later columns come
        // out as 0 instead of squeezing in. With 10 pixels left, a 20-pixel column gets 10 and the
        // next one gets none.
        box.w = std::max(0, std::min(w, right - x));
        x += w;
    };
    if (number_column_shown(content)) {
        // Three characters wide, with 7 pixels assumed while no character width is known yet.
        take(L.number, 3 * std::max<int32_t>(1, app::Gdi().char_width ? app::Gdi().char_width : 7));
        x += 3;
    }
    L.text_y = (h - line_height) / 2;
    // A second line needs some spare room as well: with lines of 12 pixels the row must be higher
    // than 36.
    L.two_lines = h > 2 * line_height + 12;
    if (L.two_lines) {
        L.text_y = (h - 2 * line_height) / 2;
        L.second_y = L.text_y + line_height;
    }
    const uint32_t r = TrackRecord(folder, track);
    // An automation lane has no buttons and no instrument or name columns, so only the number and
    // the text lines are set.
    if (r && (at(r)[kTrackFlags] & kTrackLane) && views_automation(content)) return L;
    const uint8_t* o = env_object(track_object(folder, track));
    // An audio instrument's channel kind (3, or 11 in stereo) comes from its configuration
    // record: the object's byte 142 is the channel's index, not its kind.
    bool audio_kind3 = false;
    if (o && o[environment::envobj::kType] == environment::kEnvTypeAudio) {
        int kind = -1, index = 0;
        auto channel = environment::AutomationKeys().audio_channel;
        // The hook may be missing. Masking with 7 makes 11 count as 3, so the stereo kind loses
        // its mute button as well.
        audio_kind3 = channel &&
                      channel(song::CurrentSong(), track_object(folder, track), o, &kind, &index) &&
                      (kind & 7) == 3;
    }
    if ((cols & kColMute) && !audio_kind3) take(L.mute, kButtonWidth);
    if (cols & kColRecord) take(L.record, kButtonWidth);
    if (cols & kColProtect) take(L.protect, kButtonWidth);
    x += 2;
    if (cols & kColChannel) take(L.channel, kChannelWidth);
    if (cols & kColIcon) take(L.icon, kIconWidth);
    // Without a name column the instrument takes all the room that is left.
    if (cols & kColInstrument)
        take(L.instrument, (cols & kColName) ? InstrumentColumnWidth(content) : right - x);
    if (cols & kColName) {
        if (cols & kColInstrument) {
            // The strip between instrument and name appears only in rows of 10 pixels or more, but
            // the 4 pixels are kept in every row so that the names stay in line.
            if (h >= 10) L.marker = ColumnBox{x + 1, 2};
            x += 4;
        }
        take(L.name, right - x);
    }
    return L;
}

// A row of 20 pixels centres the icon with y = 2. In a row lower than the icon it keeps its top
// edge and loses its lower part.
IconPlacement ButtonIconPlacement(int32_t row_height) {
    constexpr int32_t kIcon = 15;
    IconPlacement p;
    if (row_height >= kIcon) {
        p.y = (row_height - kIcon) / 2;
        p.h = p.visible_h = kIcon;
    } else {
        p.y = 0;
        p.h = kIcon;
        p.visible_h = std::max(0, row_height);
        p.clipped = true;
    }
    return p;
}

IconPlacement InstrumentIconPlacement(int32_t row_height) {
    constexpr int32_t kIcon = 16;
    IconPlacement p;
    if (row_height < 8) return p; // too low for any icon
    // In low rows the icon stays centred and y becomes negative, so it is cut at the top and at
    // the bottom: a row of 12 gives y = -2.
    p.y = (row_height - kIcon) / 2;
    p.h = kIcon;
    p.clipped = row_height < 18;
    p.visible_h = p.clipped ? row_height : kIcon;
    return p;
}

std::string TrackInstrumentText(int32_t folder, int track) {
    const int32_t object = track_object(folder, track);
    const uint8_t* o = env_object(object);
    if (!o) return "no instrument";
    std::string text = object_name(o);
    // A name that begins with '@' is replaced by the name of its context if there is one;
    // otherwise the stored name stands.
    if (text.starts_with('@'))
        if (std::string context = midifunctions::SubchannelContextName(object); !context.empty())
            return context;
    const int type = o[environment::envobj::kType];
    // The byte is read as signed, and a negative value means that no program is set. The object's
    // plain name is then kept.
    if (type == environment::kEnvTypeMultiInstrument && int8_t(o[154]) >= 0) {
        // The short name of a multi instrument with a program set stands before the program.
        std::string short_name = field_text(reinterpret_cast<const char*>(o + 186), 16);
        const int8_t channel = int8_t(o[environment::envobj::kChannel]);
        const size_t width = o[midifunctions::names::kNameWidth];
        text = short_name + " ";
        // Channels are stored from 0 and shown from 1. A negative channel leaves the number out,
        // so the text is just the short name and the program.
        if (channel >= 0) text += std::to_string(channel + 1) + " ";
        std::string name = midifunctions::GetProgramName(object, platform::le16(o + 154), channel);
        // The object itself says how many characters of the program name are shown.
        if (name.size() > width) name.resize(width);
        text += name;
    }
    return text;
}

// Returns an empty string for a missing track and for one without a name. It can also write to the
// record, so it is not a pure read.
std::string TrackNameText(int32_t folder, int track) {
    const uint32_t r = TrackRecord(folder, track);
    if (!r) return {};
    const int16_t index = int16_t(platform::le16(at(r + kTrackNameIndex)));
    if (index <= 0) return {};
    if (!song::TextBlockByIndex(index)) {
        // A block that went away reads as no name, and the record forgets it.
        platform::put_le16(at(r + kTrackNameIndex), 0);
        return {};
    }
    return song::TextBlockText(index);
}

std::string TrackChannelText(int32_t folder, int track) {
    const uint8_t* o = env_object(track_object(folder, track));
    if (!o) return {};
    switch (o[environment::envobj::kType]) {
    case environment::kEnvTypeInstrument:
    case environment::kEnvTypeMappedInstrument:
    case environment::kEnvTypeMidiClick:
    case environment::kEnvTypeMultiInstrument:
    case 22: {
        // A negative channel stands for all channels and the rest are shown from 1, so a stored 0
        // reads " Ch 1".
        const int8_t channel = int8_t(o[environment::envobj::kChannel]);
        return channel < 0 ? " All" : " Ch " + std::to_string(channel + 1);
    }
    default:
        return {};
    }
}

// ---- Clicks ---------------------------------------------------------------------------------

TrackColumn TrackColumnAt(uint8_t* content, int32_t folder, int track, int32_t x, int32_t y_in_row,
                          int32_t row_height) {
    // Lays the row out just as the drawing does and then tests the point. The order of the tests
    // is the priority: the zoom handle and the resize zone lie over the columns and have to come
    // first.
    const int32_t width = view::ContentU16(content, arr::kTrackListWidth);
    const TrackRowLayout L = LayoutTrackRow(content, folder, track, 0, width, row_height, 13);
    // The handle is a third of the list's width by half the row's height, each kept within 8 to 16
    // pixels. A list of 150 pixels and a row of 20 give 16 by 10.
    const int32_t handle = std::clamp(width / 3, 8, 16), handle_h = std::clamp(row_height / 2, 8, 16);
    if (x < handle && y_in_row >= row_height - handle_h) return TrackColumn::ZoomHandle;
    // The zone reaches 8 pixels to each side of the middle of the 4-pixel gap between instrument
    // and name, in the lowest 14 pixels of the row. It exists only while both columns are shown.
    if (L.name.w && L.instrument.w && std::abs(x - (L.instrument.x + L.instrument.w + 2)) <= 8 &&
        y_in_row >= row_height - 14)
        return TrackColumn::Resize;
    auto in = [&](const ColumnBox& b) { return b.w > 0 && x >= b.x && x < b.x + b.w; };
    if (in(L.number)) return TrackColumn::Number;
    if (in(L.mute)) return TrackColumn::Mute;
    if (in(L.record)) return TrackColumn::Record;
    if (in(L.protect)) return TrackColumn::Protect;
    if (in(L.channel)) return TrackColumn::Channel;
    if (in(L.icon)) return TrackColumn::Icon;
    if (in(L.instrument)) return TrackColumn::Instrument;
    // The name is last and has no right limit, so it takes every point beyond its left edge.
    if (x >= L.name.x && L.name.w) return TrackColumn::Name;
    return TrackColumn::None;
}

void TrackClickRecordReady(int track, int modifiers, int clicks) {
    // The first click of a double click has already changed the arming, and a second change would
    // undo it.
    if (clicks >= 2) return;
    midi::MmcState& m = midi::Mmc();
    // A click without Alt disarms all tracks. The message goes out only if something was armed, so
    // ordinary clicks send nothing.
    if (!(modifiers & kModAlt)) {
        if (m.armed_low.load() || m.armed_high.load()) {
            m.armed_low = 0;
            m.armed_high = 0;
            midi::MmcSendIfEnabled(midi::kMmcTrackRecordReady);
        }
        return;
    }
    if (track < 1 || track > 64) return;
    // The 64 tracks are split over two words of 32 bits: track 33 uses bit 0 of armed_high.
    const uint32_t bit = 1u << ((track - 1) & 31);
    std::atomic<uint32_t>& mine = track <= 32 ? m.armed_low : m.armed_high;
    std::atomic<uint32_t>& other = track <= 32 ? m.armed_high : m.armed_low;
    uint32_t value = mine.load();
    if (!(modifiers & kModShift)) {
        // Without Shift only the clicked track's bit is kept and the other word is cleared. The
        // bit is then flipped below, so an armed track is disarmed and an unarmed one becomes the
        // only armed track.
        value &= bit;
        other = 0;
    }
    mine = value ^ bit;
    midi::MmcSendIfEnabled(midi::kMmcTrackRecordReady);
}

// A single click selects the track and, unless Ctrl is held, its launches. A double click does
// that too and then opens a name field or the track's object. Null content is allowed: the
// selection takes place without scrolling and without a field on screen.
TrackClickResult TrackListClick(uint8_t* content, int32_t folder, int track, bool name_side, int modifiers,
                                int clicks) {
    TrackClickResult result;
    // A record exists only with a current song, so the later use of the song rests on this test.
    if (!TrackRecord(folder, track)) return result;
    TrackClickRecordReady(track, modifiers, clicks);
    track = std::clamp(track, 1, TrackCount(folder));
    midi::SelectTrack(track, folder);
    result.selected = true;
    if (!(modifiers & kModCtrl)) {
        song::SongArena* s = S();
        // With the header word at 242 set, only launches between the two locators are selected;
        // otherwise the range covers the whole song.
        const bool locators = song::HeaderU16(s, 242) != 0;
        const int32_t from = locators ? int32_t(song::HeaderU32(s, song::hdr::kLeftLocator)) : 0;
        const int32_t to = locators ? int32_t(song::HeaderU32(s, song::hdr::kRightLocator)) : 0x7f000000;
        // Shift adds the track's launches to the selection instead of replacing it.
        song::SelectLaunchesInRange(song::kTableSequences, folder, from, to, track,
                                    (modifiers & kModShift) ? 4 : 0, true);
        post(kMessageSelection, content, folder);
    }
    if (content) ScrollToTrack(content, track);
    // Alt is left out because Alt clicks change the record arming.
    if (clicks >= 2 && !(modifiers & kModAlt)) {
        if (modifiers || name_side) {
            // Ctrl renames the object the track plays through. Any other modifier, or a click on
            // the name side, renames the track itself.
            if (modifiers & kModCtrl) {
                NameEditState& e = TrackNameEdit();
                // Starting from an empty state keeps values of an earlier edit out of this one.
                e = NameEditState{};
                e.active = true;
                e.object_name = true;
                e.folder = folder;
                e.track = track;
                const uint8_t* o = env_object(track_object(folder, track));
                e.text = o ? object_name(o) : std::string();
                if (content) {
                    const TrackRowLayout L = LayoutTrackRow(content, folder, track, 0,
                                                            view::ContentU16(content, arr::kTrackListWidth),
                                                            TrackRowHeight(content, folder, track), 13);
                    e.x = L.name.w ? L.name.x : L.instrument.x;
                    e.y = TrackRowTop(content, track);
                    // At most 31 characters, which together with the leading blank fill the 32
                    // bytes of the object's name.
                    open_name_field(content, e, L.name.w ? L.name.w : L.instrument.w, 16, 31);
                }
                result.edit_object_name = true;
            } else {
                result.edit_track_name = BeginTrackNameEdit(content, folder, track);
            }
        } else {
            const int32_t object = track_object(folder, track);
            const uint8_t* o = env_object(object);
            const ArrangeHooks& h = ArrangeWindowHooks();
            // An object with a layer of 0 or more opens in the environment. Without an object,
            // with a negative layer or without that hook, the track mixer is tried.
            if (o && int16_t(platform::le16(o + environment::envobj::kLayer)) >= 0 && h.open_environment)
                h.open_environment(object);
            else if (h.open_track_mixer)
                h.open_track_mixer(folder);
            result.opened_object = true;
        }
    }
    return result;
}

bool SelectTrackInWindow(int track, int32_t folder) {
    // Looks for the first arrange window that shows the folder and acts as a single click there,
    // so the launches are selected and the list scrolls as if the user had clicked.
    for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r)) {
        view::EditorWindow* w = view::EditorWindowOfRecord(r);
        uint8_t* c = w ? w->content() : nullptr;
        if (!IsArrangeContent(c) || ArrangeFolder(c) != folder) continue;
        if (!TrackRecord(folder, track)) return false;
        TrackListClick(c, folder, track, true, 0, 1);
        if (r->window) gui::InvalidateRect(r->window, nullptr, false);
        // Reads the selection back, so true means the track really is the current one.
        return current_folder() == folder && current_track() == track;
    }
    // No window shows the folder, so only the track is selected and its launches are left alone.
    return midi::SelectTrack(track, folder);
}

// ---- Instrument, names ----------------------------------------------------------------------

bool ChangeTrackInstrument(uint8_t* content, int32_t folder, int track, int32_t object, int modifiers) {
    const uint32_t r = TrackRecord(folder, track);
    if (!r || !env_object(object)) return false;
    if (content && IsArrangeContent(content) && folder >= 0) {
        view::SetPendingUndoText("Change Track Instrument");
        // The undo step has to be made before anything changes. A result of 1 ends the call with
        // the instrument as it was.
        if (view::MakeUndoStep(2, folder) == 1) return false;
    }
    // Read before the change, as the global replacement looks for this object and the automation
    // has to know where it came from.
    const int32_t old = track_object(folder, track);
    if (modifiers & kModCtrl) {
        // Answer 2 is the second button, "Set"; any other answer leaves the song alone.
        if (app::ShowAlert(1, "[1][Set instrument globally|in whole song?][Cancel|Set]") != 2) return false;
        song::SongChange lock;
        // The lock is held from the line before to the end of this block, so the replacement is
        // finished before it is released.
        song::FolderTracksApply(-1, 1, object, old);
        view::PostSongMsg(kMessageTracksChanged);
    } else {
        midi::SetTrackObject(track, folder, object, 0);
        post(kMessageTrackRow, content, folder, track);
    }
    // The automation of the previous instrument may go to the new one.
    AutomationFollowInstrumentChange(object, old);
    AutomationResetInstrumentAnswer();
    // If the changed track is the current one, the instrument selection follows it to the new
    // object.
    if (current_folder() == folder && current_track() == track) midi::SelectTrackInstrument(object);
    return true;
}

// There is a single edit state for all windows, so beginning an edit replaces one that is still
// open.
NameEditState& TrackNameEdit() {
    static NameEditState s;
    return s;
}

bool BeginTrackNameEdit(uint8_t* content, int32_t folder, int track) {
    const uint32_t r = TrackRecord(folder, track);
    if (!r) return false;
    // Checked before the state is touched, so a refused edit leaves an earlier state as it was.
    // SetTrackName checks the flag again when the text arrives.
    if (at(r)[kTrackFlags] & kTrackProtected) {
        app::ShowAlert(1, "[1][This track is protected!][Cancel]");
        return false;
    }
    NameEditState& e = TrackNameEdit();
    e = NameEditState{};
    e.active = true;
    e.folder = folder;
    e.track = track;
    std::string name = TrackNameText(folder, track);
    e.text = name.empty() ? std::string(kDefaultTrackName) : name;
    if (content) {
        const uint16_t cols = TrackListColumns(content);
        e.x = ObjectAreaLeft(content) - view::ContentU16(content, arr::kTrackListWidth);
        // With both columns shown the field starts after the instrument column, and its width
        // shrinks by the same amount.
        if ((cols & kColName) && (cols & kColInstrument)) e.x += InstrumentColumnWidth(content);
        e.y = TrackRowTop(content, track);
        const int32_t width = view::ContentU16(content, arr::kTrackListWidth) - e.x;
        open_name_field(content, e, width, 16, int32_t(kTrackNameMax));
    }
    return true;
}

bool SetTrackName(int32_t folder, int track, const std::string& text) {
    const uint32_t r = TrackRecord(folder, track);
    if (!r) return false;
    if (at(r)[kTrackFlags] & kTrackProtected) return false;
    // An empty text removes the name and its text block instead of storing an empty one.
    if (text.empty()) return DeleteTrackName(folder, track);
    // Longer names are cut to 40 bytes, whichever way they arrive.
    const std::string name = text.substr(0, kTrackNameMax);
    int16_t index = int16_t(platform::le16(at(r + kTrackNameIndex)));
    // A block that still exists is rewritten, so the record keeps its index. Only a track without
    // a live block gets a new one.
    if (index > 0 && song::TextBlockByIndex(index)) {
        if (!song::WriteEventTextBlock(index, name.c_str(), int32_t(name.size()), nullptr)) return false;
    } else {
        const int32_t made = song::CreateTextBlock(name.c_str());
        if (made <= 0) return false;
        // Making the block may move the song's bytes: the record is looked up again.
        const uint32_t again = TrackRecord(folder, track);
        if (!again) return false;
        platform::put_le16(at(again + kTrackNameIndex), uint16_t(made));
    }
    view::PostMsgToWindow(567, nullptr, folder);
    return true;
}

bool DeleteTrackName(int32_t folder, int track) {
    const uint32_t r = TrackRecord(folder, track);
    if (!r || (at(r)[kTrackFlags] & kTrackProtected)) return false;
    // The index is kept before the record is cleared. The record is written first and the block
    // deleted afterwards, so the record does not point to a deleted block and its address is not
    // used after the deletion.
    const int16_t index = int16_t(platform::le16(at(r + kTrackNameIndex)));
    platform::put_le16(at(r + kTrackNameIndex), 0);
    if (index > 0 && song::TextBlockByIndex(index)) song::DeleteTextBlock(index);
    view::PostMsgToWindow(567, nullptr, folder);
    return true;
}

void EndTrackNameEdit(const std::string& typed) {
    NameEditState e = TrackNameEdit();
    // The field pads what it shows with blanks; a name of blanks alone is no name.
    std::string text = typed;
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    // The state is copied and cleared before anything is done with it, so closing the field a
    // second time finds no active edit and returns.
    TrackNameEdit() = NameEditState{};
    if (!e.active) return;
    if (!e.object_name) {
        SetTrackName(e.folder, e.track, text);
        return;
    }
    const int32_t object = track_object(e.folder, e.track);
    // The object may have gone or the track may have lost it while the field was open; the text is
    // then dropped.
    if (!env_object(object)) return;
    uint8_t* o = S()->ptr(song::EnvObjectByNumber(object));
    // The stored name is a blank and up to 31 characters.
    std::memset(o + environment::envobj::kName, 0, 32);
    o[environment::envobj::kName] = ' ';
    // A name of 31 characters fills the field to its last byte and has no zero at its end, which
    // is why field_text reads with a size.
    std::memcpy(o + environment::envobj::kName + 1, text.data(), std::min<size_t>(text.size(), 31));
    view::PostSongMsg(567);
}

// ---- Moving tracks ----------------------------------------------------------------------------

bool MoveFolderTrack(int32_t folder, int from, int to) {
    const int count = TrackCount(folder);
    if (from == to || from < 1 || to < 1 || from > count || to > count) return false;
    // Held for the whole move, since halfway through the records and the launches do not match.
    song::SongChange lock;
    uint8_t kept[20];
    // The record is copied out because the loop below overwrites its place first.
    std::memcpy(kept, at(TrackRecord(folder, from)), sizeof kept);
    // Parking has to come before the shifting, or the neighbour's launches would land on the same
    // track and could no longer be told apart. These calls count tracks from 0, hence the -1.
    song::MoveLaunchesToTrack(folder, from - 1, kParkingTrack - 1, true);
    const int step = from < to ? 1 : -1;
    // Closes the gap one track at a time. Moving 2 to 5 copies 3 to 2, 4 to 3 and 5 to 4, each
    // with its launches, and leaves 5 free for the kept record. Moving upwards runs the same way
    // with step -1.
    for (int k = from + step; k != to + step; k += step) {
        std::memcpy(at(TrackRecord(folder, k - step)), at(TrackRecord(folder, k)), sizeof kept);
        song::MoveLaunchesToTrack(folder, k - 1, k - step - 1, true);
    }
    song::MoveLaunchesToTrack(folder, kParkingTrack - 1, to - 1, true);
    std::memcpy(at(TrackRecord(folder, to)), kept, sizeof kept);
    return true;
}

bool DropTrack(int32_t folder, int from, int to, bool copy) {
    const int count = TrackCount(folder);
    if (from == to || from < 1 || to < 1 || from > count || to > count) return false;
    if (copy) {
        // The new track gets the source's object at once; its other settings follow with
        // CopyTrackRecord.
        const int made = song::AddFolderTrack(folder, to, track_object(folder, from));
        if (made < 0) return false;
        // A track inserted at or above the source pushes the source down by one: copying track 5
        // to place 3 makes the source track 6.
        const int source = from >= made ? from + 1 : from;
        song::CopyTrackRecord(folder, source, folder, made);
        // The copy gets copies of the source's launches (their images first: inserting moves them).
        song::SongArena* s = S();
        std::vector<std::vector<uint8_t>> launches;
        ForEachLaunch(s, folder, 6, [&](song::Addr e) {
            // An event is made of 6-byte units, and the track number at byte 14 needs at least
            // three of them. It is stored negated, hence -source.
            const int units = song::EventUnitCount(e);
            if (units >= 3 && song::ReadI16(s, e + 14) == -source && s->contains(e + 6 * uint32_t(units)))
                launches.emplace_back(s->ptr(e), s->ptr(e) + 6 * units);
        });
        for (std::vector<uint8_t>& l : launches) {
            // Only the track number in the copied image changes; everything else stays as in the
            // source.
            platform::put_le16(l.data() + 14, uint16_t(int16_t(-made)));
            const int32_t position = int32_t(platform::le32(l.data()) & 0x7fffff00u);
            // Flag 2: every unit of the image, not a one-unit event.
            song::InsertEventSorted(song::kTableSequences, folder, position, l.data(), int(l.size() / 6), 2);
        }
        // The copy is selected at the end, so the target becomes the number the new track really
        // got.
        to = made;
    } else {
        MoveFolderTrack(folder, from, to);
    }
    view::PostMsgToWindow(kMessageTracksChanged, nullptr, folder);
    midi::SelectTrack(to, folder);
    return true;
}

// Compares byte by byte and without regard to language: "Z" comes before "a", and bytes above 127
// come after plain letters. A name that begins another one comes first, so tracks without a name
// go to the top.
int CompareTrackNames(int32_t folder, int a, int b) {
    const std::string na = TrackNameText(folder, a), nb = TrackNameText(folder, b);
    const size_t n = std::min(na.size(), nb.size());
    for (size_t i = 0; i < n; ++i)
        if (na[i] != nb[i]) return uint8_t(na[i]) < uint8_t(nb[i]) ? -1 : 1;
    return na.size() == nb.size() ? 0 : (na.size() < nb.size() ? -1 : 1);
}

void SortTracksByName(int32_t folder) {
    // Insertion by moves keeps equal names in their order.
    const int count = TrackCount(folder);
    for (int i = 2; i <= count; ++i) {
        // Looks for the place of track i among the sorted tracks above it; nothing moves until it
        // is found, so i stays valid in the comparison. With C, A, B, the A moves to 1 and then
        // the B to 2.
        int j = i;
        while (j > 1 && CompareTrackNames(folder, j - 1, i) > 0)
            --j;
        if (j != i) MoveFolderTrack(folder, i, j);
    }
    // One message after all the moves, where DropTrack sends one for its single move.
    view::PostMsgToWindow(kMessageTracksChanged, nullptr, folder);
}

// ---- Zoom -----------------------------------------------------------------------------------

bool MarkOnlyTrack(int32_t folder, int track) {
    // A track counts as marked when its zoom is not 0. The chosen track keeps a zoom it already
    // has, and the result says whether anything changed so that the caller can skip a repaint.
    bool changed = false;
    const int count = TrackCount(folder);
    for (int t = 1; t <= count; ++t) {
        const int z = TrackZoom(folder, t);
        if (t == track && z == 0) {
            SetTrackZoom(folder, t, TrackListGlobals().last_individual_zoom);
            changed = true;
        } else if (t != track && z != 0) {
            SetTrackZoom(folder, t, 0);
            changed = true;
        }
    }
    return changed;
}

int TrackZoomCommand(uint8_t* content, int argument) {
    if (!content) return 0;
    const int action = argument & 0xFF;
    // The two upper bits ask for the checked and the enabled state and return before anything is
    // changed.
    if (argument & 0x200) return auto_zoom(content) ? 1 : 0;
    if (argument & 0x100) return 1;
    const int32_t folder = ArrangeFolder(content);
    // If the current track lies in another folder, track 0 stands in. It reads as zoom 0 and
    // SetTrackZoom ignores it.
    const int track = current_folder() == folder ? current_track() : 0;
    const int zoom = TrackZoom(folder, track);
    TrackListState& g = TrackListGlobals();
    switch (action) {
    case 0:
        SetTrackZoom(folder, track, zoom + 1);
        break;
    case 1:
        SetTrackZoom(folder, track, zoom - 1);
        break;
    case 2:
        SetTrackZoom(folder, track, 0);
        break;
    case 3:
        for (int t = 1; t <= TrackCount(folder); ++t)
            SetTrackZoom(folder, t, 0);
        break;
    case 4:
        if (zoom == 0) {
            SetTrackZoom(folder, track, g.last_individual_zoom);
        } else {
            // Remembers the individual zoom before clearing it, so the same command brings it back
            // next time.
            g.last_individual_zoom = zoom;
            SetTrackZoom(folder, track, 0);
        }
        break;
    case 5:
        content[arr::kOptionFlags] ^= kOptionAutoZoom;
        if (zoom == 0)
            SetTrackZoom(folder, track, g.last_individual_zoom);
        else
            SetTrackZoom(folder, track, 0);
        break;
    default:
        // An unknown action returns here, before the message and the repaint.
        return 0;
    }
    post(kMessageMarks, content, folder);
    redraw(content);
    return 1;
}

void TrackZoomDrag(uint8_t* content, int32_t folder, int track, int start_zoom, int32_t dy, int modifiers) {
    // The drag is measured from where it began: start_zoom must be the zoom at the press and dy
    // the whole distance, not the last movement. Four pixels make one step, so a start of 2 and 13
    // pixels give 5.
    const int zoom = std::clamp(start_zoom + dy / 4, -kZoomLimit, kZoomLimit);
    const int count = TrackCount(folder);
    // The word is compared as a whole, so these cases apply only when the modifier is held alone.
    // Any combination zooms the single track.
    if (modifiers == kModShift || modifiers == kModAlt) {
        for (int t = 1; t <= count; ++t)
            SetTrackZoom(folder, t, 0);
    } else if (modifiers == kModRight) {
        // Every track whose object is of the same kind (audio or MIDI) takes the value.
        auto is_audio = [&](int t) {
            const uint8_t* o = env_object(track_object(folder, t));
            return o && o[environment::envobj::kType] == environment::kEnvTypeAudio;
        };
        // A track without an object counts as not audio and so goes with the MIDI tracks.
        const bool audio = is_audio(track);
        for (int t = 1; t <= count; ++t)
            if (is_audio(t) == audio) SetTrackZoom(folder, t, zoom);
    } else {
        SetTrackZoom(folder, track, zoom);
    }
    if (content) redraw(content);
}

void TrackColumnResize(uint8_t* content, int32_t dx, int32_t dy) {
    // Here dx and dy are added to the stored values on each call, so the caller passes the
    // movement since the last call, unlike in TrackZoomDrag.
    const int32_t width = std::max(InstrumentColumnWidth(content) + dx, kMinInstrumentWidth);
    view::SetContentU16(content, arr::kInstrumentWidth, uint16_t(width));
    int32_t rows = view::ContentU16(content, arr::kRowHeight);
    if (rows < kMinRowHeight) rows = kMinRowHeight;
    view::SetContentU16(content, arr::kRowHeight, uint16_t(std::max(rows + dy, kMinRowHeight)));
    redraw(content);
}

// ---- Navigation -------------------------------------------------------------------------------

int SelectNeighbourTrack(uint8_t* content, int direction) {
    if (!content) return 0;
    const int32_t folder = ArrangeFolder(content);
    const int count = TrackCount(folder);
    if (count == 0) return 0;
    const int track =
        std::clamp((current_folder() == folder ? current_track() : 0) + (direction ? 1 : -1), 1, count);
    midi::SelectTrack(track, folder);
    ScrollToTrack(content, track);
    return 1;
}

int SelectNeighbourObject(uint8_t* content, int direction) {
    if (!content) return 0;
    const int32_t folder = ArrangeFolder(content);
    const int track = current_folder() == folder ? current_track() : 0;
    song::SongArena* s = S();
    std::vector<song::Addr> launches;
    int selected = -1;
    // The reach of 18 bytes covers the track number at byte 14 and the flags in byte 5.
    ForEachLaunch(s, folder, 18, [&](song::Addr e) {
        if (song::ReadI16(s, e + 14) != -track) return;
        // Takes the index before the launch is added, so it is this launch's own place. Only the
        // first selected one counts if there are several.
        if (selected < 0 && (s->ptr(e)[5] & song::ev::kSelected)) selected = int(launches.size());
        launches.push_back(e);
    });
    if (launches.empty()) return 0;
    // With nothing selected, forward begins at the first launch and backward at the last.
    // Otherwise it goes one on and stops at the ends: the last of three launches, index 2, would
    // give 3 and is held at 2.
    int next = selected < 0 ? (direction ? 0 : int(launches.size()) - 1) : selected + (direction ? 1 : -1);
    next = std::clamp(next, 0, int(launches.size()) - 1);
    song::SelectLaunchesInRange(song::kTableSequences, folder, 0, 0, 0, 0, false); // none in range: all off
    s->ptr(launches[size_t(next)])[5] |= song::ev::kSelected;
    post(kMessageSelection, content, folder);
    return 1;
}

int TakeParametersOfSelection(uint8_t* content) {
    if (!content) return 0;
    const int32_t folder = ArrangeFolder(content);
    song::SongArena* s = S();
    // Uses the first selected launch that plays a sequence; region launches are passed over. The
    // bounds test covers the 24 bytes read from the event.
    for (song::Addr e = song::FirstEventOfSequence(folder); e && s->contains(e + 24);
         e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        if ((w & 0xFF) != song::ev::kStatusLaunch || !(s->ptr(e)[5] & song::ev::kSelected)) continue;
        const int32_t n = song::ReadI16(s, e + 12);
        const song::Addr h = n > 0 ? song::SequencePointerOrNull(n) : 0;
        TrackListState& g = TrackListGlobals();
        // The first 18 bytes come from the header of the launched sequence. If there is no such
        // sequence they keep their earlier values, while the next line still takes the last 6 from
        // the launch.
        if (h && s->contains(h + song::seq::kSize)) std::memcpy(g.thru_parameters.data(), s->ptr(h + 90), 18);
        std::memcpy(g.thru_parameters.data() + 18, s->ptr(e + 18), 6);
        const int track = -song::ReadI16(s, e + 14);
        const song::Addr keep = e;
        // Clears every selection first and then sets this launch's bit again, so it alone stays
        // selected.
        song::SelectLaunchesInRange(song::kTableSequences, folder, 0, 0, 0, 0, false);
        s->ptr(keep)[5] |= song::ev::kSelected;
        if (TrackRecord(folder, track)) midi::SelectTrack(track, folder);
        post(kMessageSelection, content, folder);
        return 1;
    }
    return 0;
}

int ToggleAutomationView(uint8_t* content, int argument) {
    if (!content) return 0;
    // The bit 0x200 asks whether the view is on and 0x100 whether the command is available;
    // neither switches anything.
    if (argument & 0x200) return (content[arr::kOptionFlags] & kOptionAutomation) ? 1 : 0;
    if (argument & 0x100) return 1;
    const int32_t folder = ArrangeFolder(content);
    content[arr::kOptionFlags] ^= kOptionAutomation;
    if (content[arr::kOptionFlags] & kOptionAutomation)
        AutomationViewTurnedOn(folder, current_folder() == folder ? std::max(1, current_track()) : 1);
    else
        AutomationViewTurnedOff(folder);
    if (content[arr::kOptionFlags] & kOptionAutomation) {
        // Lanes need rows of index 29 or more; the window's zoom rises to 35 when none is that tall.
        bool tall = false;
        for (int t = 1; t <= TrackCount(folder) && !tall; ++t)
            tall = TrackZoom(folder, t) + content[arr::kVZoom] >= 29;
        // The old zoom is stored plus one, so that 0 can mean nothing was saved: 20 is kept as 21
        // and comes back as 20. Index 35 gives rows of 79 pixels.
        if (!tall) {
            content[arr::kSavedVZoom] = uint8_t(content[arr::kVZoom] + 1);
            content[arr::kVZoom] = 35;
        }
    } else if (content[arr::kSavedVZoom]) {
        // Reached only when the view goes off with a zoom saved. If the rows were tall enough when
        // it went on, nothing was saved and the zoom stays as the user has it.
        content[arr::kVZoom] = uint8_t(content[arr::kSavedVZoom] - 1);
        content[arr::kSavedVZoom] = 0;
    }
    redraw(content);
    return 1;
}

int DeselectOtherTracks(uint8_t* content) {
    if (!content) return 0;
    const int32_t folder = ArrangeFolder(content);
    const int track = current_track();
    song::SongArena* s = S();
    // Only the selected bit of launches on other tracks is cleared. Those on the current track
    // keep the state they had, so this selects nothing new.
    ForEachLaunch(s, folder, 18, [&](song::Addr e) {
        if (song::ReadI16(s, e + 14) != -track) s->ptr(e)[5] &= uint8_t(~song::ev::kSelected);
    });
    post(kMessageSelection, content, folder);
    return 1;
}

} // namespace mizar::editors
