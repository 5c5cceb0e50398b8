/*
 * nebstructs.h - the records handed to broker callbacks, and their type codes.
 *
 * Each broker_ function (broker.h) fills one of these on its own stack and hands its address
 * to the callbacks of one kind (nebcallbacks.h). A record lives only for that walk; its texts
 * are borrowed from the core's objects, so a callback copies what it keeps and frees nothing.
 * The layouts are the binary interface with modules: fields in this order, with these widths,
 * pinned below for x86_64.
 */
#ifndef SENTREL_NEBSTRUCTS_H
#define SENTREL_NEBSTRUCTS_H

#include <stddef.h>
#include <sys/time.h>
#include <time.h>

#include <sentrel/nebmodules.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Record types, numbered by family in hundreds. */
#define NEBTYPE_NONE 0
/* The number divided by 100 gives the family: these three fall in family 0, while 702 gives 7, the
   service checks. The family is not the callback kind and cannot be used as one; 700 belongs with
   NEBCALLBACK_SERVICE_CHECK_DATA, which is 6. */
#define NEBTYPE_HELLO 1
#define NEBTYPE_GOODBYE 2
#define NEBTYPE_INFO 3

/* The numbers identify an announcement and do not order it in time: PRELAUNCH is 104 and so stands
   above SHUTDOWN at 103. Compare for equality, not with less-than or greater-than. */
#define NEBTYPE_PROCESS_START 100
#define NEBTYPE_PROCESS_DAEMONIZE 101
#define NEBTYPE_PROCESS_RESTART 102
#define NEBTYPE_PROCESS_SHUTDOWN 103
#define NEBTYPE_PROCESS_PRELAUNCH 104
#define NEBTYPE_PROCESS_EVENTLOOPSTART 105
#define NEBTYPE_PROCESS_EVENTLOOPEND 106

/* These describe what happened to a queue entry. nebstruct_timed_event_data has no field of its
   own for the action, so a callback has to read type to tell an added event from a removed or
   executed one. */
#define NEBTYPE_TIMEDEVENT_ADD 200
#define NEBTYPE_TIMEDEVENT_REMOVE 201
#define NEBTYPE_TIMEDEVENT_EXECUTE 202
#define NEBTYPE_TIMEDEVENT_DELAY 203
#define NEBTYPE_TIMEDEVENT_SKIP 204
#define NEBTYPE_TIMEDEVENT_SLEEP 205

#define NEBTYPE_LOG_DATA 300
#define NEBTYPE_LOG_ROTATION 301

/* Start and end share one record shape here, as in the event handler family below, so type is what
   separates them; the presence of result fields in the struct says nothing about which of the two
   is being announced. */
#define NEBTYPE_SYSTEM_COMMAND_START 400
#define NEBTYPE_SYSTEM_COMMAND_END 401

#define NEBTYPE_EVENTHANDLER_START 500
#define NEBTYPE_EVENTHANDLER_END 501

/* One family spread over three record shapes: 600 and 601 go with nebstruct_notification_data, 602
   and 603 with the contact record, 604 and 605 with the method record. Dividing by 100 gives 6 for
   all of them, so the family alone does not tell a callback which struct to cast to. */
#define NEBTYPE_NOTIFICATION_START 600
#define NEBTYPE_NOTIFICATION_END 601
#define NEBTYPE_CONTACTNOTIFICATION_START 602
#define NEBTYPE_CONTACTNOTIFICATION_END 603
#define NEBTYPE_CONTACTNOTIFICATIONMETHOD_START 604
#define NEBTYPE_CONTACTNOTIFICATIONMETHOD_END 605

/* The last digits 0 to 4 mean the same for service and host checks, so 703 and 803 are both a
   RAW_END. */
#define NEBTYPE_SERVICECHECK_INITIATE 700
#define NEBTYPE_SERVICECHECK_PROCESSED 701
#define NEBTYPE_SERVICECHECK_RAW_START 702
#define NEBTYPE_SERVICECHECK_RAW_END 703
#define NEBTYPE_SERVICECHECK_ASYNC_PRECHECK 704

#define NEBTYPE_HOSTCHECK_INITIATE 800
#define NEBTYPE_HOSTCHECK_PROCESSED 801
#define NEBTYPE_HOSTCHECK_RAW_START 802
#define NEBTYPE_HOSTCHECK_RAW_END 803
#define NEBTYPE_HOSTCHECK_ASYNC_PRECHECK 804
/* The one check type without a service counterpart; code that maps host types to service types by
   subtracting 100 would turn 805 into 705, which is not defined. */
#define NEBTYPE_HOSTCHECK_SYNC_PRECHECK 805

#define NEBTYPE_COMMENT_ADD 900
#define NEBTYPE_COMMENT_DELETE 901
#define NEBTYPE_COMMENT_LOAD 902

/* Flapping comes before downtime here, but the callback kinds are the other way round: downtime is
   kind 9 and flapping kind 10. A table indexed by one numbering cannot be reused for the other. */
#define NEBTYPE_FLAPPING_START 1000
#define NEBTYPE_FLAPPING_STOP 1001

/* The first three follow the comment family digit for digit (add 0, delete 1, load 2); START and
   STOP are extra, because a downtime also has a period that begins and ends. */
#define NEBTYPE_DOWNTIME_ADD 1100
#define NEBTYPE_DOWNTIME_DELETE 1101
#define NEBTYPE_DOWNTIME_LOAD 1102
#define NEBTYPE_DOWNTIME_START 1103
#define NEBTYPE_DOWNTIME_STOP 1104

#define NEBTYPE_PROGRAMSTATUS_UPDATE 1200
#define NEBTYPE_HOSTSTATUS_UPDATE 1201
#define NEBTYPE_SERVICESTATUS_UPDATE 1202
/* Announced with the record of a service status, so this type is what warns a callback that
   object_ptr addresses a contact. */
#define NEBTYPE_CONTACTSTATUS_UPDATE 1203

/* The last digits run in the same order as the status types above: program 0, host 1, service 2,
   contact 3. */
#define NEBTYPE_ADAPTIVEPROGRAM_UPDATE 1300
#define NEBTYPE_ADAPTIVEHOST_UPDATE 1301
#define NEBTYPE_ADAPTIVESERVICE_UPDATE 1302
#define NEBTYPE_ADAPTIVECONTACT_UPDATE 1303

#define NEBTYPE_EXTERNALCOMMAND_START 1400
#define NEBTYPE_EXTERNALCOMMAND_END 1401

#define NEBTYPE_AGGREGATEDSTATUS_STARTDUMP 1500
#define NEBTYPE_AGGREGATEDSTATUS_ENDDUMP 1501

/* Four types for one record that has nothing beyond the head; the load pair is 1600 and 1601, the
   save pair 1602 and 1603. */
#define NEBTYPE_RETENTIONDATA_STARTLOAD 1600
#define NEBTYPE_RETENTIONDATA_ENDLOAD 1601
#define NEBTYPE_RETENTIONDATA_STARTSAVE 1602
#define NEBTYPE_RETENTIONDATA_ENDSAVE 1603

#define NEBTYPE_ACKNOWLEDGEMENT_ADD 1700
#define NEBTYPE_ACKNOWLEDGEMENT_REMOVE 1701
#define NEBTYPE_ACKNOWLEDGEMENT_LOAD 1702

#define NEBTYPE_STATECHANGE_START 1800
#define NEBTYPE_STATECHANGE_END 1801

/* Who started what a record announces. */
#define NEBFLAG_NONE 0
/* These are plain values, not bits, although the field is called flags. MODULE_INITIATED is 3,
   which is 1 | 2, so a test such as flags & NEBFLAG_USER_INITIATED would also accept a module's
   action; compare with == instead. */
#define NEBFLAG_PROCESS_INITIATED 1
#define NEBFLAG_USER_INITIATED 2
#define NEBFLAG_MODULE_INITIATED 3

/* Attribute bits, by family. */
#define NEBATTR_NONE 0

/* Shutdown and restart bits are distinct (1, 2, 4, 8) because both families of meaning can appear
   in the attr of a process record, whose type then need not be consulted to tell a normal restart
   (4) from a normal shutdown (1). */
#define NEBATTR_SHUTDOWN_NORMAL 1
#define NEBATTR_SHUTDOWN_ABNORMAL 2
#define NEBATTR_RESTART_NORMAL 4
#define NEBATTR_RESTART_ABNORMAL 8

/* The bits start again at 1 for each family, so attr has no meaning without type: 1 is a normal
   flapping stop here, a normal downtime stop below and an alert on a check. */
#define NEBATTR_FLAPPING_STOP_NORMAL 1
#define NEBATTR_FLAPPING_STOP_DISABLED 2

#define NEBATTR_DOWNTIME_STOP_NORMAL 1
#define NEBATTR_DOWNTIME_STOP_CANCELLED 2

/* Bits that can be combined: a check that carries both has attr 3, so test them with & and not
   with ==. */
#define NEBATTR_CHECK_ALERT 1
#define NEBATTR_CHECK_FIRST 2

/* Values of the records' own type fields. The rooms that issue these records may define
 * them too; the guards let either header come first. */
#ifndef HOST_EVENTHANDLER
#define HOST_EVENTHANDLER 0
/* Global handlers are the plain ones plus 2, which leaves the lowest bit to say host (0, 2) or
   service (1, 3). */
#define SERVICE_EVENTHANDLER 1
#define GLOBAL_HOST_EVENTHANDLER 2
#define GLOBAL_SERVICE_EVENTHANDLER 3
#endif
#ifndef HOST_NOTIFICATION
/* Each group is guarded by its first name alone. A header that defines HOST_NOTIFICATION before
   this one must therefore define SERVICE_NOTIFICATION as well, and with the same value, since this
   block is then skipped as a whole. */
#define HOST_NOTIFICATION 0
#define SERVICE_NOTIFICATION 1
#endif
#ifndef HOST_COMMENT
/* Comments count from 1, unlike the handler, notification, flapping, acknowledgement and state
   change groups, where the host is 0. A zero comment_type thus matches neither constant. */
#define HOST_COMMENT 1
#define SERVICE_COMMENT 2
#endif
#ifndef SERVICE_DOWNTIME
/* The order is reversed against comments: 1 is the service and 2 the host. Comparing a
   downtime_type with HOST_COMMENT would compile and take each service downtime for a host one. */
#define SERVICE_DOWNTIME 1
#define HOST_DOWNTIME 2
#endif
#ifndef HOST_FLAPPING
/* The guards work in the other direction too: if this header comes first and a later one defines
   the same macro again, C and C++ accept it as long as the replacement text is identical. */
#define HOST_FLAPPING 0
#define SERVICE_FLAPPING 1
#endif
#ifndef HOST_ACKNOWLEDGEMENT
#define HOST_ACKNOWLEDGEMENT 0
#define SERVICE_ACKNOWLEDGEMENT 1
#endif
#ifndef ACKNOWLEDGEMENT_NONE
/* A separate scale from the pair above although the values overlap: 1 is both
   SERVICE_ACKNOWLEDGEMENT and ACKNOWLEDGEMENT_NORMAL. The compiler cannot notice a mix-up, so take
   the constant from the group that fits the field. */
#define ACKNOWLEDGEMENT_NONE 0
#define ACKNOWLEDGEMENT_NORMAL 1
#define ACKNOWLEDGEMENT_STICKY 2
#endif
#ifndef HOST_STATECHANGE
/* Values for statechange_type; the NEBTYPE_STATECHANGE_ codes go in the head's type field and are
   a different set. */
#define HOST_STATECHANGE 0
#define SERVICE_STATECHANGE 1
#endif

/* The head of every record. */
#define NEBSTRUCT_HEAD                                                                                                 \
	int type;  /* the NEBTYPE_ of the announcement */                                                              \
	int flags; /* NEBFLAG_ */                                                                                      \
	int attr;  /* NEBATTR_ bits */                                                                                 \
	struct timeval timestamp

/* Process start, daemonising, restart, shutdown, event loop. */
typedef struct nebstruct_process_data {
	/* The macro pastes the members straight into the struct, so a callback writes data->type with
	   no inner head in between. Its last member has no semicolon, which is why each use supplies
	   one. With the head first in each record, type sits at offset 0 whatever the kind. */
	NEBSTRUCT_HEAD;
} nebstruct_process_data;

/* Timed events added (other queues), removed, executed. */
typedef struct nebstruct_timed_event_data {
	NEBSTRUCT_HEAD;
	int event_type;
	int recurring;
	/* Whole seconds, unlike the head's timestamp, which is a struct timeval and has microseconds
	   as well. */
	time_t run_time;
	/* Passed as void *, so the record itself does not say what it addresses; a callback must know
	   that before it casts. */
	void *event_data;
	void *event_ptr; /* the timed_event itself */
} nebstruct_timed_event_data;

/* One main-log line. */
typedef struct nebstruct_log_data {
	NEBSTRUCT_HEAD;
	/* Stands beside the head's timestamp as a time of its own in whole seconds; the two fields are
	   separate and have different types. */
	time_t entry_time;
	int data_type; /* NSLOG_ bits of the line */
	char *data;
} nebstruct_log_data;

/* A command run by the command runner. */
typedef struct nebstruct_system_command_data {
	NEBSTRUCT_HEAD;
	/* A struct timeval takes 16 bytes on x86_64, so start and end occupy 32 to 63 and push timeout
	   to offset 64. */
	struct timeval start_time;
	struct timeval end_time;
	int timeout; /* seconds */
	char *command_line;
	int early_timeout;
	/* A double, so fractions of a second survive; timeout above is an int in whole seconds, and
	   comparing the two needs no scaling. */
	double execution_time; /* seconds */
	int return_code;
	char *output;
} nebstruct_system_command_data;

/* Event handlers of the four handler types. */
typedef struct nebstruct_event_handler_data {
	NEBSTRUCT_HEAD;
	/* One of the four _EVENTHANDLER values above. It decides how object_ptr at the end is to be
	   cast, and whether service_description may be read as text: for 0 and 2 it is null. */
	int eventhandler_type;
	char *host_name;
	char *service_description; /* null for host handlers */
	/* state_type comes before state here, while nebstruct_statechange_data has them the other way
	   round. Both are int, so a positional initialiser copied from one record to the other would
	   compile and swap them. */
	int state_type;
	int state;
	int timeout;
	char *command_name;
	char *command_args;
	char *command_line; /* the expanded line */
	struct timeval start_time;
	struct timeval end_time;
	int early_timeout;
	double execution_time;
	int return_code;
	char *output;
	/* Untyped because one field serves both hosts and services; cast it only after looking at
	   eventhandler_type. */
	void *object_ptr; /* the host or service */
} nebstruct_event_handler_data;

/* Host checks; current_attempt comes before check_type here. */
typedef struct nebstruct_host_check_data {
	NEBSTRUCT_HEAD;
	char *host_name;
	/* The service record has check_type in the first place of this run of ints. Offset 48 is
	   max_attempts in a host record but check_type in a service record, so casting to the wrong
	   one of the two yields plausible small numbers rather than a crash at this point. */
	int current_attempt;
	int check_type;
	int max_attempts;
	int state_type;
	int state;
	int timeout;
	char *command_name;
	char *command_args;
	char *command_line;
	struct timeval start_time;
	struct timeval end_time;
	int early_timeout;
	double execution_time;
	double latency;
	int return_code;
	char *output;
	char *long_output;
	char *perf_data;
	/* Has to be tested for null before it is followed; the void * also means the callback supplies
	   the check_result type itself. */
	void *check_result_ptr; /* the check_result or null */
	void *object_ptr;       /* the host */
} nebstruct_host_check_data;

/* Service checks; check_type comes first here. */
typedef struct nebstruct_service_check_data {
	NEBSTRUCT_HEAD;
	/* The host's name is repeated here because a service is identified by both texts together: the
	   description alone can occur on more than one host. */
	char *host_name;
	char *service_description;
	/* From here to timeout lie six ints, 24 bytes in all, which keep the next pointer aligned.
	   Adding or removing a single one would move command_name and everything after it. */
	int check_type;
	int current_attempt;
	int max_attempts;
	int state_type;
	int state;
	int timeout;
	char *command_name;
	char *command_args;
	char *command_line;
	struct timeval start_time;
	struct timeval end_time;
	int early_timeout;
	double execution_time;
	double latency;
	int return_code;
	char *output;
	char *long_output;
	char *perf_data;
	/* Eight bytes further on than in the host record (184 against 176), since service_description
	   is the one additional field and it precedes this one. */
	void *check_result_ptr;
	void *object_ptr; /* the service */
} nebstruct_service_check_data;

/* Comments added, deleted, loaded. */
typedef struct nebstruct_comment_data {
	NEBSTRUCT_HEAD;
	/* HOST_COMMENT or SERVICE_COMMENT. Since object_ptr below is null, this value and the two
	   names are what a callback has for finding the commented object. */
	int comment_type;
	char *host_name;
	char *service_description;
	time_t entry_time;
	char *author_name;
	char *comment_data;
	int persistent;
	int source;
	int entry_type;
	int expires;
	time_t expire_time;
	/* An unsigned long is 8 bytes on x86_64 but 4 on common 32-bit platforms, one reason why the
	   offsets are pinned for a single architecture. */
	unsigned long comment_id;
	void *object_ptr; /* always null */
} nebstruct_comment_data;

/* Downtimes added, deleted, loaded, started, stopped. */
typedef struct nebstruct_downtime_data {
	NEBSTRUCT_HEAD;
	/* Read with the _DOWNTIME constants, in which the service is 1; the comment record next to
	   this one uses 1 for the host. */
	int downtime_type;
	char *host_name;
	char *service_description;
	time_t entry_time;
	char *author_name;
	char *comment_data;
	/* These two are time_t, whereas start_time and end_time in the command, check and notification
	   records are struct timeval. Code shared between the records cannot read tv_sec from them,
	   and they take 8 bytes each instead of 16. */
	time_t start_time;
	time_t end_time;
	int fixed;
	unsigned long duration; /* seconds */
	unsigned long triggered_by;
	unsigned long downtime_id;
	void *object_ptr; /* always null */
} nebstruct_downtime_data;

/* Flapping starts and stops. */
typedef struct nebstruct_flapping_data {
	NEBSTRUCT_HEAD;
	int flapping_type;
	char *host_name;
	char *service_description; /* null for hosts */
	/* The measured value travels together with both limits, so a callback can report why flapping
	   started or stopped without looking at the object. */
	double percent_change;
	double high_threshold;
	double low_threshold;
	unsigned long comment_id; /* the object's flapping comment */
	void *object_ptr;
} nebstruct_flapping_data;

/* Program status. */
typedef struct nebstruct_program_status_data {
	NEBSTRUCT_HEAD;
	time_t program_start;
	/* Declared int rather than pid_t; together with daemon_mode it fills exactly 8 bytes and keeps
	   last_log_rotation aligned at 48. */
	int pid;
	int daemon_mode;
	time_t last_log_rotation;
	int notifications_enabled;
	/* The service flags come before the host flags, but the attribute masks and global handlers
	   further down put the host first. Name the fields when filling the record, because the
	   neighbours share a type and a swap would go unnoticed. */
	int active_service_checks_enabled;
	int passive_service_checks_enabled;
	int active_host_checks_enabled;
	int passive_host_checks_enabled;
	int event_handlers_enabled;
	int flap_detection_enabled;
	int process_performance_data;
	int obsess_over_hosts;
	int obsess_over_services;
	/* Ten ints precede this field and end at offset 96. An eleventh would end at 100, padding
	   would follow, and both masks and both handler texts would move up by 8. */
	unsigned long modified_host_attributes;
	unsigned long modified_service_attributes;
	char *global_host_event_handler;
	char *global_service_event_handler;
} nebstruct_program_status_data;

/* Host status. */
typedef struct nebstruct_host_status_data {
	NEBSTRUCT_HEAD;
	/* The record holds no copy of the state. A callback reads the object itself, so it sees the
	   values of the moment and needs the core's own host type to do so. */
	void *object_ptr; /* the host */
} nebstruct_host_status_data;

/* Service status; contact status too, object_ptr then addressing the contact. */
typedef struct nebstruct_service_status_data {
	NEBSTRUCT_HEAD;
	/* Choose the cast by type: NEBTYPE_SERVICESTATUS_UPDATE (1202) means a service,
	   NEBTYPE_CONTACTSTATUS_UPDATE (1203) a contact. The layout is the same for both, so nothing
	   else in the record shows the difference. */
	void *object_ptr; /* the service or contact */
} nebstruct_service_status_data;

/* Notifications of a host or service. */
typedef struct nebstruct_notification_data {
	NEBSTRUCT_HEAD;
	int notification_type;
	/* The times come before the names here, while the event handler and check records have the
	   names first. */
	struct timeval start_time;
	struct timeval end_time;
	char *host_name;
	char *service_description; /* null for hosts */
	int reason_type;
	int state;
	char *output;
	char *ack_author;
	char *ack_data;
	int escalated;
	/* Found in this record but not in the two contact records, each of which concerns one contact;
	   there the place after escalated is padding. */
	int contacts_notified;
	void *object_ptr;
} nebstruct_notification_data;

/* The notification of one contact. */
typedef struct nebstruct_contact_notification_data {
	NEBSTRUCT_HEAD;
	int notification_type;
	struct timeval start_time;
	struct timeval end_time;
	char *host_name;
	char *service_description;
	/* The field that sets this record apart from the general notification: it goes in at offset
	   88, so reason_type and all that follows it up to escalated lie 8 bytes higher than they do
	   there. */
	char *contact_name;
	int reason_type;
	int state;
	char *output;
	char *ack_author;
	char *ack_data;
	int escalated;
	/* The host or service the notification is about, according to notification_type; contact_ptr
	   is the one being notified. Both are void *, so the compiler does not catch the two being
	   exchanged. */
	void *object_ptr;
	void *contact_ptr;
} nebstruct_contact_notification_data;

/* One notification command of one contact. */
typedef struct nebstruct_contact_notification_method_data {
	NEBSTRUCT_HEAD;
	int notification_type;
	struct timeval start_time;
	struct timeval end_time;
	char *host_name;
	char *service_description;
	char *contact_name;
	/* Command name and arguments are placed in the middle, not appended, so the fields after them
	   sit 16 bytes higher than in nebstruct_contact_notification_data. The method record cannot be
	   read through that type. */
	char *command_name;
	char *command_args;
	int reason_type;
	int state;
	char *output;
	char *ack_author;
	char *ack_data;
	int escalated;
	void *object_ptr;
	void *contact_ptr;
} nebstruct_contact_notification_method_data;

/* Program-wide attribute changes. */
typedef struct nebstruct_adaptive_program_data {
	NEBSTRUCT_HEAD;
	int command_type; /* the external command id, or CMD_NONE (0) */
	/* The program keeps one mask for hosts and one for services, hence two pairs. In each, the
	   singular name is the present change and the plural the accumulated mask; they differ by one
	   letter and have the same type. */
	unsigned long modified_host_attribute;
	unsigned long modified_host_attributes;
	unsigned long modified_service_attribute;
	unsigned long modified_service_attributes;
} nebstruct_adaptive_program_data;

/* Host attribute changes. */
typedef struct nebstruct_adaptive_host_data {
	NEBSTRUCT_HEAD;
	int command_type;
	/* If bit 1 had changed earlier and bit 2 changes now, this field is 2 and modified_attributes
	   is 3. A callback that wants to know what just happened reads this one, one that mirrors the
	   whole condition reads the other. */
	unsigned long modified_attribute;  /* the bit just changed */
	unsigned long modified_attributes; /* all changed bits of the object */
	void *object_ptr;
} nebstruct_adaptive_host_data;

/* Service attribute changes. */
typedef struct nebstruct_adaptive_service_data {
	NEBSTRUCT_HEAD;
	/* Field for field the host record's layout, under a type name of its own; object_ptr addresses
	   a service here. */
	int command_type;
	unsigned long modified_attribute;
	unsigned long modified_attributes;
	void *object_ptr;
} nebstruct_adaptive_service_data;

/* Contact attribute changes. */
typedef struct nebstruct_adaptive_contact_data {
	NEBSTRUCT_HEAD;
	int command_type;
	/* Three pairs, since a contact has attributes of its own besides those for host and service.
	   The order is always the changed bit, then the full mask. */
	unsigned long modified_attribute;
	unsigned long modified_attributes;
	unsigned long modified_host_attribute;
	unsigned long modified_host_attributes;
	unsigned long modified_service_attribute;
	unsigned long modified_service_attributes;
	void *object_ptr; /* the contact */
} nebstruct_adaptive_contact_data;

/* Around each external command. */
typedef struct nebstruct_external_command_data {
	NEBSTRUCT_HEAD;
	int command_type; /* the command id */
	time_t entry_time;
	/* Not the whole command line: the arguments are kept apart in command_args, so a callback that
	   wants to log the command has to join the two. */
	char *command_string; /* the command name */
	char *command_args;
} nebstruct_external_command_data;

/* Around each full status dump. */
typedef struct nebstruct_aggregated_status_data {
	/* The head says it all: type tells the start of a dump (1500) from its end (1501), and the
	   timestamps of the two records give the time between them. */
	NEBSTRUCT_HEAD;
} nebstruct_aggregated_status_data;

/* Around reading and saving the retention file. */
typedef struct nebstruct_retention_data {
	/* Same layout as the process and aggregated status records, yet a distinct type, so fields can
	   be added to one without touching the others. */
	NEBSTRUCT_HEAD;
} nebstruct_retention_data;

/* Acknowledgements. */
typedef struct nebstruct_acknowledgement_data {
	NEBSTRUCT_HEAD;
	/* Host or service, by the _ACKNOWLEDGEMENT pair with values 0 and 1; it tells how object_ptr
	   is to be cast. */
	int acknowledgement_type;
	char *host_name;
	char *service_description; /* null for hosts */
	int state;
	char *author_name;
	char *comment_data;
	int is_sticky;
	int persistent_comment;
	int notify_contacts;
	void *object_ptr;
} nebstruct_acknowledgement_data;

/* After a state change has been handled. */
typedef struct nebstruct_statechange_data {
	NEBSTRUCT_HEAD;
	int statechange_type;
	char *host_name;
	char *service_description; /* null for hosts */
	/* Here state precedes state_type, the reverse of the event handler and check records. */
	int state;
	int state_type;
	int current_attempt;
	int max_attempts;
	char *output;
	void *object_ptr;
} nebstruct_statechange_data;

#if defined(__x86_64__)
/* Checked by the compiler, at no cost at run time; a failure prints the condition itself as its
   message. When a layout is changed on purpose, CURRENT_NEB_API_VERSION has to change too,
   otherwise modules built with the old offsets still pass the version test and read the wrong
   bytes. */
NEB_LAYOUT_ASSERT(offsetof(nebstruct_process_data, type) == 0);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_process_data, flags) == 4);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_process_data, attr) == 8);
/* Three ints end at 12, but a struct timeval needs 8-byte alignment, so 4 bytes of padding bring
   it to 16. */
NEB_LAYOUT_ASSERT(offsetof(nebstruct_process_data, timestamp) == 16);
/* 16 + 16 = 32: this is where the own fields of the other records begin. If the head grew past 32,
   each of their first offsets below would fail as well, which is why the head is not checked again
   for them. */
NEB_LAYOUT_ASSERT(sizeof(nebstruct_process_data) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_timed_event_data, event_type) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_timed_event_data, recurring) == 36);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_timed_event_data, run_time) == 40);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_timed_event_data, event_data) == 48);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_timed_event_data, event_ptr) == 56);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_timed_event_data) == 64);
/* entry_time fills 32 to 39, data_type 40 to 43; 4 bytes of padding then put the pointer at 48. */
NEB_LAYOUT_ASSERT(offsetof(nebstruct_log_data, entry_time) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_log_data, data_type) == 40);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_log_data, data) == 48);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_log_data) == 56);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_system_command_data, start_time) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_system_command_data, end_time) == 48);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_system_command_data, timeout) == 64);
/* timeout ends at 68 and the pointer moves up to 72. The same gap follows early_timeout and
   return_code, so the record has three holes of 4 bytes after its head. */
NEB_LAYOUT_ASSERT(offsetof(nebstruct_system_command_data, command_line) == 72);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_system_command_data, early_timeout) == 80);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_system_command_data, execution_time) == 88);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_system_command_data, return_code) == 96);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_system_command_data, output) == 104);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_system_command_data) == 112);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_event_handler_data, eventhandler_type) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_event_handler_data, host_name) == 40);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_event_handler_data, service_description) == 48);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_event_handler_data, state_type) == 56);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_event_handler_data, state) == 60);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_event_handler_data, timeout) == 64);
/* Three ints from 56 end at 68, an odd number of them, so 4 bytes of padding precede this pointer.
   The check records have six ints in the same role and need none. */
NEB_LAYOUT_ASSERT(offsetof(nebstruct_event_handler_data, command_name) == 72);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_event_handler_data, command_args) == 80);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_event_handler_data, command_line) == 88);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_event_handler_data, start_time) == 96);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_event_handler_data, end_time) == 112);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_event_handler_data, early_timeout) == 128);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_event_handler_data, execution_time) == 136);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_event_handler_data, return_code) == 144);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_event_handler_data, output) == 152);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_event_handler_data, object_ptr) == 160);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_event_handler_data) == 168);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, host_name) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, current_attempt) == 40);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, check_type) == 44);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, max_attempts) == 48);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, state_type) == 52);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, state) == 56);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, timeout) == 60);
/* Six ints from 40 to 63 end exactly on a multiple of 8. */
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, command_name) == 64);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, command_args) == 72);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, command_line) == 80);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, start_time) == 88);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, end_time) == 104);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, early_timeout) == 120);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, execution_time) == 128);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, latency) == 136);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, return_code) == 144);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, output) == 152);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, long_output) == 160);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, perf_data) == 168);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, check_result_ptr) == 176);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_check_data, object_ptr) == 184);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_host_check_data) == 192);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, host_name) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, service_description) == 40);
/* Pins the order that differs from the host record; exchanging check_type and current_attempt
   would leave the size at 200, so the size check alone would not notice it. */
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, check_type) == 48);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, current_attempt) == 52);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, max_attempts) == 56);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, state_type) == 60);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, state) == 64);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, timeout) == 68);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, command_name) == 72);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, command_args) == 80);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, command_line) == 88);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, start_time) == 96);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, end_time) == 112);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, early_timeout) == 128);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, execution_time) == 136);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, latency) == 144);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, return_code) == 152);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, output) == 160);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, long_output) == 168);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, perf_data) == 176);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, check_result_ptr) == 184);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_check_data, object_ptr) == 192);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_service_check_data) == 200);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_comment_data, comment_type) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_comment_data, host_name) == 40);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_comment_data, service_description) == 48);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_comment_data, entry_time) == 56);
/* The comment record has a single hole after its head, at 36 behind comment_type; the four ints
   from 80 to 95 pair up and leave none. */
NEB_LAYOUT_ASSERT(offsetof(nebstruct_comment_data, author_name) == 64);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_comment_data, comment_data) == 72);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_comment_data, persistent) == 80);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_comment_data, source) == 84);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_comment_data, entry_type) == 88);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_comment_data, expires) == 92);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_comment_data, expire_time) == 96);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_comment_data, comment_id) == 104);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_comment_data, object_ptr) == 112);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_comment_data) == 120);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_downtime_data, downtime_type) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_downtime_data, host_name) == 40);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_downtime_data, service_description) == 48);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_downtime_data, entry_time) == 56);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_downtime_data, author_name) == 64);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_downtime_data, comment_data) == 72);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_downtime_data, start_time) == 80);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_downtime_data, end_time) == 88);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_downtime_data, fixed) == 96);
/* fixed ends at 100, and the unsigned long goes to 104. */
NEB_LAYOUT_ASSERT(offsetof(nebstruct_downtime_data, duration) == 104);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_downtime_data, triggered_by) == 112);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_downtime_data, downtime_id) == 120);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_downtime_data, object_ptr) == 128);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_downtime_data) == 136);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_flapping_data, flapping_type) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_flapping_data, host_name) == 40);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_flapping_data, service_description) == 48);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_flapping_data, percent_change) == 56);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_flapping_data, high_threshold) == 64);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_flapping_data, low_threshold) == 72);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_flapping_data, comment_id) == 80);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_flapping_data, object_ptr) == 88);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_flapping_data) == 96);
/* No padding at all after the head: a time_t, two ints, a time_t, ten ints and four 8-byte fields
   add up to 96, and 32 + 96 = 128. */
NEB_LAYOUT_ASSERT(offsetof(nebstruct_program_status_data, program_start) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_program_status_data, pid) == 40);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_program_status_data, daemon_mode) == 44);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_program_status_data, last_log_rotation) == 48);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_program_status_data, notifications_enabled) == 56);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_program_status_data, active_service_checks_enabled) == 60);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_program_status_data, passive_service_checks_enabled) == 64);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_program_status_data, active_host_checks_enabled) == 68);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_program_status_data, passive_host_checks_enabled) == 72);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_program_status_data, event_handlers_enabled) == 76);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_program_status_data, flap_detection_enabled) == 80);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_program_status_data, process_performance_data) == 84);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_program_status_data, obsess_over_hosts) == 88);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_program_status_data, obsess_over_services) == 92);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_program_status_data, modified_host_attributes) == 96);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_program_status_data, modified_service_attributes) == 104);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_program_status_data, global_host_event_handler) == 112);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_program_status_data, global_service_event_handler) == 120);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_program_status_data) == 128);
/* The host and service status records have equal layouts, but each is checked, so that a field
   added to one of them shows up under its own name. */
NEB_LAYOUT_ASSERT(offsetof(nebstruct_host_status_data, object_ptr) == 32);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_host_status_data) == 40);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_service_status_data, object_ptr) == 32);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_service_status_data) == 40);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_notification_data, notification_type) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_notification_data, start_time) == 40);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_notification_data, end_time) == 56);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_notification_data, host_name) == 72);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_notification_data, service_description) == 80);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_notification_data, reason_type) == 88);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_notification_data, state) == 92);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_notification_data, output) == 96);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_notification_data, ack_author) == 104);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_notification_data, ack_data) == 112);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_notification_data, escalated) == 120);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_notification_data, contacts_notified) == 124);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_notification_data, object_ptr) == 128);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_notification_data) == 136);
/* notification_type ends at 36 and the struct timeval after it starts at 40, in all three
   notification records. */
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_data, notification_type) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_data, start_time) == 40);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_data, end_time) == 56);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_data, host_name) == 72);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_data, service_description) == 80);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_data, contact_name) == 88);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_data, reason_type) == 96);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_data, state) == 100);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_data, output) == 104);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_data, ack_author) == 112);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_data, ack_data) == 120);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_data, escalated) == 128);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_data, object_ptr) == 136);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_data, contact_ptr) == 144);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_contact_notification_data) == 152);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_method_data, notification_type) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_method_data, start_time) == 40);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_method_data, end_time) == 56);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_method_data, host_name) == 72);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_method_data, service_description) == 80);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_method_data, contact_name) == 88);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_method_data, command_name) == 96);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_method_data, command_args) == 104);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_method_data, reason_type) == 112);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_method_data, state) == 116);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_method_data, output) == 120);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_method_data, ack_author) == 128);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_method_data, ack_data) == 136);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_method_data, escalated) == 144);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_method_data, object_ptr) == 152);
/* 8 more than object_ptr at 152, which itself follows a 4-byte gap behind escalated at 144. */
NEB_LAYOUT_ASSERT(offsetof(nebstruct_contact_notification_method_data, contact_ptr) == 160);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_contact_notification_method_data) == 168);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_program_data, command_type) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_program_data, modified_host_attribute) == 40);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_program_data, modified_host_attributes) == 48);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_program_data, modified_service_attribute) == 56);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_program_data, modified_service_attributes) == 64);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_adaptive_program_data) == 72);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_host_data, command_type) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_host_data, modified_attribute) == 40);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_host_data, modified_attributes) == 48);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_host_data, object_ptr) == 56);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_adaptive_host_data) == 64);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_service_data, command_type) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_service_data, modified_attribute) == 40);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_service_data, modified_attributes) == 48);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_service_data, object_ptr) == 56);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_adaptive_service_data) == 64);
/* The int and its padding take 32 to 39; six masks of 8 bytes then run from 40 to 87, and the
   pointer ends the record at 96. */
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_contact_data, command_type) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_contact_data, modified_attribute) == 40);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_contact_data, modified_attributes) == 48);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_contact_data, modified_host_attribute) == 56);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_contact_data, modified_host_attributes) == 64);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_contact_data, modified_service_attribute) == 72);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_contact_data, modified_service_attributes) == 80);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_adaptive_contact_data, object_ptr) == 88);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_adaptive_contact_data) == 96);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_external_command_data, command_type) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_external_command_data, entry_time) == 40);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_external_command_data, command_string) == 48);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_external_command_data, command_args) == 56);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_external_command_data) == 64);
/* A record without own fields has its head checked directly, since there is no first field at 32
   to reveal a shift. */
NEB_LAYOUT_ASSERT(offsetof(nebstruct_aggregated_status_data, type) == 0);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_aggregated_status_data, flags) == 4);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_aggregated_status_data, attr) == 8);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_aggregated_status_data, timestamp) == 16);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_aggregated_status_data) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_retention_data, type) == 0);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_retention_data, flags) == 4);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_retention_data, attr) == 8);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_retention_data, timestamp) == 16);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_retention_data) == 32);
/* This record has three holes after its head: at 36, at 60 behind state, and at 92 behind
   notify_contacts. */
NEB_LAYOUT_ASSERT(offsetof(nebstruct_acknowledgement_data, acknowledgement_type) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_acknowledgement_data, host_name) == 40);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_acknowledgement_data, service_description) == 48);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_acknowledgement_data, state) == 56);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_acknowledgement_data, author_name) == 64);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_acknowledgement_data, comment_data) == 72);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_acknowledgement_data, is_sticky) == 80);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_acknowledgement_data, persistent_comment) == 84);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_acknowledgement_data, notify_contacts) == 88);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_acknowledgement_data, object_ptr) == 96);
NEB_LAYOUT_ASSERT(sizeof(nebstruct_acknowledgement_data) == 104);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_statechange_data, statechange_type) == 32);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_statechange_data, host_name) == 40);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_statechange_data, service_description) == 48);
/* Holds state ahead of state_type; as both are 4 bytes wide, only the offsets of the pair, and not
   the size, would reveal an exchange. */
NEB_LAYOUT_ASSERT(offsetof(nebstruct_statechange_data, state) == 56);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_statechange_data, state_type) == 60);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_statechange_data, current_attempt) == 64);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_statechange_data, max_attempts) == 68);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_statechange_data, output) == 72);
NEB_LAYOUT_ASSERT(offsetof(nebstruct_statechange_data, object_ptr) == 80);
/* The four ints from 56 to 71 leave no gap, then two pointers follow: 72 + 16 = 88. */
NEB_LAYOUT_ASSERT(sizeof(nebstruct_statechange_data) == 88);
#endif

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_NEBSTRUCTS_H */
