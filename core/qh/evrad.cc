/*
 * evrad.cc - the event radio (evrad.h): channels, subscriptions on query-socket connections,
 * and the lines of the three channels.
 *
 * A subscription lives exactly as long as its connection: the query socket tells the radio
 * of every connection it lets go of (evrad_forget_subscriber), so no line is ever sent to a
 * closed descriptor or to another connection that reused its number.
 */
#include <sentrel/evrad.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <string>

#include <libsentrel/iobroker.h>
#include <libsentrel/nsock.h>

#include <sentrel/checks.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/nebcallbacks.h>
#include <sentrel/nebstructs.h>
#include <sentrel/objects.h>
#include <sentrel/query_handler.h>
#include <sentrel/sl_alloc.h>

#include "evrad_private.h"

extern "C" {
// Turns processed check results into text lines and sends them to the query-socket connections
// that subscribed. evrad_init creates the channels; a subscribe request adds an entry to a
// channel's list, and the first entry registers the channel's broker callbacks. From then on a
// broker event runs the channel's handler, which formats one line and broadcasts it over the list.
// A channel's id is its index in channels, so entries must keep their places until evrad_deinit.
evrad_channel **channels = nullptr;
unsigned int num_channels = 0, alloc_channels = 0;
unsigned int chan_host_checks_id = 0, chan_service_checks_id = 0, chan_opath_checks_id = 0;
nebmodule evrad_mod;
}

namespace {

// Paths built by parent_path, indexed by host id; a null slot has not been built yet. The cache
// owns the strings, and evrad_deinit frees them.
char **host_parent_path_cache = nullptr;
unsigned int host_parent_path_slots = 0;

// The bounds check also covers the -1 that evrad_get_channel_id gives for an unknown name: as an
// unsigned id it is the largest value, so the result is null.
evrad_channel *channel(unsigned int id) { return id < num_channels ? channels[id] : nullptr; }

evrad_channel *find_channel(const char *name) {
	for (unsigned int i = 0; i < num_channels; i++)
		if (!strcmp(channels[i]->name, name))
			return channels[i];
	return nullptr;
}

// Called when a channel gets its first subscription, so a channel without listeners has no
// callbacks in the broker.
void register_callbacks(evrad_channel *chan) {
	for (unsigned int i = 0; i < chan->num_callbacks; i++) {
		int result = neb_register_callback((int)chan->callbacks[i], evrad_mod.module_handle, 0, chan->handler);
		if (result) {
			sl_log(NSLOG_RUNTIME_ERROR, "evrad: Failed to register callback %d for channel '%s': %d\n",
			       chan->callbacks[i], chan->name, result);
			return;
		}
	}
}

void deregister_callbacks(evrad_channel *chan) {
	for (unsigned int i = 0; i < chan->num_callbacks; i++)
		neb_deregister_callback((int)chan->callbacks[i], chan->handler);
}

/* Takes every subscription of sd off the channel; how many there were. */
int remove_subscriptions(evrad_channel *chan, int sd) {
	int removed = 0;
	// link points at the pointer that leads to the current entry, so the head and a middle entry
	// are unlinked alike. After a removal it stays put, as it already leads to the next entry.
	for (objectlist **link = &chan->subscriptions; *link;) {
		evrad_subscription *sub = static_cast<evrad_subscription *>((*link)->object_ptr);
		if (sub->sd == sd) {
			objectlist *gone = *link;
			*link = gone->next;
			free(sub->format);
			free(sub);
			free(gone);
			removed++;
		} else {
			link = &(*link)->next;
		}
	}
	return removed;
}

/* Every subscription of sd, on every channel, with the log line; callbacks of channels left
 * empty are deregistered. */
void drop_subscriber(int sd) {
	for (unsigned int i = 0; i < num_channels; i++) {
		evrad_channel *chan = channels[i];
		// Remembered before the removal, so callbacks are deregistered only when this call emptied
		// the channel, not when it had no subscribers anyway.
		bool had = chan->subscriptions != nullptr;
		int removed = remove_subscriptions(chan, sd);
		if (removed)
			sl_log(NSLOG_INFO_MESSAGE, "evrad: Cancelled %d subscription%s to channel '%s' for %d\n",
			       removed, removed == 1 ? "" : "s", chan->name, sd);
		if (had && !chan->subscriptions)
			deregister_callbacks(chan);
	}
}

// The caller must not free the result: it is the host's own name or a cached path. A host without
// parents gives just its name, such as gw, with no leading slash; web2 below core1 below gw gives
// /gw/core1/web2.
const char *parent_path(host *h) {
	if (!h->parent_hosts)
		return h->name;
	if (!host_parent_path_cache) {
		host_parent_path_slots = num_objects.hosts;
		host_parent_path_cache = static_cast<char **>(
			sl_calloc(host_parent_path_slots ? host_parent_path_slots : 1, sizeof(char *)));
	}
	if (h->id < host_parent_path_slots && host_parent_path_cache[h->id])
		return host_parent_path_cache[h->id];
	/* Up through the first parent of each host; a cycle (refused by the pre-flight checks)
	 * cannot make this walk for ever. */
	std::string path = h->name;
	host *at = h;
	// Each step puts one parent in front: web2, core1/web2, gw/core1/web2. The bound allows more
	// steps than a chain without a cycle can need.
	for (unsigned int steps = 0; at->parent_hosts && steps <= num_objects.hosts; steps++) {
		at = at->parent_hosts->host_ptr;
		if (!at)
			break;
		path = std::string(at->name) + "/" + path;
	}
	path = "/" + path;
	// The slot count was fixed at the first use. A path for a later id would have no slot and so
	// no owner, hence the plain name.
	if (h->id >= host_parent_path_slots)
		return h->name;
	host_parent_path_cache[h->id] = sl_strdup(path.c_str());
	return host_parent_path_cache[h->id];
}

void broadcast_text(unsigned int chan_id, const std::string &line) {
	evrad_broadcast(chan_id, line.data(), (unsigned int)line.size());
}

}  // namespace

/* The query socket lets go of a connection: its subscriptions go with it. */
void evrad_forget_subscriber(int sd) {
	if (channels)
		drop_subscriber(sd);
}

extern "C" {

// name and description are kept as pointers, not copied, so they must outlive the channel.
// callbacks is a bit mask with one bit per callback kind, unpacked here into a list of kinds for
// register_callbacks.
int evrad_mkchan(const char *name, const char *description, int (*handler)(int, void *), unsigned int callbacks) {
	// Grows by half plus 24: from 0 to 24 slots at the first channel, then to 60 when num_channels
	// is 23.
	if (num_channels + 1 >= alloc_channels) {
		alloc_channels = (alloc_channels * 3 + 48) / 2;
		channels =
			static_cast<evrad_channel **>(sl_realloc(channels, alloc_channels * sizeof(evrad_channel *)));
	}
	evrad_channel *chan = static_cast<evrad_channel *>(sl_calloc(1, sizeof(evrad_channel)));
	chan->name = name;
	chan->description = description;
	chan->handler = handler;
	for (unsigned int kind = 0; kind < NEBCALLBACK_NUMITEMS; kind++)
		if (callbacks & (1u << kind))
			chan->callbacks[chan->num_callbacks++] = kind;
	chan->id = num_channels;
	channels[num_channels++] = chan;
	sl_log(NSLOG_INFO_MESSAGE, "evrad: Channel %s registered successfully\n", name);
	return (int)chan->id;
}

int evrad_get_channel_id(const char *name) {
	evrad_channel *chan = name ? find_channel(name) : nullptr;
	return chan ? (int)chan->id : -1;
}

struct objectlist *evrad_get_subscriptions(unsigned int id) {
	evrad_channel *chan = channel(id);
	return chan ? chan->subscriptions : nullptr;
}

int evrad_broadcast(unsigned int chan_id, const char *buf, unsigned int len) {
	evrad_channel *chan = channel(chan_id);
	if (!chan)
		return -1;
	for (objectlist *l = chan->subscriptions; l; l = l->next) {
		evrad_subscription *sub = static_cast<evrad_subscription *>(l->object_ptr);
		// Replies still waiting for this connection go out first; otherwise the line would
		// overtake the reply to an earlier command on it.
		qh_flush_replies_to(sub->sd);
		// MSG_DONTWAIT keeps a slow reader from blocking the core, and MSG_NOSIGNAL turns a closed
		// peer into an error return instead of SIGPIPE.
		if (send(sub->sd, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
			continue;
		if (errno == EAGAIN || errno == EWOULDBLOCK)
			return 0;
		evrad_cancel_subscriber(sub->sd); /* frees the list entry under us: stop here */
		return 500;
	}
	return 0;
}

void evrad_cancel_subscriber(int sd) {
	// Subscriptions go before the descriptor is closed, so no entry is left naming a number that
	// the system may hand to a new connection.
	drop_subscriber(sd);
	if (zurize_iobs)
		iobroker_close(zurize_iobs, sd);
}

// Splits the request in place, so buf must be writable. Returning 400 leaves the error reply to
// the query socket; after 0 a subscriber gets no reply, only the lines to come.
int evrad_qh_handler(int sd, char *buf, unsigned int) {
	if (!*buf || !strcmp(buf, "help")) {
		nsock_printf_nul(sd, "Manage subscriptions to EVRAD channels.\n"
				     "Valid commands:\n"
				     "  list                      list available channels\n"
				     "  subscribe <channel>       subscribe to a channel\n"
				     "  unsubscribe <channel>     unsubscribe to a channel\n");
		return 0;
	}
	if (!strcmp(buf, "list")) {
		for (unsigned int i = 0; i < num_channels; i++)
			nsock_printf(sd, "%-15s %s\n", channels[i]->name, channels[i]->description);
		send(sd, "", 1, MSG_NOSIGNAL);
		return 0;
	}
	char *space = strchr(buf, ' ');
	if (!space)
		return 400;
	*space = '\0';
	char *name = space + 1;
	int action;
	if (!strcmp(buf, "subscribe"))
		action = EVRAD_SUBSCRIBE;
	else if (!strcmp(buf, "unsubscribe"))
		action = EVRAD_UNSUBSCRIBE;
	else
		return 400;
	// "subscribe hostchecks:abc" becomes the name hostchecks and the format abc. The cut must come
	// before find_channel, which compares whole names.
	char *format = strchr(name, ':');
	if (format)
		*format++ = '\0';
	evrad_channel *chan = find_channel(name);
	if (!chan)
		return 400;
	if (action == EVRAD_UNSUBSCRIBE) {
		remove_subscriptions(chan, sd);
		if (!chan->subscriptions)
			deregister_callbacks(chan);
		return 0;
	}
	/* The connection must stay open for the lines to come: a request without "@" is
	 * answered and then closed by the query socket, so it may not subscribe. */
	if (!qh_request_keeps_connection())
		return 400;
	evrad_subscription *sub = static_cast<evrad_subscription *>(sl_calloc(1, sizeof(evrad_subscription)));
	sub->sd = sd;
	sub->chan = chan;
	sub->format = format ? sl_strdup(format) : nullptr;
	// Tested before the new entry goes in, so only the first subscription registers the callbacks.
	// A second one by the same connection is accepted too, and that connection then gets each line
	// twice.
	if (!chan->subscriptions)
		register_callbacks(chan);
	prepend_object_to_objectlist(&chan->subscriptions, sub);
	return 0;
}

// Sends a line such as "gw from 0 -> 1: DOWN" once a host result has been processed; other event
// types are ignored. A missing check result only leaves the output empty.
int chan_host_checks(int, void *data) {
	nebstruct_host_check_data *ds = static_cast<nebstruct_host_check_data *>(data);
	if (ds->type != NEBTYPE_HOSTCHECK_PROCESSED || !evrad_get_subscriptions(chan_host_checks_id))
		return 0;
	host *h = static_cast<host *>(ds->object_ptr);
	check_result *cr = static_cast<check_result *>(ds->check_result_ptr);
	if (!h)
		return 0;
	char *line = nullptr;
	sl_asprintf(&line, "%s from %d -> %d: %s\n", h->name, h->last_state, h->current_state,
		    cr && cr->output ? cr->output : "");
	broadcast_text(chan_host_checks_id, line);
	free(line);
	return 0;
}

int chan_service_checks(int, void *data) {
	nebstruct_service_check_data *ds = static_cast<nebstruct_service_check_data *>(data);
	if (ds->type != NEBTYPE_SERVICECHECK_PROCESSED || !evrad_get_subscriptions(chan_service_checks_id))
		return 0;
	service *s = static_cast<service *>(ds->object_ptr);
	check_result *cr = static_cast<check_result *>(ds->check_result_ptr);
	if (!s)
		return 0;
	char *line = nullptr;
	sl_asprintf(&line, "%s;%s from %d -> %d: %s\n", s->host_name, s->description, s->last_state, s->current_state,
		    cr && cr->output ? cr->output : "");
	broadcast_text(chan_service_checks_id, line);
	free(line);
	return 0;
}

// Serves two callback kinds. cb decides which structure data points to, so it must be tested
// before the cast.
int chan_opath_checks(int cb, void *data) {
	host *h;
	const char *what;
	unsigned int colour;
	check_result *cr;
	if (cb == NEBCALLBACK_HOST_CHECK_DATA) {
		nebstruct_host_check_data *ds = static_cast<nebstruct_host_check_data *>(data);
		if (ds->type != NEBTYPE_HOSTCHECK_PROCESSED)
			return 0;
		h = static_cast<host *>(ds->object_ptr);
		cr = static_cast<check_result *>(ds->check_result_ptr);
		what = "_HOST_";
		colour = 0xFFFF00;
	} else {
		nebstruct_service_check_data *ds = static_cast<nebstruct_service_check_data *>(data);
		if (ds->type != NEBTYPE_SERVICECHECK_PROCESSED)
			return 0;
		service *s = static_cast<service *>(ds->object_ptr);
		h = s ? s->host_ptr : nullptr;
		cr = static_cast<check_result *>(ds->check_result_ptr);
		what = s ? s->description : "";
		colour = 0xAAAAAA;
	}
	// The check result is required here, because the line starts with its finish time. A null
	// service ends here as well, since it left h null.
	if (!h || !cr)
		return 0;
	char *line = nullptr;
	const char *source = check_result_source(cr);
	// The path ends in the service description or _HOST_, and %06X pads the colour to six hex
	// digits.
	sl_asprintf(&line, "%lu|%s|M|%s/%s|%06X\n", (unsigned long)cr->finish_time.tv_sec, source ? source : "",
		    parent_path(h), what, colour);
	broadcast_text(chan_opath_checks_id, line);
	free(line);
	return 0;
}

int evrad_init(void) {
	memset(&evrad_mod, 0, sizeof evrad_mod);
	evrad_mod.filename = const_cast<char *>("EVRAD");
	evrad_mod.deinit_func = evrad_deinit;
	evrad_mod.module_handle = &evrad_mod;
	if (qh_register_handler("evrad", "Sentrel Event Radio Dispatcher - Subscriber Service", 0, evrad_qh_handler) <
	    0) {
		sl_log(NSLOG_RUNTIME_ERROR, "evrad: Failed to register with query handler\n");
		return ERROR;
	}
	neb_add_core_module(&evrad_mod);
	chan_host_checks_id = (unsigned int)evrad_mkchan("hostchecks", "Host check results", chan_host_checks,
							 1u << NEBCALLBACK_HOST_CHECK_DATA);
	chan_service_checks_id = (unsigned int)evrad_mkchan("servicechecks", "Service check results",
							    chan_service_checks, 1u << NEBCALLBACK_SERVICE_CHECK_DATA);
	chan_opath_checks_id = (unsigned int)evrad_mkchan(
		"opathchecks", "Host and service checks in gource's log format", chan_opath_checks,
		(1u << NEBCALLBACK_HOST_CHECK_DATA) | (1u << NEBCALLBACK_SERVICE_CHECK_DATA));
	sl_log(NSLOG_INFO_MESSAGE, "evrad: Fully initialized and ready to rock!\n");
	return OK;
}

int evrad_deinit(int, int) {
	for (unsigned int i = 0; host_parent_path_cache && i < host_parent_path_slots; i++)
		free(host_parent_path_cache[i]);
	free(host_parent_path_cache);
	host_parent_path_cache = nullptr;
	host_parent_path_slots = 0;
	for (unsigned int i = 0; i < num_channels; i++) {
		evrad_channel *chan = channels[i];
		if (chan->subscriptions)
			deregister_callbacks(chan);
		while (chan->subscriptions) {
			int sd = static_cast<evrad_subscription *>(chan->subscriptions->object_ptr)->sd;
			for (unsigned int j = 0; j < num_channels; j++)
				remove_subscriptions(channels[j], sd);
			if (zurize_iobs)
				iobroker_close(zurize_iobs, sd);
		}
		free(chan);
	}
	free(channels);
	channels = nullptr;
	// Back to the state before evrad_init, so that it can run again and number its channels from
	// 0.
	num_channels = alloc_channels = 0;
	return 0;
}

}  // extern "C"
