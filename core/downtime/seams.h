// seams.h: calls of comments and downtime into Parts that other rooms are building now. Each
// has a weak default in seams.cc that records the call; the owner's definition replaces it.
#ifndef SENTREL_DOWNTIME_SEAMS_H
#define SENTREL_DOWNTIME_SEAMS_H

#include <sys/time.h>
#include <time.h>

#include <sentrel/broker.h>
#include <sentrel/nebstructs.h>

#include <sentrel/events.h>

#ifdef __cplusplus
extern "C" {
#endif

struct host;
struct service;

/* Notifications (notify room). */
#ifndef NOTIFICATION_DOWNTIMESTART
#define NOTIFICATION_DOWNTIMESTART 5
#define NOTIFICATION_DOWNTIMEEND 6
#define NOTIFICATION_DOWNTIMECANCELLED 7
#define NOTIFICATION_OPTION_NONE 0
#endif
int host_notification(struct host *hst, int type, char *not_author, char *not_data, int options);
int service_notification(struct service *svc, int type, char *not_author, char *not_data,
			 int options);


/* What the weak defaults saw, for tests. */
struct downtime_seam_call {
	const char *what;   /* "host_notification", "service_notification" */
	const void *object; /* the object */
	int type;           /* notification reason */
	const char *author; /* copies, freed by downtime_seam_reset */
	const char *data;
};
#define DOWNTIME_SEAM_MAX_CALLS 256
extern struct downtime_seam_call downtime_seam_calls[DOWNTIME_SEAM_MAX_CALLS];
extern int downtime_seam_call_count;
void downtime_seam_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_DOWNTIME_SEAMS_H */
