#pragma once
// Byte-order conversion of songs written by the big-endian versions of the program: the whole
// image is converted in place, record by record, driven by swap templates (byte strings listing a
// record's fields by width). Every swap stays inside the current song's block, whatever a damaged
// offset or count in the image says. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "song/arena.h"

namespace mizar::song::file {

// Elementary swap types.
enum SwapType : uint8_t {
    kSwapKeep1 = 3,
    kSwapKeep2 = 4,
    kSwapKeep3 = 5,
    kSwapKeep4 = 6,
    kSwap32 = 7,
    kSwap32x2 = 8,
    kSwap32x3 = 9,
    kSwap32x4 = 10,
    kSwap16 = 11,
    kSwap16x2 = 12,
    kSwap16x3 = 13,
    kSwap16x4 = 14,
    kSwapEvent = 15,
    kSwapLimitOffset = 16,
};

// The conversion state: the limit beyond which a field is swapped back, the start of the record
// a type-16 field refers to, the block's bounds, and the signature mode of event lists.
struct SwapState {
    uint8_t* limit = nullptr; // null: unlimited
    uint8_t* record = nullptr;
    uint8_t* block_begin = nullptr;
    uint8_t* block_end = nullptr; // fields beyond the block are left alone
    bool signature_mode = false;
    int unknown_types = 0;
    bool text_warning = false;
};
SwapState& Swapping();

// Templates from the written notation ("d w4 b1x64 ..."): code 1 type count, code 2 type and a
// 16-bit big-endian count, a single type, ended by 0.
std::vector<uint8_t> CompileSwapTemplate(const char* notation);
// Bytes a template covers.
uint32_t SwapTemplateLength(const uint8_t* tmpl);

// Native-pointer forms (the interchange library's entries): each answers the position after.
uint8_t* SwapByType(uint8_t* p, int type);
uint8_t* SwapRepeat(uint8_t* p, int type, int count);
uint8_t* SwapByTemplate(uint8_t* p, const uint8_t* tmpl);
uint8_t* SwapByTemplateLimited(uint8_t* p, const uint8_t* tmpl, uint8_t* limit);
void SwapEventList(uint8_t* list);

// Arena forms over the current song.
void SwapSequenceWhole(Addr sequence, bool old_layout);
void SwapEnvironmentObject(Addr slot, Addr first_object, bool check, bool old_layout);
void SwapTableObjects(uint32_t table, uint32_t kinds, bool old_layout);

// Converts the current song (first word 0x1347C0AB, `image_size` bytes of image) in place: the 4.x
// layout for stored versions below 1300, else the current one. 0, or 1 when the header is damaged.
int ConvertSwappedSong(uint32_t& image_size);

// The named templates, for tests and the interchange library.
enum class SwapRecord {
    HeaderHalf,
    Sequence,
    Track,
    ExtensionHead,
    ExtensionEntry,
    EnvHead,
    TransformPart,
    MacroHead,
    Type9Entry,
    Type0Tail,
    UndoStep,
    UndoStepFurther,
    AudioRegion,
    AudioSubRecord,
    Table1888,
    Kind32,
    Kind4Head,
    Kind8,
    Kind8Entry,
    Kind16,
    TextBlock,
    Object12,
};
const std::vector<uint8_t>& SwapTemplateOf(SwapRecord record, bool old_layout);
// Body template of an environment object type (0 to 26); empty when the type has none.
const std::vector<uint8_t>& EnvBodyTemplate(int type);

} // namespace mizar::song::file
