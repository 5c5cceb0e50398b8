/*
 * macros.cc: the macro set, the name table and resolving one macro name.
 *
 * A name is looked up in the sorted key table and its value produced by code through the
 * class of the code (macros_values.cc holds the per-object values); ARG, USER, CONTACTADDRESS
 * and custom-variable names are resolved here. Expansion of whole texts, command lines and
 * the environment export are in macros_expand.cc.
 */
#include <stdlib.h>
#include <string.h>

#include <sentrel/logging.h>
#include <sentrel/macros.h>
#include <sentrel/objects.h>
#include <sentrel/sl_alloc.h>
#include <sentrel/utils.h>

#include "macros_internal.h"

using namespace macros_internal;

extern "C" {
// Besides being the set behind the wrappers without _r, this one holds the constant macros:
// grab_macrox_value_r reads those from here whichever set it is given. Being static it starts
// zeroed, so the first clear in init_macros frees null slots and nothing else.
zurize_macros global_macros;
// A second name for the slots of the global set, not a copy: a text stored through macro_x[code]
// is owned and cleared like one stored through global_macros.x[code].
char **macro_x = global_macros.x;
// Owned copies of the names, indexed by code. The key table borrows these pointers, so replacing
// or freeing them means the keys have to be filled again before the next lookup.
char *macro_x_names[MACRO_X_COUNT];
// Sorted by name once init_macros has run, so an index here is not a macro code; the code travels
// in the entry itself.
macro_key_code macro_keys[MACRO_X_COUNT];
// Entry 0 answers USER1, entry 1 USER2 and so on. Lookups hand the pointer out as borrowed, so an
// entry must outlive the use of a value taken from it.
char *macro_user[MAX_USER_MACROS];
}

namespace {

struct name_entry {
	int code;
	const char *name;
};

// Builds the code and the text from one word, so the two cannot drift apart: N(DATE) becomes {
// MACRO_DATE, "DATE" }.
#define N(name)                                                                                                        \
	{ MACRO_##name, #name }
// The order here is the numeric order of the codes, not alphabetical. A new macro goes at the
// place of its code, and class_of needs a look too, because a code it doesn't list falls into the
// host class.
constexpr name_entry names[] = {
	N(HOSTNAME),
	N(HOSTALIAS),
	N(HOSTADDRESS),
	N(SERVICEDESC),
	N(SERVICESTATE),
	N(SERVICESTATEID),
	N(SERVICEATTEMPT),
	N(LONGDATETIME),
	N(SHORTDATETIME),
	N(DATE),
	N(TIME),
	N(TIMET),
	N(LASTHOSTCHECK),
	N(LASTSERVICECHECK),
	N(LASTHOSTSTATECHANGE),
	N(LASTSERVICESTATECHANGE),
	N(HOSTOUTPUT),
	N(SERVICEOUTPUT),
	N(HOSTPERFDATA),
	N(SERVICEPERFDATA),
	N(CONTACTNAME),
	N(CONTACTALIAS),
	N(CONTACTEMAIL),
	N(CONTACTPAGER),
	N(ADMINEMAIL),
	N(ADMINPAGER),
	N(HOSTSTATE),
	N(HOSTSTATEID),
	N(HOSTATTEMPT),
	N(NOTIFICATIONTYPE),
	N(NOTIFICATIONNUMBER),
	N(HOSTEXECUTIONTIME),
	N(SERVICEEXECUTIONTIME),
	N(HOSTLATENCY),
	N(SERVICELATENCY),
	N(HOSTDURATION),
	N(SERVICEDURATION),
	N(HOSTDURATIONSEC),
	N(SERVICEDURATIONSEC),
	N(HOSTDOWNTIME),
	N(SERVICEDOWNTIME),
	N(HOSTSTATETYPE),
	N(SERVICESTATETYPE),
	N(HOSTPERCENTCHANGE),
	N(SERVICEPERCENTCHANGE),
	N(HOSTGROUPNAME),
	N(HOSTGROUPALIAS),
	N(SERVICEGROUPNAME),
	N(SERVICEGROUPALIAS),
	N(HOSTACKAUTHOR),
	N(HOSTACKCOMMENT),
	N(SERVICEACKAUTHOR),
	N(SERVICEACKCOMMENT),
	N(LASTSERVICEOK),
	N(LASTSERVICEWARNING),
	N(LASTSERVICEUNKNOWN),
	N(LASTSERVICECRITICAL),
	N(LASTHOSTUP),
	N(LASTHOSTDOWN),
	N(LASTHOSTUNREACHABLE),
	N(SERVICECHECKCOMMAND),
	N(HOSTCHECKCOMMAND),
	N(MAINCONFIGFILE),
	N(STATUSDATAFILE),
	N(HOSTDISPLAYNAME),
	N(SERVICEDISPLAYNAME),
	N(RETENTIONDATAFILE),
	N(OBJECTCACHEFILE),
	N(TEMPFILE),
	N(LOGFILE),
	N(RESOURCEFILE),
	N(COMMANDFILE),
	N(HOSTPERFDATAFILE),
	N(SERVICEPERFDATAFILE),
	N(HOSTACTIONURL),
	N(HOSTNOTESURL),
	N(HOSTNOTES),
	N(SERVICEACTIONURL),
	N(SERVICENOTESURL),
	N(SERVICENOTES),
	N(TOTALHOSTSUP),
	N(TOTALHOSTSDOWN),
	N(TOTALHOSTSUNREACHABLE),
	N(TOTALHOSTSDOWNUNHANDLED),
	N(TOTALHOSTSUNREACHABLEUNHANDLED),
	N(TOTALHOSTPROBLEMS),
	N(TOTALHOSTPROBLEMSUNHANDLED),
	N(TOTALSERVICESOK),
	N(TOTALSERVICESWARNING),
	N(TOTALSERVICESCRITICAL),
	N(TOTALSERVICESUNKNOWN),
	N(TOTALSERVICESWARNINGUNHANDLED),
	N(TOTALSERVICESCRITICALUNHANDLED),
	N(TOTALSERVICESUNKNOWNUNHANDLED),
	N(TOTALSERVICEPROBLEMS),
	N(TOTALSERVICEPROBLEMSUNHANDLED),
	N(PROCESSSTARTTIME),
	N(HOSTCHECKTYPE),
	N(SERVICECHECKTYPE),
	N(LONGHOSTOUTPUT),
	N(LONGSERVICEOUTPUT),
	N(TEMPPATH),
	N(HOSTNOTIFICATIONNUMBER),
	N(SERVICENOTIFICATIONNUMBER),
	N(HOSTNOTIFICATIONID),
	N(SERVICENOTIFICATIONID),
	N(HOSTEVENTID),
	N(LASTHOSTEVENTID),
	N(SERVICEEVENTID),
	N(LASTSERVICEEVENTID),
	N(HOSTGROUPNAMES),
	N(SERVICEGROUPNAMES),
	N(HOSTACKAUTHORNAME),
	N(HOSTACKAUTHORALIAS),
	N(SERVICEACKAUTHORNAME),
	N(SERVICEACKAUTHORALIAS),
	N(MAXHOSTATTEMPTS),
	N(MAXSERVICEATTEMPTS),
	N(SERVICEISVOLATILE),
	N(TOTALHOSTSERVICES),
	N(TOTALHOSTSERVICESOK),
	N(TOTALHOSTSERVICESWARNING),
	N(TOTALHOSTSERVICESUNKNOWN),
	N(TOTALHOSTSERVICESCRITICAL),
	N(HOSTGROUPNOTES),
	N(HOSTGROUPNOTESURL),
	N(HOSTGROUPACTIONURL),
	N(SERVICEGROUPNOTES),
	N(SERVICEGROUPNOTESURL),
	N(SERVICEGROUPACTIONURL),
	N(HOSTGROUPMEMBERS),
	N(SERVICEGROUPMEMBERS),
	N(CONTACTGROUPNAME),
	N(CONTACTGROUPALIAS),
	N(CONTACTGROUPMEMBERS),
	N(CONTACTGROUPNAMES),
	N(NOTIFICATIONRECIPIENTS),
	N(NOTIFICATIONISESCALATED),
	N(NOTIFICATIONAUTHOR),
	N(NOTIFICATIONAUTHORNAME),
	N(NOTIFICATIONAUTHORALIAS),
	N(NOTIFICATIONCOMMENT),
	N(EVENTSTARTTIME),
	N(HOSTPROBLEMID),
	N(LASTHOSTPROBLEMID),
	N(SERVICEPROBLEMID),
	N(LASTSERVICEPROBLEMID),
	N(ISVALIDTIME),
	N(NEXTVALIDTIME),
	N(LASTHOSTSTATE),
	N(LASTHOSTSTATEID),
	N(LASTSERVICESTATE),
	N(LASTSERVICESTATEID),
	N(HOSTVALUE),
	N(SERVICEVALUE),
	N(PROBLEMVALUE),
};
#undef N

// Walks the table at compile time and compares each code with its position. A swapped pair fails
// at the first wrong entry, and a missing or extra entry at the end fails the comparison with
// MACRO_X_COUNT.
constexpr bool names_in_code_order() {
	int i = 0;
	for (const name_entry &e : names)
		if (e.code != i++)
			return false;
	return i == MACRO_X_COUNT;
}
static_assert(names_in_code_order(), "one name per code, in code order");

}  // namespace

namespace macros_internal {

// Maps a code to the kind of object or source its value comes from, which decides how
// grab_macrox_value_r reads the arguments and whether clear_volatile_macros_r frees the slot. The
// numbers are positions in the names table: 7 to 11 run from LONGDATETIME to TIMET, and 80 to 95
// from TOTALHOSTSUP to TOTALSERVICEPROBLEMSUNHANDLED. Renumbering the codes therefore means
// changing these ranges as well; the compile-time check on the table doesn't cover them.
macro_class class_of(int c) {
	if ((c >= 7 && c <= 11) || c == 147 || c == 148)
		return MC_DATETIME;
	// These codes are shared between sets by pointer through copy_constant_macros. Moving one to
	// another class would make clear_volatile_macros_r free a text that other sets may still point
	// to.
	if (c == 24 || c == 25 || c == 62 || c == 63 || (c >= 66 && c <= 73) || c == 96 || c == 101 || c == 142)
		return MC_CONSTANT;
	if (c == 29 || c == 30 || (c >= 136 && c <= 141))
		return MC_PERUSE;
	if (c >= 80 && c <= 95)
		return MC_SUMMARY;
	if ((c >= 20 && c <= 23) || c == 135)
		return MC_CONTACT;
	if (c >= 132 && c <= 134)
		return MC_CONTACTGROUP;
	if (c == 45 || c == 46 || (c >= 124 && c <= 126) || c == 130)
		return MC_HOSTGROUP;
	if (c == 47 || c == 48 || (c >= 127 && c <= 129) || c == 131)
		return MC_SERVICEGROUP;
	// The service codes lie scattered between the host codes, so they are listed one by one. For
	// example 16 is HOSTOUTPUT and takes the default, while 17 is SERVICEOUTPUT and is listed.
	switch (c) {
	case 3:
	case 4:
	case 5:
	case 6:
	case 13:
	case 15:
	case 17:
	case 19:
	case 32:
	case 34:
	case 36:
	case 38:
	case 40:
	case 42:
	case 44:
	case 51:
	case 52:
	case 53:
	case 54:
	case 55:
	case 56:
	case 60:
	case 65:
	case 77:
	case 78:
	case 79:
	case 98:
	case 100:
	case 103:
	case 105:
	case 108:
	case 109:
	case 111:
	case 114:
	case 115:
	case 117:
	case 118:
	case 145:
	case 146:
	case 151:
	case 152: return MC_SERVICE;
	default: return MC_HOST;
	}
}

// Gives the cleaning a macro permits. process_macros_r strips or escapes a value when the caller's
// options and these share one of those two bits, so a macro left to the default passes through
// uncleaned even if the caller asks for stripping.
int options_of(int code) {
	switch (code) {
	// texts written by users: outputs, ack and notification texts, notes, check commands.
	// Notification author and comment come in through external commands like ack texts, so
	// they are cleaned like them before they reach a shell.
	case MACRO_HOSTOUTPUT:
	case MACRO_SERVICEOUTPUT:
	case MACRO_HOSTPERFDATA:
	case MACRO_SERVICEPERFDATA:
	case MACRO_HOSTACKAUTHOR:
	case MACRO_HOSTACKCOMMENT:
	case MACRO_SERVICEACKAUTHOR:
	case MACRO_SERVICEACKCOMMENT:
	case MACRO_SERVICECHECKCOMMAND:
	case MACRO_HOSTCHECKCOMMAND:
	case MACRO_HOSTNOTES:
	case MACRO_SERVICENOTES:
	case MACRO_LONGHOSTOUTPUT:
	case MACRO_LONGSERVICEOUTPUT:
	case MACRO_HOSTGROUPNOTES:
	case MACRO_SERVICEGROUPNOTES:
	case MACRO_NOTIFICATIONAUTHOR:
	case MACRO_NOTIFICATIONCOMMENT: return STRIP_ILLEGAL_MACRO_CHARS | ESCAPE_MACRO_CHARS | URL_ENCODE_MACRO_CHARS;
	default: return URL_ENCODE_MACRO_CHARS;
	}
}

// Tells for group and contact macros whether the value is a new text the receiver must free. The
// getters of these classes have no ownership flag of their own, so this list must agree with what
// they produce: a code missing here leaks its text, and one listed wrongly gets a borrowed text
// freed.
bool group_value_is_new(int code) {
	switch (code) {
	case MACRO_HOSTGROUPNOTES:
	case MACRO_HOSTGROUPNOTESURL:
	case MACRO_HOSTGROUPACTIONURL:
	case MACRO_HOSTGROUPMEMBERS:
	case MACRO_SERVICEGROUPNOTES:
	case MACRO_SERVICEGROUPNOTESURL:
	case MACRO_SERVICEGROUPACTIONURL:
	case MACRO_SERVICEGROUPMEMBERS:
	case MACRO_CONTACTGROUPMEMBERS:
	case MACRO_CONTACTGROUPNAMES: return true;
	default: return false;
	}
}

// The copy is separate from the builder, so it stays valid after the joined_text is gone and
// belongs to the receiver.
char *joined_text::finish() const { return sl_strdup(text_.c_str()); }

// Frees the nodes with their names and values and empties the list head, so a second call finds
// nothing to do. It must be given copies owned by a macro set, not the variable list of a live
// object.
void free_custom_copies(customvariablesmember **list) {
	for (customvariablesmember *v = *list, *next; v; v = next) {
		// The successor is read before the node is freed, since v->next is gone afterwards.
		next = v->next;
		free(v->variable_name);
		free(v->variable_value);
		free(v);
	}
	*list = nullptr;
}

}  // namespace macros_internal

namespace {

// Options every custom-variable macro carries: its values can be changed at run time through
// external commands, so they are cleaned like output before they reach a shell.
constexpr int custom_macro_options = STRIP_ILLEGAL_MACRO_CHARS | ESCAPE_MACRO_CHARS | URL_ENCODE_MACRO_CHARS;

// Resetting the slot after the free makes repeated clearing harmless. The slot must hold a heap
// text or null; a borrowed pointer stored in one would be freed here.
void free_slot(char **slot) {
	free(*slot);
	*slot = nullptr;
}

// Serves both the sort and the binary search, which have to agree on the order. The comparison is
// by bytes and case-sensitive, so "hostname" doesn't find HOSTNAME.
int compare_keys(const void *a, const void *b) {
	return strcmp(static_cast<const macro_key_code *>(a)->name, static_cast<const macro_key_code *>(b)->name);
}

// The decimal number after a prefix, or -1 when none or nothing but digits follows.
long number_after(const char *text) {
	// Checking the first character keeps out what strtol would accept by itself: leading blanks
	// and a sign. Thus "12" gives 12, while "", "+1" and "1a" give -1. A number too large for long
	// comes back as LONG_MAX and is then refused by the callers' range checks.
	if (*text < '0' || *text > '9')
		return -1;
	char *end = nullptr;
	long n = strtol(text, &end, 10);
	return *end ? -1 : n;
}

// Takes three forms: without arguments the contact of the set, with one argument the named
// contact, with two a contact group and the delimiter. The first two lend out the contact's own
// address and leave free_macro as the caller set it; the joined form makes a new text and raises
// the flag.
int grab_contact_address_joined(int index, const char *arg1, const char *arg2, zurize_macros *mac, char **output,
				int *free_macro) {
	if (!arg1) {
		return grab_contact_address_macro(index, mac->contact_ptr, output);
	}
	// An unknown contact name needs no test here, because grab_contact_address_macro refuses a
	// null contact.
	if (!arg2)
		return grab_contact_address_macro(index, find_contact(arg1), output);
	contactgroup *cg = find_contactgroup(arg1);
	if (!cg)
		return ERROR;
	joined_text joined(arg2);
	for (contactsmember *m = cg->members; m; m = m->next) {
		char *value = nullptr;
		if (m->contact_ptr && grab_contact_address_macro(index, m->contact_ptr, &value) == OK)
			joined.add(value);
	}
	*output = joined.finish();
	*free_macro = TRUE;
	return OK;
}

// Values of a host macro for every member of a host group, joined.
int join_hostgroup(zurize_macros *mac, int code, const char *group, const char *delim, char **output) {
	hostgroup *hg = find_hostgroup(group);
	if (!hg)
		return ERROR;
	joined_text joined(delim);
	for (hostsmember *m = hg->members; m; m = m->next) {
		char *value = nullptr;
		// The flag starts anew for each member, because the getter may lend a text for one host
		// and make one for another. A new text can go right after being added to the joined text.
		int is_new = FALSE;
		if (!m->host_ptr || grab_standard_host_macro_r(mac, code, m->host_ptr, &value, &is_new) != OK)
			continue;
		joined.add(value);
		if (is_new)
			free(value);
	}
	*output = joined.finish();
	return OK;
}

// Works like join_hostgroup, over services. grab_macrox_value_r comes here after its two arguments
// failed to name a service, so an unknown group is where a mistyped host or service name ends up
// as an error.
int join_servicegroup(zurize_macros *mac, int code, const char *group, const char *delim, char **output) {
	servicegroup *sg = find_servicegroup(group);
	if (!sg)
		return ERROR;
	joined_text joined(delim);
	for (servicesmember *m = sg->members; m; m = m->next) {
		char *value = nullptr;
		int is_new = FALSE;
		if (!m->service_ptr || grab_standard_service_macro_r(mac, code, m->service_ptr, &value, &is_new) != OK)
			continue;
		joined.add(value);
		if (is_new)
			free(value);
	}
	*output = joined.finish();
	return OK;
}

// Unlike the host and service getters, the contact getter reports no ownership, so
// group_value_is_new decides from the code whether a member's text is freed after adding.
int join_contactgroup(zurize_macros *mac, int code, const char *group, const char *delim, char **output) {
	contactgroup *cg = find_contactgroup(group);
	if (!cg)
		return ERROR;
	joined_text joined(delim);
	for (contactsmember *m = cg->members; m; m = m->next) {
		char *value = nullptr;
		if (!m->contact_ptr || grab_standard_contact_macro_r(mac, code, m->contact_ptr, &value) != OK)
			continue;
		joined.add(value);
		if (group_value_is_new(code))
			free(value);
	}
	*output = joined.finish();
	return OK;
}

// Custom-variable values joined over the members of a group; the lookup of each member's list
// is given as a function so host, service and contact groups share the walk.
template <typename Member, typename ListOf>
char *join_custom(const Member *members, const char *varname, const char *delim, ListOf list_of) {
	joined_text joined(delim);
	for (const Member *m = members; m; m = m->next) {
		customvariablesmember *vars = list_of(m);
		char *value = nullptr;
		if (vars && grab_custom_object_macro_r(nullptr, varname, vars, &value) == OK)
			joined.add(value);
	}
	return joined.finish();
}

// Keeps "variable exists but has no value" apart from an empty text, and keeps null away from
// sl_strdup.
char *copy_or_null(const char *value) { return value ? sl_strdup(value) : nullptr; }

}  // namespace

extern "C" {

zurize_macros *get_global_macros(void) { return &global_macros; }

/* ---- table ---- */

int init_macrox_names(void) {
	free_macrox_names();
	for (const name_entry &e : names)
		macro_x_names[e.code] = sl_strdup(e.name);
	return OK;
}

// Clearing the slots also switches lookups off: grab_macro_value_r tests macro_x_names[0] before
// it searches the keys, which would otherwise be compared through freed pointers.
int free_macrox_names(void) {
	for (char *&name : macro_x_names)
		free_slot(&name);
	return OK;
}

// The names come first because the keys borrow them, and the sort comes last because it moves the
// entries the loop addresses by code. Lookups by name need this to have run.
int init_macros(void) {
	init_macrox_names();
	// Marks the control characters, 0 to 31 and 127, for removal by clean_macro_chars. Newline and
	// tab are among them, so a multi-line output is run together when it is stripped.
	for (int b = 0; b < 32; b++)
		illegal_output_char_map[b] = 1;
	illegal_output_char_map[127] = 1;
	clear_volatile_macros_r(&global_macros);
	for (int code = 0; code < MACRO_X_COUNT; code++) {
		macro_keys[code].name = macro_x_names[code];
		macro_keys[code].value = nullptr;
		macro_keys[code].code = code;
		macro_keys[code].options = options_of(code);
	}
	qsort(macro_keys, MACRO_X_COUNT, sizeof(macro_keys[0]), compare_keys);
	return OK;
}

// Copies pointers, not texts: the global set stays the owner. That fits clear_volatile_macros_r,
// which skips this class, so clearing the receiving set doesn't free them. Earlier pointers in
// dest are overwritten without being freed.
void copy_constant_macros(char *dest[MACRO_X_COUNT]) {
	if (!dest)
		return;
	for (int code = 0; code < MACRO_X_COUNT; code++)
		if (class_of(code) == MC_CONSTANT)
			dest[code] = global_macros.x[code];
}

/* ---- clearing ---- */

static void free_codes(zurize_macros *mac, std::initializer_list<int> codes) {
	for (int code : codes)
		free_slot(&mac->x[code]);
}

// Forgets the host and frees the listed slots, which must hold owned texts or null. The host
// itself belongs to the object lists and is not touched. The host group pointer stays;
// grab_host_macros_r clears it separately.
int clear_host_macros_r(zurize_macros *mac) {
	if (!mac)
		return ERROR;
	// The host-service totals are counted at each use and never kept as borrowed texts; a
	// slot holds one only when the environment export kept it, and then it is owned.
	free_codes(mac,
		   {MACRO_HOSTCHECKCOMMAND, MACRO_HOSTACTIONURL, MACRO_HOSTNOTESURL, MACRO_HOSTNOTES,
		    MACRO_HOSTGROUPNAMES, MACRO_TOTALHOSTSERVICES, MACRO_TOTALHOSTSERVICESOK,
		    MACRO_TOTALHOSTSERVICESWARNING, MACRO_TOTALHOSTSERVICESUNKNOWN, MACRO_TOTALHOSTSERVICESCRITICAL});
	free_custom_copies(&mac->custom_host_vars);
	mac->host_ptr = nullptr;
	return OK;
}

int clear_service_macros_r(zurize_macros *mac) {
	if (!mac)
		return ERROR;
	free_codes(mac, {MACRO_SERVICECHECKCOMMAND, MACRO_SERVICEACTIONURL, MACRO_SERVICENOTESURL, MACRO_SERVICENOTES,
			 MACRO_SERVICEGROUPNAMES});
	free_custom_copies(&mac->custom_service_vars);
	mac->service_ptr = nullptr;
	return OK;
}

int clear_hostgroup_macros_r(zurize_macros *mac) {
	if (!mac)
		return ERROR;
	free_codes(mac,
		   {MACRO_HOSTGROUPNOTES, MACRO_HOSTGROUPNOTESURL, MACRO_HOSTGROUPACTIONURL, MACRO_HOSTGROUPMEMBERS});
	mac->hostgroup_ptr = nullptr;
	return OK;
}

int clear_servicegroup_macros_r(zurize_macros *mac) {
	if (!mac)
		return ERROR;
	free_codes(mac, {MACRO_SERVICEGROUPNOTES, MACRO_SERVICEGROUPNOTESURL, MACRO_SERVICEGROUPACTIONURL,
			 MACRO_SERVICEGROUPMEMBERS});
	mac->servicegroup_ptr = nullptr;
	return OK;
}

// The contact's group pointer is left for clear_contactgroup_macros_r, and the contactaddress
// slots for clear_volatile_macros_r.
int clear_contact_macros_r(zurize_macros *mac) {
	if (!mac)
		return ERROR;
	free_codes(mac, {MACRO_CONTACTGROUPNAMES});
	free_custom_copies(&mac->custom_contact_vars);
	mac->contact_ptr = nullptr;
	return OK;
}

int clear_contactgroup_macros_r(zurize_macros *mac) {
	if (!mac)
		return ERROR;
	free_codes(mac, {MACRO_CONTACTGROUPMEMBERS});
	mac->contactgroup_ptr = nullptr;
	return OK;
}

// Emptying the TOTALHOSTSUP slot is what makes the next summary lookup count again; until then the
// set keeps answering with its earlier totals. The loop relies on the summary codes being
// consecutive.
int clear_summary_macros_r(zurize_macros *mac) {
	if (!mac)
		return ERROR;
	for (int code = MACRO_TOTALHOSTSUP; code <= MACRO_TOTALSERVICEPROBLEMSUNHANDLED; code++)
		free_slot(&mac->x[code]);
	return OK;
}

// ARG values that grab_macro_value_r lent out point into these slots, so they must not be used
// after this call.
int clear_argv_macros_r(zurize_macros *mac) {
	if (!mac)
		return ERROR;
	for (char *&arg : mac->argv)
		free_slot(&arg);
	return OK;
}

// Brings a set back to having no objects, arguments or owned values, while its constant macros
// stay. It can run on a zeroed set and more than once, but not on one with random memory, since it
// frees what the slots hold. Because the notification slots are freed too, whoever fills those
// must store heap texts.
int clear_volatile_macros_r(zurize_macros *mac) {
	if (!mac)
		return ERROR;
	for (int code = 0; code < MACRO_X_COUNT; code++)
		if (class_of(code) != MC_CONSTANT)
			free_slot(&mac->x[code]);
	for (char *&address : mac->contactaddress)
		free_slot(&address);
	free_slot(&mac->ondemand);
	mac->host_ptr = nullptr;
	mac->hostgroup_ptr = nullptr;
	mac->service_ptr = nullptr;
	mac->servicegroup_ptr = nullptr;
	mac->contact_ptr = nullptr;
	mac->contactgroup_ptr = nullptr;
	clear_argv_macros_r(mac);
	free_custom_copies(&mac->custom_host_vars);
	free_custom_copies(&mac->custom_service_vars);
	free_custom_copies(&mac->custom_contact_vars);
	return OK;
}

int clear_volatile_macros(void) { return clear_volatile_macros_r(&global_macros); }
int clear_host_macros(void) { return clear_host_macros_r(&global_macros); }
int clear_service_macros(void) { return clear_service_macros_r(&global_macros); }
int clear_hostgroup_macros(void) { return clear_hostgroup_macros_r(&global_macros); }
int clear_servicegroup_macros(void) { return clear_servicegroup_macros_r(&global_macros); }
int clear_contact_macros(void) { return clear_contact_macros_r(&global_macros); }
int clear_contactgroup_macros(void) { return clear_contactgroup_macros_r(&global_macros); }
int clear_summary_macros(void) { return clear_summary_macros_r(&global_macros); }
int clear_argv_macros(void) { return clear_argv_macros_r(&global_macros); }

/* ---- choosing the objects ---- */

int grab_host_macros_r(zurize_macros *mac, host *hst) {
	if (!mac)
		return ERROR;
	clear_host_macros_r(mac);
	clear_hostgroup_macros_r(mac);
	mac->host_ptr = hst;
	// Group macros without an argument answer for the first group in the host's list, even if the
	// host is in several. A later grab_hostgroup_macros_r can choose another.
	mac->hostgroup_ptr =
		hst && hst->hostgroups_ptr ? static_cast<hostgroup *>(hst->hostgroups_ptr->object_ptr) : nullptr;
	return hst ? OK : ERROR;
}

// The host of the set is not touched, so a caller that needs both host and service macros has to
// choose both.
int grab_service_macros_r(zurize_macros *mac, service *svc) {
	if (!mac)
		return ERROR;
	clear_service_macros_r(mac);
	clear_servicegroup_macros_r(mac);
	mac->service_ptr = svc;
	mac->servicegroup_ptr = svc && svc->servicegroups_ptr
					? static_cast<servicegroup *>(svc->servicegroups_ptr->object_ptr)
					: nullptr;
	return svc ? OK : ERROR;
}

int grab_contact_macros_r(zurize_macros *mac, contact *cntct) {
	if (!mac)
		return ERROR;
	clear_contact_macros_r(mac);
	clear_contactgroup_macros_r(mac);
	mac->contact_ptr = cntct;
	mac->contactgroup_ptr = cntct && cntct->contactgroups_ptr
					? static_cast<contactgroup *>(cntct->contactgroups_ptr->object_ptr)
					: nullptr;
	return cntct ? OK : ERROR;
}

// To override the group picked by grab_host_macros_r this has to come after it, because that call
// sets the group anew.
int grab_hostgroup_macros_r(zurize_macros *mac, hostgroup *hg) {
	if (!mac)
		return ERROR;
	clear_hostgroup_macros_r(mac);
	mac->hostgroup_ptr = hg;
	return hg ? OK : ERROR;
}

int grab_servicegroup_macros_r(zurize_macros *mac, servicegroup *sg) {
	if (!mac)
		return ERROR;
	clear_servicegroup_macros_r(mac);
	mac->servicegroup_ptr = sg;
	return sg ? OK : ERROR;
}

int grab_host_macros(host *hst) { return grab_host_macros_r(&global_macros, hst); }
int grab_service_macros(service *svc) { return grab_service_macros_r(&global_macros, svc); }
int grab_contact_macros(contact *cntct) { return grab_contact_macros_r(&global_macros, cntct); }
int grab_hostgroup_macros(hostgroup *hg) { return grab_hostgroup_macros_r(&global_macros, hg); }
int grab_servicegroup_macros(servicegroup *sg) { return grab_servicegroup_macros_r(&global_macros, sg); }

/* ---- resolving ---- */

int grab_macro_value_r(zurize_macros *mac, const char *macro_buffer, char **output, int *clean_options,
		       int *free_macro) {
	if (!mac || !macro_buffer || !output || !clean_options || !free_macro)
		return ERROR;
	// The slot is the caller's: a previous value is its to free (only it knows whether the
	// value was borrowed), so it is only forgotten here.
	*output = nullptr;
	*clean_options = 0;
	*free_macro = FALSE;

	// A name beginning with ARG ends in this branch whether it is valid or not: ARG1 reads
	// argv[0], while ARG0 or ARGX is an error. The cleaning options stay 0, so an argument passes
	// into the text as it was stored.
	if (!strncmp(macro_buffer, "ARG", 3)) {
		long n = number_after(macro_buffer + 3);
		if (n < 1 || n > MAX_COMMAND_ARGUMENTS)
			return ERROR;
		*output = mac->argv[n - 1];
		return OK;
	}
	if (!strncmp(macro_buffer, "USER", 4)) {
		long n = number_after(macro_buffer + 4);
		if (n < 1 || n > MAX_USER_MACROS)
			return ERROR;
		*output = macro_user[n - 1];
		return OK;
	}
	// A short way for the host of the set that saves splitting and searching. With an argument, as
	// in HOSTADDRESS:web1, the comparison fails and the name goes through the table like others.
	if (mac->host_ptr && !strcmp(macro_buffer, "HOSTADDRESS")) {
		*output = mac->host_ptr->address;
		*clean_options = options_of(MACRO_HOSTADDRESS);
		return OK;
	}

	// Works on a copy because the name is cut at the first colon, and the input is const.
	std::string name(macro_buffer);
	const char *arg1 = nullptr, *arg2 = nullptr;
	size_t colon = name.find(':');
	std::string first, second;
	// Splits at the first two colons: SERVICESTATE:web1:HTTP gives the name SERVICESTATE with
	// arguments web1 and HTTP. Further colons stay in the second argument, so A:b:c:d gives "c:d".
	// A missing argument is null but one left blank is "", and service macros treat the two
	// differently.
	if (colon != std::string::npos) {
		first = name.substr(colon + 1);
		name.resize(colon);
		size_t colon2 = first.find(':');
		if (colon2 != std::string::npos) {
			second = first.substr(colon2 + 1);
			first.resize(colon2);
			arg2 = second.c_str();
		}
		arg1 = first.c_str();
	}

	// A stand-alone entry to compare against; the comparison reads just its name, so the
	// const_cast leads to no write.
	macro_key_code key = {const_cast<char *>(name.c_str()), nullptr, 0, 0};
	const auto *hit = static_cast<const macro_key_code *>(
		macro_x_names[0] ? bsearch(&key, macro_keys, MACRO_X_COUNT, sizeof(macro_keys[0]), compare_keys)
				 : nullptr);
	if (hit) {
		log_debug_info(DEBUGL_MACROS, 2, "  macros[%d] (%s) match.\n", hit->code, hit->name);
		*clean_options = hit->options;
		return grab_macrox_value_r(mac, hit->code, arg1, arg2, output, free_macro);
	}
	// Address numbers start at 1 for users and at 0 in the array: CONTACTADDRESS2 reads index 1.
	// The digits are parsed from the name after the arguments were cut off, so
	// CONTACTADDRESS2:ops:, works as well.
	if (!strncmp(name.c_str(), "CONTACTADDRESS", 14)) {
		long n = number_after(name.c_str() + 14);
		// Only addresses 1 to 6 exist; any other number is refused, not read past the array.
		if (n < 1 || n > MAX_CONTACT_ADDRESSES)
			return ERROR;
		return grab_contact_address_joined(static_cast<int>(n - 1), arg1, arg2, mac, output, free_macro);
	}
	if (name[0] == '_') {
		int result = grab_custom_macro_value_r(mac, name.c_str(), arg1, arg2, output);
		if (result == OK) {
			*free_macro = TRUE;
			*clean_options = custom_macro_options;
		}
		return result;
	}
	log_debug_info(DEBUGL_MACROS, 0, " WARNING: Could not find a macro matching '%s'!\n", name.c_str());
	return ERROR;
}

int grab_macro_value(const char *macro_buffer, char **output, int *clean_options, int *free_macro) {
	return grab_macro_value_r(&global_macros, macro_buffer, output, clean_options, free_macro);
}

// Resolves a known code. Most classes take their object from the set when arg1 is null and look it
// up by name otherwise. The output is not reset here, so a caller that wants null after a failure
// sets it beforehand, as grab_macro_value_r does.
int grab_macrox_value_r(zurize_macros *mac, int macro_type, const char *arg1, const char *arg2, char **output,
			int *free_macro) {
	if (!mac || !output || !free_macro)
		return ERROR;
	*free_macro = FALSE;
	if (macro_type < 0 || macro_type >= MACRO_X_COUNT) {
		log_debug_info(DEBUGL_MACROS, 0, "UNHANDLED MACRO #%d! THIS IS A BUG!\n", macro_type);
		return ERROR;
	}

	switch (class_of(macro_type)) {
	case MC_HOST: {
		// Two arguments mean a host group and a delimiter: HOSTSTATE:web:, joins the states of the
		// group's members with commas, while HOSTSTATE:web1 asks about one host.
		if (arg2) {
			*free_macro = TRUE;
			return join_hostgroup(mac, macro_type, arg1, arg2, output);
		}
		host *hst = arg1 ? find_host(arg1) : mac->host_ptr;
		if (!hst)
			return ERROR;
		return grab_standard_host_macro_r(mac, macro_type, hst, output, free_macro);
	}
	case MC_SERVICE: {
		service *svc = nullptr;
		// No argument means the service of the set. With two, a host and a service description are
		// tried first, and if no such service exists the same words are read as a service group
		// and a delimiter. A first argument without a second can't name a service and is an error.
		// A blank first argument, as in SERVICESTATE::HTTP, stands for the host of the set.
		if (!arg1) {
			svc = mac->service_ptr;
		} else if (*arg1) {
			svc = arg2 ? find_service(arg1, arg2) : nullptr;
			if (!svc && arg2) {
				*free_macro = TRUE;
				return join_servicegroup(mac, macro_type, arg1, arg2, output);
			}
		} else {
			if (!arg2 || !mac->host_ptr)
				return ERROR;
			svc = find_service(mac->host_ptr->name, arg2);
			if (!svc)
				return OK;  // no such service on the set's host: an empty value
		}
		if (!svc)
			return ERROR;
		return grab_standard_service_macro_r(mac, macro_type, svc, output, free_macro);
	}
	// A second argument has no meaning for single groups and is ignored.
	case MC_HOSTGROUP: {
		hostgroup *hg = arg1 ? find_hostgroup(arg1) : mac->hostgroup_ptr;
		if (!hg)
			return ERROR;
		int result = grab_standard_hostgroup_macro_r(mac, macro_type, hg, output);
		*free_macro = group_value_is_new(macro_type);
		return result;
	}
	case MC_SERVICEGROUP: {
		servicegroup *sg = arg1 ? find_servicegroup(arg1) : mac->servicegroup_ptr;
		if (!sg)
			return ERROR;
		int result = grab_standard_servicegroup_macro_r(mac, macro_type, sg, output);
		*free_macro = group_value_is_new(macro_type);
		return result;
	}
	case MC_CONTACT: {
		if (arg2) {
			*free_macro = TRUE;
			return join_contactgroup(mac, macro_type, arg1, arg2, output);
		}
		contact *cntct = arg1 ? find_contact(arg1) : mac->contact_ptr;
		if (!cntct)
			return ERROR;
		int result = grab_standard_contact_macro_r(mac, macro_type, cntct, output);
		*free_macro = group_value_is_new(macro_type);
		return result;
	}
	case MC_CONTACTGROUP: {
		contactgroup *cg = arg1 ? find_contactgroup(arg1) : mac->contactgroup_ptr;
		if (!cg)
			return ERROR;
		int result = grab_standard_contactgroup_macro(macro_type, cg, output);
		*free_macro = group_value_is_new(macro_type);
		return result;
	}
	case MC_DATETIME: {
		int result = grab_datetime_macro_r(mac, macro_type, arg1, arg2, output);
		*free_macro = result == OK;
		return result;
	}
	case MC_CONSTANT: *output = global_macros.x[macro_type]; return OK;
	// Nothing is computed here: the value is what the caller put into the slot before expanding,
	// or null. It is lent, so it stays valid until the set is cleared.
	case MC_PERUSE: *output = mac->x[macro_type]; return OK;
	case MC_SUMMARY:
		// The first summary lookup fills the totals and later ones reuse them, with the
		// TOTALHOSTSUP slot as the mark for "already counted". One expansion with several totals
		// thus counts once. The texts belong to the set.
		if (!mac->x[MACRO_TOTALHOSTSUP])
			compute_summary_macros(mac);
		*output = mac->x[macro_type];
		return OK;
	}
	return ERROR;
}

int grab_macrox_value(int macro_type, const char *arg1, const char *arg2, char **output, int *free_macro) {
	return grab_macrox_value_r(&global_macros, macro_type, arg1, arg2, output, free_macro);
}

/* ---- custom variables and contact addresses ---- */

int grab_custom_object_macro_r(zurize_macros *, const char *macro_name, customvariablesmember *vars, char **output) {
	if (!macro_name || !output)
		return ERROR;
	for (customvariablesmember *v = vars; v; v = v->next) {
		if (v->variable_name && !strcmp(v->variable_name, macro_name)) {
			*output = v->variable_value;
			return OK;
		}
	}
	return ERROR;
}

int grab_custom_object_macro(const char *macro_name, customvariablesmember *vars, char **output) {
	return grab_custom_object_macro_r(&global_macros, macro_name, vars, output);
}

// The value is always a new text (or null for a variable without value): the joined forms
// make new texts, and this interface has no flag to tell them from borrowed ones.
int grab_custom_macro_value_r(zurize_macros *mac, const char *macro_name, const char *arg1, const char *arg2,
			      char **output) {
	if (!mac || !macro_name || !output)
		return ERROR;
	*output = nullptr;
	char *value = nullptr;

	// The rest of the name after the prefix is the variable: _HOSTRACK looks for RACK in the
	// host's list. Two arguments name a host group and a delimiter, one names a host, none takes
	// the host of the set.
	if (!strncmp(macro_name, "_HOST", 5)) {
		const char *var = macro_name + 5;
		if (arg2) {
			hostgroup *hg = arg1 ? find_hostgroup(arg1) : nullptr;
			if (!hg)
				return ERROR;
			*output = join_custom(hg->members, var, arg2, [](const hostsmember *m) {
				return m->host_ptr ? m->host_ptr->custom_variables : nullptr;
			});
			return OK;
		}
		host *hst = arg1 ? find_host(arg1) : mac->host_ptr;
		if (!hst || grab_custom_object_macro_r(mac, var, hst->custom_variables, &value) != OK)
			return ERROR;
		*output = copy_or_null(value);
		return OK;
	}
	if (!strncmp(macro_name, "_SERVICE", 8)) {
		const char *var = macro_name + 8;
		service *svc = mac->service_ptr;
		if (arg1) {
			if (!mac->host_ptr)
				return ERROR;
			svc = arg2 ? find_service(mac->host_ptr->name, arg2) : nullptr;
			if (!svc && arg2) {
				servicegroup *sg = find_servicegroup(arg1);
				if (!sg)
					return ERROR;
				*output = join_custom(sg->members, var, arg2, [](const servicesmember *m) {
					return m->service_ptr ? m->service_ptr->custom_variables : nullptr;
				});
				return OK;
			}
		}
		if (!svc || grab_custom_object_macro_r(mac, var, svc->custom_variables, &value) != OK)
			return ERROR;
		*output = copy_or_null(value);
		return OK;
	}
	if (!strncmp(macro_name, "_CONTACT", 8)) {
		// Follows the same argument rules as host variables, with contacts and contact groups. A
		// prefix other than the three handled here is an error.
		const char *var = macro_name + 8;
		if (arg2) {
			contactgroup *cg = arg1 ? find_contactgroup(arg1) : nullptr;
			if (!cg)
				return ERROR;
			*output = join_custom(cg->members, var, arg2, [](const contactsmember *m) {
				return m->contact_ptr ? m->contact_ptr->custom_variables : nullptr;
			});
			return OK;
		}
		contact *cntct = arg1 ? find_contact(arg1) : mac->contact_ptr;
		if (!cntct || grab_custom_object_macro_r(mac, var, cntct->custom_variables, &value) != OK)
			return ERROR;
		*output = copy_or_null(value);
		return OK;
	}
	return ERROR;
}

int grab_custom_macro_value(const char *macro_name, const char *arg1, const char *arg2, char **output) {
	return grab_custom_macro_value_r(&global_macros, macro_name, arg1, arg2, output);
}

// The index starts at 0, one below the number in the macro name. The text is borrowed from the
// contact, and an address that isn't set gives OK with null.
int grab_contact_address_macro(int macro_num, contact *temp_contact, char **output) {
	if (!temp_contact || !output || macro_num < 0 || macro_num >= MAX_CONTACT_ADDRESSES)
		return ERROR;
	*output = temp_contact->address[macro_num];
	return OK;
}

}  // extern "C"
