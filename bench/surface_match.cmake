# The surface matcher on the real-time thread per event (1 to 8 surfaces of 2,000 records, hits
# and misses, allocations counted), the refill after a mode change and the index rebuilds.
mizar_bench(surface_match mizar_hardware mizar_test_alloc_counter)
