/*
 * Drives a playbin pipeline whose pictures end in an appsink and land in a frame slot. Creation
 * starts GStreamer and makes both elements; Render then points them at a file, waits on the bus
 * until the pipeline is paused with its first picture, and reads duration and size. Until that
 * succeeds, running, pausing, stopping and seeking are refused. State changes and seeks go to
 * playbin from the caller's thread, while the sink's callbacks fill the slot from the streaming
 * thread, the slot's mutex being what the two sides share.
 */
#include "platform/media/media_graph.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

namespace mizar::platform::media {

namespace {

constexpr guint kPlayFlagVideo = 0x1, kPlayFlagAudio = 0x2, kPlayFlagText = 0x4;
constexpr GstClockTime kPrepareTimeout = 10 * GST_SECOND;
// Bounds the wait after a seek, so a pipeline that does not settle holds the caller for two
// seconds at most.
constexpr GstClockTime kSettleTimeout = 2 * GST_SECOND;
constexpr gint64 kNsPerMs = 1000000;

bool start_gstreamer() {
    // The outcome of the first attempt is kept: a failed start is not tried again in this process.
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        GError* error = nullptr;
        started = gst_init_check(nullptr, nullptr, &error);
        if (error) g_error_free(error);
    });
    return started;
}

// Takes over the caller's reference to the sample and drops it on every path past the null check.
// Reading plane 0 alone is enough because Render restricts the sink to RGBx, a packed format with
// a single plane.
void put_sample(FrameSlot* slot, GstSample* sample) {
    if (!sample) return;
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (caps && buffer && gst_video_info_from_caps(&info, caps)) {
        GstVideoFrame frame;
        if (gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
            slot->Put(GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
                      static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                      GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
            gst_video_frame_unmap(&frame);
        }
    }
    gst_sample_unref(sample);
}

GstFlowReturn on_sample(GstAppSink* sink, gpointer slot) {
    put_sample(static_cast<FrameSlot*>(slot), gst_app_sink_pull_sample(sink));
    return GST_FLOW_OK;
}

// A paused pipeline hands over its first picture as preroll, not as a sample, so this is what puts
// a picture in the slot before Run and after a seek while paused.
GstFlowReturn on_preroll(GstAppSink* sink, gpointer slot) {
    put_sample(static_cast<FrameSlot*>(slot), gst_app_sink_pull_preroll(sink));
    return GST_FLOW_OK;
}

// Whether a missing-plugin message asks for a decoder of sound.
bool missing_sound_decoder(GstMessage* m) {
    const GstStructure* s = gst_message_get_structure(m);
    if (!s || !gst_structure_has_name(s, "missing-plugin")) return false;
    GstCaps* caps = nullptr;
    // The structure gives out its own reference to the caps, released below once their text has
    // been compared.
    if (!gst_structure_get(s, "detail", GST_TYPE_CAPS, &caps, nullptr) || !caps) return false;
    gchar* text = gst_caps_to_string(caps);
    // Caps text starts with the media type: "audio/mpeg, ..." counts as sound, "video/x-h264, ..."
    // does not.
    const bool sound = text && std::strncmp(text, "audio/", 6) == 0;
    g_free(text);
    gst_caps_unref(caps);
    return sound;
}

// playbin with an application sink for the pictures, and its sound cleared from the flags when
// the movie plays without it.
class GstreamerGraph final : public MediaGraph {
public:
    GstreamerGraph(GstElement* playbin, GstElement* sink) : playbin_(playbin), sink_(sink) {}
    ~GstreamerGraph() override {
        // Going to NULL first stops the streaming threads, so no callback can still write to
        // `frames_` when the members are destroyed. GStreamer also requires an element to be in
        // NULL before its last reference goes.
        gst_element_set_state(playbin_, GST_STATE_NULL);
        gst_object_unref(playbin_);
        gst_object_unref(sink_);
    }

    int Render(const std::string& path, bool audio_wanted) override {
        std::error_code ec;
        // With the error code overload a path that cannot be examined returns false instead of
        // throwing; a directory is reported as not found too.
        if (!std::filesystem::is_regular_file(path, ec)) return kRenderNotFound;
        GError* error = nullptr;
        gchar* uri = gst_filename_to_uri(path.c_str(), &error);
        if (error) g_error_free(error);
        if (!uri) return kRenderFailed;
        GstCaps* caps = gst_caps_from_string("video/x-raw,format=RGBx");
        gst_app_sink_set_caps(GST_APP_SINK(sink_), caps);
        gst_caps_unref(caps);
        // Pictures are delivered at their clock time, and when two are waiting the oldest is
        // dropped, so the streaming thread is not blocked by a full queue.
        g_object_set(sink_, "sync", TRUE, "max-buffers", 2u, "drop", TRUE, nullptr);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = on_sample;
        callbacks.new_preroll = on_preroll;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink_), &callbacks, &frames_, nullptr);
        guint flags = 0;
        // Starts from playbin's current flags so that the bits not touched here keep their values;
        // with sound wanted, the audio bit stays as playbin has it.
        g_object_get(playbin_, "flags", &flags, nullptr);
        flags |= kPlayFlagVideo;
        flags &= ~kPlayFlagText;
        if (!audio_wanted) flags &= ~kPlayFlagAudio;
        g_object_set(playbin_, "uri", uri, "video-sink", sink_, "flags", flags, nullptr);
        g_free(uri);
        // The change to PAUSED usually completes asynchronously, so anything but outright failure
        // is settled by the bus loop below.
        if (gst_element_set_state(playbin_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
            return failure(audio_wanted);
        bool sound_missing = false;
        GstBus* bus = gst_element_get_bus(playbin_);
        int result = kRenderFailed;
        for (;;) {
            // The timeout applies to each wait: an element message, such as a missing-plugin
            // notice, starts the ten seconds afresh.
            GstMessage* m = gst_bus_timed_pop_filtered(
                bus, kPrepareTimeout,
                GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ELEMENT));
            if (!m) break; // nothing came: a file that never prepares is no movie
            const GstMessageType type = GST_MESSAGE_TYPE(m);
            if (type == GST_MESSAGE_ELEMENT) {
                // Remembered rather than acted on, since the notice comes before the error or the
                // completion that decides the result.
                sound_missing = sound_missing || missing_sound_decoder(m);
                gst_message_unref(m);
                continue;
            }
            if (type == GST_MESSAGE_ERROR) {
                GstElement* audio_sink = nullptr;
                g_object_get(playbin_, "audio-sink", &audio_sink, nullptr);
                // The audio sink may be a bin, so an error raised by an element inside it counts
                // as a sound failure as well.
                const bool in_sound =
                    audio_sink && GST_MESSAGE_SRC(m) &&
                    (GST_MESSAGE_SRC(m) == GST_OBJECT(audio_sink) ||
                     gst_object_has_as_ancestor(GST_MESSAGE_SRC(m), GST_OBJECT(audio_sink)));
                if (audio_sink) gst_object_unref(audio_sink);
                result = audio_wanted && (in_sound || sound_missing) ? kRenderNoAudio : kRenderFailed;
            } else {
                result = kRenderOk;
            }
            gst_message_unref(m);
            break;
        }
        gst_object_unref(bus);
        // The pictures alone can complete the preparation although a sound decoder is missing;
        // that is refused when playbin also counts a sound stream.
        if (result == kRenderOk && audio_wanted && sound_missing) {
            gint sounds = 0;
            g_object_get(playbin_, "n-audio", &sounds, nullptr);
            if (sounds > 0) result = kRenderNoAudio;
        }
        if (result == kRenderOk) {
            gint pictures = 0;
            g_object_get(playbin_, "n-video", &pictures, nullptr);
            gint64 ns = 0;
            // Whole milliseconds, rounded down: 2,500,900,000 ns becomes 2500. When the query
            // fails, `duration_` is left as it was, 0 at first.
            if (gst_element_query_duration(playbin_, GST_FORMAT_TIME, &ns) && ns > 0)
                duration_ = ns / kNsPerMs;
            read_size();
            if (pictures <= 0) result = kRenderFailed;
        }
        if (result != kRenderOk) gst_element_set_state(playbin_, GST_STATE_NULL);
        rendered_ = result == kRenderOk;
        return result;
    }

    bool Run() override { return rendered_ && change(GST_STATE_PLAYING); }
    bool Pause() override { return rendered_ && change(GST_STATE_PAUSED); }
    bool Stop() override { return rendered_ && change(GST_STATE_READY); }
    int64_t DurationMs() override { return duration_; }
    int64_t PositionMs() override {
        drain();
        gint64 ns = 0;
        if (!rendered_ || !gst_element_query_position(playbin_, GST_FORMAT_TIME, &ns)) return 0;
        return ns / kNsPerMs;
    }
    // A negative target becomes the start. The current rate goes along because a seek event always
    // sets the rate too.
    bool SetPositionMs(int64_t ms) override { return rendered_ && seek(rate_, std::max<int64_t>(ms, 0)); }
    // GStreamer changes speed through a seek, so this one goes to the present position, or to the
    // start when that is unknown. `rate_` is updated after the seek is accepted, so Rate() keeps
    // the old value on refusal.
    bool SetRate(double rate) override {
        if (!rendered_ || rate <= 0) return false;
        gint64 ns = 0;
        if (!gst_element_query_position(playbin_, GST_FORMAT_TIME, &ns)) ns = 0;
        if (!seek(rate, ns / kNsPerMs)) return false;
        rate_ = rate;
        return true;
    }
    double Rate() override { return rate_; }
    bool VideoSize(int32_t* w, int32_t* h) override {
        if (width_ <= 0 || height_ <= 0) return false;
        *w = width_;
        *h = height_;
        return true;
    }
    const FrameSlot& Frames() const override { return frames_; }

private:
    int failure(bool) {
        gst_element_set_state(playbin_, GST_STATE_NULL);
        return kRenderFailed;
    }
    bool change(GstState state) {
        drain();
        // True means the change was accepted; it may still be completing asynchronously.
        return gst_element_set_state(playbin_, state) != GST_STATE_CHANGE_FAILURE;
    }
    // A flushing, accurate seek; it has landed when the pipeline settles again.
    bool seek(double rate, int64_t ms) {
        drain();
        const GstSeekFlags flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
        if (!gst_element_seek(playbin_, rate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET,
                              gint64(ms) * kNsPerMs, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE))
            return false;
        // The wait's result is ignored: an accepted seek returns true even if the pipeline has not
        // settled in time.
        gst_element_get_state(playbin_, nullptr, nullptr, kSettleTimeout);
        return true;
    }
    // The pad has current caps once a format is negotiated, hence the call after preparation.
    // Without them the size stays 0 by 0 and VideoSize returns false.
    void read_size() {
        GstPad* pad = gst_element_get_static_pad(sink_, "sink");
        if (!pad) return;
        if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
            GstVideoInfo info;
            if (gst_video_info_from_caps(&info, caps)) {
                width_ = GST_VIDEO_INFO_WIDTH(&info);
                height_ = GST_VIDEO_INFO_HEIGHT(&info);
            }
            gst_caps_unref(caps);
        }
        gst_object_unref(pad);
    }
    // Nothing listens to the bus while the movie plays: its messages are let go.
    void drain() {
        GstBus* bus = gst_element_get_bus(playbin_);
        while (GstMessage* m = gst_bus_pop(bus))
            gst_message_unref(m);
        gst_object_unref(bus);
    }

    GstElement* playbin_;
    GstElement* sink_;
    // The sink's callbacks hold this member's address, so the graph must stay where it was built.
    FrameSlot frames_;
    bool rendered_ = false;
    int64_t duration_ = 0;
    int32_t width_ = 0, height_ = 0;
    double rate_ = 1.0;
};

} // namespace

bool GstreamerAvailable() {
    if (!start_gstreamer()) return false;
    GstElementFactory* f = gst_element_factory_find("playbin");
    if (!f) return false;
    // The lookup returned a reference of its own.
    gst_object_unref(f);
    return true;
}

std::unique_ptr<MediaGraph> CreateGstreamerGraph() {
    if (!start_gstreamer()) return nullptr;
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!playbin || !sink) {
        if (playbin) gst_object_unref(playbin);
        if (sink) gst_object_unref(sink);
        return nullptr;
    }
    // New elements carry a floating reference. Sinking it makes the graph an owner in its own
    // right, so the sink survives playbin letting go of it and the destructor's two unrefs
    // balance.
    gst_object_ref_sink(playbin);
    gst_object_ref_sink(sink);
    return std::make_unique<GstreamerGraph>(playbin, sink);
}

} // namespace mizar::platform::media
