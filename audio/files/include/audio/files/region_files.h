#pragma once
// Region events of the arrange turned into audio files of their own: every selected event's
// region is written as a new file (both halves of a split pair), added to the pool, and the
// events point at the new files. New names never replace a file that exists. GUI thread; the
// caller's `prepare` makes the undo step.
#include <cstdint>
#include <functional>
#include <string>

#include "app/platform/file_layer.h"
#include "song/arena.h"

namespace mizar::audio::files {

constexpr const char* kAlertNoRegionSelected = "[1][No audio region selected!][Ok]";
constexpr const char* kAlertRegionFilesToCreate =
    "[2][% audio file(s) to be|created. This requires|& of disk space.][Create|Cancel]";
constexpr const char* kAlertRegionFilesWhere =
    "[1][The new file(s) are saved to|the original file location.|The file(s) can be saved to a|"
    "different, new location chosen|in following fileselector.][Cancel|Original|New]";

constexpr const char* kAlertAddFilesToPool = "[1][Add audio file(s)|to list of Audio Window?][No|Add]";

struct RegionFilesHooks {
    // The folder chosen for "New" (`count` files to save); false when cancelled. Unset: the file
    // selector titled "Save Regions".
    std::function<bool(app::FileSpec* folder, int32_t count)> ask_folder;
    // "Convert Regions to Individual Regions": every selected region event whose region another event
    // of the folder also plays gets a copy of the region of its own (a split pair's partner event the
    // partner's copy); when only selected events share a region the first keeps it. The count.
    int32_t ConvertRegionsToIndividualRegions(int32_t folder);

    // The audio window's "Save Region(s) As...": the folder and name (the default given), and the
    // type (0 the file's own, 1 WAVE, 2 AIFF); false when cancelled. Unset: the save dialog.
    std::function<bool(app::FileSpec* spec, int32_t* type_index, const std::string& title)> ask_save;
};
RegionFilesHooks& RegionFiles();

// Points the region event at region 0 of the file, which takes the old region's anchor. 1, or 0
// for no such event or file.
int32_t SetEventAudioFile(song::Addr event, int32_t file_id);
// "Convert Regions to Individual Audio Files" over the folder's selected region events: the files
// made, 0 when nothing was selected or the user stopped, or the error that ended it. `prepare`
// runs once the user agreed, before anything changes (the undo step); false stops.
int32_t ConvertRegionsToFiles(int32_t folder, const std::function<bool()>& prepare = {});

// "Convert Regions to Individual Regions": every selected region event whose region another event
// of the folder also plays gets a copy of the region of its own (a split pair's partner event the
// partner's copy); when only selected events share a region the first keeps it. The count.
int32_t ConvertRegionsToIndividualRegions(int32_t folder);

// The audio window's "Save Region(s) As...": every selected region of the pool (a split pair's
// halves together) written as a file of its own, optionally added to the pool. The files
// written, 0 when nothing was selected or the user stopped, or the error that ended it.
int32_t SaveSelectedRegions();

} // namespace mizar::audio::files
