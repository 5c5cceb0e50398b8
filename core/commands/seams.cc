/*
 * seams.cc - weak stand-ins for Parts the command framework calls before they are built;
 * they record each call so tests can see it. The owners' definitions take their place.
 */
#include "seams.h"

namespace commands_seams {
std::vector<broker_call> &broker_calls() {
	static std::vector<broker_call> calls;
	return calls;
}
} // namespace commands_seams

extern "C" {

__attribute__((weak)) void broker_external_command(int type, int, int, int command_type, time_t entry_time,
	char *command_string, char *command_args, struct timeval *) {
	commands_seams::broker_calls().push_back(
		{type, command_type, entry_time, command_string ? command_string : "", command_args ? command_args : ""});
}

} // extern "C"
