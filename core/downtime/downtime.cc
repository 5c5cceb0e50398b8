// downtime.cc: scheduled downtime (see downtime.h): the ordered list and id index, adding and
// registering, the start, end, expiry and cancellation rules, and deletion by filter.
#include <sentrel/downtime.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <libsentrel/fanout.h>
#include <sentrel/clock.h>
#include <sentrel/comments.h>
#include <sentrel/common.h>
#include <sentrel/logging.h>
#include <sentrel/objects.h>
#include <sentrel/shared.h>
#include <sentrel/sl_alloc.h>
#include <sentrel/statusdata.h>

#include <sentrel/broker.h>
#include <sentrel/events.h>
#include <sentrel/nebstructs.h>
#include <sentrel/notifications.h>

// Holds each downtime record in two places at once, a doubly linked list ordered by start time and
// a table keyed by id; the records are freed as list entries, and the table only points at them. A
// new downtime passes through schedule_downtime, add_new_downtime and add_downtime, which check,
// index and link it, and then register_downtime, which gives it a comment and queues its events.
// Those events carry an id back to handle_scheduled_downtime_by_id, where is_in_effect decides
// between start and end, and an ended downtime is deleted. Downtimes triggered by another start,
// end and are cancelled together with it. initialize_downtime_data must run before the first add,
// since without the table every add is refused.
scheduled_downtime *scheduled_downtime_list = NULL;
fanout_table *dt_fanout = NULL;
// Ids start at 1 because 0 has meanings of its own: "assign one" as an id passed to add_downtime,
// and "not triggered" in triggered_by.
unsigned long next_downtime_id = 0;
// While nonzero, new records are put at the head of the list without regard to order;
// sort_downtime restores the order and clears this.
int defer_downtime_sorting = 0;

#define DT_FANOUT_BUCKETS 16384

namespace {

const char *type_word(int type) { return type == HOST_DOWNTIME ? "host" : "service"; }

// The downtime's object: its host or service, or NULL when it no longer exists.
struct dt_object {
	host *hst;
	service *svc;
	explicit operator bool() const { return hst || svc; }
	// Returns a reference, so callers count up and down in the host or service itself. The object
	// must have been found first: with both pointers NULL this would dereference svc.
	int &depth() const { return hst ? hst->scheduled_downtime_depth : svc->scheduled_downtime_depth; }
	int &pending() const { return hst ? hst->pending_flex_downtime : svc->pending_flex_downtime; }
};

// Looks the object up by name on every call instead of keeping a pointer in the record, so a host
// or service that has since gone shows up as an empty result. At most one of the two pointers is
// set.
dt_object object_of(const scheduled_downtime *dt) {
	dt_object o{NULL, NULL};
	if (dt->type == HOST_DOWNTIME)
		o.hst = find_host(dt->host_name);
	else
		o.svc = find_service(dt->host_name, dt->service_description);
	return o;
}

// Passes the record's own strings on, so it has to be called before free_record.
void announce(int type, int attr, const scheduled_downtime *dt) {
	broker_downtime_data(type, NEBFLAG_NONE, attr, dt->type, dt->host_name, dt->service_description, dt->entry_time,
			     dt->author, dt->comment, dt->start_time, dt->end_time, dt->fixed, dt->triggered_by,
			     dt->duration, dt->downtime_id, NULL);
}

void notify(const dt_object &o, int reason, char *author, char *comment_text) {
	if (o.hst)
		host_notification(o.hst, reason, author, comment_text, NOTIFICATION_OPTION_NONE);
	else
		service_notification(o.svc, reason, author, comment_text, NOTIFICATION_OPTION_NONE);
}

void update_status(const dt_object &o) {
	if (o.hst)
		update_host_status(o.hst, FALSE);
	else
		update_service_status(o.svc, FALSE);
}

// Releases memory only. The record must already be out of the index and the list, or never have
// entered them, as with a refused add.
void free_record(scheduled_downtime *dt) {
	free(dt->host_name);
	free(dt->service_description);
	free(dt->author);
	free(dt->comment);
	free(dt);
}

// True when a sorts after b: later start, or the same start with a triggered and b not.
bool sorts_after(const scheduled_downtime *a, const scheduled_downtime *b) {
	// With equal starts, a triggered downtime goes behind an untriggered one, so a trigger comes
	// before what it triggers. Two records equal in both respects give false either way round.
	if (a->start_time != b->start_time)
		return a->start_time > b->start_time;
	return a->triggered_by && !b->triggered_by;
}

void link_into_list(scheduled_downtime *dt) {
	// Deferred adds skip the search, which keeps each insertion at constant cost during a bulk
	// load. An empty list can share this path because a single record is in order anyway.
	if (defer_downtime_sorting || !scheduled_downtime_list) {
		dt->prev = NULL;
		dt->next = scheduled_downtime_list;
		if (dt->next)
			dt->next->prev = dt;
		scheduled_downtime_list = dt;
		return;
	}
	scheduled_downtime *last = NULL;
	for (scheduled_downtime *cur = scheduled_downtime_list; cur; cur = cur->next) {
		// Stops at the first record that sorts strictly later, so equals keep their order of
		// arrival: with starts 100, 200, 300, a new 200 goes between the old 200 and 300.
		if (sorts_after(cur, dt)) {
			dt->next = cur;
			dt->prev = cur->prev;
			if (cur->prev)
				cur->prev->next = dt;
			else
				scheduled_downtime_list = dt;
			cur->prev = dt;
			return;
		}
		last = cur;
	}
	// The list was not empty, so last is set here; nothing sorted later than dt and it becomes the
	// tail.
	last->next = dt;
	dt->prev = last;
	dt->next = NULL;
}

void unlink_from_list(scheduled_downtime *dt) {
	// The head moves only if dt really is the head, so a record that was never linked leaves the
	// list as it was.
	if (dt->prev)
		dt->prev->next = dt->next;
	else if (scheduled_downtime_list == dt)
		scheduled_downtime_list = dt->next;
	if (dt->next)
		dt->next->prev = dt->prev;
	dt->next = dt->prev = NULL;
}

// Removes one exact record: index, list, its comment, the delete record, the memory.
void delete_record(scheduled_downtime *dt) {
	// The pointer is compared as well as the id, so an index entry that belongs to a different
	// record under the same id is left in place.
	if (dt_fanout && fanout_get(dt_fanout, dt->downtime_id) == dt)
		fanout_remove(dt_fanout, dt->downtime_id);
	unlink_from_list(dt);
	// Downtimes brought in with an id of their own carry no comment (comment_id 0).
	if (dt->comment_id) {
		if (dt->type == HOST_DOWNTIME)
			delete_host_comment(dt->comment_id);
		else
			delete_service_comment(dt->comment_id);
	}
	// Comes after the unlinking but before the free, because the broker call still reads the
	// record's strings.
	announce(NEBTYPE_DOWNTIME_DELETE, NEBATTR_NONE, dt);
	free_record(dt);
}

// Queued event that starts or ends a downtime; its data is a heap cell with the id.
timed_event *queue_downtime_event(unsigned long downtime_id, time_t when) {
	// The event carries an id and not a record pointer, so if the downtime is deleted before the
	// event runs, the lookup just finds nothing. The cell belongs to the event once it is queued
	// and is freed here if queuing fails.
	unsigned long *cell = static_cast<unsigned long *>(sl_malloc(sizeof(unsigned long)));
	*cell = downtime_id;
	timed_event *ev =
		schedule_new_event(EVENT_SCHEDULED_DOWNTIME, TRUE, when, FALSE, 0, NULL, FALSE, cell, NULL, 0);
	if (!ev)
		free(cell);
	return ev;
}

// Only for an event still in the queue; the running event is freed by the event loop. Pass true
// for start events, whose data is the id cell, and false for expire events, which carry no data.
// NULL is ignored.
void dequeue_and_free(timed_event *ev, bool owns_data) {
	if (!ev)
		return;
	remove_event(zurize_squeue, ev);
	if (owns_data)
		free(ev->event_data);
	free(ev);
}

// Gives back the one count that register_downtime took, and only if this record took it. The flag
// is not cleared, so call this once per record, on the way to deleting it.
void lower_pending(scheduled_downtime *dt, const dt_object &o) {
	if (!dt->fixed && dt->incremented_pending_downtime && o.pending() > 0)
		o.pending()--;
}

// The first downtime triggered by id other than self and not in skip, or NULL.
scheduled_downtime *next_triggered(unsigned long id, const scheduled_downtime *self,
				   const std::vector<const scheduled_downtime *> &skip) {
	// Searches from the head on every call, because handling the previous result may have removed
	// any number of records and a saved position could point at freed memory. Entries in skip are
	// compared by address and not read.
	for (scheduled_downtime *t = scheduled_downtime_list; t; t = t->next) {
		if (t->triggered_by == id && t != self && std::find(skip.begin(), skip.end(), t) == skip.end())
			return t;
	}
	return NULL;
}

int start_downtime(scheduled_downtime *dt, const dt_object &o) {
	announce(NEBTYPE_DOWNTIME_START, NEBATTR_NONE, dt);
	// The depth counts overlapping downtimes, and only the one that finds it at 0 logs and
	// notifies. A second downtime starting inside the first moves it from 1 to 2 silently.
	if (o.depth() == 0) {
		if (o.hst) {
			log_debug_info(DEBUGL_DOWNTIME, 0,
				       "Host '%s' has entered a period of scheduled downtime (id=%lu).\n",
				       dt->host_name, dt->downtime_id);
			sl_log(NSLOG_INFO_MESSAGE,
			       "HOST DOWNTIME ALERT: %s;STARTED; Host has entered a period of scheduled downtime",
			       dt->host_name);
		} else {
			log_debug_info(
				DEBUGL_DOWNTIME, 0,
				"Service '%s' on host '%s' has entered a period of scheduled downtime (id=%lu).\n",
				dt->service_description, dt->host_name, dt->downtime_id);
			sl_log(NSLOG_INFO_MESSAGE,
			       "SERVICE DOWNTIME ALERT: %s;%s;STARTED; Service has entered a period of scheduled "
			       "downtime",
			       dt->host_name, dt->service_description);
		}
		// The flag comes in through add_downtime for a reloaded downtime, so one that starts again
		// after a restart does not send its start notification twice.
		if (!dt->start_notification_sent) {
			notify(o, NOTIFICATION_DOWNTIMESTART, dt->author, dt->comment);
			dt->start_notification_sent = TRUE;
		}
	}
	o.depth()++;
	// Must be set before the end event runs, since that event goes through the same handler and
	// this flag is what turns it into an end.
	dt->is_in_effect = TRUE;
	update_status(o);

	// A flexible downtime started by its trigger (or reloaded before it began) has no start of
	// its own yet; without one its end would lie in the past and it would end at once.
	if (!dt->fixed && dt->flex_downtime_start == 0)
		dt->flex_downtime_start = sl_time();
	// A fixed downtime ends at end_time however late it started. A flexible one runs its full
	// duration, even past its window: with a window of 1000 to 4600, a start at 4000 and a
	// duration of 1800, it ends at 5800.
	time_t end = dt->fixed ? dt->end_time : dt->flex_downtime_start + (time_t)dt->duration;
	// The returned event is not stored in the record. If the downtime is cancelled first, the
	// event still runs but finds no downtime under its id.
	queue_downtime_event(dt->downtime_id, end);

	std::vector<scheduled_downtime *> triggered;
	for (scheduled_downtime *t = scheduled_downtime_list; t; t = t->next) {
		// One that is already in effect is left out, because handling it again would end it.
		if (t->triggered_by == dt->downtime_id && t != dt && !t->is_in_effect)
			triggered.push_back(t);
	}
	for (scheduled_downtime *t : triggered)
		handle_scheduled_downtime(t);
	return OK;
}

// Frees dt on its way out, so callers must not touch the record afterwards.
int end_downtime(scheduled_downtime *dt, const dt_object &o) {
	announce(NEBTYPE_DOWNTIME_STOP, NEBATTR_DOWNTIME_STOP_NORMAL, dt);
	// The count is kept from going below zero, since a negative depth would stop the next start
	// from seeing 0 and announcing itself.
	if (o.depth() > 0)
		o.depth()--;
	else if (o.hst)
		log_debug_info(DEBUGL_DOWNTIME, 0,
			       "Host '%s' tried to exit from a period of scheduled downtime (id=%lu), but was already "
			       "out of downtime.\n",
			       dt->host_name, dt->downtime_id);
	else
		log_debug_info(DEBUGL_DOWNTIME, 0,
			       "Service '%s' on host '%s' tried to exited from a period of scheduled downtime "
			       "(id=%lu), but was already out of downtime.\n",
			       dt->service_description, dt->host_name, dt->downtime_id);

	// Only the last of several overlapping downtimes is announced: with two in effect, the first
	// end takes the depth from 2 to 1 silently and the second takes it to 0, logs and notifies.
	if (o.depth() == 0) {
		if (o.hst) {
			log_debug_info(DEBUGL_DOWNTIME, 0,
				       "Host '%s' has exited from a period of scheduled downtime (id=%lu).\n",
				       dt->host_name, dt->downtime_id);
			sl_log(NSLOG_INFO_MESSAGE,
			       "HOST DOWNTIME ALERT: %s;STOPPED; Host has exited from a period of scheduled downtime",
			       dt->host_name);
		} else {
			log_debug_info(
				DEBUGL_DOWNTIME, 0,
				"Service '%s' on host '%s' has exited from a period of scheduled downtime (id=%lu).\n",
				dt->service_description, dt->host_name, dt->downtime_id);
			sl_log(NSLOG_INFO_MESSAGE,
			       "SERVICE DOWNTIME ALERT: %s;%s;STOPPED; Service has exited from a period of scheduled "
			       "downtime",
			       dt->host_name, dt->service_description);
		}
		notify(o, NOTIFICATION_DOWNTIMEEND, dt->author, dt->comment);
	}
	update_status(o);
	lower_pending(dt, o);

	// Each triggered downtime is handled until it is gone: one in effect ends (and is deleted),
	// one not yet in effect starts and is ended on the next round. One whose handling fails
	// (its object is gone) stays and is passed over, so the scan ends.
	std::vector<const scheduled_downtime *> failed;
	while (scheduled_downtime *t = next_triggered(dt->downtime_id, dt, failed)) {
		if (handle_scheduled_downtime(t) != OK)
			failed.push_back(t);
	}
	// Deleted last because the loop above needs its id; passing dt as self keeps the scan from
	// returning this record.
	delete_record(dt);
	return OK;
}

}  // namespace

int initialize_downtime_data(void) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "initialize_downtime_data()\n");
	// A repeated call keeps the existing index and its contents; only the id counter goes back to
	// 1, and get_next_downtime_id then steps over ids still in use.
	if (!dt_fanout)
		dt_fanout = fanout_create(DT_FANOUT_BUCKETS);
	if (!dt_fanout)
		return ERROR;
	next_downtime_id = 1;
	return OK;
}

// Accepts two kinds of code: the DT_ values of this module, and errno values such as the EEXIST
// and ENOMEM that add_downtime sets, which go to strerror.
const char *dt_strerror(int err) {
	switch (err) {
	case DT_ENULL: return "NULL pointer";
	case DT_EHOST: return "No hostname, or host not found";
	case DT_ESERVICE: return "No service_description, or service not found";
	case DT_ETYPE: return "Invalid downtime type, or type/data mismatch";
	case DT_ETRIGGER: return "Triggering downtime not found";
	case DT_ETIME: return "Bad time spec";
	default: break;
	}
	if (err > 0)
		return strerror(err);
	return "Unknown error";
}

// Skips ids already in use and reserves the result by moving the counter past it: with the counter
// at 5 and ids 5 and 6 taken, it returns 7 and leaves 8. An id whose downtime is then refused is
// not handed out again.
unsigned long get_next_downtime_id(void) {
	unsigned long candidate = next_downtime_id;
	while (find_downtime(ANY_DOWNTIME, candidate))
		candidate++;
	next_downtime_id = candidate + 1;
	return candidate;
}

// Hosts and services share one range of ids, so the type acts as a check: a service downtime's id
// asked for as a host downtime gives NULL. Also NULL while there is no index.
scheduled_downtime *find_downtime(int type, unsigned long downtime_id) {
	if (!dt_fanout)
		return NULL;
	scheduled_downtime *dt = static_cast<scheduled_downtime *>(fanout_get(dt_fanout, downtime_id));
	if (dt && (type == ANY_DOWNTIME || dt->type == type))
		return dt;
	return NULL;
}

scheduled_downtime *find_host_downtime(unsigned long downtime_id) { return find_downtime(HOST_DOWNTIME, downtime_id); }

scheduled_downtime *find_service_downtime(unsigned long downtime_id) {
	return find_downtime(SERVICE_DOWNTIME, downtime_id);
}

// Adds a record with a given id, or with the next free number when downtime_id is 0. It copies the
// strings, and on ERROR leaves neither list nor index changed. No comment is made and no event
// queued; that is the job of register_downtime.
int add_downtime(int downtime_type, const char *host_name, const char *svc_description, time_t entry_time,
		 const char *author, const char *comment_data, time_t start_time, time_t flex_downtime_start,
		 time_t end_time, int fixed, unsigned long triggered_by, unsigned long duration,
		 unsigned long downtime_id, int is_in_effect, int start_notification_sent) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "add_downtime()\n");
	if (!host_name || (downtime_type == SERVICE_DOWNTIME && !svc_description)) {
		log_debug_info(DEBUGL_DOWNTIME, 1, "Host name (%s) or service description (%s) is null\n",
			       host_name ? host_name : "(null)", svc_description ? svc_description : "(null)");
		return ERROR;
	}

	// Zeroed memory matters: the event pointers, comment_id and the pending flag must read as
	// "none" until register_downtime sets them.
	scheduled_downtime *dt = static_cast<scheduled_downtime *>(sl_calloc(1, sizeof(scheduled_downtime)));
	dt->type = downtime_type;
	dt->host_name = sl_strdup(host_name);
	dt->service_description = svc_description ? sl_strdup(svc_description) : NULL;
	dt->entry_time = entry_time;
	dt->start_time = start_time;
	dt->flex_downtime_start = flex_downtime_start;
	dt->end_time = end_time;
	// Any positive value becomes 1; zero and negative values mean flexible.
	dt->fixed = fixed > 0 ? 1 : 0;
	dt->triggered_by = triggered_by;
	dt->duration = duration;
	dt->downtime_id = downtime_id;
	dt->is_in_effect = is_in_effect;
	dt->start_notification_sent = start_notification_sent;
	dt->author = author ? sl_strdup(author) : NULL;
	dt->comment = comment_data ? sl_strdup(comment_data) : NULL;
	log_debug_info(DEBUGL_DOWNTIME, 0, "downtime_add(): id=%lu; type=%s; host=%s; service=%s\n", downtime_id,
		       type_word(downtime_type), host_name, svc_description ? svc_description : "(null)");

	int err = 0;
	// The type is checked first so that the name lookups get the right arguments; a host downtime
	// with a description fails here as false != true. A trigger must already be loaded. A
	// triggered downtime may have start and end out of order, but a flexible one always needs a
	// duration, as its end is computed from it.
	if ((downtime_type == SERVICE_DOWNTIME) != (svc_description != NULL) ||
	    (downtime_type != HOST_DOWNTIME && downtime_type != SERVICE_DOWNTIME))
		err = DT_ETYPE;
	else if (triggered_by && !find_downtime(ANY_DOWNTIME, triggered_by))
		err = DT_ETRIGGER;
	else if (!triggered_by && start_time >= end_time)
		err = DT_ETIME;
	else if (!dt->fixed && duration == 0)
		err = DT_ETIME;
	else if (downtime_type == HOST_DOWNTIME && !find_host(host_name))
		err = DT_EHOST;
	else if (downtime_type == SERVICE_DOWNTIME && !find_service(host_name, svc_description))
		err = DT_ESERVICE;

	if (!err) {
		// Kept so that a refusal by the index also undoes the change to the counter. With the
		// counter at 8, an explicit id of 20 moves it to 21; if 20 turns out to be a duplicate, it
		// returns to 8.
		unsigned long saved_next = next_downtime_id;
		if (dt->downtime_id == 0)
			dt->downtime_id = next_downtime_id++;
		else if (dt->downtime_id >= next_downtime_id)
			next_downtime_id = dt->downtime_id + 1;
		// A missing index is treated as out of memory. A duplicate id is refused by the index and
		// does not replace the record already there.
		int added = dt_fanout ? fanout_add(dt_fanout, dt->downtime_id, dt) : FANOUT_ENOMEM;
		if (added != 0) {
			next_downtime_id = saved_next;
			err = added == FANOUT_EDUPE ? EEXIST : ENOMEM;
		}
	}
	if (err) {
		if (downtime_type == SERVICE_DOWNTIME || svc_description)
			sl_log(NSLOG_RUNTIME_ERROR, "Error: Failed to add downtime for service '%s' on host '%s': %s\n",
			       svc_description ? svc_description : "(null)", host_name, dt_strerror(err));
		else
			sl_log(NSLOG_RUNTIME_ERROR, "Error: Failed to add downtime for host '%s': %s\n", host_name,
			       dt_strerror(err));
		free_record(dt);
		return ERROR;
	}

	// Linked only once the index has accepted it, so the two hold the same records and the error
	// path above can free without unlinking.
	link_into_list(dt);
	announce(NEBTYPE_DOWNTIME_LOAD, NEBATTR_NONE, dt);
	return OK;
}

int add_host_downtime(const char *host_name, time_t entry_time, const char *author, const char *comment_data,
		      time_t start_time, time_t flex_downtime_start, time_t end_time, int fixed,
		      unsigned long triggered_by, unsigned long duration, unsigned long downtime_id, int is_in_effect,
		      int start_notification_sent) {
	return add_downtime(HOST_DOWNTIME, host_name, NULL, entry_time, author, comment_data, start_time,
			    flex_downtime_start, end_time, fixed, triggered_by, duration, downtime_id, is_in_effect,
			    start_notification_sent);
}

int add_service_downtime(const char *host_name, const char *svc_description, time_t entry_time, const char *author,
			 const char *comment_data, time_t start_time, time_t flex_downtime_start, time_t end_time,
			 int fixed, unsigned long triggered_by, unsigned long duration, unsigned long downtime_id,
			 int is_in_effect, int start_notification_sent) {
	return add_downtime(SERVICE_DOWNTIME, host_name, svc_description, entry_time, author, comment_data, start_time,
			    flex_downtime_start, end_time, fixed, triggered_by, duration, downtime_id, is_in_effect,
			    start_notification_sent);
}

// Creates a downtime under a fresh id. Brokers see two records for it: the load from add_downtime,
// then the add from here.
int add_new_downtime(int type, const char *host_name, const char *service_description, time_t entry_time,
		     const char *author, const char *comment_data, time_t start_time, time_t end_time, int fixed,
		     unsigned long triggered_by, unsigned long duration, unsigned long *downtime_id, int is_in_effect,
		     int start_notification_sent) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "add_new_downtime()\n");
	if (!host_name || (type == SERVICE_DOWNTIME && !service_description)) {
		log_debug_info(DEBUGL_DOWNTIME, 1, "Host name (%s) or service description (%s) is null\n",
			       host_name ? host_name : "(null)", service_description ? service_description : "(null)");
		return ERROR;
	}
	unsigned long new_id = get_next_downtime_id();
	// A description given with a host downtime is dropped here, because add_downtime would refuse
	// the pair as a type mismatch. The 0 is flex_downtime_start: a new downtime has not begun.
	int result = add_downtime(type, host_name, type == SERVICE_DOWNTIME ? service_description : NULL, entry_time,
				  author, comment_data, start_time, 0, end_time, fixed, triggered_by, duration, new_id,
				  is_in_effect, start_notification_sent);
	// A refused downtime has no id and was never added: nothing to hand out or announce.
	if (result != OK)
		return result;
	// Written only on success, so the caller's variable is unchanged after a refusal.
	if (downtime_id)
		*downtime_id = new_id;
	broker_downtime_data(NEBTYPE_DOWNTIME_ADD, NEBFLAG_NONE, NEBATTR_NONE, type, (char *)host_name,
			     (char *)(type == SERVICE_DOWNTIME ? service_description : NULL), entry_time,
			     (char *)author, (char *)comment_data, start_time, end_time, fixed, triggered_by, duration,
			     new_id, NULL);
	return OK;
}

int add_new_host_downtime(const char *host_name, time_t entry_time, const char *author, const char *comment_data,
			  time_t start_time, time_t end_time, int fixed, unsigned long triggered_by,
			  unsigned long duration, unsigned long *downtime_id, int is_in_effect,
			  int start_notification_sent) {
	return add_new_downtime(HOST_DOWNTIME, host_name, NULL, entry_time, author, comment_data, start_time, end_time,
				fixed, triggered_by, duration, downtime_id, is_in_effect, start_notification_sent);
}

int add_new_service_downtime(const char *host_name, const char *service_description, time_t entry_time,
			     const char *author, const char *comment_data, time_t start_time, time_t end_time,
			     int fixed, unsigned long triggered_by, unsigned long duration, unsigned long *downtime_id,
			     int is_in_effect, int start_notification_sent) {
	return add_new_downtime(SERVICE_DOWNTIME, host_name, service_description, entry_time, author, comment_data,
				start_time, end_time, fixed, triggered_by, duration, downtime_id, is_in_effect,
				start_notification_sent);
}

// Second step after adding, for new and reloaded downtimes alike. Until it has run, a fixed
// downtime without a trigger has no event to start it.
int register_downtime(int type, unsigned long downtime_id) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "register_downtime()\n");
	scheduled_downtime *dt = find_downtime(type, downtime_id);
	if (!dt) {
		log_debug_info(DEBUGL_DOWNTIME, 1, "Cannot find downtime ID: %lu\n", downtime_id);
		return ERROR;
	}
	dt_object o = object_of(dt);
	if (!o) {
		log_debug_info(DEBUGL_DOWNTIME, 1, "Cannot find the %s of downtime ID %lu\n", type_word(dt->type),
			       downtime_id);
		return ERROR;
	}

	char start_text[MAX_DATETIME_LENGTH], end_text[MAX_DATETIME_LENGTH];
	get_datetime_string(&dt->start_time, start_text, MAX_DATETIME_LENGTH, SHORT_DATE_TIME);
	get_datetime_string(&dt->end_time, end_text, MAX_DATETIME_LENGTH, SHORT_DATE_TIME);
	// Leftover seconds are dropped: 5430 gives 5430 / 3600 = 1 hour, then (5430 - 3600) / 60 = 30
	// minutes.
	int hours = (int)(dt->duration / 3600);
	int minutes = (int)((dt->duration - (unsigned long)hours * 3600) / 60);
	const char *word = type_word(dt->type);
	char *text = NULL;
	if (dt->fixed)
		sl_asprintf(&text,
			    "This %s has been scheduled for fixed downtime from %s to %s.  Notifications for the %s "
			    "will not be sent out during that time period.",
			    word, start_text, end_text, word);
	else
		sl_asprintf(&text,
			    "This %s has been scheduled for flexible downtime starting between %s and %s and lasting "
			    "for a period of %d hours and %d minutes.  Notifications for the %s will not be sent out "
			    "during that time period.",
			    word, start_text, end_text, hours, minutes, word);

	log_debug_info(DEBUGL_DOWNTIME, 0, "Scheduled Downtime Details:\n");
	log_debug_info(DEBUGL_DOWNTIME, 0, " Type:        %s\n",
		       dt->type == HOST_DOWNTIME ? "Host Downtime" : "Service Downtime");
	log_debug_info(DEBUGL_DOWNTIME, 0, " Host:        %s\n", dt->host_name);
	if (dt->type == SERVICE_DOWNTIME)
		log_debug_info(DEBUGL_DOWNTIME, 0, " Service:     %s\n", dt->service_description);
	log_debug_info(DEBUGL_DOWNTIME, 0, " Fixed/Flex:  %s\n", dt->fixed ? "Fixed" : "Flexible");
	log_debug_info(DEBUGL_DOWNTIME, 0, " Start:       %s\n", start_text);
	if (dt->flex_downtime_start) {
		char flex_text[MAX_DATETIME_LENGTH];
		get_datetime_string(&dt->flex_downtime_start, flex_text, MAX_DATETIME_LENGTH, SHORT_DATE_TIME);
		log_debug_info(DEBUGL_DOWNTIME, 0, " Flex Start:  %s\n", flex_text);
	}
	log_debug_info(DEBUGL_DOWNTIME, 0, " End:         %s\n", end_text);
	log_debug_info(DEBUGL_DOWNTIME, 0, " Duration:    %dh %dm\n", hours, minutes);
	log_debug_info(DEBUGL_DOWNTIME, 0, " Downtime ID: %lu\n", dt->downtime_id);
	log_debug_info(DEBUGL_DOWNTIME, 0, " Trigger ID:  %lu\n", dt->triggered_by);

	// The new comment's id is stored in the record, which is how delete_record later removes the
	// comment together with the downtime.
	add_new_comment(dt->type == HOST_DOWNTIME ? HOST_COMMENT : SERVICE_COMMENT, DOWNTIME_COMMENT, dt->host_name,
			dt->service_description, sl_time(), dt->author ? dt->author : "(Zurize Process)", text, FALSE,
			COMMENTSOURCE_INTERNAL, FALSE, (time_t)0, &dt->comment_id);
	free(text);

	// Three cases get work here. A fixed downtime that is neither in effect nor past its trigger
	// falls through all of them, because start_downtime of its trigger will start it.
	if (!dt->triggered_by && (dt->fixed || dt->is_in_effect)) {
		// Reloaded while in effect: its start time has passed, so it starts again at once.
		dt->start_event = queue_downtime_event(dt->downtime_id, dt->start_time);
		// Without this the start event would find the downtime in effect and end it. A flexible
		// one keeps its flex_downtime_start, so its end does not move: begun at 1500 for 1800
		// seconds and reloaded at 2000, it still ends at 3300.
		dt->is_in_effect = FALSE;
	} else if (dt->triggered_by && dt->is_in_effect) {
		dt->is_in_effect = FALSE;  // its trigger starts it again
	} else if (!dt->fixed) {
		// The flag set with the count lets lower_pending give back exactly what was taken, whether
		// the downtime ends, expires or is cancelled.
		o.pending()++;
		dt->incremented_pending_downtime = TRUE;
		log_debug_info(DEBUGL_DOWNTIME, 1,
			       "Scheduling downtime expire event in case flexible downtime is never triggered\n");
		// One second late on purpose of the bounds: with an end of 5000 a problem may still begin
		// the downtime at 5000, and the expiry runs at 5001. It carries no id because
		// check_for_expired_downtime scans the whole list.
		dt->stop_event = schedule_new_event(EVENT_EXPIRE_DOWNTIME, TRUE, dt->end_time + 1, FALSE, 0, NULL,
						    FALSE, NULL, NULL, 0);
	}
	return OK;
}

int schedule_downtime(int type, const char *host_name, const char *service_description, time_t entry_time,
		      const char *author, const char *comment_data, time_t start_time, time_t end_time, int fixed,
		      unsigned long triggered_by, unsigned long duration, unsigned long *new_downtime_id) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "schedule_downtime()\n");
	// Stricter than add_downtime: a triggered downtime also needs start before end here, and a
	// window that has already closed is refused.
	if (start_time >= end_time || sl_time() >= end_time) {
		log_debug_info(DEBUGL_DOWNTIME, 1, "Invalid start (%lu) or end (%lu) times\n",
			       (unsigned long)start_time, (unsigned long)end_time);
		return ERROR;
	}
	unsigned long id = 0;
	int result = add_new_downtime(type, host_name, service_description, entry_time, author, comment_data,
				      start_time, end_time, fixed, triggered_by, duration, &id, FALSE, FALSE);
	if (result != OK)
		return result;
	register_downtime(type, id);
	if (new_downtime_id)
		*new_downtime_id = id;
	return OK;
}

// Acts as a toggle: the first call starts the downtime and the next ends it. After OK on one that
// was in effect the record is freed, so the pointer is dead. ERROR means the object was not found
// and the record is still there.
int handle_scheduled_downtime(scheduled_downtime *temp_downtime) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "handle_scheduled_downtime()\n");
	if (!temp_downtime)
		return ERROR;
	dt_object o = object_of(temp_downtime);
	if (!o) {
		log_debug_info(DEBUGL_DOWNTIME, 1, "Unable to find the %s of downtime id %lu\n",
			       type_word(temp_downtime->type), temp_downtime->downtime_id);
		return ERROR;
	}
	if (temp_downtime->is_in_effect)
		return end_downtime(temp_downtime, o);
	return start_downtime(temp_downtime, o);
}

int handle_scheduled_downtime_by_id(unsigned long downtime_id) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "handle_scheduled_downtime_by_id()\n");
	// Finding nothing is an ordinary case: the downtime may have been cancelled while its event
	// was waiting.
	scheduled_downtime *dt = find_downtime(ANY_DOWNTIME, downtime_id);
	if (!dt) {
		log_debug_info(DEBUGL_DOWNTIME, 1, "Unable to find downtime id: %lu\n", downtime_id);
		return ERROR;
	}
	// The event now running is this downtime's start event; the loop frees it.
	dt->start_event = NULL;
	return handle_scheduled_downtime(dt);
}

namespace {

// The flexible downtimes of one object that a problem state begins.
void begin_pending_flex(int type, const char *host_name, const char *svc_description) {
	time_t now = sl_time();
	for (scheduled_downtime *dt = scheduled_downtime_list; dt; dt = dt->next) {
		// Triggered downtimes are left to their trigger, and fixed ones to the start event from
		// register_downtime.
		if (dt->type != type || dt->fixed || dt->is_in_effect || dt->triggered_by)
			continue;
		if (strcmp(dt->host_name, host_name) != 0 ||
		    (type == SERVICE_DOWNTIME && strcmp(dt->service_description, svc_description) != 0))
			continue;
		// Both ends of the window count: with 1000 to 5000, a problem at exactly 1000 or 5000
		// still begins the downtime.
		if (dt->start_time > now || dt->end_time < now)
			continue;
		// Already on its way: a second start would end it as soon as it began.
		if (dt->start_event)
			continue;
		if (type == HOST_DOWNTIME)
			log_debug_info(DEBUGL_DOWNTIME, 0, "Flexible downtime (id=%lu) for host '%s' starting now...\n",
				       dt->downtime_id, host_name);
		else
			log_debug_info(DEBUGL_DOWNTIME, 0,
				       "Flexible downtime (id=%lu) for service '%s' on host '%s' starting now...\n",
				       dt->downtime_id, svc_description, host_name);
		// Set now and not when the event runs, so the duration is counted from the moment the
		// problem was seen. The stored event also marks the downtime as begun for later checks
		// until the handler clears it.
		dt->flex_downtime_start = now;
		dt->start_event = queue_downtime_event(dt->downtime_id, now);
	}
}

}  // namespace

// OK means that the check was made, not that a downtime began; a host that is up is left alone.
int check_pending_flex_host_downtime(host *hst) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "check_pending_flex_host_downtime()\n");
	if (!hst)
		return ERROR;
	if (hst->current_state != STATE_UP)
		begin_pending_flex(HOST_DOWNTIME, hst->name, NULL);
	return OK;
}

int check_pending_flex_service_downtime(service *svc) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "check_pending_flex_service_downtime()\n");
	if (!svc)
		return ERROR;
	if (svc->current_state != STATE_OK)
		begin_pending_flex(SERVICE_DOWNTIME, svc->host_name, svc->description);
	return OK;
}

int check_for_expired_downtime(void) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "check_for_expired_downtime()\n");
	time_t now = sl_time();
	// The expire event now running is freed by the loop once this returns; no downtime may keep
	// pointing at it (or at another expire event already due), or a later cancel would free it
	// a second time.
	for (scheduled_downtime *dt = scheduled_downtime_list; dt; dt = dt->next) {
		if (dt->stop_event && (dt->stop_event == current_event || dt->stop_event->run_time <= now))
			dt->stop_event = NULL;
	}
	// The next pointer is read first because delete_record frees dt and clears its links.
	for (scheduled_downtime *dt = scheduled_downtime_list, *next; dt; dt = next) {
		next = dt->next;
		// A downtime in effect is left to its own end event, since a flexible one may rightly run
		// past end_time. What remains never started before its window closed.
		if (dt->is_in_effect || dt->end_time > now)
			continue;
		log_debug_info(DEBUGL_DOWNTIME, 0, "Expiring %s downtime (id=%lu)...\n", type_word(dt->type),
			       dt->downtime_id);
		dt_object o = object_of(dt);
		if (!o)
			return ERROR;
		notify(o, NOTIFICATION_DOWNTIMEEND, dt->author, dt->comment);
		lower_pending(dt, o);
		delete_record(dt);
	}
	return OK;
}

// Cancels a downtime and, by recursion, everything it triggers, directly or through others. ERROR
// means that the id, type or object was not found and nothing was changed.
int unschedule_downtime(int type, unsigned long downtime_id) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "unschedule_downtime()\n");
	scheduled_downtime *dt = find_downtime(type, downtime_id);
	if (!dt)
		return ERROR;
	dt_object o = object_of(dt);
	if (!o)
		return ERROR;

	lower_pending(dt, o);
	log_debug_info(DEBUGL_DOWNTIME, 0, "Cancelling %s downtime (id=%lu)\n", type_word(dt->type), downtime_id);

	if (dt->is_in_effect) {
		announce(NEBTYPE_DOWNTIME_STOP, NEBATTR_DOWNTIME_STOP_CANCELLED, dt);
		if (o.depth() > 0)
			o.depth()--;
		update_status(o);
		// Logged and notified only when no other downtime still covers the object; cancelling one
		// of two takes the depth from 2 to 1 without a message.
		if (o.depth() == 0) {
			if (o.hst)
				sl_log(NSLOG_INFO_MESSAGE,
				       "HOST DOWNTIME ALERT: %s;CANCELLED; Scheduled downtime for host has been "
				       "cancelled.\n",
				       dt->host_name);
			else
				sl_log(NSLOG_INFO_MESSAGE,
				       "SERVICE DOWNTIME ALERT: %s;%s;CANCELLED; Scheduled downtime for service has "
				       "been cancelled.\n",
				       dt->host_name, dt->service_description);
			notify(o, NOTIFICATION_DOWNTIMECANCELLED, NULL, NULL);
		}
	}

	// Both events must go before the record does, as its pointers are the only way here to reach
	// them. The start event owns its id cell; the expire event has no data to free.
	dequeue_and_free(dt->start_event, true);
	dequeue_and_free(dt->stop_event, false);
	dt->start_event = dt->stop_event = NULL;
	// Copied because delete_record frees dt, while the scan below still needs the id.
	unsigned long id = dt->downtime_id;
	delete_record(dt);

	// Everything it triggers goes too. One that cannot be cancelled (its object is gone) is
	// passed over, so the scan ends.
	std::vector<const scheduled_downtime *> failed;
	// The cancelled record has left the list, so there is no self to exclude. Each round searches
	// afresh, since the recursive call may remove several records.
	while (scheduled_downtime *t = next_triggered(id, NULL, failed)) {
		if (unschedule_downtime(ANY_DOWNTIME, t->downtime_id) != OK)
			failed.push_back(t);
	}
	return OK;
}

// Removes the record and its comment, nothing more: the object's depth is not lowered, no
// notification goes out and triggered downtimes stay. unschedule_downtime does the full
// cancellation.
int delete_downtime(int type, unsigned long downtime_id) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "delete_downtime()\n");
	scheduled_downtime *dt = find_downtime(type, downtime_id);
	if (!dt)
		return ERROR;
	delete_record(dt);
	return OK;
}

int delete_host_downtime(unsigned long downtime_id) { return delete_downtime(HOST_DOWNTIME, downtime_id); }

int delete_service_downtime(unsigned long downtime_id) { return delete_downtime(SERVICE_DOWNTIME, downtime_id); }

// Cancels every downtime that meets all the given filters; a NULL or zero filter matches anything.
// A host name alone therefore takes in the host's own downtimes and those of its services.
int delete_downtime_by_hostname_service_description_start_time_comment(const char *hostname,
								       const char *service_description,
								       time_t start_time, const char *cmnt) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "delete_downtime_by_hostname_service_description_start_time_comment()\n");
	// With no filter at all nothing is cancelled, where the loop below would otherwise match the
	// whole list.
	if (!hostname && !service_description && start_time == 0 && !cmnt)
		return 0;
	// Ids are collected instead of pointers, because cancelling one match can also free another
	// that it triggers.
	std::vector<std::pair<int, unsigned long>> matches;
	for (scheduled_downtime *dt = scheduled_downtime_list; dt; dt = dt->next) {
		if (start_time && dt->start_time != start_time)
			continue;
		if (cmnt && (!dt->comment || strcmp(dt->comment, cmnt) != 0))
			continue;
		if (dt->type == HOST_DOWNTIME) {
			// A service description rules out host downtimes, even on the same host.
			if (service_description)
				continue;
			if (hostname && strcmp(dt->host_name, hostname) != 0)
				continue;
		} else {
			if (hostname && strcmp(dt->host_name, hostname) != 0)
				continue;
			if (service_description && strcmp(dt->service_description, service_description) != 0)
				continue;
		}
		matches.emplace_back(dt->type, dt->downtime_id);
	}
	// Goes from the latest to the earliest, so a triggered downtime is normally cancelled before
	// its trigger. An id that has already gone is simply not found.
	for (auto it = matches.rbegin(); it != matches.rend(); ++it)
		unschedule_downtime(it->first, it->second);
	// Counts the matches, including one that was removed along with its trigger.
	return (int)matches.size();
}

// Ends a deferred load. Does nothing unless deferral was on, as the list is then already in order.
int sort_downtime(void) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "sort_downtime()\n");
	if (!defer_downtime_sorting)
		return OK;
	defer_downtime_sorting = 0;
	std::vector<scheduled_downtime *> all;
	for (scheduled_downtime *dt = scheduled_downtime_list; dt; dt = dt->next)
		all.push_back(dt);
	// Deferred additions were prepended: reverse first so equal keys keep their load order.
	std::reverse(all.begin(), all.end());
	// The arguments are swapped because the sort asks whether a comes before b. Loading A at 200,
	// B at 100 and C at 200 leaves the list C, B, A; reversed it is A, B, C, and the stable sort
	// gives B, A, C.
	std::stable_sort(all.begin(), all.end(),
			 [](const scheduled_downtime *a, const scheduled_downtime *b) { return sorts_after(b, a); });
	scheduled_downtime_list = all.empty() ? NULL : all[0];
	// Both links of every record are rewritten, since the old ones still follow the order of
	// insertion.
	for (size_t i = 0; i < all.size(); i++) {
		all[i]->prev = i ? all[i - 1] : NULL;
		all[i]->next = i + 1 < all.size() ? all[i + 1] : NULL;
	}
	return OK;
}

int free_downtime_data(void) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "free_downtime_data()\n");
	if (dt_fanout) {
		// No destructor is passed, because the records are freed through the list below and would
		// otherwise be freed twice.
		fanout_destroy(dt_fanout, NULL);
		dt_fanout = NULL;
	}
	for (scheduled_downtime *dt = scheduled_downtime_list, *next; dt; dt = next) {
		next = dt->next;
		free_record(dt);
	}
	// With the list and index both reset, a second call finds nothing to free, and
	// initialize_downtime_data can build a new index.
	scheduled_downtime_list = NULL;
	return OK;
}

int cleanup_downtime_data(void) { return free_downtime_data(); }
