# Editing the assignment list: a display name fitted for 10,000 parameter names, and one edit of
# 2,000 selected records saved for undo, against the surfaces' 30 ms update cycle.
mizar_bench(surface_assignment_edit mizar_hardware)
