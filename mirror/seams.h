// seams.h - the mirror's parts that are not built yet, under the names their owner gives them.
// seams.cc holds weak defaults; the owner's definitions take their place.
#ifndef UMBRAVEX_SEAMS_H
#define UMBRAVEX_SEAMS_H

#include <time.h>

#include <string>
#include <vector>

// The configuration generator: 0, or -2 when the remote site gave no commands. The weak
// default rebuilds the mirror log's name and asks the remote site for its commands, the
// generator's first step, so the outer loop meets a reachable or unreachable remote.
int write_config_files(void);
// The refresh loop: 0 when left for a stop or restart, -2 otherwise. The weak default
// returns -2 at once.
int run_refresh_loop(void);
// The remote start time the refresh keeps; cleared by the outer loop.
extern time_t last_program_restart;

// The weak defaults' calls, by name (tests only).
std::vector<std::string> &mirror_seam_calls();

#endif
