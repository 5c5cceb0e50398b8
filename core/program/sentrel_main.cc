/*
 * sentrel_main.cc - the sentrel program: the host of the monitoring core.
 *
 * It only dispatches on the run mode. "--worker" runs the worker side and touches nothing
 * else.
 */
#include <stdio.h>

#include <sentrel/workers.h>
#include "sentrel_cli.h"
#include "sentrel_run.h"
#include "sentrel_verify.h"

int main(int argc, char **argv) {
	sentrel_options opts = sentrel_parse_args(argc, argv);
	switch (opts.mode) {
	case SENTREL_HELP: sentrel_print_usage(stdout); return 0;
	case SENTREL_VERSION_INFO: printf("sentrel %s\n", SENTREL_VERSION); return 0;
	case SENTREL_USAGE_ERROR: sentrel_print_usage(stderr); return 2;
	case SENTREL_WORKER: return sentrel_worker_main(opts.argument);
	case SENTREL_VERIFY: return sentrel_verify(opts.argument);
	case SENTREL_RUN: break;
	}
	return sentrel_run(opts, argv);
}
