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

__attribute__((weak)) int write_config_files(void) {
	mirror_seam_calls().push_back("write_config_files");
	free(log_file);
	log_file = mirror_path(tmp_folder, UMBRAVEX_LOG_FILE);
	const char *columns[] = {"name", "line"};
	result_list *answer = static_cast<result_list *>(calloc(1, sizeof(result_list)));
	int rows = livestatus_query(answer, input_source, "GET commands", columns, 2);
	free_livestatus_result(answer, 2);
	return rows > 0 ? 0 : -2;
}

__attribute__((weak)) int run_refresh_loop(void) {
	mirror_seam_calls().push_back("run_refresh_loop");
	close_livestatus_connection();
	return -2;
}
