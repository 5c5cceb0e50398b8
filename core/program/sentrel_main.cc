/*
 * sentrel_main.cc - the sentrel program: the host of the monitoring core.
 *
 * It only dispatches on the run mode. "--worker" runs the worker side and touches nothing
 * else. The engine's main loop is not part of this build yet; a normal run reads and checks
 * the configuration, writes the object cache, and says so.
 */
#include <stdio.h>

#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/object_cache.h>
#include <sentrel/preflight.h>
#include <sentrel/workers.h>
#include <sentrel/xodtemplate.h>
#include "sentrel_cli.h"
#include "sentrel_verify.h"

namespace {

int run_core(const sentrel_options &opts) {
	sentrel_set_config_dir(opts.argument);
	reset_variables();
	if (read_main_config_file(opts.argument) != OK) {
		fprintf(stderr, "sentrel: cannot use the configuration in '%s'\n", opts.argument);
		return 1;
	}
	if (read_all_object_data(opts.argument) != OK || pre_flight_check() != OK) {
		fprintf(stderr, "sentrel: the configuration in '%s' has errors; 'sentrel -v %s' lists them\n",
			opts.argument, opts.argument);
		return 1;
	}
	// The cache is written once the model is known to be sound; its failure is logged and
	// does not stop the core.
	fcache_objects(object_cache_file);
	fprintf(stderr, "sentrel: configuration read; the monitoring engine is not part of this build\n");
	return 1;
}

}  // namespace

int main(int argc, char **argv) {
	sentrel_options opts = sentrel_parse_args(argc, argv);
	switch (opts.mode) {
	case SENTREL_HELP:
		sentrel_print_usage(stdout);
		return 0;
	case SENTREL_VERSION_INFO:
		printf("sentrel %s\n", SENTREL_VERSION);
		return 0;
	case SENTREL_USAGE_ERROR:
		sentrel_print_usage(stderr);
		return 2;
	case SENTREL_WORKER:
		return sentrel_worker_main(opts.argument);
	case SENTREL_VERIFY:
		return sentrel_verify(opts.argument);
	case SENTREL_RUN:
		break;
	}
	return run_core(opts);
}
