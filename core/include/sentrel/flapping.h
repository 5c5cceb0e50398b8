/*
 * flapping.h - flap detection: each host and service keeps its last 21 states; a weighted
 * share of changes above the high threshold starts flapping, at or below the low one ends
 * it. Engine thread only. C-compatible.
 */
#ifndef SENTREL_FLAPPING_H
#define SENTREL_FLAPPING_H

#ifdef __cplusplus
extern "C" {
#endif

struct host;
struct service;

#ifndef MODATTR_FLAP_DETECTION_ENABLED
#define MODATTR_FLAP_DETECTION_ENABLED 16
#endif

/* Percent state change of a 21-entry history whose oldest entry is at index. */
double flapping_pct(const int *history, int index);

void check_for_service_flapping(struct service *svc, int update, int allow_flapstart_notification);
void check_for_host_flapping(struct host *hst, int update, int actual_check, int allow_flapstart_notification);
void set_service_flap(struct service *svc, int allow_flapstart_notification, double percent_change,
		      double high_threshold, double low_threshold);
void clear_service_flap(struct service *svc, double percent_change, double high_threshold, double low_threshold);
void set_host_flap(struct host *hst, int allow_flapstart_notification, double percent_change, double high_threshold,
		   double low_threshold);
void clear_host_flap(struct host *hst, double percent_change, double high_threshold, double low_threshold);

void enable_flap_detection_routines(void);
void disable_flap_detection_routines(void);
void enable_service_flap_detection(struct service *svc);
void disable_service_flap_detection(struct service *svc);
void enable_host_flap_detection(struct host *hst);
void disable_host_flap_detection(struct host *hst);
void handle_service_flap_detection_disabled(struct service *svc);
void handle_host_flap_detection_disabled(struct host *hst);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_FLAPPING_H */
