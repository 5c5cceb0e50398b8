/*
 * notifications.cc - one notification from start to end: the viability test, numbering,
 * the recipient list (normal or escalated contacts, each once), the notification macros,
 * and for each recipient each of its commands as a worker job, with the log lines and
 * broker records of every level. Command outcomes are only logged.
 */
#include <sentrel/notifications.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <sentrel/broker.h>
#include <sentrel/clock.h>
#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/macros.h>
#include <sentrel/nebstructs.h>
#include <sentrel/neberrors.h>
#include <sentrel/objectlist.h>
#include <sentrel/objects.h>
#include <sentrel/workers.h>

#include <string>

#include <sentrel/statusdata.h>

// Head of the recipient list of the notification in progress. The nodes belong to the list, but
// the contacts they point to do not. There is one list for the whole program, so two notifications
// cannot be built at the same time.
notify_list *notification_list = nullptr;
// The id that the next notification will take. An attempt that fails the viability test or is
// blocked by a module uses none, while one that finds no recipients does.
unsigned long next_notification_id = 1;

namespace {

// Used for the command lines handed to workers. The log lines are expanded with 0 instead.
constexpr int kMacroOptions = STRIP_ILLEGAL_MACRO_CHARS | ESCAPE_MACRO_CHARS;

// The macros that clear_notification_macros() releases. A further macro filled through set_macro()
// has to be added here as well, or that function would leave its string allocated.
const int kNotificationMacros[] = {
	MACRO_NOTIFICATIONTYPE,          MACRO_NOTIFICATIONNUMBER,     MACRO_HOSTNOTIFICATIONNUMBER,
	MACRO_SERVICENOTIFICATIONNUMBER, MACRO_HOSTNOTIFICATIONID,     MACRO_SERVICENOTIFICATIONID,
	MACRO_NOTIFICATIONAUTHOR,        MACRO_NOTIFICATIONAUTHORNAME, MACRO_NOTIFICATIONAUTHORALIAS,
	MACRO_NOTIFICATIONCOMMENT,       MACRO_HOSTACKAUTHOR,          MACRO_HOSTACKCOMMENT,
	MACRO_HOSTACKAUTHORNAME,         MACRO_HOSTACKAUTHORALIAS,     MACRO_SERVICEACKAUTHOR,
	MACRO_SERVICEACKCOMMENT,         MACRO_SERVICEACKAUTHORNAME,   MACRO_SERVICEACKAUTHORALIAS,
	MACRO_NOTIFICATIONISESCALATED,   MACRO_NOTIFICATIONRECIPIENTS,
};

// Each slot owns a heap copy of its text. The old text is freed before the new one is copied, so
// value must not point into the same slot, and the structure must have been zeroed before first
// use. A null value empties the slot.
void set_macro(zurize_macros *mac, int code, const char *value) {
	free(mac->x[code]);
	mac->x[code] = value ? strdup(value) : nullptr;
}

void set_number_macro(zurize_macros *mac, int code, unsigned long value) {
	// Room enough for the 20 digits of the largest 64-bit value and its terminator.
	char text[32];
	snprintf(text, sizeof text, "%lu", value);
	set_macro(mac, code, text);
}

// Resetting the slots to null makes a second call harmless, which notify() relies on.
void clear_notification_macros(zurize_macros *mac) {
	for (int code : kNotificationMacros) {
		free(mac->x[code]);
		mac->x[code] = nullptr;
	}
}

void free_list() {
	for (notify_list *n = notification_list, *next; n; n = next) {
		// The link is read before its node is freed. Resetting the head afterwards lets the
		// function be called again on an empty list.
		next = n->next;
		free(n);
	}
	notification_list = nullptr;
}

// Author, comment and, for acknowledgements, the acknowledgement macros of this kind.
void set_author_macros(zurize_macros *mac, int type, const char *author, const char *comment, bool for_service) {
	// The author may be free text that matches no contact. The author macro still carries that
	// text, while the name and alias macros stay empty.
	contact *who = find_contact_by_name_or_alias(author);
	set_macro(mac, MACRO_NOTIFICATIONAUTHOR, author);
	set_macro(mac, MACRO_NOTIFICATIONAUTHORNAME, who ? who->name : nullptr);
	set_macro(mac, MACRO_NOTIFICATIONAUTHORALIAS, who ? who->alias : nullptr);
	set_macro(mac, MACRO_NOTIFICATIONCOMMENT, comment);
	// Other types leave the acknowledgement macros unset, so a command can tell them apart from an
	// acknowledgement.
	if (type != NOTIFICATION_ACKNOWLEDGEMENT)
		return;
	set_macro(mac, for_service ? MACRO_SERVICEACKAUTHOR : MACRO_HOSTACKAUTHOR, author);
	set_macro(mac, for_service ? MACRO_SERVICEACKCOMMENT : MACRO_HOSTACKCOMMENT, comment);
	set_macro(mac, for_service ? MACRO_SERVICEACKAUTHORNAME : MACRO_HOSTACKAUTHORNAME, who ? who->name : nullptr);
	set_macro(mac, for_service ? MACRO_SERVICEACKAUTHORALIAS : MACRO_HOSTACKAUTHORALIAS,
		  who ? who->alias : nullptr);
}

void set_type_macros(zurize_macros *mac, int type, bool recovery, int number, unsigned long id, bool for_service) {
	// A normal notification has no reason name of its own here: state 0 makes it RECOVERY, any
	// other state PROBLEM. Other types use their reason name whatever the state.
	const char *name = type == NOTIFICATION_NORMAL ? (recovery ? "RECOVERY" : "PROBLEM")
						       : notification_reason_name((unsigned int)type);
	set_macro(mac, MACRO_NOTIFICATIONTYPE, name);
	// The same number fills the general macro and the one for this kind of object, so commands
	// written for either find it.
	set_number_macro(mac, MACRO_NOTIFICATIONNUMBER, (unsigned long)number);
	set_number_macro(mac, for_service ? MACRO_SERVICENOTIFICATIONNUMBER : MACRO_HOSTNOTIFICATIONNUMBER,
			 (unsigned long)number);
	set_number_macro(mac, for_service ? MACRO_SERVICENOTIFICATIONID : MACRO_HOSTNOTIFICATIONID, id);
}

// The command name of "name!args".
std::string command_name(const char *text) {
	// A text of "page!high" gives "page"; a text without a bang is returned whole, and null gives
	// an empty name.
	std::string name = text ? text : "";
	size_t bang = name.find('!');
	return bang == std::string::npos ? name : name.substr(0, bang);
}

// printf into a std::string.
template <typename... Args> std::string format(const char *fmt, Args... args) {
	// The first call only measures. The second may write n + 1 bytes because the terminator lands
	// on the string's own terminating position. A formatting error, reported as a negative length,
	// gives an empty string.
	int n = snprintf(nullptr, 0, fmt, args...);
	std::string out((size_t)(n > 0 ? n : 0), '\0');
	if (n > 0)
		snprintf(&out[0], (size_t)n + 1, fmt, args...);
	return out;
}

// Filters one member chain into the recipient list. A non-null svc selects the service test, in
// which case hst is not used. A contact reachable by several routes may pass here more than once;
// add_notification() drops the repeats.
void add_contacts(zurize_macros *mac, contactsmember *members, service *svc, host *hst, int type, int options) {
	for (contactsmember *m = members; m; m = m->next) {
		contact *c = m->contact_ptr;
		if (!c)
			continue;
		int viable = svc ? check_contact_service_notification_viability(c, svc, type, options)
				 : check_contact_host_notification_viability(c, hst, type, options);
		if (viable == ERROR) {
			log_debug_info(DEBUGL_NOTIFICATIONS, 2, "Not adding contact '%s'\n", c->name);
			continue;
		}
		add_notification(mac, c);
	}
}

// per_group_fmt must hold exactly one %s, as the group name is its only argument. Groups without a
// resolved pointer are skipped.
void add_group_members(zurize_macros *mac, contactgroupsmember *groups, service *svc, host *hst, int type, int options,
		       const char *per_group_fmt) {
	for (contactgroupsmember *g = groups; g; g = g->next) {
		if (!g->group_ptr)
			continue;
		log_debug_info(DEBUGL_NOTIFICATIONS, 2, per_group_fmt, g->group_ptr->group_name);
		add_contacts(mac, g->group_ptr->members, svc, hst, type, options);
	}
}

// The recipient list of a host's (svc null) or a service's notification: the contacts of
// the valid escalations, the object's own, or with broadcast both.
int create_list(zurize_macros *mac, host *hst, service *svc, int options, int *escalated, int type) {
	const bool for_service = svc != nullptr;
	const char *kind = for_service ? "service" : "host";
	// Decides which side supplies recipients: escalated without broadcast takes the escalations
	// alone, not escalated takes the object's own contacts, and broadcast takes both.
	int esc = for_service ? should_service_notification_be_escalated(svc)
			      : should_host_notification_be_escalated(hst);
	if (escalated)
		*escalated = esc;
	// Drops whatever an earlier notification left behind, so that recipients do not mix.
	free_list();
	set_macro(mac, MACRO_NOTIFICATIONISESCALATED, esc ? "1" : "0");
	bool broadcast = options & NOTIFICATION_OPTION_BROADCAST;
	if (broadcast)
		log_debug_info(DEBUGL_NOTIFICATIONS, 1,
			       "This notification will be BROADCAST to all (escalated and normal) contacts...\n");
	if (esc || broadcast) {
		log_debug_info(DEBUGL_NOTIFICATIONS, 1, "Adding contacts from %s escalation(s) to notification list.\n",
			       kind);
		for (objectlist *l = for_service ? svc->escalation_list : hst->escalation_list; l; l = l->next) {
			contactsmember *contacts;
			contactgroupsmember *groups;
			if (for_service) {
				serviceescalation *se = (serviceescalation *)l->object_ptr;
				// Each escalation is tested again on its own, since the overall answer does not
				// say which of them apply. This matters for broadcast too, where the loop runs
				// even if the object is not escalated.
				if (!is_valid_escalation_for_service_notification(svc, se, options))
					continue;
				contacts = se->contacts;
				groups = se->contact_groups;
			} else {
				hostescalation *he = (hostescalation *)l->object_ptr;
				if (!is_valid_escalation_for_host_notification(hst, he, options))
					continue;
				contacts = he->contacts;
				groups = he->contact_groups;
			}
			log_debug_info(DEBUGL_NOTIFICATIONS, 2,
				       "Adding individual contacts from %s escalation(s) to notification list.\n",
				       kind);
			add_contacts(mac, contacts, svc, hst, type, options);
			log_debug_info(DEBUGL_NOTIFICATIONS, 2,
				       "Adding members of contact groups from %s escalation(s) to notification list.\n",
				       kind);
			add_group_members(mac, groups, svc, hst, type, options,
					  for_service ? "Adding members of contact group '%s' for service escalation "
							"to notification list.\n"
						      : "Adding members of contact group '%s' for host escalation to "
							"notification list.\n");
		}
	}
	// An escalated notification does not fall back on the normal contacts: if none of the
	// escalation contacts is viable, the list stays empty.
	if (!esc || broadcast) {
		log_debug_info(DEBUGL_NOTIFICATIONS, 1, "Adding normal contacts for %s to notification list.\n", kind);
		if (for_service) {
			add_contacts(mac, svc->contacts, svc, nullptr, type, options);
			add_group_members(mac, svc->contact_groups, svc, nullptr, type, options,
					  "Adding members of contact group '%s' for service to notification list.\n");
		} else {
			log_debug_info(DEBUGL_NOTIFICATIONS, 2,
				       "Adding individual contacts for host to notification list.\n");
			add_contacts(mac, hst->contacts, nullptr, hst, type, options);
			log_debug_info(DEBUGL_NOTIFICATIONS, 2,
				       "Adding members of contact groups for host to notification list.\n");
			add_group_members(mac, hst->contact_groups, nullptr, hst, type, options,
					  "Adding members of contact group '%s' for host to notification list.\n");
		}
	}
	// An empty list is not an error here; notify() looks at notification_list itself.
	return OK;
}

}  // namespace

extern "C" {

// An exact contact name wins over any alias. Among equal aliases, the first in the contact array
// is returned.
contact *find_contact_by_name_or_alias(const char *name) {
	if (!name)
		return nullptr;
	if (contact *c = find_contact(name))
		return c;
	for (unsigned int i = 0; i < num_objects.contacts; i++)
		if (contact_ary[i] && contact_ary[i]->alias && !strcmp(contact_ary[i]->alias, name))
			return contact_ary[i];
	return nullptr;
}

// Compares pointers, not names, so a contact counts as listed only if it is the same object.
notify_list *find_notification(contact *cntct) {
	if (!cntct)
		return nullptr;
	for (notify_list *n = notification_list; n; n = n->next)
		if (n->contact == cntct)
			return n;
	return nullptr;
}

// Adds a contact once. A contact already listed gives OK and changes neither the list nor the
// recipients macro.
int add_notification(zurize_macros *mac, contact *cntct) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "add_notification()\n");
	if (!cntct)
		return ERROR;
	log_debug_info(DEBUGL_NOTIFICATIONS, 2, "Adding contact '%s' to notification list.\n", cntct->name);
	if (find_notification(cntct))
		return OK;
	notify_list *node = (notify_list *)calloc(1, sizeof *node);
	if (!node)
		return ERROR;
	node->contact = cntct;
	// New nodes go in front, while names are appended to the macro. Adding A and then B gives a
	// list of B, A but the text "A,B", so contacts are notified in the reverse of the order shown.
	node->next = notification_list;
	notification_list = node;
	if (mac) {
		// Worked on as a separate copy, since set_macro() frees the old text before storing the
		// new.
		std::string recipients =
			mac->x[MACRO_NOTIFICATIONRECIPIENTS] ? mac->x[MACRO_NOTIFICATIONRECIPIENTS] : "";
		if (!recipients.empty())
			recipients += ",";
		recipients += cntct->name;
		set_macro(mac, MACRO_NOTIFICATIONRECIPIENTS, recipients.c_str());
	}
	return OK;
}

int create_notification_list_from_service(zurize_macros *mac, service *svc, int options, int *escalated, int type) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "create_notification_list_from_service()\n");
	if (!svc)
		return ERROR;
	// A null host tells create_list() that the notification is for a service.
	return create_list(mac, nullptr, svc, options, escalated, type);
}

int create_notification_list_from_host(zurize_macros *mac, host *hst, int options, int *escalated, int type) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "create_notification_list_from_host()\n");
	if (!hst)
		return ERROR;
	return create_list(mac, hst, nullptr, options, escalated, type);
}

}  // extern "C"

namespace {

// The command loop of one contact, shared by hosts and services. A module's cancel ends
// the loop; its override skips one command.
void run_contact_commands(zurize_macros *mac, contact *cntct, host *hst, service *svc, int type, char *author,
			  char *comment, int escalated) {
	const int kind = svc ? SERVICE_NOTIFICATION : HOST_NOTIFICATION;
	void *object = svc ? (void *)svc : (void *)hst;
	// The contact's service or host command chain is chosen once, by whether svc is set.
	for (commandsmember *cm = svc ? cntct->service_notification_commands : cntct->host_notification_commands; cm;
	     cm = cm->next) {
		// The start record carries a zero end time; the real one is taken after the command has
		// been handed over.
		struct timeval method_start, method_end = {0, 0};
		sl_gettimeofday(&method_start);
		int neb = broker_contact_notification_method_data(
			NEBTYPE_CONTACTNOTIFICATIONMETHOD_START, NEBFLAG_NONE, NEBATTR_NONE, kind, type, method_start,
			method_end, object, cntct, cm->command, author, comment, escalated, nullptr);
		// Cancel also drops the commands still to come, while override moves on to the next one.
		// In both cases no end record follows for this command.
		if (neb == NEBERROR_CALLBACKCANCEL)
			break;
		if (neb == NEBERROR_CALLBACKOVERRIDE)
			continue;
		char *raw = nullptr;
		// Two stages: first the command line is fetched, then its macros are expanded. Either may
		// leave its output null, and then the command is skipped without a log line or an end
		// record.
		get_raw_command_line_r(mac, cm->command_ptr, cm->command, &raw, kMacroOptions);
		if (!raw)
			continue;
		log_debug_info(DEBUGL_NOTIFICATIONS, 2, "Raw notification command: %s\n", raw);
		char *processed = nullptr;
		process_macros_r(mac, raw, &processed, kMacroOptions);
		free(raw);
		if (!processed)
			continue;
		log_debug_info(DEBUGL_NOTIFICATIONS, 2, "Processed notification command: %s\n", processed);
		std::string name = command_name(cm->command);
		// Names known here are filled in by format(), while the $...$ parts are left for
		// process_macros_r() below. Types other than normal also show their reason, the author and
		// the comment.
		if (log_notifications == TRUE) {
			std::string form;
			if (svc && type == NOTIFICATION_NORMAL)
				form = format("SERVICE NOTIFICATION: %s;%s;%s;$SERVICESTATE$;%s;$SERVICEOUTPUT$\n",
					      cntct->name, svc->host_name, svc->description, name.c_str());
			else if (svc)
				form = format("SERVICE NOTIFICATION: %s;%s;%s;%s ($SERVICESTATE$);%s;$SERVICEOUTPUT$;"
					      "$NOTIFICATIONAUTHOR$;$NOTIFICATIONCOMMENT$\n",
					      cntct->name, svc->host_name, svc->description,
					      notification_reason_name((unsigned int)type), name.c_str());
			else if (type == NOTIFICATION_NORMAL)
				form = format("HOST NOTIFICATION: %s;%s;$HOSTSTATE$;%s;$HOSTOUTPUT$\n", cntct->name,
					      hst->name, name.c_str());
			else
				form = format("HOST NOTIFICATION: %s;%s;%s ($HOSTSTATE$);%s;$HOSTOUTPUT$;"
					      "$NOTIFICATIONAUTHOR$;$NOTIFICATIONCOMMENT$\n",
					      cntct->name, hst->name, notification_reason_name((unsigned int)type),
					      name.c_str());
			char *line = nullptr;
			process_macros_r(mac, form.c_str(), &line, 0);
			// The text goes through "%s" because plugin output may hold percent signs, which must
			// not be read as format directives.
			sl_log(svc ? NSLOG_SERVICE_NOTIFICATION : NSLOG_HOST_NOTIFICATION, "%s", line ? line : "");
			free(line);
		}
		// The job remembers who was being told about what, so that the result handler can name
		// them later.
		notification_job *job = (notification_job *)calloc(1, sizeof *job);
		if (!job) {
			sl_log(NSLOG_RUNTIME_ERROR, "Error: Allocating storage for notification job\n");
		} else {
			job->hst = hst;
			job->svc = svc;
			job->ctc = cntct;
			// On success the job belongs to the callback, which frees it. On failure the callback
			// is not counted on, so the job is freed below, and the loop goes on with the
			// contact's next command.
			if (wproc_run_callback(processed, notification_timeout, notification_handle_job_result, job,
					       mac) != OK) {
				if (svc)
					sl_log(NSLOG_RUNTIME_ERROR,
					       "wproc: Unable to send notification for service '%s on host '%s' to "
					       "worker\n",
					       svc->description, svc->host_name);
				else
					sl_log(NSLOG_RUNTIME_ERROR,
					       "wproc: Unable to send notification for host '%s' to worker\n",
					       hst->name);
				free(job);
			}
		}
		free(processed);
		sl_gettimeofday(&method_end);
		// Marks the end of the handover, not of the command, whose outcome arrives later in
		// notification_handle_job_result(). It is sent even if the handover failed.
		broker_contact_notification_method_data(NEBTYPE_CONTACTNOTIFICATIONMETHOD_END, NEBFLAG_NONE,
							NEBATTR_NONE, kind, type, method_start, method_end, object,
							cntct, cm->command, author, comment, escalated, nullptr);
	}
}

// Frames the commands of one contact with a start and an end record. The result tells notify()
// whether to count the contact as notified.
int notify_contact(zurize_macros *mac, contact *cntct, host *hst, service *svc, int type, char *author, char *comment,
		   int escalated) {
	if (!cntct || (!hst && !svc))
		return ERROR;
	const int kind = svc ? SERVICE_NOTIFICATION : HOST_NOTIFICATION;
	void *object = svc ? (void *)svc : (void *)hst;
	log_debug_info(DEBUGL_NOTIFICATIONS, 2, "** Notifying contact '%s'\n", cntct->name);
	struct timeval start_time, end_time = {0, 0};
	sl_gettimeofday(&start_time);
	int neb = broker_contact_notification_data(NEBTYPE_CONTACTNOTIFICATION_START, NEBFLAG_NONE, NEBATTR_NONE, kind,
						   type, start_time, end_time, object, cntct, author, comment,
						   escalated, nullptr);
	// A cancelled contact is not counted as notified, while an overridden one is, as though the
	// module had taken over the task. Neither gets a new time stamp or an end record.
	if (neb == NEBERROR_CALLBACKCANCEL)
		return ERROR;
	if (neb == NEBERROR_CALLBACKOVERRIDE)
		return OK;
	run_contact_commands(mac, cntct, hst, svc, type, author, comment, escalated);
	// The stamp is the time at which this contact's turn began, and it is set whether or not any
	// command reached a worker.
	if (svc)
		cntct->last_service_notification = start_time.tv_sec;
	else
		cntct->last_host_notification = start_time.tv_sec;
	sl_gettimeofday(&end_time);
	broker_contact_notification_data(NEBTYPE_CONTACTNOTIFICATION_END, NEBFLAG_NONE, NEBATTR_NONE, kind, type,
					 start_time, end_time, object, cntct, author, comment, escalated, nullptr);
	return OK;
}

}  // namespace

extern "C" {

int notify_contact_of_service(zurize_macros *mac, contact *cntct, service *svc, int type, char *not_author,
			      char *not_data, int, int escalated) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "notify_contact_of_service()\n");
	if (!svc)
		return ERROR;
	// The service's host goes along, so jobs for services carry both pointers. Code that tells the
	// two kinds apart therefore has to test svc first.
	return notify_contact(mac, cntct, svc->host_ptr, svc, type, not_author, not_data, escalated);
}

int notify_contact_of_host(zurize_macros *mac, contact *cntct, host *hst, int type, char *not_author, char *not_data,
			   int, int escalated) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "notify_contact_of_host()\n");
	if (!hst)
		return ERROR;
	return notify_contact(mac, cntct, hst, nullptr, type, not_author, not_data, escalated);
}

// Called with the result of one command. It only logs: a failed command is not retried, and
// notification numbers and times stay as they are. Success is silent.
void notification_handle_job_result(wproc_result *wpres, void *data, int) {
	notification_job *job = (notification_job *)data;
	if (wpres && job && job->ctc) {
		const char *cmd = wpres->command ? wpres->command : "";
		// A timeout is tested first, so that a command stopped for running too long is reported as
		// such and not as a failed exit.
		if (wpres->early_timeout) {
			if (job->svc)
				sl_log(NSLOG_RUNTIME_WARNING,
				       "Warning: Timeout while notifying contact '%s' of service '%s' on host '%s' by "
				       "command "
				       "'%s'\n",
				       job->ctc->name, job->svc->description, job->svc->host_name, cmd);
			else if (job->hst)
				sl_log(NSLOG_RUNTIME_WARNING,
				       "Warning: Timeout while notifying contact '%s' of host '%s' by command '%s'\n",
				       job->ctc->name, job->hst->name, cmd);
		} else if (!wpres->exited_ok || WIFSIGNALED(wpres->wait_status) || WEXITSTATUS(wpres->wait_status)) {
			// The wait status holds either a signal or an exit code, and this picks which one the
			// message prints: "was killed by signal 9" or "exited with exit code 1".
			bool signalled = WIFSIGNALED(wpres->wait_status);
			std::string object = job->svc ? format("%s;%s", job->svc->host_name, job->svc->description)
						      : std::string(job->hst ? job->hst->name : "");
			// Missing and empty output both read "(empty)", which also keeps null pointers away
			// from the format.
			const char *out = wpres->outstd && *wpres->outstd ? wpres->outstd : "(empty)";
			const char *err = wpres->outerr && *wpres->outerr ? wpres->outerr : "(empty)";
			sl_log(NSLOG_RUNTIME_WARNING,
			       "Warning: Notification command for contact '%s' about %s '%s' %s %i. stdout: '%s', "
			       "stderr: "
			       "'%s'",
			       job->ctc->name, job->svc ? "service" : "host", object.c_str(),
			       signalled ? "was killed by signal" : "exited with exit code",
			       signalled ? WTERMSIG(wpres->wait_status) : WEXITSTATUS(wpres->wait_status), out, err);
		}
	}
	// The job is owned here whatever the result, so it is freed on every path, including when the
	// result is null.
	free(job);
}

}  // extern "C"

namespace {

// The notification frame shared by hosts and services.
int notify(host *hst, service *svc, int type, char *author, char *comment, int options) {
	const bool for_service = svc != nullptr;
	// References, so raising, lowering or assigning them below changes the host or service itself.
	int &number = for_service ? svc->current_notification_number : hst->current_notification_number;
	unsigned long &id = for_service ? svc->current_notification_id : hst->current_notification_id;
	const int state = for_service ? svc->current_state : hst->current_state;
	const bool recovery = state == STATE_OK; /* STATE_UP is 0 as well */
	const int kind = for_service ? SERVICE_NOTIFICATION : HOST_NOTIFICATION;
	void *object = for_service ? (void *)svc : (void *)hst;
	time_t last = for_service ? svc->last_notification : hst->last_notification;

	struct timeval start_time, end_time = {0, 0};
	sl_gettimeofday(&start_time);
	// Taken from the start time, so last_notification agrees with the time in the broker records.
	time_t now = start_time.tv_sec;
	// These formats have no newline of their own because the text from ctime() ends with one.
	if (for_service)
		log_debug_info(DEBUGL_NOTIFICATIONS, 0,
			       "** Service Notification Attempt ** Host: '%s', Service: '%s', Type: %s, Options: %d, "
			       "Current State: %d, Last Notification: %s",
			       svc->host_name, svc->description, notification_reason_name((unsigned int)type), options,
			       state, ctime(&last));
	else
		log_debug_info(DEBUGL_NOTIFICATIONS, 0,
			       "** Host Notification Attempt ** Host: '%s', Type: %s, Options: %d, Current State: %d, "
			       "Last Notification: %s",
			       hst->name, notification_reason_name((unsigned int)type), options, state, ctime(&last));

	// A failed test is a normal outcome and returns OK. Number, id and times are untouched, and no
	// broker record is sent.
	int viable = for_service ? check_service_notification_viability(svc, type, options)
				 : check_host_notification_viability(hst, type, options);
	if (viable == ERROR) {
		log_debug_info(DEBUGL_NOTIFICATIONS, 0,
			       "Notification viability test failed.  No notification will be sent out.\n");
		return OK;
	}
	log_debug_info(DEBUGL_NOTIFICATIONS, 0, "Notification viability test passed.\n");

	int neb = broker_notification_data(NEBTYPE_NOTIFICATION_START, NEBFLAG_NONE, NEBATTR_NONE, kind, type,
					   start_time, end_time, object, author, comment, 0, 0, nullptr);
	// Either answer stops the notification before its number and id are touched. The caller sees
	// ERROR for a cancel and OK for an override.
	if (neb == NEBERROR_CALLBACKCANCEL || neb == NEBERROR_CALLBACKOVERRIDE) {
		if (for_service)
			log_debug_info(DEBUGL_NOTIFICATIONS, 0,
				       "Service notification to %s;%s (id=%u) was blocked by a module\n",
				       svc->host_name, svc->description, svc->id);
		else
			log_debug_info(DEBUGL_NOTIFICATIONS, 0,
				       "Host notification to %s (id=%u) was blocked by a module.\n", hst->name,
				       hst->id);
		free_list();
		return neb == NEBERROR_CALLBACKCANCEL ? ERROR : OK;
	}

	// Other types leave the number alone unless the caller asks for an increment through the
	// options.
	const bool counts = type == NOTIFICATION_NORMAL || (options & NOTIFICATION_OPTION_INCREMENT);
	// Raised before the escalation tests run on the object and before the number macros are
	// filled. It is provisional: a number of 2 becomes 3 here and goes back to 2 below if no
	// contact is notified.
	if (counts)
		number++;
	log_debug_info(DEBUGL_NOTIFICATIONS, 2, "Current notification number: %d (%s)\n", number,
		       counts ? "incremented" : "unchanged");
	id = next_notification_id++;

	zurize_macros mac;
	// Needed before the first set_macro(), which frees whatever pointer its slot holds.
	memset(&mac, 0, sizeof mac);
	int escalated = 0, contacts_notified = 0;
	log_debug_info(DEBUGL_NOTIFICATIONS, 1, "Creating list of contacts to be notified.\n");
	if (for_service)
		create_notification_list_from_service(&mac, svc, options, &escalated, type);
	else
		create_notification_list_from_host(&mac, hst, options, &escalated, type);

	// Nobody to tell: the increment is undone, but the id stays used. The end record and the
	// status update below still follow.
	if (!notification_list) {
		if (counts)
			number--;
		log_debug_info(DEBUGL_NOTIFICATIONS, 0,
			       "No contacts were found for notification purposes.  No notification was sent out.\n");
	} else {
		// For a service hst is null, so the host macros come from the service's host.
		grab_host_macros_r(&mac, hst ? hst : svc->host_ptr);
		if (for_service)
			grab_service_macros_r(&mac, svc);
		set_author_macros(&mac, type, author, comment, for_service);
		set_type_macros(&mac, type, recovery, number, id, for_service);
		for (notify_list *n = notification_list; n; n = n->next) {
			if (!for_service)
				clear_summary_macros_r(&mac);
			// One macro set serves all recipients in turn, so the contact's values are loaded
			// again before its commands are expanded.
			grab_contact_macros_r(&mac, n->contact);
			int r = for_service ? notify_contact_of_service(&mac, n->contact, svc, type, author, comment,
									options, escalated)
					    : notify_contact_of_host(&mac, n->contact, hst, type, author, comment,
								     options, escalated);
			if (r == OK)
				contacts_notified++;
		}
		free_list();
		clear_notification_macros(&mac);
		clear_volatile_macros_r(&mac);
		if (type == NOTIFICATION_NORMAL) {
			// Times move forward only when someone was notified. Otherwise the earlier
			// next_notification stands, and the object is not treated as having been notified.
			if (contacts_notified > 0) {
				time_t next = for_service ? get_next_service_notification_time(svc, now)
							  : get_next_host_notification_time(hst, now);
				log_debug_info(DEBUGL_NOTIFICATIONS, 0,
					       "%d contacts were notified.  Next possible notification time: %s",
					       contacts_notified, ctime(&next));
				if (for_service) {
					svc->next_notification = next;
					svc->last_notification = now;
					// Adds the bit of the current state to those already notified: state 2 sets
					// bit value 4.
					svc->notified_on |= 1u << state;
				} else {
					hst->next_notification = next;
					hst->last_notification = now;
					hst->notified_on |= 1 << state;
				}
			} else {
				number--;
				time_t next = for_service ? svc->next_notification : hst->next_notification;
				log_debug_info(DEBUGL_NOTIFICATIONS, 0,
					       "No contacts were notified.  Next possible notification time: %s",
					       ctime(&next));
			}
		} else if (counts && contacts_notified == 0) {
			number--;
		}
		log_debug_info(DEBUGL_NOTIFICATIONS, 0, "%d contacts were notified.\n", contacts_notified);
	}
	// Covers the path without recipients, where the escalation macro has already been set. After a
	// normal run the slots are null by now and nothing happens.
	clear_notification_macros(&mac);
	clear_volatile_macros_r(&mac);

	sl_gettimeofday(&end_time);
	// Sent even with zero contacts, so that a start record which was not blocked is matched by an
	// end.
	broker_notification_data(NEBTYPE_NOTIFICATION_END, NEBFLAG_NONE, NEBATTR_NONE, kind, type, start_time, end_time,
				 object, author, comment, escalated, contacts_notified, nullptr);
	if (for_service)
		update_service_status(svc, FALSE);
	else
		update_host_status(hst, FALSE);
	return OK;
}

}  // namespace

extern "C" {

int service_notification(service *svc, int type, char *not_author, char *not_data, int options) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "service_notification()\n");
	// The host pointer is required because notify() reads the host macros through it.
	if (!svc || !svc->host_ptr)
		return ERROR;
	return notify(nullptr, svc, type, not_author, not_data, options);
}

int host_notification(host *hst, int type, char *not_author, char *not_data, int options) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "host_notification()\n");
	if (!hst)
		return ERROR;
	// A null service marks this as a host notification all the way down.
	return notify(hst, nullptr, type, not_author, not_data, options);
}

}  // extern "C"
