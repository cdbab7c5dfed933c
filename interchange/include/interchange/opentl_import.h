#pragma once
// The OpenTL import's parser: a main timeline file and the track files its TRAK blocks name, read
// twice (the first pass checks everything and finds the earliest event, the second builds), with
// the grammar's states, a stack of 16 and the builders run at each block's end. What it builds
// goes to an OpenTlBuilder, which the import run binds to the host.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interchange/opentl_lexer.h"

namespace mizar::interchange {

// Where a FILE block points.
struct OpenTlLocator {
    std::string volume_type, volume_name, path;
};

// One EVNT's values as read (-1 where an item was missing).
struct OpenTlEvent {
    std::string name, sound_type;
    int64_t point = -1;
    int32_t length = -1, disk_offset = -1, mute = -1;
    int32_t ramp_up_length = -1, ramp_up_offset = -1, ramp_up_shape = -1;
    int32_t ramp_down_length = -1, ramp_down_offset = -1, ramp_down_shape = -1;
    double initial_gain = -1, final_gain = -1;
};

// The region and launch an EVNT becomes: where it sounds (samples after the song start), the part
// of the file it plays, and its fades.
struct OpenTlRegion {
    int64_t at = 0, start_in_file = 0, length = 0;
    uint16_t fade_in_ms = 0, fade_out_ms = 0;
};

struct OpenTlImportContext {
    std::string main_folder; // the main file's folder, ending in '/'
    int32_t song_rate = 44100;
    bool warnings_off = false; // unknown items, for one import
    std::function<int32_t(int32_t default_button, const std::string& text)> alert;
    // The file a locator names (the track file flag says which kind), or empty when not found.
    std::function<std::string(const OpenTlLocator& locator, bool track_file)> resolve;
    // Pass 2: a new track at a place (TKIN + 1) with its name; its handle, or -1.
    std::function<int32_t(int32_t place, const std::string& name)> add_track;
    // Pass 2: an event's region on a track from its file; false when it could not be built.
    std::function<bool(int32_t track, const OpenTlEvent& event, const std::string& file,
                       const OpenTlRegion& region)>
        add_event;
    std::function<void(const std::string& text)> trace;
};

// The files users chose for locators that did not resolve: five, the oldest replaced first.
class OpenTlRelinkCache {
public:
    static constexpr int kRecords = 5;
    struct Record {
        OpenTlLocator locator;
        std::string chosen;
    };
    void Add(const OpenTlLocator& locator, const std::string& chosen);
    // The record's folder holding `name` for the first record of the same volume and folder.
    std::string Find(const OpenTlLocator& locator, const std::string& name,
                     const std::function<bool(const std::string&)>& is_file) const;
    void Clear() { used_ = next_ = 0; }

private:
    Record records_[kRecords];
    int used_ = 0, next_ = 0;
};

// Where a locator's file is: on the mounted volume whose serial the locator names, else in
// "Track Files" or "Audio Files" beside the main file, else beside a file the user chose for the
// same folder, else where the user now chooses (`ask`, which may answer empty). Empty when none.
std::string OpenTlResolveFilePath(const OpenTlLocator& locator, bool track_file,
                                  const std::string& main_folder, OpenTlRelinkCache& cache,
                                  const std::function<std::string(const OpenTlLocator&, bool)>& ask);

class OpenTlParser {
public:
    static constexpr int32_t kError = 999;
    static constexpr int kStackDepth = 16;

    OpenTlParser(std::string path, OpenTlImportContext& context, OpenTlParser* parent = nullptr);
    ~OpenTlParser();
    OpenTlParser(const OpenTlParser&) = delete;
    OpenTlParser& operator=(const OpenTlParser&) = delete;

    bool opened() const { return file_ != nullptr; }
    // Parses the file from its start; true unless it ended in the error state.
    bool Parse(int pass);
    // The earliest event, gain or mute point seen (0xFFFFFFFF for none).
    uint32_t earliest() const { return earliest_; }
    int64_t start_offset = 0;
    // The sample rate SMRT gave, 0 before it was read.
    int32_t rate() const { return rate_; }

private:
    bool value_token(int32_t token);
    bool block_token(int32_t token);
    bool close_block();
    bool add_track();
    bool add_event();
    void lower_earliest(int64_t point);
    bool fail();

    std::string path_;
    OpenTlImportContext& context_;
    OpenTlParser* parent_;
    void* file_ = nullptr; // std::FILE
    static constexpr size_t kWindow = 65536;
    std::vector<char> window_;
    int64_t window_at_ = 0;
    int pass_ = 1;
    int32_t state_ = 0;
    int32_t stack_[kStackDepth] = {};
    int depth_ = 0;
    uint32_t earliest_ = 0xFFFFFFFFu;
    int32_t rate_ = 0;
    int32_t host_track_ = -1;
    std::string track_name_;
    int32_t track_index_ = -1, track_other_index_ = -1;
    int32_t level_ = -1, marker_number_ = -1, marker_point_ = -1;
    OpenTlEvent event_;
    OpenTlLocator locator_;
    std::unique_ptr<OpenTlLexer> lexer_;
};

// OpenTL import of a main timeline file into the current song: the check pass, the question of
// where the first event goes, then the building pass. 1 when it all was read and built.
int32_t OpenTlImportRun(const std::string& main_file);

} // namespace mizar::interchange
