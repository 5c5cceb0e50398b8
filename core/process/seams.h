// seams.h: calls of process control into Parts that other rooms are building now. Each has a
// weak default in seams.cc; the owner's definition replaces it.
#ifndef SENTREL_PROCESS_SEAMS_H
#define SENTREL_PROCESS_SEAMS_H

#include <sys/time.h>

#include <sentrel/broker.h>
#include <sentrel/nebmodules.h>
#include <sentrel/nebmods.h>
#include <sentrel/nebstructs.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The command pipe (commands room). */
int close_command_file(void);



#ifdef __cplusplus
}
#endif

#endif /* SENTREL_PROCESS_SEAMS_H */
