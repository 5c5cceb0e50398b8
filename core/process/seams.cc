// seams.cc: weak defaults of the calls in seams.h; each owner's definition replaces one.
#include "seams.h"

struct process_seam_calls process_seam_calls;

extern "C" {

__attribute__((weak)) void broker_program_state(int, int, int, struct timeval *) {
	process_seam_calls.broker_program_state++;
}

__attribute__((weak)) void broker_system_command(int type, int, int, struct timeval, struct timeval,
						  double, int, int, int, char *, char *, struct timeval *) {
	if (type == NEBTYPE_SYSTEM_COMMAND_START)
		process_seam_calls.broker_system_command_start++;
	else
		process_seam_calls.broker_system_command_end++;
}

__attribute__((weak)) int neb_free_callback_list(void) {
	process_seam_calls.neb_free_callback_list++;
	return 0;
}

__attribute__((weak)) int neb_unload_all_modules(int, int reason) {
	process_seam_calls.neb_unload_all_modules++;
	process_seam_calls.neb_unload_reason = reason;
	return 0;
}

__attribute__((weak)) int neb_free_module_list(void) {
	process_seam_calls.neb_free_module_list++;
	return 0;
}

__attribute__((weak)) int neb_deinit_modules(void) {
	process_seam_calls.neb_deinit_modules++;
	return 0;
}

__attribute__((weak)) int close_command_file(void) {
	return 0;
}

} // extern "C"
