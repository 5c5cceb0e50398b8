/*
 * sentrel_cli.cc - command-line parsing of the sentrel program.
 *
 * "--worker" is looked at before anything else: a worker process must not touch the
 * configuration, logs or lock file of the core that started it.
 */
#include "sentrel_cli.h"

#include <string.h>

namespace {

sentrel_options usage_error() { return {SENTREL_USAGE_ERROR, 0, nullptr}; }

}  // namespace

struct sentrel_options sentrel_parse_args(int argc, char **argv) {
	if (argc >= 2 && !strcmp(argv[1], "--worker"))
		return argc == 3 ? sentrel_options{SENTREL_WORKER, 0, argv[2]} : usage_error();
	if (argc == 2 && !strcmp(argv[1], "--help"))
		return {SENTREL_HELP, 0, nullptr};
	if (argc == 2 && !strcmp(argv[1], "--version"))
		return {SENTREL_VERSION_INFO, 0, nullptr};

	sentrel_options opts{SENTREL_RUN, 0, nullptr};
	for (int i = 1; i < argc; i++) {
		const char *arg = argv[i];
		if (!strcmp(arg, "-v") && opts.mode == SENTREL_RUN && !opts.daemonize)
			opts.mode = SENTREL_VERIFY;
		else if (!strcmp(arg, "-d") && opts.mode == SENTREL_RUN && !opts.daemonize)
			opts.daemonize = 1;
		else if (arg[0] == '-' || opts.argument)
			return usage_error();
		else
			opts.argument = arg;
	}
	return opts.argument ? opts : usage_error();
}

void sentrel_print_usage(FILE *out) {
	fputs("Usage: sentrel [-d] <main.cfg>\n"
	      "       sentrel -v <main.cfg>\n"
	      "       sentrel --worker <socket>\n"
	      "       sentrel --help | --version\n"
	      "\n"
	      "  -d         run the core as a daemon\n"
	      "  -v         verify the configuration, print every message and a summary, write no file\n"
	      "  --worker   serve as a worker process of a running core on <socket>\n",
	      out);
}
