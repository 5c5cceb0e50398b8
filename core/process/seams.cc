// seams.cc: weak defaults of the calls in seams.h; each owner's definition replaces one.
#include "seams.h"

extern "C" {

__attribute__((weak)) int close_command_file(void) {
	return 0;
}

} // extern "C"
