/*
 * sentrel_cli.h - the command line of the sentrel program.
 *
 * Turns argv into one run mode and its argument; printing usage and version texts is
 * here too, so the program's main only dispatches.
 */
#ifndef SENTREL_CORE_SENTREL_CLI_H
#define SENTREL_CORE_SENTREL_CLI_H

#include <stdio.h>

#ifndef SENTREL_VERSION
#error "SENTREL_VERSION comes from the build (the project's one version)"
#endif

enum sentrel_mode {
	SENTREL_RUN,    /* sentrel [-d] <main.cfg> */
	SENTREL_VERIFY, /* sentrel -v <main.cfg> */
	SENTREL_WORKER, /* sentrel --worker <socket> */
	SENTREL_HELP,
	SENTREL_VERSION_INFO,
	SENTREL_USAGE_ERROR,
};

struct sentrel_options {
	enum sentrel_mode mode;
	int daemonize;
	const char *argument; /* main configuration file, or the worker's socket */
};

struct sentrel_options sentrel_parse_args(int argc, char **argv);
void sentrel_print_usage(FILE *out);

#endif /* SENTREL_CORE_SENTREL_CLI_H */
