/*
 * evrad.h - the event radio: local clients subscribe on the query socket ("@evrad subscribe
 * <channel>") and receive one text line per event on that connection. A channel's broker
 * callbacks are registered only while it has subscribers.
 */
#ifndef SENTREL_EVRAD_H
#define SENTREL_EVRAD_H

#include <sentrel/nebmods.h>
#include <sentrel/objectlist.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EVRAD_SUBSCRIBE 0
#define EVRAD_UNSUBSCRIBE 1

typedef struct evrad_channel {
	const char *name;        /* not copied */
	const char *description; /* not copied */
	unsigned int id;
	unsigned int required_options; /* not used */
	unsigned int num_callbacks;
	unsigned int callbacks[NEBCALLBACK_NUMITEMS]; /* ascending kinds */
	int (*handler)(int, void *);
	struct objectlist *subscriptions; /* newest first */
} evrad_channel;

typedef struct evrad_subscription {
	int sd;
	struct evrad_channel *chan;
	char *format; /* owned, or null */
} evrad_subscription;

extern evrad_channel **channels;
extern unsigned int num_channels, alloc_channels;
extern unsigned int chan_host_checks_id, chan_service_checks_id, chan_opath_checks_id;
extern nebmodule evrad_mod;

int evrad_init(void);
int evrad_deinit(int flags, int reason);
int evrad_mkchan(const char *name, const char *description, int (*handler)(int, void *), unsigned int callbacks);
int evrad_get_channel_id(const char *name);
struct objectlist *evrad_get_subscriptions(unsigned int id);
/* 0, -1 for an unknown channel, 500 when a subscriber had to be dropped. */
int evrad_broadcast(unsigned int chan_id, const char *buf, unsigned int len);
/* Removes every subscription of the socket and closes it through the I/O broker. */
void evrad_cancel_subscriber(int sd);
int evrad_qh_handler(int sd, char *buf, unsigned int len);
int chan_host_checks(int cb, void *data);
int chan_service_checks(int cb, void *data);
int chan_opath_checks(int cb, void *data);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_EVRAD_H */
