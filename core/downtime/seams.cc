// seams.cc: weak defaults of the calls in seams.h; each owner's definition replaces one.
#include "seams.h"

#include <stdlib.h>
#include <string.h>

struct downtime_seam_call downtime_seam_calls[DOWNTIME_SEAM_MAX_CALLS];
int downtime_seam_call_count = 0;

namespace {

void record(const char *what, const void *object, int type, const char *author, const char *data) {
	if (downtime_seam_call_count >= DOWNTIME_SEAM_MAX_CALLS)
		return;
	downtime_seam_calls[downtime_seam_call_count++] = {what, object, type, author ? strdup(author) : NULL,
							   data ? strdup(data) : NULL};
}

} // namespace

extern "C" {

void downtime_seam_reset(void) {
	for (int i = 0; i < downtime_seam_call_count; i++) {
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

__attribute__((weak)) void broker_comment_data(int type, int, int, int, int, char *, char *, time_t, char *,
					       char *, int, int, int, time_t, unsigned long comment_id,
					       struct timeval *) {
	record("broker_comment_data", (const void *)comment_id, type, NULL, NULL);
}

__attribute__((weak)) void broker_downtime_data(int type, int, int attr, int, char *, char *, time_t, char *,
						char *, time_t, time_t, int, unsigned long, unsigned long,
						unsigned long downtime_id, struct timeval *) {
	record("broker_downtime_data", (const void *)downtime_id, type * 10 + attr, NULL, NULL);
}

} // extern "C"
