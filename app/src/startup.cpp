#include "app/startup.h"
#include "midiengine/engine_notices.h"
#include "midiengine/tempo_taps.h"
#include "midiwindows/metronome_window.h"
#include "midiwindows/performance_meters.h"
#include "midiwindows/song_settings_window.h"
#include "midiwindows/sync_windows.h"
#include "midiwindows/transport_window.h"

#include "app/documents.h"
#include "app/help_menu.h"
#include "app/menus.h"
#include "app/mouse_input.h"
#include "audio/mixer/automation_channels.h"
#include "audio/mixer/standard_objects.h"
#include "audio/mixer/windows/channel_strip.h"
#include "audio/mixer/windows/config_song_copy.h"
#include "audio/mixer/windows/sync_window.h"
#include "editors/arrange_hyper_draw.h"
#include "editors/arrange_window.h"
#include "editors/audio_process_window.h"
#include "editors/automation_menus.h"
#include "editors/editor_clear.h"
#include "editors/editor_edit_menu.h"
#include "editors/editor_key_commands.h"
#include "editors/editor_select_steps.h"
#include "editors/editor_shared_commands.h"
#include "editors/hyper_editor_window.h"
#include "editors/matrix_window.h"
#include "editors/place_audio.h"
#include "editors/step_input_keyboard.h"
#include "editors/surface_services.h"
#include "editors/track_list.h"
#include "editors/track_mixer_window.h"
#include "editors/track_protection.h"
#include "environment/automation.h"
#include "environment/env_multi.h"
#include "environment/track_mixer.h"
#include "platform/core/byteorder.h"

#include "app/alert_box.h"
#include "app/audio_sync_link.h"
#include "app/audio_transport_link.h"
#include "app/bounce_window.h"
#include "app/cursors.h"
#include "app/documents.h"
#include "app/file_selector_dialog.h"
#include "app/frame_window.h"
#include "app/input_services.h"
#include "app/main_loop.h"
#include "app/omf_export_window.h"
#include "app/platform/alert.h"
#include "app/platform/deferred_calls.h"
#include "app/platform/error_reports.h"
#include "app/platform/file_layer.h"
#include "app/platform/file_selector.h"
#include "app/platform/gdi.h"
#include "app/platform/handles.h"
#include "app/platform/main_loop_state.h"
#include "app/platform/preference_readers.h"
#include "app/platform/preferences_page.h"
#include "app/platform/startup_status.h"
#include "app/platform/text_fonts.h"
#include "app/platform/texts.h"
#include "app/printing.h"
#include "app/program_name_links.h"
#include "app/record_path_window.h"
#include "app/shell_services.h"
#include "app/song_conversion_links.h"
#include "app/song_rate_codes.h"
#include "app/splash.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/audio_idle.h"
#include "audio/engine/audio_prefs.h"
#include "audio/engine/chain_services.h"
#include "audio/engine/directio_driver.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/insert_traffic.h"
#include "audio/engine/kapi_driver.h"
#include "audio/engine/pci_card_driver.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/playback/bounce.h"
#include "audio/engine/playback/insert_automation.h"
#include "audio/engine/playback/mixdown.h"
#include "audio/engine/playback/organize.h"
#include "audio/engine/playback/prelisten.h"
#include "audio/engine/playback/preview_link.h"
#include "audio/engine/playback/recording.h"
#include "audio/engine/playback/scrub.h"
#include "audio/engine/prefs_check.h"
#include "audio/engine/startup.h"
#include "audio/files/audio_preview.h"
#include "audio/files/audio_window_commands.h"
#include "audio/files/background_jobs.h"
#include "audio/files/factory_params.h"
#include "audio/files/file_info.h"
#include "audio/files/file_read_cache.h"
#include "audio/files/pool_keys.h"
#include "audio/files/pool_lifecycle.h"
#include "audio/files/pool_undo.h"
#include "audio/files/sample_editor_session.h"
#include "audio/files/sample_process.h"
#include "audio/files/wave_player.h"
#include "audio/files/wave_slot.h"
#include "audio/files/windows/audio_window.h"
#include "audio/files/windows/sample_editor_window.h"
#include "audio/files/windows/wave_player_window.h"
#include "audio/mixer/click_settings.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/insert_slots.h"
#include "audio/mixer/midi_strip.h"
#include "audio/mixer/plugins/registry.h"
#include "audio/mixer/solo.h"
#include "audio/mixer/strip_surface.h"
#include "audio/mixer/vst/vst_editor.h"
#include "audio/mixer/vst/vst_plugins.h"
#include "audio/mixer/vst/vst_wrapper.h"
#include "audio/mixer/windows/calibration_window.h"
#include "audio/mixer/windows/config_menu.h"
#include "audio/mixer/windows/environment_strips.h"
#include "audio/mixer/windows/plugin_window.h"
#include "audio/mixer/windows/progress_window.h"
#include "audio/mixer/windows/wait_cursor_display.h"
#include "editors/arrange_objects.h"
#include "editors/arrange_window.h"
#include "editors/editor_contents.h"
#include "editors/environment_window.h"
#include "editors/event_list_window.h"
#include "editors/marker_text_window.h"
#include "editors/movie.h"
#include "editors/multi_instrument_window.h"
#include "editors/skin_settings.h"
#include "editors/track_mixer_window.h"
#include "editors/track_protection.h"
#include "editors/video_window.h"
#include "environment/env_objects.h"
#include "environment/mixer_parameter.h"
#include "graphics/builtin_items.h"
#include "graphics/engine.h"
#include "graphics/timers.h"
#include "hardware/ds2416/ds2416_driver.h"
#include "hardware/ds2416/ds2416_settings.h"
#include "hardware/surface/assignments.h"
#include "hardware/surface/files.h"
#include "hardware/surface/transfer.h"
#include "hardware/surface_host.h"
#include "hardware/vs/vs_device.h"
#include "hardware/windows/device_window_view.h"
#include "midiengine/engine_clock.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/midi_file_views.h"
#include "midiengine/midi_message.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/song_link.h"
#include "midiengine/transport.h"
#include "midifunctions/grooves.h"
#include "midifunctions/librarian_link.h"
#include "midifunctions/multi_instrument.h"
#include "midifunctions/smf_import.h"
#include "midifunctions/song_text_services.h"
#include "platform/core/clock.h"
#include "platform/core/instance_lock.h"
#include "platform/core/paths.h"
#include "platform/gui/application.h"
#include "platform/gui/colour_dialog.h"
#include "platform/gui/cursor.h"
#include "platform/gui/file_dialog.h"
#include "platform/gui/plain_window.h"
#include "platform/vendor/kapi/kapi.h"
#include "plugins/effects/frame.h"
#include "plugins/instruments/frontends/register.h"
#include "plugins/instruments/mono_synth_plugin.h"
#include "plugins/instruments/poly_synth_panel.h"
#include "plugins/instruments/small_synths.h"
#include "plugins/instruments/vocoder_synth_plugin.h"
#include "sampler/convert/convert.h"
#include "sampler/instrument_folder.h"
#include "sampler/plugin/sampler_plugin.h"
#include "sampler/rex_support.h"
#include "sampler/sampler_prefs.h"
#include "sampler/sampler_state.h"
#include "sampler/windows/instrument_editor_window.h"
#include "sampler/windows/sampler_windows.h"
#include "score/draw/score_view.h"
#include "score/layout/attributes.h"
#include "score/layout/signatures.h"
#include "score/layout/xmap.h"
#include "score/page/page_view.h"
#include "score/score_fonts.h"
#include "score/score_print.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "score/text/text_styles.h"
#include "score/window/instrument_set_window.h"
#include "score/window/score_colors.h"
#include "score/window/score_handles.h"
#include "score/window/score_palettes.h"
#include "score/window/score_parameter_box.h"
#include "score/window/score_styles_window.h"
#include "score/window/score_version.h"
#include "score/window/text_styles_window.h"
#include "song/arena.h"
#include "song/engine_link.h"
#include "song/file/services.h"
#include "song/file/tempo.h"
#include "song/lock.h"
#include "song/markers.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/song_position.h"
#include "viewengine/catch_switch.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/default_setup.h"
#include "viewengine/draw/surface_device.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/event_fields.h"
#include "viewengine/key_commands.h"
#include "viewengine/key_names.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/preferences.h"
#include "viewengine/preferences_window.h"
#include "viewengine/rich_text.h"
#include "viewengine/screensets.h"
#include "viewengine/undo.h"
#include "viewengine/value_editing.h"

#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mizar::app {

bool& TerminationPending() {
    static bool pending = false;
    return pending;
}
namespace {

constexpr int kHandleBlocksAtStart = 3;
constexpr uint32_t kFileImageIdBase = 0x10000000u;
constexpr const char* kGraphicsFolderName = "MizarObsidianGraphic2";
constexpr const char* kImageCacheName = "MizarImages";
constexpr const char* kGroovesFolderName = "GROOVES";

// Plug-ins installed in a "VstPlugIns" folder beside the program are scanned there; without one
// the folder is the user's (the program never makes one in its own folder).
void use_vst_folder_beside_program() {
    const std::string beside = platform::ProgramDirectory() + "VstPlugIns";
    struct stat st {};
    if (stat(beside.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) audio::hosting::VstPluginsSetFolder(beside);
}

void fill_document_tables() {
    ShellGlobals& shell = Shell();
    shell.documentTypes = {kTypeSong, kTypeMidiFile, FourCC('Q', 'X', '4', 'F'), FourCC('F', 'L', 'A', 'B')};
    InstallSongDocuments();
}

// The record buttons of audio tracks arm their channels: the object asked last names the family.
int g_arm_family = audio::kFamilyAsio;

// The librarian link's requests reach the transport, the ports and the windows through these.
void install_librarian_link() {
    midifunctions::LinkHooks& h = midifunctions::LibrarianLinkHooks();
    h.locate = [](int32_t position, int32_t) { midi::LocateSongPosition(position, 0); };
    h.stop = [] { app::PostDeferredCall([](intptr_t, intptr_t, intptr_t) { midi::TransportStop(0); }); };
    h.record = [] { app::PostDeferredCall([](intptr_t, intptr_t, intptr_t) { midi::TransportRecord(0); }); };
    h.send_bytes = [](uint32_t destination, uint32_t second, const uint8_t* bytes, uint32_t count) {
        (void)second;
        midi::MidiSendBytes(destination, int32_t(count), 0, bytes);
    };
    h.output_name = [](int port) {
        char name[64] = {};
        return midi::MidiOutPortName(name, sizeof name, port) ? std::string(name) : std::string();
    };
    h.input_name = [](int port) { return midi::MidiInPortName(port); };
    h.post_refresh = [] { view::PostMsg(522); };
    h.select_thru_instrument = midi::SelectTrackInstrument;
    h.play_sound = PlayResourceSound;
    h.input_byte = midi::InputByteRead;
    h.position_text = [](int32_t position) { return view::FormatPositionText(position); };
    // "Save used Sound Programs using PatchRoamer/Haven" asks the partners; a loaded song is told.
    view::SetCommandHandler(
        512,
        [](int a) -> int {
            if (a & 0x300) return (a & 0x100) ? 1 : 0;
            return midifunctions::LinkOpenLibrarian() != 0;
        },
        0);
    song::file::FileServices().link_song_loaded = [] { midifunctions::LinkSongLoaded(); };
}

void poll_librarian_link(gui::HWND, uint32_t, uintptr_t, uint32_t) {
    midifunctions::LinkPoll();
}

void install_audio_track_arming() {
    editors::TrackArmHooks& arm = editors::TrackProtection().hooks;
    arm.audio_channel_of = [](int32_t object) -> int {
        song::SongArena* s = song::CurrentSong();
        const song::Addr a = song::EnvObjectByNumber(object);
        if (!s || !a || a == song::NullObject(s) || !s->contains(a + 150)) return -1;
        const uint8_t* o = s->ptr(a);
        const int32_t channel = audio::config::AudioObjectChannelIndex(o);
        if (channel < 0) return -1;
        g_arm_family = o[147];
        return int(channel);
    };
    arm.audio_arm_state = [](int channel) { return audio::AudioTrackArmState(g_arm_family, channel); };
    arm.toggle_audio_arm = [](int channel) { audio::AudioTrackArmToggle(g_arm_family, channel); };
    audio::config::StripRecordHooks& strip = audio::config::StripRecordHooksOf();
    strip.arm_state = audio::AudioTrackArmState;
    strip.arm_toggle = [](int family, int channel, int partner) {
        const bool full = audio::AudioTrackArmState(family, channel) > 0 &&
                          (partner < 0 || audio::AudioTrackArmState(family, partner) > 0);
        return audio::AudioTrackArm(family, channel, partner, !full, false);
    };
    strip.disarm = [](int family, int channel, int partner) {
        return audio::AudioTrackArm(family, channel, partner, false, false);
    };
    // Other channels' record buttons bounce them; punch on the fly changes a track's label.
    strip.bounce = [](audio::AudioChannelState* left, audio::AudioChannelState* right,
                      const std::string& name) { return audio::BounceOpen(left, right, name); };
    strip.punch_possible = audio::PunchOnTheFlyEnabled;
}

// The song model and the file layer call up into the subsystems above them through hooks; each
// subsystem installs its own before the first song exists.
void install_subsystem_services() {
    environment::InstallEnvironmentSongServices();
    midi::InstallMidiEngineSongServices();
    song::InstallTempoServices();
    midifunctions::InstallSongTextServices();
    InstallProgramNameLinks();
    score::InstallScoreSettingsServices();
    InstallSongConversionLinks();
    score::InstallScoreStyleServices();
    score::InstallSignatureServices();
    score::InstallScoreParameterEdit();
    score::InstallScoreUpgrade();
    view::InstallMarkerViewServices();
    audio::AudioFileRoutinesInstall();
    audio::InstallFileLayerNameHook();
    // Overviews of files entering a song are built piecewise from the idle task, not all at once.
    audio::files::SampleProcessSettingsOf().background = true;
    // Background jobs on audio files take their steps from the idle task.
    audio::AudioIdleHooksOf().file_service = [] {
        audio::files::BackgroundJobsRun();
        // A pre-listen heard to its end stops; the sample editor's play and the audio window's
        // play switch follow whatever ended it (a song start too).
        audio::AudioPreviewIdle();
        if (!audio::AudioPreviewPlaying()) {
            audio::files::SampleEditorSessionOf().playing = false;
            audio::files::AudioWindowPrelistenEnded();
        }
    };
    // The audio idle refreshes the strips' meters while the engine song plays, whether or not the
    // program ever became the active one.
    audio::AudioIdleHooksOf().engine_playing = [] { return pending::EngineSongPlaying(); };
    audio::config::InstallAudioObjectMidiServices();
    // The metronome window's click volume is the click channel's.
    midiwin::ClickInstrumentHooks().volume = audio::config::ClickVolumeGet;
    midiwin::ClickInstrumentHooks().set_volume = [](int v) { audio::config::ClickVolumeSet(v); };
    audio::InstallWavePlayerMidiServices();
    audio::InstallWavePlayerPrefsServices();
    audio::SetDocumentPathSource([] { return DocumentPath(CurrentDocument()); });
    audio::AudioPlaybackSongLinkInstall();
    // The sample editor's and the audio window's play pre-listen on the chosen channel.
    audio::AudioPreviewLinkInstall();
    audio::files::SampleEditorSessionOf().play = [](int32_t id, int32_t start, int32_t end) {
        audio::AudioPrelistenPlay(id, start, end, false, audio::kPrelistenPair);
    };
    audio::files::SampleEditorSessionOf().stop = [] { audio::AudioPreviewStop(); };
    // The sample editor's ruler and audition tool scrub the file with the mouse.
    audio::files::SampleEditorSessionOf().audition_while_held =
        [](int32_t frame, int32_t id, int32_t, int32_t modifiers,
           audio::files::SampleEditorSession::HeldFn held, void* context) {
            audio::files::SampleEditorSessionOf().playing = false;
            return audio::SampleEditorScrub(frame, id, 0, INT32_MAX, modifiers, held, context);
        };
    audio::files::AudioWindowCommands().prelisten = [](int32_t id, int32_t start, int32_t end, bool loop) {
        return audio::AudioPrelistenPlay(id, start, end, loop, audio::kPrelistenPair) == 1;
    };
    audio::files::AudioWindowCommands().prelisten_stop = [] { audio::AudioPreviewStop(); };
    audio::files::AudioWindowCommands().prelistening = [] { return audio::AudioPreviewPlaying(); };
    audio::files::AudioWindowCommands().insert_region = [](int32_t id, int32_t region) {
        const gui::Point p = gui::GetCursorPos();
        return editors::PlaceRegionAtScreenPoint(id, region, p.x, p.y) == 1;
    };
    audio::files::AudioWindowCommands().drag_region = [](int32_t id, int32_t region,
                                                         const std::function<bool()>& held) {
        return editors::TrackRegionDrag(id, region, held) == 1;
    };
    audio::AudioRecordingInstall();
    InstallAudioTransportLink();
    // The transport's scrub reaches the audio scrub; it runs where a family plays at variable speed.
    audio::AudioScrubInstall();
    // Takes placed after a recording are one undo step of their folder.
    audio::RecordingHooksOf().undo_step = [](int32_t folder) {
        view::SetPendingUndoText("Recording");
        return view::MakeUndoStep(view::kUndoAudioSequence, folder) != 1;
    };
    audio::RecordingHooksOf().events_changed = [](int32_t folder) {
        view::PostMsgToWindow(72, nullptr, folder);
    };
    InstallRecordPathWindow();
    InstallBounceWindow();
    InstallSongRateCodes();
    // The audio idle's synchronisation check follows the MIDI engine's song clock.
    InstallAudioSyncLink();
    // The configuration menus' changes reach the mixer windows.
    audio::mixer::AudioConfigMenuInstall();
    // The clipboard and undo copy the configuration blocks through the mixer's checked copy.
    audio::config::AudioConfigSongCopyInstall();
    InstallOmfExportWindow();
    install_audio_track_arming();
    // The built-in effects' and instruments' constructors, before the audio engine creates any plug-in.
    plugins::effects::RegisterEffectFrontEnds();
    plugins::instruments::RegisterInstrumentFrontEnds();
    plugins::RegisterInstrumentPanels();
    plugins::instruments::RegisterMonoSynthPlugin();
    plugins::instruments::RegisterSmallSynthPlugins();
    plugins::instruments::RegisterVocoderSynthPlugin();
    // Attaching a song to the engine waits for its tick and jobs, and stops a song that goes.
    song::file::SongFileServices& files = song::file::FileServices();
    files.wait_tick_idle = midi::WaitEngineTickDone;
    files.wait_multitask_drained = midi::WaitMultitaskDrained;
    files.song_clock_rebase = [](song::SongArena* s) { midi::SongClockRebase(s, 0); };
    files.transport_stop = [] { midi::TransportStop(0); };
    // A loaded song's objects are checked, and the intact ones lose the state of another session
    // (a running arpeggio, the events a monitor showed) and get their load repairs.
    files.env_objects_apply = [](song::SongArena* s, int) { environment::EnvCheckSongObjects(s); };
    // A song that remembers its sample rate plays at it where the drivers offer it.
    // The surfaces show the new engine song's tracks. MIDI thru goes to the current track's
    // instrument again: the song's thru word holds an object's place in the session that saved
    // it, which a loaded song's objects need not keep.
    files.engine_song_attached = [](song::SongArena*) {
        audio::AudioEngineFollowSongRate();
        hardware::surface::SurfaceRefreshDevice(nullptr, false);
        midi::SelectCurrentTrackInstrument();
    };
    // A rate chosen in the audio window's Options menu is the song's: the drivers take it as they
    // do for a song of that rate, and the song keeps it at once (attached again, it plays at it).
    audio::files::AudioWindowCommands().set_rate = [](int32_t rate) {
        if (audio::AudioEngineChooseRate(rate) == 0) return;
        StoreAudioRateCodes();
        MarkCurrentSongChanged();
    };
    files.reposition_play_tracks = [] {
        if (song::Engine().reposition_play_tracks) song::Engine().reposition_play_tracks(0);
    };
    // The update cycle's periodic pass reads the engine song's state: the position display, the
    // song-position line and the transport's fields follow the playing song through it.
    view::MessageQueue().services.engine_notices = [] {
        song::SongArena* engine = song::SongModel().engine.load();
        if (!engine) return;
        song::SongArena* previous = song::CurrentSong();
        song::SetCurrentSong(engine);
        midi::HandleEngineNotices();
        song::SetCurrentSong(previous);
        // The channel lamps fade as the track mixer's strips are updated.
        if (environment::MixerResetChannelStates(true)) editors::TrackMixerUpdateAll();
    };
    // The instruments of a song made from a MIDI file play to an output, so its notes are heard.
    midifunctions::SmfImportServices().new_instrument_port = midi::DefaultMidiOutputPort;
    // The transport's undo steps and window messages belong to the view engine, which the MIDI
    // engine sits below.
    midi::TransportHookSet& transport = midi::TransportHooks();
    transport.undo_step = [](int type, const char* text) {
        song::SongArena* s = song::CurrentSong();
        if (!s) return 0;
        view::SetPendingUndoText(text);
        const int32_t folder = int32_t(song::HeaderU16(s, midi::transporthdr::kCurrentFolder));
        return view::MakeUndoStep(type, folder) == 1 ? 1 : 0;
    };
    transport.post_message = [](int message, int32_t subject, int32_t value) {
        view::PostMsgEx(uint16_t(message), nullptr, subject, 0, value, 0, 0);
    };
    // A held transport button tracks the mouse itself; the jog wheel in scrub-hold steps the
    // active editor.
    transport.hold_wait = view::WaitMouseHold;
    transport.button_held = [] {
        PollMouseState();
        return StillDown();
    };
    // Held notice messages wait for the mouse.
    midi::EngineNoticeHookSet().mouse_down = [] { return StillDown(); };
    transport.mouse_x = [] { return int(Mouse().lastMousePoint.x); };
    score::PositionMap().mouse_x = [] { return int32_t(Mouse().lastMousePoint.x); };
    score::PositionMap().mouse_y = [] { return int32_t(Mouse().lastMousePoint.y); };
    transport.capture_mouse = [](bool on) {
        WindowRecord* r = ActiveWindowRecord();
        if (on)
            CaptureMouse(r);
        else if (r && r->window)
            ReleaseMouse(r->window); // one level: an outer tracking keeps the mouse
    };
    transport.run_updates = [](int ms) { view::RunUpdatesFor(ms); };
    transport.editor_command = [](int command) {
        WindowRecord* r = ActiveWindowRecord();
        if (!r || !r->content) return 0;
        return view::RunKeyCommandByNumber(
            command, view::ContentType(static_cast<const uint8_t*>(r->content)), true, view::kRun);
    };
    view::InstallEnvironmentUndoHooks();
    // The audio side's own preference check, with the sampler's defaults it completes.
    view::PreferenceCheckHooks().audio = [] {
        hardware::ds2416::Ds2416PrefsCheck();
        audio::AudioPrefsCheck();
        sampler::SamplerPrefsDefaults();
    };
    view::PreferenceCheckHooks().score = score::CheckScorePreferences;
    view::UndoAudioHooks& pool = view::UndoAudio();
    pool.clear_mixdown_list = audio::files::AudioMixdownListClear;
    pool.restore_entries = audio::files::AudioUndoRestoreEntries;
    pool.ask_delete_mixdown = audio::files::AudioMixdownUndoAsk;
}

// The file-name questions of the documents go to the song selector.
std::string ask_file_name(bool save, const std::string& prompt, const std::string& suggested) {
    FileSpec spec;
    PathToFileSpec(suggested, spec);
    if (suggested.find('/') == std::string::npos) spec = FileSpec{0, std::string(), suggested};
    std::vector<AudioFileType> types = {{kTypeSong, "Mizar Obsidian Songs", {".MZG"}}};
    if (!save) {
        types.push_back({kTypeMidiFile, "Standard MIDI Files", {".MID"}});
        types.push_back({0, "All Files", {"*.*"}});
    }
    int32_t index = 0;
    const bool chosen = save ? AskSaveFileWithSelector(spec, kSelectorSong, types, index, prompt)
                             : AskOpenFileWithSelector(spec, kSelectorSong, types, index, prompt);
    return chosen ? spec.path() : std::string();
}

void fill_app_hooks() {
    InstallSubsystemServices();
    SetFileNameAsker(ask_file_name);
    InstallFileSelectorDialog();
    // The selector's Play pre-listens every audio format the pool reads, not WAVE files alone.
    SetSelectorPreview({[](const FileSpec& spec) { return audio::files::AudioFilePrelisten(spec); },
                        [] { audio::files::AudioPreviewStop(); }, nullptr});
    InstallAudioFileServices();
    // The colour button of rich-text fields asks the window layer's chooser.
    view::RichTextSetColourChooser([](uint32_t current, bool background, uint32_t* chosen) {
        return gui::ChooseColour(Shell().frameWindow, current, chosen,
                                 background ? "Background Color" : "Text Color");
    });
    AppHooks& hooks = MainLoop().hooks;
    hooks = AppHooks{};
    InstallSongDocuments();
    hooks.exit = ShutdownHook;
    hooks.app_activated = OnAppActivated;
    hooks.idle = IdleTask;
    hooks.pre_draw = nullptr; // the view engine installs its panel rectangle here
    hooks.score_printing = score::PrintScore;
    hooks.global_key = nullptr; // the key commands take this slot
    // Quit in the system-error alert ends the program through the normal shutdown, which runs
    // the exit hook once; running it on the spot would stop the engines under a running caller.
    SetSystemErrorQuitHook([] { RequestQuit(); });
}

} // namespace

void ResetShellState() {
    InitDocumentList();
    ResetMenus();
    ResetMouseState();
    ResetWindowRecords();
    ResetMainLoopState();
    ResetDeferredCalls();
    ResetFrameState();
    InitDocumentList();
    Shell() = ShellGlobals{};
    InstallShellHooks();
}

std::vector<std::string>& PendingOpenRequests() {
    static std::vector<std::string> requests;
    return requests;
}

namespace {
uint32_t& refused_requests() {
    static uint32_t n = 0;
    return n;
}

void take_open_requests(void* lock) {
    for (std::string& line : static_cast<platform::InstanceLock*>(lock)->take_messages()) {
        if (line.empty()) continue;
        if (PendingOpenRequests().size() >= kMaxPendingOpenRequests)
            ++refused_requests();
        else
            PendingOpenRequests().push_back(std::move(line));
    }
}
} // namespace

uint32_t RefusedOpenRequests() {
    return refused_requests();
}

std::string AbsolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    std::string folder = cwd;
    if (folder.back() != '/') folder.push_back('/');
    return folder + path;
}

std::string CommandLineWithoutQuotes(const std::string& command_line) {
    std::string out;
    out.reserve(command_line.size());
    for (char c : command_line)
        if (c != '"') out.push_back(c);
    return out;
}

std::string JoinArguments(const std::vector<std::string>& arguments) {
    std::string line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i) line.push_back(' ');
        line += arguments[i];
    }
    return line;
}

void RegisterWindowClasses() {
    gui::HCURSOR arrow = gui::LoadSystemCursor(gui::IDC_ARROW);
    // A second start-up in the same process finds the classes there already.
    gui::RegisterWindowClass({kFrameClass, 0, FrameWindowProc, 0, arrow});
    gui::RegisterWindowClass({kChildClass, gui::CS_DBLCLKS, ChildWindowProc, 4, nullptr});
    gui::RegisterWindowClass({kDialogClass, gui::CS_DBLCLKS, DialogWindowProc, 4, arrow});
}

void InitDisplay() {
    ShellGlobals& shell = Shell();
    shell.workArea = gui::GetWorkArea();
    shell.virtualScreen = gui::GetVirtualScreenRect();
    shell.verticalScrollWidth = gui::ScrollBarWidth();
    shell.horizontalScrollHeight = gui::ScrollBarHeight();
    shell.colourDepth = int16_t(gui::ColourDepth());
    shell.colourDepthMinusOne = int16_t(shell.colourDepth - 1);
    shell.colourDisplay = shell.colourDepth > 4;
    for (gui::HBITMAP& b : shell.memoryBitmaps)
        if (!b) b = gui::CreateBitmap(1, 1);
    shell.programFolder = platform::ProgramDirectory();
    shell.programFileName =
        platform::FileNameOf(shell.arguments.empty() ? std::string() : shell.arguments[0]);
    if (!shell.programFolder.empty() && chdir(shell.programFolder.c_str()) != 0) {
        // The program runs from any folder; files it keeps beside itself are found by full paths.
    }
    shell.displayReady = true;
}

void ReleaseDisplay() {
    ShellGlobals& shell = Shell();
    for (gui::HBITMAP& b : shell.memoryBitmaps) {
        gui::DeleteBitmap(b);
        b = nullptr;
    }
    shell.displayReady = false;
}

void InitSystem() {
    RegisterWindowClasses();
    HandleManagerInit();
    for (int i = 0; i < kHandleBlocksAtStart; ++i)
        HandleBlockAdd();
    pending::InitPatternsAndCursor();
    InitDisplay();
    // One system-error report for each failed memory test; start-up goes on unless the user quits.
    for (int failed = HandleStartupMemoryTests(); failed > 0; --failed)
        ReportSystemError(-1);
}

void CreateMainWindow() {
    ShellGlobals& shell = Shell();
    BuildMenuBar();
    if (MainLoop().hooks.menu_bar) MainLoop().hooks.menu_bar();
    shell.frameWindow =
        gui::CreateWindowEx(0, kFrameClass, kProductName, gui::WS_OVERLAPPEDWINDOW, gui::CW_USEDEFAULT,
                            gui::CW_USEDEFAULT, gui::CW_USEDEFAULT, gui::CW_USEDEFAULT, nullptr, 0, nullptr);
    if (shell.frameWindow) {
        gui::SetMenu(shell.frameWindow, MenuBar());
        EnableDocumentMenus(CurrentDocument() != nullptr);
    }
    shell.guiThreadId = uint64_t(pthread_self());
    // The GUI thread keeps its normal priority: on Linux every thread started later (the audio
    // and MIDI threads among them) would inherit a lowered one and could not get back without
    // privileges.
}

void InstallAudioFamilies() {
    // ASIO plays through the platform's devices ("Null" without a sound card).
    audio::AsioFamilyInstall();
    audio::DirectIoFamilyInstall();
    // No installer registers the PC AV drivers on this platform: the program does it itself.
    platform::kapi::InstallDrivers(false);
    audio::KapiFamilyInstall();
    audio::PciCardFamilyInstall();
    hardware::ds2416::Ds2416FamilyInstall();
    // The VS recorder starts only when its bit (0x8) is set in the enabled mask.
    hardware::vs::VsFamilyInstall();
}

// The mixer's insert slots run their later work through the program's deferred calls and mark
// the song changed when a plug-in window's field changes a parameter.
void InstallInsertHooks() {
    audio::config::InsertMenus().post_deferred = [](void (*routine)(intptr_t), intptr_t argument) {
        const auto run = [](intptr_t r, intptr_t a, intptr_t) { reinterpret_cast<void (*)(intptr_t)>(r)(a); };
        if (!PostDeferredCall(run, reinterpret_cast<intptr_t>(routine), argument)) routine(argument);
    };
    audio::InsertTrafficHooks& traffic = audio::InsertTrafficHooksOf();
    traffic.song_open = [] { return song::CurrentSong() != nullptr; };
    traffic.mark_song_changed = [] { MarkCurrentSongChanged(); };
    // Touched parameters go to the channel's audio object as automation (or out as MIDI).
    audio::InsertAutomationInstall();
    environment::MixerParameters().mark_song_changed = [] { MarkCurrentSongChanged(); };
    // Strip values go out through their audio object, as the track mixer sends its values.
    environment::MixerParameters().send_now = [](int32_t object, int status, int parameter, int value,
                                                 int flags) {
        editors::MixerSetParameter(object, status, parameter, value, 0, flags);
    };
    // A double click on an insert field opens its plug-in window; an insert that goes lets go of it.
    audio::config::PluginWindowsInstall();
    // Long audio work shows the progress window, background jobs their status window.
    audio::windows::AudioProgressWindowInstall();
    // "Calibrate to Audio" shows its steps in the progress window.
    audio::windows::AudioCalibrationWindowInstall();
    audio::windows::BackgroundStatusWindowInstall();
    // No job step while recording, nor a long one while the mouse is held.
    audio::files::BackgroundJobHooks jobs = audio::files::BackgroundJobHooksOf();
    jobs.recording = [] { return int(audio::Recording().record_state); };
    jobs.mouse_down = [] { return (MainLoop().mouseButtons & kMouseLeft) != 0; };
    audio::files::SetBackgroundJobHooks(jobs);
    // A long sample process asks before it is aborted by Escape.
    audio::files::SampleProcessHooks& process = audio::files::SampleProcessHooksOf();
    process.escape_down = [] { return IsEscapeKeyDown() != 0; };
    // While the song plays a run's blocks stay short; else a writing run stops the drivers first,
    // so that none of them streams a file while its bytes change.
    process.engine_busy = [] { return midi::TransportPlaying(); };
    process.stop_drivers = [] { audio::AudioDriversStop(); };
    // The arrange's merge of audio launches is the digital mixdown, one undo step of its folder.
    audio::MixdownHooksOf().escape_down = [] { return IsEscapeKeyDown() != 0; };
    audio::DigitalMixdownHooks& mixdown = audio::DigitalMixdownHooksOf();
    mixdown.undo_step = [](int32_t folder) { view::MakeUndoStep(view::kUndoAudioSequence, folder); };
    mixdown.post_message = [](int code, int32_t value) { view::PostMsgToWindow(code, nullptr, value); };
    mixdown.check_launches = editors::CheckFolderLaunches;
    editors::ArrangeWindowHooks().audio_merge = [](int32_t folder, int launches, bool make_undo) {
        return int(audio::DigitalMixdown(folder, launches, make_undo));
    };
}

int32_t StartAudioEngines() {
    uint8_t* masks = view::Preferences().block + view::kPrefAudioFamiliesLaunched;
    auto be32 = [](const uint8_t* p) {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    auto put_be32 = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[i] = uint8_t(v >> (24 - 8 * i));
    };
    audio::AudioChainState& chain = audio::AudioChain();
    chain.families_launched = be32(masks);
    chain.families_enabled = be32(masks + 4);
    chain.families_third = be32(masks + 8);
    audio::AudioPrefsToChain();
    chain.preferences_changed = false;
    audio::AudioChainHooksOf().queue_driver_prompt = [] {
        PostDeferredCall([](intptr_t, intptr_t, intptr_t) { audio::AudioSelectDriverPrompt(); });
    };
    // The prompt sends the user to the "Audio Driver" page.
    audio::AudioChainHooksOf().open_preferences_page = [](const char*) { OpenPreferencesPage(6); };
    // Alt held alone at start asks before each family is launched.
    audio::AudioChainHooksOf().modifiers = [] { return int(ReadModifierKeys()); };
    // A start-up setting for tests and machines without sound: the device the ASIO family opens.
    if (const char* device = std::getenv("MIZAR_AUDIO_DEVICE"); device && *device)
        audio::AsioChooseDriverName(device);
    const int32_t result = audio::AudioEnginesStart();
    put_be32(masks, chain.families_launched);
    put_be32(masks + 4, chain.families_enabled);
    put_be32(masks + 8, chain.families_third);
    if (chain.preferences_changed) view::MarkPreferencesChanged();
    return result;
}

int InitSequencerEngine() {
    ShellGlobals& shell = Shell();
    if (shell.engineStarted) return 0;
    song::SetEngineSongPointers(nullptr);
    ShowStartupStatus("Initializing Sequencer Engine");
    pending::MarkEngineFlagInPreferences();
    song::BlockSongForEngine(song::CurrentSong());
    SplashClearStatus();
    InstallAudioFamilies();
    audio::hosting::PlugRegistryInstall();
    audio::hosting::VstRegistryInstall();
    sampler::SamplerPluginInstall();
    audio::hosting::VstEditorSetNativeIdSource(gui::NativeWindowId);
    InstallInsertHooks();
    StartAudioEngines();
    midi::SetSmpteFrameRate(1);
    pending::EngineClockSetup();
    score::InitScoreFonts();
    ShowStartupStatus("Initializing Score Palettes");
    score::InitScorePalettes();
    score::InitScoreDefaults();
    score::SetSequenceTemplateScoreWord();
    score::InstallBlockDigitFont();
    score::ScoreColorHookTable().object_colour = [](int index) {
        const auto c = editors::ObjectPaletteColour(index);
        return app::ColorRecord{c.red, c.green, c.blue};
    };
    score::ScoreSettingsGlobals().init_colours = score::InitScoreColors;
    score::ScoreColorHookTable().pick_colour = [](uint8_t rgb[3]) { return gui::PickColour(rgb, "Color"); };
    song::SongSetupFirst();
    audio::StartAudioDriver(1);
    midi::StartMidiFileViews();
    midi::OpenMidiPorts();
    audio::StartAudioDriver(0);
    ShowStartupStatus("Scanning KVQ36 Instruments");
    sampler::SamplerStartup();
    pending::MarkEngineSongUsable();
    pending::InitExternalEditorLink();
    // The Communication page's "Use MATESYNC..." box is the inverted bit 3 of byte 336.
    install_librarian_link();
    shell.librarianLinkStarted = midifunctions::LinkStart(!(view::Preferences().block[336] & 0x08));
    if (shell.librarianLinkStarted && Shell().frameWindow)
        gui::SetTimer(Shell().frameWindow, 0x4D53, 20, poll_librarian_link);
    ShowStartupStatus("Calibrate to Audio");
    // The MIDI time base follows the rate a sound card really delivers: a stored measurement, or
    // one made now against the MIDI timer; a timer thread or the wave file is not measured.
    if (AudioDevicesHaveOwnClock()) audio::AudioCalibrate(0, 0);
    ShowStartupStatus("Sequencer Init finished 2");
    ShowStartupStatus("Starting up Control Surface support");
    hardware::surface::SurfaceKeyCommandTablesRebuild() = &view::RebuildMidiCommandTables;
    hardware::InitSurfaceSubsystem();
    // Edits reach the audio side as the windows hear of them: the organise pass before the next
    // block of the idle (or the next start) plays the arrangement as it now stands.
    view::MessageQueue().services.arrangement_changed = [](song::SongArena* s) {
        if (s == song::CurrentSong() || s == song::SongModel().engine.load())
            audio::AudioOrganizeRequest().fetch_or(1);
    };
    view::MessageQueue().services.select_track_instrument = [] { midi::SelectCurrentTrackInstrument(); };
    // Surface windows a module opens become MDI children of the frame.
    hardware::surface::InstallSurfaceWindowViews();
    hardware::surface::SetSurfaceFileAsker([] { return app::AskOpenFileName(); });
    hardware::surface::SetSurfaceObjectChangeTest(&editors::ObjectChangeFlags);
    // Select and Record buttons act as the track list's name click and R button; a folder track's
    // strip enters the folder in the arrange.
    hardware::surface::SurfaceTrackActionsOf() = {&editors::SelectTrackInWindow, &editors::ToggleTrackRecord,
                                                  &editors::EnterTrackFolder};
    // Every internal message the view engine dispatches tells the surfaces what changed.
    view::MessageQueue().services.surface_feed = [](const view::InternalMessage* m) {
        if (m->code) hardware::surface::SurfaceFeedMessage(m->code, m->subject, int32_t(m->value1));
    };
    ShowStartupStatus("Control Surface init finished");
    shell.engineStarted = true;
    return 0;
}

int InitEngines() {
    midi::ResetMidiPortTables();
    ShowStartupStatus("Searching for GROOVES folder");
    midifunctions::groovesFolderPath() = Shell().programFolder + kGroovesFolderName;
    midifunctions::groovesFolderFound() = FindFolderOnDisk(midifunctions::groovesFolderPath()) ? 1 : 0;
    InitSequencerEngine();
    pending::TransportFieldsInit();
    pending::SpecClearTextEntry();
    return 0;
}

void InstallSubsystemServices() {
    install_subsystem_services();
}

void InstallScoreSettingsKeys() {
    // The score's "Settings: ..." key commands open Song Settings at their score page.
    static constexpr std::pair<int, uint16_t> kScoreSettingsKeys[] = {
        {250, 3}, {251, 4}, {252, 5}, {255, 6}, {254, 9}};
    for (const auto& [command, page] : kScoreSettingsKeys)
        view::SetCommandHandler(
            command, [](int a) { return int(midiwin::MenuSongSettings(int16_t(a))); }, page);
}

int AppMain() {
    InstallShellHooks();
    fill_document_tables();
    fill_app_hooks();
    audio::InitAudioBufferHandles();
    InitSystem();
    ClearActiveWindowRecords();
    CreateSplashWindow();
    ShowStartupStatus("Get Fonts");
    // The drawing layer learns the screens and the port's frames before the fonts are chosen.
    view::InstallPortDrawingServices();
    view::InstallEditorWindows();
    view::InstallScreensets();
    InstallShellMenuHandlers();
    view::InstallViewCommandServices();
    editors::InitKeyCommandTable();
    editors::InstallSelectStepCommands();
    editors::InstallEditorClear();
    editors::InstallArrangeEditMenu();
    editors::InstallSharedEditorCommands();
    editors::InstallArrangeHyperDrawKeys();
    view::Undo().install_undo_item = [](const std::string& text) { SetPopupItemText(0, text); };
    view::Undo().playback_restored = audio::files::AudioPoolUndoRestored;
    // The strips' peak memories count 16 ms ticks of the program's clock.
    audio::config::AudioStripServicesOf().tick = [] { return platform::TickCount() / 16; };
    view::KeyDispatch().refresh_menu_hints = RefreshMenuKeyHints;
    view::KeyDispatch().audio_window_letter = [](const uint8_t*) {
        const view::KeyState& k = view::LastKey();
        const int character = k.character ? k.character : (k.vk == 0x09 ? '\t' : 0);
        return audio::files::AudioWindowLetterKey(character, k.mods) == 1;
    };
    // F1 that no command took opens the default help.
    view::KeyDispatch().search_help = [] { MenuSearchHelp(1); };
    view::KeyCommands().run_without_handler = RunMenuItemOfCommand;
    // The Tap Tempo key reaches the tempo interpreter on the input's thread.
    view::KeyCommands().tap_tempo = midi::TempoInterpreterKey;
    view::DefaultSetupHooks().create_gm_channels = [](int32_t device) {
        return midifunctions::CreateSubchannelObjects(device, 0xFFFF, 1);
    };
    view::DefaultSetupHooks().create_audio_objects = [](int layer) {
        audio::AudioCreateStandardObjects(layer);
    };
    // Port 1 is the Loopback, whose output comes back as input: a new song plays to the default output.
    view::DefaultSetupHooks().first_port = midi::DefaultMidiOutputPort;
    // A solo change redraws every window that shows the mixer's state.
    audio::config::AudioSolo().mixer_changed = [] { view::PostMsg(audio::config::kMsgMixerChanged); };
    editors::InstallEditorContentProcedures();
    editors::InstallArrangeWindow();
    editors::InstallMultiInstrumentWindow();
    editors::InstallMarkerTextWindow();
    editors::InstallVideoWindow();
    audio::config::InstallEnvironmentStrips();
    audio::files::InstallAudioWindow();
    audio::InstallWavePlayerWindow();
    audio::files::InstallSampleEditorWindow();
    // The sample editor's Factory menu opens the audio processing window on the function's page.
    audio::files::FactoryWindowInstall(
        [](uint8_t* entry, int function) { editors::OpenAudioProcessWindow(entry, function); });
    sampler::InstallInstrumentEditorWindow(); // the templates were built anew above
    // The instrument editor's E button: the zone's file in the sample editor.
    sampler::Sampler().open_sample_editor = [](const app::FileSpec& file, int64_t start, int64_t end,
                                               int64_t loop_start, int64_t loop_end, int32_t key, bool) {
        audio::files::AudioOpenSampleEditorOnSamplerFile(file, start, end, loop_start, loop_end, key);
    };
    // The environment window draws its objects and cables over the mixer's strips of audio objects.
    editors::InstallEnvironmentWindow();
    editors::InstallEventListWindow();
    // After the event lists: its Scroll To Selection serves them too.
    editors::InstallMatrixWindow();
    editors::InstallHyperEditorWindow();
    editors::InstallStepInputWindow();
    editors::InstallTrackMixerWindow();
    // The track mixer tells audio strips apart by their channels and draws them as the mixer does.
    environment::TrackMixerServices().audio_record = [](const uint8_t* o, int* type, int* channel) {
        const uint8_t* r = audio::config::AudioConfigRecordOfObject(o);
        if (!r) return false;
        *type = int16_t(platform::le16(r + audio::config::rec::kType));
        *channel = int16_t(platform::le16(r + audio::config::rec::kIndex));
        return true;
    };
    // Its audio strips are laid out at the mixer's width, whatever the environment shows.
    constexpr int kMixerStrip = audio::config::kTrackMixerStripWidth;
    editors::TrackMixerWindow().audio_strip_size = [](const uint8_t* o, int32_t* w, int32_t* h) {
        const audio::config::StripLayout l = audio::config::StripComputeLayout(o, kMixerStrip);
        *w = l.width, *h = l.height;
    };
    editors::TrackMixerWindow().audio_strip_fader_end = [](const uint8_t* o) {
        for (const audio::config::StripBox& b : audio::config::StripComputeLayout(o, kMixerStrip).boxes)
            if (b.part == audio::config::StripPart::kFader) return b.y + b.height;
        return 0;
    };
    editors::TrackMixerWindow().draw_audio_strip = [](int32_t x, int32_t y, const uint8_t* o, int32_t n) {
        return audio::config::StripDraw(x, y, o, n, kMixerStrip);
    };
    editors::TrackMixerWindow().audio_strip_click = [](uint8_t* c, int32_t n, int32_t left, int32_t top,
                                                       int32_t x, int32_t y, int kind) {
        audio::config::StripClickInWindow(c, n, left, top, x, y, kind, kMixerStrip);
    };
    // What a surface element dropped on an audio strip is assigned to.
    editors::TrackMixerWindow().audio_strip_control = [](const uint8_t* o, int32_t x, int32_t y, int* slot,
                                                         int32_t* rect) {
        using audio::config::StripPart;
        const audio::config::StripBox b = audio::config::StripDropTargetAt(o, x, y, kMixerStrip);
        *slot = b.index;
        rect[0] = b.x, rect[1] = b.y, rect[2] = b.width, rect[3] = b.height;
        switch (b.part) {
        case StripPart::kFader:
            return int(editors::kMixerVolume);
        case StripPart::kPan:
            return int(editors::kMixerPan);
        case StripPart::kSendLevel:
        case StripPart::kSendDestination:
            return int(editors::kMixerSend);
        case StripPart::kInsert:
            return int(editors::kMixerInsert);
        default:
            return int(editors::kMixerNoControl);
        }
    };
    editors::EnvironmentWindow().draw_audio = [](uint8_t* c) {
        audio::config::EnvironmentStripsContent(c, 0, 0, 0, 0);
    };
    editors::EnvironmentWindow().audio_object_at = audio::config::EnvironmentStripAt;
    editors::EnvironmentWindow().audio_click = audio::config::EnvironmentStripsClick;
    editors::EnvironmentWindow().audio_delivery = [](uint8_t* c) {
        audio::config::EnvironmentStripsContent(c, 0, 0, 0, view::kProcDelivery);
    };
    editors::EnvironmentWindow().layer_of = audio::config::EnvironmentStripsLayer;
    editors::EnvironmentWindow().new_audio_channel = audio::AudioObjectNewChannel;
    editors::EnvironmentWindow().new_object_port = midi::DefaultMidiOutputPort;
    // Deleting a mono half of a stereo Track's objects asks about the other half first.
    environment::EnvMultiWindow().before_delete = [](int layer) {
        return audio::config::AudioAskDeleteStereoPair(layer,
                                                       [](int code) { view::PostMsg(uint16_t(code)); });
    };
    // Track automation keys Audio Objects by their channels and names the plug-ins in their slots.
    environment::AutomationKeys().audio_channel = audio::config::AutomationAudioChannel;
    editors::AutomationMenus().slot_plugin_name = audio::config::AutomationSlotPluginName;
    // Its lanes, menus and event lines name an audio channel's parameters as the strip does.
    audio::config::AutomationAudioTextsInstall();
    InitFonts();
    CreateTextFonts();
    // A change of the MIDI communication settings opens the ports again.
    view::PreferencesWindowHooks().restart_midi_ports = [] {
        CloseMidiEngine();
        DelayTicks(2);
        midi::OpenMidiPorts();
    };
    // The windows' Catch follows the sequencer's start, the marker commands and moves of the song
    // position, as the Global preferences ask.
    view::CatchSwitchHooks().send_wait_count = midi::MidiSendWaitCount;
    song::Markers().enable_catch = view::EnableCatchInWindows;
    song::SongPositionModel().hooks.moved = view::EnableCatchOnMove;
    // Its template's size follows from the fonts.
    midiwin::InstallTransportWindow();
    midiwin::AudioSyncStatusDisplayHook() = [] { audio::windows::AudioSyncWindowOpen(); };
    score::InstallScoreStylesWindow();
    score::InstallScoreWindow();
    InstallScoreSettingsKeys();
    score::InstallScorePages();
    score::ScoreViews().export_band = CopyAreaAsBitmap;
    score::InstallInstrumentSetWindow();
    score::InstallTextStyles();
    score::InstallTextStylesWindow();
    score::ScoreUpgradeHookTable().create_default_text_styles = [] { score::CreateDefaultTextStyles(); };
    ShowStartupStatus("Load Preferences");
    pending::LoadPreferences();
    ShowStartupStatus("Check Preferences");
    pending::CheckPreferences();
    view::ReadFieldPreferences();
    midiwin::ReadSyncPreferences();
    SetBackupCount(BackupCountSetting());
    SetLanguagePreferenceSource(LanguageSetting);
    SetPreferencesOpener(view::OpenPreferencesAtPage);
    view::KeyDispatch().main_object_key = midiwin::SongSettingsKeyHook;
    ShowStartupStatus("Get Language Setting");
    InitLanguage();

    // The image cache is the user's: the program's folder may be shared or read-only.
    std::string graphics_folder = platform::CacheDirectory() + kGraphicsFolderName;
    ShowStartupStatus("Init Graphic Engine");
    graphics::GfxSetFileImageIdBase(kFileImageIdBase);
    graphics::GfxSetBuiltinItems(graphics::BuiltinResourceItems(), graphics::kBuiltinItemCount);
    graphics::GfxEngineStartup(nullptr, graphics_folder.c_str(), nullptr, kImageCacheName, SplashShowStatus,
                               nullptr);
    ShowStartupStatus("Init Graphic Engine done");
    // The engine's heartbeat (its timers and frame listeners: the panels' animations) rides on the
    // audio idle pass, which the 10 ms main timer runs on the GUI thread.
    audio::AudioIdleHooksOf().graphics_tick = [] {
        if (graphics::GfxEngineRunning()) graphics::GfxTimersTickAll();
    };

    pending::SetAllFilesFilterName("All suitable files");
    SetWaitCursor();
    ShowStartupStatus("Start PAD");
    SetWaitCursor();
    ShowStartupStatus("Init Skin Settings");
    editors::InitSkinSettings();
    SetWaitCursor();
    ShowStartupStatus("Init Menu Bar");
    CreateMainWindow();
    ShowStartupStatus("Init Song Manager");
    InitDocumentList();
    pending::InitSongManagerCursor();
    ShowStartupStatus("Init Sequencer & Audio Engines");
    use_vst_folder_beside_program();
    if (!MainLoop().quitFlag && InitEngines() == 0) {
        SetArrowCursor();
        CloseSplashWindow();
        RunMainLoop();
    }
    CloseSplashWindow();
    sampler::SamplerPrefsWrite(); // the sampler's working copy back into the block
    pending::SavePreferences();
    SetArrowCursor();
    graphics::GfxEngineShutdown();
    if (MainLoop().hooks.exit) MainLoop().hooks.exit();
    return 0;
}

void ShutdownHook() {
    ShutdownSequencerEngine();
    pending::UnloadInterchangeLibrary();
    sampler::SamplerCloseAll(!MainLoop().quitQuietly);
    sampler::ShutdownRexSupport();
    DeleteTextFonts();
    ReleaseFonts();
}

void ShutdownSequencerEngine() {
    ShellGlobals& shell = Shell();
    if (!shell.engineStarted) return;
    hardware::StopControlSurfaces();
    audio::WavePlayerShutdown();
    editors::MovieShutdown();
    pending::CloseOpenFiles();
    audio::StopAudioDrivers();
    if (shell.librarianLinkStarted) midifunctions::LinkStop();
    CloseMidiEngine();
    midi::StopMidiFileViews();
    shell.engineStarted = false;
}

void CloseMidiEngine() {
    if (pending::HaveCurrentAndEngineSong()) {
        if (pending::EngineSongPlaying()) midi::TransportStop(0);
        midi::WaitMultitaskDrained();
        platform::SleepMilliseconds(2 * 17); // two ticks of the 60 Hz tick count
    }
    midi::CloseMidiPorts();
    midi::ReorganizeRecordBuffer();
}

void FinalCleanup() {
    if (Shell().displayReady) ReleaseDisplay();
    ReleaseCursors();
    song::SongReleaseFirst();
}

void SwitchMidiPorts(bool close) {
    uintptr_t shape = CurrentCursorShape();
    SetWaitCursor();
    if (close) {
        ++Shell().backgroundClose;
        CloseMidiEngine();
        --Shell().backgroundClose;
    } else if (!midi::MidiPortsOpen()) {
        midi::OpenMidiPorts();
    }
    SetCursorShape(shape);
}

void OnAppActivated(bool deactivated) {
    ShellGlobals& shell = Shell();
    if (!shell.engineStarted) return;
    shell.appActive = !deactivated;
    // The audio engine and its files are let go in the background when the preference asks.
    audio::AudioEngineSwitch(deactivated);
    if (!deactivated) {
        SwitchMidiPorts(false);
        if (pending::HaveCurrentAndEngineSong()) midi::SelectCurrentTrackInstrument();
        return;
    }
    if (pending::ReleaseMidiInBackground() && !pending::EngineSongPlaying()) SwitchMidiPorts(true);
}

int ProgramEntry(int argc, char** argv) {
    if (!gui::GuiStartup(argc, argv)) {
        std::fprintf(stderr, "%s: no display could be opened.\n", kProductName);
        return 1;
    }
    InstallAlertBox();
    InstallShellHooks();
    audio::InstallWaitCursorDisplay();
    sampler::InstallSamplerWindows();
    sampler::SamplerConvertInstall(); // foreign instrument files open through the instrument menu
    ShellGlobals& shell = Shell();
    shell.arguments.assign(argv, argv + argc);
    std::vector<std::string> rest(shell.arguments.begin() + (argc > 0 ? 1 : 0), shell.arguments.end());
    // Full now: the start-up moves to the program's own folder before the file is opened.
    shell.commandLineFile = AbsolutePath(CommandLineWithoutQuotes(JoinArguments(rest)));
    // A termination request ends the program as Quit does, without its questions, from the idle
    // task: never under an open dialog or alert. One that comes while the program is still
    // starting waits for the frame, not lost. It is taken before the instance lock answers, as
    // from then on the program counts as running.
    gui::OnTerminationRequest([] { TerminationPending() = true; });
    platform::InstanceLock lock;
    if (lock.acquire(kInstanceLockName) == platform::InstanceLock::Result::AlreadyRunning) {
        gui::OnTerminationRequest(nullptr);
        // A file to open goes to the running copy, which opens it; only a bare start is refused.
        if (shell.commandLineFile.empty() ||
            !platform::InstanceLock::SendToRunning(kInstanceLockName, shell.commandLineFile))
            ShowAlert(1, kAlreadyRunningAlert);
        return 0;
    }
    gui::WatchReadable(lock.socket_fd(), take_open_requests, &lock);
    AppMain();
    if (gui::IsWindow(shell.frameWindow)) gui::DestroyWindow(shell.frameWindow);
    gui::WatchReadable(lock.socket_fd(), nullptr, nullptr);
    gui::OnTerminationRequest(nullptr);
    lock.release();
    FinalCleanup();
    // Last of all: nothing uses a handle after this.
    HandleManagerShutdown();
    return 0;
}

} // namespace mizar::app
