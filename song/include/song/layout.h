#pragma once
// Byte layout of a song arena: the SongHeader's named offsets, the boundary slots that delimit the
// object tables, the SequenceHeader, the FolderTrackRecord and the EventUnit. Every record here is
// a little-endian byte image inside the arena (the song file is that image), so code reads and
// writes them only through platform/core/byteorder.h.
#include <cstdint>

namespace mizar::song {

// SongHeader fields.
namespace hdr {
constexpr uint32_t kMagicValue = 0xABC04713u;
constexpr uint16_t kCurrentVersion = 1303;
constexpr uint16_t kSlotCountValue = 36;

constexpr uint32_t kMagic = 0;
constexpr uint32_t kVersion = 4;
constexpr uint32_t kScoreLevel = 6;
constexpr uint32_t kAudioLevel = 8;
constexpr uint32_t kSlotCount = 10;
constexpr uint32_t kRelocationBase = 12;
constexpr uint32_t kRootFolder = 16;
constexpr uint32_t kCachedEnvTable = 22;
constexpr uint32_t kCachedSeqTable = 26;
constexpr uint32_t kRecvec = 30;
constexpr uint32_t kEndOfBlock = 34;
constexpr uint32_t kSongPosition = 38;
constexpr uint32_t kPlayStart = 42;
constexpr uint32_t kLockByte = 46;
constexpr uint32_t kHiddenFolder = 62;
constexpr uint32_t kTopSequence = 66;
constexpr uint32_t kCachedInstrument = 122;
constexpr uint32_t kExportFlags = 228;
constexpr uint32_t kSongEnd = 250;
constexpr uint32_t kLeftLocator = 258;
constexpr uint32_t kRightLocator = 262;
constexpr uint32_t kPunchIn = 266;
constexpr uint32_t kPunchOut = 270;
constexpr uint32_t kSongStart = 274;
constexpr uint32_t kTempo = 282;
constexpr uint32_t kCurrentFolder = 290;
constexpr uint32_t kCurrentTrack = 292;
constexpr uint32_t kLastEditedSequence = 314;
constexpr uint32_t kCachedRecordPosition = 412;
constexpr uint32_t kUndoSequence = 1880;
constexpr uint32_t kRepairFlags = 1884;
constexpr uint32_t kSlots = 1888; // 36 boundary slots
constexpr uint32_t kLastTableSlot = 2020;
constexpr uint32_t kNullSlot = 2024; // the null object
constexpr uint32_t kPseqSlot = 2028; // the record sequence
constexpr uint32_t kSize = 2032;
} // namespace hdr

// The object tables, named by the header offset of their boundary slot.
enum Table : uint32_t {
    kTableWindows = 1888,
    kTableSignatures = 1892,
    kTableScoreA = 1896,
    kTableTempo = 1900,
    kTableScoreB = 1904,
    kTableTextBlocks = 1912,
    kTableMarkers = 1916,
    kTableTransforms = 1928,
    kTableAudioFiles = 1932,
    kTableScoreStyles = 1936,
    kTableScoreObjects = 1944,
    kTableEditorData = 1948,
    kTableScoreFormats = 1952,
    kTableEnvironment = 1968,
    kTableGlobalTracks = 1976,
    kTableSequences = 1980,
    kTableUndo = 2000,
};
constexpr bool IsTableSlot(uint32_t table) {
    return table >= hdr::kSlots && table <= hdr::kLastTableSlot && (table - hdr::kSlots) % 4 == 0;
}

// First words of objects.
constexpr int16_t kLargeObjectMark = -4711; // the u32 at +4 holds the size
constexpr uint32_t kLargeObjectSize = 32768;
constexpr uint16_t kAudioEntrySizedByAudio = 0x8000;

// SequenceHeader (178 bytes) and its fields.
namespace seq {
constexpr uint32_t kSize = 178; // MSEQ
constexpr uint32_t kOldSize = 148;
constexpr uint32_t kEmptySize = 184; // header and end unit
constexpr uint32_t kSevstart = 0;
constexpr uint32_t kLayoutFlags = 2; // bit 6: 178-byte layout
constexpr uint32_t kFlags = 32;
constexpr uint32_t kTrackAreaSize = 34;
constexpr uint32_t kValue36 = 36;
constexpr uint32_t kTrackRecordSize = 38;
constexpr uint32_t kName = 44;
constexpr uint32_t kNameSize = 32;
constexpr uint32_t kLength = 80;
constexpr uint32_t kFolderByte = 86; // bit 1: folder
constexpr uint32_t kParam90 = 90;
constexpr uint32_t kDisplayWord = 92; // the score's display quantize and interpretation word
constexpr uint32_t kParam94 = 94;     // the score style of the sequence
constexpr uint32_t kLaunchMirror96 = 96;
constexpr uint32_t kLoopByte = 97;
constexpr uint32_t kDelay = 100;
constexpr uint32_t kParam103 = 103;
constexpr uint32_t kAliasOriginal = 112;
constexpr uint32_t kTable110 = 110;
constexpr uint32_t kTable111 = 111;
constexpr uint32_t kTrackObject = 154;
constexpr uint32_t kTrackNumber = 160; // minus the track number in the parent
constexpr uint32_t kUseCounter = 162;
constexpr uint32_t kParent = 164;
constexpr uint32_t kOffset = 168;

constexpr uint8_t kFolderBit = 0x02;
constexpr int32_t kDefaultLength = 61440; // one bar of 4/4
constexpr int32_t kMaxLength = 0x7d3e0000;
} // namespace seq

// FolderTrackRecord (20 bytes), track n (from 1) at header + 158 + 20n.
namespace trk {
constexpr uint32_t kSize = 20;
constexpr uint32_t kKind = 0;
constexpr uint32_t kSetting = 1;
constexpr uint32_t kFlags2 = 2;
constexpr uint32_t kFlags3 = 3;
constexpr uint32_t kWord4 = 4;
constexpr uint32_t kObject = 6;
constexpr uint32_t kWord10 = 10;
} // namespace trk

// EventUnit (6 bytes): i32 position << 8 | status, data 2, data 1 with the selected bit.
namespace ev {
constexpr uint32_t kUnit = 6;
constexpr uint32_t kEndThreshold = 0x7f000000u; // any word at or above ends a list
constexpr uint32_t kEndWritten = 0x7ffffff1u;   // end unit this subsystem writes
constexpr uint32_t kEndCleared = 0x7fffffffu;   // end unit of clearrec and the static list
constexpr uint32_t kContinuation = 0x80000000u;
constexpr uint32_t kNotePlaceholder = 0x80000081u;
constexpr uint32_t kLoopUnlimited = 0x81000000u;
constexpr uint32_t kDefaultLaunchUnit3 = 0x86060000u;
constexpr uint8_t kSelected = 0x80;
constexpr int32_t kMinPosition = 0xf0000;
constexpr int32_t kMaxPosition = 0x7ef10000;
constexpr int32_t kBar1 = 0x960000;
constexpr uint8_t kStatusDeleted = 0x00;
constexpr uint8_t kStatusCycle = 0x10;
constexpr uint8_t kStatusText = 0x12;
constexpr uint8_t kStatusLaunch = 0x20;
constexpr uint8_t kStatusRegionLaunch = 0x24;
// Bytes 27 and 33 of a region launch in the crossfade format (36 bytes with its fade fields).
constexpr uint8_t kRegionFadeMark = 188;
constexpr uint8_t kStatusOwn = 0x70;
} // namespace ev

} // namespace mizar::song
