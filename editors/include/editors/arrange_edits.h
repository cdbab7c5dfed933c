#pragma once
// The arrange's edits of objects beyond moving and copying them: length changes (Equal Length,
// Equal End, time stretch), the left corner, dividing, mute, renaming with counted names, the time
// shift of Insert Time and Snip with the global-lists question, erasing MIDI events by locators,
// and the smaller Functions commands. Each works on the selected launches of one folder of the
// current song under one undo step. GUI thread only.
#include "song/arena.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace mizar::editors {

constexpr size_t kObjectNameField = 32; // the rename field holds 31 characters and the terminator
constexpr const char* kAlertOnlySequences =
    "[1][This Operation is|only possible for|Sequences or Folders][Exit]";
constexpr const char* kAlertGlobalLists = "[2][Not all objects are selected. Do you also want to move tempo "
                                          "changes and global score symbols?][Abort|No|Yes]";
constexpr const char* kAlertStretchQuestion =
    "[1][Time Stretch Sequence|contents?|(Expand or Compress)?][Cancel|OK]";
constexpr const char* kAlertNoFolderStretch = "[1][Sorry|Can't time stretch folders][Cancel]";
constexpr const char* kAlertProtectedAudio =
    "[3][Audio launches on protected tracks have been deselected][OK]";

// Copies `text` into `destination` (at most `size` bytes, always terminated), then counts `text`
// on for the next object: Bass 1 -> Bass 2, Bass 9 -> Bass 10, Bass 19 -> Bass 20; a text shorter
// than 2 characters, of size - 2 characters or more, or ending in a letter or a sign stays.
void NameWithCounter(char* destination, char* text, size_t size);
// The string form of the count (the name the next object gets).
std::string NextCountedName(const std::string& name, size_t size = kObjectNameField);

// The launches the edits act on, in list order: the selected ones of the folder.
// Length change. Modes of one step.
enum class LengthMode { Change, EqualLength, EqualEnd };
// Gives the tracked launch (a selected launch of the folder) the length `length` and the other
// selected launches the mode's length. Answers the tracked launch's length afterwards.
int32_t ApplyLengthStep(int32_t folder, song::Addr tracked, int32_t length, LengthMode mode);
// The end of a length drag: with `stretch`, asks and stretches the selected sequences' contents
// from `start_length` to the tracked launch's length. Raises the track-list-changed flag when
// objects on audio tracks changed. True when the contents were stretched.
bool FinishLengthChange(int32_t folder, song::Addr tracked, int32_t start_length, bool stretch);
// The left corner: the starts of the selected launches move by `delta` position units, the ends
// stay.
bool ApplyLeftCorner(int32_t folder, int32_t delta);

// The mute tool on a clicked launch (or note): every selected one gets the opposite of its state.
bool MuteObjectTool(song::Addr event, int32_t folder, bool alert);
// Renames the selected launches: the first `text`, each following one the count on. The number
// renamed.
int RenameSelectedObjects(int32_t folder, const std::string& text);
// " Tracknames To Objects": each selected sequence takes its track's name, else its instrument's;
// a track with neither leaves its objects' names. The number renamed.
int TracknamesToObjects(int32_t folder);
// " Delete redundant audio tracks": where a stereo or left channel's track is followed by the
// next channel's mono or right track, the right halves partnering the first track's split pairs
// are deleted; the left channel turns stereo (centred), the right one stereo when it still plays
// stereo material, else mono, and such a track left empty goes. One undo step of the folder and
// the audio configuration. 0 when nothing was redundant, else 1 + the tracks deleted.
int DeleteRedundantAudioTracks(int32_t folder);

// Divides the selected launches at a song position (multiple: every launch the position
// crosses). The number divided.
int DivideObjectsAt(int32_t folder, int32_t song_position);
// "Convert Regions to Individual Audio Files": one undo step once the user agreed; the files made.
int ConvertRegionsToAudioFiles(int32_t folder);
// "Convert Regions to Individual Regions": one undo step; the events given regions of their own.
int ConvertRegionsToIndividual(int32_t folder);
// The scissors with Ctrl: each selected object the position crosses is cut there and again after
// every further stretch of that length. The number of cuts.
int DivideObjectsMultiple(int32_t folder, int32_t song_position);
// " Split Objects by Locators".
int SplitObjectsByLocators(int32_t folder);

// -1 abort, 0 the global lists stay, 1 they take part (asked unless the root folder shows with
// every event selected).
int GlobalListsQuestion(int32_t folder);
// Moves the launches at or after `position` (a folder position; region launches always, sequence
// launches when selected) by `shift` units; with `global`, the tempo lists and markers too.
void TimeShiftFrom(int32_t folder, int32_t position, int32_t shift, bool global);
// " Insert Time and Move by Locators" and " Snip: Cut Time and Move by Locators". False when
// nothing changed (an empty or reversed locator range, an abort, a refused undo step).
bool InsertTimeCommand(int32_t folder);
bool SnipCommand(int32_t folder);
// " Splice: Insert snipped part at Song Position": the locators move to the song position rounded
// down to the bar (the range kept), then Insert Time, then the clipboard is pasted there.
bool SpliceCommand(int32_t folder);
// " Inside Locators" (outside false) and " Outside Locators": the folder's own events and those of
// the sequences its selected launches launch, by the locators or, with cycle and drop both on, by
// the drop locators. The number of events erased.
int EraseEventsByLocators(int32_t folder, bool outside);
// " Outside Object Borders": the folder's own events (not its launches) go, and in what the
// selected objects launch (and all those launch) the events before a quarter note ahead of bar 1
// and those at or after the sequence's end. The number of events erased.
int EraseOutsideObjectBorders(int32_t folder);
// The same for the sequence an editor shows: a folder as above; a sequence's own events before a
// quarter note ahead of bar 1 and at or after its end go (and those of what it launches). One undo
// step; the number of events erased.
int EraseOutsideSequenceBorders(int32_t sequence);
// " Insert Instrument MIDI settings as Events": the program (with its bank), volume and pan of each
// selected sequence's track instrument go into the sequence a quarter note before bar 1, on the
// instrument's channel, selected. A setting that is off is left out; one already standing before
// the sequence's first note is moved there and takes the value instead of a second one. One undo
// step; the sequences changed.
int InsertInstrumentSettings(int32_t folder);
// " Regions to original Record Position": the selected region launches move to where their audio
// was recorded. One undo step; the launches moved.
int RegionsToRecordPosition(int32_t folder);
// " Move Selected Objects to current track".
int MoveSelectionToCurrentTrack(int32_t folder);
// " Set Locators by Objects": the locators span the selected objects (`rounded`: out to the
// bars; else at least 61,440 units). False with nothing selected.
bool SetLocatorsByObjects(int32_t folder, bool rounded);
// " Snap Objects": each selected object moves to its position snapped to the bar. The number moved.
int SnapSelectedObjects(int32_t folder);
// " Pack Folder": the selected objects become a new folder launched in their place; its unused
// tracks are deleted. The new folder, or -1.
int32_t PackSelectedObjects(int32_t folder);
// " Unpack Folder": other selected objects are deselected after the alert (Cancel ends it); the
// selected folders' launches come out on new tracks, or on the tracks of the same numbers with
// `existing_tracks`; then tracks for overlapped objects after asking. The number unpacked.
int UnpackFolders(int32_t folder, bool existing_tracks);
// " Objects per Tracks" of the merge submenu: the selected objects of each track merge into one,
// track by track from the last. The number of tracks merged.
int MergeObjectsPerTrack(int32_t folder);
// "Turn Loops to Real Copies" and " Turn Loops to Aliases": the events outside the objects'
// borders go first, then each selected looped launch becomes copies (or aliases) of its sequence
// up to where the loop ended. The number of copies made.
int TurnLoopsToCopies(int32_t folder, bool as_aliases);
// " Adjust Tempo using object length && Locators": the tempo in BPM × 10000 that makes the first
// selected object fill the locator range; 0 (nothing changed) for an object of length 0 or an
// empty range.
int64_t AdjustTempoToObject(int32_t folder);
// Masks of " Normalize Sequence Parameters", " Normalize w/o Channel", " Normalize w/o Channel &&
// Delay" and " Fix Quantize" (the song model's apply flags).
constexpr uint32_t kNormalizeAll = 166, kNormalizeWithoutChannel = 6, kNormalizeWithoutChannelDelay = 2,
                   kFixQuantize = 1;
// Writes the selected objects' playback parameters into their events and resets them (one undo
// step); the parameter box gathers again. The number of events changed, -1 when nothing ran.
int NormalizeSequenceParameters(int32_t folder, uint32_t mask);
// " Set Optimal Object Sizes": each selected sequence's length becomes the end of its contents
// rounded up to the bar (or to the signature's denominator), at least one bar (one beat). The
// number of sequences whose length changed.
int SetOptimalObjectSizes(int32_t folder, bool by_denominator);
// Selected region launches that are muted, not on audio tracks or on protected tracks are
// deselected (one alert for the protected ones). The number deselected.
int DeselectProtectedAudioLaunches(int32_t folder, bool quiet);
// With two or more selected audio region launches, the audio merge mixes them; when it fails or
// is declined every audio launch of the folder is deselected. 1 when it replaced them, -1 when
// it did not, 0 when there was nothing for it.
int AudioMergeSelected(int32_t folder);
// The arrange's merge (" Objects", "Digital Mixdown", the glue tool): the audio merge of the
// selected audio launches, then the selected sequences merged into one, one undo step.
int MergeSelectedObjects(int32_t folder);

// The " Alias" submenu, each on the selected launches of `folder` under one undo step (the
// selections alone take none). " M&ake" (copy_folder false) and " Make but Copy Folder": aliases
// of the selected objects at the song position on the current track; the number made.
int MakeAliasCommand(int32_t folder, bool copy_folder);
// " &Reassign": the selected aliases play the selected object that is no alias instead.
int ReassignAliasCommand(int32_t folder);
// " Turn to Rea&l Copy": each selected alias gets a copy of its original's events.
int TurnAliasToRealCopyCommand(int32_t folder);
// " Select Original": the originals of the selected aliases are selected wherever they are.
int FindAliasOriginalCommand(int32_t folder);
// Modes: 0 " Select All Aliases of Object", 1 " Select All Orphan Aliases", 2 " Delete All Orphan
// Aliases" (an orphan's original is gone or lies in the trash). The number found.
int AliasSelectionCommand(int32_t folder, int mode);
// Whether the folder holds a selected launch, and a selected launch of an alias; the Alias and
// Object items are grey without.
bool HasSelectedObject(int32_t folder);
// A selected audio region launch in the folder.
bool HasSelectedRegionLaunch(int32_t folder);
bool HasSelectedAlias(int32_t folder);
// Modes of OverlapTieCommand, the item's argument.
enum OverlapMode {
    kRemoveOverlaps = 0,    // " &Remove Overlaps": a selected object that overlaps the next ends at it
    kSelectOverlapped = 1,  // the overlapping objects become the selection
    kTieByLength = 2,       // " Tie Objects by Length Change": each ends where the next begins
    kTieByPosition = 3,     // " Tie Objects by Position Change": the next moves to the end
    kReplaceOverlapped = 4, // " Replace Overlapped Objects": the selected replaces what it covers
};
// The overlap commands on the folder's objects, one track at a time; the result of the song
// model's neighbour walk (the count for kSelectOverlapped), -1 when nothing ran.
int OverlapTieCommand(int32_t folder, int mode);
// " Tie Sequences within Locators": the gaps between the selected objects of each track inside
// the locators close, none grows past the right locator.
int TieSequencesWithinLocators(int32_t folder);
// " Duplicates" of " Erase MIDI Events": the doubled events in what the selected objects play
// (through folders). The number erased, -1 when nothing ran.
int EraseDuplicateEvents(int32_t folder);
// "Signature and Key": " Copy All to Clipboard" (paste false) copies every signature and key
// event of the song, leaving their selection as it was; " Paste All from Clipboard" replaces the
// song's signatures and keys with the clipboard's (one undo step). False when nothing moved.
bool SignatureKeyClipboardCommand(bool paste);
// Whether the item can run: the song has signature or key events, or the clipboard holds them.
bool SignatureKeyClipboardEnabled(bool paste);

} // namespace mizar::editors
