// The OpenTL import's parser: states, blocks, values and the builders at each block's end.
#include "interchange/opentl_import.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "app/platform/drive_list.h"
#include "interchange/host_table.h"
#include "interchange/interchange.h"

namespace mizar::interchange {

namespace {

// The values are indexes into kOpenTlTokenTable: NextToken returns the position of the matched
// entry, so both lists must keep the same order. TRAK is entry 6 there and kTrak is 6 here.
// Inserting a token in one list alone shifts the meaning of those after it.
enum Token : int32_t {
    kFile = 0,
    kVlty,
    kVlnm,
    kDsnm,
    kPjnm,
    kTkls,
    kTrak,
    kSmrt,
    kFrrt,
    kSasi,
    kSnty,
    kTksq,
    kPusq,
    kTknm,
    kTkin,
    kTkoi,
    kTkds,
    kEdls,
    kEvnt,
    kGnls,
    kGnev,
    kMuls,
    kMuev,
    kSttm,
    kEdnm,
    kEdpt,
    kEdln,
    kRuln,
    kRuof,
    kRush,
    kRdln,
    kRdof,
    kRdsh,
    kIngn,
    kFngn,
    kEvmu,
    kDsof,
    kEvds,
    kGnpt,
    kGnlv,
    kMupt,
    kMulv,
    kMkls,
    kMark,
    kMknb,
    kMkpt,
    kMknm,
    kTpmd,
    kOpen,
    kClose,
    kParen,
    kParenClose,
    kHash,
};

// A block token: where it may stand, and the state its opening brace leads into.
struct Block {
    int32_t token;
    std::initializer_list<int32_t> allowed;
    int32_t inside; // 1xx; the token itself leads to inside + 100
};
// State 0 is the top of a main file, 1 the top of a track file; 1xx is inside a block, 2xx waits
// for its brace. TRAK in state 100 pushes 100 and gives 201, "{" makes that 201 into 101, and "}"
// pops back to 100. FILE is allowed in 102 and 106, so one locator reader serves both tracks and
// events.
const Block kBlocks[] = {
    {kTkls, {0}, 100},   {kTrak, {100}, 101}, {kTkds, {101}, 102}, {kFile, {102, 106}, 103},
    {kEdls, {1}, 104},   {kEvnt, {104}, 105}, {kEvds, {105}, 106}, {kGnls, {1}, 107},
    {kMuls, {1}, 108},   {kGnev, {107}, 109}, {kMuev, {108}, 110}, {kMkls, {0}, 111},
    {kMark, {111}, 112},
};

bool in(int32_t state, std::initializer_list<int32_t> states) {
    for (int32_t s : states)
        if (s == state) return true;
    return false;
}

constexpr const char* kParseError = "[1][Error while parsing OpenTL file][Abort]";

// The error_code overload keeps an unreadable or malformed path from throwing; it simply counts as
// no file.
bool is_file(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The path up to the file's name, as the locator writes it.
std::string folder_part(const OpenTlLocator& l) {
    // This relies on the name being the tail of the path. What remains keeps its trailing
    // separator, and is empty for a bare name.
    const std::string name = OpenTlFileNameOfPath(l.path, l.volume_type);
    return l.path.substr(0, l.path.size() - name.size());
}

} // namespace

// The records form a ring: once kRecords are stored, the next one overwrites the oldest. used_
// stops at kRecords so that Find looks at filled slots only.
void OpenTlRelinkCache::Add(const OpenTlLocator& locator, const std::string& chosen) {
    records_[next_] = Record{locator, chosen};
    next_ = (next_ + 1) % kRecords;
    if (used_ < kRecords) ++used_;
}

// Slots are tried in storage order, with both tests done on one slot before the next, so the first
// slot that yields an existing file wins. An exact match whose chosen file has since gone still
// falls through to the folder test. The result is empty when nothing fits.
std::string OpenTlRelinkCache::Find(const OpenTlLocator& locator, const std::string& name,
                                    const std::function<bool(const std::string&)>& exists) const {
    const std::string folder = folder_part(locator);
    for (int i = 0; i < used_; ++i) {
        const Record& r = records_[i];
        // The very file asked for before comes back as chosen, even under another name.
        if (r.locator.volume_type == locator.volume_type && r.locator.volume_name == locator.volume_name &&
            r.locator.path == locator.path && exists(r.chosen))
            return r.chosen;
        // These are prefix tests: the stored type must begin with the type asked for, and the
        // stored path with the folder asked for. Records from deeper folders therefore match as
        // well, and an empty folder matches any path on that volume.
        if (r.locator.volume_type.compare(0, locator.volume_type.size(), locator.volume_type) != 0 ||
            r.locator.volume_name != locator.volume_name ||
            r.locator.path.compare(0, folder.size(), folder) != 0)
            continue;
        // Files that lay together are expected to have moved together. If one.wav was found as
        // /mnt/b/one.wav, a request for two.wav from the same folder tries /mnt/b/two.wav.
        const std::string candidate = std::filesystem::path(r.chosen).parent_path().string() + "/" + name;
        if (exists(candidate)) return candidate;
    }
    return {};
}

// The sources run from the most exact to the most costly: the named volume, the folders beside the
// timeline, earlier choices, then the user. The result is an existing file or an empty string.
// main_folder must end in a slash because the subfolder is appended directly.
std::string OpenTlResolveFilePath(const OpenTlLocator& locator, bool track_file,
                                  const std::string& main_folder, OpenTlRelinkCache& cache,
                                  const std::function<std::string(const OpenTlLocator&, bool)>& ask) {
    // Where the volume is mounted here, by the serial the locator names in hexadecimal.
    if (OpenTlVolumeTypeHasPaths(locator.volume_type) && !locator.volume_name.empty()) {
        char* end = nullptr;
        const unsigned long serial = std::strtoul(locator.volume_name.c_str(), &end, 16);
        // The whole name has to be hexadecimal. "3A2B" gives serial 14891, while "Audio" stops at
        // the "u" and skips the mount lookup.
        if (end && *end == 0) {
            const std::string mount = app::MountPointOfSerial(uint32_t(serial));
            if (!mount.empty()) {
                const std::string path =
                    OpenTlPathOnMount(mount.back() == '/' ? mount : mount + "/", locator.path);
                if (is_file(path)) return path;
            }
        }
    }
    const std::string name = OpenTlFileNameOfPath(locator.path, locator.volume_type);
    if (!name.empty()) {
        // Track files and audio files have separate folders, so the flag decides where a name is
        // looked for as well as which dialog text is shown.
        const std::string beside = main_folder + (track_file ? "Track Files/" : "Audio Files/") + name;
        if (is_file(beside)) return beside;
        std::string found = cache.Find(locator, name, is_file);
        if (!found.empty()) return found;
    }
    if (!ask) return {};
    const std::string chosen = ask(locator, track_file);
    // A cancelled dialog gives an empty path and ends here too, so the cache receives nothing but
    // files that existed when they were chosen.
    if (!is_file(chosen)) return {};
    cache.Add(locator, chosen);
    return chosen;
}

// Both callbacks capture this, so a parser must stay at its address for as long as its lexer
// lives. A parser with a parent reads a track file on behalf of that parent.
OpenTlParser::OpenTlParser(std::string path, OpenTlImportContext& context, OpenTlParser* parent)
    : path_(std::move(path)), context_(context), parent_(parent) {
    file_ = std::fopen(path_.c_str(), "rb");
    lexer_ = std::make_unique<OpenTlLexer>(
        [this](char* buffer, int64_t position, int32_t count) -> int32_t {
            // The tokenizer asks a few bytes at a time: they come from a window of the file.
            auto* f = static_cast<std::FILE*>(file_);
            // -39 is the lexer's end-of-file code. Peek answers it by asking for fewer bytes, so
            // it is also the normal reply near the end of the file.
            if (!f || position < 0 || count < 0 || size_t(count) > kWindow) return -39;
            if (position < window_at_ || position + count > window_at_ + int64_t(window_.size())) {
                window_.resize(kWindow);
                if (fseeko(f, off_t(position), SEEK_SET) != 0) return -39;
                // The window shrinks to what was really read, so the range test above never
                // accepts bytes past the end of the file.
                window_.resize(std::fread(window_.data(), 1, kWindow, f));
                window_at_ = position;
                if (int64_t(window_.size()) < count) return -39;
            }
            std::memcpy(buffer, window_.data() + (position - window_at_), size_t(count));
            return 0;
        },
        [this](const std::string& text) { return context_.alert ? context_.alert(1, text) : 1; });
    // The flag lives in the context, so "No more warnings" chosen in one track file also holds for
    // the others and for the main file.
    lexer_->unknown_warnings_off = &context_.warnings_off;
    // The offset is copied when the parser is constructed, so the main parser's value has to be
    // set before the pass that builds regions.
    if (parent_) start_offset = parent_->start_offset;
}

OpenTlParser::~OpenTlParser() {
    if (file_) std::fclose(static_cast<std::FILE*>(file_));
}

// Returns false so that callers can leave with it directly. kError is above the block states and
// stops "{" from being accepted.
bool OpenTlParser::fail() {
    if (context_.alert) context_.alert(1, kParseError);
    state_ = kError;
    return false;
}

// Negative points are ignored. The comparison is done in 64 bits, so a point that does not fit 32
// bits is never below earliest_ and the cast cannot cut it. An earliest_ of 0xFFFFFFFF stands for
// no point yet.
void OpenTlParser::lower_earliest(int64_t point) {
    if (point >= 0 && point < int64_t(earliest_)) earliest_ = uint32_t(point);
}

// Pass 1 checks the structure, collects the earliest point and resolves the track files; pass 2
// reads the same text again and builds tracks and regions. earliest_ is not reset here, so it
// carries over from one pass to the next.
bool OpenTlParser::Parse(int pass) {
    if (!file_) return false;
    pass_ = pass;
    lexer_->pass = pass;
    lexer_->Rewind();
    // A track file starts in state 1, where TKLS is not allowed, so a track file cannot open
    // further track files.
    state_ = parent_ ? 1 : 0;
    depth_ = 0;
    for (;;) {
        const int32_t t = lexer_->NextToken();
        if (t == kHash) break;
        bool ok = false;
        if (t == kOpen) {
            // "{" is valid only just after a block token. In a 2xx state the value and block
            // tokens fail, because their state lists hold no 2xx entry.
            ok = state_ >= 200 && state_ < kError;
            if (ok) state_ -= 100;
        } else if (t == kClose) {
            ok = state_ >= 100 && state_ < 200 && close_block();
        } else if (t == kParen || t == kParenClose || t == kOpenTlEnd) {
            ok = false; // a file without its final "#" ends here too
        } else {
            // A block token in the wrong place is refused by block_token, and value_token then
            // refuses it by its default case, so it ends the parse.
            ok = block_token(t) || value_token(t);
        }
        if (!ok) {
            if (state_ != kError) fail();
            return false;
        }
    }
    return state_ != kError;
}

bool OpenTlParser::block_token(int32_t token) {
    for (const Block& b : kBlocks) {
        if (b.token != token) continue;
        // The depth test keeps the push below inside stack_.
        if (!in(state_, b.allowed) || depth_ >= kStackDepth) return false;
        stack_[depth_++] = state_;
        state_ = b.inside + 100;
        return true;
    }
    return false;
}

// The builders run at the closing brace because the values of a block may come in any order; by
// then they have all been read. The enclosing state is popped only after a builder succeeded.
bool OpenTlParser::close_block() {
    bool built = true;
    switch (state_) {
    case 101:
        built = add_track();
        break;
    case 105:
        built = add_event();
        break;
    case 109:
    case 110:
        // Gain and mute events build nothing; their points count for the earliest.
        if (pass_ == 2 && context_.trace)
            context_.trace(std::string(state_ == 109 ? "Adding Gain Event" : "Adding Mute Event") + ": Pt. " +
                           std::to_string(event_.point) + " Lv. " + std::to_string(level_) + "\n");
        lower_earliest(event_.point);
        // EVNT, GNEV and MUEV blocks cannot nest in each other, so they share event_. It must be
        // cleared here or this point would leak into the next block.
        event_ = OpenTlEvent{};
        level_ = -1;
        break;
    case 112:
        if (pass_ == 2 && context_.trace)
            context_.trace("Adding Marker: Pt. " + std::to_string(marker_point_) + " Nb. " +
                           std::to_string(marker_number_) + "\n");
        marker_point_ = marker_number_ = -1;
        break;
    default:
        // The other blocks are plain containers. Closing FILE leaves locator_ filled for the TRAK
        // or EVNT around it.
        built = state_ >= 100 && state_ <= 112;
    }
    if (!built || depth_ == 0) return false;
    state_ = stack_[--depth_];
    return true;
}

// Each reader checks the state before it takes any text, so a known value in the wrong block fails
// the parse instead of being stored in the wrong place.
bool OpenTlParser::value_token(int32_t token) {
    OpenTlLexer& l = *lexer_;
    int64_t n = 0;
    double real = 0;
    auto integer = [&](int32_t* out, std::initializer_list<int32_t> states) {
        if (!in(state_, states) || !l.ReadNumber(2, nullptr, &n)) return false;
        if (out) *out = int32_t(n);
        return true;
    };
    auto text = [&](std::string* out, std::initializer_list<int32_t> states) {
        std::string ignored;
        return in(state_, states) && l.ReadString(out ? out : &ignored);
    };
    auto fixed = [&](std::string* out, int32_t size, std::initializer_list<int32_t> states) {
        // ReadFixedString adds no terminator when the text fills the whole size, hence strnlen
        // below. The sizes used, 4 and 6, fit this buffer.
        char buffer[8] = {};
        if (!in(state_, states) || !l.ReadFixedString(buffer, size)) return false;
        *out = std::string(buffer, strnlen(buffer, size_t(size)));
        return true;
    };
    int32_t ignored = 0;
    switch (token) {
    case kPjnm:
        return text(nullptr, {0});
    case kSmrt: {
        if (!integer(&ignored, {0})) return false;
        int32_t rate = 0;
        if (!OpenTlDecodeSampleRate(ignored, &rate)) return false;
        rate_ = rate;
        // Points and lengths are passed on in samples without conversion, so a differing rate
        // would misplace all regions. The test also runs in pass 1, before any track is added.
        if (rate != context_.song_rate) {
            if (context_.alert)
                context_.alert(1, "[1][Song has wrong sample rate (should be " + std::to_string(rate) +
                                      "). Aborting OpenTL import][OK]");
            return false;
        }
        return true;
    }
    case kFrrt:
    case kSasi:
    case kTksq:
    case kPusq:
    case kTpmd:
        return integer(&ignored, {0});
    case kSnty:
        return fixed(&event_.sound_type, 4, {0, 105});
    case kTknm:
        // The name given in the main file is the one used for the host track; the one at the top
        // of a track file is read and dropped.
        return text(state_ == 101 ? &track_name_ : nullptr, {101, 1});
    case kTkin:
        return integer(&track_index_, {101});
    case kTkoi:
        return integer(&track_other_index_, {101});
    case kSttm:
        return integer(&ignored, {1});
    case kVlty:
        return fixed(&locator_.volume_type, 6, {103});
    case kVlnm:
        return text(&locator_.volume_name, {103});
    case kDsnm:
        return text(&locator_.path, {103});
    case kEdnm:
        return text(&event_.name, {105});
    case kEdpt:
        // The event point is read as a 64-bit number, unlike the other integers here, which must
        // fit 32 bits.
        if (!in(state_, {105}) || !l.ReadNumber(1, nullptr, &n)) return false;
        event_.point = n;
        return true;
    case kEdln:
        return integer(&event_.length, {105});
    case kRuln:
        return integer(&event_.ramp_up_length, {105});
    case kRuof:
        return integer(&event_.ramp_up_offset, {105});
    case kRush:
        return integer(&event_.ramp_up_shape, {105});
    case kRdln:
        return integer(&event_.ramp_down_length, {105});
    case kRdof:
        return integer(&event_.ramp_down_offset, {105});
    case kRdsh:
        return integer(&event_.ramp_down_shape, {105});
    case kIngn:
    case kFngn:
        if (!in(state_, {105}) || !l.ReadNumber(0, &real, nullptr)) return false;
        (token == kIngn ? event_.initial_gain : event_.final_gain) = real;
        return true;
    case kEvmu:
        return integer(&event_.mute, {105});
    case kDsof:
        return integer(&event_.disk_offset, {105});
    case kGnpt:
    case kMupt: {
        int32_t point = 0;
        if (!integer(&point, {token == kGnpt ? 109 : 110})) return false;
        // The 32 bits are taken as unsigned, so -1 becomes 4294967295, a value lower_earliest
        // never takes.
        event_.point = int64_t(uint32_t(point));
        return true;
    }
    case kGnlv:
        return integer(&level_, {109});
    case kMulv:
        return integer(&level_, {110});
    case kMknb:
        return integer(&marker_number_, {112});
    case kMkpt:
        return integer(&marker_point_, {112});
    case kMknm:
        return text(nullptr, {112});
    default:
        return false;
    }
}

// Runs in both passes and parses the named track file with a parser of its own. That nested parser
// lives just for this call, and its earliest point is merged into this one.
bool OpenTlParser::add_track() {
    bool ok = true;
    if (pass_ == 2) {
        if (context_.trace)
            context_.trace("Adding track: " + track_name_ + " Index " + std::to_string(track_index_) +
                           " Orig. " + std::to_string(track_other_index_) + " File " + locator_.volume_type +
                           "/" + locator_.volume_name + "/" + locator_.path + "\n");
        // The host track must exist before the nested parse below, since the events found there
        // are placed on host_track_. The index is raised by one for the host: index 0 asks for
        // place 1.
        host_track_ = context_.add_track ? context_.add_track(track_index_ + 1, track_name_) : -1;
    }
    // Track files are resolved in pass 1 too, so the user is asked for a lost one before the song
    // is touched. The choice is cached and normally answers pass 2 without asking again.
    const std::string file = context_.resolve ? context_.resolve(locator_, true) : std::string();
    if (file.empty()) {
        ok = false;
    } else {
        OpenTlParser track(file, context_, this);
        ok = track.opened() && track.Parse(pass_);
        lower_earliest(track.earliest());
    }
    // Without this reset, a following TRAK that omits a value would inherit it from this one.
    track_name_.clear();
    track_index_ = track_other_index_ = -1;
    locator_ = OpenTlLocator{};
    return ok;
}

// Turns the event into a region that includes both ramps. The checks run in pass 1 as well, so an
// impossible event stops the import before anything is built.
bool OpenTlParser::add_event() {
    OpenTlEvent& e = event_;
    // Missing ramp values count as 0; a ramp's offset lies inside it.
    for (int32_t* v : {&e.ramp_up_length, &e.ramp_up_offset, &e.ramp_down_length, &e.ramp_down_offset})
        if (*v == -1) *v = 0;
    bool ok = e.ramp_up_length >= e.ramp_up_offset && e.ramp_down_length >= e.ramp_down_offset;
    OpenTlRegion region;
    // The part of the ramp before the event point is its length minus its offset. With disk offset
    // 1000 and ramp up 200/50, the region starts at 850 in the file. With event length 5000 and
    // ramp down 300/100, it is 5000+200+300-50-100 = 5350 samples long. The sums use 64 bits
    // because several 32-bit values could overflow together.
    region.start_in_file = int64_t(e.disk_offset) + e.ramp_up_offset - e.ramp_up_length;
    region.length =
        int64_t(e.length) + e.ramp_up_length + e.ramp_down_length - e.ramp_up_offset - e.ramp_down_offset;
    // An event that starts before its file, or has no length, would make a region outside it.
    ok = ok && e.point >= 0 && e.length >= 0 && e.disk_offset >= 0 && region.start_in_file >= 0 &&
         region.length > 0;
    if (ok && pass_ == 2) {
        if (context_.trace) {
            // snprintf cuts the line at the buffer's size, so long names or paths shorten the
            // trace and nothing else.
            char line[1024];
            std::snprintf(
                line, sizeof line,
                "Adding Event: %s, UP: %d/%d/%d, DN: %d/%d/%d, Pt. %lld Len %d In.Gn. %lf Fn.Gn. %lf "
                "Mute %d Ds.Offs. %d SType %.4s File %.4s/%s/%s\n",
                e.name.c_str(), e.ramp_up_length, e.ramp_up_offset, e.ramp_up_shape, e.ramp_down_length,
                e.ramp_down_offset, e.ramp_down_shape, (long long)(e.point - start_offset), e.length,
                e.initial_gain, e.final_gain, e.mute, e.disk_offset, e.sound_type.c_str(),
                locator_.volume_type.c_str(), locator_.volume_name.c_str(), locator_.path.c_str());
            context_.trace(line);
        }
        // Audio files are looked for in pass 2 only, unlike track files.
        const std::string file = context_.resolve ? context_.resolve(locator_, false) : std::string();
        // Events stand in track files, while the host track number was stored by the main parser
        // that opened the file.
        const OpenTlParser* owner = parent_ ? parent_ : this;
        // The position moves back by the same amount as the start in the file, so the sample at
        // the disk offset still sounds at the event point. In the example above, point 10000 gives
        // 9850 before start_offset is taken off.
        region.at = e.point + e.ramp_up_offset - e.ramp_up_length - start_offset;
        const int64_t rate = context_.song_rate > 0 ? context_.song_rate : 44100;
        // Whole milliseconds, rounded down: 4410 samples at 44100 give 100 ms, and 200 samples
        // give 4 ms.
        region.fade_in_ms = uint16_t(uint32_t(int64_t(e.ramp_up_length) * 1000 / rate));
        region.fade_out_ms = uint16_t(uint32_t(int64_t(e.ramp_down_length) * 1000 / rate));
        ok = !file.empty() && context_.add_event && context_.add_event(owner->host_track_, e, file, region);
    }
    // The earliest point is where the region starts, its fade-in included: moved to the song
    // start, nothing then lies before it.
    if (ok) lower_earliest(e.point + e.ramp_up_offset - e.ramp_up_length);
    event_ = OpenTlEvent{};
    locator_ = OpenTlLocator{};
    return ok;
}

namespace {

// The user chooses where a missing file is: told what was looked for, then the open dialog with
// the file's name preset in the timeline's folder.
std::string ask_for_file(const OpenTlLocator& l, bool track_file, const std::string& main_folder) {
    const HostServiceTableView& h = Host();
    char text[1400];
    std::snprintf(
        text, sizeof text,
        "[2][%s not found:| |Volume Type: %.7s|Volume: %s|Name: %s| |Please use the following dialog "
        "to choose the correct path.][OK]",
        track_file ? "Track File" : "Audio File", l.volume_type.c_str(), l.volume_name.c_str(),
        l.path.c_str());
    h.ShowAlert(1, text);
    if (!h.AskOpenFileName) return {};
    FileDialogRecord dialog;
    dialog.spec.folder = main_folder;
    std::string name = OpenTlFileNameOfPath(l.path, l.volume_type);
    // SanitizeFileName works in place on a C string, so it gets a writable copy with its own
    // terminator.
    std::vector<char> sanitized(name.begin(), name.end());
    sanitized.push_back(0);
    SanitizeFileName(sanitized.data());
    dialog.spec.name = sanitized.data();
    static constexpr char kTrackFilter[] = "All Files \0*.*\0";
    static constexpr char kAudioFilter[] =
        "All suitable Files (*.WAV;*.WAR;*.WAL;*.AIF;*.AIL;*,AIR)\0*.WAV;*.WAL;*.WAR;*.AIF;*.AIL;*.AIR\0"
        "WAV Files (*.WAV, *.WAL, *.WAR)\0*.WAV;*.WAR;*.WAL\0AIF Files (*.AIF, *.AIL, "
        "*.AIR)\0*.AIF;*.AIL;*.AIR\0";
    // The filter holds embedded zero bytes, so the length is given explicitly; building it from
    // the pointer alone would stop at the first zero. sizeof also takes in the literal's own
    // terminator, so the list ends with two zeros.
    const std::string filter = track_file ? std::string(kTrackFilter, sizeof kTrackFilter)
                                          : std::string(kAudioFilter, sizeof kAudioFilter);
    char chosen[1024] = {};
    if (!h.AskOpenFileName(&dialog, filter.c_str(), chosen,
                           track_file ? "Choose Track File" : "Choose Audio File"))
        return {};
    // The path is joined from the dialog record, not from chosen, and no separator is added, so
    // the folder has to end in one.
    return dialog.spec.folder + dialog.spec.name;
}

// Only the last extension goes: "Take 3.new.WAV" becomes "Take 3.new". A name whose only dot comes
// first is kept whole, and the result is limited to 27 bytes.
std::string stem_of(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name.substr(0, 27);
}

} // namespace

// Runs pass 1, asks how the timeline's start should map to the song, then runs pass 2 with that
// offset. Returns 1 on success and 0 otherwise.
int32_t OpenTlImportRun(const std::string& main_file) {
    // Kept between imports: what the user chose for one timeline serves the next.
    static OpenTlRelinkCache cache;
    const HostServiceTableView& h = Host();
    OpenTlImportContext c;
    // The slash stays in the folder because names are appended to it directly; a bare file name
    // uses the current folder.
    const size_t slash = main_file.rfind('/');
    c.main_folder = slash == std::string::npos ? std::string("./") : main_file.substr(0, slash + 1);
    c.song_rate = h.sample_rate && *h.sample_rate > 0 ? *h.sample_rate : 44100;
    c.alert = [&](int32_t button, const std::string& text) { return h.ShowAlert(button, text.c_str()); };
    c.trace = [](const std::string& text) { Library().debugLog += text; };
    c.resolve = [&](const OpenTlLocator& l, bool track_file) {
        return OpenTlResolveFilePath(
            l, track_file, c.main_folder, cache,
            [&](const OpenTlLocator& m, bool t) { return ask_for_file(m, t, c.main_folder); });
    };
    c.add_track = [&](int32_t place, const std::string& name) {
        const int32_t t = h.ImportTrackInsert ? h.ImportTrackInsert(place, place, name.c_str()) : 0;
        // A failed insert becomes -1. The track file is still parsed, but the first event placed
        // on it then fails the import, as the callback below needs a positive track.
        return t > 0 ? t : -1;
    };
    c.add_event = [&](int32_t track, const OpenTlEvent&, const std::string& file, const OpenTlRegion& r) {
        return track > 0 && h.ImportRegionPlace &&
               h.ImportRegionPlace(track, file.c_str(), r.start_in_file, r.length, r.at, r.fade_in_ms,
                                   r.fade_out_ms, stem_of(file).c_str(), 0) == 1;
    };
    OpenTlParser parser(main_file, c);
    if (!parser.opened()) {
        h.ShowAlert(1, "[1][Error while parsing OpenTL file][Abort]");
        return 0;
    }
    // No alert is needed here, because Parse has already shown one.
    if (!parser.Parse(1)) return 0;
    const uint32_t earliest = parser.earliest();
    const int64_t rate = parser.rate() > 0 ? parser.rate() : c.song_rate;
    // Without any point, or with one at 0, there is nothing to move and the question is left out.
    if (earliest != 0xFFFFFFFFu && earliest != 0) {
        if (h.ShowAlert(
                1, "[2][Set the start time of first imported event to start of song?][Set|Don't set]") == 1) {
            parser.start_offset = earliest;
        } else {
            // Timelines commonly start at an hour: that much moves to the song start.
            const double hours = double(earliest) / double(rate) / 3600.0;
            // Whole hours are cut off: at 44100 an earliest point of 160000000 is about 1.008
            // hours, so 158760000 samples go and 1240000 remain. The added 0.001 hour is 3.6
            // seconds, so a start slightly before a full hour still counts as that hour.
            parser.start_offset = int64_t(hours + 0.001) * 3600 * rate;
        }
    }
    // The song's time code may follow what was cut off, so the events keep their time codes.
    if (parser.start_offset != 0 &&
        h.ShowAlert(1, "[2][Set SMPTE start time of song so that events start at the same SMPTE time as "
                       "they do in the imported project?][Set|Don't set]") == 1 &&
        h.SetSongSmpteStartSamples)
        h.SetSongSmpteStartSamples(parser.start_offset);
    const bool ok = parser.Parse(2);
    // Done after a failure too, since pass 2 may already have added tracks and regions by then.
    if (h.RefreshToppedWindowAndMarkers) h.RefreshToppedWindowAndMarkers();
    if (ok) {
        if (h.NameSongAfterFile)
            h.NameSongAfterFile(std::filesystem::path(main_file).filename().string().c_str());
        h.ShowAlert(1, "[1][OpenTL import finished successfully!][OK]");
    }
    return ok ? 1 : 0;
}

} // namespace mizar::interchange
