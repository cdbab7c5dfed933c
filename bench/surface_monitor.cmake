# The MIDI monitor: logging surface MIDI at the full rate of one cable, and the idle step that
# builds 1,000 new lines, against the surfaces' 30 ms update cycle.
mizar_bench(surface_monitor mizar_hardware)
