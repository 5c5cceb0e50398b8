/*
 * seams.cc - weak stand-ins for what the query socket calls before it is built elsewhere.
 */
#include "seams.h"

namespace qh_seams {
std::vector<std::string> &loadctl_options_seen() {
	static std::vector<std::string> seen;
	return seen;
}
} // namespace qh_seams

extern "C" {

__attribute__((weak)) struct load_control loadctl = {};

__attribute__((weak)) int set_loadctl_options(char *opts, unsigned int len) {
	qh_seams::loadctl_options_seen().push_back(std::string(opts, len));
	return 0;
}

} // extern "C"
