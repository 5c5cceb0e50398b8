/*
 * sentrel_run.h - "sentrel [-d] <main.cfg>": starts the core, runs its main loop until a
 * stop or restart is asked for, and stops it again.
 */
#ifndef SENTREL_CORE_SENTREL_RUN_H
#define SENTREL_CORE_SENTREL_RUN_H

#include "sentrel_cli.h"

/* Exit status: 0 after a clean stop, 1 when the start failed (a configuration with errors
 * among them: the readers' and checks' messages are on the console). A restart runs argv
 * again in this process and does not come back. */
int sentrel_run(const sentrel_options &opts, char **argv);

#endif /* SENTREL_CORE_SENTREL_RUN_H */
