/*
 * perfdata.cc - performance-data commands and files (perfdata.h). The host and service
 * sides are one set of code over a table of their settings and texts.
 *
 * A perfdata_timeout of 0 or less is no limit, for the command jobs and for the processing
 * commands alike.
 */
#include <sentrel/perfdata.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <initializer_list>
#include <type_traits>

#include <sentrel/clock.h>
#include <sentrel/configuration.h>
#include <sentrel/events.h>
#include <sentrel/logging.h>
#include <sentrel/macros.h>
#include <sentrel/objects.h>
#include <sentrel/process.h>
#include <sentrel/shared.h>
#include <sentrel/sl_alloc.h>
#include <sentrel/workers.h>

namespace {

// The tabs are real characters here, so the later escape conversion finds nothing to change in the
// defaults. The array is constant, which is why it is duplicated before it becomes the current
// template.
const char default_host_template[] =
	"[HOSTPERFDATA]\t$TIMET$\t$HOSTNAME$\t$HOSTEXECUTIONTIME$\t$HOSTOUTPUT$\t$HOSTPERFDATA$";
const char default_service_template[] = "[SERVICEPERFDATA]\t$TIMET$\t$HOSTNAME$\t$SERVICEDESC$\t"
					"$SERVICEEXECUTIONTIME$\t$SERVICELATENCY$\t$SERVICEOUTPUT$\t$SERVICEPERFDATA$";

/* One side's settings (owned by the configuration), resolved commands and open file. */
struct side {
	const char *word; /* "host" or "service" */
	// These point at the configuration's own variables, not at copies. A setting is therefore read
	// afresh at each use, and freeing or nulling one through here changes the configuration
	// itself.
	char **command, **file, **file_template, **processing_command;
	int *pipe_mode, *append, *process_empty;
	unsigned long *processing_interval;
	// Index into the global macros' x array, where the path of this side's file is published.
	int macro_file;
	const char *default_template;
	const char *missing_command, *missing_processing_command, *open_warning, *timeout_warning;
	const char *raw_command, *processed_command, *raw_file, *processed_file, *raw_processing, *processed_processing;
	// Null until initialization resolves the command text, and null again after cleanup. A null
	// pointer means that step is skipped without an error.
	struct command *command_ptr = nullptr, *processing_command_ptr = nullptr;
	FILE *fp = nullptr;
	// Used in pipe mode only, where it is the same descriptor that fp wraps. For a plain file it
	// stays -1.
	int fd = -1;
};

side host_side = {
	"host",
	&host_perfdata_command,
	&host_perfdata_file,
	&host_perfdata_file_template,
	&host_perfdata_file_processing_command,
	&host_perfdata_file_pipe,
	&host_perfdata_file_append,
	&host_perfdata_process_empty_results,
	&host_perfdata_file_processing_interval,
	MACRO_HOSTPERFDATAFILE,
	default_host_template,
	"Warning: Host performance command '%s' was not found - host performance data will not be processed!\n",
	"Warning: Host performance file processing command '%s' was not found - host performance data file will not be "
	"processed!\n",
	"Warning: File '%s' could not be opened - host performance data will not be written to file!\n",
	"Warning: Host performance data file processing command '%s' timed out after %d seconds\n",
	"Raw host performance data command line: %s\n",
	"Processed host performance data command line: %s\n",
	"Raw host performance file output: %s\n",
	"Processed host performance data file output: %s\n",
	"Raw host performance data file processing command line: %s\n",
	"Processed host performance data file processing command line: %s\n"};

side service_side = {
	"service",
	&service_perfdata_command,
	&service_perfdata_file,
	&service_perfdata_file_template,
	&service_perfdata_file_processing_command,
	&service_perfdata_file_pipe,
	&service_perfdata_file_append,
	&service_perfdata_process_empty_results,
	&service_perfdata_file_processing_interval,
	MACRO_SERVICEPERFDATAFILE,
	default_service_template,
	"Warning: Service performance command '%s' was not found - service performance data will not be processed!\n",
	"Warning: Service performance file processing command '%s' was not found - service performance data file will "
	"not be processed!\n",
	"Warning: File '%s' could not be opened - service performance data will not be written to file!\n",
	"Warning: Service performance data file processing command '%s' timed out after %d seconds\n",
	"Raw service performance data command line: %s\n",
	"Processed service performance data command line: %s\n",
	"Raw service performance data file output: %s\n",
	"Processed service performance data file output: %s\n",
	"Raw service performance data file processing command line: %s\n",
	"Processed service performance data file processing command line: %s\n"};

// Folds negative settings into 0, the one value passed on for no limit: -5 gives 0, 30 gives 30.
int no_limit_timeout() { return perfdata_timeout > 0 ? perfdata_timeout : 0; }

// With no path configured this is a success that leaves fp null, and write_line then skips the
// side.
int open_file(side &s) {
	if (!*s.file)
		return OK;
	// Opening a FIFO read-write lets the open succeed on Linux with no reader present, and
	// non-blocking mode keeps a full pipe from stalling the caller.
	if (*s.pipe_mode == TRUE) {
		/* The host pipe is created as a plain file when missing; the service pipe must exist.
		 * Appending either way, so nothing already in a file it names is overwritten. */
		int flags = O_RDWR | O_NONBLOCK | O_APPEND | O_CLOEXEC;
		if (&s == &host_side)
			flags |= O_CREAT;
		s.fd = open(*s.file, flags, 0644);
		s.fp = s.fd >= 0 ? fdopen(s.fd, "w") : nullptr;
		// If fdopen fails the descriptor still belongs to this code, so it is closed here rather
		// than leaked.
		if (!s.fp && s.fd >= 0) {
			close(s.fd);
			s.fd = -1;
		}
	} else {
		// The 'e' sets close-on-exec, matching O_CLOEXEC above, so that programs started later do
		// not inherit the file.
		s.fp = fopen(*s.file, *s.append == TRUE ? "ae" : "we");
	}
	if (!s.fp) {
		sl_log(NSLOG_RUNTIME_WARNING, s.open_warning, *s.file);
		return ERROR;
	}
	return OK;
}

// Harmless to call twice, since both handles are reset once closed. The fclose also flushes
// buffered output.
int close_file(side &s) {
	if (s.fp) {
		fclose(s.fp); /* closes the pipe's descriptor too */
		s.fp = nullptr;
		s.fd = -1;
	}
	if (s.fd >= 0) {
		close(s.fd);
		s.fd = -1;
	}
	return OK;
}

/* The command text up to its first '!' names the command object; a missing one is switched
 * off with its warning. */
command *resolve(char **text, const char *warning) {
	// The text is logged before it is freed. Nulling it through the double pointer clears the
	// setting, so later checks of the text see it as unset and cleanup frees nothing twice.
	if (!*text)
		return nullptr;
	command *cmd = find_bang_command(*text);
	if (!cmd) {
		sl_log(NSLOG_RUNTIME_WARNING, warning, *text);
		free(*text);
		*text = nullptr;
	}
	return cmd;
}

// The job runner takes a completion callback, but nothing here depends on how the command ended.
void ignore_result(struct wproc_result *, void *, int) {}

// The caller must already have filled mac with the object's macros. The command line is built in
// two passes: first the raw line from the command object and its text, then macro expansion of
// that line.
int run_command(side &s, zurize_macros *mac) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "run_%s_performance_data_command()\n", s.word);
	if (!s.command_ptr || !*s.command)
		return OK;
	char *raw = nullptr, *processed = nullptr;
	// Macro values end up in a command line, so they are stripped and escaped. write_line passes 0
	// instead, because its text goes to a file.
	const int options = STRIP_ILLEGAL_MACRO_CHARS | ESCAPE_MACRO_CHARS;
	get_raw_command_line_r(mac, s.command_ptr, *s.command, &raw, options);
	if (!raw)
		return ERROR;
	log_debug_info(DEBUGL_PERFDATA, 2, s.raw_command, raw);
	process_macros_r(mac, raw, &processed, options);
	free(raw);
	if (!processed)
		return ERROR;
	log_debug_info(DEBUGL_PERFDATA, 2, s.processed_command, processed);
	int result = wproc_run_callback(processed, no_limit_timeout(), ignore_result, nullptr, mac);
	free(processed);
	return result;
}

// Expands the template with the macros already in mac and appends a newline. A closed file or a
// missing template counts as success.
int write_line(side &s, zurize_macros *mac) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "update_%s_performance_data_file()\n", s.word);
	if (!s.fp || !*s.file_template)
		return OK;
	log_debug_info(DEBUGL_PERFDATA, 2, s.raw_file, *s.file_template);
	char *processed = nullptr;
	process_macros_r(mac, *s.file_template, &processed, 0);
	if (!processed)
		return OK;
	log_debug_info(DEBUGL_PERFDATA, 2, s.processed_file, processed);
	fputs(processed, s.fp);
	fputc('\n', s.fp);
	// Flushing per line means a reader of the file or pipe sees each result at once instead of
	// when the stdio buffer fills.
	fflush(s.fp);
	free(processed);
	return OK;
}

template <class T> int update(side &s, T *obj, const char *perf_data) {
	// Unless empty results are wanted, objects without performance data stop here, as does a side
	// with neither a usable file nor a command. This spares the macro work below; one usable
	// output is enough to go on.
	if (*s.process_empty != TRUE) {
		if (!perf_data || !*perf_data)
			return OK;
		if ((!s.fp || !*s.file_template) && !s.command_ptr)
			return OK;
	}
	zurize_macros mac;
	memset(&mac, 0, sizeof mac);
	// A service needs its host's macros as well: the default service template uses $HOSTNAME$
	// beside $SERVICEDESC$.
	if constexpr (std::is_same_v<T, service>) {
		grab_host_macros_r(&mac, obj->host_ptr);
		grab_service_macros_r(&mac, obj);
	} else {
		grab_host_macros_r(&mac, obj);
	}
	// The command goes first and its argument macros are cleared before the file line is expanded.
	// Both results are ignored, so a failed command does not prevent the line from being written.
	run_command(s, &mac);
	clear_argv_macros_r(&mac);
	write_line(s, &mac);
	clear_volatile_macros_r(&mac);
	return OK;
}

int process_file(side &s) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "process_%s_perfdata_file()\n", s.word);
	if (!s.processing_command_ptr || !*s.processing_command)
		return OK;
	// The processing command belongs to no single host or service, so it starts from an empty
	// macro set. Each exit after this point must clear that set.
	zurize_macros mac;
	memset(&mac, 0, sizeof mac);
	const int options = STRIP_ILLEGAL_MACRO_CHARS | ESCAPE_MACRO_CHARS;
	char *raw = nullptr, *processed = nullptr;
	get_raw_command_line_r(&mac, s.processing_command_ptr, *s.processing_command, &raw, options);
	if (!raw) {
		clear_volatile_macros_r(&mac);
		return ERROR;
	}
	log_debug_info(DEBUGL_PERFDATA, 2, s.raw_processing, raw);
	process_macros_r(&mac, raw, &processed, options);
	free(raw);
	if (!processed) {
		clear_volatile_macros_r(&mac);
		return ERROR;
	}
	log_debug_info(DEBUGL_PERFDATA, 2, s.processed_processing, processed);
	// Closing first flushes all lines and lets the command move or consume the file without this
	// process still writing to the old one. Reopening by path then picks up whatever is there, or
	// creates a plain file anew. With append off, the reopen truncates it. The reopen also retries
	// a file that could not be opened earlier.
	close_file(s);
	int early_timeout = FALSE;
	double exectime = 0;
	my_system_r(&mac, processed, no_limit_timeout(), &early_timeout, &exectime, nullptr, 0);
	open_file(s);
	clear_volatile_macros_r(&mac);
	// The warning prints the processed line, so it must come before the free.
	if (early_timeout == TRUE)
		sl_log(NSLOG_RUNTIME_WARNING, s.timeout_warning, processed, perfdata_timeout);
	free(processed);
	return OK;
}

// Adapters giving the processing calls the void * signature the event scheduler is handed.
void process_host_file_event(void *) { xpddefault_process_host_perfdata_file(); }
void process_service_file_event(void *) { xpddefault_process_service_perfdata_file(); }

void set_file_macro(side &s) {
	zurize_macros *mac = get_global_macros();
	// The old value is freed first, so repeated initialization does not leak. strip then edits
	// only the duplicate, leaving the configured path as open_file uses it.
	free(mac->x[s.macro_file]);
	mac->x[s.macro_file] = nullptr;
	if (*s.file) {
		mac->x[s.macro_file] = sl_strdup(*s.file);
		strip(mac->x[s.macro_file]);
	}
}

}  // namespace

extern "C" {

// Converts in place, so the buffer must be writable. Each escape shrinks two characters to one, so
// w never overtakes r: the four characters a\tb become a, tab, b.
void xpddefault_preprocess_file_templates(char *tmpl) {
	if (!tmpl)
		return;
	char *w = tmpl;
	for (const char *r = tmpl; *r; r++) {
		// Other backslashes are copied unchanged, including one at the end, where r[1] is the
		// terminator. Two backslashes before a t give a backslash and a tab.
		if (*r == '\\' && (r[1] == 't' || r[1] == 'r' || r[1] == 'n')) {
			*w++ = r[1] == 't' ? '\t' : r[1] == 'r' ? '\r' : '\n';
			r++;
		} else {
			*w++ = *r;
		}
	}
	*w = '\0';
}

int xpddefault_open_host_perfdata_file(void) { return open_file(host_side); }
int xpddefault_open_service_perfdata_file(void) { return open_file(service_side); }
int xpddefault_close_host_perfdata_file(void) { return close_file(host_side); }
int xpddefault_close_service_perfdata_file(void) { return close_file(service_side); }
int xpddefault_process_host_perfdata_file(void) { return process_file(host_side); }
int xpddefault_process_service_perfdata_file(void) { return process_file(service_side); }

// The host is only checked for null; the macros used are those already in mac.
int xpddefault_run_host_performance_data_command(zurize_macros *mac, host *hst) {
	return hst ? run_command(host_side, mac) : ERROR;
}
int xpddefault_run_service_performance_data_command(zurize_macros *mac, service *svc) {
	return svc ? run_command(service_side, mac) : ERROR;
}
int xpddefault_update_host_performance_data_file(zurize_macros *mac, host *hst) {
	return hst ? write_line(host_side, mac) : ERROR;
}
int xpddefault_update_service_performance_data_file(zurize_macros *mac, service *svc) {
	return svc ? write_line(service_side, mac) : ERROR;
}
int xpddefault_update_host_performance_data(host *hst) { return hst ? update(host_side, hst, hst->perf_data) : ERROR; }
int xpddefault_update_service_performance_data(service *svc) {
	return svc ? update(service_side, svc, svc->perf_data) : ERROR;
}

int xpddefault_initialize_performance_data(const char *) {
	time_t now = sl_time();
	// Kept in the same order as sides, since one index selects from both.
	void (*processors[2])(void *) = {process_host_file_event, process_service_file_event};
	side *sides[2] = {&host_side, &service_side};
	for (int i = 0; i < 2; i++) {
		side &s = *sides[i];
		s.command_ptr = s.processing_command_ptr = nullptr;
		// A duplicate gives the converter a writable buffer and lets cleanup free the template
		// whether it was configured or defaulted.
		if (!*s.file_template)
			*s.file_template = sl_strdup(s.default_template);
		xpddefault_preprocess_file_templates(*s.file_template);
	}
	// A failed open is logged but does not stop initialization; the commands are still resolved.
	for (side *s : sides)
		open_file(*s);
	for (int i = 0; i < 2; i++) {
		side &s = *sides[i];
		s.command_ptr = resolve(s.command, s.missing_command);
		s.processing_command_ptr = resolve(s.processing_command, s.missing_processing_command);
		// An interval of 0 or an unresolved command schedules nothing. Otherwise, with an interval
		// of 60 and now at 1000, the first run is due at 1060 and repeats every 60 seconds.
		if (*s.processing_interval && s.processing_command_ptr)
			schedule_new_event(EVENT_USER_FUNCTION, TRUE, now + (time_t)*s.processing_interval, TRUE,
					   *s.processing_interval, nullptr, TRUE, (void *)processors[i], nullptr, 0);
		set_file_macro(s);
	}
	return OK;
}

int xpddefault_cleanup_performance_data(void) {
	// Every freed setting is nulled, so a second cleanup does no harm. The command objects are
	// only forgotten, not freed. Closing relies on the handles alone, so the path can go first.
	for (side *s : {&host_side, &service_side}) {
		free(*s->command);
		*s->command = nullptr;
		free(*s->processing_command);
		*s->processing_command = nullptr;
		free(*s->file_template);
		*s->file_template = nullptr;
		free(*s->file);
		*s->file = nullptr;
		s->command_ptr = s->processing_command_ptr = nullptr;
		close_file(*s);
	}
	return OK;
}

int initialize_performance_data(const char *config_file) { return xpddefault_initialize_performance_data(config_file); }
int cleanup_performance_data(void) { return xpddefault_cleanup_performance_data(); }

int update_host_performance_data(struct host *hst) {
	// The global switch and the object's own switch must both be on. The result of the update is
	// dropped, so callers get OK even when it fails.
	if (process_performance_data == FALSE || !hst || hst->process_performance_data == FALSE)
		return OK;
	xpddefault_update_host_performance_data(hst);
	return OK;
}

int update_service_performance_data(struct service *svc) {
	if (process_performance_data == FALSE || !svc || svc->process_performance_data == FALSE)
		return OK;
	xpddefault_update_service_performance_data(svc);
	return OK;
}

}  // extern "C"
