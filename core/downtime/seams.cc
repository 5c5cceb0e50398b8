// seams.cc: weak defaults of the calls in seams.h; each owner's definition replaces one.
#include "seams.h"

#include <stdlib.h>
#include <string.h>

// Keeps up to DOWNTIME_SEAM_MAX_CALLS notification calls in one global array, in call order, for
// tests to read; record() appends them and downtime_seam_reset() empties the array.
struct downtime_seam_call downtime_seam_calls[DOWNTIME_SEAM_MAX_CALLS];
int downtime_seam_call_count = 0;

namespace {

void record(const char *what, const void *object, int type, const char *author, const char *data) {
	// Calls past the 256th are dropped without a sign.
	if (downtime_seam_call_count >= DOWNTIME_SEAM_MAX_CALLS)
		return;
	// The texts are copied, so an entry outlives the caller's buffers; a null text stays null.
	downtime_seam_calls[downtime_seam_call_count++] = {what, object, type, author ? strdup(author) : NULL,
							   data ? strdup(data) : NULL};
}

} // namespace

extern "C" {

void downtime_seam_reset(void) {
	for (int i = 0; i < downtime_seam_call_count; i++) {
		// free() accepts the null of a missing text.
		free((void *)downtime_seam_calls[i].author);
		free((void *)downtime_seam_calls[i].data);
	}
	downtime_seam_call_count = 0;
}

__attribute__((weak)) int host_notification(struct host *hst, int type, char *not_author, char *not_data, int) {
	record("host_notification", hst, type, not_author, not_data);
	return 0;
}

__attribute__((weak)) int service_notification(struct service *svc, int type, char *not_author, char *not_data,
					       int) {
	record("service_notification", svc, type, not_author, not_data);
	return 0;
}

} // extern "C"
