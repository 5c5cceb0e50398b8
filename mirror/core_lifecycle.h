// The core inside the mirror: started from the generated configuration without its event
// loop, and torn down before every restart and at the stop.
#ifndef UMBRAVEX_CORE_LIFECYCLE_H
#define UMBRAVEX_CORE_LIFECYCLE_H

// 0; every failure ends the process with status 1.
int initialize_core(void);
// 0. Brokers the end of the loop, then the restart (sigrestart) or shutdown record.
int deinitialize_core(void);

#endif
