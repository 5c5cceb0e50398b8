// Running one job's command: restricted-path checks, the choice between /bin/sh -c and execvp,
// the optional further child, the check time-out with its staged kills, draining both output
// pipes, and mapping the exit status into the plugin range. Taking jobs and sending their
// results is the worker child's; embedded Perl is offered every command first.
#pragma once

#include <csetjmp>
#include <string>
#include <sys/types.h>

#include <taskloom/job.h>

// The process now running the command: 0 none, the worker's own pid when the shell runs in the
// worker's group.
extern pid_t current_child_pid;

// Called from normal flow when the check alarm went off in the worker itself (no further
// child): tells the job server that the current job is complete. Set by the worker child.
extern void (*exec_job_complete_hook)();

// The job the worker is running, for the time-out path; null between jobs.
extern tl_job *current_exec_job;

int execute_safe_command(tl_job *job, int fork_exec, const char *identifier);

// Runs one command line; fills the escaped output and error output; returns a wait status.
int run_check_command(const char *command, std::string &output, std::string &error_output);

// Splits command in place into at most max-1 arguments followed by a null; returns the count.
int split_command_args(char *command, char **argv, int max);

// True when the command must go through the shell.
bool needs_shell(const char *command);

// The refusal text when restricted paths forbid the command, else empty.
std::string restricted_path_refusal(const char *command);

const char *get_signal_name(int sig, char *buf, size_t len);

// The output text for a mapped exit code; rc is updated to the code reported upward.
std::string map_exit_code(int code, const std::string &output, const char *identifier, int &rc);

// Code that runs a plugin's own code without waiting (compiling embedded Perl) sets an escape
// point while it runs; a time-out that finds it there jumps back to it, and the code then calls
// service_escaped_timeout(), which does what the time-out asks and ends the process (except
// in test mode, when it returns).
void set_timeout_escape(sigjmp_buf *point);
void service_escaped_timeout();

void send_timeout_result(tl_job *job);
void send_failed_result(tl_job *job, int sig);
void kill_child_checks();

// Both pipes read to their end without letting either block the other; output kept within the
// reader's cap. Services a pending check time-out while waiting.
void drain_pipes(int out_fd, int err_fd, std::string &out, std::string &err);

// waitpid that services a pending check time-out; returns waitpid's result.
pid_t wait_for_child(pid_t pid, int *status);

// Escapes (and for error output trims) raw plugin text as results carry it.
std::string escape_output(const std::string &raw, int trim);
