/*
 * seams.cc - weak stand-ins for the Parts this room calls that are not built yet (seams.h).
 * Each records its call and does nothing else; the owner's definition replaces it.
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

namespace {
// Bounded, so a program running on the stand-ins does not grow without end.
constexpr size_t kMaxRecorded = 100000;
void record(const char *name, void *object = nullptr, long number = 0) {
	if (events_seam_calls().size() < kMaxRecorded)
		events_seam_calls().push_back({name, object, number});
}
}  // namespace

#define WEAK __attribute__((weak))

extern "C" {

}  // extern "C"
