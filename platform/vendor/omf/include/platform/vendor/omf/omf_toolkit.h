/*
 * Declares a C-style interface for building and reading audio compositions, with handles that are
 * bare pointers to structs defined in the implementation. A caller begins a session, creates or
 * opens a file in it, works on objects through that file and closes it. Closing writes a created
 * file and frees every object, iterator and media handle the file gave out. Mobs hold tracks, a
 * track holds one segment, and a clip's omfSourceRef_t names the next mob by id, so a composition
 * can lead through master mobs to the file mob that has the samples.
 */
#pragma once
// Our own small stand-in for the OMF Toolkit: the calls the interchange library makes, over a
// container file of our own (a magic, a version and length-prefixed records). It writes and reads
// only that container: it neither reads nor writes real OMF files. Error texts are our own.
// Not thread-safe: one caller at a time, as the interchange library calls it.
#include <cstdint>
#include <string>

namespace mizar::omf {

using omfErr_t = int32_t;
using omfInt32 = int32_t;
using omfUInt32 = uint32_t;
using omfInt64 = int64_t;
using omfLength_t = int64_t;
using omfPosition_t = int64_t;
using omfTrackID_t = uint32_t;
using omfBool = int32_t;

constexpr omfErr_t OM_ERR_NONE = 0;
constexpr omfErr_t OM_ERR_NULLOBJECT = 1;  // a null handle or out argument
constexpr omfErr_t OM_ERR_BADOPEN = 2;     // the file could not be opened or created
constexpr omfErr_t OM_ERR_NOTOMFIFILE = 3; // not a container of ours
// Given for a revision other than 0 or 2 when creating, and for a container version other than 1
// when opening.
constexpr omfErr_t OM_ERR_FILEREV_NOT_SUPP = 4;
constexpr omfErr_t OM_ERR_BAD_RECORD = 5; // a length or offset outside its record
constexpr omfErr_t OM_ERR_FILE_WRITE = 6;
constexpr omfErr_t OM_ERR_MOB_NOT_FOUND = 7;
constexpr omfErr_t OM_ERR_INVALID_OBJ = 8; // the object is not of the kind the call needs
constexpr omfErr_t OM_ERR_MEDIA_NOT_OPEN = 9;
// Reads are all or nothing: asking for 11 samples when 10 are left moves none.
// omfsTruncInt64toUInt32 also gives this code, for a value that does not fit 32 unsigned bits.
constexpr omfErr_t OM_ERR_END_OF_DATA = 10; // more samples asked than the media holds
constexpr omfErr_t OM_ERR_BADSAMPLEOFFSET = 11;
// omfmWriteDataSamples also gives this when the byte count is larger than the samples need,
// because the two must match exactly.
constexpr omfErr_t OM_ERR_SMALLBUF = 12;
// The calls that make a mob or a loose source clip answer this on an opened file. Calls that
// change an existing mob answer OM_ERR_NULLOBJECT there instead.
constexpr omfErr_t OM_ERR_READONLY = 13;
// The normal end of a loop over an iterator, so callers test for it apart from real failures. A
// source search gives it too, when the references end without a mob of the kind asked.
constexpr omfErr_t OM_ERR_NO_MORE_OBJECTS = 150;

struct omfMobID_t {
    // Clips refer to mobs by this id and not by pointer. New mobs share prefix and major and count
    // up in minor from 1, so ids are unique within a created file but repeat between files.
    uint32_t prefix = 0, major = 0, minor = 0;
    bool operator==(const omfMobID_t&) const = default;
};
struct omfRational_t {
    // omfmAudioMediaCreate wants both parts above zero, so this default of 0/1 is refused there.
    int32_t numerator = 0, denominator = 1;
};
struct omfProductVersion_t {
    uint16_t major = 0, minor = 0, tertiary = 0, patchLevel = 0;
    int32_t type = 0;
};
struct omfProductIdentification_t {
    // omfsBeginSession copies the struct but not the texts: the session keeps the caller's
    // pointers.
    const char* companyName = nullptr;
    const char* productName = nullptr;
    const char* productVersionString = nullptr;
    int32_t productID = 0;
    const char* platform = nullptr;
    omfProductVersion_t productVersion;
};
struct omfSourceRef_t {
    omfMobID_t sourceID;
    // Matched against the track ids of the mob that sourceID names, not against positions in its
    // track list.
    omfTrackID_t sourceTrackID = 0;
    omfPosition_t startTime = 0;
};
// One channel of an interleaved transfer.
struct omfmMultiXfer_t {
    void* mediaKind = nullptr;
    int32_t subTrackNum = 0; // 1-based channel
    // Every entry of one call must carry the same count, or the call answers
    // OM_ERR_BADSAMPLEOFFSET.
    int64_t numSamples = 0;
    // Size of buffer in bytes; 100 samples of 24 bits need 300. The buffer holds this channel
    // alone, as the toolkit does the interleaving.
    uint32_t buflen = 0;
    void* buffer = nullptr;
    // Both results are set only after all entries have passed the checks, so a refused call leaves
    // them as they were.
    uint32_t bytesXfered = 0;
    int64_t samplesXfered = 0;
};

struct Session;
struct File;
struct Object;
struct Media;
struct Iterator;
using omfSessionHdl_t = Session*;
using omfHdl_t = File*;
using omfObject_t = Object*;
using omfMobObj_t = Object*;
using omfTrackObj_t = Object*;
using omfSegObj_t = Object*;
using omfCpntObj_t = Object*;
using omfDDefObj_t = Object*;
using omfEDefObj_t = Object*;
using omfMediaHdl_t = Media*;
using omfIterHdl_t = Iterator*;
using omfSearchHdl_t = Iterator*;
using omfLocatorObj_t = Object*;

// Mob kinds in searches (kAllMob passes every mob).
enum omfMobKind_t : int32_t { kCompMob = 0, kMasterMob = 1, kFileMob = 2, kAllMob = 3 };
// A tag counts only in the call that knows it: omfiGetNextMob heeds kByMobKind and
// omfiMobGetNextTrack heeds kByDatakind. With another tag they pass everything.
enum omfSearchTag_t : int32_t { kNoSearch = 0, kByMobKind = 1, kByDatakind = 2 };
struct omfSearchCrit_t {
    omfSearchTag_t searchTag = kNoSearch;
    omfMobKind_t mobKind = kAllMob;
    // Compared whole with the data kind name of a track's segment. It needs its terminating zero,
    // so 63 characters are the limit.
    char datakind[64] = {};
};

// A composition track under construction (omfcSimple...).
struct SimpleTrack;
using omfcSimpleTrackHdl_t = SimpleTrack*;

using omfLocatorFailureFn = int32_t (*)(omfHdl_t file, omfObject_t mob);

// Sessions and files.
omfErr_t omfsBeginSession(omfProductIdentification_t* ident, omfSessionHdl_t* session);
omfErr_t omfmInit(omfSessionHdl_t session);
omfErr_t omfsEndSession(omfSessionHdl_t session);
// Creates or empties the file at path at once, but its content is written only by omfsCloseFile.
omfErr_t omfsCreateFile(const char* path, omfSessionHdl_t session, int32_t revision, omfHdl_t* file);
// Loads the whole file, samples included, so later calls do not go back to the disk. On failure
// the out handle is not set.
omfErr_t omfsOpenFile(const char* path, omfSessionHdl_t session, omfHdl_t* file);
// Ends all handles of the file even when the write fails and an error comes back, so a failed
// close must not be repeated on the same handle.
omfErr_t omfsCloseFile(omfHdl_t file);
const char* omfsGetErrorString(omfErr_t code);
omfErr_t omfmLocatorFailureCallback(omfHdl_t file, omfLocatorFailureFn callback);
// Finds or makes the kind, so an unknown name is no error. The result code is returned and also
// stored through error when that is given.
omfErr_t omfiDatakindLookup(omfHdl_t file, const char* name, omfDDefObj_t* kind, omfErr_t* error);
omfErr_t omfiDatakindGetName(omfHdl_t file, omfDDefObj_t kind, int32_t size, char* name);
omfErr_t omfsTruncInt64toUInt32(omfInt64 value, omfUInt32* out);

// Writing mobs and media.
omfErr_t omfmFileMobNew(omfHdl_t file, const char* name, omfRational_t rate, const char* codec,
                        omfMobObj_t* mob);
omfErr_t omfmMasterMobNew(omfHdl_t file, const char* name, omfBool primary, omfMobObj_t* mob);
omfErr_t omfiMobGetMobID(omfHdl_t file, omfMobObj_t mob, omfMobID_t* id);
// The samples go to the file mob, and both mobs get a track of this number if they have none.
// compression must be 0. Follow with write calls and then omfmMediaClose, which sets the track
// lengths.
omfErr_t omfmAudioMediaCreate(omfHdl_t file, omfMobObj_t master, omfTrackID_t track, omfMobObj_t file_mob,
                              omfRational_t rate, int32_t compression, int16_t bits, int16_t channels,
                              omfMediaHdl_t* media);
omfErr_t omfmWriteDataSamples(omfMediaHdl_t media, omfUInt32 samples, void* buffer, omfUInt32 bytes);
omfErr_t omfmWriteMultiSamples(omfMediaHdl_t media, int32_t channels, omfmMultiXfer_t* xfer);
omfErr_t omfmMediaClose(omfMediaHdl_t media);
omfErr_t omfmMobAddWindowsLocator(omfHdl_t file, omfMobObj_t mob, int32_t type, const char* path,
                                  const void* shortcut, int32_t shortcut_length);
omfErr_t omfmMobAddDOSLocator(omfHdl_t file, omfMobObj_t mob, int32_t type, const char* path);
// The new clip belongs to the file but to no track yet. Hand it on to omfiMobAppendNewTrack or
// omfcSimpleAppendMonoAudioPan, or it will not be written.
omfErr_t omfiSourceClipNew(omfHdl_t file, omfDDefObj_t kind, omfLength_t length, omfSourceRef_t ref,
                           omfCpntObj_t* clip);
omfErr_t omfiMobAppendNewTrack(omfHdl_t file, omfMobObj_t mob, omfRational_t rate, omfSegObj_t segment,
                               omfPosition_t origin, omfTrackID_t id, const char* name, omfTrackObj_t* track);
// Call this after the file mob's media has been closed: the length is copied at the time of the
// call, and a track made by omfmAudioMediaCreate has length 0 until then.
omfErr_t omfmMobAddMasterTrack(omfHdl_t file, omfMobObj_t master, omfDDefObj_t kind,
                               omfTrackID_t master_track, omfTrackID_t file_track, const char* name,
                               omfMobObj_t file_mob);
omfErr_t omfiCompMobNew(omfHdl_t file, const char* name, omfBool primary, omfMobObj_t* mob);
omfErr_t omfcSimpleTrackNew(omfHdl_t file, omfMobObj_t mob, omfTrackID_t id, const char* name,
                            omfRational_t rate, const char* kind, omfcSimpleTrackHdl_t* track);
omfErr_t omfcSimpleAppendFiller(omfcSimpleTrackHdl_t track, omfLength_t length);
omfErr_t omfcSimpleAppendSourceClip(omfcSimpleTrackHdl_t track, omfLength_t length, omfMobID_t mob,
                                    omfTrackID_t mob_track, omfPosition_t start);
omfErr_t omfcSimpleAppendMonoAudioPan(omfcSimpleTrackHdl_t track, omfLength_t length, omfCpntObj_t clip,
                                      int32_t pan, int32_t range);
omfErr_t omfcSimpleTrackClose(omfcSimpleTrackHdl_t track);

// Reading.
omfErr_t omfiGetNumMobs(omfHdl_t file, omfMobKind_t kind, int32_t* count);
omfErr_t omfiIteratorAlloc(omfHdl_t file, omfIterHdl_t* iter);
omfErr_t omfiIteratorDispose(omfHdl_t file, omfIterHdl_t iter);
// Makes the next call with this iterator begin at the first item again. Going over to another mob,
// sequence or scope restarts it without this.
omfErr_t omfiIteratorClear(omfHdl_t file, omfIterHdl_t iter);
omfErr_t omfiGetNextMob(omfIterHdl_t iter, omfSearchCrit_t* criterion, omfMobObj_t* mob);
omfErr_t omfiMobGetInfo(omfHdl_t file, omfMobObj_t mob, omfMobID_t* id, int32_t name_size, char* name,
                        omfInt64* last_modified, omfInt64* created);
omfErr_t omfiMobGetNumTracks(omfHdl_t file, omfMobObj_t mob, int32_t* count);
omfErr_t omfiMobGetNumSlots(omfHdl_t file, omfMobObj_t mob, int32_t* count);
omfErr_t omfiMobGetNextTrack(omfIterHdl_t iter, omfMobObj_t mob, omfSearchCrit_t* criterion,
                             omfTrackObj_t* track);
// The out pointers may be null where a value is not wanted.
omfErr_t omfiTrackGetInfo(omfHdl_t file, omfMobObj_t mob, omfTrackObj_t track, omfRational_t* rate,
                          int32_t name_size, char* name, omfPosition_t* origin, omfTrackID_t* id,
                          omfSegObj_t* segment);
omfErr_t omfiComponentGetInfo(omfHdl_t file, omfCpntObj_t component, omfDDefObj_t* kind, omfLength_t* length);
omfErr_t omfiMobOpenSearch(omfHdl_t file, omfMobObj_t mob, omfTrackObj_t track, omfSearchHdl_t* search);
omfErr_t omfiMobGetNextSource(omfSearchHdl_t search, omfMobKind_t kind, omfSearchCrit_t* criterion,
                              omfMobObj_t* source);
omfErr_t omfiMobCloseSearch(omfHdl_t file, omfSearchHdl_t search);
omfErr_t omfsFindSourceMobByID(omfHdl_t file, omfMobID_t id, omfMobObj_t* mob);
omfErr_t omfmMobGetNumLocators(omfHdl_t file, omfMobObj_t mob, int32_t* count);
omfErr_t omfmMobGetNextLocator(omfIterHdl_t iter, omfMobObj_t mob, omfLocatorObj_t* locator);
// kind receives four characters and a zero. A path longer than path_size - 1 is cut without an
// error.
omfErr_t omfmLocatorGetInfo(omfHdl_t file, omfLocatorObj_t locator, char kind[5], int32_t path_size,
                            char* path);
omfErr_t omfmMacLocatorGetInfo(omfHdl_t file, omfLocatorObj_t locator, int16_t* volume, int32_t* directory);
// A track without media answers 0 channels and OM_ERR_NONE, so test the count as well as the code.
omfErr_t omfmGetNumChannels(omfHdl_t file, omfMobObj_t mob, omfTrackID_t track, omfDDefObj_t kind,
                            int16_t* channels);
// mob need not hold the media itself: the first clip of the track is followed from mob to mob
// until one does.
omfErr_t omfmMediaOpen(omfHdl_t file, omfMobObj_t mob, omfTrackID_t track, const void* criterion,
                       int32_t mode, int32_t compression, omfMediaHdl_t* media);
omfErr_t omfmMediaMultiOpen(omfHdl_t file, omfMobObj_t mob, omfTrackID_t track, const void* criterion,
                            int32_t mode, int32_t compression, omfMediaHdl_t* media);
omfErr_t omfmGetSampleCount(omfMediaHdl_t media, omfLength_t* count);
omfErr_t omfmGetAudioInfo(omfMediaHdl_t media, omfRational_t* rate, int32_t* bits, int32_t* channels);
// Each read goes on where the last one through this handle stopped.
omfErr_t omfmReadDataSamples(omfMediaHdl_t media, omfUInt32 samples, omfUInt32 buffer_size, void* buffer,
                             omfUInt32* bytes_read);
// channels may be fewer than the media has, for instance one entry with subTrackNum 2 to take the
// right side of a stereo pair alone.
omfErr_t omfmReadMultiSamples(omfMediaHdl_t media, int32_t channels, omfmMultiXfer_t* xfer);
// These questions answer false both for an object of another kind and for a missing one; error
// tells the two apart.
omfBool omfiIsACompositionMob(omfHdl_t file, omfObject_t object, omfErr_t* error);
omfBool omfiIsSoundKind(omfHdl_t file, omfObject_t object, int32_t match, omfErr_t* error);
omfBool omfiIsASequence(omfHdl_t file, omfObject_t object, omfErr_t* error);
omfBool omfiIsASourceClip(omfHdl_t file, omfObject_t object, omfErr_t* error);
omfBool omfiIsAFiller(omfHdl_t file, omfObject_t object, omfErr_t* error);
omfBool omfiIsANestedScope(omfHdl_t file, omfObject_t object, omfErr_t* error);
omfBool omfiIsATransition(omfHdl_t file, omfObject_t object, omfErr_t* error);
omfBool omfiIsAnEffect(omfHdl_t file, omfObject_t object, omfErr_t* error);
omfErr_t omfiSequenceGetInfo(omfHdl_t file, omfSegObj_t sequence, omfDDefObj_t* kind, omfLength_t* length);
omfErr_t omfiSequenceGetNumCpnts(omfHdl_t file, omfSegObj_t sequence, int32_t* count);
// offset is where the component starts, counted from the start of the sequence with transitions
// taken off.
omfErr_t omfiSequenceGetNextCpnt(omfIterHdl_t iter, omfSegObj_t sequence, omfSearchCrit_t* criterion,
                                 omfPosition_t* offset, omfCpntObj_t* component);
omfErr_t omfiSourceClipGetInfo(omfHdl_t file, omfCpntObj_t clip, omfDDefObj_t* kind, omfLength_t* length,
                               omfSourceRef_t* ref);
omfErr_t omfiEffectGetInfo(omfHdl_t file, omfCpntObj_t effect, omfDDefObj_t* kind, omfLength_t* length,
                           omfEDefObj_t* definition);
omfErr_t omfiEffectDefGetInfo(omfHdl_t file, omfEDefObj_t definition, int32_t id_size, char* id,
                              int32_t name_size, char* name);
omfErr_t omfeMonoAudioPanGetInfo(omfHdl_t file, omfCpntObj_t effect, omfDDefObj_t* kind, omfLength_t* length,
                                 omfSegObj_t* input, int32_t* level);
omfErr_t omfiTransitionGetInfo(omfHdl_t file, omfCpntObj_t transition, omfDDefObj_t* kind,
                               omfLength_t* length, omfPosition_t* cut_point, omfCpntObj_t* effect);
// Takes the object that omfiTransitionGetInfo hands out as the effect, which is the transition
// itself.
omfErr_t omfeMonoAudioDissolveGetInfo(omfHdl_t file, omfCpntObj_t effect, omfDDefObj_t* kind,
                                      omfLength_t* length, int32_t* level);
omfErr_t omfiNestedScopeGetNumSlots(omfHdl_t file, omfCpntObj_t scope, int32_t* count);
omfErr_t omfiNestedScopeGetNextSlot(omfIterHdl_t iter, omfCpntObj_t scope, omfSearchCrit_t* criterion,
                                    omfSegObj_t* slot);

// Test hooks.
// The next `times` calls of the named function answer `code` without doing anything.
void omfTestFailCall(const char* name, omfErr_t code, int times = 1);
// A failure set for more calls than were made stays armed, so tests clear the rest before the next
// case.
void omfTestClearFailures();
// The file's mobs, tracks and components, one per line, indented by depth (see the README).
// A damaged or foreign file answers "error <code>".
std::string omfTestListFile(const char* path);
// Compositions the export never writes: a sequence track of the given kind appended to a mob, and
// into it fillers, clips, transitions, nested scopes and pan effects; Macintosh and network
// locators on a file mob.
omfErr_t omfTestSequenceTrackNew(omfHdl_t file, omfMobObj_t mob, omfTrackID_t id, const char* name,
                                 omfRational_t rate, const char* kind, omfSegObj_t* sequence);
// The appends here take a nested scope as well as a sequence.
omfErr_t omfTestAppendFiller(omfSegObj_t sequence, omfLength_t length);
omfErr_t omfTestAppendClip(omfSegObj_t sequence, omfLength_t length, omfSourceRef_t ref);
omfErr_t omfTestAppendTransition(omfSegObj_t sequence, omfLength_t length, omfPosition_t cut_point,
                                 const char* effect_id, int32_t level);
omfErr_t omfTestAppendNestedScope(omfSegObj_t sequence, omfLength_t length, omfSegObj_t* scope);
omfErr_t omfTestScopeAppendClip(omfSegObj_t scope, omfLength_t length, omfSourceRef_t ref);
omfErr_t omfTestAppendPan(omfSegObj_t sequence, omfLength_t length, omfSourceRef_t ref, int32_t pan,
                          int32_t range);
omfErr_t omfTestAddMacLocator(omfHdl_t file, omfMobObj_t mob, const char* name, int16_t volume,
                              int32_t directory);
omfErr_t omfTestAddNetLocator(omfHdl_t file, omfMobObj_t mob, const char* url);

// Reads a container image into a file of no session (the fuzz target's entry): the first error.
omfErr_t omfTestParseImage(const uint8_t* data, size_t size, std::string* listing);

} // namespace mizar::omf
