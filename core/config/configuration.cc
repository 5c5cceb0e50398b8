/*
 * configuration.cc - defaults, reader and post-processing of the main configuration file,
 * and the resource file of user macros.
 *
 * Every key is one row of key_table: its rule, its global and its default, so
 * reset_variables and the reader walk the same table. Each file being read has its own
 * reader state on the stack; an include reads its file to the end before the outer file
 * goes on, and nothing is shared between them. Values owned by modules outside this one
 * (broker-module list, load control, macros, environment) go through config_handover.
 */
#include <sentrel/configuration.h>
#include <sentrel/objectlist.h>

#include <dirent.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include <libsentrel/nspath.h>

#include <sentrel/common.h>
#include <sentrel/defaults.h>
#include <sentrel/logging.h>
#include <sentrel/shared.h>

/* Parts of the core that may not be linked in yet: weak, so the reader works without
 * them and reaches them as soon as they are. */
extern "C" {
// A weak symbol that nothing defines has the address null. Functions and variables of this block
// must therefore be tested by address before use, as reset_variables does with its counters;
// touching one that is not linked in would crash.
int neb_add_module(const char *filename, const char *args, int should_be_loaded) __attribute__((weak));
int set_loadctl_options(char *opts, unsigned int len) __attribute__((weak));
int init_macros(void) __attribute__((weak));
int set_environment_var(const char *name, const char *value, int set) __attribute__((weak));
struct zurize_macros *get_global_macros(void) __attribute__((weak));
extern char **macro_x __attribute__((weak));
extern char *macro_user[] __attribute__((weak));
extern unsigned long modified_host_process_attributes __attribute__((weak));
extern unsigned long modified_service_process_attributes __attribute__((weak));
extern int currently_running_service_checks __attribute__((weak));
extern unsigned long next_comment_id __attribute__((weak));
extern unsigned long next_downtime_id __attribute__((weak));
extern unsigned long next_event_id __attribute__((weak));
extern unsigned long next_notification_id __attribute__((weak));
}

namespace {

// Replaces an owned text by a copy of value, or by null. The old text is freed before value is
// copied, so value must not point into the old one.
void replace_text(char **slot, const char *value) {
	free(*slot);
	*slot = value ? sl_strdup(value) : nullptr;
}

// Two tests are needed: the address tells whether macro_x is linked in at all, the value whether
// its array has been set up yet.
void store_global_macro(int code, const char *value) {
	if (&macro_x && macro_x)
		replace_text(&macro_x[code], value);
}

// macro_user is an array, so its address is the only thing to test. The index is not checked here;
// load_resource_file has limited it to 0 up to CONFIG_MAX_USER_MACROS - 1.
void store_user_macro(int index, const char *value) {
	if (&macro_user)
		replace_text(&macro_user[index], value);
}

// Stands in for set_environment_var when that is not linked in. A set of 1 writes the variable,
// with a null value stored as an empty text; other values of set remove it.
int export_environment(const char *name, const char *value, int set) {
	if (set == 1)
		return setenv(name, value ? value : "", 1) ? ERROR : OK;
	return unsetenv(name) ? ERROR : OK;
}

}  // namespace

extern "C" {

// The base for relative paths in the configuration. It has to be set before a file is read, since
// absolute_path resolves against it at the moment a line is applied.
char *config_file_dir = nullptr;
// The two object lists own their path texts and live on after the read until reset_variables frees
// them. The two maincfg lists below only serve to notice repeated includes and are freed at the
// end of read_main_config_file.
objectlist *objcfg_files = nullptr;
objectlist *objcfg_dirs = nullptr;
objectlist *maincfg_files = nullptr;
objectlist *maincfg_dirs = nullptr;
// Warnings queued by obsoleted_warning, with owned texts; log_deprecations logs and empties the
// list.
objectlist *deprecated = nullptr;

// Filled by position, so the order must match the struct. The first three entries are null when
// their module is not linked in, which is why their callers test them. The environment entry has a
// fallback and is called without a test.
struct config_handover config_handover = {
	neb_add_module,     set_loadctl_options, init_macros,
	store_global_macro, store_user_macro,    set_environment_var ? set_environment_var : export_environment,
};

/* Settings marked "start value" keep their value across reset_variables; their
 * initialisers here are the values a fresh process starts with. */
int num_check_workers = 0;
char *qh_socket_path = nullptr;
char *command_file = nullptr;
char *process_file_path = nullptr;
char *temp_file = nullptr;
char *temp_path = nullptr;
char *check_result_path = nullptr;
unsigned long max_check_result_file_age = 3600;
char *lock_file = nullptr;
char *global_host_event_handler = nullptr;
char *global_service_event_handler = nullptr;
// The command pointers are not owned here: reset_variables sets them to null without freeing
// anything.
struct command *global_host_event_handler_ptr = nullptr;
struct command *global_service_event_handler_ptr = nullptr;
char *ocsp_command = nullptr;
char *ochp_command = nullptr;
struct command *ocsp_command_ptr = nullptr;
struct command *ochp_command_ptr = nullptr;
char *sentrel_user = nullptr;
char *sentrel_group = nullptr;

// The numeric defaults stand both here and in key_table. These count until reset_variables has
// run, those afterwards, so a changed default has to be changed in both places.
int retain_state_information = FALSE;
int retention_update_interval = 60;
int use_retained_program_state = TRUE;
int use_retained_scheduling_info = FALSE;
int retention_scheduling_horizon = 900;
int additional_freshness_latency = 15;
unsigned long retained_host_attribute_mask = 0;
unsigned long retained_service_attribute_mask = 0;
unsigned long retained_process_host_attribute_mask = 0;
unsigned long retained_process_service_attribute_mask = 0;
unsigned long retained_contact_host_attribute_mask = 0;
unsigned long retained_contact_service_attribute_mask = 0;

int obsess_over_services = FALSE;
int obsess_over_hosts = FALSE;
int translate_passive_host_checks = FALSE;
int passive_host_checks_are_soft = FALSE;
int service_check_timeout = 60;
int service_check_timeout_state = STATE_CRITICAL;
int host_check_timeout = 30;
int event_handler_timeout = 30;
int notification_timeout = 30;
int ocsp_timeout = 15;
int ochp_timeout = 15;
int use_aggressive_host_checking = FALSE;
unsigned long cached_host_check_horizon = 15;
int enable_predictive_host_dependency_checks = TRUE;
unsigned long cached_service_check_horizon = 15;
int enable_predictive_service_dependency_checks = TRUE;
int soft_state_dependencies = FALSE;
int log_rotation_method = 0;
char *log_archive_path = nullptr;
int enable_event_handlers = TRUE;
int enable_notifications = TRUE;
int execute_service_checks = TRUE;
int accept_passive_service_checks = TRUE;
int execute_host_checks = TRUE;
int accept_passive_host_checks = TRUE;
int max_parallel_service_checks = 0;
int check_reaper_interval = 10;
int max_check_reaper_time = 30;
int interval_length = 60;
int check_external_commands = TRUE;
int check_orphaned_services = TRUE;
int check_orphaned_hosts = TRUE;
int check_service_freshness = TRUE;
int check_host_freshness = FALSE;
int service_freshness_check_interval = 60;
int host_freshness_check_interval = 60;
int status_update_interval = 60;
int time_change_threshold = 900;
int process_performance_data = FALSE;
int enable_flap_detection = FALSE;
double low_service_flap_threshold = 20.0;
double high_service_flap_threshold = 30.0;
double low_host_flap_threshold = 20.0;
double high_host_flap_threshold = 30.0;
char *use_timezone = nullptr;
unsigned long event_broker_options = 0;
char *illegal_object_chars = nullptr;
char *illegal_output_chars = nullptr;
int use_regexp_matches = FALSE;
int use_true_regexp_matching = FALSE;
int daemon_dumps_core = TRUE;
int use_large_installation_tweaks = FALSE;
int enable_environment_macros = FALSE;
int free_child_process_memory = FALSE;
int child_processes_fork_twice = FALSE;
char *status_file = nullptr;
char *retention_file = nullptr;
int perfdata_timeout = 0;
char *host_perfdata_command = nullptr;
char *service_perfdata_command = nullptr;
char *host_perfdata_file_template = nullptr;
char *service_perfdata_file_template = nullptr;
char *host_perfdata_file = nullptr;
char *service_perfdata_file = nullptr;
int host_perfdata_file_pipe = FALSE;
int host_perfdata_file_append = TRUE;
int service_perfdata_file_pipe = FALSE;
int service_perfdata_file_append = TRUE;
unsigned long host_perfdata_file_processing_interval = 0;
unsigned long service_perfdata_file_processing_interval = 0;
char *host_perfdata_file_processing_command = nullptr;
char *service_perfdata_file_processing_command = nullptr;
int host_perfdata_process_empty_results = TRUE;
int service_perfdata_process_empty_results = TRUE;
char *object_cache_file = nullptr;
char *object_precache_file = nullptr;
// The flag rule stores only 0 or 1, so a 2 can only mean that the key has not been read.
int allow_empty_hostgroup_assignment = 2;

}  // extern "C"

namespace {

const char *default_user() { return "vagrant"; }

/* ---------- per-file reader state ---------- */

struct file_reader {
	const char *path = nullptr;
	// Owned by read_one_config_file, which opens and closes it. Handlers use it to learn the
	// current line number.
	mmapfile *file = nullptr;
	// Not used by the reader itself, only passed on to the files it includes.
	struct zurize_macros *mac = nullptr;
	std::string error;  // text of the last error
	// An error stops the file at its line, while failed below lets it be read to the end; either
	// one makes the result ERROR.
	bool has_error = false;
	bool failed = false;  // a resource file, load control or include failed: read on
	// The first failed resource file: its directive's line and why, for the file's message.
	int failed_line = 0;
	std::string failed_reason;
};

// A later error replaces an earlier one. In practice a handler that sets an error also returns
// false, which ends the file.
void set_error(file_reader &r, std::string text) {
	r.error = std::move(text);
	r.has_error = true;
}

/* ---------- objectlists private to the reader ---------- */

void list_prepend(objectlist **list, void *data) {
	// The node takes over data as it is, without a copy. Adding at the front means that the lists
	// run from the newest entry to the oldest.
	objectlist *node = (objectlist *)sl_malloc(sizeof(*node));
	node->object_ptr = data;
	node->next = *list;
	*list = node;
}

// Only for lists whose entries are C strings. Paths are compared as text, so two spellings of one
// file count as different.
bool list_has_text(const objectlist *list, const char *text) {
	for (; list; list = list->next)
		if (!strcmp((const char *)list->object_ptr, text))
			return true;
	return false;
}

// Leaves *list null, so the list can be filled again or freed twice. Pass free_data only when the
// list owns its entries.
void list_free(objectlist **list, bool free_data) {
	while (*list) {
		objectlist *next = (*list)->next;
		if (free_data)
			free((*list)->object_ptr);
		free(*list);
		*list = next;
	}
}

/* ---------- value rules ---------- */

enum class rule {
	strict,        // exactly "0" or "1"
	flag,          // integer > 0 gives 1, never an error
	integer,       // leading decimal number, never an error
	int_above,     // integer > bound
	int_at_least,  // integer >= bound
	mask,          // unsigned, decimal, 0x hex or leading-zero octal
	real_range,    // (0, 100) or (0, 100]
	path,          // made absolute against config_file_dir
	path_limited,  // path, value at most 255 characters
	text,          // stored unchanged
	obsolete,      // no effect; a deprecation warning is queued
	special,       // handled by its own function
};

// Declared ahead because the handler type takes a key_entry and key_entry stores a handler.
struct key_entry;
using special_fn = bool (*)(file_reader &r, const key_entry &e, char *value);

struct key_entry {
	const char *key;
	rule kind;
	// The type behind the pointer follows from kind: int for strict, flag, integer and the two
	// bounded kinds, unsigned long for mask, double for real_range, char * for path, path_limited
	// and text. apply_rule and reset_entry cast on that basis, so a wrong pairing would overwrite
	// neighbouring memory; the k_ functions below enforce it by their parameter types.
	void *target = nullptr;
	long bound = 0;              // int_above / int_at_least; real_range: 1 = high end inclusive
	const char *text = nullptr;  // path_limited error, obsolete note, own illegal-value text
	// Holds the int and unsigned long defaults too. A double represents whole numbers exactly up
	// to 2^53, far above the defaults in the table.
	double default_number = 0;
	// A function instead of a text, called at each reset, so the default is determined at that
	// time. It may return null for "not set".
	const char *(*default_text)() = nullptr;
	// For special keys it does all the work; for other keys it runs after the rule has stored the
	// value.
	special_fn handler = nullptr;
	// A second accepted spelling. Error texts still name key, so a bad freshness_check_interval is
	// reported as service_freshness_check_interval.
	const char *alias = nullptr;
	bool start_value = false;  // reset_variables leaves it alone
	bool line_prefix = false;  // recognised only when the line begins with "key="
	// False for obsolete and special keys, which have no target that a reset could write to.
	bool resettable = true;
	int macro = -1;  // global macro that mirrors the stored text

	// This and the following modifiers return a changed copy, so a table row can chain them after
	// its k_ call and still be a constant expression.
	constexpr key_entry also(const char *a) const {
		key_entry c = *this;
		c.alias = a;
		return c;
	}
	constexpr key_entry start() const {
		key_entry c = *this;
		c.start_value = true;
		return c;
	}
	constexpr key_entry prefix() const {
		key_entry c = *this;
		c.line_prefix = true;
		return c;
	}
	constexpr key_entry mirror(int code) const {
		key_entry c = *this;
		c.macro = code;
		return c;
	}
	constexpr key_entry with_text(const char *t) const {
		key_entry c = *this;
		c.text = t;
		return c;
	}
	constexpr key_entry then(special_fn f) const {
		key_entry c = *this;
		c.handler = f;
		return c;
	}
};

// The k_ functions fill key_entry by position: key, kind, target, bound, text, default number,
// default text. A field inserted among the first seven has to be added to them as well.
constexpr key_entry k_strict(const char *key, int *v, int d) { return {key, rule::strict, v, 0, nullptr, (double)d}; }
constexpr key_entry k_flag(const char *key, int *v, int d) { return {key, rule::flag, v, 0, nullptr, (double)d}; }
constexpr key_entry k_int(const char *key, int *v, int d) { return {key, rule::integer, v, 0, nullptr, (double)d}; }
constexpr key_entry k_above(const char *key, int *v, long bound, int d) {
	return {key, rule::int_above, v, bound, nullptr, (double)d};
}
constexpr key_entry k_at_least(const char *key, int *v, long bound, int d) {
	return {key, rule::int_at_least, v, bound, nullptr, (double)d};
}
constexpr key_entry k_mask(const char *key, unsigned long *v, unsigned long d) {
	return {key, rule::mask, v, 0, nullptr, (double)d};
}
// high_inclusive ends up in bound as 0 or 1. The low thresholds pass false, so 100 is refused for
// them; the high ones pass true and accept it.
constexpr key_entry k_percent(const char *key, double *v, bool high_inclusive, double d) {
	return {key, rule::real_range, v, high_inclusive, nullptr, d};
}
constexpr key_entry k_path(const char *key, char **v, const char *(*d)()) {
	return {key, rule::path, v, 0, nullptr, 0, d};
}
// The text field carries the message for a value that is too long, which is why illegal_value
// ignores it for this kind.
constexpr key_entry k_path_limited(const char *key, char **v, const char *too_long, const char *(*d)()) {
	return {key, rule::path_limited, v, 0, too_long, 0, d};
}
constexpr key_entry k_text(const char *key, char **v, const char *(*d)()) {
	return {key, rule::text, v, 0, nullptr, 0, d};
}
// Has no target: apply_rule queues the warning and drops the value. A null note gives the warning
// without an explanation.
constexpr key_entry k_obsolete(const char *key, const char *note) {
	key_entry e{key, rule::obsolete, nullptr, 0, note};
	e.resettable = false;
	return e;
}
constexpr key_entry k_special(const char *key, special_fn f) {
	key_entry e{key, rule::special};
	e.handler = f;
	e.resettable = false;
	return e;
}

// vasprintf allocates as much as the message needs, so long paths are not cut. If it fails, the
// result is an empty string.
__attribute__((format(printf, 1, 2))) std::string format_text(const char *format, ...) {
	va_list ap;
	va_start(ap, format);
	char *text = nullptr;
	int n = vasprintf(&text, format, ap);
	va_end(ap);
	std::string out = n >= 0 ? std::string(text, (size_t)n) : std::string();
	free(text);
	return out;
}

// The row's own wording wins over the general one, except for path_limited, where text holds the
// "too long" message instead.
std::string illegal_value(const key_entry &e) {
	return e.text && e.kind != rule::path_limited ? e.text : std::string("Illegal value for ") + e.key;
}

// The result is allocated and belongs to the caller. All callers treat null as a failure.
char *absolute_path(const char *value) { return nspath_absolute(value, config_file_dir); }

/* Stores an owned text into a text setting and its mirroring macro. */
void store_text(const key_entry &e, char *owned) {
	char **slot = (char **)e.target;
	free(*slot);
	*slot = owned;
	// The macro is given the same pointer that the slot now owns, and the next store or reset
	// frees that text.
	if (e.macro >= 0 && config_handover.set_macro)
		config_handover.set_macro(e.macro, owned);
}

bool apply_path(file_reader &r, const key_entry &e, const char *value) {
	// The limit applies to the value as written, before config_file_dir is put in front, so the
	// stored path can be longer than the limit.
	if (e.kind == rule::path_limited && strlen(value) > MAX_CONFIG_PATH_LENGTH) {
		set_error(r, e.text);
		return false;
	}
	char *path = absolute_path(value);
	if (!path) {
		set_error(r, std::string("Illegal value for ") + e.key);
		return false;
	}
	store_text(e, path);
	return true;
}

// Stores value according to the row's kind. On false the error is set and the old setting is
// untouched, since each check comes before its assignment.
bool apply_rule(file_reader &r, const key_entry &e, const char *value) {
	switch (e.kind) {
	case rule::strict:
		// Whole-text comparison: "01", "yes" or "1 0" are refused, where the flag rule would take
		// the leading number.
		if (strcmp(value, "0") && strcmp(value, "1")) {
			set_error(r, illegal_value(e));
			return false;
		}
		*(int *)e.target = value[0] == '1';
		return true;
	case rule::flag: *(int *)e.target = atoi(value) > 0 ? TRUE : FALSE; return true;
	case rule::integer: *(int *)e.target = atoi(value); return true;
	case rule::int_above:
	case rule::int_at_least: {
		int n = atoi(value);
		// With a bound of 5, int_above refuses 5 and accepts 6; with a bound of 1, int_at_least
		// accepts 1. Text without a leading number reads as 0, so it fails wherever 0 is out of
		// range.
		if (e.kind == rule::int_above ? n <= e.bound : n < e.bound) {
			set_error(r, illegal_value(e));
			return false;
		}
		*(int *)e.target = n;
		return true;
	}
	// Base 0 lets the prefix choose the base: "0x10" gives 16, and "015" is octal and gives 13.
	// The horizons and file sizes in the table that use this rule follow it too.
	case rule::mask: *(unsigned long *)e.target = strtoul(value, nullptr, 0); return true;
	case rule::real_range: {
		double d = strtod(value, nullptr);
		// Text that is not a number gives 0 and fails the first comparison, as does NaN, for which
		// every comparison is false.
		bool ok = d > 0.0 && (e.bound ? d <= 100.0 : d < 100.0);
		if (!ok) {
			set_error(r, illegal_value(e));
			return false;
		}
		*(double *)e.target = d;
		return true;
	}
	case rule::path:
	case rule::path_limited: return apply_path(r, e, value);
	case rule::text: store_text(e, sl_strdup(value)); return true;
	case rule::obsolete: obsoleted_warning(e.key, e.text); return true;
	case rule::special: return true;  // only the handler acts
	}
	return true;
}

// Declared ahead because the include handlers below call it while it reaches them through the key
// table.
int read_one_config_file(const char *path, struct zurize_macros *mac);

/* ---------- keys with their own handling ---------- */

bool close_current_log(file_reader &, const key_entry &, char *) {
	// The rule has already put the new path in log_file when this handler runs, so whatever is
	// logged next goes to the new place.
	close_log_file();  // the next message opens the new file
	return true;
}

/* The resource file reader; the message it logs for a failure is also left in fault. */
int load_resource_file(const char *resource_file, std::string *fault) {
	mmapfile *file = mmap_fopen(resource_file);
	if (!file) {
		*fault = format_text("Error: Cannot open resource file '%s' for reading!", resource_file);
		sl_log(NSLOG_CONFIG_ERROR, "%s", fault->c_str());
		return ERROR;
	}
	int result = OK;
	// Each line comes back allocated, so every way out of an iteration has to free it.
	while (char *line = mmap_fgets_multiline(file)) {
		if (!line[0] || line[0] == '\n' || line[0] == '\r' || line[0] == '#') {
			free(line);
			continue;
		}
		strip(line);
		// Splits at the first "=", so a macro value may itself contain that character.
		char *eq = strchr(line, '=');
		const char *form = nullptr;
		if (!*line)
			form = "Error: NULL variable - Line %d of resource file '%s'";
		else if (!eq || !eq[1])
			form = "Error: NULL variable value - Line %d of resource file '%s'";
		if (form) {
			*fault = format_text(form, (int)file->current_line, resource_file);
			sl_log(NSLOG_CONFIG_ERROR, "%s", fault->c_str());
			free(line);
			result = ERROR;
			// The first malformed line ends the file with ERROR, but macros set by earlier lines
			// keep their new values.
			break;
		}
		*eq = '\0';
		size_t len = strlen(line);
		// The shortest match is "$USER1$" with 7 characters; "$USER$" has 6 and is skipped. A name
		// of another form is ignored without an error.
		if (len > 6 && !strncmp(line, "$USER", 5) && line[len - 1] == '$') {
			// The digits start at offset 5 and number len - 6: for "$USER12$", len is 8, the two
			// characters "12" are taken and the index becomes 11.
			int index = atoi(std::string(line + 5, len - 6).c_str()) - 1;
			// "$USER0$" or a name without digits gives index -1 and is dropped here, as is a
			// number beyond the macro array.
			if (index >= 0 && index < CONFIG_MAX_USER_MACROS && config_handover.set_user_macro)
				config_handover.set_user_macro(index, eq + 1);
		}
		free(line);
	}
	mmap_fclose(file);
	return result;
}

// A resource file that cannot be read does not stop the main file: the reader is only marked as
// failed, so that problems further down are reported in the same run. Only a path that cannot be
// built ends the file.
bool read_resource(file_reader &r, const key_entry &e, char *value) {
	char *path = absolute_path(value);
	if (!path) {
		set_error(r, illegal_value(e));
		return false;
	}
	// Set before the file is read, whether or not reading works. With several resource_file lines
	// the macro ends up with the last one.
	if (config_handover.set_macro)
		config_handover.set_macro(CONFIG_MACRO_RESOURCEFILE, path);
	std::string fault;
	if (load_resource_file(path, &fault) != OK) {
		r.failed = true;
		// Only the first failure is kept, with the line of the outer file at this moment; by the
		// time the message is written current_line has moved on.
		if (!r.failed_line) {
			r.failed_line = (int)r.file->current_line;
			r.failed_reason = fault;
		}
	}
	free(path);
	return true;
}

bool apply_loadctl_options(file_reader &r, const key_entry &, char *value) {
	// Without load control linked in, the key is accepted and has no effect. If the options are
	// refused, the read fails in the end but goes on for now.
	if (config_handover.set_loadctl_options &&
	    config_handover.set_loadctl_options(value, (unsigned int)strlen(value)) != OK)
		r.failed = true;
	return true;
}

bool apply_check_result_path(file_reader &r, const key_entry &e, char *value) {
	if (strlen(value) > MAX_CONFIG_PATH_LENGTH) {
		set_error(r, "Check result path is too long");
		return false;
	}
	char *path = absolute_path(value);
	if (!path) {
		set_error(r, illegal_value(e));
		return false;
	}
	size_t len = strlen(path);
	// Drops one trailing slash, so "/var/spool/" becomes "/var/spool"; the length test leaves the
	// root "/" alone.
	if (len > 1 && path[len - 1] == '/')
		path[len - 1] = '\0';
	// Opened only to prove that the directory exists and can be read. check_result_path is
	// replaced after that, so a bad value keeps the old one.
	DIR *dir = opendir(path);
	if (!dir) {
		set_error(r, std::string("Check result path '") + path + "' is not a valid directory");
		free(path);
		return false;
	}
	closedir(dir);
	free(check_result_path);
	check_result_path = path;
	return true;
}

bool apply_timeout_state(file_reader &r, const key_entry &e, char *value) {
	static const char letters[] = "owcu";  // index = state
	// The value must be exactly one character. The test of value[0] matters as well: strchr finds
	// the terminating null too, so an empty value would otherwise match at index 4.
	const char *hit = value[0] && !value[1] ? strchr(letters, value[0]) : nullptr;
	if (!hit) {
		set_error(r, illegal_value(e));
		return false;
	}
	// The position is the state: "c" sits at index 2, which is STATE_CRITICAL, and "u" at index 3.
	service_check_timeout_state = (int)(hit - letters);
	return true;
}

bool apply_admin_macro(file_reader &, const key_entry &e, char *value) {
	// The address is not kept in a global of this module; the macro code in the row's macro field
	// says which macro receives it.
	if (config_handover.set_macro)
		config_handover.set_macro(e.macro, value);
	return true;
}

bool apply_date_format(file_reader &, const key_entry &, char *value) {
	static const struct {
		const char *name;
		unsigned int format;
	} formats[] = {
		{"euro", DATE_FORMAT_EURO},
		{"iso8601", DATE_FORMAT_ISO8601},
		{"strict-iso8601", DATE_FORMAT_STRICT_ISO8601},
	};
	// Set first as the fallback, so "us" and an unknown name alike give the US format and no
	// error.
	date_format = DATE_FORMAT_US;
	for (const auto &f : formats)
		if (!strcmp(value, f.name))
			date_format = f.format;
	return true;
}

bool apply_broker_options(file_reader &, const key_entry &, char *value) {
	// "-1" is compared as text because strtoul would turn it into the largest unsigned long
	// instead of BROKER_EVERYTHING.
	event_broker_options = !strcmp(value, "-1") ? BROKER_EVERYTHING : strtoul(value, nullptr, 0);
	return true;
}

bool apply_broker_module(file_reader &, const key_entry &, char *value) {
	// The first blank separates path and arguments, so a module path cannot contain one: "mod.so
	// a=1 b=2" gives the path mod.so and the arguments "a=1 b=2".
	char *blank = strchr(value, ' ');
	const char *args = "";
	if (blank) {
		*blank = '\0';
		args = blank + 1;
	}
	char *path = absolute_path(value);
	if (!path) {
		sl_log(NSLOG_RUNTIME_ERROR, "Error: Failed to allocate module path memory for '%s'\n", value);
		// A module path that cannot be built is only logged; the configuration itself still counts
		// as good.
		return true;
	}
	if (config_handover.add_module)
		config_handover.add_module(path, args, TRUE);
	free(path);
	return true;
}

// "p" anywhere in the value selects a pipe and leaves append as it was. Otherwise "w" means
// overwrite, and everything else means append.
void set_perfdata_mode(const char *value, int *pipe, int *append) {
	if (strchr(value, 'p')) {
		*pipe = TRUE;
		return;
	}
	*pipe = FALSE;
	*append = strchr(value, 'w') ? FALSE : TRUE;
}

bool apply_host_perfdata_mode(file_reader &, const key_entry &, char *value) {
	set_perfdata_mode(value, &host_perfdata_file_pipe, &host_perfdata_file_append);
	return true;
}

bool apply_service_perfdata_mode(file_reader &, const key_entry &, char *value) {
	set_perfdata_mode(value, &service_perfdata_file_pipe, &service_perfdata_file_append);
	return true;
}

// The list takes over the path and does not look for duplicates. Nothing is opened here; the
// object files are only collected for later.
bool collect_object_path(file_reader &r, const key_entry &e, char *value, objectlist **list) {
	char *path = absolute_path(value);
	if (!path) {
		set_error(r, illegal_value(e));
		return false;
	}
	list_prepend(list, path);
	return true;
}

bool collect_cfg_file(file_reader &r, const key_entry &e, char *value) {
	return collect_object_path(r, e, value, &objcfg_files);
}

bool collect_cfg_dir(file_reader &r, const key_entry &e, char *value) {
	return collect_object_path(r, e, value, &objcfg_dirs);
}

/* Takes path into list unless an equal text is there already. */
bool first_inclusion(objectlist **list, char *path) {
	if (list_has_text(*list, path))
		return false;
	list_prepend(list, path);
	return true;
}

/* Main-configuration files being read, the main file included. */
int reading_depth = 0;

/* False with the error set when an include here would nest too deep. */
bool may_include(file_reader &r) {
	// The main file counts as one, so a file at depth MAX_INCLUDE_DEPTH may still include another.
	// With a limit of 2, the main file and its include could include, but a file at depth 3 could
	// not.
	if (reading_depth <= MAX_INCLUDE_DEPTH)
		return true;
	set_error(r, format_text("Error: Includes nested more than %d levels deep", MAX_INCLUDE_DEPTH));
	return false;
}

// Errors of the directive itself, such as nesting or a repeated path, stop the outer file. Errors
// inside the included file only mark the outer one as failed, since they have been logged under
// the inner file's own name.
bool include_file(file_reader &r, const key_entry &e, char *value) {
	if (!may_include(r))
		return false;
	char *path = absolute_path(value);
	if (!path) {
		set_error(r, illegal_value(e));
		return false;
	}
	// From here on path belongs to maincfg_files, so it is not freed after the read.
	if (!first_inclusion(&maincfg_files, path)) {
		set_error(r, std::string("Error: File ") + path + " explicitly included more than once");
		free(path);
		return false;
	}
	if (read_one_config_file(path, r.mac) != OK)
		r.failed = true;
	return true;
}

// The length test keeps the pointer arithmetic inside the name: for "hosts.cfg", 9 characters
// long, the comparison starts at index 5. Names with a leading dot are skipped, among them "." and
// "..".
bool is_config_entry(const struct dirent *entry) {
	size_t len = strlen(entry->d_name);
	return entry->d_name[0] != '.' && len >= 4 && !strcmp(entry->d_name + len - 4, ".cfg");
}

/* Subdirectories are not entered, and a pipe, socket or device named *.cfg is not a
 * configuration file: opening a pipe would wait for a writer forever. An entry that cannot
 * be looked at is tried, so its open error is reported. */
bool is_other_than_a_file(const std::string &path) {
	struct stat st;
	// stat follows symbolic links, so a link to a regular file is read like the file itself.
	return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// Reads the matching files of one directory as main-configuration files. They are not entered in
// maincfg_files: the check for repeats covers explicit directives only.
bool include_dir(file_reader &r, const key_entry &e, char *value) {
	if (!may_include(r))
		return false;
	char *path = absolute_path(value);
	if (!path) {
		set_error(r, illegal_value(e));
		return false;
	}
	if (!first_inclusion(&maincfg_dirs, path)) {
		set_error(r, std::string("Error: Directory ") + path + " explicitly included more than once");
		free(path);
		return false;
	}
	DIR *dir = opendir(path);
	if (!dir) {
		// path is not freed on this way out because maincfg_dirs already owns it.
		set_error(r, std::string("Error: Cannot open sub-configuration directory '") + path + "' for reading!");
		return false;
	}
	// readdir promises no sorted order, so settings in these files should not depend on one file
	// being read after another.
	while (struct dirent *entry = readdir(dir)) {
		if (!is_config_entry(entry))
			continue;
		std::string file = std::string(path) + "/" + entry->d_name;
		if (file.size() > MAX_CONFIG_PATH_LENGTH) {
			// Cutting the path would name a different file than the entry found.
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Path of '%s' in sub-configuration directory '%s' is longer than %d characters",
			       entry->d_name, path, MAX_CONFIG_PATH_LENGTH);
			// The entry is left out and the others are still read, but the whole read ends in
			// ERROR.
			r.failed = true;
			continue;
		}
		if (is_other_than_a_file(file))
			continue;
		if (read_one_config_file(file.c_str(), r.mac) != OK)
			r.failed = true;
	}
	closedir(dir);
	return true;
}

/* ---------- the key table ---------- */

const char *no_text() { return nullptr; }

// One row for each accepted key. A new setting usually needs its global above and a row here,
// after which reading and resetting both work. A special row is not reset by the table, so a
// handler that stores state may need its own line in reset_variables.
const key_entry key_table[] = {
	k_special("resource_file", read_resource),
	k_special("loadctl_options", apply_loadctl_options),
	k_int("check_workers", &num_check_workers, 0).start(),
	k_path("query_socket", &qh_socket_path, get_default_query_socket),
	k_path_limited("log_file", &log_file, "Log file is too long", get_default_log_file).then(close_current_log),
	k_int("debug_level", &debug_level, DEBUGL_NONE),
	k_int("debug_verbosity", &debug_verbosity, 1),
	k_path_limited("debug_file", &debug_file, "Debug log file is too long", get_default_debug_file),
	k_mask("max_debug_file_size", &max_debug_file_size, 1000000),
	k_path_limited("command_file", &command_file, "Command file is too long", get_default_command_file)
		.mirror(CONFIG_MACRO_COMMANDFILE),
	k_path("process_file_path", &process_file_path, no_text),
	k_text("temp_file", &temp_file, get_default_temp_file),
	k_path("temp_path", &temp_path, get_default_temp_path),
	k_special("check_result_path", apply_check_result_path),
	k_mask("max_check_result_file_age", &max_check_result_file_age, 3600),
	k_path_limited("lock_file", &lock_file, "Lock file is too long", get_default_lock_file),
	k_text("global_host_event_handler", &global_host_event_handler, no_text),
	k_text("global_service_event_handler", &global_service_event_handler, no_text),
	k_text("ocsp_command", &ocsp_command, no_text),
	k_text("ochp_command", &ochp_command, no_text),
	k_text("sentrel_user", &sentrel_user, default_user).also("zurize_user"),
	k_text("sentrel_group", &sentrel_group, default_user).also("zurize_group"),
	k_special("admin_email", apply_admin_macro).mirror(CONFIG_MACRO_ADMINEMAIL),
	k_special("admin_pager", apply_admin_macro).mirror(CONFIG_MACRO_ADMINPAGER),
	k_strict("use_syslog", &use_syslog, TRUE),
	k_strict("log_notifications", &log_notifications, TRUE),
	k_strict("log_service_retries", &log_service_retries, FALSE),
	k_strict("log_host_retries", &log_host_retries, FALSE),
	k_strict("log_event_handlers", &log_event_handlers, TRUE),
	k_strict("log_external_commands", &log_external_commands, TRUE),
	k_strict("log_passive_checks", &log_passive_checks, TRUE),
	k_strict("log_initial_states", &log_initial_states, FALSE),
	k_strict("log_current_states", &log_current_states, TRUE).start(),
	k_strict("retain_state_information", &retain_state_information, FALSE),
	k_at_least("retention_update_interval", &retention_update_interval, 0, 60),
	k_strict("use_retained_program_state", &use_retained_program_state, TRUE),
	k_strict("use_retained_scheduling_info", &use_retained_scheduling_info, FALSE),
	k_at_least("retention_scheduling_horizon", &retention_scheduling_horizon, 1, 900),
	k_int("additional_freshness_latency", &additional_freshness_latency, 15),
	k_mask("retained_host_attribute_mask", &retained_host_attribute_mask, 0),
	k_mask("retained_service_attribute_mask", &retained_service_attribute_mask, 0),
	k_mask("retained_process_host_attribute_mask", &retained_process_host_attribute_mask, 0),
	k_mask("retained_process_service_attribute_mask", &retained_process_service_attribute_mask, 0),
	k_mask("retained_contact_host_attribute_mask", &retained_contact_host_attribute_mask, 0),
	k_mask("retained_contact_service_attribute_mask", &retained_contact_service_attribute_mask, 0),
	k_strict("obsess_over_services", &obsess_over_services, FALSE),
	k_strict("obsess_over_hosts", &obsess_over_hosts, FALSE),
	k_strict("translate_passive_host_checks", &translate_passive_host_checks, FALSE),
	k_flag("passive_host_checks_are_soft", &passive_host_checks_are_soft, FALSE),
	k_at_least("service_check_timeout", &service_check_timeout, 1, 60),
	k_special("service_check_timeout_state", apply_timeout_state),
	k_at_least("host_check_timeout", &host_check_timeout, 1, 30),
	k_at_least("event_handler_timeout", &event_handler_timeout, 1, 30),
	k_at_least("notification_timeout", &notification_timeout, 1, 30),
	k_at_least("ocsp_timeout", &ocsp_timeout, 1, 15),
	k_at_least("ochp_timeout", &ochp_timeout, 1, 15),
	k_strict("use_aggressive_host_checking", &use_aggressive_host_checking, FALSE)
		.also("use_agressive_host_checking"),
	k_mask("cached_host_check_horizon", &cached_host_check_horizon, 15),
	k_flag("enable_predictive_host_dependency_checks", &enable_predictive_host_dependency_checks, TRUE),
	k_mask("cached_service_check_horizon", &cached_service_check_horizon, 15),
	k_flag("enable_predictive_service_dependency_checks", &enable_predictive_service_dependency_checks, TRUE),
	k_strict("soft_state_dependencies", &soft_state_dependencies, FALSE),
	k_obsolete("log_rotation_method", "Logs are rotated by logrotate(8) - check your configuration"),
	k_path_limited("log_archive_path", &log_archive_path, "Log archive path too long",
		       get_default_log_archive_path),
	k_flag("enable_event_handlers", &enable_event_handlers, TRUE),
	k_flag("enable_notifications", &enable_notifications, TRUE),
	k_flag("execute_service_checks", &execute_service_checks, TRUE),
	k_flag("accept_passive_service_checks", &accept_passive_service_checks, TRUE),
	k_flag("execute_host_checks", &execute_host_checks, TRUE),
	k_flag("accept_passive_host_checks", &accept_passive_host_checks, TRUE).start(),
	k_obsolete("service_inter_check_delay_method", "Service checks are delayed sanely - check your configuration"),
	k_obsolete("max_service_check_spread", "Service checks are delayed sanely - check your configuration"),
	k_obsolete("host_inter_check_delay_method", "Host checks are delayed sanely - check your configuration"),
	k_obsolete("max_host_check_spread", "Host checks are delayed sanely - check your configuration"),
	k_obsolete("service_interleave_factor", "Service checks are delayed sanely - check your configuration"),
	k_at_least("max_concurrent_checks", &max_parallel_service_checks, 0, 0),
	k_at_least("check_result_reaper_frequency", &check_reaper_interval, 1, 10).also("service_reaper_frequency"),
	k_at_least("max_check_result_reaper_time", &max_check_reaper_time, 1, 30),
	k_obsolete("sleep_time", nullptr),
	k_at_least("interval_length", &interval_length, 1, 60),
	k_strict("check_external_commands", &check_external_commands, TRUE),
	k_obsolete("command_check_interval", "Commands are always handled on arrival"),
	k_strict("check_for_orphaned_services", &check_orphaned_services, TRUE),
	k_strict("check_for_orphaned_hosts", &check_orphaned_hosts, TRUE),
	k_strict("check_service_freshness", &check_service_freshness, TRUE),
	k_strict("check_host_freshness", &check_host_freshness, FALSE),
	k_at_least("service_freshness_check_interval", &service_freshness_check_interval, 1, 60)
		.also("freshness_check_interval"),
	k_at_least("host_freshness_check_interval", &host_freshness_check_interval, 1, 60),
	k_obsolete("auto_reschedule_checks", "Auto-rescheduling has been removed"),
	k_obsolete("auto_rescheduling_interval", "Auto-rescheduling has been removed"),
	k_obsolete("auto_rescheduling_window", "Auto-rescheduling has been removed"),
	k_above("status_update_interval", &status_update_interval, 1, 60),
	k_above("time_change_threshold", &time_change_threshold, 5, 900),
	k_flag("process_performance_data", &process_performance_data, FALSE),
	k_flag("enable_flap_detection", &enable_flap_detection, FALSE),
	k_obsolete("enable_failure_prediction", nullptr),
	k_percent("low_service_flap_threshold", &low_service_flap_threshold, false, 20.0),
	k_percent("high_service_flap_threshold", &high_service_flap_threshold, true, 30.0),
	k_percent("low_host_flap_threshold", &low_host_flap_threshold, false, 20.0),
	k_percent("high_host_flap_threshold", &high_host_flap_threshold, true, 30.0),
	k_special("date_format", apply_date_format),
	k_text("use_timezone", &use_timezone, no_text),
	k_special("event_broker_options", apply_broker_options),
	k_text("illegal_object_name_chars", &illegal_object_chars, no_text),
	k_text("illegal_macro_output_chars", &illegal_output_chars, no_text),
	k_special("broker_module", apply_broker_module),
	k_flag("use_regexp_matching", &use_regexp_matches, FALSE),
	k_flag("use_true_regexp_matching", &use_true_regexp_matching, FALSE),
	k_strict("daemon_dumps_core", &daemon_dumps_core, TRUE).start(),
	k_strict("use_large_installation_tweaks", &use_large_installation_tweaks, FALSE)
		.with_text("Illegal value for use_large_installation_tweaks "),
	k_flag("enable_environment_macros", &enable_environment_macros, FALSE),
	k_flag("free_child_process_memory", &free_child_process_memory, FALSE),
	k_flag("child_processes_fork_twice", &child_processes_fork_twice, FALSE),
	k_obsolete("enable_embedded_perl", nullptr),
	k_obsolete("use_embedded_perl_implicitly", nullptr),
	k_obsolete("auth_file", nullptr),
	k_obsolete("p1_file", nullptr),
	k_obsolete("external_command_buffer_slots", "All commands are always processed upon arrival"),
	k_obsolete("check_for_updates", "Update checks allow spying and have been removed"),
	k_obsolete("bare_update_check", "Update checks allow spying and have been removed"),
	k_path("status_file", &status_file, no_text).start(),
	k_path("state_retention_file", &retention_file, no_text).start().prefix(),
	k_int("perfdata_timeout", &perfdata_timeout, 0).start(),
	k_text("host_perfdata_command", &host_perfdata_command, no_text).start(),
	k_text("service_perfdata_command", &service_perfdata_command, no_text).start(),
	k_text("host_perfdata_file_template", &host_perfdata_file_template, no_text).start(),
	k_text("service_perfdata_file_template", &service_perfdata_file_template, no_text).start(),
	k_path("host_perfdata_file", &host_perfdata_file, no_text).start(),
	k_path("service_perfdata_file", &service_perfdata_file, no_text).start(),
	k_special("host_perfdata_file_mode", apply_host_perfdata_mode),
	k_special("service_perfdata_file_mode", apply_service_perfdata_mode),
	k_mask("host_perfdata_file_processing_interval", &host_perfdata_file_processing_interval, 0).start(),
	k_mask("service_perfdata_file_processing_interval", &service_perfdata_file_processing_interval, 0).start(),
	k_text("host_perfdata_file_processing_command", &host_perfdata_file_processing_command, no_text).start(),
	k_text("service_perfdata_file_processing_command", &service_perfdata_file_processing_command, no_text).start(),
	k_flag("host_perfdata_process_empty_results", &host_perfdata_process_empty_results, TRUE).start(),
	k_flag("service_perfdata_process_empty_results", &service_perfdata_process_empty_results, TRUE).start(),
	k_special("cfg_file", collect_cfg_file),
	k_special("cfg_dir", collect_cfg_dir),
	k_special("include_file", include_file),
	k_special("include_dir", include_dir),
	k_path("object_cache_file", &object_cache_file, get_default_object_cache_file)
		.prefix()
		.mirror(CONFIG_MACRO_OBJECTCACHEFILE),
	k_path("precached_object_file", &object_precache_file, get_default_precached_object_file).prefix(),
	k_flag("allow_empty_hostgroup_assignment", &allow_empty_hostgroup_assignment, 2).start(),
};

// Walks the table from the top; case matters, and the first row whose key or alias matches wins.
const key_entry *find_key(const char *key) {
	for (const key_entry &e : key_table)
		if (!strcmp(e.key, key) || (e.alias && !strcmp(e.alias, key)))
			return &e;
	return nullptr;
}

// Puts one setting back to its table default. Defaults are stored directly and do not pass the
// range checks of apply_rule.
void reset_entry(const key_entry &e) {
	if (e.start_value || !e.resettable)
		return;
	switch (e.kind) {
	case rule::strict:
	case rule::flag:
	case rule::integer:
	case rule::int_above:
	case rule::int_at_least: *(int *)e.target = (int)e.default_number; break;
	case rule::mask: *(unsigned long *)e.target = (unsigned long)e.default_number; break;
	case rule::real_range: *(double *)e.target = e.default_number; break;
	case rule::path:
	case rule::path_limited:
	// The default text is copied, since the setting owns its text and a later change frees it.
	case rule::text: replace_text((char **)e.target, e.default_text ? e.default_text() : nullptr); break;
	case rule::obsolete:
	case rule::special: break;
	}
}

/* ---------- one line, one file ---------- */

/* Applies one stripped, non-empty, non-comment line; false stops the file. */
bool apply_line(file_reader &r, char *line) {
	// The first "=" separates key and value, so the value may contain more of them, as in
	// "broker_module=mod.so a=1".
	char *eq = strchr(line, '=');
	if (!eq) {
		set_error(r, "NULL value");
		return false;
	}
	*eq = '\0';
	char *key = line;
	char *value = eq + 1;
	// The line was stripped as a whole before, so these calls remove the blanks around the "=".
	strip(key);
	strip(value);
	if (!*value) {
		set_error(r, "NULL value");
		return false;
	}
	const key_entry *e = find_key(key);
	// The "=" must sit exactly at the key's length. "object_cache_file" has 17 characters, so in
	// "object_cache_file =/x" the "=" is at offset 18 and the key is treated as unknown.
	if (e && e->line_prefix && eq != line + strlen(e->key))
		e = nullptr;  // such keys count only when written right against the "="
	if (!e) {
		// An unknown key that begins with "x" is skipped without an error, but only after the
		// tests above: it still needs an "=" and a value.
		if (line[0] == 'x')
			return true;
		set_error(r, "UNKNOWN VARIABLE");
		return false;
	}
	if (e->kind == rule::special)
		return e->handler(r, *e, value);
	if (!apply_rule(r, *e, value))
		return false;
	// The handler of an ordinary key runs only after its rule has accepted and stored the value.
	return e->handler ? e->handler(r, *e, value) : true;
}

void log_deprecations() {
	// The queue was filled from the front, so the newest warning is logged first.
	for (objectlist *o = deprecated; o; o = o->next)
		sl_log(NSLOG_CONFIG_WARNING, "%s", (const char *)o->object_ptr);
	list_free(&deprecated, true);
}

// Reads one main-configuration file to its end or to the first bad line, and calls itself through
// include_file and include_dir. Settings applied before an error stay in force.
int read_one_config_file(const char *path, struct zurize_macros *mac) {
	mmapfile *file = mmap_fopen(path);
	if (!file) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Cannot open main configuration file '%s' for reading!", path);
		return ERROR;
	}
	file_reader r;
	r.path = path;
	r.file = file;
	r.mac = mac;
	reading_depth++;
	while (char *line = mmap_fgets_multiline(file)) {
		strip(line);
		// The order of the tests matters: apply_line relies on a line that is neither empty nor a
		// comment.
		bool go_on = !*line || line[0] == '#' || apply_line(r, line);
		free(line);
		if (!go_on)
			break;
	}
	reading_depth--;
	int result = OK;
	if (r.has_error || r.failed) {
		// A line that stopped the file names itself; otherwise a failed resource file is
		// named by its directive's line, not by the file's last one.
		int line = (int)file->current_line;
		// Stays "NULL" when only an include or the load control options failed; the line is then
		// where reading ended.
		const char *reason = "NULL";
		if (r.has_error) {
			reason = r.error.c_str();
		} else if (r.failed_line) {
			line = r.failed_line;
			reason = r.failed_reason.c_str();
		}
		sl_log(NSLOG_CONFIG_ERROR, "Error in configuration file '%s' - Line %d (%s)", path, line, reason);
		result = ERROR;
	} else {
		// Only a file read without failure logs the queue. The queue is shared, so an include that
		// succeeds also logs warnings queued so far by the file around it.
		log_deprecations();
	}
	mmap_fclose(file);
	return result;
}

/* ---------- post-processing ---------- */

void set_macro(int code, const char *value) {
	if (config_handover.set_macro)
		config_handover.set_macro(code, value);
}

// Picks the directory in the order setting, TMPDIR, TMP, "/tmp", then checks that it can be
// opened.
int settle_temp_path() {
	if (!temp_path) {
		const char *env = getenv("TMPDIR");
		if (!env)
			env = getenv("TMP");
		temp_path = sl_strdup(env ? env : "/tmp");
	}
	size_t len = strlen(temp_path);
	// Removes one trailing slash and shortens len with it, so the limit below is measured on the
	// final text; "/" itself is kept.
	if (len > 1 && temp_path[len - 1] == '/')
		temp_path[--len] = '\0';
	if (len > MAX_CONFIG_PATH_LENGTH) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: temp_path is too long\n");
		return ERROR;
	}
	DIR *dir = opendir(temp_path);
	if (!dir) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: temp_path '%s' is not a valid directory\n", temp_path);
		return ERROR;
	}
	closedir(dir);
	return OK;
}

// Makes temp_file absolute. Must run after settle_temp_path, which provides the base: with
// temp_path "/tmp", "a.tmp" becomes "/tmp/a.tmp". A name that begins with a dot is resolved
// against the configuration directory instead, and an absolute one is kept.
int settle_temp_file() {
	char *resolved;
	if (!temp_file)
		resolved = nspath_absolute("zurize.tmp", temp_path);
	else if (temp_file[0] == '.')
		resolved = nspath_absolute(temp_file, config_file_dir);
	else if (temp_file[0] != '/')
		resolved = nspath_absolute(temp_file, temp_path);
	else
		resolved = sl_strdup(temp_file);
	// If no path could be built, the old text stays in place and goes through the length check
	// below.
	if (resolved) {
		free(temp_file);
		temp_file = resolved;
	}
	if (!temp_file || strlen(temp_file) > MAX_CONFIG_PATH_LENGTH) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Temp file '%s' is too long\n", temp_file ? temp_file : "");
		return ERROR;
	}
	return OK;
}

int post_process(const char *main_config_file) {
	// The || keeps the order and skips the file when the directory has already failed.
	if (settle_temp_path() != OK || settle_temp_file() != OK)
		return ERROR;
	set_macro(CONFIG_MACRO_TEMPFILE, temp_file);
	set_macro(CONFIG_MACRO_TEMPPATH, temp_path);
	if (use_timezone) {
		// tzset makes the C library read TZ again; without it local times could keep using the
		// former zone.
		config_handover.set_environment_var("TZ", use_timezone, 1);
		tzset();
	}
	if (log_file)
		strip(log_file);
	if (!log_file || !*log_file) {
		// With no log file there is nowhere to log this, so it goes to standard output, but not in
		// daemon mode.
		if (!daemon_mode)
			printf("Error: Log file is not specified anywhere in main config file '%s'!\n",
			       main_config_file);
		return ERROR;
	}
	return OK;
}

}  // namespace

extern "C" {

const char *get_default_config_file(void) { return "/usr/local/etc/sentrel/sentrel.cfg"; }
const char *get_default_lock_file(void) { return "/usr/local/var/cache/sentrel/sentrel.pid"; }
const char *get_default_object_cache_file(void) { return "/usr/local/var/objects.cache"; }
const char *get_default_precached_object_file(void) { return "/usr/local/var/objects.precache"; }

// Only queues the text, so that warnings come out together once a file has been read. A null note
// adds neither the text nor the blank before it: "Warning: sleep_time is deprecated and will be
// removed."
void obsoleted_warning(const char *key, const char *note) {
	char *text = nullptr;
	sl_asprintf(&text, "Warning: %s is deprecated and will be removed.%s%s\n", key, note ? " " : "",
		    note ? note : "");
	list_prepend(&deprecated, text);
}

// Prepares for a fresh read: the table defaults first, then by hand what the table cannot reset,
// namely special keys, the obsolete log_rotation_method and state that has no key. Rows marked as
// start values are left as they are.
int reset_variables(void) {
	for (const key_entry &e : key_table)
		reset_entry(e);
	// cfg_file and cfg_dir start empty too, or a second start would read every file twice.
	list_free(&objcfg_files, true);
	list_free(&objcfg_dirs, true);
	logging_options = NSLOG_ALL_NAMED_TYPES;
	syslog_options = NSLOG_ALL_NAMED_TYPES;
	log_rotation_method = 0;
	last_log_rotation = 0;
	date_format = DATE_FORMAT_US;
	event_broker_options = 0;
	// Its key is a special one, so the table walk above passes it by.
	replace_text(&check_result_path, get_default_check_result_path());
	global_host_event_handler_ptr = nullptr;
	global_service_event_handler_ptr = nullptr;
	ocsp_command_ptr = nullptr;
	ochp_command_ptr = nullptr;
	// Tests the address and not the value: it is null when the module that owns the variable is
	// not linked in, and the assignment would then write to address 0.
	if (&modified_host_process_attributes)
		modified_host_process_attributes = 0;
	if (&modified_service_process_attributes)
		modified_service_process_attributes = 0;
	if (&currently_running_service_checks)
		currently_running_service_checks = 0;
	if (&next_comment_id)
		next_comment_id = 0;
	if (&next_downtime_id)
		next_downtime_id = 0;
	// Event and notification ids start at 1, while comment and downtime ids start at 0.
	if (&next_event_id)
		next_event_id = 1;
	if (&next_notification_id)
		next_notification_id = 1;
	if (config_handover.init_macros)
		config_handover.init_macros();
	// Files created from now on are not writable for group and others, whatever mask the process
	// inherited.
	umask(022);
	return OK;
}

int read_config_file(const char *main_config_file, struct zurize_macros *mac) {
	return read_one_config_file(main_config_file, mac);
}

// The complete read: the main file with its includes, then the settings that depend on others,
// then the debug log. Callers get OK only if both reading and post-processing succeeded.
int read_main_config_file(const char *main_config_file) {
	char *stripped = sl_strdup(main_config_file);
	strip(stripped);
	// Set before reading starts, from a stripped copy; the file itself is opened under the name as
	// given.
	set_macro(CONFIG_MACRO_MAINCONFIGFILE, stripped);
	free(stripped);

	// get_global_macros is weak as well, so it is called only if it is linked in; otherwise the
	// readers pass on null.
	int result = read_config_file(main_config_file, get_global_macros ? get_global_macros() : nullptr);
	// Emptied after each read; otherwise a second read would refuse its includes as repeated.
	list_free(&maincfg_files, true);
	list_free(&maincfg_dirs, true);
	// Runs after a failed read too, so the temporary paths and the time zone are settled for a
	// caller that goes on.
	int settled = post_process(main_config_file);
	// The debug log is opened here, once its settings are read, whoever runs the core, and
	// also after a failed read: a caller may go on with the settings read so far.
	close_debug_log();
	open_debug_log();
	return result == OK && settled == OK ? OK : ERROR;
}

int read_resource_file(const char *resource_file) {
	std::string fault;
	// The fault text is dropped because load_resource_file has already logged it.
	return load_resource_file(resource_file, &fault);
}

}  // extern "C"
