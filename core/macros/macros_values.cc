/*
 * macros_values.cc: the value of each standard macro, by class: host, service, the three
 * kinds of group, contact, date and time, and the summary counts.
 *
 * Numbers are formatted into the utility library's short-lived buffers and are borrowed;
 * joined lists, expanded notes and URLs and date-time texts are new texts.
 */
#include <stdlib.h>
#include <string.h>

#include <libsentrel/misc.h>

#include <sentrel/clock.h>
#include <sentrel/logging.h>
#include <sentrel/macros.h>
#include <sentrel/objects.h>
#include <sentrel/shared.h>
#include <sentrel/sl_alloc.h>
#include <sentrel/timeperiods.h>

#include "macros_internal.h"

using namespace macros_internal;

namespace {

// A macro code already being expanded on this thread; see expand_object_text.
thread_local bool in_expansion[MACRO_X_COUNT];

// Formats the time passed since the given moment, so 93784 seconds reads "1d 2h 3m 4s". A moment
// of 0 counts from the epoch and gives a very large number of days.
char *duration_text(time_t since) {
	time_t now = sl_time();
	// A moment in the future, for instance after the clock was set back, counts as zero. Without
	// the test the negative difference would turn into a huge unsigned number.
	unsigned long seconds = now > since ? static_cast<unsigned long>(now - since) : 0;
	int days, hours, minutes, secs;
	get_time_breakdown(seconds, &days, &hours, &minutes, &secs);
	return mkstr("%dd %dh %dm %ds", days, hours, minutes, secs);
}

// Uses the same clamp to zero as duration_text but prints plain seconds. Each of the two reads the
// clock itself, so values fetched one after the other can differ by a second.
char *duration_seconds(time_t since) {
	time_t now = sl_time();
	return mkstr("%lu", now > since ? static_cast<unsigned long>(now - since) : 0UL);
}

char *time_text(time_t t) { return mkstr("%lu", static_cast<unsigned long>(t)); }

// The list stores untyped object pointers, so the caller must name the group type that the list
// really holds; the cast is not checked. The result is a new text: the host and service functions
// report that through free_macro, while the contact function has no such flag.
template <typename Group> char *group_names(const objectlist *groups) {
	joined_text joined(",");
	for (const objectlist *g = groups; g; g = g->next)
		joined.add(static_cast<const Group *>(g->object_ptr)->group_name);
	return joined.finish();
}

// The host's own importance: its hourly_value field also holds the sum of its services'
// values, which the object model adds as each service is linked to it.
unsigned int host_own_value(host *hst) { return hst->hourly_value - host_services_value(hst); }

// Logs the unknown code and returns ERROR, so that a default branch can do both in one statement.
// The callers have set their output to null before the switch, and it stays null.
int unhandled(const char *kind, int code) {
	log_debug_info(DEBUGL_MACROS, 0, "UNHANDLED %s MACRO #%d! THIS IS A BUG!\n", kind, code);
	return ERROR;
}

}  // namespace

namespace macros_internal {

// Expands the macros inside a note or URL. Such a text may name its own macro, which leads back
// here through the grab functions; the second entry for the same code returns null and so ends the
// recursion. The guard goes by code and not by object, so a host note that pulls in another host's
// note also gets null for the inner one, while a note that uses a different macro code nests
// normally. The code must be a valid index below MACRO_X_COUNT.
char *expand_object_text(zurize_macros *mac, int code, const char *text, int options) {
	if (!text || in_expansion[code])
		return nullptr;
	in_expansion[code] = true;
	char *out = nullptr;
	process_macros_r(mac, text, &out, options);
	// Must be reached after each expansion. A return added between setting and clearing the flag
	// would make this macro null on this thread from then on.
	in_expansion[code] = false;
	return out;
}

// Walks the host's services on each call and counts those the code asks for; each comparison adds
// 0 or 1. With two services OK and one CRITICAL, the plain total is 3, the OK count 2 and the
// WARNING count 0. A code outside these five gives 0.
char *host_service_total(const host *hst, int code) {
	int count = 0;
	for (const servicesmember *m = hst->services; m; m = m->next) {
		const service *svc = m->service_ptr;
		// Members without a linked service are left out of the plain total too.
		if (!svc)
			continue;
		switch (code) {
		case MACRO_TOTALHOSTSERVICES: count++; break;
		case MACRO_TOTALHOSTSERVICESOK: count += svc->current_state == STATE_OK; break;
		case MACRO_TOTALHOSTSERVICESWARNING: count += svc->current_state == STATE_WARNING; break;
		case MACRO_TOTALHOSTSERVICESUNKNOWN: count += svc->current_state == STATE_UNKNOWN; break;
		case MACRO_TOTALHOSTSERVICESCRITICAL: count += svc->current_state == STATE_CRITICAL; break;
		}
	}
	return mkstr("%d", count);
}

// Recounts the hosts and services in one pass over each list and stores the results as texts in
// the set. If the set has a contact, only objects with that contact are counted, so contact_ptr
// must be in place before the call, and the stored numbers hold for that contact until the next
// call.
void compute_summary_macros(zurize_macros *mac) {
	int up = 0, down = 0, unreachable = 0, down_unhandled = 0, unreachable_unhandled = 0;
	for (host *h = host_list; h; h = h->next) {
		if (mac->contact_ptr && !is_contact_for_host(h, mac->contact_ptr))
			continue;
		// A problem that is acknowledged, in downtime or on a host with checks disabled counts as
		// handled. It still adds to the down or unreachable count, and only the unhandled count
		// leaves it out.
		bool handled =
			h->problem_has_been_acknowledged || !h->checks_enabled || h->scheduled_downtime_depth > 0;
		switch (h->current_state) {
		// A host that has not been checked yet is not counted as up, so the three state counts can
		// add up to less than the number of hosts. Of 10 hosts with 2 down and 3 unchecked in the
		// up state, 5 are up and 2 are down.
		case STATE_UP: up += h->has_been_checked ? 1 : 0; break;
		case STATE_DOWN:
			down++;
			down_unhandled += !handled;
			break;
		case STATE_UNREACHABLE:
			unreachable++;
			unreachable_unhandled += !handled;
			break;
		}
	}
	int ok = 0, warning = 0, critical = 0, unknown = 0;
	int warning_unhandled = 0, critical_unhandled = 0, unknown_unhandled = 0;
	for (service *s = service_list; s; s = s->next) {
		if (mac->contact_ptr && !is_contact_for_service(s, mac->contact_ptr))
			continue;
		// A service whose host is down or unreachable is not counted as unhandled, since the
		// host's own problem already stands for it. A service without a linked host is judged by
		// its own fields alone.
		bool host_problem = s->host_ptr && (s->host_ptr->current_state == STATE_DOWN ||
						    s->host_ptr->current_state == STATE_UNREACHABLE);
		// For example, a critical service on a down host raises critical by one and leaves
		// critical_unhandled as it was.
		bool is_unhandled = !s->problem_has_been_acknowledged && s->scheduled_downtime_depth <= 0 &&
				    s->checks_enabled && !host_problem;
		switch (s->current_state) {
		// As with hosts, an OK service counts only once it has been checked.
		case STATE_OK: ok += s->has_been_checked ? 1 : 0; break;
		case STATE_WARNING:
			warning++;
			warning_unhandled += is_unhandled;
			break;
		case STATE_CRITICAL:
			critical++;
			critical_unhandled += is_unhandled;
			break;
		case STATE_UNKNOWN:
			unknown++;
			unknown_unhandled += is_unhandled;
			break;
		}
	}
	// The order here must be that of the macro codes from MACRO_TOTALHOSTSUP on, because the loop
	// below finds each slot by position. With 3 hosts down, 2 of them unhandled, and 1 unreachable
	// but handled, the entries after the up count are 3, 1, 2, 0, 4, 2.
	const int counts[] = {up,
			      down,
			      unreachable,
			      down_unhandled,
			      unreachable_unhandled,
			      down + unreachable,
			      down_unhandled + unreachable_unhandled,
			      ok,
			      warning,
			      critical,
			      unknown,
			      warning_unhandled,
			      critical_unhandled,
			      unknown_unhandled,
			      warning + critical + unknown,
			      warning_unhandled + critical_unhandled + unknown_unhandled};
	// Catches an entry added or removed on one side only. It compares lengths, so two entries in
	// the wrong order still compile.
	static_assert(sizeof(counts) / sizeof(counts[0]) ==
		      MACRO_TOTALSERVICEPROBLEMSUNHANDLED - MACRO_TOTALHOSTSUP + 1);
	for (int i = 0; i < static_cast<int>(sizeof(counts) / sizeof(counts[0])); i++) {
		char **slot = &mac->x[MACRO_TOTALHOSTSUP + i];
		// The set owns these texts, so the earlier one is released before its pointer is
		// overwritten. A slot must hold null or heap memory, never a borrowed text; null is fine
		// on the first call.
		free(*slot);
		sl_asprintf(slot, "%d", counts[i]);
	}
}

}  // namespace macros_internal

extern "C" {

// Gives one value of the host. When free_macro comes back TRUE the caller must free the output;
// otherwise it belongs to the host, the set, a constant or a short-lived buffer and must be copied
// if it is to be kept. A null argument returns ERROR before the outputs are touched, while an
// unknown code returns ERROR with a null output.
int grab_standard_host_macro_r(zurize_macros *mac, int macro_type, host *temp_host, char **output, int *free_macro) {
	if (!mac || !temp_host || !output || !free_macro)
		return ERROR;
	host *h = temp_host;
	*output = nullptr;
	*free_macro = FALSE;
	// Notes and URLs are expanded with this host's own values, also when the set describes
	// another host (an on-demand or joined use).
	auto expand_own = [&](const char *text, int options) {
		// The expansion looks up plain host macros through the set's host pointer, so this host is
		// put there for the length of the call.
		host *saved = mac->host_ptr;
		mac->host_ptr = h;
		char *out = expand_object_text(mac, macro_type, text, options);
		// Puts back the host the set described, so that the rest of the caller's text goes on with
		// it. The free flag is set even if the expansion gave null, which is harmless because
		// freeing null does nothing.
		mac->host_ptr = saved;
		*free_macro = TRUE;
		return out;
	};
	switch (macro_type) {
	case MACRO_HOSTNAME: *output = h->name; break;
	case MACRO_HOSTALIAS: *output = h->alias; break;
	case MACRO_HOSTADDRESS: *output = h->address; break;
	case MACRO_HOSTDISPLAYNAME: *output = h->display_name; break;
	case MACRO_HOSTOUTPUT: *output = h->plugin_output; break;
	case MACRO_LONGHOSTOUTPUT: *output = h->long_plugin_output; break;
	case MACRO_HOSTPERFDATA: *output = h->perf_data; break;
	case MACRO_HOSTCHECKCOMMAND: *output = h->check_command; break;
	// The state name is a constant text; the cast only fits it to the output type, so it must be
	// neither changed nor freed.
	case MACRO_HOSTSTATE: *output = const_cast<char *>(host_state_name(h->current_state)); break;
	case MACRO_HOSTSTATEID: *output = mkstr("%d", h->current_state); break;
	case MACRO_LASTHOSTSTATE: *output = const_cast<char *>(host_state_name(h->last_state)); break;
	case MACRO_LASTHOSTSTATEID: *output = mkstr("%d", h->last_state); break;
	case MACRO_HOSTSTATETYPE: *output = const_cast<char *>(state_type_name(h->state_type)); break;
	case MACRO_HOSTCHECKTYPE: *output = const_cast<char *>(check_type_name(h->check_type)); break;
	case MACRO_HOSTATTEMPT: *output = mkstr("%d", h->current_attempt); break;
	case MACRO_MAXHOSTATTEMPTS: *output = mkstr("%d", h->max_attempts); break;
	case MACRO_HOSTEXECUTIONTIME: *output = mkstr("%.3f", h->execution_time); break;
	case MACRO_HOSTLATENCY: *output = mkstr("%.3f", h->latency); break;
	case MACRO_HOSTPERCENTCHANGE: *output = mkstr("%.2f", h->percent_state_change); break;
	case MACRO_HOSTDURATION: *output = duration_text(h->last_state_change); break;
	case MACRO_HOSTDURATIONSEC: *output = duration_seconds(h->last_state_change); break;
	case MACRO_HOSTDOWNTIME: *output = mkstr("%d", h->scheduled_downtime_depth); break;
	case MACRO_LASTHOSTCHECK: *output = time_text(h->last_check); break;
	case MACRO_LASTHOSTSTATECHANGE: *output = time_text(h->last_state_change); break;
	case MACRO_LASTHOSTUP: *output = time_text(h->last_time_up); break;
	case MACRO_LASTHOSTDOWN: *output = time_text(h->last_time_down); break;
	case MACRO_LASTHOSTUNREACHABLE: *output = time_text(h->last_time_unreachable); break;
	case MACRO_HOSTNOTIFICATIONNUMBER: *output = mkstr("%d", h->current_notification_number); break;
	case MACRO_HOSTNOTIFICATIONID: *output = mkstr("%lu", h->current_notification_id); break;
	case MACRO_HOSTEVENTID: *output = mkstr("%lu", h->current_event_id); break;
	case MACRO_LASTHOSTEVENTID: *output = mkstr("%lu", h->last_event_id); break;
	case MACRO_HOSTPROBLEMID: *output = mkstr("%lu", h->current_problem_id); break;
	case MACRO_LASTHOSTPROBLEMID: *output = mkstr("%lu", h->last_problem_id); break;
	// The acknowledgement values come from the set and not from the host, so they are whatever was
	// stored in these slots before the call. They remain the set's property.
	case MACRO_HOSTACKAUTHOR:
	case MACRO_HOSTACKCOMMENT:
	case MACRO_HOSTACKAUTHORNAME:
	case MACRO_HOSTACKAUTHORALIAS: *output = mac->x[macro_type]; break;
	// URLs ask for the values put into them to be URL-encoded, while the notes below are expanded
	// as plain text.
	case MACRO_HOSTACTIONURL: *output = expand_own(h->action_url, URL_ENCODE_MACRO_CHARS); break;
	case MACRO_HOSTNOTESURL: *output = expand_own(h->notes_url, URL_ENCODE_MACRO_CHARS); break;
	case MACRO_HOSTNOTES: *output = expand_own(h->notes, 0); break;
	case MACRO_HOSTGROUPNAMES:
		*output = group_names<hostgroup>(h->hostgroups_ptr);
		*free_macro = TRUE;
		break;
	case MACRO_TOTALHOSTSERVICES:
	case MACRO_TOTALHOSTSERVICESOK:
	case MACRO_TOTALHOSTSERVICESWARNING:
	case MACRO_TOTALHOSTSERVICESUNKNOWN:
	case MACRO_TOTALHOSTSERVICESCRITICAL: *output = host_service_total(h, macro_type); break;
	// With an hourly_value of 15 and services worth 10 together, the host value is 5, the service
	// value 10 and the problem value 15. The service value is answered here, as a sum over the
	// host; the service function does not know that code.
	case MACRO_HOSTVALUE: *output = mkstr("%u", host_own_value(h)); break;
	case MACRO_SERVICEVALUE: *output = mkstr("%u", host_services_value(h)); break;
	case MACRO_PROBLEMVALUE: *output = mkstr("%u", host_own_value(h) + host_services_value(h)); break;
	default: return unhandled("HOST", macro_type);
	}
	return OK;
}

// Works on the one global set, whose pointers change while a note or URL is being expanded.
// Threads that run side by side should each pass their own set to the _r function.
int grab_standard_host_macro(int macro_type, host *temp_host, char **output, int *free_macro) {
	return grab_standard_host_macro_r(&global_macros, macro_type, temp_host, output, free_macro);
}

// Follows the same rules as the host function for ownership, the free flag and errors.
int grab_standard_service_macro_r(zurize_macros *mac, int macro_type, service *temp_service, char **output,
				  int *free_macro) {
	if (!mac || !temp_service || !output || !free_macro)
		return ERROR;
	service *s = temp_service;
	*output = nullptr;
	*free_macro = FALSE;
	// Swaps in both the service and its host, so that a host macro inside a service note names the
	// host this service runs on. If the service has no linked host, the set's present host stays.
	auto expand_own = [&](const char *text, int options) {
		service *saved_svc = mac->service_ptr;
		host *saved_host = mac->host_ptr;
		mac->service_ptr = s;
		if (s->host_ptr)
			mac->host_ptr = s->host_ptr;
		char *out = expand_object_text(mac, macro_type, text, options);
		mac->service_ptr = saved_svc;
		mac->host_ptr = saved_host;
		*free_macro = TRUE;
		return out;
	};
	switch (macro_type) {
	case MACRO_SERVICEDESC: *output = s->description; break;
	case MACRO_SERVICEDISPLAYNAME: *output = s->display_name; break;
	case MACRO_SERVICEOUTPUT: *output = s->plugin_output; break;
	case MACRO_LONGSERVICEOUTPUT: *output = s->long_plugin_output; break;
	case MACRO_SERVICEPERFDATA: *output = s->perf_data; break;
	case MACRO_SERVICECHECKCOMMAND: *output = s->check_command; break;
	case MACRO_SERVICESTATE: *output = const_cast<char *>(service_state_name(s->current_state)); break;
	case MACRO_SERVICESTATEID: *output = mkstr("%d", s->current_state); break;
	case MACRO_LASTSERVICESTATE: *output = const_cast<char *>(service_state_name(s->last_state)); break;
	case MACRO_LASTSERVICESTATEID: *output = mkstr("%d", s->last_state); break;
	case MACRO_SERVICESTATETYPE: *output = const_cast<char *>(state_type_name(s->state_type)); break;
	case MACRO_SERVICECHECKTYPE: *output = const_cast<char *>(check_type_name(s->check_type)); break;
	case MACRO_SERVICEATTEMPT: *output = mkstr("%d", s->current_attempt); break;
	case MACRO_MAXSERVICEATTEMPTS: *output = mkstr("%d", s->max_attempts); break;
	case MACRO_SERVICEISVOLATILE: *output = mkstr("%d", s->is_volatile); break;
	case MACRO_SERVICEEXECUTIONTIME: *output = mkstr("%.3f", s->execution_time); break;
	case MACRO_SERVICELATENCY: *output = mkstr("%.3f", s->latency); break;
	case MACRO_SERVICEPERCENTCHANGE: *output = mkstr("%.2f", s->percent_state_change); break;
	case MACRO_SERVICEDURATION: *output = duration_text(s->last_state_change); break;
	case MACRO_SERVICEDURATIONSEC: *output = duration_seconds(s->last_state_change); break;
	case MACRO_SERVICEDOWNTIME: *output = mkstr("%d", s->scheduled_downtime_depth); break;
	case MACRO_LASTSERVICECHECK: *output = time_text(s->last_check); break;
	case MACRO_LASTSERVICESTATECHANGE: *output = time_text(s->last_state_change); break;
	case MACRO_LASTSERVICEOK: *output = time_text(s->last_time_ok); break;
	case MACRO_LASTSERVICEWARNING: *output = time_text(s->last_time_warning); break;
	case MACRO_LASTSERVICEUNKNOWN: *output = time_text(s->last_time_unknown); break;
	case MACRO_LASTSERVICECRITICAL: *output = time_text(s->last_time_critical); break;
	case MACRO_SERVICENOTIFICATIONNUMBER: *output = mkstr("%d", s->current_notification_number); break;
	case MACRO_SERVICENOTIFICATIONID: *output = mkstr("%lu", s->current_notification_id); break;
	case MACRO_SERVICEEVENTID: *output = mkstr("%lu", s->current_event_id); break;
	case MACRO_LASTSERVICEEVENTID: *output = mkstr("%lu", s->last_event_id); break;
	case MACRO_SERVICEPROBLEMID: *output = mkstr("%lu", s->current_problem_id); break;
	case MACRO_LASTSERVICEPROBLEMID: *output = mkstr("%lu", s->last_problem_id); break;
	// Read from the set, as for the host acknowledgement macros.
	case MACRO_SERVICEACKAUTHOR:
	case MACRO_SERVICEACKCOMMENT:
	case MACRO_SERVICEACKAUTHORNAME:
	case MACRO_SERVICEACKAUTHORALIAS: *output = mac->x[macro_type]; break;
	case MACRO_SERVICEACTIONURL: *output = expand_own(s->action_url, URL_ENCODE_MACRO_CHARS); break;
	case MACRO_SERVICENOTESURL: *output = expand_own(s->notes_url, URL_ENCODE_MACRO_CHARS); break;
	case MACRO_SERVICENOTES: *output = expand_own(s->notes, 0); break;
	case MACRO_SERVICEGROUPNAMES:
		*output = group_names<servicegroup>(s->servicegroups_ptr);
		*free_macro = TRUE;
		break;
	default: return unhandled("SERVICE", macro_type);
	}
	return OK;
}

int grab_standard_service_macro(int macro_type, service *temp_service, char **output, int *free_macro) {
	return grab_standard_service_macro_r(&global_macros, macro_type, temp_service, output, free_macro);
}

// There is no free flag here, so the caller has to tell from the code: notes, URLs and the member
// list are new texts to free, while name and alias belong to the group.
int grab_standard_hostgroup_macro_r(zurize_macros *mac, int macro_type, hostgroup *temp_hostgroup, char **output) {
	if (!mac || !temp_hostgroup || !output)
		return ERROR;
	hostgroup *g = temp_hostgroup;
	*output = nullptr;
	// Only the group pointer is swapped. A host macro inside a group note still refers to the host
	// the set already describes.
	auto expand_own = [&](const char *text, int options) {
		hostgroup *saved = mac->hostgroup_ptr;
		mac->hostgroup_ptr = g;
		char *out = expand_object_text(mac, macro_type, text, options);
		mac->hostgroup_ptr = saved;
		return out;
	};
	switch (macro_type) {
	case MACRO_HOSTGROUPNAME: *output = g->group_name; break;
	case MACRO_HOSTGROUPALIAS: *output = g->alias; break;
	case MACRO_HOSTGROUPNOTES: *output = expand_own(g->notes, 0); break;
	case MACRO_HOSTGROUPNOTESURL: *output = expand_own(g->notes_url, URL_ENCODE_MACRO_CHARS); break;
	case MACRO_HOSTGROUPACTIONURL: *output = expand_own(g->action_url, URL_ENCODE_MACRO_CHARS); break;
	// Host names in list order, for example "web1,web2".
	case MACRO_HOSTGROUPMEMBERS: {
		joined_text joined(",");
		for (hostsmember *m = g->members; m; m = m->next)
			joined.add(m->host_name);
		*output = joined.finish();
		break;
	}
	default: return unhandled("HOSTGROUP", macro_type);
	}
	return OK;
}

int grab_standard_hostgroup_macro(int macro_type, hostgroup *temp_hostgroup, char **output) {
	return grab_standard_hostgroup_macro_r(&global_macros, macro_type, temp_hostgroup, output);
}

// Ownership goes by code as for host groups: the name and alias are borrowed, the rest is for the
// caller to free.
int grab_standard_servicegroup_macro_r(zurize_macros *mac, int macro_type, servicegroup *temp_servicegroup,
				       char **output) {
	if (!mac || !temp_servicegroup || !output)
		return ERROR;
	servicegroup *g = temp_servicegroup;
	*output = nullptr;
	auto expand_own = [&](const char *text, int options) {
		servicegroup *saved = mac->servicegroup_ptr;
		mac->servicegroup_ptr = g;
		char *out = expand_object_text(mac, macro_type, text, options);
		mac->servicegroup_ptr = saved;
		return out;
	};
	switch (macro_type) {
	case MACRO_SERVICEGROUPNAME: *output = g->group_name; break;
	case MACRO_SERVICEGROUPALIAS: *output = g->alias; break;
	case MACRO_SERVICEGROUPNOTES: *output = expand_own(g->notes, 0); break;
	case MACRO_SERVICEGROUPNOTESURL: *output = expand_own(g->notes_url, URL_ENCODE_MACRO_CHARS); break;
	case MACRO_SERVICEGROUPACTIONURL: *output = expand_own(g->action_url, URL_ENCODE_MACRO_CHARS); break;
	// Each member adds a host and a description to one flat list, so web1 with HTTP and SSH gives
	// "web1,HTTP,web1,SSH" and a reader must take the entries in pairs. A missing name becomes an
	// empty text, which keeps the pairs aligned and avoids building a string from a null pointer.
	case MACRO_SERVICEGROUPMEMBERS: {
		joined_text joined(",");
		for (servicesmember *m = g->members; m; m = m->next)
			joined.add((std::string(m->host_name ? m->host_name : "") + "," +
				    (m->service_description ? m->service_description : ""))
					   .c_str());
		*output = joined.finish();
		break;
	}
	default: return unhandled("SERVICEGROUP", macro_type);
	}
	return OK;
}

int grab_standard_servicegroup_macro(int macro_type, servicegroup *temp_servicegroup, char **output) {
	return grab_standard_servicegroup_macro_r(&global_macros, macro_type, temp_servicegroup, output);
}

// The set is not used, since no contact value is expanded, so a null set is accepted here, unlike
// in the host, service, hostgroup and servicegroup functions.
int grab_standard_contact_macro_r(zurize_macros *, int macro_type, contact *temp_contact, char **output) {
	if (!temp_contact || !output)
		return ERROR;
	contact *c = temp_contact;
	*output = nullptr;
	switch (macro_type) {
	case MACRO_CONTACTNAME: *output = c->name; break;
	case MACRO_CONTACTALIAS: *output = c->alias; break;
	case MACRO_CONTACTEMAIL: *output = c->email; break;
	case MACRO_CONTACTPAGER: *output = c->pager; break;
	// The one contact value that is a new text for the caller to free; the others point into the
	// contact.
	case MACRO_CONTACTGROUPNAMES: *output = group_names<contactgroup>(c->contactgroups_ptr); break;
	default: return unhandled("CONTACT", macro_type);
	}
	return OK;
}

int grab_standard_contact_macro(int macro_type, contact *temp_contact, char **output) {
	return grab_standard_contact_macro_r(&global_macros, macro_type, temp_contact, output);
}

// Takes no macro set because nothing here is expanded. The member list is a new text, while name
// and alias are borrowed from the group.
int grab_standard_contactgroup_macro(int macro_type, contactgroup *temp_contactgroup, char **output) {
	if (!temp_contactgroup || !output)
		return ERROR;
	contactgroup *g = temp_contactgroup;
	*output = nullptr;
	switch (macro_type) {
	case MACRO_CONTACTGROUPNAME: *output = g->group_name; break;
	case MACRO_CONTACTGROUPALIAS: *output = g->alias; break;
	case MACRO_CONTACTGROUPMEMBERS: {
		joined_text joined(",");
		for (contactsmember *m = g->members; m; m = m->next)
			joined.add(m->contact_name);
		*output = joined.finish();
		break;
	}
	default: return unhandled("CONTACTGROUP", macro_type);
	}
	return OK;
}

// Each successful result is a new text that the caller frees. The two arguments matter only to the
// valid-time macros: the first names a time period, the second may give the time to test.
int grab_datetime_macro_r(zurize_macros *, int macro_type, const char *arg1, const char *arg2, char **output) {
	if (!output)
		return ERROR;
	*output = nullptr;
	time_t now = sl_time();
	// Set by the four date and time formats, which break out of the switch to the shared
	// formatting at the end. The other cases return from inside the switch, so -1 never reaches
	// the formatter.
	int kind = -1;
	switch (macro_type) {
	case MACRO_LONGDATETIME: kind = LONG_DATE_TIME; break;
	case MACRO_SHORTDATETIME: kind = SHORT_DATE_TIME; break;
	case MACRO_DATE: kind = SHORT_DATE; break;
	case MACRO_TIME: kind = SHORT_TIME; break;
	case MACRO_TIMET: sl_asprintf(output, "%lu", static_cast<unsigned long>(now)); return OK;
	case MACRO_ISVALIDTIME:
	case MACRO_NEXTVALIDTIME: {
		// A missing or unknown period name is an error and leaves the output null, which keeps it
		// apart from the valid answer "0".
		timeperiod *period = arg1 ? find_timeperiod(arg1) : nullptr;
		if (!period)
			return ERROR;
		// A missing or empty time means now. Base 0 lets the prefix choose the number system:
		// "0x10" is 16 and "010" is 8. Text that does not start with a number gives 0, the epoch.
		time_t when = arg2 && *arg2 ? static_cast<time_t>(strtoul(arg2, nullptr, 0)) : now;
		bool valid = check_time_against_period(when, period) == OK;
		if (macro_type == MACRO_ISVALIDTIME) {
			*output = sl_strdup(valid ? "1" : "0");
			return OK;
		}
		time_t next = 0;
		get_next_valid_time(when, &next, period);
		// Getting the starting time back although it is not valid means that no later valid time
		// was found, and this is reported as 0. For a start of 1000 outside the period, a result
		// of 5000 prints "5000" but a result of 1000 prints "0"; if 1000 is itself valid, it
		// prints "1000".
		if (next == when && !valid)
			next = 0;
		sl_asprintf(output, "%lu", static_cast<unsigned long>(next));
		return OK;
	}
	default: return ERROR;
	}
	*output = static_cast<char *>(sl_malloc(MAX_DATETIME_LENGTH));
	// The length passed must stay equal to the size allocated just above.
	get_datetime_string(&now, *output, MAX_DATETIME_LENGTH, kind);
	return OK;
}

// The global set is passed only to fit the signature; the result does not depend on it.
int grab_datetime_macro(int macro_type, const char *arg1, const char *arg2, char **output) {
	return grab_datetime_macro_r(&global_macros, macro_type, arg1, arg2, output);
}

}  // extern "C"
