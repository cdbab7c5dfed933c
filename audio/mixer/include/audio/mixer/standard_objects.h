#pragma once
// The standard environment audio objects of a new song, one strip per channel of the running
// driver family, and what they leave for a new root folder's audio tracks (the song model's
// prepared audio tracks).
#include <cstdint>
#include <string>

namespace mizar::audio {

struct AudioDriverSlot;

constexpr int kStandardAudioTracks = 8;
constexpr int kStandardAuxMax = 2, kStandardBusMax = 16;
constexpr int32_t kStandardObjectLeft = 7, kStandardObjectStep = 60, kStandardGroupGap = 18;
constexpr int32_t kStandardObjectTop = 24, kStandardObjectWidth = 61;

// Creates, in the current song on environment layer `layer`, the group object " Audio" and one
// object per channel of the current driver family (family 3 when its driver exists): tracks
// " Audio 1" ..., software instruments " AudioInst  1" ..., the DSP card's input channels, at most
// two aux, at most 16 busses, the present output pairs and " Master Volume", left to right from
// x = 7. The first tracks (at most 8 unless the family is 3) and instruments become the root
// folder's audio tracks. Without a running driver the chain's first slot stands in.
// A failed creation ends only its group. Answers the number of objects made.
int AudioCreateStandardObjects(int layer);
// The family's first channel number of a kind index (0 track ... 6 master, 8 and up the stereo
// kinds, 12 the output pairs): the channels of the kinds below it, an aux kind with channels
// counting 2 and the stereo aux kind 1.
int32_t AudioChannelFirstIndex(const AudioDriverSlot* slot, int kind_index);
// Gives audio object n of the current song its channel: the family of the other audio objects on
// its layer (the standard family when there are none), channel one above their highest in that
// family. When that channel is a mono Track the object takes the family and MIDI channel
// (track index mod 16); otherwise its channel becomes 0 (off). Answers the channel given.
int32_t AudioObjectNewChannel(int32_t n);
// Appends n + 1, behind a blank when it has one digit and the name ends in neither '(' nor '-'.
std::string AppendObjectNumber(const std::string& name, int n);

} // namespace mizar::audio
