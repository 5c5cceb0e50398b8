/*
 * xodtemplate_directives.cc: the directive vocabulary of every object kind, one table per
 * kind, and the reading of a directive's value into its record.
 *
 * A row names the directive and its aliases, its value form, the field and flag it fills
 * and how templates pass it on; template resolution walks the same rows. The line syntax
 * around a directive (define blocks, comments, the property split) is in
 * xodtemplate_read.cc, time-period day and date lines in xodtemplate_timeperiod.cc.
 */
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <libsentrel/rbtree.h>

#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include "xodtemplate_internal.h"

namespace xod {
namespace {

// Turns one directive line into a typed write inside a record, driven by tables rather than by
// code per object kind. A keyword or code selects a Kind, find_directive looks a name up in that
// kind's hash of rows, and apply_directive switches on the row's form to convert the text and
// write it at a byte offset. Names also pass through the kind's search trees and the shared
// counters in xodcount. List values wait in pending_lists, so flush_list_values has to run before
// a record's list fields are read. Offsets are kept as int16_t, with negative values meaning that
// there is no such field.
#define OFF(T, f) static_cast<int16_t>(offsetof(T, f))

// ---- option tokens ----

#define TOKENS_END                                                                                                     \
	{ nullptr, nullptr, 0 }
// The values of these option tables are combined by OR in read_options, and its loop stops at the
// null letter, so every table must end with TOKENS_END.
const Token host_states[] = {
	{"o", "up", OPT_UP},
	{"d", "down", OPT_DOWN},
	{"u", "unreachable", OPT_UNREACHABLE},
	TOKENS_END,
};
const Token host_states_pending[] = {
	{"o", "up", OPT_UP},
	{"d", "down", OPT_DOWN},
	{"u", "unreachable", OPT_UNREACHABLE},
	{"p", "pending", OPT_PENDING},
	TOKENS_END,
};
// A letter means something only within its own table: "u" is unreachable here but unknown in the
// service tables. "o" is absent, so a host notification list containing it is rejected.
const Token host_notification[] = {
	{"d", "down", OPT_DOWN},         {"u", "unreachable", OPT_UNREACHABLE}, {"r", "recovery", OPT_RECOVERY},
	{"f", "flapping", OPT_FLAPPING}, {"s", "downtime", OPT_DOWNTIME},       TOKENS_END,
};
const Token host_escalation[] = {
	{"d", "down", OPT_DOWN},
	{"u", "unreachable", OPT_UNREACHABLE},
	{"r", "recovery", OPT_RECOVERY},
	TOKENS_END,
};
const Token service_states[] = {
	{"o", "ok", OPT_OK},
	{"w", "warning", OPT_WARNING},
	{"c", "critical", OPT_CRITICAL},
	{"u", "unknown", OPT_UNKNOWN},
	TOKENS_END,
};
const Token service_states_pending[] = {
	{"o", "ok", OPT_OK},           {"w", "warning", OPT_WARNING}, {"c", "critical", OPT_CRITICAL},
	{"u", "unknown", OPT_UNKNOWN}, {"p", "pending", OPT_PENDING}, TOKENS_END,
};
const Token service_notification[] = {
	{"u", "unknown", OPT_UNKNOWN},
	{"w", "warning", OPT_WARNING},
	{"c", "critical", OPT_CRITICAL},
	{"r", "recovery", OPT_RECOVERY},
	{"f", "flapping", OPT_FLAPPING},
	{"s", "downtime", OPT_DOWNTIME},
	TOKENS_END,
};
const Token service_escalation[] = {
	{"w", "warning", OPT_WARNING},
	{"u", "unknown", OPT_UNKNOWN},
	{"c", "critical", OPT_CRITICAL},
	{"r", "recovery", OPT_RECOVERY},
	TOKENS_END,
};
// Unlike the option tables, these values are plain state numbers. read_state assigns one of them
// whole and never combines them, which is why "up" can be 0.
const Token host_initial_states[] = {
	{"o", "up", 0},
	{"d", "down", 1},
	{"u", "unreachable", 2},
	TOKENS_END,
};
const Token service_initial_states[] = {
	{"o", "ok", 0}, {"w", "warning", 1}, {"c", "critical", 2}, {"u", "unknown", 3}, TOKENS_END,
};

// ---- row builders ----
// Rows name the record type T; `flag` is the have_ field, NOFLAG when the record has none.
#define NOFLAG int16_t(-1)
// The names come last as variadic arguments but fill the first member; unused name slots become
// null and are skipped when the hash is built. The field is wrapped in OFF here, while the flag is
// not, so callers pass OFF(...) or NOFLAG themselves.
#define ROW(T, form, rule, opt, field, flag, tokens, msg, ...)                                                         \
	{ {__VA_ARGS__}, form, rule, opt, OFF(T, field), flag, tokens, msg }
// The field's own identifier is turned into the directive name, so renaming the struct member
// would also change the spelling accepted in configuration files.
#define NAMING(T, field) ROW(T, F_NAMING, R_NAME, 0, field, NOFLAG, nullptr, nullptr, #field)
// Plain text has no have_ flag and does not treat the null word specially: whatever is written is
// stored as it stands.
#define TEXT(T, field, ...) ROW(T, F_TEXT, R_NAME, 0, field, NOFLAG, nullptr, nullptr, __VA_ARGS__)
// The flag name is built by pasting have_ onto the field name, so a record using this row must
// have both members. A null value still sets the flag, which keeps "explicitly nothing" apart from
// "not given".
#define TNULL(T, rule, field, ...)                                                                                     \
	ROW(T, F_TEXT_NULL, rule, 0, field, OFF(T, have_##field), nullptr, nullptr, __VA_ARGS__)
// Repeated lines of a LIST directive are joined with commas, whereas a repeated TNULL directive
// replaces the earlier text, even when both carry R_ADDITIVE.
#define LIST(T, field, ...) ROW(T, F_LIST, R_ADDITIVE, 0, field, OFF(T, have_##field), nullptr, nullptr, __VA_ARGS__)
#define SCALAR(T, form, field, ...) ROW(T, form, R_VALUE, 0, field, OFF(T, have_##field), nullptr, nullptr, __VA_ARGS__)
#define OPTIONS(T, field, opt, tokens, msg, ...)                                                                       \
	ROW(T, F_OPTIONS, R_VALUE, opt, field, OFF(T, have_##field), tokens, msg, __VA_ARGS__)
#define STATE(T, tokens, msg)                                                                                          \
	ROW(T, F_STATE, R_VALUE, 0, initial_state, OFF(T, have_initial_state), tokens, msg, "initial_state")
// The field is the first coordinate only. read_coords writes the others directly behind it, so
// they must follow in the struct with the same type and no gap.
#define COORDS(T, form, field, flag, msg, name) ROW(T, form, R_VALUE, 0, field, OFF(T, flag), nullptr, msg, name)
// ROW needs some field, so template_ merely fills the place; the obsolete and ignored forms never
// write through it.
#define SKIP(T, form, name) ROW(T, form, R_NONE, 0, template_, NOFLAG, nullptr, nullptr, name)

// Same-named text/null fields that are passed on by flag.
#define VALUE_TEXTS(T, ...)                                                                                            \
	TNULL(T, R_VALUE, notes, "notes"), TNULL(T, R_VALUE, notes_url, "notes_url"),                                  \
		TNULL(T, R_VALUE, action_url, "action_url")
#define IMAGES(T) TNULL(T, R_VALUE, icon_image, "icon_image"), TNULL(T, R_VALUE, icon_image_alt, "icon_image_alt")

// ---- tables ----

using TP = xodtemplate_timeperiod;
// None of these rows has a have_ flag, so whether a value was given can only be seen from the
// field itself.
const Directive timeperiod_table[] = {
	NAMING(TP, timeperiod_name),
	TEXT(TP, alias, "alias"),
	TEXT(TP, exclusions, "exclude"),
};

using CM = xodtemplate_command;
const Directive command_table[] = {
	NAMING(CM, command_name),
	TEXT(CM, command_line, "command_line"),
};

using CT = xodtemplate_contact;
// The address row points at the first element of two parallel arrays, texts and flags. It serves
// the numbered names "address1" and up, which find_directive maps to it by prefix; the bare word
// "address" gives number 0 and is refused by apply_directive.
const Directive contact_table[] = {
	NAMING(CT, contact_name),
	TEXT(CT, alias, "alias"),
	TNULL(CT, R_ADDITIVE, contact_groups, "contact_groups", "contactgroups"),
	TNULL(CT, R_VALUE, email, "email"),
	TNULL(CT, R_VALUE, pager, "pager"),
	ROW(CT, F_ADDRESS, R_VALUE, 0, address, OFF(CT, have_address), nullptr, nullptr, "address"),
	TNULL(CT, R_VALUE, host_notification_period, "host_notification_period"),
	TNULL(CT, R_ADDITIVE, host_notification_commands, "host_notification_commands"),
	TNULL(CT, R_VALUE, service_notification_period, "service_notification_period"),
	TNULL(CT, R_ADDITIVE, service_notification_commands, "service_notification_commands"),
	OPTIONS(CT, host_notification_options, 0, host_notification,
		"Error: Invalid host notification option '%s' in contact definition.\n", "host_notification_options"),
	OPTIONS(CT, service_notification_options, 0, service_notification,
		"Error: Invalid service notification option '%s' in contact definition.\n",
		"service_notification_options"),
	SCALAR(CT, F_BOOL, host_notifications_enabled, "host_notifications_enabled"),
	SCALAR(CT, F_BOOL, service_notifications_enabled, "service_notifications_enabled"),
	SCALAR(CT, F_BOOL, can_submit_commands, "can_submit_commands"),
	SCALAR(CT, F_BOOL, retain_status_information, "retain_status_information"),
	SCALAR(CT, F_BOOL, retain_nonstatus_information, "retain_nonstatus_information"),
	SCALAR(CT, F_UNSIGNED, minimum_value, "minimum_value"),
};

using CG = xodtemplate_contactgroup;
const Directive contactgroup_table[] = {
	NAMING(CG, contactgroup_name),
	TEXT(CG, alias, "alias"),
	LIST(CG, members, "members"),
	LIST(CG, contactgroup_members, "contactgroup_members"),
};

using HO = xodtemplate_host;
// The form decides the C type that is written through the offset, so it must agree with the struct
// member. The flap thresholds are F_REAL32 here and F_REAL for services; swapping them would write
// the wrong number of bytes. Host option lists carry O_REPORT_ALL, so each bad token is logged
// rather than just the first.
const Directive host_table[] = {
	NAMING(HO, host_name),
	TNULL(HO, R_VALUE, display_name, "display_name"),
	TEXT(HO, alias, "alias"),
	TEXT(HO, address, "address"),
	TNULL(HO, R_ADDITIVE, parents, "parents"),
	TNULL(HO, R_ADDITIVE, host_groups, "host_groups", "hostgroups"),
	TNULL(HO, R_ADDITIVE, contact_groups, "contact_groups"),
	TNULL(HO, R_ADDITIVE, contacts, "contacts"),
	TNULL(HO, R_VALUE, notification_period, "notification_period"),
	TNULL(HO, R_VALUE, check_command, "check_command"),
	TNULL(HO, R_VALUE, check_period, "check_period"),
	TNULL(HO, R_VALUE, event_handler, "event_handler"),
	SKIP(HO, F_OBSOLETE, "failure_prediction_options"),
	VALUE_TEXTS(HO),
	IMAGES(HO),
	TNULL(HO, R_VALUE, vrml_image, "vrml_image"),
	TNULL(HO, R_VALUE, statusmap_image, "gd2_image", "statusmap_image"),
	STATE(HO, host_initial_states, "Error: Invalid initial state '%s' in host definition.\n"),
	SCALAR(HO, F_REAL, check_interval, "check_interval", "normal_check_interval"),
	SCALAR(HO, F_REAL, retry_interval, "retry_interval", "retry_check_interval"),
	SCALAR(HO, F_UNSIGNED, hourly_value, "hourly_value"),
	SCALAR(HO, F_INT, max_check_attempts, "max_check_attempts"),
	SCALAR(HO, F_BOOL, active_checks_enabled, "checks_enabled", "active_checks_enabled"),
	SCALAR(HO, F_BOOL, passive_checks_enabled, "passive_checks_enabled"),
	SCALAR(HO, F_BOOL, event_handler_enabled, "event_handler_enabled"),
	SCALAR(HO, F_BOOL, check_freshness, "check_freshness"),
	SCALAR(HO, F_INT, freshness_threshold, "freshness_threshold"),
	SCALAR(HO, F_REAL32, low_flap_threshold, "low_flap_threshold"),
	SCALAR(HO, F_REAL32, high_flap_threshold, "high_flap_threshold"),
	SCALAR(HO, F_BOOL, flap_detection_enabled, "flap_detection_enabled"),
	OPTIONS(HO, flap_detection_options, O_CLEAR_FIRST | O_REPORT_ALL, host_states,
		"Error: Invalid flap detection option '%s' in host definition.\n", "flap_detection_options"),
	OPTIONS(HO, notification_options, O_REPORT_ALL, host_notification,
		"Error: Invalid notification option '%s' in host definition.\n", "notification_options"),
	SCALAR(HO, F_BOOL, notifications_enabled, "notifications_enabled"),
	SCALAR(HO, F_REAL, notification_interval, "notification_interval"),
	SCALAR(HO, F_REAL, first_notification_delay, "first_notification_delay"),
	OPTIONS(HO, stalking_options, O_REPORT_ALL, host_states,
		"Error: Invalid stalking option '%s' in host definition.\n", "stalking_options"),
	SCALAR(HO, F_BOOL, process_perf_data, "process_perf_data"),
	SKIP(HO, F_OBSOLETE, "failure_prediction_enabled"),
	COORDS(HO, F_COORDS2, x_2d, have_2d_coords, "Error: Invalid 2d_coords value '%s' in host definition.\n",
	       "2d_coords"),
	COORDS(HO, F_COORDS3, x_3d, have_3d_coords, "Error: Invalid 3d_coords value '%s' in host definition.\n",
	       "3d_coords"),
	SCALAR(HO, F_BOOL, obsess, "obsess_over_host", "obsess"),
	SCALAR(HO, F_BOOL, retain_status_information, "retain_status_information"),
	SCALAR(HO, F_BOOL, retain_nonstatus_information, "retain_nonstatus_information"),
};

using HG = xodtemplate_hostgroup;
const Directive hostgroup_table[] = {
	NAMING(HG, hostgroup_name),
	TEXT(HG, alias, "alias"),
	LIST(HG, members, "members"),
	LIST(HG, hostgroup_members, "hostgroup_members"),
	VALUE_TEXTS(HG),
};

using SG = xodtemplate_servicegroup;
const Directive servicegroup_table[] = {
	NAMING(SG, servicegroup_name),
	TEXT(SG, alias, "alias"),
	LIST(SG, members, "members"),
	LIST(SG, servicegroup_members, "servicegroup_members"),
	VALUE_TEXTS(SG),
};

using SV = xodtemplate_service;
// There is no NAMING row: a service is not filed under a name or counted by apply_naming, and its
// description is ordinary text. Its option rows lack O_REPORT_ALL, so reading stops at the first
// bad token.
const Directive service_table[] = {
	TNULL(SV, R_ADDITIVE, host_name, "host", "hosts", "host_name"),
	TNULL(SV, R_VALUE, service_description, "service_description", "description"),
	TNULL(SV, R_VALUE, display_name, "display_name"),
	TNULL(SV, R_ADDITIVE, parents, "parents"),
	TNULL(SV, R_ADDITIVE, hostgroup_name, "hostgroup", "hostgroups", "hostgroup_name"),
	TNULL(SV, R_ADDITIVE, service_groups, "service_groups", "servicegroups"),
	ROW(SV, F_CHECK_COMMAND, R_VALUE, 0, check_command, OFF(SV, have_check_command), nullptr, nullptr,
	    "check_command"),
	TNULL(SV, R_VALUE, check_period, "check_period"),
	TNULL(SV, R_VALUE, event_handler, "event_handler"),
	TNULL(SV, R_VALUE, notification_period, "notification_period"),
	TNULL(SV, R_ADDITIVE, contact_groups, "contact_groups"),
	TNULL(SV, R_ADDITIVE, contacts, "contacts"),
	SKIP(SV, F_OBSOLETE, "failure_prediction_options"),
	VALUE_TEXTS(SV),
	IMAGES(SV),
	STATE(SV, service_initial_states, "Error: Invalid initial state '%s' in service definition.\n"),
	SCALAR(SV, F_UNSIGNED, hourly_value, "hourly_value"),
	SCALAR(SV, F_INT, max_check_attempts, "max_check_attempts"),
	SCALAR(SV, F_REAL, check_interval, "check_interval", "normal_check_interval"),
	SCALAR(SV, F_REAL, retry_interval, "retry_interval", "retry_check_interval"),
	SCALAR(SV, F_BOOL, active_checks_enabled, "active_checks_enabled"),
	SCALAR(SV, F_BOOL, passive_checks_enabled, "passive_checks_enabled"),
	SKIP(SV, F_IGNORED, "parallelize_check"),
	SCALAR(SV, F_BOOL, is_volatile, "is_volatile"),
	SCALAR(SV, F_BOOL, obsess, "obsess_over_service", "obsess"),
	SCALAR(SV, F_BOOL, event_handler_enabled, "event_handler_enabled"),
	SCALAR(SV, F_BOOL, check_freshness, "check_freshness"),
	SCALAR(SV, F_INT, freshness_threshold, "freshness_threshold"),
	SCALAR(SV, F_REAL, low_flap_threshold, "low_flap_threshold"),
	SCALAR(SV, F_REAL, high_flap_threshold, "high_flap_threshold"),
	SCALAR(SV, F_BOOL, flap_detection_enabled, "flap_detection_enabled"),
	OPTIONS(SV, flap_detection_options, O_CLEAR_FIRST, service_states,
		"Error: Invalid flap detection option '%s' in service definition.\n", "flap_detection_options"),
	OPTIONS(SV, notification_options, 0, service_notification,
		"Error: Invalid notification option '%s' in service definition.\n", "notification_options"),
	SCALAR(SV, F_BOOL, notifications_enabled, "notifications_enabled"),
	SCALAR(SV, F_REAL, notification_interval, "notification_interval"),
	SCALAR(SV, F_REAL, first_notification_delay, "first_notification_delay"),
	OPTIONS(SV, stalking_options, 0, service_states, "Error: Invalid stalking option '%s' in service definition.\n",
		"stalking_options"),
	SCALAR(SV, F_BOOL, process_perf_data, "process_perf_data"),
	SKIP(SV, F_OBSOLETE, "failure_prediction_enabled"),
	SCALAR(SV, F_BOOL, retain_status_information, "retain_status_information"),
	SCALAR(SV, F_BOOL, retain_nonstatus_information, "retain_nonstatus_information"),
};

using SD = xodtemplate_servicedependency;
// Both option rows use O_FLAG_BEFORE, so the flag goes up before the tokens are read and a "none"
// among them takes it down again.
const Directive servicedependency_table[] = {
	TNULL(SD, R_ADDITIVE, servicegroup_name, "servicegroup", "servicegroups", "servicegroup_name"),
	TNULL(SD, R_ADDITIVE, hostgroup_name, "hostgroup", "hostgroups", "hostgroup_name"),
	TNULL(SD, R_ADDITIVE, host_name, "host", "host_name", "master_host", "master_host_name"),
	TNULL(SD, R_ADDITIVE, service_description, "description", "service_description", "master_description",
	      "master_service_description"),
	TNULL(SD, R_ADDITIVE, dependent_servicegroup_name, "dependent_servicegroup", "dependent_servicegroups",
	      "dependent_servicegroup_name"),
	TNULL(SD, R_ADDITIVE, dependent_hostgroup_name, "dependent_hostgroup", "dependent_hostgroups",
	      "dependent_hostgroup_name"),
	TNULL(SD, R_ADDITIVE, dependent_host_name, "dependent_host", "dependent_host_name"),
	TNULL(SD, R_ADDITIVE, dependent_service_description, "dependent_description", "dependent_service_description"),
	TNULL(SD, R_VALUE, dependency_period, "dependency_period"),
	SCALAR(SD, F_BOOL, inherits_parent, "inherits_parent"),
	OPTIONS(SD, execution_failure_options, O_FLAG_BEFORE, service_states_pending,
		"Error: Invalid execution dependency option '%s' in servicedependency definition.\n",
		"execution_failure_options", "execution_failure_criteria"),
	OPTIONS(SD, notification_failure_options, O_FLAG_BEFORE, service_states_pending,
		"Error: Invalid notification dependency option '%s' in servicedependency definition.\n",
		"notification_failure_options", "notification_failure_criteria"),
};

using SE = xodtemplate_serviceescalation;
// O_KEEP_PLUS on the two contact rows does not alter how the value is read here; the text is
// stored in the same way as for any other F_TEXT_NULL row.
const Directive serviceescalation_table[] = {
	TNULL(SE, R_ADDITIVE, host_name, "host", "host_name"),
	TNULL(SE, R_ADDITIVE, service_description, "description", "service_description"),
	TNULL(SE, R_ADDITIVE, servicegroup_name, "servicegroup", "servicegroups", "servicegroup_name"),
	TNULL(SE, R_ADDITIVE, hostgroup_name, "hostgroup", "hostgroups", "hostgroup_name"),
	ROW(SE, F_TEXT_NULL, R_ADDITIVE, O_KEEP_PLUS, contact_groups, OFF(SE, have_contact_groups), nullptr, nullptr,
	    "contact_groups"),
	ROW(SE, F_TEXT_NULL, R_ADDITIVE, O_KEEP_PLUS, contacts, OFF(SE, have_contacts), nullptr, nullptr, "contacts"),
	TNULL(SE, R_VALUE, escalation_period, "escalation_period"),
	SCALAR(SE, F_INT, first_notification, "first_notification"),
	SCALAR(SE, F_INT, last_notification, "last_notification"),
	SCALAR(SE, F_REAL, notification_interval, "notification_interval"),
	OPTIONS(SE, escalation_options, 0, service_escalation,
		"Error: Invalid escalation option '%s' in serviceescalation definition.\n", "escalation_options"),
};

using HE = xodtemplate_hostescalation;
const Directive hostescalation_table[] = {
	TNULL(HE, R_ADDITIVE, hostgroup_name, "hostgroup", "hostgroups", "hostgroup_name"),
	TNULL(HE, R_ADDITIVE, host_name, "host", "host_name"),
	ROW(HE, F_TEXT_NULL, R_ADDITIVE, O_KEEP_PLUS, contact_groups, OFF(HE, have_contact_groups), nullptr, nullptr,
	    "contact_groups"),
	ROW(HE, F_TEXT_NULL, R_ADDITIVE, O_KEEP_PLUS, contacts, OFF(HE, have_contacts), nullptr, nullptr, "contacts"),
	TNULL(HE, R_VALUE, escalation_period, "escalation_period"),
	SCALAR(HE, F_INT, first_notification, "first_notification"),
	SCALAR(HE, F_INT, last_notification, "last_notification"),
	SCALAR(HE, F_REAL, notification_interval, "notification_interval"),
	OPTIONS(HE, escalation_options, 0, host_escalation,
		"Error: Invalid escalation option '%s' in hostescalation definition.\n", "escalation_options"),
};

using HD = xodtemplate_hostdependency;
// The two option rows differ in when the flag is written: "none" leaves the notification flag at
// 0, while for execution the flag is set after a successful read, "none" included.
const Directive hostdependency_table[] = {
	TNULL(HD, R_ADDITIVE, hostgroup_name, "hostgroup", "hostgroups", "hostgroup_name"),
	TNULL(HD, R_ADDITIVE, host_name, "host", "host_name", "master_host", "master_host_name"),
	TNULL(HD, R_ADDITIVE, dependent_hostgroup_name, "dependent_hostgroup", "dependent_hostgroups",
	      "dependent_hostgroup_name"),
	TNULL(HD, R_ADDITIVE, dependent_host_name, "dependent_host", "dependent_host_name"),
	TNULL(HD, R_VALUE, dependency_period, "dependency_period"),
	SCALAR(HD, F_BOOL, inherits_parent, "inherits_parent"),
	OPTIONS(HD, notification_failure_options, O_FLAG_BEFORE, host_states_pending,
		"Error: Invalid notification dependency option '%s' in hostdependency definition.\n",
		"notification_failure_options", "notification_failure_criteria"),
	OPTIONS(HD, execution_failure_options, 0, host_states_pending,
		"Error: Invalid execution dependency option '%s' in hostdependency definition.\n",
		"execution_failure_options", "execution_failure_criteria"),
};

using HX = xodtemplate_hostextinfo;
// Host and host group names are R_VALUE here, not R_ADDITIVE as in the dependency and escalation
// tables.
const Directive hostextinfo_table[] = {
	TNULL(HX, R_VALUE, host_name, "host_name"),
	TNULL(HX, R_VALUE, hostgroup_name, "hostgroup", "hostgroup_name"),
	VALUE_TEXTS(HX),
	IMAGES(HX),
	TNULL(HX, R_VALUE, vrml_image, "vrml_image"),
	TNULL(HX, R_VALUE, statusmap_image, "gd2_image", "statusmap_image"),
	COORDS(HX, F_COORDS2, x_2d, have_2d_coords,
	       "Error: Invalid 2d_coords value '%s' in extended host info definition.\n", "2d_coords"),
	COORDS(HX, F_COORDS3, x_3d, have_3d_coords,
	       "Error: Invalid 3d_coords value '%s' in extended host info definition.\n", "3d_coords"),
};

using SX = xodtemplate_serviceextinfo;
const Directive serviceextinfo_table[] = {
	TNULL(SX, R_VALUE, host_name, "host_name"),
	TNULL(SX, R_VALUE, hostgroup_name, "hostgroup", "hostgroup_name"),
	TNULL(SX, R_VALUE, service_description, "service_description"),
	VALUE_TEXTS(SX),
	IMAGES(SX),
};

// Directives every kind accepts; they fill the shared head, so any record type serves.
const Directive common_table[] = {
	ROW(CM, F_USE, R_NONE, 0, template_, NOFLAG, nullptr, nullptr, "use"),
	ROW(CM, F_NAME, R_NONE, 0, name, NOFLAG, nullptr, nullptr, "name"),
	ROW(CM, F_REGISTER, R_NONE, 0, template_, NOFLAG, nullptr, nullptr, "register"),
};

// ---- defaults written when a record is created (they set no flag) ----

template <class T> void host_like_defaults(T *r) {
	// T must have every member named below with a compatible type. Both hosts and services use
	// this template, so a default changed here changes for both.
	r->check_interval = 5.0;
	r->retry_interval = 1.0;
	r->max_check_attempts = -2;
	r->hourly_value = 1;
	r->active_checks_enabled = 1;
	r->passive_checks_enabled = 1;
	r->obsess = 1;
	r->event_handler_enabled = 1;
	r->flap_detection_enabled = 1;
	r->notifications_enabled = 1;
	r->process_perf_data = 1;
	r->retain_status_information = 1;
	r->retain_nonstatus_information = 1;
	// Since tokens are ORed into the field, starting from OPT_ALL would make
	// "flap_detection_options d" keep every option. The O_CLEAR_FIRST in both flap detection rows
	// empties the field before reading for that reason.
	r->flap_detection_options = OPT_ALL;
	r->notification_interval = 30.0;
	r->initial_state = 0;
}

// The defaults functions take an untyped record so that all kinds share one pointer type; each
// casts back to its own struct and must only be paired with that kind in the kinds table.
void host_defaults(void *record) {
	auto *r = static_cast<xodtemplate_host *>(record);
	host_like_defaults(r);
	r->x_2d = -1;
	r->y_2d = -1;
}

void service_defaults(void *record) {
	auto *r = static_cast<xodtemplate_service *>(record);
	host_like_defaults(r);
	r->is_from_hostgroup = 0;
}

// Only the fields with a default other than the record's initial contents are written, so this has
// to run before any directive is applied or it would overwrite values read from the file.
void contact_defaults(void *record) {
	auto *r = static_cast<xodtemplate_contact *>(record);
	r->minimum_value = 1;
	r->host_notifications_enabled = 1;
	r->service_notifications_enabled = 1;
	r->can_submit_commands = 1;
	r->retain_status_information = 1;
	r->retain_nonstatus_information = 1;
}

// One template serves service and host escalations, which both have these two members; the kinds
// table names the instantiation for each.
template <class T> void escalation_defaults(void *record) {
	static_cast<T *>(record)->first_notification = -2;
	static_cast<T *>(record)->last_notification = -2;
}

void hostextinfo_defaults(void *record) {
	static_cast<xodtemplate_hostextinfo *>(record)->x_2d = -1;
	static_cast<xodtemplate_hostextinfo *>(record)->y_2d = -1;
}

// Kinds without defaults get this empty function instead of a null pointer, so a caller can invoke
// the entry without testing it.
void no_defaults(void *) {}

// ---- kind descriptors ----

template <class T> int resolved_of(const void *r) { return static_cast<const T *>(r)->has_been_resolved; }
// These small templates give untyped callers access to members whose position differs from struct
// to struct. Each is instantiated once per kind by KIND, and handing it a record of another kind
// would touch the wrong bytes.
template <class T> void mark_resolved_of(void *r) { static_cast<T *>(r)->has_been_resolved = 1; }
template <class T> int registered_of(const void *r) { return static_cast<const T *>(r)->register_object; }
// Any nonzero value is stored as 1, so the member holds only 0 or 1 after this call.
template <class T> void set_registered_of(void *r, int value) { static_cast<T *>(r)->register_object = value ? 1 : 0; }
// The address of the global list pointer is a template argument, so every kind gets its own
// function bound to its own list and no list has to be passed at run time.
template <class T, T **List> void *head_of() { return *List; }
template <class T, T **List> void set_head_of(void *r) { *List = static_cast<T *>(r); }
template <class T> void *next_of(const void *r) { return static_cast<const T *>(r)->next; }
template <class T> void set_next_of(void *r, void *next) { static_cast<T *>(r)->next = static_cast<T *>(next); }

#define COUNTER(f) static_cast<int16_t>(offsetof(object_count, f))
#define NONE16 int16_t(-1)
// The keyword does triple duty: it is the text matched in the file, the prefix of the directive
// table and the middle of the list variable's name. For host these are "host", host_table and
// xodtemplate_host_list. The initialisers are positional, so their order must follow the members
// of Kind. The row count comes from sizeof, so adding a row to a table needs no other change.
#define KIND(T, code, keyword, bit, tree, word, naming, custom, id, counter, empty_var, defaults)                      \
	Kind {                                                                                                         \
		code, #keyword, bit, tree, word, "Error: Invalid " #keyword " object directive '%s'.\n", empty_var,    \
			sizeof(T), OFF(T, template_), OFF(T, name), OFF(T, _config_file), OFF(T, _start_line),         \
			OFF(T, next), naming, custom, id, counter, keyword##_table,                                    \
			sizeof(keyword##_table) / sizeof(Directive), head_of<T, &xodtemplate_##keyword##_list>,        \
			set_head_of<T, &xodtemplate_##keyword##_list>, next_of<T>, set_next_of<T>, defaults,           \
			resolved_of<T>, mark_resolved_of<T>, registered_of<T>, set_registered_of<T>                    \
	}

// An entry's position must equal its code, because kind_of indexes this array by code and
// directive_map uses kind.code on maps filled by position. Slot 0 stays empty, as codes start at
// 1. A kind whose table has a NAMING row also needs a real counter offset, since apply_naming uses
// it without a check.
const Kind kinds[XODTEMPLATE_NUM_KINDS + 1] = {
	{},
	KIND(TP, XODTEMPLATE_TIMEPERIOD, timeperiod, READ_TIMEPERIODS, OBJTYPE_TIMEPERIOD, "timeperiod",
	     OFF(TP, timeperiod_name), NONE16, NONE16, COUNTER(timeperiods), nullptr, no_defaults),
	KIND(CM, XODTEMPLATE_COMMAND, command, READ_COMMANDS, OBJTYPE_COMMAND, "command", OFF(CM, command_name), NONE16,
	     NONE16, COUNTER(commands), nullptr, no_defaults),
	KIND(CT, XODTEMPLATE_CONTACT, contact, READ_CONTACTS, OBJTYPE_CONTACT, "contact", OFF(CT, contact_name),
	     OFF(CT, custom_variables), OFF(CT, id), COUNTER(contacts), "Error: Empty custom variable name.\n",
	     contact_defaults),
	KIND(CG, XODTEMPLATE_CONTACTGROUP, contactgroup, READ_CONTACTGROUPS, OBJTYPE_CONTACTGROUP, "contactgroup",
	     OFF(CG, contactgroup_name), NONE16, NONE16, COUNTER(contactgroups), nullptr, no_defaults),
	KIND(HO, XODTEMPLATE_HOST, host, READ_HOSTS, OBJTYPE_HOST, "host", OFF(HO, host_name),
	     OFF(HO, custom_variables), OFF(HO, id), COUNTER(hosts), "Error: Null custom variable name.\n",
	     host_defaults),
	KIND(HG, XODTEMPLATE_HOSTGROUP, hostgroup, READ_HOSTGROUPS, OBJTYPE_HOSTGROUP, "hostgroup",
	     OFF(HG, hostgroup_name), NONE16, NONE16, COUNTER(hostgroups), nullptr, no_defaults),
	KIND(SV, XODTEMPLATE_SERVICE, service, READ_SERVICES, OBJTYPE_SERVICE, "service", NONE16,
	     OFF(SV, custom_variables), NONE16, NONE16, "Error: Null custom variable name.\n", service_defaults),
	KIND(SD, XODTEMPLATE_SERVICEDEPENDENCY, servicedependency, READ_SERVICEDEPENDENCIES, OBJTYPE_SERVICEDEPENDENCY,
	     "service dependency", NONE16, NONE16, NONE16, NONE16, nullptr, no_defaults),
	KIND(SE, XODTEMPLATE_SERVICEESCALATION, serviceescalation, READ_SERVICEESCALATIONS, OBJTYPE_SERVICEESCALATION,
	     "service escalation", NONE16, NONE16, NONE16, NONE16, nullptr, escalation_defaults<SE>),
	KIND(HE, XODTEMPLATE_HOSTESCALATION, hostescalation, READ_HOSTESCALATIONS, OBJTYPE_HOSTESCALATION,
	     "host escalation", NONE16, NONE16, NONE16, NONE16, nullptr, escalation_defaults<HE>),
	KIND(HD, XODTEMPLATE_HOSTDEPENDENCY, hostdependency, READ_HOSTDEPENDENCIES, OBJTYPE_HOSTDEPENDENCY,
	     "host dependency", NONE16, NONE16, NONE16, NONE16, nullptr, no_defaults),
	KIND(HX, XODTEMPLATE_HOSTEXTINFO, hostextinfo, READ_HOSTEXTINFO, OBJTYPE_HOSTEXTINFO, "extended host info",
	     NONE16, NONE16, NONE16, NONE16, nullptr, hostextinfo_defaults),
	KIND(SX, XODTEMPLATE_SERVICEEXTINFO, serviceextinfo, READ_SERVICEEXTINFO, OBJTYPE_SERVICEEXTINFO,
	     "extended service info", NONE16, NONE16, NONE16, NONE16, nullptr, no_defaults),
	KIND(SG, XODTEMPLATE_SERVICEGROUP, servicegroup, READ_SERVICEGROUPS, OBJTYPE_SERVICEGROUP, "servicegroup",
	     OFF(SG, servicegroup_name), NONE16, NONE16, COUNTER(servicegroups), nullptr, no_defaults),
};

using DirectiveMap = std::unordered_map<std::string_view, const Directive *>;

// One hash per kind over every name and alias of its rows, the shared rows included.
const DirectiveMap &directive_map(const Kind &kind) {
	// Built on the first call and kept for the life of the program; the language guarantees that a
	// local static is initialised once. Keys view string literals and values point at static rows,
	// so neither can dangle.
	static const std::vector<DirectiveMap> maps = [] {
		std::vector<DirectiveMap> all(XODTEMPLATE_NUM_KINDS + 1);
		for (int code = 1; code <= XODTEMPLATE_NUM_KINDS; code++) {
			// emplace keeps an existing entry, so when a name occurs twice the first row added
			// wins. The shared rows go in first and therefore cannot be overridden by a kind's own
			// table.
			auto add = [&](const Directive &d) {
				for (const char *n : d.names)
					if (n)
						all[code].emplace(n, &d);
			};
			for (const Directive &d : common_table)
				add(d);
			for (size_t i = 0; i < kinds[code].table_size; i++)
				add(kinds[code].table[i]);
		}
		return all;
	}();
	return maps[kind.code];
}

// ---- reading values ----

bool is_null(const char *value) { return !strcmp(value, XODTEMPLATE_NULL); }

// Base-10 integer: leading blanks and sign, digits up to the first other character, 0
// without digits; out-of-range values are held at the int limits.
int read_int(const char *value) {
	// strtol holds overflow at the limits of long. The two checks matter where long is wider than
	// int: "3000000000" becomes INT_MAX instead of wrapping to a negative number.
	long v = strtol(value, nullptr, 10);
	if (v > INT_MAX)
		return INT_MAX;
	if (v < INT_MIN)
		return INT_MIN;
	return static_cast<int>(v);
}

// Calls fn for every token between commas and blanks (runs of separators give no empty
// token); stops early when fn returns false.
template <class Fn> void for_each_token(const char *value, Fn fn) {
	// For "d, u,,r" the tokens are "d", "u" and "r". Only commas and spaces separate; a tab would
	// remain part of its token.
	std::string_view rest(value);
	while (!rest.empty()) {
		size_t start = rest.find_first_not_of(", ");
		if (start == std::string_view::npos)
			return;
		rest.remove_prefix(start);
		size_t end = rest.find_first_of(", ");
		// The token is copied so that callers can use c_str(), which a view into the middle of the
		// value could not offer. When no separator follows, end is npos and substr takes the rest.
		std::string token(rest.substr(0, end));
		if (!fn(token))
			return;
		// This test has to come before remove_prefix, which must not be given more than the view's
		// length, as npos would be.
		if (end == std::string_view::npos)
			return;
		// The separator itself stays at the front and is skipped by the next round's search.
		rest.remove_prefix(end);
	}
}

// ORs each token's bits into the field, so "d,r" with host_notification yields OPT_DOWN |
// OPT_RECOVERY. Without O_CLEAR_FIRST the bits already in the field stay, so a repeated directive
// adds to the earlier one. An empty value has no tokens and succeeds, flag included.
int read_options(const Directive &d, void *record, const char *value) {
	int &field = field_at<int>(record, d.field);
	char *flag = d.flag >= 0 ? &field_at<char>(record, d.flag) : nullptr;
	if (d.opt & O_CLEAR_FIRST)
		field = OPT_NOTHING;
	// With this option the flag is already up when a bad token is met, so it stays set even if the
	// function returns ERROR.
	if ((d.opt & O_FLAG_BEFORE) && flag)
		*flag = 1;
	bool bad = false;
	for_each_token(value, [&](const std::string &tok) {
		// "n" and "a" are tested before the table, so a token table cannot give these letters
		// another meaning. "none" drops only what came before it: "d,n,u" ends with just the bit
		// for "u".
		if (tok == "n" || tok == "none") {
			field = OPT_NOTHING;
			if ((d.opt & O_FLAG_BEFORE) && flag)
				*flag = 0;
			return true;
		}
		// Tokens after "all" are still read and checked, so a misspelt one behind it is an error
		// all the same.
		if (tok == "a" || tok == "all") {
			field = OPT_ALL;
			return true;
		}
		for (const Token *t = d.tokens; t->letter; t++) {
			// Either spelling must match exactly, including case; "Down" matches neither "d" nor
			// "down".
			if (tok == t->letter || tok == t->word) {
				field |= t->value;
				return true;
			}
		}
		// The row's message is used as the format string, so each OPTIONS row needs a message with
		// exactly one %s.
		sl_log(NSLOG_CONFIG_ERROR, d.message, tok.c_str());
		bad = true;
		// Returning true carries on, so that all bad tokens are logged in one pass; false ends the
		// walk at the first.
		return (d.opt & O_REPORT_ALL) != 0;
	});
	// Valid tokens read around the bad one have already changed the field, so on ERROR the field
	// is not restored.
	if (bad)
		return ERROR;
	if (!(d.opt & O_FLAG_BEFORE) && flag)
		*flag = 1;
	return OK;
}

// The whole value must be one state; it is not split, so "o,d" is an error. For a service,
// "critical" stores 2. On failure neither field nor flag changes. The flag is written without a
// check, so the row must have one.
int read_state(const Directive &d, void *record, const char *value) {
	for (const Token *t = d.tokens; t->letter; t++) {
		if (!strcmp(value, t->letter) || !strcmp(value, t->word)) {
			field_at<int>(record, d.field) = t->value;
			field_at<char>(record, d.flag) = 1;
			return OK;
		}
	}
	sl_log(NSLOG_CONFIG_ERROR, d.message, value);
	return ERROR;
}

// Splits the value and converts the first two or three parts. Further parts are ignored:
// "10,20,30" as 2d_coords gives 10 and 20. A part without digits reads as 0 rather than as an
// error.
int read_coords(const Directive &d, void *record, const char *value) {
	const size_t wanted = d.form == F_COORDS2 ? 2 : 3;
	std::vector<std::string> parts;
	for_each_token(value, [&](const std::string &tok) {
		parts.push_back(tok);
		// Turns false as soon as enough parts are collected, which ends the walk.
		return parts.size() < wanted;
	});
	// Checked before anything is written, so a value with too few parts leaves the record
	// untouched.
	if (parts.size() < wanted) {
		sl_log(NSLOG_CONFIG_ERROR, d.message, value);
		return ERROR;
	}
	for (size_t i = 0; i < wanted; i++) {
		// Steps by the size of the element type from the first coordinate's offset: ints for two
		// dimensions, doubles for three.
		if (d.form == F_COORDS2)
			field_at<int>(record, d.field + int(i * sizeof(int))) = read_int(parts[i].c_str());
		else
			field_at<double>(record, d.field + int(i * sizeof(double))) = strtod(parts[i].c_str(), nullptr);
	}
	field_at<char>(record, d.flag) = 1;
	return OK;
}

// Repeated list directives of the definition being read. Joining into one growing buffer
// per field keeps thousands of "members" lines linear; the text reaches the record's
// arena when the definition closes.
struct PendingList {
	// Record and field together identify an entry. The pointer is used again at flush time, so the
	// record must stay alive until then.
	void *record;
	int16_t field;
	std::string text;
};
// Shared by append_list and flush_list_values without a lock, so only one thread may read
// definitions at a time.
std::vector<PendingList> pending_lists;

// Adds a value to the pending text of this record's field, opening an entry on first use. Lines
// "members a,b" and "members c" give "a,b,c". Items are not checked for duplicates.
void append_list(void *record, int16_t field, const char *value) {
	// A linear search is enough while the vector holds just the few list fields of one definition;
	// without regular flushing it would grow with every record.
	for (PendingList &p : pending_lists) {
		if (p.record == record && p.field == field) {
			p.text.push_back(',');
			p.text.append(value);
			return;
		}
	}
	// No pending entry exists, but the record may already hold text. It is placed in front of the
	// new value, because the flush replaces the field and would otherwise lose it.
	const char *earlier = field_at<char *>(record, field);
	if (earlier)
		pending_lists.push_back({record, field, std::string(earlier) + "," + value});
	else
		pending_lists.push_back({record, field, value});
}

// Stores a name and files the record in its tree; an equal name already there is a
// duplicate definition. A record renamed by a later line is taken out of the tree first,
// so the tree never holds a record under a stale key.
int file_under_name(const Kind &kind, rbtree *tree, void *record, int16_t field, const char *value) {
	// A reference to the record's own name pointer: assigning to it changes the key under which
	// the tree compares the record, hence the fixed order of remove, assign, insert.
	char *&slot = field_at<char *>(record, field);
	// Comparing pointers matters because the lookup goes by name. It may return another record
	// with the same name, and that one must not be removed.
	if (slot && rbtree_find(tree, record) == record)
		rbtree_remove(tree, record);
	slot = xodtemplate_strdup(value);
	// On failure the record keeps its new name but is not in the tree, so a later rename finds
	// nothing of its own to remove.
	if (rbtree_insert(tree, record) != 0) {
		sl_log(NSLOG_CONFIG_WARNING,
		       "Warning: Duplicate definition found for %s '%s' (config file '%s', starting on line %d)\n",
		       kind.word, value, xodtemplate_config_file_name(field_at<int>(record, kind.off_config_file)),
		       field_at<int>(record, kind.off_start_line));
		return ERROR;
	}
	return OK;
}

// Files the record under its object name and, the first time only, gives it an id and counts it. A
// duplicate returns before the counter is touched, so it uses up no id.
int apply_naming(const Kind &kind, void *record, const Directive &d, const char *value) {
	rbtree *tree = object_tree(kind);
	// Has to be worked out before file_under_name, which overwrites the name and moves the record
	// within the tree.
	bool renamed = field_at<char *>(record, d.field) && rbtree_find(tree, record) == record;
	if (file_under_name(kind, tree, record, d.field, value) != OK)
		return ERROR;
	// A renamed record was counted under its first name and keeps that id; counting it again would
	// leave a gap in the ids.
	if (renamed)
		return OK;
	unsigned int &counter = field_at<unsigned int>(&xodcount, kind.counter);
	// The id is the count before the increment: with the counter at 2 the record gets id 2 and the
	// counter becomes 3. Ids therefore follow the order in which records are named.
	if (kind.id_field >= 0)
		field_at<unsigned int>(record, kind.id_field) = counter;
	counter++;
	return OK;
}

}  // namespace

// Returns null for codes outside the table. Code 0 is refused too, as its slot holds an empty
// descriptor.
const Kind *kind_of(int code) {
	if (code < 1 || code > XODTEMPLATE_NUM_KINDS)
		return nullptr;
	return &kinds[code];
}

const Kind *kind_by_keyword(std::string_view word) {
	// Starts at 1 because the empty slot has no keyword, and comparing a string_view with a null
	// pointer is not allowed. The match is exact and case-sensitive.
	for (int code = 1; code <= XODTEMPLATE_NUM_KINDS; code++)
		if (word == kinds[code].keyword)
			return &kinds[code];
	return nullptr;
}

// Tries the exact names first, so a host's "address" finds its text row. Null means that the kind
// does not know the directive.
const Directive *find_directive(const Kind &kind, std::string_view name) {
	const DirectiveMap &map = directive_map(kind);
	auto it = map.find(name);
	if (it != map.end())
		return it->second;
	// "addressN" of contacts: the number is read from whatever follows the prefix.
	if (name.substr(0, 7) == "address") {
		// Only a kind with an F_ADDRESS row gets a match, so "address2" works for contacts but is
		// unknown for hosts. The number is not checked here: "addressx" also finds the row and is
		// turned down in apply_directive.
		for (size_t i = 0; i < kind.table_size; i++)
			if (kind.table[i].form == F_ADDRESS)
				return &kind.table[i];
	}
	return nullptr;
}

// Converts the value according to the row's form and writes it to the record, returning OK or
// ERROR. The row must belong to this kind, because its offsets are applied to the record
// unchecked. The directive's written name is used only for numbered addresses and obsolete
// directives.
int apply_directive(const Kind &kind, void *record, const Directive &d, const char *var, const char *value) {
	// Called after the value is stored. Rows without a have_ field carry a negative offset, which
	// would otherwise write in front of the record.
	auto set_flag = [&] {
		if (d.flag >= 0)
			field_at<char>(record, d.flag) = 1;
	};
	switch (d.form) {
	case F_USE: field_at<char *>(record, kind.off_template) = xodtemplate_strdup(value); return OK;
	// Template names go to template_tree and object names to object_tree. Naming a template
	// assigns no id and does not raise the object counter.
	case F_NAME: return file_under_name(kind, template_tree(kind), record, kind.off_name, value);
	// Any number above zero means registered; text without digits reads as 0 and so means not
	// registered.
	case F_REGISTER: kind.set_registered(record, strtol(value, nullptr, 10) > 0); return OK;
	case F_NAMING: return apply_naming(kind, record, d, value);
	case F_TEXT:
		field_at<char *>(record, d.field) = xodtemplate_strdup(value);
		set_flag();
		return OK;
	// For the null word the field keeps what it had and only the flag goes up, which records that
	// the directive was given.
	case F_TEXT_NULL:
		if (!is_null(value))
			field_at<char *>(record, d.field) = xodtemplate_strdup(value);
		set_flag();
		return OK;
	// A null value adds nothing, but values from earlier lines of the same directive remain
	// pending and are still stored.
	case F_LIST:
		if (!is_null(value))
			append_list(record, d.field, value);
		set_flag();
		return OK;
	case F_CHECK_COMMAND:
		if (!is_null(value)) {
			// A leading "!" is a marker, not part of the command: "!check_x" sets the important
			// flag and stores "check_x". The cast assumes a service record, so no other kind's
			// table may use this form.
			if (value[0] == '!') {
				static_cast<xodtemplate_service *>(record)->have_important_check_command = 1;
				value++;
			}
			field_at<char *>(record, d.field) = xodtemplate_strdup(value);
		}
		set_flag();
		return OK;
	case F_ADDRESS: {
		// Skips the prefix without checking it, so var must begin with "address", as
		// find_directive ensures for this row. Digits end at the first other character.
		long n = strtol(var + strlen("address"), nullptr, 10);
		// Must come before the offsets are computed, since n selects an array element. A name
		// without digits gives 0 and fails here.
		if (n < 1 || n > MAX_XODTEMPLATE_CONTACT_ADDRESSES)
			return ERROR;
		// Numbers start at 1 and slots at 0, so "address3" lands two pointers past the first, 16
		// bytes where pointers take 8.
		if (!is_null(value))
			field_at<char *>(record, d.field + int((n - 1) * sizeof(char *))) = xodtemplate_strdup(value);
		// Each address has its own one-byte flag, so set_flag, which reaches only the first,
		// cannot be used.
		field_at<char>(record, d.flag + int(n - 1)) = 1;
		return OK;
	}
	case F_BOOL:
		// Only numbers count: 2 becomes 1, while "yes" has no digits, reads as 0 and turns the
		// setting off.
		field_at<int>(record, d.field) = read_int(value) > 0 ? 1 : 0;
		set_flag();
		return OK;
	case F_INT:
		field_at<int>(record, d.field) = read_int(value);
		set_flag();
		return OK;
	case F_UNSIGNED:
		field_at<unsigned int>(record, d.field) = static_cast<unsigned int>(strtoul(value, nullptr, 10));
		set_flag();
		return OK;
	case F_REAL:
		field_at<double>(record, d.field) = strtod(value, nullptr);
		set_flag();
		return OK;
	case F_REAL32:
		field_at<float>(record, d.field) = strtof(value, nullptr);
		set_flag();
		return OK;
	case F_OPTIONS: return read_options(d, record, value);
	case F_STATE: return read_state(d, record, value);
	case F_COORDS2:
	case F_COORDS3: return read_coords(d, record, value);
	// The record's starting line is passed along with the directive name, and whatever that call
	// returns becomes the result for this line.
	case F_OBSOLETE: return xodtemplate_obsoleted(var, field_at<int>(record, kind.off_start_line));
	// The directive is accepted so that configurations naming it still load, but its value is
	// dropped.
	case F_IGNORED: return OK;
	}
	// Reached only when a form has no case above, so a newly added form fails instead of being
	// silently accepted.
	return ERROR;
}

// Moves the joined list texts into their records; with nothing pending it does nothing. Until it
// runs, a list field still shows its old contents although its flag is already set.
void flush_list_values() {
	for (PendingList &p : pending_lists)
		field_at<char *>(p.record, p.field) = xodtemplate_strdup(p.text.c_str());
	// Entries must go once they are stored; otherwise later flushes would write through pointers
	// to records that were already finished.
	pending_lists.clear();
}

}  // namespace xod
