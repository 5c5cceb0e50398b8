/*
 * sentrel_verify.cc - the verification run: a list of stages, each reading or checking one
 * thing, run in order until one fails. The counts in the summary are the warnings and
 * errors the stages logged.
 */
#include "sentrel_verify.h"

#include <stdio.h>
#include <stdlib.h>

#include <libsentrel/nspath.h>

#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/preflight.h>
#include <sentrel/shared.h>
#include <sentrel/xodtemplate.h>

namespace {

int read_main_configuration(const char *main_config_file) {
	return read_main_config_file(main_config_file);  // the resource file is read from it
}

int run_pre_flight_check(const char *) { return pre_flight_check(); }

struct verify_stage {
	const char *what;
	int (*run)(const char *main_config_file);
};

/* Stages run in this order, each only when the ones before it succeeded; a further
 * reader or check is one more line here. */
const verify_stage verify_stages[] = {
	{"main configuration", read_main_configuration},
	{"object definitions", read_all_object_data},
	{"pre-flight checks", run_pre_flight_check},
};

}  // namespace

int sentrel_set_config_dir(const char *main_config_file) {
	char *dir = nspath_absolute_dirname(main_config_file, nullptr);
	if (!dir)
		return ERROR;
	free(config_file_dir);
	config_file_dir = dir;
	return OK;
}

int sentrel_check_configuration(const char *main_config_file, int summary_when_sound) {
	unsigned long warnings = 0, errors = 0;
	bool sound = true;
	for (const verify_stage &stage : verify_stages) {
		unsigned long errors_before;
		log_message_tally(&warnings, &errors_before);
		int result = stage.run(main_config_file);
		log_message_tally(&warnings, &errors);
		if (result != OK) {
			if (errors == errors_before)
				printf("Error: Reading the %s failed\n", stage.what);
			sound = false;
			break;
		}
	}
	log_message_tally(&warnings, &errors);
	if (!sound && errors == 0)
		errors = 1;
	sound = sound && errors == 0;
	if (!sound || summary_when_sound)
		printf("Total Warnings: %lu, Total Errors: %lu\n", warnings, errors);
	return sound ? 0 : 1;
}

int sentrel_verify(const char *main_config_file) {
	verify_config = TRUE;
	daemon_mode = FALSE;
	enable_timing_point = TRUE;
	sentrel_set_config_dir(main_config_file);
	reset_variables();
	return sentrel_check_configuration(main_config_file, TRUE);
}
