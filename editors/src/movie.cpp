/*
 * Plays movies through a media graph behind functions that return 0 or an error code. MovieOpen
 * builds a player that is left paused at position 0; later calls pass through check and then work
 * on the player's graph, mostly under one process-wide lock. A negative position stands for a
 * delayed start: run_graph only records the request, and a single worker thread starts the graph
 * when the time is up. Drawing pulls the latest frame from the graph and scales it in software.
 * MovieRelease ends a player, and MovieShutdown ends the worker, which the next open starts again.
 */
#include "editors/movie.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/platform/gdi.h"
#include "app/platform/gdi_device.h"
#include "audio/files/movie_files.h"
#include "platform/core/clock.h"
#include "platform/core/thread.h"
#include "platform/gui/message_box.h"
#include "platform/media/media_graph.h"

namespace mizar::editors {

namespace media = platform::media;

constexpr int kRunStopped = 0, kRunPaused = 1, kRunRunning = 2;

struct MoviePlayer {
    // Null exactly when create_player left a non-zero error, so code that got 0 from check uses it
    // without a test.
    std::unique_ptr<media::MediaGraph> graph;
    gui::HWND owner = nullptr;
    int32_t duration = 0;
    // The last position asked for; negative: a start delay of that many milliseconds. Read by the
    // worker, so these three are atomic (and changed under the movie lock).
    std::atomic<int32_t> delay{0};
    std::atomic<uint32_t> start_time{0}; // 0: no run under way
    std::atomic<int32_t> run_state{kRunStopped};
    // The value of delay when the current run began. The worker's deadline and the clock-based
    // position both count from it, not from a later change of delay.
    int32_t start_delay = 0;
    // Set only for a delayed run. It is a steady clock, so a change of the system time cannot move
    // the deadline.
    std::chrono::steady_clock::time_point run_asked{};
    int error = 0;
    int32_t width = 0, height = 0;
    double scale = 1.0;
    bool visible = false;
    std::string title;
    // Serial of the last frame taken for drawing; MovieHasNewFrame compares it with the graph's.
    uint64_t drawn_serial = 0;
    app::GdiImage picture;
};

namespace {

// The process's movie state: the worker and what wakes it. A run asked for with a start delay
// raises `requests`; the worker waits for a change of it or for the delay to pass, so a request
// made while it was busy is never lost.
struct MovieProcess {
    std::mutex lock;
    std::condition_variable wake;
    uint64_t requests = 0;
    bool quit = false;
    std::thread worker;
    MoviePlayer* current = nullptr; // the player the worker serves
    // Players created since the start or the last MovieShutdown, failed ones included. A release
    // does not lower it.
    int created = 0;
    // A program that ends without MovieShutdown still ends its worker.
    ~MovieProcess() {
        {
            std::lock_guard<std::mutex> guard(lock);
            quit = true;
        }
        wake.notify_all();
        // A std::thread destroyed while still joinable would terminate the program. The lock is
        // already released here, because the worker needs it to see quit.
        if (worker.joinable()) worker.join();
    }
};

MovieProcess& process() {
    static MovieProcess p;
    return p;
}

uint32_t now_ms() {
    const MovieHooks& h = MovieHooksOf();
    uint32_t t = h.clock ? h.clock() : platform::TickCount();
    // A clock that reads 0 is reported as 1, one millisecond off, so that a start time taken now
    // never looks like no run.
    return t ? t : 1; // 0 means no run under way
}

void trace(const std::string& text) {
    if (MovieHooksOf().trace) MovieHooksOf().trace(text);
}

// Runs the graph, or, with a negative delay, asks the worker to run it when the delay is over.
// Under the movie lock.
void run_graph(MoviePlayer* p) {
    // Taken before the graph runs, so time spent inside Run counts as playing time. The clock and
    // trace hooks are called with the movie lock held and must not call back into a function that
    // takes it: the mutex is not recursive.
    const uint32_t t0 = now_ms();
    p->start_delay = p->delay.load();
    p->run_state = kRunRunning;
    if (p->delay >= 0) {
        const uint32_t before = now_ms();
        p->graph->Run();
        char b[40];
        std::snprintf(b, sizeof b, "Delay: %ld\n", long(now_ms() - before));
        trace(b);
    } else {
        MovieProcess& m = process();
        p->run_asked = std::chrono::steady_clock::now();
        // Raising the count makes the worker drop the wait it is in and work out a new deadline,
        // so asking again during a delay restarts the delay.
        ++m.requests;
        m.wake.notify_all();
    }
    p->start_time = t0;
}

void pause_graph(MoviePlayer* p) {
    // Zero makes MovieGetPosition answer with the last position asked for instead of a running
    // one, and keeps the worker from scheduling a delayed start.
    p->start_time = 0;
    p->graph->Pause();
    p->run_state = kRunPaused;
}

void stop_graph(MoviePlayer* p) {
    if (p->run_state != kRunStopped) {
        p->graph->Stop();
        p->run_state = kRunStopped;
    }
}

void set_position(MoviePlayer* p, int32_t ms) {
    p->delay = ms;
    // A run under way is paused and asked for again, since only run_graph turns the new delay into
    // a deadline. The delay must be stored first because run_graph reads it.
    if (ms < 0 && p->start_time != 0) {
        pause_graph(p);
        run_graph(p);
    }
    // The graph itself never gets a negative position or one past the end: with a duration of
    // 8000, -2000 becomes 0 and 9000 becomes 8000.
    p->graph->SetPositionMs(std::min<int64_t>(std::max(ms, 0), p->duration));
}

void worker_loop() {
    platform::SetCurrentThreadPriority(platform::StepPriority(platform::ThreadPriority::Normal, 1));
    MovieProcess& m = process();
    std::unique_lock<std::mutex> lk(m.lock);
    uint64_t seen = m.requests;
    while (!m.quit) {
        // The player's state is examined before any wait, so a request made before this thread
        // first got the lock is still served.
        MoviePlayer* p = m.current;
        const bool delayed =
            p && p->graph && p->delay < 0 && p->run_state == kRunRunning && p->start_time != 0;
        bool timed_out = false;
        if (delayed) {
            // Widened before the sign is turned, as the lowest int32_t has no positive
            // counterpart. A start_delay of -2000 puts the deadline 2000 ms after run_asked.
            const auto due = p->run_asked + std::chrono::milliseconds(-int64_t(p->start_delay));
            // The wait gives up the lock and returns false only when the deadline passed with no
            // new request and no quit. A new request leads back to the top of the loop with fresh
            // values.
            timed_out = !m.wake.wait_until(lk, due, [&] { return m.quit || m.requests != seen; });
        } else {
            m.wake.wait(lk, [&] { return m.quit || m.requests != seen; });
        }
        seen = m.requests;
        if (m.quit) break;
        // The player may have been released or replaced while the worker waited.
        if (timed_out && m.current == p && p->graph && p->delay < 0 && p->run_state == kRunRunning) {
            // With the delay cleared, run_graph takes its immediate branch and the position counts
            // on from 0.
            p->delay = 0;
            run_graph(p);
        }
    }
}

MoviePlayer* create_player(const std::string& path, bool audio_wanted) {
    MoviePlayer* p = new (std::nothrow) MoviePlayer;
    if (!p) return nullptr;
    MovieProcess& m = process();
    std::lock_guard<std::mutex> guard(m.lock);
    // The new thread blocks on the lock held here until this function is done, so it never sees a
    // half-built player.
    if (m.created++ == 0 && !m.worker.joinable()) {
        m.quit = false;
        m.worker = std::thread(worker_loop);
    }
    m.current = p;
    const MovieHooks& h = MovieHooksOf();
    p->graph = h.make_graph ? h.make_graph() : media::CreateGstreamerGraph();
    if (!p->graph) {
        p->error = kMovieNoGraph;
        // A player that failed is still returned, carrying its error; the caller has to destroy
        // it.
        return p;
    }
    const int rendered = p->graph->Render(path, audio_wanted);
    if (rendered != media::kRenderOk) {
        p->error = rendered == media::kRenderNotFound  ? kMovieNotFound
                   : rendered == media::kRenderNoAudio ? kMovieNoAudio
                                                       : kMovieFailed;
        p->graph.reset();
        return p;
    }
    p->duration = int32_t(std::clamp<int64_t>(p->graph->DurationMs(), 0, INT32_MAX));
    if (!p->graph->VideoSize(&p->width, &p->height)) p->width = p->height = 0;
    p->scale = 1.0;
    const size_t cut = path.find_last_of("/\\");
    p->title = cut == std::string::npos ? path : path.substr(cut + 1);
    // The delay is still 0 here, so the graph really runs before it is paused and set to the
    // start.
    run_graph(p);
    pause_graph(p);
    set_position(p, 0);
    p->graph->SetRate(kMovieStartRate);
    return p;
}

void destroy_player(MoviePlayer* p) {
    MovieProcess& m = process();
    std::lock_guard<std::mutex> guard(m.lock);
    // Done under the lock, together with the delete, so the worker finds either a live player or
    // null after its wait.
    if (m.current == p) m.current = nullptr;
    if (p->graph) stop_graph(p);
    p->visible = false;
    p->owner = nullptr;
    p->graph.reset();
    delete p;
}

// The player's answer before an operation: 2 for none, its error when it holds one.
int check(const MoviePlayer* p) {
    if (!p) return kMovieNoPlayer;
    return p->error;
}

// A path kept relative to the program's folder opens from there.
std::string resolved(const std::string& path) {
    if (path.empty()) return path;
    std::string full = path;
    if (path[0] != '/') {
        const std::string base = MovieHooksOf().base_folder ? MovieHooksOf().base_folder() : std::string();
        // Joined without a separator, so the base folder must end in one: "/data/" and
        // "a/../b.avi" give "/data/b.avi".
        if (!base.empty()) full = base + path;
    }
    return std::filesystem::path(full).lexically_normal().string();
}

} // namespace

MovieHooks& MovieHooksOf() {
    static MovieHooks h;
    return h;
}

int MovieOpen(std::string* path, bool audio_wanted, MoviePlayer** player) {
    if (player) *player = nullptr;
    if (!path || !player) return kMovieNoPlayer;
    MoviePlayer* p = create_player(resolved(*path), audio_wanted);
    if (!p) return kMovieNoMemory;
    // Any result but a missing file ends the search. A player with another error is handed out
    // too; its later operations return that error, and it still needs MovieRelease.
    if (p->error != kMovieNotFound) {
        *player = p;
        return p->error;
    }
    destroy_player(p);
    const std::string document =
        MovieHooksOf().document_file ? MovieHooksOf().document_file() : std::string();
    std::string beside;
    if (!audio::MovieFileInSongFolder(&beside, resolved(*path), document)) return kMovieNotFound;
    const std::string old = *path;
    *path = beside;
    p = create_player(beside, audio_wanted);
    if (!p) {
        *path = old;
        return kMovieNoMemory;
    }
    // The caller's path keeps the file found beside the document only if that file opened without
    // error.
    if (p->error != 0) *path = old;
    *player = p;
    return p->error;
}

int MovieRelease(MoviePlayer** place) {
    if (place && *place) {
        destroy_player(*place);
        *place = nullptr;
    }
    return 0;
}

int MoviePlay(MoviePlayer* p) {
    if (int e = check(p)) return e;
    std::lock_guard<std::mutex> guard(process().lock);
    run_graph(p);
    trace("Start\n");
    return 0;
}

int MoviePause(MoviePlayer* p) {
    if (int e = check(p)) return e;
    std::lock_guard<std::mutex> guard(process().lock);
    pause_graph(p);
    trace("Stop\n");
    return 0;
}

int MovieSetPosition(MoviePlayer* p, int32_t ms) {
    if (int e = check(p)) return e;
    std::lock_guard<std::mutex> guard(process().lock);
    set_position(p, ms);
    return 0;
}

int MovieGetPosition(MoviePlayer* p, int32_t* ms) {
    if (int e = check(p)) return e;
    std::lock_guard<std::mutex> guard(process().lock);
    int32_t at;
    const uint32_t start = p->start_time;
    if (start != 0) {
        const int64_t graph = p->graph->PositionMs();
        // Outside 1 to duration - 1 the clock answers instead. With a start_delay of -2000 and 500
        // ms gone, the position is -1500. The unsigned subtraction stays right when the tick count
        // wraps.
        at = graph >= 1 && graph < p->duration ? int32_t(graph)
                                               : int32_t(int64_t(now_ms() - start) + p->start_delay);
    } else {
        at = p->delay;
    }
    if (ms) *ms = at;
    return 0;
}

int MovieSetScale(MoviePlayer* p, double scale) {
    if (int e = check(p)) return e;
    // Written as a negated comparison so that NaN is refused along with zero and negative scales.
    if (!p->owner || !gui::IsWindow(p->owner) || !(scale > 0)) return kMovieUnsupported;
    // The picture area becomes the movie's size times the scale; the window stays where it is.
    const gui::Rect outer = gui::GetWindowRect(p->owner), inner = gui::GetClientRect(p->owner);
    const int32_t w = int32_t(p->width * scale), h = int32_t(p->height * scale);
    if (w <= 0 || h <= 0) return kMovieUnsupported;
    // Borders and title bar keep their size: an outer width of 336 around an inner 320 gives 16,
    // so a 640-wide movie at scale 1 needs a window 656 wide.
    const int32_t frame_w = outer.width() - inner.width(), frame_h = outer.height() - inner.height();
    gui::Rect place = outer;
    // A child window is placed in its parent's client coordinates, while the rectangle read above
    // is in screen coordinates.
    if (gui::HWND parent = gui::GetParent(p->owner)) {
        gui::Point corner{outer.left, outer.top};
        gui::ScreenToClient(parent, &corner);
        place = gui::Rect{corner.x, corner.y, corner.x + outer.width(), corner.y + outer.height()};
    }
    if (!gui::MoveWindow(p->owner, place.left, place.top, w + frame_w, h + frame_h, true))
        return kMovieUnsupported;
    p->scale = scale;
    return 0;
}

int MovieSetRate(MoviePlayer* p, double rate) {
    if (int e = check(p)) return e;
    std::lock_guard<std::mutex> guard(process().lock);
    return p->graph->SetRate(rate) ? 0 : kMovieUnsupported;
}

int MovieGetRate(MoviePlayer* p, double* rate) {
    if (int e = check(p)) return e;
    std::lock_guard<std::mutex> guard(process().lock);
    if (rate) *rate = p->graph->Rate();
    return 0;
}

int MovieSetWindow(MoviePlayer* p, gui::HWND window) {
    if (int e = check(p)) return e;
    if (!window) {
        // Held for this block only, because the same mutex is locked again further down.
        std::lock_guard<std::mutex> guard(process().lock);
        pause_graph(p);
        p->visible = false;
    }
    p->owner = window;
    p->visible = true;
    if (window) {
        // The result is ignored, so a movie without a picture size still gets its owner and title.
        MovieSetScale(p, p->scale);
        gui::SetWindowText(window, p->title);
    }
    std::lock_guard<std::mutex> guard(process().lock);
    // Read and set again: the picture of the position shows in the new owner.
    p->graph->SetPositionMs(p->graph->PositionMs());
    return 0;
}

int MovieState(MoviePlayer* p, bool* running) {
    if (int e = check(p)) return e;
    // Also true while a delayed start is still waiting, since run_graph sets the state before the
    // graph runs.
    if (running) *running = p->run_state == kRunRunning;
    return 0;
}

int MovieDuration(MoviePlayer* p, int32_t* ms) {
    if (int e = check(p)) return e;
    if (ms) *ms = p->duration;
    return 0;
}

int MovieVideoSize(MoviePlayer* p, int32_t* width, int32_t* height) {
    if (int e = check(p)) return e;
    if (width) *width = p->width;
    if (height) *height = p->height;
    return 0;
}

double MovieScale(const MoviePlayer* p) {
    return p ? p->scale : 1.0;
}

std::string MovieTitle(const MoviePlayer* p) {
    return p ? p->title : std::string();
}

const char* MovieErrorText(int code) {
    static const char* const kTexts[] = {
        "NoError",
        "NoError",
        "Invalid Pointer Argument",
        "NoError",
        "NoError",
        "File not found",
        "Could not open Audio track. Either use a DirectSound driver in both Mizar and Windows, or disable "
        "PC AV "
        "in the Audio Preferences.",
        "Format not supported or other error.",
        "Function not supported",
        "Not enough memory",
        "IGraphBuilder not supported",
        "IVideoWindow not supported",
        "IMediaControl not supported",
        "IMediaSeeking not supported",
        "IMediaPosition not supported",
    };
    // The code is the index into the table, so the order of the texts must match the error codes.
    return code >= 0 && code < int(std::size(kTexts)) ? kTexts[code] : "";
}

int MovieShowError(int code) {
    if (code == 0 || code == 1) return 0;
    // 14 is the last index of the text table; a longer table needs this bound raised too. A code
    // outside it is returned to the caller without a box.
    if (code < 0 || code > 14) return code;
    gui::MessageBoxOk(nullptr, MovieErrorText(code), kMovieErrorCaption);
    return 0;
}

bool MovieHasNewFrame(MoviePlayer* p) {
    return p && p->graph && p->graph->Frames().Serial() != p->drawn_serial;
}

bool MovieDrawFrame(MoviePlayer* p, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!p || !p->graph || !p->visible || w <= 0 || h <= 0) return false;
    media::VideoFrame frame;
    uint64_t serial = 0;
    if (!p->graph->Frames().Take(&frame, &serial) || frame.width <= 0 || frame.height <= 0) return false;
    p->drawn_serial = serial;
    // Scaled to the rectangle, nearest pixel.
    app::GdiImage& img = p->picture;
    img.width = w;
    img.height = h;
    img.pixels.resize(size_t(w) * size_t(h));
    for (int32_t row = 0; row < h; ++row) {
        // The 64-bit product cannot overflow, and the result stays below the frame's height: 480
        // rows drawn into 240 map row 239 to 478.
        const int32_t sy = int32_t(int64_t(row) * frame.height / h);
        const uint32_t* src = &frame.pixels[size_t(sy) * size_t(frame.width)];
        uint32_t* dst = &img.pixels[size_t(row) * size_t(w)];
        for (int32_t col = 0; col < w; ++col)
            dst[col] = src[int64_t(col) * frame.width / w] & 0xFFFFFF;
    }
    app::DrawImage(x, y, img, app::GdiRect{0, 0, w, h});
    return true;
}

void MovieShutdown() {
    MovieProcess& m = process();
    {
        std::lock_guard<std::mutex> guard(m.lock);
        m.quit = true;
        m.wake.notify_all();
    }
    // Joined without the lock, which the worker must take again to leave its wait.
    if (m.worker.joinable()) m.worker.join();
    std::lock_guard<std::mutex> guard(m.lock);
    // Together with the joined thread, a count of 0 lets the next create_player start a new
    // worker.
    m.created = 0;
    m.quit = false;
}

int MoviePlayersCreated() {
    std::lock_guard<std::mutex> guard(process().lock);
    return process().created;
}

bool MovieWorkerRunning() {
    return process().worker.joinable();
}

} // namespace mizar::editors
