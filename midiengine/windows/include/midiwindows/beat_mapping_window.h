#pragma once
// The Beat Mapping window: the beats of the program's beat map, each with where it really
// sounds, the bar it is mapped to and the tempo up to the next beat; "Beat at Song Position"
// gives a beat where the song stands (a quarter after the one before), "Clear" starts the map
// afresh. The tempo list's Options menu opens it. GUI thread only.
#include <string>
#include <vector>

namespace mizar::midiwin {

void* OpenBeatMappingWindow();
void CloseBeatMappingWindow();
// The rows the window lists: place, mapped position and tempo texts, beat by beat.
std::vector<std::vector<std::string>> BeatMappingRows();
// The window's buttons: the refusal code of the beat (0 when it was added), and the clear.
int BeatMappingTapAtSongPosition();
void BeatMappingClear();
// The open window as a PNG file (tests, screenshots); false when it is not open.
bool SaveBeatMappingPicture(const std::string& path);

} // namespace mizar::midiwin
