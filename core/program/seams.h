/*
 * seams.h - what the start and stop call in Parts other rooms are building now, each under
 * the name its owner gives it. The worker pool's weak stand-ins are in seams.cc; the status
 * and retention calls already have theirs in the events room.
 */
#ifndef SENTREL_PROGRAM_SEAMS_H
#define SENTREL_PROGRAM_SEAMS_H

extern "C" {

/* worker pool */
extern char *sentrel_binary_path;
int init_workers(int desired_workers);
int workers_alive(void);
void free_worker_memory(int flags);
extern unsigned int wproc_num_workers_desired;

/* status and retention files */
int update_all_status_data(void);
int save_state_information(int autosave);

} /* extern "C" */

#endif /* SENTREL_PROGRAM_SEAMS_H */
