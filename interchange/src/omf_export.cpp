// OMF export: the play segments the engine would stream become one composition mob with a sound
// track per channel side (clips, fillers for the gaps, a pan effect on each channel's first clip
// when asked), and one master and file mob per audio file or per channel, the samples written
// into the OMF file or the files referenced through locators.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "interchange/host_records.h"
#include "interchange/interchange.h"

namespace mizar::interchange {

namespace {

using namespace omf;

constexpr int32_t kBlockBytes = 32768;
constexpr size_t kMobNameSize = 128;
constexpr char kSoundKind[] = "omfi:data:Sound";

// Links an audio file, or one channel of it, to the master mob that clips refer to. A sub_track of
// 0 means a one-channel file; 1 and 2 are the left and right channels, and 1 also stands for a
// whole file of several channels.
struct MediaRecord {
    int32_t file_id = -1, sub_track = -1;
    omfMobID_t master_id;
    int32_t master_track = 0;
};

struct OpenTrack {
    omfcSimpleTrackHdl_t handle = nullptr;
    int32_t id = 0, family = 0, channel = 0, side = 0;
    bool open = false;
};

// The state of one export: lives from the collecting step to its end.
struct ExportState {
    OmfOptions options;
    bool left_warning_off = false;
    omfHdl_t file = nullptr;
    omfDDefObj_t sound = nullptr;
    omfMobObj_t composition = nullptr;
    std::vector<MediaRecord> media;
    // The number of records counted before any media is written; AddMediaRecord refuses to go past
    // it.
    size_t media_capacity = 0;
    std::vector<OpenTrack> tracks; // newest last
    int32_t previous_family = -1, previous_channel = -1;
    // Where the written material ends on each side of the current channel, indexed by side: 0
    // unsided, 1 left, 2 right.
    int32_t track_end[3] = {};
    bool pan_pending = false;
    int32_t segment_counter = 0, segment_total = 0;
    int32_t media_counter = 0, media_total = 0;
    int32_t counted_media = 0;
};
// One state serves every step, because the host's walk callbacks take no context argument. Two
// exports therefore cannot run at the same time.
ExportState& E() {
    static ExportState s;
    return s;
}

const HostServiceTableView& H() {
    return Host();
}

uint8_t* EntryOf(int32_t id) {
    return id < 0 ? nullptr : H().AudioFileById(id);
}

// Patterns that name fewer values simply leave b and c unused. Text beyond 599 characters is cut.
std::string Format(const char* pattern, const std::string& a, int32_t b = 0, int32_t c = 0) {
    char text[600];
    std::snprintf(text, sizeof text, pattern, a.c_str(), int(b), int(c));
    return text;
}

void InternalError() {
    HostAlert("[1][OMF export failed due to internal error.][Cancel]");
}

// ---- Counting ----

int32_t CountSegment(const ExportSegment* s) {
    // A segment with side 1 is left out here and in the export callbacks, since ExportRegionUse
    // writes both sides of a stereo channel from a single segment.
    return s && (s->side == -1 || s->side == 0) ? 1 : 0;
}

void ClearMark(uint8_t* entry) {
    rec::entry::set_export_mark(entry, 0);
}

// Marks the entry; true when it was not marked before.
bool Mark(uint8_t* entry) {
    // A missing entry answers false just as a marked one does, so callers may pass the result of
    // EntryOf unchecked and use the entry only after true.
    if (!entry || rec::entry::export_mark(entry) != 0) return false;
    rec::entry::set_export_mark(entry, 1);
    return true;
}

// Split export needs one media per channel, so a stereo file counts 2; otherwise a file counts 1.
// An entry claiming no channels still counts 1.
int32_t MediaOf(uint8_t* entry) {
    return E().options.split_stereo ? std::max(rec::entry::channels(entry), 1) : 1;
}

// Adds up the records that the media pass may create. The marks make a file used by many segments
// count once, and a partner counts even when no segment names it: a left file with a right
// partner, one channel each, gives 2.
int32_t CountMedia(const ExportSegment* s) {
    if (!s || (s->side != -1 && s->side != 0)) return 0;
    uint8_t* entry = EntryOf(s->file_id);
    if (Mark(entry)) {
        E().counted_media += MediaOf(entry);
        uint8_t* partner = EntryOf(rec::entry::partner(entry));
        if (Mark(partner)) E().counted_media += MediaOf(partner);
    }
    return 0;
}

// ---- Media ----

bool AddMediaRecord(int32_t file_id, int32_t sub_track, const omfMobID_t& master, int32_t master_track) {
    ExportState& e = E();
    if (e.media.size() >= e.media_capacity) {
        InternalError();
        return false;
    }
    e.media.push_back({file_id, sub_track, master, master_track});
    return true;
}

const MediaRecord* FindMedia(int32_t file_id, int32_t sub_track) {
    for (const MediaRecord& r : E().media)
        if (r.file_id == file_id && r.sub_track == sub_track) return &r;
    return nullptr;
}

} // namespace

// Answers the depth the samples will have in the OMF file: with the 16-bit option on, 24 gives 16,
// while 16 or less stays as it is. WriteMedia asks with the warning once per media; the sample
// loops ask without it, so no alert interrupts each block.
int32_t OmfConfirmBitDepthConversion(const uint8_t* entry, bool warn) {
    const int32_t bits = rec::entry::bits(entry);
    if (!E().options.to_16_bit || bits <= 16) return bits;
    if (warn && !Library().bitDepthWarningsOff) {
        const std::string text =
            Format("[1][Audio file %s will be converted from %d to 16 bit resolution using the "
                   "selected dithering algorithm!][OK|No more warnings]",
                   rec::entry::name(entry), bits);
        if (HostAlert(text) == 2) Library().bitDepthWarningsOff = true;
    }
    return 16;
}

int32_t OmfCreateMediaMobs(const uint8_t* entry, int32_t channel, omfMobObj_t* file_mob, omfMobObj_t* master,
                           omfMobID_t* master_id) {
    // The name is copied at once because FileNameWithoutExtension answers a shared buffer.
    const std::string base = FileNameWithoutExtension(rec::entry::name(entry).c_str());
    const int32_t channels = rec::entry::channels(entry);
    std::string name = base;
    // Channel 0 means the whole file and adds no suffix. Channel 2 of a stereo "Drum.wav" becomes
    // "Drum(R)"; a one-channel file with a partner takes its letter from which half it is, not
    // from the channel number.
    if (channel > 0 && channels >= 2)
        name = base + (channel == 1 ? "(L)" : "(R)");
    else if (channel > 0 && channels == 1 && rec::entry::partner(entry) >= 0)
        name = base + (rec::entry::right_half(entry) ? "(R)" : "(L)");
    name = name.substr(0, kMobNameSize - 1);
    const omfRational_t rate{rec::entry::rate(entry), 1};
    if (const omfErr_t e = omfmFileMobNew(E().file, name.c_str(), rate, "AIFC", file_mob)) return e;
    if (const omfErr_t e = omfmMasterMobNew(E().file, name.c_str(), 1, master)) return e;
    return omfiMobGetMobID(E().file, *master, master_id);
}

namespace {

void ShowMediaProgress(const uint8_t* entry) {
    ExportState& e = E();
    ++e.media_counter;
    H().RunUpdateCycle();
    H().ProgressBarBegin(50, Format("Exporting Audio data, file \"%s\" (%d of %d)", rec::entry::name(entry),
                                    e.media_counter, e.media_total)
                                 .c_str());
}

void Progress(int32_t position, int32_t total) {
    // The product is taken in 64 bits because a long file would overflow 32: frame 3,000,000 of
    // 12,000,000 makes 3,000,000,000 before the division gives 250. A total of zero shows no
    // progress instead of dividing by it.
    H().ProgressBarUpdate(total > 0 ? int32_t(int64_t(position) * 1000 / total) : 0, 1000);
}

// A host read that failed is reported as a toolkit error would be.
bool Failed(int32_t code) {
    if (code == 0) return false;
    ShowOmfErrorAlert(code);
    return true;
}

} // namespace

// Expects the entry to be opened by the caller, but closes it itself. Samples are read at the
// file's depth, converted in place and written at the output depth, one block at a time.
int32_t OmfWriteMonoSamples(uint8_t* entry, int32_t channel, omfMediaHdl_t media) {
    ExportState& e = E();
    std::vector<uint8_t> buffer(kBlockBytes);
    const int32_t frames = rec::entry::frames(entry), bits = rec::entry::bits(entry);
    // At least one frame per block, since a step of zero would keep the loop from ever ending.
    const int32_t per_block = std::max(H().AudioBytesToSamples(kBlockBytes, bits), 1);
    int32_t result = 0;
    for (int32_t at = 0; at < frames && result == 0;) {
        const int32_t n = std::min(per_block, frames - at);
        const int32_t out_bits = OmfConfirmBitDepthConversion(entry, false);
        Progress(at, frames);
        if (Failed(result = H().AudioFileReadFrames(entry, buffer.data(), at, n, bits, channel))) break;
        H().ConvertSamplesDither(buffer.data(), out_bits, buffer.data(), bits, n, rec::entry::rate(entry), 0,
                                 e.options.dither, at == 0);
        // The byte count follows the output depth, not the file's, because the buffer already
        // holds converted samples here.
        result = omfmWriteDataSamples(media, uint32_t(n), buffer.data(),
                                      uint32_t(H().AudioFrameBytes(n, out_bits)));
        if (result) ShowOmfErrorAlert(result);
        at += n;
    }
    // The close runs after a failed read or write too. Its own error counts only when nothing
    // failed earlier, so the first error is the one returned.
    const int32_t closed = H().AudioFileClose(entry);
    if (result == 0 && Failed(closed)) result = closed;
    return result;
}

int32_t OmfWriteConvertedSamples(uint8_t* entry, omfMediaHdl_t media) {
    ExportState& e = E();
    const int32_t channels = rec::entry::channels(entry);
    // Every channel has its own block, because the transfer records point into these buffers until
    // the toolkit has written them all together.
    std::vector<std::vector<uint8_t>> buffers(size_t(std::max(channels, 1)),
                                              std::vector<uint8_t>(kBlockBytes));
    std::vector<omfmMultiXfer_t> xfer(buffers.size());
    const int32_t frames = rec::entry::frames(entry), bits = rec::entry::bits(entry);
    const int32_t per_block = std::max(H().AudioBytesToSamples(kBlockBytes, bits), 1);
    int32_t result = 0;
    for (int32_t at = 0; at < frames && result == 0;) {
        const int32_t n = std::min(per_block, frames - at);
        const int32_t out_bits = OmfConfirmBitDepthConversion(entry, false);
        Progress(at, frames);
        for (int32_t c = 1; c <= channels && result == 0; ++c) {
            uint8_t* b = buffers[size_t(c - 1)].data();
            if (Failed(result = H().AudioFileReadFrames(entry, b, at, n, bits, c))) break;
            H().ConvertSamplesDither(b, out_bits, b, bits, n, rec::entry::rate(entry), c - 1,
                                     e.options.dither, 1);
            // Toolkit and host reads number channels from 1, while the converter above is given c
            // - 1, numbered from 0.
            xfer[size_t(c - 1)] = {e.sound, c, n, uint32_t(kBlockBytes), b};
        }
        // A read that failed part way through the channels leaves some blocks stale, so nothing of
        // this round is written.
        if (result) break;
        if ((result = omfmWriteMultiSamples(media, channels, xfer.data()))) ShowOmfErrorAlert(result);
        at += n;
    }
    const int32_t closed = H().AudioFileClose(entry);
    if (result == 0 && Failed(closed)) result = closed;
    return result;
}

namespace {

// One media written into the OMF file: its mobs, its record, the samples.
int32_t WriteMedia(uint8_t* entry, int32_t file_id, int32_t mob_channel, int32_t sub_track, int32_t track_id,
                   int32_t media_channels) {
    ExportState& e = E();
    omfMobObj_t file_mob = nullptr, master = nullptr;
    omfMobID_t master_id;
    if (const int32_t r = OmfCreateMediaMobs(entry, mob_channel, &file_mob, &master, &master_id)) return r;
    // The record is stored before the audio file is opened, so clips still find their master mob
    // if opening fails. The 0 answered when the table is full keeps the caller from adding an
    // alert to the one already shown.
    if (!AddMediaRecord(file_id, sub_track, master_id, track_id)) return 0;
    const int32_t bits = OmfConfirmBitDepthConversion(entry, true);
    omfMediaHdl_t media = nullptr;
    if (const int32_t r =
            omfmAudioMediaCreate(e.file, master, uint32_t(track_id), file_mob, {rec::entry::rate(entry), 1},
                                 0, int16_t(bits), int16_t(media_channels), &media))
        return r;
    if (Failed(H().AudioFileOpen(entry))) {
        omfmMediaClose(media);
        return 0;
    }
    ShowMediaProgress(entry);
    const int32_t channels = rec::entry::channels(entry);
    // The media's channel count picks the writer. For single-channel media the track number is
    // also the channel to read, except that a one-channel file is read from channel 1.
    const int32_t written = media_channels == 1
                                ? OmfWriteMonoSamples(entry, channels == 1 ? 1 : track_id, media)
                                : OmfWriteConvertedSamples(entry, media);
    H().ProgressBarEnd();
    const int32_t closed = omfmMediaClose(media);
    return written ? 0 : closed; // a write failure was reported already
}

int32_t ReferenceMedia(uint8_t* entry, int32_t file_id, const app::FileSpec& spec) {
    ExportState& e = E();
    omfMobObj_t file_mob = nullptr, master = nullptr;
    omfMobID_t master_id;
    if (const int32_t r = OmfCreateMediaMobs(entry, 0, &file_mob, &master, &master_id)) return r;
    // Only the first track is referenced, so a file of several channels gets one record under
    // sub_track 1 even in a split export. That is fewer than were counted, which the capacity
    // check allows.
    if (!AddMediaRecord(file_id, rec::entry::channels(entry) > 1 ? 1 : 0, master_id, 1)) return 0;
    char path[1024] = {};
    H().FileSpecToPath(path, sizeof path, &spec);
    // The Windows locator is added only for a nonzero version option; the DOS locator below is
    // added for both.
    if (e.options.version) {
        uint8_t shortcut[128];
        for (int i = 0; i < 128; ++i)
            shortcut[i] = uint8_t(i);
        if (const int32_t r = omfmMobAddWindowsLocator(e.file, file_mob, 1, path, shortcut, 128)) return r;
    }
    if (const int32_t r = omfmMobAddDOSLocator(e.file, file_mob, 1, path)) return r;
    omfCpntObj_t clip = nullptr;
    if (const int32_t r =
            omfiSourceClipNew(e.file, e.sound, rec::entry::frames(entry), {master_id, 1, 0}, &clip))
        return r;
    omfTrackObj_t track = nullptr;
    if (const int32_t r = omfiMobAppendNewTrack(e.file, file_mob, {rec::entry::rate(entry), 1}, clip, 0, 1,
                                                nullptr, &track))
        return r;
    return omfmMobAddMasterTrack(e.file, master, e.sound, 1, 1, nullptr, file_mob);
}

void ExportEntryMedia(uint8_t* entry, int32_t file_id) {
    ExportState& e = E();
    app::FileSpec spec;
    H().AudioFileGetSpec(&spec, entry);
    const int32_t partner_id = rec::entry::partner(entry);
    // The partner goes first and is marked before the call. As this entry is marked already, a
    // pair that names each other ends after one step instead of recursing forever.
    if (uint8_t* partner = EntryOf(partner_id); Mark(partner)) ExportEntryMedia(partner, partner_id);
    const int32_t channels = rec::entry::channels(entry);
    int32_t r = 0;
    // A fade file is written into the OMF file even when the option asks for references only.
    if (e.options.include_audio || rec::entry::fade_file(entry)) {
        if (e.options.split_stereo) {
            // A stereo file passes c = 1 and then 2, giving records under sub_track 1 and 2; a
            // one-channel file is stored under 0. ExportRegionUse must look them up by the same
            // numbers.
            for (int32_t c = 1; c <= channels && r == 0; ++c)
                r = WriteMedia(entry, file_id, c, channels == 1 ? 0 : c, c, 1);
        } else {
            r = WriteMedia(entry, file_id, 0, channels > 1 ? 1 : 0, 1, std::max(channels, 1));
        }
    } else {
        r = ReferenceMedia(entry, file_id, spec);
    }
    if (r) ShowOmfErrorAlert(r);
}

int32_t ExportAudioMedia(const ExportSegment* s) {
    if (!s || s->side == 1) return 0;
    uint8_t* entry = EntryOf(s->file_id);
    if (!Mark(entry)) return 0;
    ExportEntryMedia(entry, s->file_id);
    return 0;
}

// ---- Composition ----

bool SameChannel(const audio::AudioChannelState* a, const audio::AudioChannelState* b) {
    return a && a == b;
}

// A track playing on this channel with a name of its own wins. Failing that, the first matching
// object's name is used, and with no match the channel number: channel 0 on the left side becomes
// "Audio 1 -L".
std::string TrackName(int32_t family, int32_t channel, const audio::AudioChannelState* state, int32_t side) {
    const char* suffix = side == 1 ? " -L" : side == 2 ? " -R" : "";
    std::string name;
    bool found = false;
    const song::SongArena* song = H().current_song ? *H().current_song : nullptr;
    const uint8_t* sequence = song ? H().SequenceByNumber(rec::root_folder(song)) : nullptr;
    // The walk stays inside the song's block whatever size the sequence claims.
    uint32_t limit = 0;
    // A sequence outside the song's block leaves the limit at 0. Otherwise the limit is the bytes
    // from the sequence to the block's end.
    if (sequence && song->data() && sequence >= song->data() && sequence < song->data() + song->block_size())
        limit = uint32_t(song->data() + song->block_size() - sequence);
    const int32_t count = rec::track_record_count(sequence, limit);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* track = rec::track_record(sequence, i);
        const uint8_t* object = H().EnvObjectByNumber(rec::track_object(track));
        if (!object) continue;
        const uint8_t* config = H().AudioConfigRecordOfObject(object);
        if (!config) continue;
        const rec::ChannelKey key = rec::channel_key(config);
        if (!SameChannel(H().AudioDriverChannelStateOfFamily(key.family, key.type, key.index), state))
            continue;
        const char* own = H().TrackRecordName(track);
        if (own && *own) {
            name = std::string(own) + suffix;
            found = true;
            break;
        }
        if (!found) {
            name = rec::object_name(object) + suffix;
            found = true;
        }
    }
    if (!found) {
        char text[64];
        std::snprintf(text, sizeof text, "Audio %d%s", int(channel + 1), suffix);
        name = text;
    }
    (void)family;
    return name.substr(0, kMobNameSize - 1);
}

// The answer points into the track list, so it holds only until the next track is added. Null
// means the channel is missing or the toolkit refused the track.
OpenTrack* OmfOpenExportTrack(int32_t family, int32_t channel, int32_t side) {
    ExportState& e = E();
    const audio::AudioChannelState* state = H().AudioDriverChannelRecord(family, channel);
    if (!state) return nullptr;
    int32_t id = e.tracks.empty() ? 0 : e.tracks.back().id + 1;
    // Left tracks get odd numbers and right tracks even ones, skipping a number where needed.
    // Opening left, right, unsided, left, right gives 1, 2, 3, 5, 6.
    if (side != 0 && (side & 1) != (id & 1)) ++id;
    const std::string name = TrackName(family, channel, state, side);
    omfcSimpleTrackHdl_t handle = nullptr;
    if (const omfErr_t r = omfcSimpleTrackNew(e.file, e.composition, uint32_t(id), name.c_str(),
                                              {*H().sample_rate, 1}, kSoundKind, &handle)) {
        ShowOmfErrorAlert(r);
        return nullptr;
    }
    e.tracks.push_back({handle, id, family, channel, side, true});
    return &e.tracks.back();
}

OpenTrack* FindTrack(int32_t family, int32_t channel, int32_t side) {
    for (OpenTrack& t : E().tracks)
        if (t.family == family && t.channel == channel && t.side == side) return &t;
    return nullptr;
}

// Puts one segment on the tracks of its channel, opening them on first use. It relies on the walk
// delivering a channel's segments together and in order of start, because only the current
// channel's end positions are kept.
int32_t ExportRegionUse(const ExportSegment* s) {
    ExportState& e = E();
    if (!s || s->side == 1) return 0;
    Progress(e.segment_counter++, e.segment_total);
    if (s->family != e.previous_family || s->channel != e.previous_channel) {
        e.previous_family = s->family;
        e.previous_channel = s->channel;
        e.pan_pending = true;
        std::fill(std::begin(e.track_end), std::end(e.track_end), 0);
    }
    const audio::AudioChannelState* state = H().AudioDriverChannelRecord(s->family, s->channel);
    uint8_t* entry = EntryOf(s->file_id);
    if (!state || !entry) return 0;
    const int32_t channels = rec::entry::channels(entry);
    const bool stereo = rec::channel::stereo(state);
    // The range of sides to write. Stereo mode 0 uses the unsided track, 2 the left, 3 the right,
    // and other modes both. A channel that is not stereo is unsided without a pairing, else left
    // for an odd pairing and right for an even one. An unsplit file of several channels stays on
    // side 1.
    int32_t lo = 1, hi = 1;
    if (channels == 1 || e.options.split_stereo) {
        if (stereo) {
            switch (rec::channel::stereo_mode(state)) {
            case 0:
                lo = hi = 0;
                if ((channels > 1 || rec::entry::partner(entry) >= 0) && !e.left_warning_off &&
                    HostAlert(
                        Format("[1][Warning: Exporting only left channel of file %s on mono track.][OK|No "
                               "more warnings]",
                               rec::entry::name(entry))) == 2)
                    e.left_warning_off = true;
                break;
            case 2:
                lo = hi = 1;
                break;
            case 3:
                lo = hi = 2;
                break;
            default:
                lo = 1, hi = 2;
            }
        } else {
            const int32_t pairing = rec::channel::pairing(state);
            lo = hi = pairing == -1 ? 0 : (pairing & 1) ? 1 : 2;
        }
    }
    for (int32_t k = lo; k <= hi; ++k) {
        OpenTrack* track = FindTrack(s->family, s->channel, k);
        if (!track && !(track = OmfOpenExportTrack(s->family, s->channel, k))) continue;
        int32_t r = 0;
        // Clips are appended end to end, so a gap must be filled first: an end of 400 and a start
        // of 1000 need a filler of 600.
        if (e.track_end[k] < s->start) {
            if ((r = omfcSimpleAppendFiller(track->handle, s->start - e.track_end[k])))
                return ShowOmfErrorAlert(r), 0;
            e.track_end[k] = s->start;
        }
        int32_t file_id = s->file_id;
        // When the halves of a stereo sound are two files, the right side takes its media from the
        // partner.
        if (stereo && rec::entry::partner(entry) >= 0 && k == 2) file_id = rec::entry::partner(entry);
        // This mirrors the numbers stored with the media: 0 for a one-channel file, the side on a
        // stereo channel, and otherwise 1 for an even channel number and 2 for an odd one.
        const int32_t sub = channels == 1 ? 0 : stereo ? std::max(k, 1) : (s->channel & 1) ? 2 : 1;
        const MediaRecord* media = FindMedia(file_id, sub);
        // The clip is skipped without moving the track's end, so the next segment's filler covers
        // its time and later clips keep their places.
        if (!media) {
            InternalError();
            continue;
        }
        if (e.options.pan_tracks && e.pan_pending) {
            omfCpntObj_t clip = nullptr;
            int32_t value = 50, range = 100;
            OmfPanOf(state, k, &value, &range);
            r = omfiSourceClipNew(e.file, e.sound, s->length,
                                  {media->master_id, uint32_t(media->master_track), s->offset}, &clip);
            if (!r) r = omfcSimpleAppendMonoAudioPan(track->handle, s->length, clip, value, range);
            e.pan_pending = false;
        } else {
            r = omfcSimpleAppendSourceClip(track->handle, s->length, media->master_id,
                                           uint32_t(media->master_track), s->offset);
        }
        // The error is reported here and the callback still answers 0, as it does on success.
        if (r) return ShowOmfErrorAlert(r), 0;
        e.track_end[k] += s->length;
    }
    return 0;
}

int32_t OmfExportComposition() {
    ExportState& e = E();
    // No real channel matches -1, so the first segment counts as a change of channel and resets
    // the end positions.
    e.previous_family = e.previous_channel = -1;
    char name[256] = {};
    H().GetDocumentName(name, sizeof name);
    name[sizeof name - 1] = 0;
    e.segment_total = CountExportableRegions();
    e.segment_counter = 0;
    H().ProgressBarBegin(50, "Exporting Composition...");
    int32_t r = omfiCompMobNew(e.file, name, 0, &e.composition);
    // The walk needs the composition mob, as new tracks are created in it.
    if (r == 0) H().AudioRegionWalk(ExportRegionUse);
    H().ProgressBarEnd();
    return r;
}

void OmfCloseExportTracks() {
    for (OpenTrack& t : E().tracks) {
        if (!t.open) continue;
        // Cleared before the close, so a track whose close fails is not closed again by a later
        // call.
        t.open = false;
        if (const omfErr_t r = omfcSimpleTrackClose(t.handle)) {
            ShowOmfErrorAlert(r);
            break;
        }
    }
}

int32_t OmfCollectExportRegions() {
    ExportState& e = E();
    H().AudioRegionsForEachAll(0, ClearMark);
    e.counted_media = 0;
    H().AudioRegionWalk(CountMedia);
    e.media.clear();
    e.media_capacity = size_t(e.counted_media);
    e.media.reserve(e.media_capacity);
    e.media_total = e.counted_media;
    e.media_counter = 0;
    // Counting used the same marks. Without this second clearing every file would look finished
    // and no media would be written.
    H().AudioRegionsForEachAll(0, ClearMark);
    H().AudioRegionWalk(ExportAudioMedia);
    // Media must come first, since the clips refer to master mobs through the records made above.
    // Both lists are emptied only after the tracks are closed.
    const int32_t r = OmfExportComposition();
    if (r) ShowOmfErrorAlert(r);
    OmfCloseExportTracks();
    e.tracks.clear();
    e.media.clear();
    return 0;
}

void EndSession(omfSessionHdl_t session) {
    if (const omfErr_t r = omfsEndSession(session)) ShowOmfErrorAlert(r);
}

// The filter as pairs of zero-ended texts, ended by an empty one.
const char kFilter[] = "All suitable Files (*.OMF)\0*.OMF\0OMF Files (*.OMF)\0*.OMF\0";

} // namespace

// Only the last dot counts: "Song.v2.abc" becomes "Song.v2.OMF", and a name without a dot just
// gains the ending.
std::string OmfProposedName(const std::string& document_name) {
    const size_t dot = document_name.rfind('.');
    return (dot == std::string::npos ? document_name : document_name.substr(0, dot)) + ".OMF";
}

// Answers a position within a range. Stereo sides are 0 and 100 of 100, and side 0 stays at the
// centre, 50. An unpaired channel gives its own pan out of 127; a paired one goes hard left for an
// odd pairing and hard right for an even one.
void OmfPanOf(const audio::AudioChannelState* channel, int32_t side, int32_t* value, int32_t* range) {
    *value = 50;
    *range = 100;
    if (rec::channel::stereo(channel)) {
        if (side == 1) *value = 0;
        if (side == 2) *value = 100;
        return;
    }
    const int32_t pairing = rec::channel::pairing(channel);
    if (pairing == -1) {
        *value = rec::channel::pan(channel);
        *range = 127;
    } else {
        *value = (pairing & 1) ? 0 : 100;
    }
}

int32_t CountExportableRegions() {
    return H().AudioRegionWalk(CountSegment);
}

// Answers 0 for a finished export, and also when there is nothing to export or the user cancels
// the dialog. From omfsBeginSession on, each return must end the session first.
int32_t OmfExportRun(const OmfOptions& options) {
    ExportState& e = E();
    // Forgets the last reported code, so an error that also ended the previous export is shown
    // again.
    Library().lastOmfError = 0;
    if (CountExportableRegions() == 0) {
        HostAlert(
            "[1][There's nothing to export. Either the song contains no audio regions, or no audio driver "
            "is active!][Cancel]");
        return 0;
    }
    // The state outlives an export, so it is replaced as a whole before the options are stored.
    e = ExportState{};
    e.options = options;
    H().AudioOrganizeWithFades();
    omfProductIdentification_t ident;
    FillOmfProductIdentification(&ident);
    FileDialogRecord dialog;
    const app::DocumentRecord* document = H().current_document ? *H().current_document : nullptr;
    dialog.spec = rec::document_spec(document);
    dialog.spec.name = OmfProposedName(dialog.spec.name.empty() ? "Untitled" : dialog.spec.name);

    omfSessionHdl_t session = nullptr;
    if (const omfErr_t r = omfsBeginSession(&ident, &session)) return ShowOmfErrorAlert(r);
    if (const omfErr_t r = omfmInit(session)) {
        EndSession(session);
        return ShowOmfErrorAlert(r);
    }
    char chosen[1024] = {};
    // The length is given because the filter contains zero bytes; built from the pointer alone,
    // the string would stop after the first text.
    if (!H().AskSaveFileName(&dialog, std::string(kFilter, sizeof kFilter).c_str(), chosen,
                             "Export File as:")) {
        EndSession(session);
        return 0;
    }
    char path[1024] = {};
    H().FileSpecToPath(path, sizeof path, &dialog.spec);
    omfErr_t r = omfsCreateFile(path, session, options.version ? 2 : 0, &e.file);
    omfErr_t kind_error = 0;
    if (!r) r = omfiDatakindLookup(e.file, kSoundKind, &e.sound, &kind_error);
    // The lookup reports failure in two ways, by its result and through kind_error, and either one
    // must stop the export.
    if (!r) r = kind_error;
    if (!r) {
        H().RunUpdateCycle();
        H().RefreshToppedWindowAndMarkers();
        OmfCollectExportRegions();
        r = omfsCloseFile(e.file);
        // Cleared even when closing failed, so the error path below does not close the same file
        // twice.
        e.file = nullptr;
        if (!r) {
            EndSession(session);
            return 0;
        }
    }
    // Reached only with an error in r; success has returned above.
    ShowOmfErrorAlert(r);
    if (e.file) {
        if (const omfErr_t c = omfsCloseFile(e.file)) ShowOmfErrorAlert(c);
        e.file = nullptr;
    }
    EndSession(session);
    return r;
}

int32_t OmfExportGuarded(const OmfOptions& options) {
    try {
        return OmfExportRun(options);
    } catch (...) {
        HostAlert("[1][Unknown exception caught while exporting OMF file. Please report how this "
                  "happened.][Cancel]");
        // The state is static, so the tracks of the broken export would otherwise stay in it. The
        // -1 becomes 0, a failure, in the exported entry point.
        E().tracks.clear();
        return -1;
    }
}

} // namespace mizar::interchange
