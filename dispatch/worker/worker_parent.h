// The worker daemon's parent: reading and checking the options, the pid file, the status
// segment, the population of children and their stop and reload. The parent never runs jobs;
// the children are worker_child's.
#pragma once

// Reads the options from args into a new current record; 0 on success, 1 when the current
// options stay in force.
int parse_worker_arguments(int argc, char **argv);

// 0 written, 1 refused or failed (messages logged).
int write_pidfile(const char *path);

void print_usage();
void print_version();

// Runs the daemon on the current options: segment, children and the population loop.
[[noreturn]] void run_parent(int argc, char **argv, char **env);
