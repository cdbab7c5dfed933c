#pragma once
// A media graph plays one movie file: render it (open and prepare), run, pause and stop it,
// positions and the duration in milliseconds, a playback rate, and the latest picture as
// 0x00BBGGRR pixels. The graph on GStreamer plays real files; the scripted graph plays a
// described movie against a clock the caller supplies. A graph is used from one thread at a time;
// only the picture slot is filled from the graph's own streaming thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mizar::platform::media {

// Render results.
constexpr int kRenderOk = 0;
constexpr int kRenderNotFound = 5; // no such file
constexpr int kRenderNoAudio = 6;  // sound wanted, but the file's sound has no decoder or no output
constexpr int kRenderFailed = 7;   // anything else: not a movie, damaged, no decoder for the picture

struct VideoFrame {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0x00BBGGRR, rows from the top
};

// The latest picture, written by the streaming thread and read by the window's paint.
class FrameSlot {
public:
    void Put(int32_t width, int32_t height, const uint8_t* rgbx, int32_t stride);
    // Copies the picture when it is newer than `*serial`; false when nothing new came.
    bool Take(VideoFrame* frame, uint64_t* serial) const;
    uint64_t Serial() const;

private:
    mutable std::mutex mutex_;
    VideoFrame frame_;
    uint64_t serial_ = 0;
};

class MediaGraph {
public:
    virtual ~MediaGraph() = default;
    // Opens the file and prepares it paused at its start. Without sound wanted the graph plays
    // without it (its sound is not decoded at all).
    virtual int Render(const std::string& path, bool audio_wanted) = 0;
    virtual bool Run() = 0;
    virtual bool Pause() = 0;
    virtual bool Stop() = 0;
    virtual int64_t DurationMs() = 0;
    virtual int64_t PositionMs() = 0;
    virtual bool SetPositionMs(int64_t ms) = 0;
    // Playback speed (1.0 normal); false when the graph refuses it.
    virtual bool SetRate(double rate) = 0;
    virtual double Rate() = 0;
    // The picture's size once rendered; false when it is not known.
    virtual bool VideoSize(int32_t* width, int32_t* height) = 0;
    virtual const FrameSlot& Frames() const = 0;
};

// The graph over GStreamer's playbin; null when no graph can be built (GStreamer cannot start or
// has no playbin).
std::unique_ptr<MediaGraph> CreateGstreamerGraph();
// Whether GStreamer starts here and has playbin.
bool GstreamerAvailable();

// A movie the scripted graph knows, by path.
struct ScriptedMovie {
    int64_t duration_ms = 10000;
    int32_t width = 320, height = 240;
    bool has_audio = false;
    bool audio_renders = true; // false: its sound has no decoder
    bool valid = true;         // false: bytes no graph can read
};
struct ScriptedCalls {
    int runs = 0, pauses = 0, stops = 0, seeks = 0, rates = 0;
    std::vector<int64_t> seek_targets;
    std::vector<double> rate_values;
};
struct ScriptedMedia {
    std::map<std::string, ScriptedMovie> movies;
    std::function<int64_t()> clock; // ms; the graph's position runs with it while running
    bool refuse_rates = false;
    ScriptedCalls calls; // of every scripted graph, in order
};
// The scripted graph plays the movies of `media` (which must outlive it).
std::unique_ptr<MediaGraph> CreateScriptedGraph(ScriptedMedia* media);

} // namespace mizar::platform::media
