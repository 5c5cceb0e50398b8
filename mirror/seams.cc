/*
 * Weak definitions that let the mirror link and start without its retention and performance-data
 * code: each notes its own name in one shared list and returns 0, until a strong definition
 * replaces it at link time.
 */
#include "seams.h"

#include <stdlib.h>

// Built on the first call, so it does not depend on the order of static initialization.
std::vector<std::string> &mirror_seam_calls() {
	static std::vector<std::string> calls;
	return calls;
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
