/*
 * Plays a movie in a window and keeps it at the song's position. One shared VideoGlobals holds the
 * running state, while path, start, audio choice and flags live in a record inside the song.
 * Deliveries to the content routine first post a deferred opening of the movie, then pass
 * transport messages to VideoHandleMessage, which starts or pauses the movie and corrects its
 * position or speed. The window state copies start and flags, so VideoSettingsChanged must follow
 * an edit of the record. InstallVideoWindow has to run first to attach the routines to the
 * template.
 */
#include "editors/video_window.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/documents.h"
#include "app/platform/deferred_calls.h"
#include "app/platform/preferences_block.h"
#include "app/shell_globals.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "midiengine/engine_clock.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/file_dialog.h"
#include "platform/gui/menu.h"
#include "platform/gui/plain_window.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/spec.h"
#include "viewengine/value_editing.h"

namespace mizar::editors {

namespace {

namespace sh = midi::songhdr;

constexpr size_t kBaseTempo = 142, kPrefFollowOffset = 13008;
// Milliseconds of drift allowed while the song plays; VideoSync uses 0 when it is stopped.
constexpr int32_t kTolerancePlaying = 200;
constexpr uint16_t kMsgTransport = 1025, kMsgPositionSet = 1027, kMsgPositionMoved = 1046;
constexpr int32_t kMenuCorner = 24, kMenuItemHeight = 16, kMenuExtra = 20;
constexpr uint8_t kOptionAnyWindow = 0x40, kOptionTrack = 0x80;
constexpr const char* kSizeItems[3] = {" 0.5 Size", " Original Size", " 2x Size"};
constexpr double kSizeScales[3] = {0.5, 1.0, 2.0};
constexpr const char* kFilter =
    "All suitable Files (*.MOV;*.AVI;*.MPG) (*.MOV *.AVI *.MPG *.mov *.avi *.mpg *.Mov *.Avi *.Mpg)";

struct VideoGlobals {
    VideoWindowState state;
    uint8_t* content = nullptr; // of the open video window
    std::string last_folder;    // where the movie dialog starts
    VideoSyncState sync;
    view::SpecEntry root, picture;
    std::unique_ptr<gui::PlainWindow> settings_window;
    bool settings_with_window = false;
};

VideoGlobals& G();

// Null without a song or with a block of 400 bytes or fewer. The readers below then fall back to
// fixed values: not playing, tempo 1200000, base tempo 0, frame type 0.
uint8_t* header() {
    song::SongArena* s = song::CurrentSong();
    return s && s->block_size() > kPrefFollowOffset ? s->data()
                                                    : (s && s->block_size() > 400 ? s->data() : nullptr);
}
bool song_plays() {
    const uint8_t* h = header();
    return h && h[sh::kPlaying] != 0;
}
int32_t song_tempo() {
    const uint8_t* h = header();
    return h ? int32_t(platform::le32(h + sh::kTempo) & 0x7fffffffu) : 1200000;
}
int32_t base_tempo() {
    const uint8_t* h = header();
    return h ? int32_t(platform::le32(h + kBaseTempo)) : 0;
}
int frame_type() {
    const uint8_t* h = header();
    // A type outside the table counts as the nearest one.
    return h ? std::clamp<int>(int8_t(h[sh::kFrameRate]), 0, 5) : 0;
}
// While this holds, the movie is not started and VideoSync just seeks it, leaving its rate alone.
bool engine_runs_to_limit() {
    return midi::Clock().position_limit.load() < midi::kPositionMax;
}
app::WindowRecord* record_of(uint8_t* content) {
    view::EditorWindow* w = content ? view::EditorWindowOfContent(content) : nullptr;
    return w ? w->record : nullptr;
}
gui::HWND window_of(uint8_t* content) {
    app::WindowRecord* r = record_of(content);
    return r ? r->window : nullptr;
}

std::string document_file() {
    app::DocumentRecord* d = app::CurrentDocument();
    return d && !d->folder.empty() ? d->folder + d->name : std::string();
}

std::string ask_movie(const std::string& folder) {
    if (VideoHooksOf().ask_file) return VideoHooksOf().ask_file(folder);
    gui::FileDialogSpec spec;
    spec.title = "Open Movie";
    spec.folder = folder;
    spec.filter = kFilter;
    spec.owner = app::Shell().frameWindow;
    const std::string chosen = gui::ShowFileDialog(spec);
    return chosen.empty() || VideoFileSuitable(chosen) ? chosen : std::string();
}

void video_paint(view::SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    view::PortState& p = view::Port();
    if (!p.drawing) return;
    VideoGlobals& g = G();
    if (!g.state.player || !MovieDrawFrame(g.state.player, x, y, p.cell_width, p.cell_height)) {
        view::PortPushForeColor();
        static const app::ColorRecord black{0, 0, 0};
        view::PortSetForeColor(&black);
        app::FillBox(x, y, p.cell_width, p.cell_height);
        view::PortPopForeColor();
    }
}

void video_press(view::SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    VideoClick(x, y);
}

// The content fills the window: one element over the picture.
void video_root(view::SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    // The port's cell size becomes the client area, at least 1 by 1, for the walk of the picture
    // and is put back afterwards, so the caller goes on with its own size.
    VideoGlobals& g = G();
    gui::HWND w = window_of(view::CurrentContent());
    const gui::Rect client = w ? gui::GetClientRect(w) : gui::Rect{};
    view::PortState& p = view::Port();
    const int16_t cw = p.cell_width, ch = p.cell_height;
    p.cell_width = int16_t(std::max(client.width(), 1));
    p.cell_height = int16_t(std::max(client.height(), 1));
    view::Walk().leaf(&g.picture, x, y, nullptr);
    p.cell_width = cw;
    p.cell_height = ch;
}

// Built on first use. The template is given the address of root, and root's routine walks picture
// by address, so both must stay in place; a function static does that.
VideoGlobals& G() {
    static VideoGlobals g = [] {
        VideoGlobals v;
        v.picture.kind = view::kSpecPainted;
        v.picture.op1 = view::SpecOperand::Of(static_cast<view::SpecRoutine>(video_press));
        v.picture.op2 = view::SpecOperand::Of(static_cast<view::SpecRoutine>(video_paint));
        v.root.kind = view::kSpecProcedure;
        v.root.op2 = view::SpecOperand::Of(static_cast<view::SpecRoutine>(video_root));
        return v;
    }();
    return g;
}

void set_movie_position(MoviePlayer* p, int32_t target, int32_t pos) {
    if (target != pos) MovieSetPosition(p, target);
}

// Opening runs as a deferred call, outside every window handler: the file dialog's own message
// loop and the window's new size must not run inside a handler that holds the window's drawing.
void open_deferred(intptr_t, intptr_t, intptr_t) {
    VideoGlobals& g = G();
    VideoWindowState& st = g.state;
    st.open_posted = false;
    if (!g.content || st.failed || st.player || !view::FindOpenWindowOfType(video::kWindowType, -1, 0))
        return;
    const int opened = VideoOpenMovie(&st, VideoSettingsGet(), false);
    // Only 0 is a failure: -1 means an opening is already under way. The content is tested again
    // because the window can close while the dialog runs its message loop, and VideoWindowClosed
    // then clears it.
    if (opened == 0 && g.content) {
        // Setting both flags here keeps video_content from asking for a second close.
        st.failed = st.close_posted = true;
        app::PostCloseWindow(record_of(g.content));
    }
}

// A size chosen from the Size menu takes effect once the click is over.
void size_deferred(intptr_t index, intptr_t, intptr_t) {
    VideoSetSize(int(index));
}

// The content routine: asks for the movie to be opened, then follows the transport.
int32_t video_content(uint8_t* content, int32_t, int32_t, int32_t, int32_t mode) {
    if (!content) return 0;
    if (mode == view::kProcCloseNotice) {
        VideoWindowClosed(content);
        return 0;
    }
    if (mode != view::kProcDelivery) return 0;
    VideoGlobals& g = G();
    g.content = content;
    VideoWindowState& st = g.state;
    // A window whose movie did not open closes itself (one close asked for: it frees the record).
    if (st.failed || st.close_posted) {
        if (!st.close_posted) app::PostCloseWindow(record_of(content));
        st.close_posted = true;
        return 0;
    }
    if (st.opening) return -1;
    if (!st.player) {
        if (!st.open_posted) st.open_posted = app::PostDeferredCall(open_deferred);
        return 0;
    }
    // The list ends at a zero code. Messages of another song and those with the final bit are
    // passed over; the held bit is stripped, so a held message is handled like a plain one.
    for (const view::InternalMessage* m = view::DeliveredMessages(); m && m->code; ++m) {
        if (m->song != song::CurrentSong() || (m->code & view::kMsgFinal)) continue;
        VideoHandleMessage(&st, uint16_t(m->code & ~view::kMsgHeld), m->subject);
    }
    if (MovieHasNewFrame(st.player))
        if (gui::HWND w = window_of(content)) gui::InvalidateRect(w, nullptr, false);
    return 0;
}

void close_open_video_window() {
    if (view::FindOpenWindowOfType(video::kWindowType, -1, 0))
        view::FindOpenWindowOfType(video::kWindowType, -1, view::kFindClose);
}

void open_video_window(bool floating) {
    VideoGlobals& g = G();
    // The state starts afresh before the window exists: a failed or close_posted left from the
    // previous window would make the new one close itself on its first delivery.
    g.state = VideoWindowState{};
    g.content = nullptr;
    if (floating) {
        uint8_t* t = view::GetCachedTemplate(video::kWindowType);
        if (!t) return;
        view::CreateEditorWindow(t, "Video", video::kWindowType, view::ContentI16(t, view::content::kX),
                                 view::ContentI16(t, view::content::kY), 0x1f0800, 0);
    } else {
        view::OpenWindowOfType(video::kWindowType, 0);
    }
}

// Frames per second times 80 units a frame: 24, 25 and 30 frames give 1920, 2000 and 2400. Types 4
// and 5 use 2400 too; their slightly slower speed enters in SmpteUnitsToMs.
int32_t units_per_second(int type) {
    static constexpr int32_t kUnits[4] = {1920, 2000, 2400, 2400};
    return type >= 0 && type < 4 ? kUnits[type] : 2400;
}

// At 25 frames (2000 units a second) 7324410 units are 3662 seconds with 410 left over; 410 is 5
// frames of 80 and 10 units, which gives 01:01:02:05.10.
std::string smpte_text(int32_t units) {
    const int type = frame_type();
    const int32_t fps = units_per_second(type) / 80;
    const int32_t per_second = fps * 80;
    const bool negative = units < 0;
    // Negating in 64 bits keeps the lowest int32_t value from overflowing.
    int64_t u = negative ? -int64_t(units) : units;
    const int64_t seconds = u / per_second;
    u %= per_second;
    char b[40];
    std::snprintf(b, sizeof b, "%s%02lld:%02lld:%02lld:%02lld.%02lld", negative ? "-" : "",
                  (long long)(seconds / 3600), (long long)(seconds / 60 % 60), (long long)(seconds % 60),
                  (long long)(u / 80), (long long)(u % 80));
    return b;
}

// "hh:mm:ss:ff.bb" (fields may be left out from the left); false for anything else.
bool parse_smpte(const std::string& text, int32_t* units) {
    long long f[5] = {};
    int n = 0;
    long long v = 0;
    bool digits = false;
    std::vector<long long> parts;
    long long bits = 0;
    bool in_bits = false;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            v = v * 10 + (c - '0');
            digits = true;
            // The cap on each field keeps v and the sum below within long long, however many
            // digits are typed.
            if (v > 1000000) return false;
        } else if (c == ':' || c == '.') {
            if (!digits) return false;
            if (in_bits) return false;
            parts.push_back(v);
            v = 0;
            digits = false;
            in_bits = c == '.';
        } else if (c != ' ') {
            return false;
        }
    }
    if (!digits) return false;
    if (in_bits)
        bits = v;
    else
        parts.push_back(v);
    if (parts.size() > 4) return false;
    n = int(parts.size());
    for (int i = 0; i < n; ++i)
        f[4 - n + i] = parts[size_t(i)];
    const int32_t fps = units_per_second(frame_type()) / 80;
    const long long total = (((f[1] * 60 + f[2]) * 60 + f[3]) * fps + f[4]) * 80 + std::min(bits, 79LL);
    if (total > INT32_MAX) return false;
    *units = int32_t(total);
    return true;
}

void rebuild_settings_window();

} // namespace

// --- The settings record ---------------------------------------------------------------------

uint8_t* VideoSettingsFind() {
    song::SongArena* s = song::CurrentSong();
    // A slot state above 1 counts as no record. The length check lets callers use every offset
    // below kRecordBytes without testing again.
    if (!s || song::ObjectSlotState(s, song::kTableScoreObjects, video::kRecordEntry) > 1) return nullptr;
    const song::Addr a = song::SongTableLookupInSong(s, song::kTableScoreObjects, video::kRecordEntry);
    if (!a || a == song::NullObject(s) || song::ObjectByteSize(s, a) < video::kRecordBytes) return nullptr;
    uint8_t* r = s->ptr(a);
    // A song's path may lack its terminator: the last byte is one.
    r[video::kPath + video::kPathBytes - 1] = 0;
    return r;
}

// A missing or short record is created here, so even a caller that just reads can add an object to
// the song.
uint8_t* VideoSettingsGet() {
    if (uint8_t* r = VideoSettingsFind()) return r;
    song::SongArena* s = song::CurrentSong();
    if (!s) return nullptr;
    // A record too short (an older or damaged file) is made again at full length.
    if (song::ObjectSlotState(s, song::kTableScoreObjects, video::kRecordEntry) <= 1 &&
        song::SongTableLookupInSong(s, song::kTableScoreObjects, video::kRecordEntry))
        song::seqdelete(song::kTableScoreObjects, video::kRecordEntry);
    const song::Addr a =
        song::SongObjectGetOrCreate(song::kTableScoreObjects, video::kRecordEntry, video::kRecordBytes);
    if (!a || song::ObjectByteSize(s, a) < video::kRecordBytes) return nullptr;
    uint8_t* r = s->ptr(a);
    // The first two bytes hold the record's length, little-endian. The zeros give an empty path,
    // which makes VideoOpenMovie ask for a file, and a start of 0, which it replaces with the time
    // of bar 1.
    std::memset(r + 2, 0, video::kRecordBytes - 2);
    platform::put_le16(r, uint16_t(video::kRecordBytes));
    return r;
}

uint8_t* VideoSettingsIfOpen() {
    return view::FindOpenWindowOfType(video::kWindowType, -1, 0) ? VideoSettingsFind() : nullptr;
}

std::string VideoSettingsPath(const uint8_t* r) {
    if (!r) return {};
    const char* p = reinterpret_cast<const char*>(r + video::kPath);
    return std::string(p, strnlen(p, video::kPathBytes - 1));
}

// Clearing the whole field first leaves nothing of a longer old path behind. A path that is too
// long is cut to kPathBytes - 1 bytes, which keeps a terminator in place.
void VideoSettingsSetPath(uint8_t* r, const std::string& path) {
    if (!r) return;
    std::memset(r + video::kPath, 0, video::kPathBytes);
    std::memcpy(r + video::kPath, path.data(), std::min(path.size(), video::kPathBytes - 1));
}

VideoWindowState* VideoWindow() {
    VideoGlobals& g = G();
    return g.content && view::FindOpenWindowOfType(video::kWindowType, -1, 0) ? &g.state : nullptr;
}

VideoSyncState& VideoSyncValues() {
    return G().sync;
}

VideoHooks& VideoHooksOf() {
    static VideoHooks h;
    return h;
}

// Compares the last four characters in upper case: clip.Mov passes, while clip.mpeg is compared as
// MPEG without a dot and is refused.
bool VideoFileSuitable(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return ext == ".MOV" || ext == ".AVI" || ext == ".MPG";
}

// With /a/b/c.mov and base /a/d/e/ the common part is /a/, two folders of the base remain, and the
// answer is ../../b/c.mov. A folder of the base counts by its slash, so the base has to end in
// one. A path that is already relative comes back unchanged, so a stored path can go through
// again.
std::string MakeRelativePath(const std::string& path, const std::string& base) {
    if (path.empty() || path[0] != '/' || base.empty() || base[0] != '/') return path;
    // The common folders, then one "../" for each folder of the base left over.
    size_t common = 0;
    for (size_t i = 0; i < path.size() && i < base.size() && path[i] == base[i]; ++i)
        if (path[i] == '/') common = i + 1;
    std::string out;
    for (size_t i = common; i < base.size(); ++i)
        if (base[i] == '/') out += "../";
    return out + path.substr(common);
}

// --- Commands --------------------------------------------------------------------------------

int VideoCommand(int argument) {
    // Bit 0x100 asks whether the command is available and changes nothing. Otherwise the low byte
    // chooses: 0 opens a window and asks for a movie, 1 does so in a floating window, 2 reopens
    // the stored movie, 3 shows the settings.
    if (argument & 0x100) return song::CurrentSong() != nullptr ? 1 : 0;
    const int low = argument & 0xFF;
    if (low == 3) {
        OpenVideoSettings();
        return 1;
    }
    uint8_t* r = VideoSettingsGet();
    if (!r || low > 2) return 0;
    if (low == 2)
        r[video::kFlags] |= video::kOpenAgain;
    else
        VideoSettingsSetPath(r, {});
    close_open_video_window();
    open_video_window(low == 1);
    return 1;
}

// Answers 1 when a movie is open, 0 when none was opened and -1 while another opening is still
// running. The opening flag is the guard: the dialog's message loop can lead back here.
int VideoOpenMovie(VideoWindowState* st, uint8_t* settings, bool ask) {
    if (!st) return 0;
    if (st->opening) return -1;
    if (!ask && st->player) return 1;
    if (!settings) return 0;
    st->opening = true;
    VideoGlobals& g = G();
    std::string path = VideoSettingsPath(settings);
    // Each exit from here on must go through done, or the opening flag stays set and later
    // deliveries are turned away.
    auto done = [&](int answer) {
        st->opening = false;
        if (app::Shell().frameWindow) gui::SetForegroundWindow(app::Shell().frameWindow);
        return answer;
    };
    if (ask || path.empty()) {
        const std::string chosen = ask_movie(g.last_folder);
        if (chosen.empty()) return done(0);
        const size_t cut = chosen.find_last_of('/');
        if (cut != std::string::npos) g.last_folder = chosen.substr(0, cut + 1);
        path = chosen;
    }
    path = MakeRelativePath(path, MovieHooksOf().base_folder ? MovieHooksOf().base_folder()
                                                             : app::Shell().programFolder);
    VideoSettingsSetPath(settings, path);
    const bool audio = settings[video::kAudio] != 0;
    MoviePlayer* player = nullptr;
    const int error = MovieOpen(&path, audio, &player);
    // The record is looked up again instead of relying on the pointer from before the open. If it
    // has gone, the movie still opens but nothing is written back.
    settings = VideoSettingsFind();
    if (error != 0) {
        MovieRelease(&player);
        // With the failed path removed, the next opening asks for a file instead of trying the
        // same one again.
        if (settings) VideoSettingsSetPath(settings, {});
        MovieShowError(error);
        return done(0);
    }
    st->player = player;
    if (settings) {
        VideoSettingsSetPath(settings, path); // the song folder's file, when that was found instead
        int32_t start = platform::le32s(settings + video::kStart);
        // A start of 0 counts as not yet set and becomes the time of bar 1, so the movie's
        // beginning falls on the song's first bar.
        if (start == 0) {
            start = int32_t(view::PositionToTime(midi::kBar1));
            platform::put_le32(settings + video::kStart, uint32_t(start));
        }
        st->start = start;
        st->flags = settings[video::kFlags];
    }
    MovieSetWindow(player, window_of(g.content));
    return done(1);
}

// --- Following the song ----------------------------------------------------------------------

void VideoFollowTransport(VideoWindowState* st) {
    if (!st || !st->player) return;
    bool running = false;
    MovieState(st->player, &running);
    if (song_plays()) {
        if (!engine_runs_to_limit() && !running) {
            MoviePlay(st->player);
            MovieGetPosition(st->player, &VideoSyncValues().start_position);
        }
    } else if (running) {
        MoviePause(st->player);
    }
}

// Types 4 and 5 run at 29.97 frames, or 2397.6 units a second, written as 23976 over 10 to stay in
// integers: 2400 units last 1001 ms there and 1000 ms at type 2.
int32_t SmpteUnitsToMs(int64_t units, int type) {
    if (type == 4 || type == 5) return int32_t(units * 10000 / 23976);
    return int32_t(units * 1000 / units_per_second(type));
}

void VideoSync(VideoWindowState* st, bool on_start) {
    if (!st || !st->player) return;
    // Within the window, 400 ms either way during playback, drift is corrected through the rate;
    // beyond it by a jump.
    const int32_t tol = song_plays() ? kTolerancePlaying : 0, window = 2 * tol;
    int64_t e =
        int64_t(view::PositionToTime(int32_t(header() ? platform::le32(header() + sh::kSongPosition) : 0))) -
        st->start;
    const bool follow = st->flags & video::kFollowTempo;
    int64_t base = base_tempo();
    if (base < 1) base = song_tempo();
    if (follow) {
        // The offset shifts the zero point about which time is scaled and is taken off again
        // afterwards. With an offset of 0, a tempo of 1440000 over a base of 1200000 turns 4800
        // units into 5760. A base still 0 here gets a fixed far value instead of a division by
        // zero.
        const int64_t o = int64_t(platform::le16s(app::Preferences().bytes + kPrefFollowOffset)) + st->start -
                          int64_t(view::PositionToTime(midi::kBar1));
        e = base == 0 ? 0x7FFF0000 - o : (o + e) * song_tempo() / base - o;
    }
    const int32_t target = SmpteUnitsToMs(e, frame_type());
    int32_t pos = 0;
    bool running = false;
    MovieGetPosition(st->player, &pos);
    MovieState(st->player, &running);
    VideoSyncState& v = VideoSyncValues();
    // A running movie that is already more than the tolerance past its noted start position is put
    // straight on the target, without touching its rate.
    if (on_start && pos > v.start_position + tol && running)
        return set_movie_position(st->player, target, pos);
    if (engine_runs_to_limit()) return set_movie_position(st->player, target, pos);
    if (on_start && !running) return set_movie_position(st->player, target, pos);
    double rate = follow && base != 0 ? double(song_tempo()) / double(base) : 1.0;
    const int32_t d = pos - target;
    if (running && d >= -window && d <= window) {
        // Beyond half the tolerance the rate is bent so that the drift would vanish in about 4
        // seconds: 200 ms ahead gives 3800 * 0.00025 = 0.95 times the rate. A movie ahead has a
        // positive d and slows down.
        if (d > tol / 2 || d < -(tol / 2)) rate = (4000 - d) * rate * 0.00025;
        // After a rate is set, the next five passes leave it alone and the sixth sets it again.
        if (--v.rate_countdown < 0) {
            MovieSetRate(st->player, rate);
            v.rate_countdown = 5;
        }
        return;
    }
    // The rate goes back to the plain tempo ratio, and the jump passes the target by half the
    // drift: 1000 ms ahead of a target of 5000 seeks to 4500.
    MovieSetRate(st->player, rate);
    MovieSetPosition(st->player, target - d / 2);
}

// The transport is followed before the sync, because VideoFollowTransport starts the movie and
// notes the start_position that VideoSync then compares with. A position moved with subject 0 can
// start or pause the movie but does not correct its position.
void VideoHandleMessage(VideoWindowState* st, uint16_t code, int32_t subject) {
    switch (code) {
    case kMsgTransport:
        VideoFollowTransport(st);
        VideoSync(st, true);
        break;
    case kMsgPositionSet:
        VideoSync(st, false);
        break;
    case kMsgPositionMoved:
        VideoFollowTransport(st);
        if (subject != 0) VideoSync(st, true);
        break;
    default:
        break;
    }
}

// --- The window ------------------------------------------------------------------------------

int VideoSetSize(int index) {
    if (index < 0 || index > 2 || !VideoSettingsFind()) return 0;
    VideoWindowState* st = VideoWindow();
    return st && st->player ? MovieSetScale(st->player, kSizeScales[index]) : 0;
}

void VideoClick(int32_t, int32_t) {
    VideoGlobals& g = G();
    uint8_t* c = g.content;
    app::WindowRecord* r = record_of(c);
    if (!c || !r) return;
    const bool active = app::ActiveWindowRecord() == r;
    if (!active && !(c[view::content::kOptions] & kOptionAnyWindow)) return;
    if (!view::WaitMouseHold()) return;
    if (c[view::content::kOptions] & kOptionTrack) return; // the press is the window's own to track
    const gui::Point at = gui::GetCursorPos();
    int32_t x = at.x - kMenuCorner, y = at.y - kMenuCorner;
    const int32_t height = 3 * kMenuItemHeight + kMenuExtra;
    const gui::Rect screen = gui::GetWindowRect(app::Shell().frameWindow);
    // Three items of 16 and 20 extra make 68: with the frame's bottom at 1000, a menu at 960 moves
    // up to 932.
    if (y + height > screen.bottom) y = screen.bottom - height;
    int chosen = -1;
    if (VideoHooksOf().size_menu) {
        chosen = VideoHooksOf().size_menu(x, y);
    } else {
        gui::HMENU menu = gui::CreatePopupMenu();
        const uint8_t* s = VideoSettingsFind();
        const int checked = s && (s[video::kSizeState] & 1) ? 0 : -1;
        // Commands are numbered from 1, since 0 is the answer for a dismissed menu; taking 1 off
        // afterwards turns that into -1, which posts nothing.
        for (int i = 0; i < 3; ++i)
            gui::AppendMenu(menu, i == checked ? gui::MF_CHECKED : 0, uintptr_t(i + 1), kSizeItems[i]);
        chosen = int(gui::TrackPopupMenuReturnCommand(menu, x, y, r->window)) - 1;
        gui::DestroyMenu(menu);
    }
    if (chosen >= 0) app::PostDeferredCall(size_deferred, chosen);
}

void VideoWindowClosed(uint8_t* content) {
    VideoGlobals& g = G();
    // A late close notice of an earlier window must not release the movie of the present one. A
    // null content releases whatever is open.
    if (content && content != g.content && g.content) return;
    MovieRelease(&g.state.player);
    g.state = VideoWindowState{};
    g.content = nullptr;
    // Done after the content is cleared: the rebuild asks VideoWindow whether a video window
    // exists and leaves out the Follow Tempo and Size row without one.
    if (g.settings_window && g.settings_window->IsOpen()) rebuild_settings_window();
}

// Brings the window's copies of start and flags up to date and corrects the movie at once. The
// audio choice is not applied here, as it is read when a movie is opened.
void VideoSettingsChanged() {
    VideoWindowState* st = VideoWindow();
    const uint8_t* r = VideoSettingsFind();
    if (!st || !r) return;
    st->start = platform::le32s(r + video::kStart);
    st->flags = r[video::kFlags];
    VideoSync(st, false);
}

namespace {

// The edit is a plain function pointer, so a lambda passed here cannot capture; the value travels
// separately as v.
void edit_settings(void (*edit)(uint8_t* r, intptr_t v), intptr_t v) {
    uint8_t* r = VideoSettingsGet();
    if (!r) return;
    edit(r, v);
    app::MarkCurrentSongChanged();
    VideoSettingsChanged();
}

// Builds the window anew rather than updating it, replacing any earlier one, since its rows depend
// on whether a video window is open.
void rebuild_settings_window() {
    VideoGlobals& g = G();
    const bool with_window = VideoWindow() != nullptr;
    g.settings_window = std::make_unique<gui::PlainWindow>("Video Player Settings", 250, 100);
    g.settings_with_window = with_window;
    gui::PlainWindow& w = *g.settings_window;
    const uint8_t* r = VideoSettingsGet();
    w.NewRow();
    w.AddLabel("SMPTE Start");
    w.AddStretch();
    const int start = w.AddLineEdit([](const std::string& text) {
        int32_t units = 0;
        if (parse_smpte(text, &units))
            edit_settings(
                [](uint8_t* rec, intptr_t u) { platform::put_le32(rec + video::kStart, uint32_t(u)); },
                units);
    });
    w.SetText(start, smpte_text(r ? platform::le32s(r + video::kStart) : 0));
    w.EndRow();
    w.NewRow();
    w.AddCheckBox("Enable Audio of Video", r && (r[video::kAudio] & 1), [](bool on) {
        edit_settings(
            [](uint8_t* rec, intptr_t o) {
                rec[video::kAudio] = uint8_t((rec[video::kAudio] & ~1) | (o ? 1 : 0));
            },
            on);
    });
    w.EndRow();
    if (with_window) {
        w.NewRow();
        w.AddCheckBox("  Follow Tempo", r && (r[video::kFlags] & video::kFollowTempo), [](bool on) {
            edit_settings(
                [](uint8_t* rec, intptr_t o) {
                    rec[video::kFlags] = uint8_t(o ? rec[video::kFlags] | video::kFollowTempo
                                                   : rec[video::kFlags] & ~video::kFollowTempo);
                },
                on);
        });
        w.AddStretch();
        std::vector<gui::PlainMenuEntry> sizes;
        for (int i = 0; i < 3; ++i)
            sizes.push_back({kSizeItems[i], [i] { VideoSetSize(i); }, {}});
        w.AddMenuButton("Size", sizes);
        w.EndRow();
    }
    w.Show();
}

} // namespace

void OpenVideoSettings() {
    if (!song::CurrentSong()) return;
    rebuild_settings_window();
}

bool VideoSettingsPicture(const std::string& path) {
    // The open test comes first because the pointer is null until the settings are first shown.
    return VideoSettingsOpen() && G().settings_window->SavePicture(path);
}

bool VideoSettingsOpen() {
    return G().settings_window && G().settings_window->IsOpen();
}

void InstallVideoWindow() {
    VideoGlobals& g = G();
    view::SetTemplateProcedure(video::kTemplateId, video_content);
    view::SetTemplateObjectList(video::kTemplateId, &g.root);
    // Asks for the close notice on which video_content releases the movie and clears the shared
    // state.
    if (uint8_t* t = view::TemplateOfId(video::kTemplateId))
        view::SetContentU32(t, view::content::kFlags, view::ContentFlags(t) | view::content::kCloseNotices);
    view::SetCommandHandler(
        kCommandOpenMovie, [](int) { return VideoCommand(0); }, 0);
    view::SetCommandHandler(
        kCommandOpenMovieAgain, [](int) { return VideoCommand(2); }, 0);
    MovieHooks& h = MovieHooksOf();
    // These are defaults: a hook set before this call is kept.
    if (!h.document_file) h.document_file = document_file;
    if (!h.base_folder) h.base_folder = [] { return app::Shell().programFolder; };
}

} // namespace mizar::editors
