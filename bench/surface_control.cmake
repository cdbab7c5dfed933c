# The program's own surface: bytes on the wire for a fader sweep with values on the LCD and for a
# full refresh, against resending everything; the diffed LCD write against one MIDI cable.
mizar_bench(surface_control mizar_hardware mizar_midiengine mizar_platform_midi mizar_app_platform mizar_audio_mixer)
mizar_path_definitions(bench_surface_control "SURFACE_CONTROL_ROOT=${MIZAR_STAGE_DIR}")
add_dependencies(bench_surface_control mizar_control)
