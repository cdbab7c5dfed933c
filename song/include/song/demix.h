#pragma once
// Demixing: the events of a launched sequence are split by MIDI channel or by note pitch into new
// sequences, each launched in place on a track of its own. GUI thread only.
#include "song/arena.h"

#include <cstdint>

namespace mizar::song {

constexpr const char* kDemixSuffix = "*Demixed 88";

struct DemixState {
    bool by_pitch = false; // else by MIDI channel
    // The track of `folder` whose instrument plays channel v (from 0), 0 for none; the arrange
    // window installs it.
    int (*find_track_by_channel)(int32_t folder, int v) = nullptr;
};
DemixState& Demix();

// Demixes one launch of `folder`; answers the launch's track word.
int32_t DemixLaunch(Addr launch, int32_t folder);
// Every selected sequence launch of `folder`, each sequence once; a launch left empty goes.
void DemixSelectedLaunches(int32_t folder);

} // namespace mizar::song
