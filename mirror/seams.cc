#include "seams.h"

#include <stdlib.h>

#include <sentrel/configuration.h>
#include <sentrel/logging.h>

#include "livestatus_client.h"
#include "umbravex.h"

std::vector<std::string> &mirror_seam_calls() {
	static std::vector<std::string> calls;
	return calls;
}

__attribute__((weak)) time_t last_program_restart = 0;

__attribute__((weak)) int run_refresh_loop(void) {
	mirror_seam_calls().push_back("run_refresh_loop");
	close_livestatus_connection();
	return -2;
}

__attribute__((weak)) int initialize_retention_data(void) {
	mirror_seam_calls().push_back("initialize_retention_data");
	return 0;
}

__attribute__((weak)) int cleanup_retention_data(void) {
	mirror_seam_calls().push_back("cleanup_retention_data");
	return 0;
}

__attribute__((weak)) int initialize_performance_data(void) {
	mirror_seam_calls().push_back("initialize_performance_data");
	return 0;
}

__attribute__((weak)) int cleanup_performance_data(void) {
	mirror_seam_calls().push_back("cleanup_performance_data");
	return 0;
}
