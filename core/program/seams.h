/*
 * seams.h - what the start and stop call in Parts other rooms are building now, each under
 * the name its owner gives it. Their weak stand-ins live in other rooms already.
 */
#ifndef SENTREL_PROGRAM_SEAMS_H
#define SENTREL_PROGRAM_SEAMS_H

extern "C" {

/* the core's process id, for the status file and the command file worker */
extern int zurize_pid;

} /* extern "C" */

#endif /* SENTREL_PROGRAM_SEAMS_H */
