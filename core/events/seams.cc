/*
 * seams.cc - the recorder of seams.h. Every Part this room calls is in the core now, so no
 * weak stand-in is left to fill it.
 */
#include <string.h>

#include "seams.h"

std::vector<events_seam_call> &events_seam_calls() {
	static std::vector<events_seam_call> calls;
	return calls;
}

int events_seam_count(const char *name) {
	int n = 0;
	for (const events_seam_call &c : events_seam_calls())
		n += c.name == name;
	return n;
}
