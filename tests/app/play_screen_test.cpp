// The staged program on a virtual X server, driven as a user drives it: a four-track file is
// opened, the Transport window comes from the Windows menu, its Play (or Record, with notes
// arriving from an input file) and Stop switches are clicked, and the captured MIDI output is read
// back with mido. The parent test runs this executable again on a virtual X server of its own with
// only the screen tests selected. Each wait ends on what it waits for (a window, a popup, a lit
// switch, a picture); its limit only bounds a failure, generously, as a loaded machine is slow.
#include "app/song_conversion_links.h"
#include "app/startup.h"
#include "environment/env_objects.h"
#include "platform/audio/audio_device.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/core/instance_lock.h"
#include "program_child.h"
#include "program_screen.h"
#include "song/events.h"
#include "song/file/song_file.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"
#include "testsupport/virtual_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using mizar::test::WaitUntil;

// The bound of every wait on the program: far beyond what it takes on a loaded machine.
constexpr int kPatience = 60000;

bool Have(const std::string& tool) {
    return mizar::test::RunChild({"sh", "-c", "command -v " + tool + " >/dev/null"}).status == 0;
}

std::string OutputFolder() {
    return mizar::test::TestBinaryDir() + "/test-output";
}

std::string ReadAll(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

using Rect = mizar::test::WindowRect;
using mizar::test::Click;
using mizar::test::Keys;
using mizar::test::VisibleWindows;

// The geometry of the largest window whose name matches `pattern`, when one is at least
// `min_width` wide.
bool FindWindow(const std::string& pattern, Rect* r, int min_width) {
    bool any = false;
    const auto ids = mizar::test::RunChild({"xdotool", "search", "--name", pattern});
    std::istringstream lines(ids.out);
    std::string id;
    while (std::getline(lines, id)) {
        const auto g = mizar::test::RunChild({"xdotool", "getwindowgeometry", "--shell", id});
        Rect found;
        std::istringstream fields(g.out);
        std::string field;
        while (std::getline(fields, field)) {
            const auto eq = field.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = field.substr(0, eq);
            const int value = std::atoi(field.c_str() + eq + 1);
            if (key == "X") found.x = value;
            if (key == "Y") found.y = value;
            if (key == "WIDTH") found.w = value;
            if (key == "HEIGHT") found.h = value;
        }
        if (found.w >= min_width && found.h > 50 && (!any || found.w * found.h > r->w * r->h)) {
            *r = found;
            any = true;
        }
    }
    return any;
}

bool WaitForWindow(const std::string& pattern, Rect* r, int min_width, int timeout_ms) {
    return WaitUntil(timeout_ms, 100, [&] { return FindWindow(pattern, r, min_width); });
}

// The ids of the visible windows whose names match `pattern` ("" for all).
// Ctrl+Z with Ctrl held well around the key, so that a busy program still reads it with the key.
void UndoKey() {
    mizar::test::RunChild(
        {"xdotool", "keydown", "ctrl", "sleep", "0.2", "key", "z", "sleep", "0.2", "keyup", "ctrl"});
}

// The whole screen, as xwd dumps it and xwdtopnm turns it into a portable pixmap.
struct Screen {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    void At(int x, int y, int* r, int* g, int* b) const {
        const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
        *r = rgb[i], *g = rgb[i + 1], *b = rgb[i + 2];
    }
};

// With a window id: that window alone (a popup menu reads black in the root's picture).
bool Shoot(Screen* s, const std::string& window = "") {
    const std::string source = window.empty() ? "-root" : "-id " + window;
    const auto dump =
        mizar::test::RunChild({"sh", "-c", "xwd " + source + " -silent | xwdtopnm 2>/dev/null"});
    std::istringstream in(dump.out);
    std::string magic;
    int maxval = 0;
    in >> magic >> s->w >> s->h >> maxval;
    in.get();
    if (dump.status != 0 || magic != "P6" || (maxval != 255 && maxval != 65535) || s->w <= 0 || s->h <= 0)
        return false;
    // Two-byte samples (maxval 65535) keep their high byte.
    const size_t bytes = maxval == 255 ? 1 : 2, samples = size_t(s->w) * size_t(s->h) * 3;
    std::string raw(samples * bytes, '\0');
    in.read(raw.data(), std::streamsize(raw.size()));
    if (in.gcount() != std::streamsize(raw.size())) return false;
    s->rgb.resize(samples);
    for (size_t i = 0; i < samples; ++i)
        s->rgb[i] = uint8_t(raw[i * bytes]);
    return true;
}

void SavePpm(const Screen& s, const std::string& path) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << s.w << " " << s.h << "\n255\n";
    f.write(reinterpret_cast<const char*>(s.rgb.data()), std::streamsize(s.rgb.size()));
}

// The middle of the pixels near colour (r, g, b) inside `in`; false when there are none.
bool FindColour(const Screen& s, const Rect& in, int r, int g, int b, int* cx, int* cy) {
    long sx = 0, sy = 0, n = 0;
    for (int y = std::max(0, in.y); y < std::min(s.h, in.y + in.h); ++y)
        for (int x = std::max(0, in.x); x < std::min(s.w, in.x + in.w); ++x) {
            int pr, pg, pb;
            s.At(x, y, &pr, &pg, &pb);
            if (std::abs(pr - r) < 24 && std::abs(pg - g) < 24 && std::abs(pb - b) < 24)
                sx += x, sy += y, ++n;
        }
    if (n < 4) return false;
    *cx = int(sx / n), *cy = int(sy / n);
    return true;
}

// Takes pictures until `done` holds for the last one or the time is up.
template <class Done> bool ShootUntil(Screen* s, int timeout_ms, Done done) {
    return WaitUntil(timeout_ms, 200, [&] { return Shoot(s) && done(); });
}

long DifferentPixels(const Screen& a, const Screen& b, const Rect& in) {
    long n = 0;
    for (int y = std::max(0, in.y); y < std::min(a.h, in.y + in.h); ++y)
        for (int x = std::max(0, in.x); x < std::min(a.w, in.x + in.w); ++x) {
            const size_t i = (size_t(y) * size_t(a.w) + size_t(x)) * 3;
            if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2]) ++n;
        }
    return n;
}

struct Note {
    long ms;
    int channel, note;
};

// Notes' distances from their due times (due, late): none beyond 20 ms, and all but one moment
// in ten within 5 ms. A shared, loaded machine may hold the engine's thread back now and then,
// but never for long; a hold delays every note due at that moment, so moments are counted, not
// notes (four tracks sounding at once would otherwise make one hold four late notes).
void ExpectOnTime(const std::vector<std::pair<double, double>>& due_late, const std::string& text) {
    std::map<double, double> worst;
    for (const auto& [due, late] : due_late) {
        EXPECT_LE(std::abs(late), 20.0) << text;
        double& w = worst[due];
        w = std::max(w, std::abs(late));
    }
    size_t close = 0;
    for (const auto& [due, late] : worst)
        close += late <= 5.0;
    EXPECT_GE(close * 10 + 9, worst.size() * 9) << text;
}

// The four tracks' notes, in order and on time at 120 beats a minute from time 0, when Play started
// the song; at least four of each, no more than `longest_ms` of play holds (the time from the Play
// click to the Stop seen taken), stopped before the file's end.
void ExpectTheFilesNotesInTime(const std::vector<Note>& notes, const std::string& text, double longest_ms) {
    ASSERT_GE(notes.size(), 16u) << text;
    std::vector<std::pair<double, double>> late;
    const std::vector<std::pair<int, int>> tracks = {{0, 60}, {1, 36}, {9, 36}, {2, 72}};
    std::vector<int> played(tracks.size(), 0);
    for (const Note& note : notes) {
        size_t track = 0;
        while (track < tracks.size() && tracks[track].first != note.channel)
            ++track;
        ASSERT_LT(track, tracks.size()) << "channel " << note.channel << "\n" << text;
        const int k = played[track]++;
        EXPECT_EQ(note.note, tracks[track].second + k % 8) << text;
        late.push_back({500.0 * k, double(note.ms) - 500.0 * k});
    }
    ExpectOnTime(late, text);
    for (size_t track = 0; track < tracks.size(); ++track) {
        EXPECT_GE(played[track], 4) << text;
        EXPECT_LE(played[track], 1 + int(longest_ms / 500.0)) << longest_ms << " ms\n" << text;
        EXPECT_LT(played[track], 16) << text;
    }
}

// Waits for a visible window that is in neither list (a popup menu): its geometry.
bool WaitForNewWindow(const std::vector<std::string>& before, Rect* r, int timeout_ms) {
    return WaitUntil(timeout_ms, 100, [&] {
        for (const std::string& id : VisibleWindows(""))
            if (std::find(before.begin(), before.end(), id) == before.end()) {
                *r = mizar::test::WindowGeometry(id);
                return true;
            }
        return false;
    });
}

class PlayScreen : public mizar::test::ProgramScreen {
protected:
    using Env = std::vector<std::pair<std::string, std::string>>;

    // Four tracks, one note per quarter at 120 beats a minute: a note every 500 ms, 8 s in all.
    std::string FourTracks() {
        const std::string song = dir_.file("four.mid");
        const char* make = R"(
import sys, mido
f = mido.MidiFile(type=1, ticks_per_beat=480)
c = mido.MidiTrack(); f.tracks.append(c)
c.append(mido.MetaMessage('set_tempo', tempo=500000))
c.append(mido.MetaMessage('time_signature', numerator=4, denominator=4))
for name, ch, base in [("Piano", 0, 60), ("Bass", 1, 36), ("Drums", 9, 36), ("Strings", 2, 72)]:
    t = mido.MidiTrack(); f.tracks.append(t)
    t.append(mido.MetaMessage('track_name', name=name))
    for k in range(16):
        t.append(mido.Message('note_on', channel=ch, note=base + k % 8, velocity=90, time=0 if k == 0 else 240))
        t.append(mido.Message('note_off', channel=ch, note=base + k % 8, velocity=0, time=240))
f.save(sys.argv[1])
)";
        if (mizar::test::RunChild({"/usr/bin/python3", "-c", make, song}).status != 0) return {};
        return song;
    }
    void Start(const std::string& file, const Env& extra = {}) {
        err_ = dir_.file("err.txt");
        pid_ = fork();
        if (pid_ == 0) {
            setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
            setenv("MIZAR_HOME", home_.path().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("MIZAR_MIDI_CAPTURE", dir_.file("capture.mid").c_str(), 1);
            setenv("MIZAR_AUDIO_DEVICE", "Null", 1);
            setenv("MIZAR_ALERT_ANSWERS", "1,1,1,1", 1);
            // A safety net for a test that loses the program, far beyond the longest test.
            setenv("MIZAR_QUIT_AFTER_MS", "600000", 1);
            // "frame.png" appears there when the main loop starts, the file open.
            setenv("MIZAR_SCREENSHOT_DIR", shots_.path().c_str(), 1);
            for (const auto& [k, v] : extra)
                setenv(k.c_str(), v.c_str(), 1);
            if (FILE* err = std::fopen(err_.c_str(), "w")) dup2(fileno(err), 2);
            const std::string program = mizar::test::TestBinaryDir() + "/stage/mizar-obsidian";
            if (file.empty()) // the program's own new song
                execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            else
                execl(program.c_str(), program.c_str(), file.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    bool Running() { return mizar::test::WaitProgramRunning(runtime_.path()); }
    // The program on FourTracks(), its main loop running and its frame found.
    void StartFourTracks() {
        const std::string song = FourTracks();
        ASSERT_FALSE(song.empty());
        Start(song);
        ASSERT_TRUE(Running()) << ReadAll(err_);
        ASSERT_TRUE(Ready()) << ReadAll(err_);
        ASSERT_TRUE(WaitForWindow("^Mizar Obsidian$", &frame_, 600, kPatience)) << ReadAll(err_);
    }
    // The main loop runs with the file open and the start-up picture is gone.
    bool Ready() {
        return WaitUntil(kPatience, 100, [&] {
            return std::filesystem::exists(shots_.file("frame.png")) &&
                   VisibleWindows("^Mizar Obsidian$").size() == 1;
        });
    }
    int Wait(int timeout_ms) { return mizar::test::WaitProgramExit(pid_, timeout_ms); }
    // Space starts Play, and with it the "Wave File" device, whose file then appears. A key
    // pressed while a slow program is still settling after opening its song can go unheard: it is
    // pressed again only when no file came in all that time.
    bool PlayWritingTo(const std::string& wave) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            Keys({"space"});
            if (WaitUntil(kPatience / 4, 100, [&] { return std::filesystem::exists(wave); })) return true;
        }
        return false;
    }

    // A click on the frame's first menu title; true once a popup more is visible. Clicked again
    // only when none came in all that time.
    // `x` is the title's place: a maximized child's icon stands before the menus.
    bool OpenFileMenu(int x = 20) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::vector<std::string> before = VisibleWindows("");
            Click(frame_.x + x, frame_.y + 8);
            if (WaitUntil(kPatience / 2, 100, [&] { return VisibleWindows("").size() > before.size(); }))
                return true;
            Keys({"Escape"});
        }
        return false;
    }
    using Clock = std::chrono::steady_clock;
    // When a switch was clicked and when it was seen lit: the program's own start lies between.
    struct Pressed {
        Clock::time_point clicked, seen;
    };
    // A switch clicked, then `ms` from the moment it is seen lit: the program runs that long at
    // least, and at most that plus the time the look took.
    Pressed ClickFor(int x, const Rect& lit, int ms) {
        Pressed p;
        p.clicked = Clock::now();
        Click(x, switch_y_);
        Screen on;
        EXPECT_TRUE(ShootUntil(&on, kPatience, [&] { return DifferentPixels(before_, on, lit) > 20; }))
            << "the switch lights";
        p.seen = Clock::now();
        std::this_thread::sleep_until(p.seen + std::chrono::milliseconds(ms));
        return p;
    }
    // The Transport's Cycle switch (first of the second row) clicked and seen lit, so a play
    // that follows cannot start before the program took the click.
    void CycleOn() {
        const Rect cycle = {record_x_ - 10, switch_y_ + 20, 20, 20};
        Click(record_x_, switch_y_ + 30);
        Screen on;
        ASSERT_TRUE(ShootUntil(&on, kPatience, [&] { return DifferentPixels(before_, on, cycle) > 20; }))
            << "the Cycle switch lights";
    }
    static double MsSince(Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    }

    // Waits for the frame, opens the Transport window from the Windows menu (its eighth item below
    // the first), moves it below the frame, where it leaves the menu bar free,
    // and finds its switches in a picture.
    void OpenTransport() {
        ASSERT_TRUE(Running()) << ReadAll(err_);
        ASSERT_TRUE(Ready()) << ReadAll(err_);
        ASSERT_TRUE(WaitForWindow("^Mizar Obsidian$", &frame_, 600, kPatience)) << ReadAll(err_);
        bool opened = false;
        for (int attempt = 0; attempt < 2 && !opened; ++attempt) {
            if (!OpenFileMenu()) continue;
            // From File leftwards past Help: the active window's own menus stand before Windows.
            Keys({"Left", "Left", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
            opened = WaitForWindow("^Transport$", &transport_, 100, kPatience);
            if (!opened) Keys({"Escape", "Escape"});
        }
        if (!opened) {
            Screen menu;
            if (Shoot(&menu)) SavePpm(menu, OutputFolder() + "/play-screen-menu.ppm");
        }
        ASSERT_TRUE(opened) << ReadAll(err_);
        const int below = frame_.y + frame_.h + 10;
        mizar::test::RunChild({"xdotool", "search", "--name", "^Transport$", "windowmove", "%@",
                               std::to_string(frame_.x), std::to_string(below)});
        WaitUntil(kPatience, 100,
                  [&] { return FindWindow("^Transport$", &transport_, 100) && transport_.y == below; });
        ASSERT_EQ(transport_.y, below);

        // The picture to compare with: the window drawn in its place, two pictures alike.
        int record_x = 0, record_y = 0;
        Screen last;
        const bool found = ShootUntil(&before_, kPatience, [&] {
            const bool drawn = FindColour(before_, transport_, 208, 32, 32, &record_x, &record_y) &&
                               FindColour(before_, transport_, 24, 128, 24, &play_x_, &switch_y_) &&
                               last.w == before_.w && last.h == before_.h &&
                               DifferentPixels(last, before_, transport_) == 0;
            last = before_;
            return drawn;
        });
        if (!found) SavePpm(before_, OutputFolder() + "/play-screen-before.ppm");
        ASSERT_TRUE(found) << "the Record and Play switches";
        ASSERT_GT(play_x_, record_x);
        record_x_ = record_x;
        stop_x_ = play_x_ + (play_x_ - record_x) / 2; // Record, Pause, Play, Stop in a row
        play_switch_ = {play_x_ - 10, switch_y_ - 10, 20, 20};
        record_switch_ = {record_x_ - 10, switch_y_ - 10, 20, 20};
        position_ = {transport_.x, transport_.y, transport_.w / 5, transport_.h};
    }
    // Stop darkens the Play switch; a second Stop takes the position display back to the start.
    // Answers how long it was from `from` until the first Stop was seen.
    double StopTwice(Screen* stopped, Screen* returned, Clock::time_point from = Clock::now()) {
        Click(stop_x_, switch_y_);
        EXPECT_TRUE(ShootUntil(stopped, kPatience,
                               [&] { return DifferentPixels(before_, *stopped, play_switch_) == 0; }));
        const double took = MsSince(from);
        Click(stop_x_, switch_y_);
        EXPECT_TRUE(ShootUntil(returned, kPatience,
                               [&] { return DifferentPixels(before_, *returned, position_) == 0; }))
            << DifferentPixels(before_, *returned, position_) << " pixels of the position display differ";
        return took;
    }
    // File menu, its last item (Quit); the question about a changed song is answered by the
    // alert answers the program was started with.
    void Quit(int menu_x = 20) {
        EXPECT_TRUE(OpenFileMenu(menu_x)) << ReadAll(err_);
        Keys({"Up", "Return"});
        const int status = Wait(kPatience);
        EXPECT_EQ(status, 0) << ReadAll(err_);
    }
    // Each note start of the capture, in its millisecond ticks.
    std::vector<Note> Captured(std::string* text) {
        const auto read = mizar::test::RunChild({"/usr/bin/python3", "-c", R"(
import sys, mido
t = 0
for m in mido.MidiFile(sys.argv[1]).tracks[0]:
    t += m.time
    if m.type == 'note_on' and m.velocity > 0:
        print(t, m.channel, m.note)
)",
                                                 dir_.file("capture.mid")});
        EXPECT_EQ(read.status, 0) << ReadAll(err_);
        *text = read.out;
        std::istringstream lines(read.out);
        std::vector<Note> notes;
        Note n;
        while (lines >> n.ms >> n.channel >> n.note)
            notes.push_back(n);
        return notes;
    }

    // Audio > " Import Audio File..." (the thirteenth item of the frame's third menu) onto the
    // current track, the file typed into the selector, added and taken with Done.
    // The file lands at the song position: with `at_bar_2`, Forward (End) takes the song position
    // from bar 1 to bar 2 first and Rewind (Home) back to bar 1 after.
    void ImportAudioFile(const std::string& path, bool at_bar_2 = true) {
        if (at_bar_2) {
            FocusFrame();
            if (HasFatalFailure()) return;
            Keys({"End"});
        }
        Rect selector;
        bool asked = false;
        for (int attempt = 0; attempt < 2 && !asked; ++attempt) {
            if (!OpenFileMenu()) continue;
            std::vector<std::string> keys = {"Right", "Right"};
            keys.insert(keys.end(), 12, "Down");
            keys.push_back("Return");
            Keys(keys);
            asked = WaitForWindow("^Select Audio Files$", &selector, 300, kPatience);
            if (!asked) Keys({"Escape", "Escape"});
        }
        ASSERT_TRUE(asked) << ReadAll(err_);
        Click(selector.x + 248, selector.y + 276); // File name
        mizar::test::RunChild({"xdotool", "type", "--delay", "20", path});
        Keys({"Return"}); // into the list
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Click(selector.x + 671, selector.y + 286); // Done
        ASSERT_TRUE(
            WaitUntil(kPatience, 100, [&] { return VisibleWindows("^Select Audio Files$").empty(); }));
        if (at_bar_2) {
            FocusFrame();
            Keys({"Home"});
        }
    }
    // The first audio track made stereo in the track mixer (zoomed to the frame, its strip's
    // format button under the solo button), with `delay` the "Stereo Delay" in its first insert
    // slot; a 4-second stereo file of 440 Hz left and 660 Hz right imported onto it and played
    // on the "Wave File" device: its output in `w`, the region's onset in `onset_`.
    // With `mono_track` the first audio track stays mono (its format button is not clicked).
    // The frame focused (its title names a maximised window behind a dash).
    void FocusFrame() {
        std::vector<std::string> frames;
        WaitUntil(kPatience, 100, [&] {
            frames = VisibleWindows("^Mizar Obsidian( - .*)?$");
            return !frames.empty();
        });
        ASSERT_FALSE(frames.empty()) << ReadAll(err_);
        mizar::test::RunChild({"xdotool", "windowfocus", "--sync", frames[0]});
    }
    // In the track mixer: the first audio track made stereo with its strip's format button and,
    // with `delay`, the "Stereo Delay" put in its first insert slot; then back to the arrange.
    void SetUpFirstStrip(bool stereo_track, bool delay) {
        FocusFrame();
        if (HasFatalFailure()) return;
        if (stereo_track) {
            Keys({"ctrl+m"});
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            Keys({"backslash"});
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            Click(frame_.x + 75, frame_.y + 466);
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
        if (delay) {
            // The first insert slot's menu, its "Stereo" list, the second column's fourth row.
            Rect slots, stereo;
            std::vector<std::string> before = VisibleWindows("");
            Click(frame_.x + 90, frame_.y + 87);
            ASSERT_TRUE(WaitForNewWindow(before, &slots, kPatience)) << ReadAll(err_);
            const std::vector<std::string> with_slots = VisibleWindows("");
            mizar::test::RunChild(
                {"xdotool", "mousemove", std::to_string(slots.x + 40), std::to_string(slots.y + 34)});
            ASSERT_TRUE(WaitForNewWindow(with_slots, &stereo, kPatience)) << ReadAll(err_);
            before = VisibleWindows("");
            Click(stereo.x + 250, stereo.y + 11 + 22 * 3);
            Rect plugin;
            ASSERT_TRUE(WaitForNewWindow(before, &plugin, kPatience)) << "the plug-in window opens";
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // The plug-in window (grabbed as itself: the root shows it black) moves aside.
            for (const std::string& id : VisibleWindows(""))
                if (std::find(before.begin(), before.end(), id) == before.end()) {
                    mizar::test::RunChild({"sh", "-c",
                                           "xwd -id " + id + " -silent | xwdtopnm > '" + OutputFolder() +
                                               "/play-screen-stereo-insert.ppm' 2>/dev/null"});
                    mizar::test::RunChild({"xdotool", "windowmove", id, "1120", "500"});
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            FocusFrame();
        }
        if (stereo_track) {
            Keys({"ctrl+F4"}); // back to the arrange
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
    }
    void PlayStereoSides(bool delay, mizar::platform::WaveData* w, bool split = false,
                         bool mono_track = false) {
        const std::string tone = dir_.file(split ? "sides.L.wav" : "sides.wav");
        if (split) {
            for (const auto& [name, hz] : {std::pair{"sides.L.wav", "440"}, std::pair{"sides.R.wav", "660"}})
                ASSERT_EQ(mizar::test::RunChild({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16",
                                                 dir_.file(name), "synth", "4", "sine", hz, "vol", "0.5"})
                              .status,
                          0);
        } else {
            ASSERT_EQ(mizar::test::RunChild({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth",
                                             "4", "sine", "440", "sine", "660", "vol", "0.5"})
                          .status,
                      0);
        }
        const std::string wave = dir_.file("play.wav");
        Start("", {{"MIZAR_AUDIO_DEVICE", "Wave File"}, {"MIZAR_WAVE_OUTPUT", wave}});
        ASSERT_TRUE(Running()) << ReadAll(err_);
        ASSERT_TRUE(Ready()) << ReadAll(err_);
        ASSERT_TRUE(WaitForWindow("^Mizar Obsidian$", &frame_, 600, kPatience)) << ReadAll(err_);
        SetUpFirstStrip(!mono_track, delay);
        if (HasFatalFailure()) return;
        ImportAudioFile(tone);
        if (HasFatalFailure()) return;
        FocusFrame();
        Keys({"KP_Enter"});
        std::this_thread::sleep_for(std::chrono::milliseconds(7000));
        Keys({"KP_0"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Quit();

        std::string error;
        ASSERT_TRUE(mizar::platform::WaveFileRead(wave, w, &error)) << error;
        ASSERT_GE(w->samples.size(), 2u);
        const std::vector<float>& l = w->samples[0];
        onset_ = 0;
        while (onset_ < l.size() && std::fabs(l[onset_]) < 1e-3f)
            ++onset_;
        ASSERT_LT(onset_ + 3 * 44100, l.size()) << "the region sounds";
    }
    // The amplitude of a frequency over the second second after the onset (a single-bin DFT).
    double amplitude(const std::vector<float>& v, double hz) const {
        double re = 0, im = 0;
        for (size_t i = onset_ + 44100; i < onset_ + 2 * 44100; ++i) {
            const double phase = 2 * M_PI * hz * double(i) / 44100.0;
            re += v[i] * std::cos(phase);
            im += v[i] * std::sin(phase);
        }
        return 2 * std::hypot(re, im) / 44100.0;
    }
    size_t onset_ = 0;
    // `song` opened on the "Wave File" device writing `wave`, played for `play_ms`, stopped with
    // Space and the program ended.
    void PlaySongIntoWave(const std::string& song, const std::string& wave, int play_ms) {
        Start(song, {{"MIZAR_AUDIO_DEVICE", "Wave File"}, {"MIZAR_WAVE_OUTPUT", wave}});
        ASSERT_TRUE(Running()) << ReadAll(err_);
        ASSERT_TRUE(Ready()) << ReadAll(err_);
        std::vector<std::string> frames;
        ASSERT_TRUE(
            WaitUntil(kPatience, 100, [&] { return !(frames = VisibleWindows("^Mizar Obsidian")).empty(); }));
        mizar::test::RunChild({"xdotool", "windowfocus", "--sync", frames[0]});
        ASSERT_TRUE(PlayWritingTo(wave)) << ReadAll(err_);
        std::this_thread::sleep_for(std::chrono::milliseconds(play_ms));
        Keys({"space"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(pid_, SIGTERM);
        ASSERT_EQ(Wait(kPatience), 0) << ReadAll(err_);
    }
    // The program started on the "Wave File" device with a new song, `audio` imported into it, the
    // song saved as `song` through "Save Document as:" and the program ended.
    void SaveSongWithImport(const std::string& audio, const std::string& song) {
        Start("", {{"MIZAR_AUDIO_DEVICE", "Wave File"}, {"MIZAR_WAVE_OUTPUT", dir_.file("first.wav")}});
        ASSERT_TRUE(Running()) << ReadAll(err_);
        ASSERT_TRUE(Ready()) << ReadAll(err_);
        ASSERT_TRUE(WaitForWindow("^Mizar Obsidian$", &frame_, 600, kPatience)) << ReadAll(err_);
        ImportAudioFile(audio);
        if (HasFatalFailure()) return;
        SaveAndEnd(song);
    }
    // The song saved as `song` through "Save Document as:" and the program ended.
    void SaveAndEnd(const std::string& song) {
        std::vector<std::string> frames = VisibleWindows("^Mizar Obsidian");
        ASSERT_FALSE(frames.empty());
        mizar::test::RunChild({"xdotool", "windowfocus", "--sync", frames[0]});
        Keys({"ctrl+alt+s"});
        Rect selector;
        ASSERT_TRUE(WaitForWindow("^Save Document as:$", &selector, 300, kPatience)) << ReadAll(err_);
        mizar::platform::SleepMilliseconds(500);
        ASSERT_TRUE(FindWindow("^Save Document as:$", &selector, 300));
        Click(selector.x + 200, selector.y + 276); // File name
        Keys({"ctrl+a"});
        mizar::test::RunChild({"xdotool", "type", "--delay", "20", song});
        Keys({"Return"});
        ASSERT_TRUE(WaitUntil(kPatience, 100, [&] { return std::filesystem::exists(song); }))
            << ReadAll(err_);
        mizar::platform::SleepMilliseconds(500);
        kill(pid_, SIGTERM);
        ASSERT_EQ(Wait(kPatience), 0) << ReadAll(err_);
    }
    void ChooseInstrumentOnTrack9(int row, const std::string& name);
    // The first audio track's record button ("R" in the arrange's track list) arms it; with no
    // record path yet, the selector asks for the take's folder and name: `base` in `folder`.
    void ArmFirstAudioTrack(const std::string& folder, const std::string& base) {
        ArmWith(frame_.x + 75, frame_.y + 115, folder, base);
    }
    // A record button clicked at (x, y): the file selector takes the take's folder and name.
    void ArmWith(int x, int y, const std::string& folder, const std::string& base) {
        Click(x, y);
        Rect selector;
        ASSERT_TRUE(WaitForWindow("^Recording. Save as:$", &selector, 300, kPatience)) << ReadAll(err_);
        // A selector just mapped may still be moved to its place: its settled geometry is taken.
        mizar::platform::SleepMilliseconds(500);
        ASSERT_TRUE(FindWindow("^Recording. Save as:$", &selector, 300));
        Click(selector.x + 200, selector.y + 276); // File name
        Keys({"ctrl+a"});
        mizar::test::RunChild({"xdotool", "type", "--delay", "20", folder + "/" + base});
        Keys({"Return"});
        ASSERT_TRUE(
            WaitUntil(kPatience, 100, [&] { return VisibleWindows("^Recording. Save as:$").empty(); }));
    }
    // Audio > " Punch on the Fly" (the menu's tenth item).
    void SwitchPunchOnTheFly() {
        ASSERT_TRUE(OpenFileMenu()) << ReadAll(err_);
        std::vector<std::string> keys = {"Right", "Right"};
        keys.insert(keys.end(), 9, "Down");
        keys.push_back("Return");
        Keys(keys);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Options > " Sample Rate" with the audio window active (its own items end the menu, the
    // rates' submenu second to last): the submenu's id and place. False when it did not open.
    bool OpenSampleRates(std::string* id, Rect* rates) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::vector<std::string> before = VisibleWindows("");
            Click(frame_.x + 161, frame_.y + 8); // Options, after File, Edit and Audio
            Rect options;
            if (WaitForNewWindow(before, &options, kPatience / 2)) {
                const std::vector<std::string> with_options = VisibleWindows("");
                mizar::test::RunChild({"xdotool", "mousemove", std::to_string(options.x + 60),
                                       std::to_string(options.y + options.h - 34)});
                if (WaitForNewWindow(with_options, rates, kPatience / 2)) {
                    for (const std::string& w : VisibleWindows(""))
                        if (std::find(with_options.begin(), with_options.end(), w) == with_options.end())
                            *id = w;
                    return true;
                }
            }
            Keys({"Escape", "Escape"});
        }
        return false;
    }
    // The first channel of what the "Wave File" device wrote.
    void FirstChannel(const std::string& wave, mizar::platform::WaveData* w) {
        std::string error;
        ASSERT_TRUE(mizar::platform::WaveFileRead(wave, w, &error)) << error;
        ASSERT_FALSE(w->samples.empty());
    }

    std::string err_;
    Rect frame_, transport_, play_switch_, record_switch_, position_;
    Screen before_;
    int record_x_ = 0, play_x_ = 0, stop_x_ = 0, switch_y_ = 0;
};

// A sweep imported onto the new song's first audio track sounds where it lies, and with the
// Transport's cycle on (the locators' bars 1 to 5) its stretch plays again in the next pass, on
// the "Wave File" device: the edit reached the audio side, and the play took the cycle as set.
TEST_F(PlayScreen, AnImportedAudioFilePlaysAndRepeatsWithTheCycle) {
    const std::string sweep = dir_.file("sweep.wav");
    ASSERT_EQ(mizar::test::RunChild({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", sweep, "synth", "6",
                                     "sine", "300-900", "vol", "0.5"})
                  .status,
              0);
    const std::string wave = dir_.file("play.wav");
    Start("", {{"MIZAR_AUDIO_DEVICE", "Wave File"}, {"MIZAR_WAVE_OUTPUT", wave}});
    OpenTransport();
    if (HasFatalFailure()) return;

    ImportAudioFile(sweep);
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    CycleOn();
    if (HasFatalFailure()) return;
    ClickFor(play_x_, play_switch_, 12000);
    Screen stopped, returned;
    StopTwice(&stopped, &returned);
    Quit();

    mizar::platform::WaveData w;
    FirstChannel(wave, &w);
    if (HasFatalFailure()) return;
    const std::vector<float>& v = w.samples[0];
    size_t onset = 0;
    while (onset < v.size() && std::fabs(v[onset]) < 1e-3f)
        ++onset;
    ASSERT_LT(onset, v.size()) << "the region sounds";
    auto crossings = [&](size_t from, size_t n) {
        int z = 0;
        float peak = 0;
        for (size_t i = from + 1; i < from + n && i < v.size(); ++i) {
            z += (v[i - 1] < 0) != (v[i] < 0);
            peak = std::max(peak, std::fabs(v[i]));
        }
        return peak > 0.01f ? z : -1;
    };
    constexpr size_t kRegion = 6 * 44100, kBar = 88200, kWindow = 4410;
    ASSERT_GT(v.size(), onset + kRegion + kBar + 2 * 44100) << "a second pass played";
    // The first pass: the sweep rising; then the cycle's first bar, silent; then the sweep again.
    const int first = crossings(onset + 22050, kWindow), later = crossings(onset + 4 * 44100, kWindow);
    ASSERT_GT(first, 0);
    EXPECT_GT(later, first) << "the sweep rises";
    EXPECT_EQ(crossings(onset + kRegion + 22050, kBar - 44100), -1) << "the cycle's first bar again";
    const int again = crossings(onset + kRegion + kBar + 22050, kWindow);
    EXPECT_NEAR(again, first, 3) << "the second pass plays the sweep from its start again";
}

// A 48 kHz sine imported into the new song (44.1 kHz) plays at its own pitch and for its own
// length: the engine converts it as it streams, where played sample for sample it would sound
// 8.8 % low and long.
TEST_F(PlayScreen, AFileOfAnotherRatePlaysAtItsPitchAndLength) {
    const std::string tone = dir_.file("tone48.wav");
    ASSERT_EQ(mizar::test::RunChild({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", tone, "synth", "3",
                                     "sine", "1000", "vol", "0.5"})
                  .status,
              0);
    const std::string wave = dir_.file("play.wav");
    Start("", {{"MIZAR_AUDIO_DEVICE", "Wave File"}, {"MIZAR_WAVE_OUTPUT", wave}});
    OpenTransport();
    if (HasFatalFailure()) return;
    ImportAudioFile(tone);
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickFor(play_x_, play_switch_, 6000);
    Screen stopped, returned;
    StopTwice(&stopped, &returned);
    Quit();

    mizar::platform::WaveData w;
    FirstChannel(wave, &w);
    if (HasFatalFailure()) return;
    ASSERT_EQ(w.rate, 44100);
    const std::vector<float>& v = w.samples[0];
    size_t onset = 0;
    while (onset < v.size() && std::fabs(v[onset]) < 1e-3f)
        ++onset;
    ASSERT_LT(onset, v.size()) << "the region sounds";
    size_t end = onset;
    for (size_t i = onset; i < v.size(); ++i)
        if (std::fabs(v[i]) >= 1e-3f) end = i + 1;
    // Three seconds at the song's rate, give or take the sine's first and last quiet samples.
    EXPECT_NEAR(double(end - onset), 3.0 * 44100, 100.0);
    // The conversion's reads at the file's end are no driver error for the user.
    EXPECT_EQ(ReadAll(err_).find("returned by the"), std::string::npos) << ReadAll(err_);
    // Two seconds in the middle: 1,000 Hz, 4,000 sign changes (3,675 at 918.75 Hz unconverted).
    int crossings = 0;
    for (size_t i = onset + 22050 + 1; i < onset + 22050 + 2 * 44100 && i < v.size(); ++i)
        crossings += (v[i - 1] < 0) != (v[i] < 0);
    EXPECT_NEAR(crossings, 4000, 4);
}

// A shortcut the Windows menu shows, pressed with the frame focused: Ctrl+7 brings the Transport
// up, as its item does.
TEST_F(PlayScreen, TheWindowsMenusShortcutsOpenTheirWindows) {
    Start("");
    ASSERT_TRUE(Running()) << ReadAll(err_);
    ASSERT_TRUE(Ready()) << ReadAll(err_);
    ASSERT_TRUE(WaitForWindow("^Mizar Obsidian$", &frame_, 600, kPatience)) << ReadAll(err_);
    const std::vector<std::string> frames = VisibleWindows("^Mizar Obsidian$");
    ASSERT_EQ(frames.size(), 1u);
    mizar::test::RunChild({"xdotool", "windowfocus", "--sync", frames[0]});
    Keys({"ctrl+7"});
    Rect transport;
    EXPECT_TRUE(WaitForWindow("^Transport$", &transport, 100, kPatience)) << ReadAll(err_);
    Quit();
}

// An imported audio file's overview is made in the background with its status window up; the
// window closing when it is done, playing, and SIGTERM then end the program with no painter left
// on a window being destroyed (the toolkit's warning would be in what the program prints).
TEST_F(PlayScreen, AnImportedFilesStatusWindowClosesCleanly) {
    const std::string tone = dir_.file("tone.wav");
    ASSERT_EQ(mizar::test::RunChild(
                  {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "3", "sine", "440"})
                  .status,
              0);
    // The warning is looked for in what the program prints: fatal warnings would end the run at
    // any other warning a loaded X server provokes.
    Start("");
    ASSERT_TRUE(Running()) << ReadAll(err_);
    ASSERT_TRUE(Ready()) << ReadAll(err_);
    ASSERT_TRUE(WaitForWindow("^Mizar Obsidian$", &frame_, 600, kPatience)) << ReadAll(err_);
    ImportAudioFile(tone);
    if (HasFatalFailure()) return;
    std::vector<std::string> frames;
    ASSERT_TRUE(WaitUntil(kPatience, 100, [&] {
        return !(frames = VisibleWindows("^Mizar Obsidian$")).empty();
    })) << ReadAll(err_);
    mizar::test::RunChild({"xdotool", "windowfocus", "--sync", frames[0]});
    Keys({"KP_Enter"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Keys({"KP_0"});
    // The overview's job, its status window up meanwhile, is done by then.
    WaitUntil(6000, 100, [&] { return std::filesystem::exists(dir_.file("tone.ovm")); });
    ASSERT_GT(pid_, 0);
    kill(pid_, SIGTERM);
    EXPECT_EQ(Wait(kPatience), 0) << ReadAll(err_);
    EXPECT_EQ(ReadAll(err_).find("being painted"), std::string::npos) << ReadAll(err_);
    EXPECT_TRUE(std::filesystem::exists(dir_.file("tone.ovm"))) << "the overview was made";
}

// The first audio track made stereo with its strip's format button in the track mixer, a
// stereo file (440 Hz left, 660 Hz right) imported onto it and played on the "Wave File"
// device: the left output holds the left tone and the right output the right one, not their
// mix on both.
TEST_F(PlayScreen, AStereoFileOnAStereoTrackPlaysItsSidesOnTheirOutputs) {
    mizar::platform::WaveData w;
    PlayStereoSides(false, &w);
    if (HasFatalFailure()) return;
    const std::vector<float>&l = w.samples[0], &r = w.samples[1];
    EXPECT_NEAR(amplitude(l, 440), 0.5, 0.02) << "the left tone on the left";
    EXPECT_LT(amplitude(l, 660), 0.01) << "not the right one";
    EXPECT_NEAR(amplitude(r, 660), 0.5, 0.02) << "the right tone on the right";
    EXPECT_LT(amplitude(r, 440), 0.01) << "not the left one";
}

// The same file on the first audio track left mono: both outputs hold the mix of its sides, once
// (at half of each side's level), not also through the next track's strip.
TEST_F(PlayScreen, AStereoFileOnAMonoTrackPlaysItsMixOnce) {
    mizar::platform::WaveData w;
    PlayStereoSides(false, &w, false, true);
    if (HasFatalFailure()) return;
    for (size_t side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        EXPECT_NEAR(amplitude(w.samples[side], 440), 0.25, 0.02);
        EXPECT_NEAR(amplitude(w.samples[side], 660), 0.25, 0.02);
    }
}

// The same with a split pair: importing its left half brings the right half along, linked,
// and the two play as the stereo track's sides.
TEST_F(PlayScreen, ASplitPairImportedOnAStereoTrackPlaysItsHalvesOnTheirSides) {
    mizar::platform::WaveData w;
    PlayStereoSides(false, &w, true);
    if (HasFatalFailure()) return;
    const std::vector<float>&l = w.samples[0], &r = w.samples[1];
    EXPECT_NEAR(amplitude(l, 440), 0.5, 0.02) << "the left half on the left";
    EXPECT_LT(amplitude(l, 660), 0.01) << "not the right one";
    EXPECT_NEAR(amplitude(r, 660), 0.5, 0.02) << "the right half on the right";
    EXPECT_LT(amplitude(r, 440), 0.01) << "not the left one";
}

// The same with the "Stereo Delay" in the stereo track's first insert slot (its defaults feed
// each side's echoes a little into the other): the plug-in takes the two sides as one stereo
// signal, so each output holds its own tone and, from the crossfeed, some of the other side's;
// the right output is the plug-in's right side, not the file's right side left dry.
TEST_F(PlayScreen, AStereoInsertOnAStereoTrackProcessesBothSides) {
    mizar::platform::WaveData w;
    PlayStereoSides(true, &w);
    if (HasFatalFailure()) return;
    const std::vector<float>&l = w.samples[0], &r = w.samples[1];
    const double l440 = amplitude(l, 440), l660 = amplitude(l, 660), r440 = amplitude(r, 440),
                 r660 = amplitude(r, 660);
    const std::string seen = "440/660 Hz left " + std::to_string(l440) + "/" + std::to_string(l660) +
                             ", right " + std::to_string(r440) + "/" + std::to_string(r660);
    EXPECT_GT(l440, 0.25) << seen;
    EXPECT_GT(r660, 0.25) << seen;
    EXPECT_GT(l660, 0.005) << "the right side's echoes fed into the left: " << seen;
    EXPECT_GT(r440, 0.005) << "the left side's echoes fed into the right: " << seen;
    EXPECT_GT(std::fabs(r660 - 0.5), 0.01) << "the right side is not the file's, left dry: " << seen;
    EXPECT_LT(l660, l440 / 3) << seen;
    EXPECT_LT(r440, r660 / 3) << seen;
}

// The sample editor opened with Ctrl+0 on the arrange's selected region; a drag in its ruler
// forwards and back scrubs the file: the "Wave File" device holds the file's tone at the speeds
// the mouse asked for, slow and fast (a plain pre-listen would hold it at its own pitch only).
TEST_F(PlayScreen, TheSampleEditorsRulerScrubsTheFileUnderTheMouse) {
    const std::string tone = dir_.file("tone.wav");
    ASSERT_EQ(mizar::test::RunChild({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", tone, "synth", "4",
                                     "sine", "440", "vol", "0.5", "pad", "1", "0"})
                  .status,
              0);
    const std::string wave = dir_.file("scrub.wav");
    Start("", {{"MIZAR_AUDIO_DEVICE", "Wave File"}, {"MIZAR_WAVE_OUTPUT", wave}});
    ASSERT_TRUE(Running()) << ReadAll(err_);
    ASSERT_TRUE(Ready()) << ReadAll(err_);
    ASSERT_TRUE(WaitForWindow("^Mizar Obsidian$", &frame_, 600, kPatience)) << ReadAll(err_);
    ImportAudioFile(tone);
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Click(frame_.x + 340, frame_.y + 115); // the region, at bar 2 of the first track
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<std::string> frames = VisibleWindows("^Mizar Obsidian$");
    ASSERT_FALSE(frames.empty());
    mizar::test::RunChild({"xdotool", "windowfocus", "--sync", frames[0]});
    Keys({"ctrl+0"});
    // The editor shows the file: the selected region's wave, inverted.
    const Rect editor{frame_.x + 80, frame_.y + 130, 600, 240};
    Screen shown;
    int wx = 0, wy = 0;
    ASSERT_TRUE(ShootUntil(&shown, kPatience, [&] {
        return FindColour(shown, editor, 225, 181, 115, &wx, &wy);
    })) << "the sample editor shows the file";
    // The ruler, from the file's start: ahead into the tone (its second second lies some 300
    // pixels on), a stop, then back.
    const int ruler_y = frame_.y + 166, x0 = frame_.x + 130;
    auto move = [](int x, int y) {
        mizar::test::RunChild({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
    };
    move(x0, ruler_y);
    mizar::test::RunChild({"xdotool", "mousedown", "1"});
    for (int x = x0; x <= x0 + 450; x += 8) {
        move(x, ruler_y);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    for (int x = x0 + 450; x >= x0 + 250; x -= 8) {
        move(x, ruler_y);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    mizar::test::RunChild({"xdotool", "mouseup", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_GT(pid_, 0);
    kill(pid_, SIGTERM);
    EXPECT_EQ(Wait(kPatience), 0) << ReadAll(err_);

    mizar::platform::WaveData w;
    FirstChannel(wave, &w);
    if (HasFatalFailure()) return;
    const std::vector<float>& v = w.samples[0];
    // The tone's pitch in tenths of a second where it sounds throughout (each quarter loud): it
    // follows the scrub's speed.
    int slowest = INT32_MAX, fastest = 0, windows = 0;
    for (size_t at = 0; at + 4410 <= v.size(); at += 4410) {
        float quiet = 1;
        int z = 0;
        for (size_t q = at; q < at + 4410; q += 4410 / 4) {
            float peak = 0;
            for (size_t i = q; i < q + 4410 / 4; ++i)
                peak = std::max(peak, std::fabs(v[i]));
            quiet = std::min(quiet, peak);
        }
        // Crossings of the tone, not of the output's low noise around it: the sign taken beyond
        // a hundredth of full scale.
        int side = 0;
        for (size_t i = at; i < at + 4410; ++i) {
            const int now = v[i] > 0.01f ? 1 : v[i] < -0.01f ? -1 : side;
            z += side != 0 && now != side;
            side = now;
        }
        if (quiet < 0.1f || z < 4) continue;
        ++windows;
        slowest = std::min(slowest, z);
        fastest = std::max(fastest, z);
    }
    ASSERT_GT(windows, 3) << "the scrubbed tone was heard";
    EXPECT_LT(slowest * 2, fastest) << "its speed followed the mouse";
    EXPECT_LE(fastest, 88 + 4) << "never faster than the maximum speed (normal) allows";
}

// An audio track that is not the current (armed) one shows its channel's level in the track
// activity column while its region plays, and nothing before.
TEST_F(PlayScreen, AnAudioTracksActivityShowsItsLevelWhileItPlays) {
    const std::string tone = dir_.file("level.wav");
    ASSERT_EQ(mizar::test::RunChild({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", tone, "synth", "4",
                                     "sine", "440", "vol", "0.5"})
                  .status,
              0);
    Start("", {{"MIZAR_AUDIO_DEVICE", "Wave File"}, {"MIZAR_WAVE_OUTPUT", dir_.file("level-out.wav")}});
    ASSERT_TRUE(Running()) << ReadAll(err_);
    ASSERT_TRUE(Ready()) << ReadAll(err_);
    ASSERT_TRUE(WaitForWindow("^Mizar Obsidian$", &frame_, 600, kPatience)) << ReadAll(err_);
    ImportAudioFile(tone);
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Click(frame_.x + 150, frame_.y + 151); // the third track's name: it becomes the current one
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The first track's activity cell, left of its mute button.
    const Rect cell{frame_.x + 22, frame_.y + 107, 30, 17};
    Screen idle, lit;
    int cx = 0, cy = 0;
    ASSERT_TRUE(Shoot(&idle));
    EXPECT_FALSE(FindColour(idle, cell, 0x30, 0xA0, 0x30, &cx, &cy)) << "nothing before the play";
    const std::vector<std::string> frames = VisibleWindows("^Mizar Obsidian$");
    ASSERT_FALSE(frames.empty());
    mizar::test::RunChild({"xdotool", "windowfocus", "--sync", frames[0]});
    Keys({"space"});
    const bool shown =
        ShootUntil(&lit, 12000, [&] { return FindColour(lit, cell, 0x30, 0xA0, 0x30, &cx, &cy); });
    SavePpm(lit, OutputFolder() + "/play-screen-track-level.ppm");
    EXPECT_TRUE(shown) << "the level bar while the region plays";
    Keys({"space"});
    ASSERT_GT(pid_, 0);
    kill(pid_, SIGTERM);
    EXPECT_EQ(Wait(kPatience), 0) << ReadAll(err_);
}

// The fade tool chosen in the arrange's tool box and dragged from a tone's start a second to the
// right: the "Wave File" device plays the tone rising from silence over that second.
TEST_F(PlayScreen, TheFadeToolDraggedAtARegionsStartFadesItIn) {
    const std::string tone = dir_.file("fade.wav");
    ASSERT_EQ(mizar::test::RunChild({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", tone, "synth", "4",
                                     "sine", "440", "vol", "0.5"})
                  .status,
              0);
    const std::string wave = dir_.file("fade-out.wav");
    Start("", {{"MIZAR_AUDIO_DEVICE", "Wave File"}, {"MIZAR_WAVE_OUTPUT", wave}});
    ASSERT_TRUE(Running()) << ReadAll(err_);
    ASSERT_TRUE(Ready()) << ReadAll(err_);
    ASSERT_TRUE(WaitForWindow("^Mizar Obsidian$", &frame_, 600, kPatience)) << ReadAll(err_);
    ImportAudioFile(tone);
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<std::string> frames = VisibleWindows("^Mizar Obsidian$");
    ASSERT_FALSE(frames.empty());
    mizar::test::RunChild({"xdotool", "windowfocus", "--sync", frames[0]});
    Click(frame_.x + 177, frame_.y + 88); // the tool box's last tool: the fade tool
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The region lies from bar 2 on the first track, 48 pixels a bar: a second is 24 pixels.
    const int x = frame_.x + 287, y = frame_.y + 115;
    std::vector<std::string> drag = {"xdotool", "mousemove", std::to_string(x), std::to_string(y),
                                     "sleep",   "0.3",       "mousedown",       "1",
                                     "sleep",   "0.6"};
    for (int i = 1; i <= 6; ++i)
        drag.insert(drag.end(), {"mousemove", std::to_string(x + 4 * i), std::to_string(y), "sleep", "0.15"});
    drag.insert(drag.end(), {"sleep", "0.4", "mouseup", "1", "sleep", "0.5"});
    mizar::test::RunChild(drag);
    Screen faded;
    ASSERT_TRUE(Shoot(&faded));
    SavePpm(faded, OutputFolder() + "/play-screen-fade-tool.ppm");
    Keys({"space"});
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    Keys({"space"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_GT(pid_, 0);
    kill(pid_, SIGTERM);
    EXPECT_EQ(Wait(kPatience), 0) << ReadAll(err_);

    mizar::platform::WaveData w;
    FirstChannel(wave, &w);
    if (HasFatalFailure()) return;
    const std::vector<float>& v = w.samples[0];
    auto peak = [&](size_t from, size_t n) {
        float p = 0;
        for (size_t i = from; i < from + n && i < v.size(); ++i)
            p = std::max(p, std::fabs(v[i]));
        return p;
    };
    size_t onset = 0;
    while (onset < v.size() && std::fabs(v[onset]) < 1e-3f)
        ++onset;
    ASSERT_LT(onset + 2 * 44100, v.size()) << "the region sounds";
    // The level climbs over the fade's second (a tolerance of a pixel either way), then stays.
    const float full = peak(onset + 66150, 4410);
    EXPECT_NEAR(full, 0.5f, 0.05f);
    EXPECT_LT(peak(onset, 2205), 0.1f * full) << "the tone starts from silence";
    EXPECT_NEAR(peak(onset + 22050 - 1102, 2205), 0.5f * full, 0.1f * full) << "half way up in half a second";
    EXPECT_GT(peak(onset + 44100 + 2205, 4410), 0.9f * full);
}

// A song that names its sample rate plays at it on the "Wave File" device: a 48 kHz click file
// imported at bar 2 and the song saved, then opened as a 44.1, 48 and 96 kHz song, lands two
// seconds (a bar at 120 beats a minute) into the play, with the MIDI click of that bar beside it;
// the file the device writes runs at the song's rate.
TEST_F(PlayScreen, ARegionLandsOnItsBarAtTheSongsRate) {
    const std::string click = dir_.file("click.wav"), saved = dir_.file("Click.MZG");
    ASSERT_EQ(mizar::test::RunChild({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", click, "synth",
                                     "0.01", "square", "1000", "vol", "0.5", "pad", "0", "0.5"})
                  .status,
              0);
    SaveSongWithImport(click, saved);
    if (HasFatalFailure()) return;

    for (const int rate : {44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        const std::string song_path = dir_.file("Rate" + std::to_string(rate) + ".MZG");
        {
            // The song file is the song's image: its header's rate words patched in a copy.
            std::string image = ReadAll(saved);
            ASSERT_GT(image.size(), 400u);
            auto* bytes = reinterpret_cast<uint8_t*>(image.data());
            // The rate as the song stores it: above 48 kHz as half the rate and the half flag.
            const bool half = rate > 48000;
            mizar::platform::put_le16(bytes + 368, uint16_t((half ? rate / 2 : rate) + 15660));
            bytes[374] = uint8_t((bytes[374] & ~0x18) | (half ? 0x08 : 0));
            bytes[306] = uint8_t((bytes[306] & ~0x44) | 0x11); // the MIDI click while playing
            std::ofstream(song_path, std::ios::binary) << image;
        }
        const std::string wave = dir_.file("rate" + std::to_string(rate) + ".wav");
        PlaySongIntoWave(song_path, wave, 3500);
        if (HasFatalFailure()) return;

        mizar::platform::WaveData w;
        FirstChannel(wave, &w);
        if (HasFatalFailure()) return;
        EXPECT_EQ(w.rate, rate);
        const std::vector<float>& v = w.samples[0];
        size_t onset = 0, end = 0;
        while (onset < v.size() && std::fabs(v[onset]) < 1e-3f)
            ++onset;
        ASSERT_LT(onset, v.size()) << "the click sounds";
        for (size_t i = onset; i < v.size(); ++i)
            if (std::fabs(v[i]) >= 1e-3f) end = i + 1;
        // Bar 2, heard the device's output latency (a block) after it, for the click's own 10 ms:
        // played at another rate than the song's, it would come early (at 48 kHz on the
        // 44.1 kHz sample, 162 ms before the bar).
        const double late_ms = 1000.0 * (double(onset) - 2.0 * rate) / rate;
        EXPECT_GE(late_ms, -1.0) << "at bar 2";
        EXPECT_LE(late_ms, 50.0) << "at bar 2";
        EXPECT_NEAR(double(end - onset), 0.01 * rate, rate / 1000.0) << "the click's length";
        // The MIDI side keeps the same time: its bar-2 click (the fifth beat) comes with the
        // audio, the output latency before it.
        std::string text;
        const std::vector<Note> notes = Captured(&text);
        ASSERT_GE(notes.size(), 5u) << text;
        for (size_t n = 0; n < notes.size(); ++n)
            EXPECT_NEAR(double(notes[n].ms), 500.0 * double(n), 20.0) << n << ": " << text;
        const double audio_ms = 1000.0 * double(onset) / rate;
        EXPECT_GE(audio_ms - double(notes[4].ms), -20.0) << text;
        EXPECT_LE(audio_ms - double(notes[4].ms), 50.0 + 20.0) << text;
    }
}

// A click region at bar 2 and the song played from bar 2 on the "Wave File" device: the file's
// first heard frames are the click's first frames, none cut, and the song's MIDI click at bar 2
// comes with them. A play whose first blocks run unheard loses the block the output latency
// covers (about 23 ms at 1,024 frames): the click would begin part way through.
TEST_F(PlayScreen, ARegionAtThePlayStartSoundsFromItsFirstFrame) {
    // A ramp: each frame's value names its place in the click, which starts sharply.
    const std::string click = dir_.file("ramp.wav"), saved = dir_.file("Ramp.MZG");
    ASSERT_EQ(mizar::test::RunChild({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", click, "synth", "0.1",
                                     "sawtooth", "10", "vol", "0.9", "pad", "0", "0.5"})
                  .status,
              0);
    SaveSongWithImport(click, saved);
    if (HasFatalFailure()) return;

    const std::string song_path = dir_.file("AtBar2.MZG");
    {
        std::string image = ReadAll(saved);
        ASSERT_GT(image.size(), 400u);
        auto* bytes = reinterpret_cast<uint8_t*>(image.data());
        mizar::platform::put_le32(bytes + 254, 0xA50000u); // the song opens at bar 2
        bytes[306] = uint8_t((bytes[306] & ~0x44) | 0x11); // the MIDI click while playing
        std::ofstream(song_path, std::ios::binary) << image;
    }
    mizar::platform::WaveData ramp;
    ASSERT_TRUE(mizar::platform::WaveFileRead(click, &ramp));
    ASSERT_FALSE(ramp.samples.empty());

    const std::string wave = dir_.file("at-bar-2.wav");
    PlaySongIntoWave(song_path, wave, 2500);
    if (HasFatalFailure()) return;

    mizar::platform::WaveData w;
    FirstChannel(wave, &w);
    if (HasFatalFailure()) return;
    const std::vector<float>& v = w.samples[0];
    const std::vector<float>& r = ramp.samples[0];
    size_t onset = 0;
    while (onset < v.size() && std::fabs(v[onset]) < 1e-3f)
        ++onset;
    ASSERT_LT(onset, v.size()) << "the click sounds";
    // Where in the click the first heard frame is: the ramp's frame of that value.
    size_t from = 0;
    float nearest = 2.0f;
    for (size_t i = 0; i < 4410 && i < r.size(); ++i)
        if (std::fabs(r[i] - v[onset]) < nearest) nearest = std::fabs(r[i] - v[onset]), from = i;
    std::string text;
    const std::vector<Note> notes = Captured(&text);
    EXPECT_LE(from, 4u) << "the click's first frames are heard: " << v[onset];
    for (size_t i = 0; i < 2048 && onset + i < v.size(); ++i)
        ASSERT_NEAR(v[onset + i], r[from + i], 1e-3f) << i;
    // The MIDI side keeps the same time: its bar-2 click comes with the click's first frame.
    ASSERT_GE(notes.size(), 1u) << text;
    const double audio_ms = 1000.0 * double(onset) / w.rate;
    EXPECT_NEAR(audio_ms, double(notes[0].ms), 20.0) << text;
}

// The "Stereo Delay" in the stereo first track's insert slot, opened at the device's 44.1 kHz,
// then Options > " Sample Rate" > " 48000" with the audio window active: the menu's check mark
// moves to 48000, the "Wave File" device writes at 48 kHz, and a click imported and played
// echoes a quarter note (the delay's default, 500 ms at 120 beats a minute) after it. A delay
// left at the rate it was opened with would echo 22,050 samples on: 459 ms.
TEST_F(PlayScreen, AnInsertsEchoKeepsItsTimeAtTheRateChosenInTheAudioWindow) {
    const std::string click = dir_.file("click.wav"), wave = dir_.file("echo.wav");
    ASSERT_EQ(mizar::test::RunChild({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", click, "synth",
                                     "0.01", "square", "1000", "vol", "0.5", "pad", "0", "1"})
                  .status,
              0);
    Start("", {{"MIZAR_AUDIO_DEVICE", "Wave File"}, {"MIZAR_WAVE_OUTPUT", wave}});
    ASSERT_TRUE(Running()) << ReadAll(err_);
    ASSERT_TRUE(Ready()) << ReadAll(err_);
    ASSERT_TRUE(WaitForWindow("^Mizar Obsidian$", &frame_, 600, kPatience)) << ReadAll(err_);
    SetUpFirstStrip(true, true);
    if (HasFatalFailure()) return;
    FocusFrame();
    Keys({"ctrl+9"}); // the audio window
    // A rate's check mark: the dark glyph left of its text, 22 pixels a row.
    auto checked = [](const Screen& s, int row) {
        int x = 0, y = 0;
        return FindColour(s, Rect{2, 22 * row + 2, 18, 18}, 0, 0, 0, &x, &y);
    };
    std::string id;
    Rect rates;
    Screen menu;
    ASSERT_TRUE(WaitUntil(kPatience, 500, [&] {
        if (!OpenSampleRates(&id, &rates)) return false;
        const bool at_44100 = Shoot(&menu, id) && checked(menu, 0) && !checked(menu, 1);
        if (!at_44100) Keys({"Escape", "Escape"});
        return at_44100;
    })) << "the menu checks the device's 44100";
    Click(rates.x + 50, rates.y + 22 + 11); // 48000
    EXPECT_TRUE(WaitUntil(kPatience, 500, [&] {
        if (!OpenSampleRates(&id, &rates)) return false;
        const bool at_48000 = Shoot(&menu, id) && checked(menu, 1) && !checked(menu, 0);
        Keys({"Escape", "Escape"});
        return at_48000;
    })) << "the check mark moves to 48000";
    SavePpm(menu, OutputFolder() + "/play-screen-sample-rates.ppm");
    FocusFrame();
    Keys({"ctrl+F4"}); // back to the arrange
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ImportAudioFile(click);
    if (HasFatalFailure()) return;
    FocusFrame();
    Keys({"KP_Enter"});
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    Keys({"KP_0"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Quit();

    mizar::platform::WaveData w;
    FirstChannel(wave, &w);
    if (HasFatalFailure()) return;
    EXPECT_EQ(w.rate, 48000);
    const std::vector<float>& v = w.samples[0];
    size_t onset = 0;
    while (onset < v.size() && std::fabs(v[onset]) < 1e-3f)
        ++onset;
    ASSERT_LT(onset + w.rate, v.size()) << "the click sounds, and a second after it";
    // The first echo: the loudest stretch from 100 to 800 ms after the click, from where it
    // first reaches a quarter of that peak.
    const size_t from = onset + size_t(w.rate) / 10, to = onset + size_t(w.rate) * 8 / 10;
    float peak = 0;
    for (size_t i = from; i < to; ++i)
        peak = std::max(peak, std::fabs(v[i]));
    ASSERT_GT(peak, 0.01f) << "the click echoes";
    size_t echo = from;
    while (std::fabs(v[echo]) < peak / 4)
        ++echo;
    EXPECT_NEAR(1000.0 * double(echo - onset) / w.rate, 500.0, 3.0) << "ms from the click to its echo";
}

// An object dragged two bars on, a second track armed with its record button, then Ctrl+Z: the
// object is back where it was and both tracks stay armed, as they were before the undo.
TEST_F(PlayScreen, UndoingAMoveKeepsTheTracksArmedSince) {
    StartFourTracks();
    if (HasFatalFailure()) return;
    const std::vector<std::string> frames = VisibleWindows("^Mizar Obsidian$");
    ASSERT_FALSE(frames.empty());
    mizar::test::RunChild({"xdotool", "windowfocus", "--sync", frames[0]});
    // The arrange fills the frame's top left: 18-pixel rows from the first track's at 115, the
    // record buttons at 75, 48 pixels a bar from bar 1 at 239; each object four bars long.
    const int row = 18, first = frame_.y + 115;
    const Rect buttons{frame_.x + 68, first - 8, 14, 4 * row};
    const Rect past_bar_5{frame_.x + 445, first - 6, 60, 12}; // the first row, bars 5 to 6
    Screen start, moved, armed, undone;
    ASSERT_TRUE(ShootUntil(&start, kPatience, [&] {
        int x = 0, y = 0;
        return FindColour(start, buttons, 208, 32, 32, &x, &y);
    })) << "the first track is armed";

    const int x = frame_.x + 260;
    std::vector<std::string> drag = {"xdotool", "mousemove", std::to_string(x), std::to_string(first),
                                     "sleep",   "0.3",       "mousedown",       "1",
                                     "sleep",   "0.6"};
    for (int i = 1; i <= 8; ++i)
        drag.insert(drag.end(),
                    {"mousemove", std::to_string(x + 12 * i), std::to_string(first), "sleep", "0.1"});
    drag.insert(drag.end(), {"sleep", "0.4", "mouseup", "1", "sleep", "0.5"});
    mizar::test::RunChild(drag);
    ASSERT_TRUE(ShootUntil(&moved, kPatience, [&] {
        return DifferentPixels(start, moved, past_bar_5) > 100;
    })) << "the object reaches past bar 5";

    Click(frame_.x + 75, first + 2 * row); // the third track's record button
    ASSERT_TRUE(ShootUntil(&armed, kPatience, [&] { return DifferentPixels(moved, armed, buttons) > 20; }))
        << "the third track is armed";

    UndoKey();
    const bool back =
        ShootUntil(&undone, kPatience, [&] { return DifferentPixels(start, undone, past_bar_5) == 0; });
    SavePpm(undone, OutputFolder() + "/play-screen-undo-arming.ppm");
    ASSERT_TRUE(back) << "the object is back within its four bars";
    EXPECT_EQ(DifferentPixels(armed, undone, buttons), 0) << "both tracks are still armed";

    ASSERT_GT(pid_, 0);
    kill(pid_, SIGTERM);
    EXPECT_EQ(Wait(kPatience), 0) << ReadAll(err_);
}

// Hyper Draw Volume (F1) on the first object, its row zoomed in: a click with the pointer sets a
// node, the eraser (the tool box's third tool) clicked on it takes the node away and leaves the
// object, and Ctrl+Z brings the node back.
TEST_F(PlayScreen, TheEraserOnAHyperDrawNodeTakesTheNodeAndLeavesTheObject) {
    StartFourTracks();
    if (HasFatalFailure()) return;
    const std::vector<std::string> frames = VisibleWindows("^Mizar Obsidian$");
    ASSERT_FALSE(frames.empty());
    mizar::test::RunChild({"xdotool", "windowfocus", "--sync", frames[0]});
    Click(frame_.x + 260, frame_.y + 115); // the first object, selected
    std::vector<std::string> zoom(10, "ctrl+alt+Down");
    Keys(zoom);
    Keys({"F1"});
    // The zoomed row: the object's name bar at 108, its hyper draw area below it; bar 3 at 335.
    const Rect name{frame_.x + 240, frame_.y + 108, 185, 12}, node{frame_.x + 328, frame_.y + 124, 14, 12};
    Screen shown, set, erased, undone;
    Screen last;
    ASSERT_TRUE(ShootUntil(&shown, kPatience, [&] {
        const bool still = last.w == shown.w && DifferentPixels(last, shown, frame_) == 0;
        last = shown;
        return still;
    }));
    Click(frame_.x + 335, frame_.y + 130);
    ASSERT_TRUE(ShootUntil(&set, kPatience, [&] { return DifferentPixels(shown, set, node) > 10; }))
        << "a node at bar 3";
    Click(frame_.x + 64, frame_.y + 89); // the eraser
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Click(frame_.x + 336, frame_.y + 130);
    const bool gone = ShootUntil(&erased, kPatience, [&] { return DifferentPixels(set, erased, node) > 10; });
    SavePpm(erased, OutputFolder() + "/play-screen-hyper-draw-eraser.ppm");
    ASSERT_TRUE(gone) << "the node is erased";
    EXPECT_EQ(DifferentPixels(set, erased, name), 0) << "the object stays";
    UndoKey();
    EXPECT_TRUE(ShootUntil(&undone, kPatience, [&] { return DifferentPixels(set, undone, node) == 0; }))
        << "undo brings the node back";

    ASSERT_GT(pid_, 0);
    kill(pid_, SIGTERM);
    EXPECT_EQ(Wait(kPatience), 0) << ReadAll(err_);
}

// The wave player's strip in the track mixer (track 18 of a song from a MIDI file): its fader
// dragged down from 100, the window closed and opened again, the fader stands where it was left.
TEST_F(PlayScreen, AWavePlayersFaderKeepsItsValueWhenTheMixerReopens) {
    StartFourTracks();
    if (HasFatalFailure()) return;
    auto focus = [&] {
        const std::vector<std::string> frames = VisibleWindows("^Mizar Obsidian( - .*)?$");
        ASSERT_FALSE(frames.empty());
        mizar::test::RunChild({"xdotool", "windowfocus", "--sync", frames[0]});
    };
    // A fader's cap: light grey with the fader's dark track three pixels above (and so not at
    // the top). A MIDI strip has its activity lamp just above the fader, the wave player's strip
    // none: the rightmost cap without a lamp is the wave player's, the next one left of it with a
    // lamp track 16's, at 100.
    struct Caps {
        int wave_x = -1, wave_y = -1, midi_y = -1;
    };
    auto is = [](const Screen& s, int x, int y, int rgb) {
        if (x < 0 || y < 0 || x >= s.w || y >= s.h) return false;
        int r, g, b;
        s.At(x, y, &r, &g, &b);
        return (r << 16 | g << 8 | b) == rgb;
    };
    auto lamp_above = [&](const Screen& s, int x, int y) {
        for (int ly = y - 40; ly < y - 3; ++ly)
            for (int lx = x - 12; lx <= x + 12; ++lx)
                if (is(s, lx, ly, 0x305030) || is(s, lx, ly, 0x20C020)) return true;
        return false;
    };
    auto caps = [&](const Screen& s) {
        Caps c;
        for (int x = frame_.x + frame_.w - 1; x >= frame_.x && c.midi_y < 0; --x) {
            if (c.wave_x >= 0 && x > c.wave_x - 30) continue;
            for (int y = frame_.y; y < frame_.y + frame_.h; ++y) {
                if (!is(s, x, y, 0xF0F0F0) || !is(s, x, y - 3, 0x404040)) continue;
                const bool lamp = lamp_above(s, x, y);
                if (c.wave_x < 0 && lamp) return Caps{}; // the rightmost strip is a MIDI strip
                if (c.wave_x < 0)
                    c.wave_x = x, c.wave_y = y;
                else if (lamp)
                    c.midi_y = y;
                break;
            }
        }
        return c;
    };
    auto settled = [&](Screen* s) {
        Screen last;
        return ShootUntil(s, kPatience, [&] {
            const bool still = last.w == s->w && DifferentPixels(last, *s, frame_) == 0;
            last = *s;
            return still;
        });
    };
    // Ctrl+M; the window maximized by a double click on its title when the strip is out of sight.
    auto open_mixer = [&](Screen* s, Caps* c) {
        focus();
        Keys({"ctrl+m"});
        if (!settled(s)) return false;
        *c = caps(*s);
        if (c->midi_y < 0) {
            mizar::test::RunChild({"xdotool", "mousemove", std::to_string(frame_.x + 300),
                                   std::to_string(frame_.y + 91), "click", "--repeat", "2", "--delay", "80",
                                   "1"});
            if (!settled(s)) return false;
            *c = caps(*s);
        }
        return c->midi_y > 0;
    };
    Screen opened, dragged, closed, again;
    Caps before, after, reopened;
    ASSERT_TRUE(open_mixer(&opened, &before)) << "the mixer shows the wave player's strip";
    SavePpm(opened, OutputFolder() + "/play-screen-mixer-waveplayer.ppm");
    EXPECT_EQ(before.wave_y, before.midi_y) << "both at 100";

    std::vector<std::string> drag = {"xdotool",
                                     "mousemove",
                                     std::to_string(before.wave_x),
                                     std::to_string(before.wave_y),
                                     "sleep",
                                     "0.3",
                                     "mousedown",
                                     "1",
                                     "sleep",
                                     "0.3"};
    for (int i = 1; i <= 4; ++i)
        drag.insert(drag.end(), {"mousemove", std::to_string(before.wave_x),
                                 std::to_string(before.wave_y + 10 * i), "sleep", "0.1"});
    drag.insert(drag.end(), {"sleep", "0.3", "mouseup", "1", "sleep", "0.5"});
    mizar::test::RunChild(drag);
    ASSERT_TRUE(ShootUntil(&dragged, kPatience, [&] {
        after = caps(dragged);
        return after.wave_y > before.wave_y && after.midi_y == before.midi_y;
    })) << "the fader follows the mouse down";

    focus();
    Keys({"ctrl+F4"});
    ASSERT_TRUE(ShootUntil(&closed, kPatience, [&] { return caps(closed).wave_x < 0; }))
        << "the mixer closes";
    ASSERT_TRUE(open_mixer(&again, &reopened)) << "the mixer opens again";
    SavePpm(again, OutputFolder() + "/play-screen-mixer-waveplayer-reopened.ppm");
    EXPECT_EQ(reopened.wave_y - reopened.midi_y, after.wave_y - after.midi_y) << "the value it was left at";

    ASSERT_GT(pid_, 0);
    kill(pid_, SIGTERM);
    EXPECT_EQ(Wait(kPatience), 0) << ReadAll(err_);
}

} // namespace

TEST(PlayScreenRun, UnderAVirtualScreen) {
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "xwd", "xwdtopnm", "/usr/bin/python3"})
        if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
    if (mizar::test::RunChild({"/usr/bin/python3", "-c", "import mido"}).status != 0)
        GTEST_SKIP() << "python3-mido is not installed";
    std::filesystem::create_directories(OutputFolder());
    const mizar::test::ChildResult run =
        mizar::test::RunSelfOnVirtualScreen("PlayScreen.*", "1600x1000x24", {"MIZAR_SCREEN_CHECK=1"});
    std::ofstream(OutputFolder() + "/play-screen-run.txt") << run.out;
    EXPECT_EQ(run.status, 0) << run.out;
}

TEST_F(PlayScreen, PlaySoundsTheOpenedFileInTimeAndStopEndsIt) {
    const std::string song = FourTracks();
    ASSERT_FALSE(song.empty());
    Start(song);
    OpenTransport();
    if (HasFatalFailure()) return;

    // The picture of the play is taken after a second of it; the Stop follows 2.7 s after the
    // switch lit, or once the picture is done.
    const Pressed play = ClickFor(play_x_, play_switch_, 1000);
    Screen playing, stopped, returned;
    ASSERT_TRUE(Shoot(&playing));
    std::this_thread::sleep_until(play.seen + std::chrono::milliseconds(2700));
    const double longest = StopTwice(&stopped, &returned, play.clicked);
    SavePpm(playing, OutputFolder() + "/play-screen-playing.ppm");

    // The position display and the arrange window's song-position line moved while playing; the
    // Play switch was lit.
    EXPECT_GT(DifferentPixels(before_, playing, position_), 20);
    EXPECT_GT(DifferentPixels(before_, playing, frame_), 20);
    EXPECT_GT(DifferentPixels(before_, playing, play_switch_), 20);
    EXPECT_GT(DifferentPixels(stopped, returned, position_), 20);

    Quit();
    std::string text;
    const std::vector<Note> notes = Captured(&text);
    ExpectTheFilesNotesInTime(notes, text, longest);
}

// A song saved in the 4.8 layout (148-byte sequence heads, shorter environment objects and
// track records) opens converted in the program: its instrument on the Capture port plays the
// sequence's notes, a quarter apart, in time.
TEST_F(PlayScreen, AnOldFormatSongOpensConvertedAndPlaysItsNotes) {
    using namespace mizar;
    constexpr int kCaptureOut = 2, kNotes = 16;
    const std::string song_path = dir_.file("Old Format.MZG");
    {
        song::ResetSongModel();
        song::file::ResetFileState();
        environment::InstallEnvironmentSongServices();
        app::InstallSongConversionLinks();
        song::SongArena* s = song::CreateNewSong(song::file::kNewSongBlock);
        ASSERT_NE(s, nullptr);
        song::BeginSongChange();
        const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
        ASSERT_NE(slot, 0u);
        const int32_t instrument = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
        uint8_t* o = s->ptr(song::EnvObjectByNumber(instrument));
        o[environment::envobj::kChannel] = 0;
        o[environment::envobj::kPort] = kCaptureOut;
        const int32_t n = song::CreateNamedSequence(" Piano");
        s->ptr(song::SequenceByNumber(n))[song::seq::kFolderByte] &= ~song::seq::kFolderBit;
        song::CreateLaunch(4, song::ev::kBar1, n, 1, false);
        platform::put_le16(s->ptr(song::FolderTrackRecordOf(4, 1)) + song::trk::kObject,
                           uint16_t(instrument));
        constexpr int32_t kQuarter = 960 << 8;
        for (int k = 0; k < kNotes; ++k) {
            uint8_t note[12] = {};
            const int32_t at = song::ev::kBar1 + k * kQuarter;
            platform::put_le32(note, (uint32_t(at) & 0x7fffff00u) | 0x90);
            note[4] = 90;
            note[5] = uint8_t(60 + k % 8);
            platform::put_le32(note + 6, song::ev::kNotePlaceholder);
            song::SetEventLength(song::InsertEventSorted(song::kTableSequences, n, at, note, 2, 0),
                                 kQuarter / 2);
        }
        song::EndSongChange();
        song::file::FileState().save_as_48 = true;
        ASSERT_EQ(song::file::SongFileWrite(s, song_path), 0);
        song::file::FileState().save_as_48 = false;
        song::ResetSongModel();
    }
    const std::string saved = ReadAll(song_path);
    ASSERT_GT(saved.size(), 2032u);
    EXPECT_EQ(uint8_t(saved[4]) | uint8_t(saved[5]) << 8, 1251) << "the 4.8 format's version";
    Start(song_path);
    OpenTransport();
    if (HasFatalFailure()) return;
    // The song starts a bar before its first note: two seconds, then a note every 500 ms.
    ClickFor(play_x_, play_switch_, 4300);
    Click(stop_x_, switch_y_);
    Screen stopped;
    EXPECT_TRUE(ShootUntil(&stopped, kPatience,
                           [&] { return DifferentPixels(before_, stopped, play_switch_) == 0; }));
    Quit();
    std::string text;
    const std::vector<Note> notes = Captured(&text);
    text += ReadAll(err_);
    EXPECT_NE(text.find("converted to Version 5 format"), std::string::npos) << text;
    ASSERT_GE(notes.size(), 4u) << text;
    ASSERT_LT(notes.size(), size_t(kNotes)) << text;
    std::vector<std::pair<double, double>> late;
    for (size_t k = 0; k < notes.size(); ++k) {
        EXPECT_EQ(notes[k].channel, 0) << text;
        EXPECT_EQ(notes[k].note, 60 + int(k % 8)) << text;
        const double due = 2000.0 + 500.0 * double(k);
        late.push_back({due, double(notes[k].ms) - due});
    }
    ExpectOnTime(late, text);
}

TEST_F(PlayScreen, RecordTakesTheInputAndPlayBringsItBack) {
    const std::string song = FourTracks();
    ASSERT_FALSE(song.empty());
    // Four notes arriving at the keyboard input from 2.25 s after Record on, 500 ms apart.
    const std::string input = dir_.file("input.mid");
    const char* make = R"(
import sys, mido
f = mido.MidiFile(type=0, ticks_per_beat=480)
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('set_tempo', tempo=500000))
for k in range(4):
    t.append(mido.Message('note_on', channel=0, note=48 + k, velocity=100, time=2160 if k == 0 else 288))
    t.append(mido.Message('note_off', channel=0, note=48 + k, velocity=0, time=192))
f.save(sys.argv[1])
)";
    ASSERT_EQ(mizar::test::RunChild({"/usr/bin/python3", "-c", make, input}).status, 0);
    Start(song, {{"MIZAR_MIDI_INPUT", input}});
    OpenTransport();
    if (HasFatalFailure()) return;

    ClickFor(record_x_, record_switch_, 4700);
    Screen stopped, returned;
    StopTwice(&stopped, &returned);
    // The take is a new object in the arrange window.
    EXPECT_GT(DifferentPixels(before_, returned, frame_), 20);
    ClickFor(play_x_, play_switch_, 3000);
    StopTwice(&stopped, &returned);
    Quit();

    // Record counts in a bar (2 s) before bar 1, so the input's notes came 250 ms after bar 1: they
    // sounded through thru as they came, and play back there, 500 ms apart, from the second start
    // of the song (its first note again).
    std::string text;
    const std::vector<Note> notes = Captured(&text);
    long second_start = -1;
    int starts = 0;
    std::vector<long> heard, taken;
    for (const Note& note : notes) {
        if (note.channel == 0 && note.note == 60 && ++starts == 2) second_start = note.ms;
        if (note.channel == 0 && note.note >= 48 && note.note < 52) {
            std::vector<long>& list = second_start < 0 ? heard : taken;
            EXPECT_EQ(note.note, 48 + int(list.size())) << text;
            list.push_back(note.ms);
        }
    }
    ASSERT_GE(second_start, 0) << text;
    EXPECT_EQ(heard.size(), 4u) << "the notes through thru while recording: " << text;
    ASSERT_EQ(taken.size(), 4u) << text;
    std::vector<std::pair<double, double>> late;
    for (size_t k = 0; k < taken.size(); ++k) {
        const double due = 250.0 + 500.0 * double(k);
        late.push_back({due, double(taken[k] - second_start) - due});
    }
    ExpectOnTime(late, text);
}

// A file from mido with what a MIDI file holds besides notes: a SysEx, a program change and a
// controller ahead of the first note, a pitch bend, a tempo change after four beats, a note
// repeated on every beat, each ending as the next begins, and a track on two channels. Played with the keys,
// everything reaches the output in the file's order and on time through the tempo change, and each repeated
// note's note-off goes out before the note starts again (else the synthesizer would cut it at once).
TEST_F(PlayScreen, AFilesMessagesAndRepeatedNotesPlayAsTheFileHoldsThem) {
    const std::string song = dir_.file("messages.mid");
    const char* make = R"(
import sys, mido
f = mido.MidiFile(type=1, ticks_per_beat=480)
c = mido.MidiTrack(); f.tracks.append(c)
c.append(mido.MetaMessage('set_tempo', tempo=500000))
c.append(mido.MetaMessage('set_tempo', tempo=1000000, time=4 * 480))
k = mido.MidiTrack(); f.tracks.append(k)
k.append(mido.MetaMessage('track_name', name='Keys'))
k.append(mido.Message('sysex', data=[0x7E, 0x7F, 0x09, 0x01]))
k.append(mido.Message('program_change', channel=0, program=5))
k.append(mido.Message('control_change', channel=0, control=7, value=100))
for n in range(8):
    k.append(mido.Message('note_on', channel=0, note=64, velocity=90, time=0))
    k.append(mido.Message('note_off', channel=0, note=64, velocity=0, time=480))
b = mido.MidiTrack(); f.tracks.append(b)
b.append(mido.MetaMessage('track_name', name='Bass'))
b.append(mido.Message('pitchwheel', channel=1, pitch=2048))
for n in range(8):
    b.append(mido.Message('note_on', channel=1, note=40, velocity=80, time=0 if n == 0 else 240))
    b.append(mido.Message('note_off', channel=1, note=40, velocity=0, time=240))
m = mido.MidiTrack(); f.tracks.append(m)
m.append(mido.MetaMessage('track_name', name='Two Hands'))
for ch, note in [(2, 50), (3, 52)]:
    m.append(mido.Message('note_on', channel=ch, note=note, velocity=70, time=0))
    m.append(mido.Message('note_off', channel=ch, note=note, velocity=0, time=240))
f.save(sys.argv[1])
)";
    ASSERT_EQ(mizar::test::RunChild({"/usr/bin/python3", "-c", make, song}).status, 0);
    Start(song);
    ASSERT_TRUE(Running()) << ReadAll(err_);
    ASSERT_TRUE(Ready()) << ReadAll(err_);
    ASSERT_TRUE(WaitForWindow("^Mizar Obsidian$", &frame_, 600, kPatience)) << ReadAll(err_);
    const std::vector<std::string> frames = VisibleWindows("^Mizar Obsidian$");
    ASSERT_FALSE(frames.empty());
    mizar::test::RunChild({"xdotool", "windowfocus", "--sync", frames[0]});
    Keys({"KP_Enter"});
    std::this_thread::sleep_for(std::chrono::milliseconds(3700));
    Keys({"KP_0"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Keys({"KP_0"});
    Quit();

    // Every message of the capture as "ms kind channel data...", in the order sent.
    const auto read = mizar::test::RunChild({"/usr/bin/python3", "-c", R"(
import sys, mido
t = 0
for m in mido.MidiFile(sys.argv[1]).tracks[0]:
    t += m.time
    if m.type == 'note_on' and m.velocity == 0:
        print(t, 'off', m.channel, m.note)
    elif m.type in ('note_on', 'note_off'):
        print(t, 'on' if m.type == 'note_on' else 'off', m.channel, m.note)
    elif m.type == 'program_change':
        print(t, 'program', m.channel, m.program)
    elif m.type == 'control_change':
        print(t, 'control', m.channel, m.control, m.value)
    elif m.type == 'pitchwheel':
        print(t, 'bend', m.channel, m.pitch)
    elif m.type == 'sysex':
        print(t, 'sysex', *m.data)
)",
                                             dir_.file("capture.mid")});
    ASSERT_EQ(read.status, 0) << ReadAll(err_);
    const std::string& text = read.out;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.find(' ') + 1));
    auto index_of = [&](const std::string& what) {
        return size_t(std::find(lines.begin(), lines.end(), what) - lines.begin());
    };
    const size_t first_note = index_of("on 0 64");
    ASSERT_LT(first_note, lines.size()) << text;
    EXPECT_LT(index_of("sysex 126 127 9 1"), first_note) << text;
    EXPECT_LT(index_of("program 0 5"), first_note) << text;
    EXPECT_LT(index_of("control 0 7 100"), first_note) << text;
    EXPECT_LT(index_of("bend 1 2048"), index_of("on 1 40")) << text;
    // A track of two channels sounds on both, each note on its own channel.
    EXPECT_LT(index_of("on 2 50"), lines.size()) << text;
    EXPECT_LT(index_of("on 3 52"), lines.size()) << text;

    // The repeated note: on and off in turn, the ons on the beats (500 ms, then 1,000 ms apart).
    std::vector<std::pair<double, double>> late;
    std::istringstream again(text);
    bool sounding = false;
    int ons = 0;
    for (std::string line; std::getline(again, line);) {
        std::istringstream fields(line);
        long ms = 0;
        std::string kind;
        int channel = -1, note = -1;
        fields >> ms >> kind >> channel >> note;
        if (channel != 0 || note != 64 || (kind != "on" && kind != "off")) continue;
        if (kind == "on") {
            EXPECT_FALSE(sounding) << "a note on at " << ms << " ms before the last one's note off\n" << text;
            const double due = ons < 4 ? 500.0 * ons : 2000.0 + 1000.0 * (ons - 4);
            late.push_back({due, double(ms) - due});
            ++ons;
        }
        sounding = kind == "on";
    }
    EXPECT_GE(ons, 5) << text;
    ExpectOnTime(late, text);
}

TEST_F(PlayScreen, TheBuiltInKeysPlayAndStopAsTheSwitchesDo) {
    const std::string song = FourTracks();
    ASSERT_FALSE(song.empty());
    Start(song);
    OpenTransport();
    if (HasFatalFailure()) return;

    // Keypad Enter is Play and keypad 0 is Stop in the built-in key table. Without a window
    // manager, a click on the frame's empty background makes it the active window for the keys.
    Click(frame_.x + frame_.w - 40, frame_.y + frame_.h - 100);
    mizar::platform::SleepMilliseconds(300);
    const Clock::time_point pressed = Clock::now();
    Keys({"KP_Enter"});
    Screen playing, stopped, returned;
    EXPECT_TRUE(ShootUntil(&playing, kPatience,
                           [&] { return DifferentPixels(before_, playing, play_switch_) > 20; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    Keys({"KP_0"});
    EXPECT_TRUE(ShootUntil(&stopped, kPatience,
                           [&] { return DifferentPixels(before_, stopped, play_switch_) == 0; }));
    const double longest = MsSince(pressed);
    Keys({"KP_0"});
    EXPECT_TRUE(
        ShootUntil(&returned, kPatience, [&] { return DifferentPixels(before_, returned, position_) == 0; }));
    Quit();

    std::string text;
    ExpectTheFilesNotesInTime(Captured(&text), text, longest);
}

// The Cycle key command ('c') shows the cycle in the arrange's bar ruler at once and takes it away
// again: the ruler is redrawn for the change, not only at the window's next whole repaint.
TEST_F(PlayScreen, TheCycleKeyShowsAndHidesTheCycleInTheArrangesRuler) {
    StartFourTracks();
    if (HasFatalFailure()) return;
    Click(frame_.x + frame_.w - 40, frame_.y + frame_.h - 100);
    Screen off, on, again, last;
    // A still picture first: the song is drawn whole.
    ASSERT_TRUE(ShootUntil(&off, kPatience, [&] {
        const bool still = last.w == off.w && last.h == off.h && DifferentPixels(last, off, frame_) == 0;
        last = off;
        return still;
    }));
    // The cycle from bar 1 to bar 5 inverts a strip of the ruler some hundred pixels wide.
    Keys({"c"});
    EXPECT_TRUE(ShootUntil(&on, kPatience, [&] { return DifferentPixels(off, on, frame_) > 400; }))
        << DifferentPixels(off, on, frame_) << " pixels changed";
    Keys({"c"});
    EXPECT_TRUE(ShootUntil(&again, kPatience, [&] { return DifferentPixels(off, again, frame_) < 40; }))
        << DifferentPixels(off, again, frame_) << " pixels still differ";
    Quit();
}

// Space pressed the moment the program's first window shows (its start-up picture, the cores
// busy so that the start takes long) is not lost: the song plays once it is open. The Play starts
// the "Wave File" device, whose file then appears; the capture has the song's notes.
TEST_F(PlayScreen, ASpacePressedAsTheFirstWindowShowsPlaysTheSong) {
    const std::string song = FourTracks();
    ASSERT_FALSE(song.empty());
    std::atomic<bool> busy{true};
    std::vector<std::thread> load;
    for (int k = 0; k < 2; ++k)
        load.emplace_back([&busy] {
            while (busy.load(std::memory_order_relaxed)) {
            }
        });
    // Without a window manager a key goes to the window under the pointer once the focus is gone
    // with the window that had it: the middle of the screen, where the picture and the frame are.
    mizar::test::RunChild({"xdotool", "mousemove", "800", "500"});
    const std::string wave = dir_.file("first-key.wav");
    Start(song, {{"MIZAR_AUDIO_DEVICE", "Wave File"}, {"MIZAR_WAVE_OUTPUT", wave}});
    const bool shown = WaitUntil(kPatience, 10, [] { return !VisibleWindows("^Mizar Obsidian$").empty(); });
    if (shown) Keys({"space"});
    const bool played = shown && WaitUntil(kPatience, 100, [&] { return std::filesystem::exists(wave); });
    busy = false;
    for (std::thread& t : load)
        t.join();
    ASSERT_TRUE(shown) << ReadAll(err_);
    ASSERT_TRUE(played) << "the Space was lost" << ReadAll(err_);
    ASSERT_TRUE(Ready()) << ReadAll(err_);
    ASSERT_TRUE(WaitForWindow("^Mizar Obsidian$", &frame_, 600, kPatience)) << ReadAll(err_);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    Quit();
    std::string text;
    EXPECT_FALSE(Captured(&text).empty()) << "the song's notes were played";
}

// With the metronome's audio click on and the "Wave File" device, the clicks of the play reach
// the file: one a beat at 120 beats a minute, the first at the start of the play, each within a
// millisecond of its sample.
TEST_F(PlayScreen, TheAudioClickReachesTheWaveFileOnItsBeats) {
    const std::string song_path = dir_.file("Click.MZG");
    {
        mizar::song::ResetSongModel();
        mizar::environment::InstallEnvironmentSongServices();
        mizar::song::SongArena* song = mizar::song::CreateNewSong(mizar::song::file::kNewSongBlock);
        ASSERT_NE(song, nullptr);
        mizar::song::SetEngineSongPointers(song);
        ASSERT_NE(mizar::environment::EnvCreateObject(mizar::environment::kEnvTypeMidiClick, -1, -1, 0), 0u);
        song->data()[306] = 0x51; // the click while playing, its MIDI click and its audio click
        ASSERT_EQ(mizar::song::file::SongFileWrite(song, song_path), 0);
    }
    const std::string wave = dir_.file("play.wav");
    Start(song_path, {{"MIZAR_AUDIO_DEVICE", "Wave File"}, {"MIZAR_WAVE_OUTPUT", wave}});
    OpenTransport();
    if (HasFatalFailure()) return;
    const Pressed play = ClickFor(play_x_, play_switch_, 3000);
    Click(stop_x_, switch_y_);
    Screen stopped;
    EXPECT_TRUE(ShootUntil(&stopped, kPatience,
                           [&] { return DifferentPixels(before_, stopped, play_switch_) == 0; }));
    const double longest = MsSince(play.clicked);
    Quit();

    mizar::platform::WaveData w;
    FirstChannel(wave, &w);
    if (HasFatalFailure()) return;
    const std::vector<float>& v = w.samples[0];
    // A click starts where the signal leaves a silence of at least a click's length.
    std::vector<size_t> onsets;
    size_t quiet = 4096;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == 0.0f) {
            ++quiet;
            continue;
        }
        if (quiet >= 2000) onsets.push_back(i);
        quiet = 0;
    }
    std::string text;
    for (size_t o : onsets)
        text += std::to_string(o) + " ";
    // About three seconds of play: bar 1 and the beats after it, no more than the play's longest
    // time holds.
    ASSERT_GE(onsets.size(), 5u) << text;
    ASSERT_LE(onsets.size(), size_t(1 + longest / 500.0)) << longest << " ms: " << text;
    EXPECT_LT(onsets[0], size_t(w.rate / 10))
        << "the first click comes with the play's first blocks: " << text;
    const double beat = w.rate / 2.0;
    for (size_t n = 0; n < onsets.size(); ++n)
        EXPECT_NEAR(double(onsets[n]) - double(onsets[0]), double(n) * beat, w.rate / 1000.0)
            << n << ": " << text;
}

namespace {

// A take's frames, its first channel, and where in `input` they begin: the device's input runs
// from its opening, so the take starts at some frame of it; -1 when they are not the input's.
int64_t TakeOffsetInInput(const std::vector<float>& input, const std::vector<float>& take) {
    if (take.size() < 4096) return -1;
    size_t first = 0; // past the silence a start's first blocks may hold
    while (first < take.size() && take[first] == 0.0f)
        ++first;
    if (first + 256 > take.size()) return -1;
    for (size_t at = 0; at + 256 <= input.size(); ++at) {
        bool same = true;
        for (size_t j = 0; j < 256 && same; ++j)
            same = std::fabs(input[at + j] - take[first + j]) < 1e-4f;
        if (same) return int64_t(at) - int64_t(first);
    }
    return -1;
}

// The stretches of `v` louder than `level` over windows of a tenth of a second: (start, length).
std::vector<std::pair<size_t, size_t>> LoudStretches(const std::vector<float>& v, int rate, float level) {
    std::vector<std::pair<size_t, size_t>> out;
    const size_t step = size_t(rate / 10);
    bool in = false;
    for (size_t i = 0; i + step <= v.size(); i += step) {
        double sum = 0;
        for (size_t j = 0; j < step; ++j)
            sum += double(v[i + j]) * v[i + j];
        const bool loud = std::sqrt(sum / double(step)) > level;
        if (loud && !in) out.push_back({i, 0});
        if (loud) out.back().second += step;
        in = loud;
    }
    return out;
}

} // namespace

// An audio track armed with its record button records the "Wave File" device's input: Record
// and Stop make a take of the input's frames, placed on the track, and the next Play sounds it.
TEST_F(PlayScreen, AnAudioTakeRecordsTheInputAndPlayBringsItBack) {
    const std::string input = dir_.file("input.wav");
    ASSERT_EQ(mizar::test::RunChild({"sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", input, "synth",
                                     "60", "whitenoise", "vol", "0.5"})
                  .status,
              0);
    const std::string takes = dir_.file("takes"), wave = dir_.file("play.wav");
    std::filesystem::create_directories(takes);
    Start("",
          {{"MIZAR_AUDIO_DEVICE", "Wave File"}, {"MIZAR_WAVE_OUTPUT", wave}, {"MIZAR_WAVE_INPUT", input}});
    OpenTransport();
    if (HasFatalFailure()) return;
    ArmFirstAudioTrack(takes, "Take");
    if (HasFatalFailure()) return;
    // Record counts in a bar (two seconds) before bar 1: some 2.7 s are recorded.
    ClickFor(record_x_, record_switch_, 4700);
    Screen stopped, returned;
    StopTwice(&stopped, &returned);
    EXPECT_GT(DifferentPixels(before_, returned, frame_), 20) << "the take in the arrange";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickFor(play_x_, play_switch_, 4000);
    StopTwice(&stopped, &returned);
    Quit();

    mizar::platform::WaveData in, take, out;
    ASSERT_TRUE(mizar::platform::WaveFileRead(input, &in));
    ASSERT_TRUE(mizar::platform::WaveFileRead(takes + "/Take-01.wav", &take)) << ReadAll(err_);
    EXPECT_EQ(take.channels, 1);
    ASSERT_GT(take.samples[0].size(), size_t(2 * 44100)) << "from bar 1 to the stop";
    EXPECT_LT(take.samples[0].size(), size_t(8 * 44100));
    EXPECT_GE(TakeOffsetInInput(in.samples[0], take.samples[0]), 0) << "the input's first channel";
    // The play sounds the take: one loud stretch of its length in what the device wrote.
    FirstChannel(wave, &out);
    if (HasFatalFailure()) return;
    const auto loud = LoudStretches(out.samples[0], out.rate, 0.01f);
    ASSERT_EQ(loud.size(), 1u) << "nothing sounds while recording, the take while playing";
    EXPECT_NEAR(double(loud[0].second), double(take.samples[0].size()), 0.3 * 44100);
}

// The first audio track made stereo with its strip's format button in the track mixer records
// the "Wave File" device's two input channels into one interleaved take, and the play sounds the
// take on both sides of Out 1-2.
TEST_F(PlayScreen, AStereoTrackFromTheFormatButtonRecordsBothInputChannelsAndPlaysThemBack) {
    const std::string input = dir_.file("input.wav");
    // Two unlike channels: white noise on the left, pink noise on the right.
    ASSERT_EQ(mizar::test::RunChild({"sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", input, "synth",
                                     "60", "whitenoise", "pinknoise", "vol", "0.5"})
                  .status,
              0);
    const std::string takes = dir_.file("takes"), wave = dir_.file("play.wav");
    std::filesystem::create_directories(takes);
    Start("",
          {{"MIZAR_AUDIO_DEVICE", "Wave File"}, {"MIZAR_WAVE_OUTPUT", wave}, {"MIZAR_WAVE_INPUT", input}});
    OpenTransport();
    if (HasFatalFailure()) return;
    // Ctrl+M opens the track mixer over the arrange; a double click on its title fills the frame
    // with it, so that the strips show down to their button rows.
    Click(frame_.x + frame_.w - 40, frame_.y + frame_.h - 100);
    mizar::platform::SleepMilliseconds(300);
    Keys({"ctrl+m"});
    Screen opened;
    ASSERT_TRUE(
        ShootUntil(&opened, kPatience, [&] { return DifferentPixels(before_, opened, frame_) > 5000; }));
    mizar::test::RunChild({"xdotool", "mousemove", std::to_string(frame_.x + 300),
                           std::to_string(frame_.y + 91), "click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(WaitUntil(kPatience, 100, [&] { return !VisibleWindows("Mixer").empty(); })) << ReadAll(err_);
    // Track 1's strip: the format button and the record button side by side in its last row,
    // below the automation mode field.
    const Rect strip = {frame_.x + 60, frame_.y + 40, 62, 450};
    const int row = frame_.y + 466, format_x = frame_.x + 75, record_x = frame_.x + 105;
    Screen mono, stereo, last;
    ASSERT_TRUE(ShootUntil(&mono, kPatience, [&] {
        const bool still = last.w == mono.w && DifferentPixels(last, mono, strip) == 0;
        last = mono;
        return still;
    })) << "the maximized mixer drawn";
    Click(format_x, row);
    EXPECT_TRUE(ShootUntil(&stereo, kPatience, [&] { return DifferentPixels(mono, stereo, strip) > 40; }))
        << "the strip shows the stereo channel";
    SavePpm(stereo, OutputFolder() + "/play-screen-stereo-strip.ppm");
    ArmWith(record_x, row, takes, "Take");
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickFor(record_x_, record_switch_, 4700);
    Screen stopped, returned;
    StopTwice(&stopped, &returned);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickFor(play_x_, play_switch_, 4000);
    StopTwice(&stopped, &returned);
    Quit(40);

    mizar::platform::WaveData in, take, out;
    ASSERT_TRUE(mizar::platform::WaveFileRead(input, &in));
    ASSERT_TRUE(mizar::platform::WaveFileRead(takes + "/Take-01.wav", &take)) << ReadAll(err_);
    ASSERT_EQ(take.channels, 2) << "one interleaved file";
    ASSERT_GT(take.samples[0].size(), size_t(2 * 44100)) << "from bar 1 to the stop";
    const int64_t left = TakeOffsetInInput(in.samples[0], take.samples[0]);
    EXPECT_GE(left, 0) << "the input's left channel";
    EXPECT_EQ(TakeOffsetInInput(in.samples[1], take.samples[1]), left) << "the right one, frame for frame";
    // Both sides sound the take for its length.
    FirstChannel(wave, &out);
    if (HasFatalFailure()) return;
    ASSERT_GE(out.samples.size(), 2u) << "the track plays on Out 1-2";
    for (size_t side = 0; side < 2; ++side) {
        const auto loud = LoudStretches(out.samples[side], out.rate, 0.01f);
        ASSERT_EQ(loud.size(), 1u) << "side " << side;
        EXPECT_NEAR(double(loud[0].second), double(take.samples[0].size()), 0.3 * 44100) << "side " << side;
    }
}

// The track mixer opens tall enough for whole strips: track 1's format button, in the row below
// solo and mute, turns the strip stereo at the window's default size, and maximized the same
// button turns it back.
TEST_F(PlayScreen, TheTrackMixersButtonRowsWorkAtItsDefaultSizeAndMaximized) {
    Start("");
    OpenTransport();
    if (HasFatalFailure()) return;
    Click(frame_.x + frame_.w - 40, frame_.y + frame_.h - 100);
    mizar::platform::SleepMilliseconds(300);
    Keys({"ctrl+m"});
    Screen opened;
    ASSERT_TRUE(
        ShootUntil(&opened, kPatience, [&] { return DifferentPixels(before_, opened, frame_) > 5000; }));
    auto settled = [&](Screen* s, const Rect& strip) {
        Screen last;
        return ShootUntil(s, kPatience, [&] {
            const bool still = last.w == s->w && DifferentPixels(last, *s, strip) == 0;
            last = *s;
            return still;
        });
    };
    const Rect strip = {frame_.x + 95, frame_.y + 120, 62, 470};
    Screen mono, stereo;
    ASSERT_TRUE(settled(&mono, strip)) << "the mixer drawn";
    Click(frame_.x + 109, frame_.y + 551);
    EXPECT_TRUE(ShootUntil(&stereo, kPatience, [&] { return DifferentPixels(mono, stereo, strip) > 40; }))
        << "the button row shows at the default size";
    SavePpm(stereo, OutputFolder() + "/play-screen-mixer-default.ppm");
    mizar::test::RunChild({"xdotool", "mousemove", std::to_string(frame_.x + 300),
                           std::to_string(frame_.y + 91), "click", "--repeat", "2", "--delay", "80", "1"});
    const Rect maximized = {frame_.x + 60, frame_.y + 40, 62, 450};
    Screen big, back;
    ASSERT_TRUE(settled(&big, maximized)) << "the maximized mixer drawn";
    SavePpm(big, OutputFolder() + "/play-screen-mixer-maximized.ppm");
    Click(frame_.x + 75, frame_.y + 466);
    EXPECT_TRUE(ShootUntil(&back, kPatience, [&] { return DifferentPixels(big, back, maximized) > 40; }))
        << "the strip turns mono again";
    Quit(40);
}

// With " Punch on the Fly" on, a play records the armed track in the background from its start:
// Record during the play punches in at once, and the take starts where it was pressed.
TEST_F(PlayScreen, PunchOnTheFlyTakesTheAudioFromWhereRecordWasPressed) {
    const std::string input = dir_.file("input.wav");
    ASSERT_EQ(mizar::test::RunChild({"sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", input, "synth",
                                     "60", "whitenoise", "vol", "0.5"})
                  .status,
              0);
    const std::string takes = dir_.file("takes");
    std::filesystem::create_directories(takes);
    Start("", {{"MIZAR_AUDIO_DEVICE", "Wave File"},
               {"MIZAR_WAVE_OUTPUT", dir_.file("play.wav")},
               {"MIZAR_WAVE_INPUT", input}});
    OpenTransport();
    if (HasFatalFailure()) return;
    ArmFirstAudioTrack(takes, "Take");
    if (HasFatalFailure()) return;
    SwitchPunchOnTheFly();
    if (HasFatalFailure()) return;
    // Two seconds of play (bar 2 at 120 beats a minute), then Record, then two more.
    ClickFor(play_x_, play_switch_, 2000);
    EXPECT_TRUE(std::filesystem::exists(takes + "/Take-01.wav")) << "the standby records from the start";
    Click(record_x_, switch_y_);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    Screen stopped, returned;
    StopTwice(&stopped, &returned);
    Quit();

    mizar::platform::WaveData take;
    ASSERT_TRUE(mizar::platform::WaveFileRead(takes + "/Take-01.wav", &take)) << ReadAll(err_);
    EXPECT_GT(take.samples[0].size(), size_t(3.5 * 44100)) << "the play from its start to the stop";
    // The take's launch begins near bar 2, not at bar 1: its colour fills the first track's row
    // from there. Bar 1 is where the ruler starts; the arrange shows 48 pixels a bar.
    const int row = frame_.y + 115, bar1 = frame_.x + 241;
    int x = 0, y = 0;
    EXPECT_FALSE(FindColour(returned, {bar1, row - 3, 40, 6}, 255, 0, 127, &x, &y)) << "nothing at bar 1";
    EXPECT_TRUE(FindColour(returned, {bar1 + 52, row - 3, 40, 6}, 255, 0, 127, &x, &y)) << "the take";
    SavePpm(returned, OutputFolder() + "/play-screen-punch.ppm");
}

// A region made while the song plays sounds in that play: with the cycle on (bars 1 to 5, eight
// seconds), a sweep imported onto the first audio track during the first pass lands on the bar
// the play stands in and sounds at once from where the play stands inside it, and whole in the
// second pass.
TEST_F(PlayScreen, AnAudioFileImportedDuringAPlaySoundsInThatPlay) {
    const std::string sweep = dir_.file("sweep.wav");
    ASSERT_EQ(mizar::test::RunChild({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", sweep, "synth", "3",
                                     "sine", "300-900", "vol", "0.5"})
                  .status,
              0);
    const std::string wave = dir_.file("play.wav");
    Start("", {{"MIZAR_AUDIO_DEVICE", "Wave File"}, {"MIZAR_WAVE_OUTPUT", wave}});
    OpenTransport();
    if (HasFatalFailure()) return;
    CycleOn();
    if (HasFatalFailure()) return;
    const Pressed play = ClickFor(play_x_, play_switch_, 500);
    ImportAudioFile(sweep, false);
    if (HasFatalFailure()) return;
    const double imported = MsSince(play.seen);
    ASSERT_LT(imported, 7000.0) << "imported inside the first pass";
    std::this_thread::sleep_until(play.seen + std::chrono::milliseconds(15500));
    Screen stopped, returned;
    StopTwice(&stopped, &returned);
    Quit();

    mizar::platform::WaveData w;
    FirstChannel(wave, &w);
    if (HasFatalFailure()) return;
    // The region lands on the bar the play stands in at the import: bar 1 or 2 (0 or 2 s), or
    // bar 3 where a busy machine made the import slow. The second pass plays it whole from that
    // bar, 8 s on; the first from shortly after the import to the sweep's end.
    const auto loud = LoudStretches(w.samples[0], w.rate, 0.01f);
    std::string text;
    for (const auto& [at, n] : loud)
        text += std::to_string(double(at) / w.rate) + " s for " + std::to_string(double(n) / w.rate) + " s; ";
    ASSERT_FALSE(loud.empty()) << "imported after " << imported << " ms";
    ASSERT_LE(loud.size(), 2u) << text;
    const double again = double(loud.back().first) / w.rate - 8.0, bar = 2.0 * std::round(again / 2.0);
    EXPECT_NEAR(again, bar, 0.25) << "on a bar line: " << text;
    ASSERT_TRUE(bar == 0.0 || bar == 2.0 || bar == 4.0) << text << "imported after " << imported << " ms";
    EXPECT_NEAR(double(loud.back().second), 3.0 * w.rate, 0.3 * w.rate) << text;
    // An import done well before the sweep's end is heard in the first pass as well.
    if (imported < (bar + 1.5) * 1000.0) {
        ASSERT_EQ(loud.size(), 2u) << text << "imported after " << imported << " ms";
    }
    if (loud.size() == 2) {
        EXPECT_GE(double(loud[0].first), bar * w.rate) << text;
        // A crowded machine can take a second or more from the import to the engine's lists.
        EXPECT_LT(double(loud[0].first), (imported / 1000.0 + 3.0) * w.rate)
            << "soon after the import: " << text;
        EXPECT_NEAR(double(loud[0].first + loud[0].second), (bar + 3.0) * w.rate, 0.25 * w.rate) << text;
    }
}

// Four notes from 2.25 s after Record on (bar 1, after the count-in), 500 ms apart, for the
// program's MIDI input.
void MakeFourInputNotes(const std::string& input) {
    const char* make = R"(
import sys, mido
f = mido.MidiFile(type=0, ticks_per_beat=480)
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('set_tempo', tempo=500000))
for k in range(4):
    t.append(mido.Message('note_on', channel=0, note=60 + 4 * k, velocity=100, time=2160 if k == 0 else 288))
    t.append(mido.Message('note_off', channel=0, note=60 + 4 * k, velocity=0, time=192))
f.save(sys.argv[1])
)";
    ASSERT_EQ(mizar::test::RunChild({"/usr/bin/python3", "-c", make, input}).status, 0);
}

// The instrument of row `row` of the slot menu's "Stereo" list (`name`: 0 the sampler "KVQ36", 7
// the organ "TOK9") chosen in the track mixer on the new song's instrument channel (strip 9), the
// mixer closed and track 09 "AudioInst 1" selected in the arrange (thru follows the selection).
void PlayScreen::ChooseInstrumentOnTrack9(int row, const std::string& name) {
    // Windows > Open Track Mixer (the menu's third item).
    Rect menu, slots, stereo;
    std::vector<std::string> before = VisibleWindows("");
    Click(frame_.x + 353, frame_.y + 8);
    ASSERT_TRUE(WaitForNewWindow(before, &menu, kPatience)) << ReadAll(err_);
    Click(menu.x + 60, menu.y + 57);
    // The instrument slot of strip 9 ("Inst 1"): its plug-in menu, "Stereo", the organ (row 8).
    before = VisibleWindows("");
    ASSERT_TRUE(WaitUntil(kPatience, 500, [&] {
        Click(frame_.x + 611, frame_.y + 241);
        return WaitForNewWindow(before, &slots, 1000);
    })) << ReadAll(err_);
    mizar::test::RunChild(
        {"xdotool", "mousemove", std::to_string(slots.x + 46), std::to_string(slots.y + 57)});
    std::vector<std::string> with_slots = VisibleWindows("");
    ASSERT_TRUE(WaitForNewWindow(with_slots, &stereo, kPatience)) << ReadAll(err_);
    Click(stereo.x + 30, stereo.y + 11 + 22 * row);
    Rect plugin;
    const std::string title = " : " + name + "$";
    ASSERT_TRUE(WaitForWindow(title, &plugin, 100, kPatience)) << ReadAll(err_);
    mizar::test::RunChild({"xdotool", "search", "--name", title, "windowmove", "%@", "1100", "40"});
    // The mixer's close box, then track 09 "AudioInst 1" in the arrange's track list.
    Click(frame_.x + 714, frame_.y + 90);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Click(frame_.x + 150, frame_.y + 259);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

// A software instrument played from a keyboard: the organ chosen in the track mixer on the new
// song's instrument channel, its track selected in the arrange (thru follows the selection), the
// notes arriving at the input while Record runs sound in the "Wave File" output at once, and the
// take they make on that track sounds again when the song plays.
TEST_F(PlayScreen, AnInstrumentPlayedThroughThruAndFromItsTakeIsHeard) {
    const std::string input = dir_.file("input.mid"), wave = dir_.file("play.wav");
    MakeFourInputNotes(input);
    if (HasFatalFailure()) return;
    Start("",
          {{"MIZAR_AUDIO_DEVICE", "Wave File"}, {"MIZAR_WAVE_OUTPUT", wave}, {"MIZAR_MIDI_INPUT", input}});
    OpenTransport();
    if (HasFatalFailure()) return;
    ChooseInstrumentOnTrack9(7, "TOK9");
    if (HasFatalFailure()) return;
    Screen selected;
    if (Shoot(&selected)) SavePpm(selected, OutputFolder() + "/play-screen-instrument.ppm");
    ClickFor(record_x_, record_switch_, 4700);
    Screen stopped, returned;
    StopTwice(&stopped, &returned);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickFor(play_x_, play_switch_, 3000);
    StopTwice(&stopped, &returned);
    Quit();

    mizar::platform::WaveData out;
    FirstChannel(wave, &out);
    if (HasFatalFailure()) return;
    const auto loud = LoudStretches(out.samples[0], out.rate, 0.01f);
    std::string text;
    for (const auto& [at, length] : loud)
        text += std::to_string(at) + "+" + std::to_string(length) + " ";
    // Each note a stretch of its own: four while recording, the same four from the take.
    ASSERT_EQ(loud.size(), 8u) << "a silent instrument writes nothing: " << text;
    const double beat = out.rate / 2.0, window = out.rate / 10.0;
    for (size_t n = 1; n < loud.size(); ++n) {
        if (n == 4) {
            EXPECT_GT(double(loud[4].first - loud[3].first), 4 * beat)
                << "the take, in the second play: " << text;
            continue;
        }
        EXPECT_NEAR(double(loud[n].first - loud[n - 1].first), beat, window) << n << ": " << text;
    }
}

// The sampler played from a keyboard while Record runs and its take played back: each note of the
// take sounds as long as the key was held (0.2 s, the sampler's default tone has no release), at
// its own sample, not rounded to the blocks the engine mixes the instrument in ahead of the device.
TEST_F(PlayScreen, ASamplerTakeSoundsItsNotesAsLongAsTheKeysWereHeld) {
    const std::string input = dir_.file("input.mid"), wave = dir_.file("play.wav");
    MakeFourInputNotes(input);
    if (HasFatalFailure()) return;
    Start("",
          {{"MIZAR_AUDIO_DEVICE", "Wave File"}, {"MIZAR_WAVE_OUTPUT", wave}, {"MIZAR_MIDI_INPUT", input}});
    OpenTransport();
    if (HasFatalFailure()) return;
    ChooseInstrumentOnTrack9(0, "KVQ36");
    if (HasFatalFailure()) return;
    ClickFor(record_x_, record_switch_, 4700);
    Screen stopped, returned;
    StopTwice(&stopped, &returned);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickFor(play_x_, play_switch_, 3000);
    StopTwice(&stopped, &returned);
    Quit();

    mizar::platform::WaveData out;
    FirstChannel(wave, &out);
    if (HasFatalFailure()) return;
    // Sample-exact stretches above the level, gaps under 10 ms within one note.
    std::vector<std::pair<size_t, size_t>> notes;
    const std::vector<float>& v = out.samples[0];
    const size_t gap = size_t(out.rate / 100);
    for (size_t i = 0, last = 0; i < v.size(); ++i) {
        if (std::abs(v[i]) <= 0.01f) continue;
        if (notes.empty() || i - last > gap) notes.push_back({i, 0});
        notes.back().second = i + 1 - notes.back().first;
        last = i;
    }
    std::string text;
    for (const auto& [at, length] : notes)
        text += std::to_string(at) + "+" + std::to_string(length) + " ";
    ASSERT_EQ(notes.size(), 8u) << "four notes through thru, the same four from the take: " << text;
    // Rounded to blocks, every note of the take was a block's part too long or too short. A loaded
    // machine can record one key a few milliseconds late, which the take then plays as recorded:
    // three of the four lengths and two of the three steps are the keys' own.
    const double held = 0.2 * out.rate, beat = 0.5 * out.rate;
    int lengths = 0, steps = 0;
    for (size_t n = 4; n < 8; ++n) {
        if (std::fabs(double(notes[n].second) - held) <= 0.004 * out.rate) ++lengths;
        if (n > 4 && std::fabs(double(notes[n].first - notes[n - 1].first) - beat) <= 0.01 * out.rate)
            ++steps;
    }
    EXPECT_GE(lengths, 3) << text;
    EXPECT_GE(steps, 2) << text;
}

// The same instrument in a song saved and opened again: its thru reaches the organ, not the
// object that stood in the saving session's place.
TEST_F(PlayScreen, AnInstrumentsThruSoundsInTheSongOpenedAgain) {
    const std::string input = dir_.file("input.mid"), song = dir_.file("organ.MZG");
    MakeFourInputNotes(input);
    if (HasFatalFailure()) return;
    Start("", {{"MIZAR_AUDIO_DEVICE", "Wave File"}, {"MIZAR_WAVE_OUTPUT", dir_.file("first.wav")}});
    ASSERT_TRUE(Running()) << ReadAll(err_);
    ASSERT_TRUE(Ready()) << ReadAll(err_);
    ASSERT_TRUE(WaitForWindow("^Mizar Obsidian$", &frame_, 600, kPatience)) << ReadAll(err_);
    ChooseInstrumentOnTrack9(7, "TOK9");
    if (HasFatalFailure()) return;
    SaveAndEnd(song);
    if (HasFatalFailure()) return;

    const std::string wave = dir_.file("play.wav");
    Start(song,
          {{"MIZAR_AUDIO_DEVICE", "Wave File"}, {"MIZAR_WAVE_OUTPUT", wave}, {"MIZAR_MIDI_INPUT", input}});
    ASSERT_TRUE(Running()) << ReadAll(err_);
    ASSERT_TRUE(Ready()) << ReadAll(err_);
    ASSERT_TRUE(WaitForWindow("^Mizar Obsidian$", &frame_, 600, kPatience)) << ReadAll(err_);
    // The organ's window opens again with the song: Record and Stop by their keys in the frame.
    const std::vector<std::string> frames = VisibleWindows("^Mizar Obsidian$");
    ASSERT_FALSE(frames.empty());
    mizar::test::RunChild({"xdotool", "windowfocus", "--sync", frames[0]});
    Keys({"KP_Multiply"});
    std::this_thread::sleep_for(std::chrono::milliseconds(4700));
    Keys({"KP_0"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Keys({"KP_0"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid_, SIGTERM);
    ASSERT_EQ(Wait(kPatience), 0) << ReadAll(err_);

    mizar::platform::WaveData out;
    FirstChannel(wave, &out);
    if (HasFatalFailure()) return;
    const auto loud = LoudStretches(out.samples[0], out.rate, 0.01f);
    std::string text;
    for (const auto& [at, length] : loud)
        text += std::to_string(at) + "+" + std::to_string(length) + " ";
    ASSERT_EQ(loud.size(), 4u) << "the four notes through thru: " << text;
}

// The environment road as a user drives it: a chord file opened, an arpeggiator made from the
// environment's New menu and cabled to the file's instrument, chosen as the track's instrument
// from the list held on the track's name, and the song played: the capture holds the chord's
// walk, one key an eighth, not the chord itself.
TEST_F(PlayScreen, AnArpeggiatorChosenForTheTrackWalksTheChord) {
    const std::string song = dir_.file("chord.mid");
    const char* make = R"(
import sys, mido
f = mido.MidiFile(type=1, ticks_per_beat=480)
c = mido.MidiTrack(); f.tracks.append(c)
c.append(mido.MetaMessage('set_tempo', tempo=500000))
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('track_name', name='Chords'))
for n in (60, 64, 67):
    t.append(mido.Message('note_on', channel=0, note=n, velocity=90, time=0))
t.append(mido.Message('note_off', channel=0, note=60, velocity=0, time=480 * 8))
for n in (64, 67):
    t.append(mido.Message('note_off', channel=0, note=n, velocity=0, time=0))
f.save(sys.argv[1])
)";
    ASSERT_EQ(mizar::test::RunChild({"/usr/bin/python3", "-c", make, song}).status, 0);
    Start(song);
    ASSERT_TRUE(Running()) << ReadAll(err_);
    ASSERT_TRUE(Ready()) << ReadAll(err_);
    ASSERT_TRUE(WaitForWindow("^Mizar Obsidian$", &frame_, 600, kPatience)) << ReadAll(err_);
    const int x0 = frame_.x, y0 = frame_.y;
    const std::vector<std::string> frames = VisibleWindows("^Mizar Obsidian$");
    ASSERT_EQ(frames.size(), 1u);
    mizar::test::RunChild({"xdotool", "windowfocus", frames[0]});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Keys({"ctrl+8"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The environment's New button; the menu's Arpeggiator (its thirteenth item).
    Rect menu, sub;
    std::vector<std::string> before = VisibleWindows("");
    Click(x0 + 52, y0 + 80);
    ASSERT_TRUE(WaitForNewWindow(before, &menu, kPatience)) << ReadAll(err_);
    Click(menu.x + 60, menu.y + 276);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // The new object stands below the channel instruments' two rows: a cable from its outlet to
    // the first of them (channel 1).
    mizar::test::RunChild(
        {"xdotool", "mousemove", std::to_string(x0 + 232), std::to_string(y0 + 229), "mousedown", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    mizar::test::RunChild({"xdotool", "mousemove", std::to_string(x0 + 227), std::to_string(y0 + 196)});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    mizar::test::RunChild({"xdotool", "mousemove", std::to_string(x0 + 222), std::to_string(y0 + 162)});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    mizar::test::RunChild({"xdotool", "mouseup", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // The arrange to the front, then track 1's name held: the object list, "MIDI Effects", the
    // arpeggiator.
    Click(x0 + 700, y0 + 330);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    before = VisibleWindows("");
    mizar::test::RunChild(
        {"xdotool", "mousemove", std::to_string(x0 + 122), std::to_string(y0 + 115), "mousedown", "1"});
    const bool listed = WaitForNewWindow(before, &menu, kPatience);
    mizar::test::RunChild({"xdotool", "mouseup", "1"});
    ASSERT_TRUE(listed) << ReadAll(err_);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    before = VisibleWindows("");
    mizar::test::RunChild({"xdotool", "mousemove", std::to_string(menu.x + 60), std::to_string(menu.y + 33)});
    ASSERT_TRUE(WaitForNewWindow(before, &sub, kPatience)) << ReadAll(err_);
    Click(sub.x + 40, sub.y + 11);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Screen assigned;
    if (Shoot(&assigned)) SavePpm(assigned, OutputFolder() + "/play-screen-arpeggiator.ppm");

    mizar::test::RunChild({"xdotool", "windowfocus", frames[0]});
    Keys({"KP_Enter"});
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    Keys({"KP_0"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Keys({"KP_0"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Quit();

    std::string text;
    const std::vector<Note> notes = Captured(&text);
    ASSERT_GE(notes.size(), 4u) << text;
    std::vector<int> keys;
    for (size_t i = 0; i < 4; ++i)
        keys.push_back(notes[i].note);
    EXPECT_EQ(keys, (std::vector<int>{60, 64, 67, 60})) << text;
    for (size_t i = 1; i < 4; ++i)
        EXPECT_NEAR(double(notes[i].ms - notes[i - 1].ms), 250.0, 40.0) << i << "\n" << text;
}

// A song with an imported region, saved, closed and opened again, comes back as it was saved: no
// conversion of its regions is announced, and the region sounds where it lay, for its length.
TEST_F(PlayScreen, ASavedSongWithAnAudioRegionOpensAsSavedAndPlaysIt) {
    const std::string tone = dir_.file("tone.wav"), song = dir_.file("Reopened.MZG");
    ASSERT_EQ(mizar::test::RunChild({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", tone, "synth", "2",
                                     "sine", "440", "vol", "0.5"})
                  .status,
              0);
    SaveSongWithImport(tone, song);
    if (HasFatalFailure()) return;
    std::vector<std::string> frames;

    const std::string wave = dir_.file("again.wav");
    Start(song, {{"MIZAR_AUDIO_DEVICE", "Wave File"}, {"MIZAR_WAVE_OUTPUT", wave}});
    ASSERT_TRUE(Running()) << ReadAll(err_);
    ASSERT_TRUE(Ready()) << ReadAll(err_);
    ASSERT_TRUE(
        WaitUntil(kPatience, 100, [&] { return !(frames = VisibleWindows("^Mizar Obsidian")).empty(); }));
    mizar::test::RunChild({"xdotool", "windowfocus", "--sync", frames[0]});
    ASSERT_TRUE(PlayWritingTo(wave)) << ReadAll(err_);
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    Keys({"space"});
    Quit();
    EXPECT_EQ(ReadAll(err_).find("Converting Audio Regions"), std::string::npos) << ReadAll(err_);
    mizar::platform::WaveData w;
    FirstChannel(wave, &w);
    if (HasFatalFailure()) return;
    const auto loud = LoudStretches(w.samples[0], w.rate, 0.01f);
    ASSERT_EQ(loud.size(), 1u);
    EXPECT_NEAR(double(loud[0].first), 2.0 * w.rate, 0.15 * w.rate) << "at bar 2";
    EXPECT_NEAR(double(loud[0].second), 2.0 * w.rate, 0.15 * w.rate) << "the whole file";
}
