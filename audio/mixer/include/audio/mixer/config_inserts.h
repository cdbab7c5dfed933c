#pragma once
// The running inserts of the drivers and their stored records in the song's audio configuration.
// GUI thread.

namespace mizar::audio::config {

// Lets the drivers' inserts find and resize their stored records (AudioConfigInstall calls it).
void AudioConfigInsertServicesInstall();
// Every running insert copies its settings (parameters, program, chunk, setting name) into its
// record of the current song's configuration, before the song is written. Answers the inserts.
int AudioConfigStoreInserts();

} // namespace mizar::audio::config
