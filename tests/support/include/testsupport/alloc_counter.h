#pragma once
// Counts heap allocations, for tests of real-time paths that must not allocate. Link the object
// library mizar_test_alloc_counter: it replaces the global operator new and delete of the test.
namespace mizar::test {

// Starts a count from 0: of the calling thread's allocations, or of every thread's.
void StartCountingAllocations(bool all_threads = false);
// Stops counting and answers the allocations made since the start.
int StopCountingAllocations();

} // namespace mizar::test
