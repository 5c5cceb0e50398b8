/*
 * command_table.cc - the vocabulary of external commands the core understands: each
 * command's name, id, handler family and argument specification, registered in one fixed
 * order (the order decides the two automatic ids: RESTART_PROGRAM gets 0, SHUTDOWN_PROGRAM 8).
 * What the commands do is the handlers' business (handlers.cc).
 */
#include <sentrel/commands.h>

#include <time.h>

namespace {

// Describes one argument that register_core_commands appends to a command after its spec string
// has been handled. Lists of these end at an entry whose name is null, because the loop there gets
// a bare pointer and has no length to go by. Despite the name, an entry can also describe an
// argument the sender must supply, as the first entry of opt_171 does.
struct optional_arg {
	// Doubles as the end marker: the registration loop stops at the first null name, so an entry
	// placed after the terminator would never be added. The three downtime filter lists feed one
	// shared handler and use the same names for the same arguments, so keep the spelling alike
	// across them.
	const char *name;
	// Fixes how default_value is to be understood, since that pointer carries no type of its own.
	// In these lists a TIMESTAMP goes with the address of a time_t and a STRING with the
	// characters themselves; change the type and the default together, because the compiler cannot
	// notice a mismatch through a void pointer.
	arg_t type;
	// It is the pointer that is tested for null, not the value behind it. &kNoTime points to a
	// zero yet is a real address, so the argument may be left out; writing a plain 0 or nullptr
	// here instead would compile just as well and turn the same argument into a mandatory one.
	const void *default_value; /* null: mandatory */
};

// One row of core_commands. The rows are filled in by position, and several fields share the type
// const char *, so reordering the fields or swapping two strings in a row can compile without
// complaint and register the wrong text. Change the field order and all the rows together.
struct table_entry {
	// The word a sender writes into the pipe, after the bracketed time and before the first
	// semicolon: in "[time] REMOVE_SVC_ACKNOWLEDGEMENT;web01;HTTP" it is
	// REMOVE_SVC_ACKNOWLEDGEMENT. Scripts outside the program depend on the exact spelling, so
	// renaming a row breaks them.
	const char *name;
	// Fixed ids are the stable numbers of the commands and need not follow the row order: 170 to
	// 172 come before 41. For the -1 rows position matters. The results fit a search for the
	// lowest free id: at RESTART_PROGRAM 1 to 7 and 9 to 13 are taken, so it gets 0; at
	// SHUTDOWN_PROGRAM 0 to 7 and 9 to 14 are taken, so it gets 8. Swapping those two rows would
	// swap their ids, and a new -1 row ahead of them would shift both.
	int id; /* -1: the registry's next free id */
	// Many rows share one handler, so the function alone does not tell which command arrived. The
	// family does not promise an object argument either: DEL_HOST_COMMENT goes to
	// host_command_handler with nothing but a comment id, and DEL_SVC_DOWNTIME reaches the service
	// handler with a downtime id.
	ext_command_handler handler;
	// A list of type=name pairs split by semicolons, in the order the sender gives the values. A
	// service takes two fields of the line, host and description: for
	// "service=service;int=status_code;str=plugin_output" the line
	// "PROCESS_SERVICE_CHECK_RESULT;web01;HTTP;2;disk full" gives the service HTTP on web01, the
	// status 2 and the output "disk full". The bracketed time in front of the command is not an
	// argument and has no place in the spec.
	const char *arg_spec;
	// Null for rows whose arguments are fully described by arg_spec. What is listed here lands
	// behind the arguments of the spec, so a sender gives those values last. The lists are static
	// data that the rows merely point to; nothing here is allocated or freed.
	const optional_arg *optional; /* added after creation, in order; null-name terminated */
	// A readable form of the name for people, such as "Add host comment." for ADD_HOST_COMMENT. It
	// is the last field of the row but goes to command_create ahead of arg_spec; both are plain
	// strings, so mixing up the two in that call would still compile.
	const char *description;
};

// The shared default for the optional time arguments. It has to be an object and not a literal,
// because defaults are passed as untyped addresses, and it must be a time_t so that whoever reads
// it through the pointer finds the size a TIMESTAMP needs. Living at namespace scope, it keeps its
// address valid for the whole run, however long a command holds on to the pointer.
const time_t kNoTime = 0;

// The number in the name of each list is the id of the command that uses it. This one belongs to
// RESTART_PROGRAM, whose row says -1 and which ends up as 0, so the name holds true just as long
// as the row order keeps giving it that id.
const optional_arg opt_0[] = {
	{"restart_time", TIMESTAMP, &kNoTime},
	{nullptr, UNKNOWN_TYPE, nullptr},
};
// For SHUTDOWN_PROGRAM, the other row with an automatic id, here 8. The argument is called
// shutdown_time and not restart_time because the command goes to shutdown_handler; opt_14 uses the
// same name for the same handler.
const optional_arg opt_8[] = {
	{"shutdown_time", TIMESTAMP, &kNoTime},
	{nullptr, UNKNOWN_TYPE, nullptr},
};
// Same content as opt_0, for RESTART_PROCESS with its fixed id 13. Both commands run
// restart_handler, so a change to the argument here belongs in opt_0 as well, or the two spellings
// of the restart command would accept different input.
const optional_arg opt_13[] = {
	{"restart_time", TIMESTAMP, &kNoTime},
	{nullptr, UNKNOWN_TYPE, nullptr},
};
// The twin of opt_8, for SHUTDOWN_PROCESS with id 14; the two go to shutdown_handler and should
// stay alike. As the default is a non-null address, the command can be sent with or without a
// time.
const optional_arg opt_14[] = {
	{"shutdown_time", TIMESTAMP, &kNoTime},
	{nullptr, UNKNOWN_TYPE, nullptr},
};
// Filters for DEL_DOWNTIME_BY_HOST_NAME. All four have a default, so a sender may stop early:
// "DEL_DOWNTIME_BY_HOST_NAME;web01" sets hostname and leaves the other three at theirs. Host and
// service are separate STRING arguments here, unlike the single service type of the specs that
// takes both fields at once, so a host can be named without a service.
const optional_arg opt_170[] = {
	{"hostname", STRING, ""},
	{"service_description", STRING, ""},
	{"downtime_start_time", TIMESTAMP, &kNoTime},
	{"comment", STRING, ""},
	{nullptr, UNKNOWN_TYPE, nullptr},
};
// The filters of opt_170 with a hostgroup in front. The hostgroup has a null default and must be
// given, so it has to stay first: values are matched by position, and a mandatory argument behind
// optional ones would force the sender to fill in all those before it. It is typed HOSTGROUP,
// while the host and service names that follow are plain strings.
const optional_arg opt_171[] = {
	{"hostgroup_name", HOSTGROUP, nullptr},
	{"hostname", STRING, ""},
	{"service_description", STRING, ""},
	{"downtime_start_time", TIMESTAMP, &kNoTime},
	{"comment", STRING, ""},
	{nullptr, UNKNOWN_TYPE, nullptr},
};
// The last two filters of opt_170, for a deletion that names neither host nor group. The start
// time comes first, so a sender who wants to filter by comment still has to write the field before
// it. The three lists share del_downtime_by_filter_handler, so an argument added to one usually
// needs a look at the other two.
const optional_arg opt_172[] = {
	{"downtime_start_time", TIMESTAMP, &kNoTime},
	{"comment", STRING, ""},
	{nullptr, UNKNOWN_TYPE, nullptr},
};

/* In registration order. */
const table_entry core_commands[] = {
	{"ADD_HOST_COMMENT", 1, host_command_handler, "host=host_name;bool=persistent;str=author;str=comment", nullptr, "Add host comment."},
	{"DEL_HOST_COMMENT", 2, host_command_handler, "ulong=comment_id", nullptr, "Del host comment."},
	{"ADD_SVC_COMMENT", 3, service_command_handler, "service=service;bool=persistent;str=author;str=comment", nullptr, "Add svc comment."},
	{"DEL_SVC_COMMENT", 4, service_command_handler, "ulong=comment_id", nullptr, "Del svc comment."},
	{"ENABLE_SVC_CHECK", 5, service_command_handler, "service=service", nullptr, "Enable svc check."},
	{"DISABLE_SVC_CHECK", 6, service_command_handler, "service=service", nullptr, "Disable svc check."},
	{"SCHEDULE_SVC_CHECK", 7, service_command_handler, "service=service;timestamp=check_time", nullptr, "Schedule svc check."},
	{"DELAY_SVC_NOTIFICATION", 9, service_command_handler, "service=service;timestamp=notification_time", nullptr, "Delay svc notification."},
	{"DELAY_HOST_NOTIFICATION", 10, host_command_handler, "host=host_name;timestamp=notification_time", nullptr, "Delay host notification."},
	{"DISABLE_NOTIFICATIONS", 11, global_command_handler, "", nullptr, "Disable notifications."},
	{"ENABLE_NOTIFICATIONS", 12, global_command_handler, "", nullptr, "Enable notifications."},
	{"RESTART_PROCESS", 13, restart_handler, "", opt_13, "Restart process."},
	{"RESTART_PROGRAM", -1, restart_handler, "", opt_0, "Restart program."},
	{"SHUTDOWN_PROCESS", 14, shutdown_handler, "", opt_14, "Shutdown process."},
	{"SHUTDOWN_PROGRAM", -1, shutdown_handler, "", opt_8, "Shutdown program."},
	{"ENABLE_HOST_SVC_CHECKS", 15, host_command_handler, "host=host_name", nullptr, "Enable host svc checks."},
	{"DISABLE_HOST_SVC_CHECKS", 16, host_command_handler, "host=host_name", nullptr, "Disable host svc checks."},
	{"SCHEDULE_HOST_SVC_CHECKS", 17, host_command_handler, "host=host_name;timestamp=check_time", nullptr, "Schedule host svc checks."},
	{"DEL_ALL_HOST_COMMENTS", 20, host_command_handler, "host=host_name", nullptr, "Del all host comments."},
	{"DEL_ALL_SVC_COMMENTS", 21, service_command_handler, "service=service", nullptr, "Del all svc comments."},
	{"ENABLE_SVC_NOTIFICATIONS", 22, service_command_handler, "service=service", nullptr, "Enable svc notifications."},
	{"DISABLE_SVC_NOTIFICATIONS", 23, service_command_handler, "service=service", nullptr, "Disable svc notifications."},
	{"ENABLE_HOST_NOTIFICATIONS", 24, host_command_handler, "host=host_name", nullptr, "Enable host notifications."},
	{"DISABLE_HOST_NOTIFICATIONS", 25, host_command_handler, "host=host_name", nullptr, "Disable host notifications."},
	{"ENABLE_ALL_NOTIFICATIONS_BEYOND_HOST", 26, host_command_handler, "host=host_name", nullptr, "Enable all notifications beyond host."},
	{"DISABLE_ALL_NOTIFICATIONS_BEYOND_HOST", 27, host_command_handler, "host=host_name", nullptr, "Disable all notifications beyond host."},
	{"ENABLE_HOST_SVC_NOTIFICATIONS", 28, host_command_handler, "host=host_name", nullptr, "Enable host svc notifications."},
	{"DISABLE_HOST_SVC_NOTIFICATIONS", 29, host_command_handler, "host=host_name", nullptr, "Disable host svc notifications."},
	{"PROCESS_SERVICE_CHECK_RESULT", 30, service_command_handler, "service=service;int=status_code;str=plugin_output", nullptr, "Process service check result."},
	{"SAVE_STATE_INFORMATION", 31, global_command_handler, "", nullptr, "Save state information."},
	{"READ_STATE_INFORMATION", 32, global_command_handler, "", nullptr, "Read state information."},
	{"ACKNOWLEDGE_HOST_PROBLEM", 33, host_command_handler, "host=host_name;int=sticky;bool=notify;bool=persistent;str=author;str=comment", nullptr, "Acknowledge host problem."},
	{"ACKNOWLEDGE_SVC_PROBLEM", 34, service_command_handler, "service=service;int=sticky;bool=notify;bool=persistent;str=author;str=comment", nullptr, "Acknowledge svc problem."},
	{"START_EXECUTING_SVC_CHECKS", 35, global_command_handler, "", nullptr, "Start executing svc checks."},
	{"STOP_EXECUTING_SVC_CHECKS", 36, global_command_handler, "", nullptr, "Stop executing svc checks."},
	{"START_ACCEPTING_PASSIVE_SVC_CHECKS", 37, global_command_handler, "", nullptr, "Start accepting passive svc checks."},
	{"STOP_ACCEPTING_PASSIVE_SVC_CHECKS", 38, global_command_handler, "", nullptr, "Stop accepting passive svc checks."},
	{"ENABLE_PASSIVE_SVC_CHECKS", 39, service_command_handler, "service=service", nullptr, "Enable passive svc checks."},
	{"DISABLE_PASSIVE_SVC_CHECKS", 40, service_command_handler, "service=service", nullptr, "Disable passive svc checks."},
	{"SEND_CUSTOM_HOST_NOTIFICATION", 159, host_command_handler, "host=host_name;int=options;str=author;str=comment", nullptr, "Send custom host notification."},
	{"SEND_CUSTOM_SVC_NOTIFICATION", 160, service_command_handler, "service=service;int=options;str=author;str=comment", nullptr, "Send custom svc notification."},
	{"CHANGE_HOST_NOTIFICATION_TIMEPERIOD", 161, host_command_handler, "host=host_name;timeperiod=notification_timeperiod", nullptr, "Change host notification timeperiod."},
	{"CHANGE_SVC_NOTIFICATION_TIMEPERIOD", 162, service_command_handler, "service=service;timeperiod=notification_timeperiod", nullptr, "Change svc notification timeperiod."},
	{"CHANGE_CONTACT_HOST_NOTIFICATION_TIMEPERIOD", 163, contact_command_handler, "contact=contact_name;timeperiod=notification_timeperiod", nullptr, "Change contact host notification timeperiod."},
	{"CHANGE_CONTACT_SVC_NOTIFICATION_TIMEPERIOD", 164, contact_command_handler, "contact=contact_name;timeperiod=notification_timeperiod", nullptr, "Change contact svc notification timeperiod."},
	{"CHANGE_HOST_MODATTR", 165, host_command_handler, "host=host_name;ulong=value", nullptr, "Change host modattr."},
	{"CHANGE_SVC_MODATTR", 166, service_command_handler, "service=service;ulong=value", nullptr, "Change svc modattr."},
	{"CHANGE_CONTACT_MODATTR", 167, contact_command_handler, "contact=contact_name;ulong=value", nullptr, "Change contact modattr."},
	{"CHANGE_CONTACT_MODHATTR", 168, contact_command_handler, "contact=contact_name;ulong=value", nullptr, "Change contact modhattr."},
	{"CHANGE_CONTACT_MODSATTR", 169, contact_command_handler, "contact=contact_name;ulong=value", nullptr, "Change contact modsattr."},
	{"DEL_DOWNTIME_BY_HOST_NAME", 170, del_downtime_by_filter_handler, "", opt_170, "Del downtime by host name."},
	{"DEL_DOWNTIME_BY_HOSTGROUP_NAME", 171, del_downtime_by_filter_handler, "", opt_171, "Del downtime by hostgroup name."},
	{"DEL_DOWNTIME_BY_START_TIME_COMMENT", 172, del_downtime_by_filter_handler, "", opt_172, "Del downtime by start time comment."},
	{"ENABLE_EVENT_HANDLERS", 41, global_command_handler, "", nullptr, "Enable event handlers."},
	{"DISABLE_EVENT_HANDLERS", 42, global_command_handler, "", nullptr, "Disable event handlers."},
	{"ENABLE_HOST_EVENT_HANDLER", 43, host_command_handler, "host=host_name", nullptr, "Enable host event handler."},
	{"DISABLE_HOST_EVENT_HANDLER", 44, host_command_handler, "host=host_name", nullptr, "Disable host event handler."},
	{"ENABLE_SVC_EVENT_HANDLER", 45, service_command_handler, "service=service", nullptr, "Enable svc event handler."},
	{"DISABLE_SVC_EVENT_HANDLER", 46, service_command_handler, "service=service", nullptr, "Disable svc event handler."},
	{"ENABLE_HOST_CHECK", 47, host_command_handler, "host=host_name", nullptr, "Enable host check."},
	{"DISABLE_HOST_CHECK", 48, host_command_handler, "host=host_name", nullptr, "Disable host check."},
	{"START_OBSESSING_OVER_SVC_CHECKS", 49, global_command_handler, "", nullptr, "Start obsessing over svc checks."},
	{"STOP_OBSESSING_OVER_SVC_CHECKS", 50, global_command_handler, "", nullptr, "Stop obsessing over svc checks."},
	{"REMOVE_HOST_ACKNOWLEDGEMENT", 51, host_command_handler, "host=host_name", nullptr, "Remove host acknowledgement."},
	{"REMOVE_SVC_ACKNOWLEDGEMENT", 52, service_command_handler, "service=service", nullptr, "Remove svc acknowledgement."},
	{"SCHEDULE_FORCED_HOST_SVC_CHECKS", 53, host_command_handler, "host=host_name;timestamp=check_time", nullptr, "Schedule forced host svc checks."},
	{"SCHEDULE_FORCED_SVC_CHECK", 54, service_command_handler, "service=service;timestamp=check_time", nullptr, "Schedule forced svc check."},
	{"SCHEDULE_HOST_DOWNTIME", 55, host_command_handler, "host=host_name;timestamp=start_time;timestamp=end_time;bool=fixed;ulong=trigger_id;ulong=duration;str=author;str=comment", nullptr, "Schedule host downtime."},
	{"SCHEDULE_SVC_DOWNTIME", 56, service_command_handler, "service=service;timestamp=start_time;timestamp=end_time;bool=fixed;ulong=trigger_id;ulong=duration;str=author;str=comment", nullptr, "Schedule svc downtime."},
	{"ENABLE_HOST_FLAP_DETECTION", 57, host_command_handler, "host=host_name", nullptr, "Enable host flap detection."},
	{"DISABLE_HOST_FLAP_DETECTION", 58, host_command_handler, "host=host_name", nullptr, "Disable host flap detection."},
	{"ENABLE_SVC_FLAP_DETECTION", 59, service_command_handler, "service=service", nullptr, "Enable svc flap detection."},
	{"DISABLE_SVC_FLAP_DETECTION", 60, service_command_handler, "service=service", nullptr, "Disable svc flap detection."},
	{"ENABLE_FLAP_DETECTION", 61, global_command_handler, "", nullptr, "Enable flap detection."},
	{"DISABLE_FLAP_DETECTION", 62, global_command_handler, "", nullptr, "Disable flap detection."},
	{"ENABLE_HOSTGROUP_SVC_NOTIFICATIONS", 63, hostgroup_command_handler, "hostgroup=hostgroup_name", nullptr, "Enable hostgroup svc notifications."},
	{"DISABLE_HOSTGROUP_SVC_NOTIFICATIONS", 64, hostgroup_command_handler, "hostgroup=hostgroup_name", nullptr, "Disable hostgroup svc notifications."},
	{"ENABLE_HOSTGROUP_HOST_NOTIFICATIONS", 65, hostgroup_command_handler, "hostgroup=hostgroup_name", nullptr, "Enable hostgroup host notifications."},
	{"DISABLE_HOSTGROUP_HOST_NOTIFICATIONS", 66, hostgroup_command_handler, "hostgroup=hostgroup_name", nullptr, "Disable hostgroup host notifications."},
	{"ENABLE_HOSTGROUP_SVC_CHECKS", 67, hostgroup_command_handler, "hostgroup=hostgroup_name", nullptr, "Enable hostgroup svc checks."},
	{"DISABLE_HOSTGROUP_SVC_CHECKS", 68, hostgroup_command_handler, "hostgroup=hostgroup_name", nullptr, "Disable hostgroup svc checks."},
	{"DEL_HOST_DOWNTIME", 78, host_command_handler, "ulong=downtime_id", nullptr, "Del host downtime."},
	{"DEL_SVC_DOWNTIME", 79, service_command_handler, "ulong=downtime_id", nullptr, "Del svc downtime."},
	{"ENABLE_PERFORMANCE_DATA", 82, global_command_handler, "", nullptr, "Enable performance data."},
	{"DISABLE_PERFORMANCE_DATA", 83, global_command_handler, "", nullptr, "Disable performance data."},
	{"SCHEDULE_HOSTGROUP_HOST_DOWNTIME", 84, hostgroup_command_handler, "hostgroup=hostgroup_name;timestamp=start_time;timestamp=end_time;bool=fixed;ulong=trigger_id;ulong=duration;str=author;str=comment", nullptr, "Schedule hostgroup host downtime."},
	{"SCHEDULE_HOSTGROUP_SVC_DOWNTIME", 85, hostgroup_command_handler, "hostgroup=hostgroup_name;timestamp=start_time;timestamp=end_time;bool=fixed;ulong=trigger_id;ulong=duration;str=author;str=comment", nullptr, "Schedule hostgroup svc downtime."},
	{"SCHEDULE_HOST_SVC_DOWNTIME", 86, host_command_handler, "host=host_name;timestamp=start_time;timestamp=end_time;bool=fixed;ulong=trigger_id;ulong=duration;str=author;str=comment", nullptr, "Schedule host svc downtime."},
	{"PROCESS_HOST_CHECK_RESULT", 87, host_command_handler, "host=host_name;int=status_code;str=plugin_output", nullptr, "Process host check result."},
	{"START_EXECUTING_HOST_CHECKS", 88, global_command_handler, "", nullptr, "Start executing host checks."},
	{"STOP_EXECUTING_HOST_CHECKS", 89, global_command_handler, "", nullptr, "Stop executing host checks."},
	{"START_ACCEPTING_PASSIVE_HOST_CHECKS", 90, global_command_handler, "", nullptr, "Start accepting passive host checks."},
	{"STOP_ACCEPTING_PASSIVE_HOST_CHECKS", 91, global_command_handler, "", nullptr, "Stop accepting passive host checks."},
	{"ENABLE_PASSIVE_HOST_CHECKS", 92, host_command_handler, "host=host_name", nullptr, "Enable passive host checks."},
	{"DISABLE_PASSIVE_HOST_CHECKS", 93, host_command_handler, "host=host_name", nullptr, "Disable passive host checks."},
	{"START_OBSESSING_OVER_HOST_CHECKS", 94, global_command_handler, "", nullptr, "Start obsessing over host checks."},
	{"STOP_OBSESSING_OVER_HOST_CHECKS", 95, global_command_handler, "", nullptr, "Stop obsessing over host checks."},
	{"SCHEDULE_HOST_CHECK", 96, host_command_handler, "host=host_name;timestamp=check_time", nullptr, "Schedule host check."},
	{"SCHEDULE_FORCED_HOST_CHECK", 98, host_command_handler, "host=host_name;timestamp=check_time", nullptr, "Schedule forced host check."},
	{"START_OBSESSING_OVER_SVC", 99, service_command_handler, "service=service", nullptr, "Start obsessing over svc."},
	{"STOP_OBSESSING_OVER_SVC", 100, service_command_handler, "service=service", nullptr, "Stop obsessing over svc."},
	{"START_OBSESSING_OVER_HOST", 101, host_command_handler, "host=host_name", nullptr, "Start obsessing over host."},
	{"STOP_OBSESSING_OVER_HOST", 102, host_command_handler, "host=host_name", nullptr, "Stop obsessing over host."},
	{"ENABLE_HOSTGROUP_HOST_CHECKS", 103, hostgroup_command_handler, "hostgroup=hostgroup_name", nullptr, "Enable hostgroup host checks."},
	{"DISABLE_HOSTGROUP_HOST_CHECKS", 104, hostgroup_command_handler, "hostgroup=hostgroup_name", nullptr, "Disable hostgroup host checks."},
	{"ENABLE_HOSTGROUP_PASSIVE_SVC_CHECKS", 105, hostgroup_command_handler, "hostgroup=hostgroup_name", nullptr, "Enable hostgroup passive svc checks."},
	{"DISABLE_HOSTGROUP_PASSIVE_SVC_CHECKS", 106, hostgroup_command_handler, "hostgroup=hostgroup_name", nullptr, "Disable hostgroup passive svc checks."},
	{"ENABLE_HOSTGROUP_PASSIVE_HOST_CHECKS", 107, hostgroup_command_handler, "hostgroup=hostgroup_name", nullptr, "Enable hostgroup passive host checks."},
	{"DISABLE_HOSTGROUP_PASSIVE_HOST_CHECKS", 108, hostgroup_command_handler, "hostgroup=hostgroup_name", nullptr, "Disable hostgroup passive host checks."},
	{"ENABLE_SERVICEGROUP_SVC_NOTIFICATIONS", 109, servicegroup_command_handler, "servicegroup=servicegroup_name", nullptr, "Enable servicegroup svc notifications."},
	{"DISABLE_SERVICEGROUP_SVC_NOTIFICATIONS", 110, servicegroup_command_handler, "servicegroup=servicegroup_name", nullptr, "Disable servicegroup svc notifications."},
	{"ENABLE_SERVICEGROUP_HOST_NOTIFICATIONS", 111, servicegroup_command_handler, "servicegroup=servicegroup_name", nullptr, "Enable servicegroup host notifications."},
	{"DISABLE_SERVICEGROUP_HOST_NOTIFICATIONS", 112, servicegroup_command_handler, "servicegroup=servicegroup_name", nullptr, "Disable servicegroup host notifications."},
	{"ENABLE_SERVICEGROUP_SVC_CHECKS", 113, servicegroup_command_handler, "servicegroup=servicegroup_name", nullptr, "Enable servicegroup svc checks."},
	{"DISABLE_SERVICEGROUP_SVC_CHECKS", 114, servicegroup_command_handler, "servicegroup=servicegroup_name", nullptr, "Disable servicegroup svc checks."},
	{"ENABLE_SERVICEGROUP_HOST_CHECKS", 115, servicegroup_command_handler, "servicegroup=servicegroup_name", nullptr, "Enable servicegroup host checks."},
	{"DISABLE_SERVICEGROUP_HOST_CHECKS", 116, servicegroup_command_handler, "servicegroup=servicegroup_name", nullptr, "Disable servicegroup host checks."},
	{"ENABLE_SERVICEGROUP_PASSIVE_SVC_CHECKS", 117, servicegroup_command_handler, "servicegroup=servicegroup_name", nullptr, "Enable servicegroup passive svc checks."},
	{"DISABLE_SERVICEGROUP_PASSIVE_SVC_CHECKS", 118, servicegroup_command_handler, "servicegroup=servicegroup_name", nullptr, "Disable servicegroup passive svc checks."},
	{"ENABLE_SERVICEGROUP_PASSIVE_HOST_CHECKS", 119, servicegroup_command_handler, "servicegroup=servicegroup_name", nullptr, "Enable servicegroup passive host checks."},
	{"DISABLE_SERVICEGROUP_PASSIVE_HOST_CHECKS", 120, servicegroup_command_handler, "servicegroup=servicegroup_name", nullptr, "Disable servicegroup passive host checks."},
	{"SCHEDULE_SERVICEGROUP_HOST_DOWNTIME", 121, servicegroup_command_handler, "servicegroup=servicegroup_name;timestamp=start_time;timestamp=end_time;bool=fixed;ulong=trigger_id;ulong=duration;str=author;str=comment", nullptr, "Schedule servicegroup host downtime."},
	{"SCHEDULE_SERVICEGROUP_SVC_DOWNTIME", 122, servicegroup_command_handler, "servicegroup=servicegroup_name;timestamp=start_time;timestamp=end_time;bool=fixed;ulong=trigger_id;ulong=duration;str=author;str=comment", nullptr, "Schedule servicegroup svc downtime."},
	{"CHANGE_GLOBAL_HOST_EVENT_HANDLER", 123, global_command_handler, "str=event_handler_command", nullptr, "Change global host event handler."},
	{"CHANGE_GLOBAL_SVC_EVENT_HANDLER", 124, global_command_handler, "str=event_handler_command", nullptr, "Change global svc event handler."},
	{"CHANGE_HOST_EVENT_HANDLER", 125, host_command_handler, "host=host_name;str=event_handler_command", nullptr, "Change host event handler."},
	{"CHANGE_SVC_EVENT_HANDLER", 126, service_command_handler, "service=service;str=event_handler_command", nullptr, "Change svc event handler."},
	{"CHANGE_HOST_CHECK_COMMAND", 127, host_command_handler, "host=host_name;str=check_command", nullptr, "Change host check command."},
	{"CHANGE_SVC_CHECK_COMMAND", 128, service_command_handler, "service=service;str=check_command", nullptr, "Change svc check command."},
	{"CHANGE_NORMAL_HOST_CHECK_INTERVAL", 129, host_command_handler, "host=host_name;timestamp=check_interval", nullptr, "Change normal host check interval."},
	{"CHANGE_NORMAL_SVC_CHECK_INTERVAL", 130, service_command_handler, "service=service;timestamp=check_interval", nullptr, "Change normal svc check interval."},
	{"CHANGE_RETRY_SVC_CHECK_INTERVAL", 131, service_command_handler, "service=service;timestamp=check_interval", nullptr, "Change retry svc check interval."},
	{"CHANGE_MAX_HOST_CHECK_ATTEMPTS", 132, host_command_handler, "host=host_name;int=check_attempts", nullptr, "Change max host check attempts."},
	{"CHANGE_MAX_SVC_CHECK_ATTEMPTS", 133, service_command_handler, "service=service;int=check_attempts", nullptr, "Change max svc check attempts."},
	{"SCHEDULE_AND_PROPAGATE_TRIGGERED_HOST_DOWNTIME", 134, host_command_handler, "host=host_name;timestamp=start_time;timestamp=end_time;bool=fixed;ulong=trigger_id;ulong=duration;str=author;str=comment", nullptr, "Schedule and propagate triggered host downtime."},
	{"ENABLE_HOST_AND_CHILD_NOTIFICATIONS", 135, host_command_handler, "host=host_name", nullptr, "Enable host and child notifications."},
	{"DISABLE_HOST_AND_CHILD_NOTIFICATIONS", 136, host_command_handler, "host=host_name", nullptr, "Disable host and child notifications."},
	{"SCHEDULE_AND_PROPAGATE_HOST_DOWNTIME", 137, host_command_handler, "host=host_name;timestamp=start_time;timestamp=end_time;bool=fixed;ulong=trigger_id;ulong=duration;str=author;str=comment", nullptr, "Schedule and propagate host downtime."},
	{"ENABLE_SERVICE_FRESHNESS_CHECKS", 138, global_command_handler, "", nullptr, "Enable service freshness checks."},
	{"DISABLE_SERVICE_FRESHNESS_CHECKS", 139, global_command_handler, "", nullptr, "Disable service freshness checks."},
	{"ENABLE_HOST_FRESHNESS_CHECKS", 140, global_command_handler, "", nullptr, "Enable host freshness checks."},
	{"DISABLE_HOST_FRESHNESS_CHECKS", 141, global_command_handler, "", nullptr, "Disable host freshness checks."},
	{"SET_HOST_NOTIFICATION_NUMBER", 142, host_command_handler, "host=host_name;int=notification_number", nullptr, "Set host notification number."},
	{"SET_SVC_NOTIFICATION_NUMBER", 143, service_command_handler, "service=service;int=notification_number", nullptr, "Set svc notification number."},
	{"CHANGE_HOST_CHECK_TIMEPERIOD", 144, host_command_handler, "host=host_name;timeperiod=check_timeperiod", nullptr, "Change host check timeperiod."},
	{"CHANGE_SVC_CHECK_TIMEPERIOD", 145, service_command_handler, "service=service;timeperiod=check_timeperiod", nullptr, "Change svc check timeperiod."},
	{"PROCESS_FILE", 146, global_command_handler, "str=file_name;bool=delete", nullptr, "Process file."},
	{"CHANGE_CUSTOM_HOST_VAR", 147, change_custom_var_handler, "host=host_name;str=varname;str=varvalue", nullptr, "Change custom host var."},
	{"CHANGE_CUSTOM_SVC_VAR", 148, change_custom_var_handler, "service=service;str=varname;str=varvalue", nullptr, "Change custom svc var."},
	{"CHANGE_CUSTOM_CONTACT_VAR", 149, change_custom_var_handler, "contact=contact_name;str=varname;str=varvalue", nullptr, "Change custom contact var."},
	{"ENABLE_CONTACT_HOST_NOTIFICATIONS", 150, contact_command_handler, "contact=contact_name", nullptr, "Enable contact host notifications."},
	{"DISABLE_CONTACT_HOST_NOTIFICATIONS", 151, contact_command_handler, "contact=contact_name", nullptr, "Disable contact host notifications."},
	{"ENABLE_CONTACT_SVC_NOTIFICATIONS", 152, contact_command_handler, "contact=contact_name", nullptr, "Enable contact svc notifications."},
	{"DISABLE_CONTACT_SVC_NOTIFICATIONS", 153, contact_command_handler, "contact=contact_name", nullptr, "Disable contact svc notifications."},
	{"ENABLE_CONTACTGROUP_HOST_NOTIFICATIONS", 154, contactgroup_command_handler, "contactgroup=contactgroup_name", nullptr, "Enable contactgroup host notifications."},
	{"DISABLE_CONTACTGROUP_HOST_NOTIFICATIONS", 155, contactgroup_command_handler, "contactgroup=contactgroup_name", nullptr, "Disable contactgroup host notifications."},
	{"ENABLE_CONTACTGROUP_SVC_NOTIFICATIONS", 156, contactgroup_command_handler, "contactgroup=contactgroup_name", nullptr, "Enable contactgroup svc notifications."},
	{"DISABLE_CONTACTGROUP_SVC_NOTIFICATIONS", 157, contactgroup_command_handler, "contactgroup=contactgroup_name", nullptr, "Disable contactgroup svc notifications."},
	{"CHANGE_RETRY_HOST_CHECK_INTERVAL", 158, host_command_handler, "host=host_name;timestamp=check_interval", nullptr, "Change retry host check interval."},
};

}  // namespace

// Puts the whole table into the command registry, which must have been set up by
// registered_commands_init beforehand; the pipe tests do it in that order, with a size of 200,
// above the highest fixed id of 172. It has C linkage and returns nothing, so a caller learns of a
// rejected row just by looking the command up.
extern "C" void register_core_commands(void) {
	// Walks the rows from top to bottom, which is what makes the automatic ids predictable;
	// sorting the table or registering in groups would change them. The array's own length ends
	// this loop, so core_commands needs no terminating row, unlike the argument lists.
	for (const table_entry &e : core_commands) {
		// Builds the command with its name, handler, description and the arguments of the spec,
		// but does not yet make it known to the registry. Until command_register accepts it, the
		// object belongs to this loop.
		external_command *cmd = command_create(e.name, e.handler, e.description, e.arg_spec);
		// A row that could not be created is passed over and the remaining rows are still
		// registered, so one failure costs one command and not the vocabulary. There is nothing to
		// free at this point, as no command came back.
		if (!cmd)
			continue;
		// Both tests are needed: the first skips rows that have no list, the second ends a list at
		// its null name. For DEL_DOWNTIME_BY_HOST_NAME it adds hostname, service_description,
		// downtime_start_time and comment, then stops at the fifth entry. The order of the calls
		// sets the order of the values in the command line, and the adding is done before
		// registration so that the registry receives a complete command.
		for (const optional_arg *o = e.optional; o && o->name; o++)
			command_argument_add(cmd, o->name, o->type, o->default_value, nullptr);
		// The id comes back on success and a negative number on refusal, so the test must be below
		// zero and not "zero or less": RESTART_PROGRAM is rightly given 0 and would otherwise be
		// destroyed while registered. An accepted command is left to the registry and must not be
		// freed here; a refused one still belongs to this loop, which destroys it and goes on to
		// the next row.
		if (command_register(cmd, e.id) < 0)
			command_destroy(cmd);
	}
}
