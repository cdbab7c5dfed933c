/*
 * Turns numeric engine and driver error codes into message text. A lookup walks a constant table
 * from top to bottom and hands back the text of the matching row, or null when there is none. The
 * table is never modified, so lookups can come in any order.
 */
#include "audio/engine/engine_errors.h"

namespace mizar::audio {
namespace {

struct ErrorText {
    int32_t code;
    const char* text;
};

// The codes are unique, so row order does not affect the result and a new row may go anywhere.
// Some texts contain '|' characters; the lookup returns them unchanged.
constexpr ErrorText kErrorTexts[] = {
    {-108, "Not enough memory"},
    {-10000, "Playlist is too dense."},
    {-10001, "Disk is too slow. (Prepare)"},
    {-10002, "Disk is too slow. (Write)"},
    {-10003, "Disk is too slow. (Read)"},
    {-10004, "Disk is too slow. (Record)"},
    {-10005, "Disk is too slow. (Record)"},
    {-10006, "Disk is too slow. (Bounce)"},
    {-10007, "Disk is too slow. (Bounce)"},
    {-10008, "Disk is too slow or|System Overload."},
    {-10009, "Disk is too slow or|System Overload."},
    {-10010, "Disk is too slow or|System Overload."},
    {-10011, "System Overload.|The audio engine was not able to|process all required data in time."},
    {-10012, "Too many interrupts."},
    {-10013, "File I/O Thread still busy."},
    {-10014, "Too much automation or automation too dense.|(Automation event pool is empty)."},
    {-10016, "Driver returned zero outputs."},
    {-10021, "Invalid Input Setting."},
    {-10108, "Not enough memory to open plug in."},
    {-10109, "Resource not found."},
    {-10192, "DigiSystemINIT not found."},
    {-10193, "\"DirectIO.dll\" or|\"DirectIOLink.dll\" not found."},
    {-10194, "Entry point in DLL not found."},
    {-10195, "No Dispatch-Table."},
    {-10196, "This version of \"DirectIOLink.dll\" does not match."},
    {-10201, "No Driver selected."},
    {-10202, "Selected Driver not found."},
    {-10204, "Hardware already in use."},
    {-10304, "Can't open the input device.|Recording is disabled."},
    {-10400, "Klangdeck not found."},
    {-10401, "Pre-Start failed."},
    {-10402, "Pre-Start missing."},
    {-10403, "Start failed."},
    {-10404, "Stop failed."},
    {-10405, "Post-Stop failed."},
    {-10406, "Varipitch value out range."},
    {-10701, "Feature not supported."},
    {-10702, "Hardware not found."},
    {-10703, "Hardware failure."},
    {-10704, "Hardware is busy."},
    {-10705, "System Overload.|(KAPI driver message)."},
    {-10706, "Parameter out of range."},
    {-10710, "Wrong KAPI version."},
    {-10711, "Unequal or non-constant I/O buffer size."},
    {-10712, "Pre-Start missing."},
    {-10713, "Varipitch value out range."},
    {-10801, "Drum Kit not found"},
};

} // namespace

// The result points at a string literal, so it stays valid for the whole run and must not be
// freed. For example, -10012 gives "Too many interrupts.", while -10015 has no row and gives null.
const char* NativeDriverErrorText(int32_t code) {
    for (const ErrorText& e : kErrorTexts)
        if (e.code == code) return e.text;
    // Null means the code is not in this table, so callers must test the result before using it as
    // a string.
    return nullptr;
}

} // namespace mizar::audio
