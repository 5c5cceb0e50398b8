// seams.h - the mirror's parts that are not built yet, under the names their owner gives them.
// seams.cc holds weak defaults; the owner's definitions take their place.
#ifndef UMBRAVEX_SEAMS_H
#define UMBRAVEX_SEAMS_H

#include <time.h>

#include <string>
#include <vector>

// The core's retention and performance-data start and stop, not in the core yet. The weak
// defaults record the call and return 0. read_initial_state_information's stand-in is the
// core's own until its owner lands.
extern "C" {
int initialize_retention_data(void);
int cleanup_retention_data(void);
int read_initial_state_information(void);
int initialize_performance_data(void);
int cleanup_performance_data(void);
}

// The weak defaults' calls, by name (tests only).
std::vector<std::string> &mirror_seam_calls();

#endif
