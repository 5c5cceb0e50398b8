/*
 * logging.cc - the core's main log, system log, console output and debug log.
 *
 * One mutex serialises every write to the main and debug log streams, because sl_log is
 * also called from broker modules' own threads. Lines reach broker modules only through
 * log_announce_hook and only on the core's thread: a line written on another thread is
 * queued and announced by log_drain_announcements(), which the main loop calls.
 * Moving the main log aside is left to outside tools; the debug log keeps one ".old"
 * generation of its own.
 */
#include <sentrel/logging.h>

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <sentrel/clock.h>
#include <sentrel/common.h>

extern "C" {

char *log_file = nullptr;
FILE *log_fp = nullptr;
unsigned long logging_options = NSLOG_ALL_NAMED_TYPES;
int use_syslog = TRUE;
unsigned long syslog_options = NSLOG_ALL_NAMED_TYPES;
int log_service_retries = FALSE;
int log_host_retries = FALSE;
int log_initial_states = FALSE;
int log_current_states = TRUE;
int log_notifications = TRUE;
int log_event_handlers = TRUE;
int log_external_commands = TRUE;
int log_passive_checks = TRUE;
time_t last_log_rotation = 0;

char *debug_file = nullptr;
FILE *debug_file_fp = nullptr;
int debug_level = DEBUGL_NONE;
int debug_verbosity = DEBUGV_MORE;
unsigned long max_debug_file_size = 1000000UL;

int verify_config = FALSE;
int test_scheduling = FALSE;
/* Process control owns these two; weak, so its own definitions take their place. */
__attribute__((weak)) int daemon_mode = FALSE;
__attribute__((weak)) int sigrotate = FALSE;

log_announce_fn log_announce_hook = nullptr;

static void syslog_writer(int priority, const char *text) { syslog(priority, "%s", text); }
log_syslog_fn log_syslog_writer = syslog_writer;

}  // extern "C"

namespace {

std::mutex log_lock;  // guards log_fp, debug_file_fp and pending_announcements

struct announcement {
	std::string text;
	unsigned long data_type;
	time_t entry_time;
};
std::deque<announcement> pending_announcements;

const unsigned long warning_types = NSLOG_RUNTIME_WARNING | NSLOG_VERIFICATION_WARNING | NSLOG_CONFIG_WARNING;
const unsigned long error_types = NSLOG_RUNTIME_ERROR | NSLOG_VERIFICATION_ERROR | NSLOG_CONFIG_ERROR;
std::atomic<unsigned long> warnings_seen{0};
std::atomic<unsigned long> errors_seen{0};

// Static initialisation runs on the thread that loads the core.
std::thread::id core_thread = std::this_thread::get_id();

bool logs_suppressed() { return verify_config || test_scheduling; }

FILE *open_log_file_locked() {
	if (log_fp)
		return log_fp;
	if (log_file)
		log_fp = fopen(log_file, "a+e");  // "e": close-on-exec
	if (!log_fp && !daemon_mode)
		printf("Warning: Cannot open log file '%s' for writing\n", log_file ? log_file : "(null)");
	return log_fp;
}

void close_log_file_locked() {
	if (!log_fp)
		return;
	fflush(log_fp);
	fclose(log_fp);
	log_fp = nullptr;
}

int open_debug_log_locked() {
	if (logs_suppressed() || debug_level == DEBUGL_NONE)
		return OK;
	if (debug_file_fp)
		return OK;
	if (!debug_file || !(debug_file_fp = fopen(debug_file, "a+e")))
		return ERROR;
	return OK;
}

void close_debug_log_locked() {
	if (debug_file_fp)
		fclose(debug_file_fp);
	debug_file_fp = nullptr;
}

// Keeps a single old generation: the grown file becomes "<debug_file>.old".
void roll_debug_log_locked() {
	close_debug_log_locked();
	std::string old_name = std::string(debug_file) + ".old";
	unlink(old_name.c_str());
	rename(debug_file, old_name.c_str());
	open_debug_log_locked();
}

void announce(const char *text, unsigned long data_type, time_t entry_time) {
	if (!log_announce_hook)
		return;
	if (std::this_thread::get_id() != core_thread) {
		std::lock_guard<std::mutex> guard(log_lock);
		pending_announcements.push_back({text, data_type, entry_time});
		return;
	}
	log_drain_announcements();
	log_announce_hook(text, data_type, entry_time);
}

// The log's own trim (the shared helpers stand above the log): outer blanks and line ends.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void strip_blanks(char *buffer) {
	size_t len = strlen(buffer);
	while (len > 0 && is_blank(buffer[len - 1]))
		buffer[--len] = '\0';
	size_t lead = 0;
	while (lead < len && is_blank(buffer[lead]))
		lead++;
	if (lead > 0)
		memmove(buffer, buffer + lead, len - lead + 1);
}

void remove_trailing_newlines(char *buffer) {
	size_t len = strlen(buffer);
	while (len > 0 && buffer[len - 1] == '\n')
		buffer[--len] = '\0';
}

void write_to_syslog_then_log(char *buffer, unsigned long data_type, time_t *timestamp) {
	write_to_syslog(buffer, data_type);
	write_to_log(buffer, data_type, timestamp);
}

// Formats into a fresh text; null when formatting fails.
char *format_line(const char *fmt, va_list ap) {
	char *buffer = nullptr;
	if (vasprintf(&buffer, fmt, ap) < 0)
		return nullptr;
	return buffer;
}

void log_with_display(unsigned long data_type, int display, const char *fmt, va_list ap) {
	char *buffer = format_line(fmt, ap);
	if (!buffer)
		return;
	if (*buffer)
		write_to_logs_and_console(buffer, data_type, display);
	free(buffer);
}

void log_state_line(unsigned long data_type, time_t *timestamp, const char *fmt, ...) SL_PRINTF_LIKE(3, 4);
void log_state_line(unsigned long data_type, time_t *timestamp, const char *fmt, ...) {
	va_list ap;
	va_start(ap, fmt);
	char *buffer = format_line(fmt, ap);
	va_end(ap);
	if (!buffer)
		return;
	write_to_syslog_then_log(buffer, data_type, timestamp);
	free(buffer);
}

}  // namespace

extern "C" {

void log_message_tally(unsigned long *warnings, unsigned long *errors) {
	*warnings = warnings_seen;
	*errors = errors_seen;
}

void log_set_core_thread(void) { core_thread = std::this_thread::get_id(); }

void log_drain_announcements(void) {
	std::deque<announcement> batch;
	{
		std::lock_guard<std::mutex> guard(log_lock);
		batch.swap(pending_announcements);
	}
	if (!log_announce_hook)
		return;
	for (const announcement &a : batch)
		log_announce_hook(a.text.c_str(), a.data_type, a.entry_time);
}

void sl_log(unsigned long data_type, const char *fmt, ...) {
	va_list ap;
	va_start(ap, fmt);
	log_with_display(data_type, TRUE, fmt, ap);
	va_end(ap);
}

void logit(int data_type, int display, const char *fmt, ...) {
	va_list ap;
	va_start(ap, fmt);
	log_with_display((unsigned long)data_type, display, fmt, ap);
	va_end(ap);
}

int write_to_logs_and_console(char *buffer, unsigned long data_type, int display) {
	if (!buffer)
		return ERROR;
	remove_trailing_newlines(buffer);
	if (data_type & error_types)
		++errors_seen;
	else if (data_type & warning_types)
		++warnings_seen;
	write_to_log(buffer, data_type, nullptr);  // strips the text in place
	write_to_syslog(buffer, data_type);
	if (display == TRUE && !daemon_mode && !(test_scheduling && data_type == NSLOG_VERIFICATION_WARNING))
		printf("%s\n", buffer);
	return OK;
}

int write_to_all_logs(char *buffer, unsigned long data_type) {
	write_to_syslog(buffer, data_type);
	write_to_log(buffer, data_type, nullptr);
	return OK;
}

int write_to_log(char *buffer, unsigned long data_type, time_t *timestamp) {
	if (!buffer)
		return ERROR;
	if (logs_suppressed() || !(data_type & logging_options))
		return OK;
	time_t entry_time;
	{
		std::lock_guard<std::mutex> guard(log_lock);
		FILE *fp = open_log_file_locked();
		if (!fp)
			return ERROR;
		entry_time = timestamp ? *timestamp : sl_time();
		strip_blanks(buffer);
		fprintf(fp, "[%lu] %s\n", (unsigned long)entry_time, buffer);
		fflush(fp);
	}
	announce(buffer, data_type, entry_time);
	return OK;
}

int write_to_syslog(char *buffer, unsigned long data_type) {
	if (!buffer)
		return ERROR;
	if (logs_suppressed() || !use_syslog || !(data_type & syslog_options))
		return OK;
	log_syslog_writer(LOG_USER | LOG_INFO, buffer);
	return OK;
}

FILE *open_log_file(void) {
	std::lock_guard<std::mutex> guard(log_lock);
	return open_log_file_locked();
}

int close_log_file(void) {
	std::lock_guard<std::mutex> guard(log_lock);
	close_log_file_locked();
	return OK;
}

int fix_log_file_owner(uid_t uid, gid_t gid) {
	std::lock_guard<std::mutex> guard(log_lock);
	// Through the open descriptors, so a path swapped in meanwhile is never chowned.
	if (!open_log_file_locked())
		return -1;
	int log_result = fchown(fileno(log_fp), uid, gid);
	if (open_debug_log_locked() != OK)
		return -1;
	int debug_result = 0;
	if (debug_file_fp)
		debug_result = fchown(fileno(debug_file_fp), uid, gid);
	return log_result < debug_result ? log_result : debug_result;
}

int write_log_file_info(time_t *timestamp) {
	log_state_line(NSLOG_PROCESS_INFO, timestamp, "LOG VERSION: %s\n", "2.0");
	return OK;
}

int open_debug_log(void) {
	std::lock_guard<std::mutex> guard(log_lock);
	return open_debug_log_locked();
}

int close_debug_log(void) {
	std::lock_guard<std::mutex> guard(log_lock);
	close_debug_log_locked();
	return OK;
}

int(log_debug_info)(int level, int verbosity, const char *fmt, ...) {
	// The level test comes first, so a disabled debug call costs one comparison.
	if (!(debug_level == DEBUGL_ALL || (level & debug_level)))
		return OK;
	if (verbosity > debug_verbosity)
		return OK;
	std::lock_guard<std::mutex> guard(log_lock);
	if (!debug_file_fp)
		return ERROR;
	struct timeval now;
	sl_gettimeofday(&now);
	fprintf(debug_file_fp, "[%ld.%06ld] [%03d.%d] [pid=%lu] ", (long)now.tv_sec, (long)now.tv_usec, level,
		verbosity, (unsigned long)getpid());
	va_list ap;
	va_start(ap, fmt);
	vfprintf(debug_file_fp, fmt, ap);
	va_end(ap);
	fflush(debug_file_fp);
	if (max_debug_file_size && (unsigned long)ftell(debug_file_fp) > max_debug_file_size)
		roll_debug_log_locked();
	return OK;
}

}  // extern "C"
