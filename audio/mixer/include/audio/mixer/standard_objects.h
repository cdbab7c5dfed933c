#pragma once
// The standard environment audio objects of a driver family, and what they leave for a new root
// folder's audio tracks (the song model's prepared audio tracks).
namespace mizar::audio {

constexpr int kStandardAudioTracks = 8;

// Creates, in the current song, the family's group object " Audio" and its track objects
// " Audio 1" to " Audio 8" (environment type 17), and prepares them as the root folder's audio
// tracks: their count, the first track object, the stride between objects, no second group.
// Answers the number of objects made.
int AudioCreateStandardObjects(int family);

} // namespace mizar::audio
