/*
 * check_spool.cc - the check-result spool directory: result files dropped by other programs,
 * read by the check reaper.
 *
 * A result file is "c" plus six characters; it is complete once a marker of the same name plus
 * ".ok" exists. Each file holds key=value lines, one result per block, blocks separated by an
 * empty line. Every file read is deleted with its marker; files older than
 * max_check_result_file_age are deleted unread.
 */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <sentrel/checks.h>
#include <sentrel/clock.h>
#include <sentrel/common.h>
#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/shared.h>
#include <sentrel/sl_alloc.h>

#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <sentrel/checks.h>
#include <sentrel/process.h>
#include <sentrel/workers.h>
#include <sentrel/flapping.h>
#include <sentrel/notifications.h>
#include <sentrel/perfdata.h>
#include <sentrel/sehandlers.h>
#include <sentrel/statusdata.h>

namespace {

constexpr size_t kResultNameLength = 7;

void start_spooled_result(check_result *cr, char *fname) {
	init_check_result(cr);
	cr->engine = &zurize_spool_check_engine;
	cr->output_file = fname;
}

void finish_spooled_result(check_result *cr) {
	if (cr->host_name && cr->output)
		process_check_result(cr);
	free_check_result(cr);
}

int decimal(const char *v) { return (int)strtol(v, nullptr, 10); }

// "seconds.microseconds", both decimal (zero-padded microseconds are not octal).
void parse_timeval(const char *v, struct timeval *tv) {
	char *end = nullptr;
	unsigned long sec = strtoul(v, &end, 10);
	if (end == v || *end != '.')
		return;
	const char *usec_text = end + 1;
	unsigned long usec = strtoul(usec_text, &end, 10);
	if (end == usec_text)
		return;
	tv->tv_sec = (time_t)sec;
	tv->tv_usec = (suseconds_t)usec;
}

void replace_text(char **slot, const char *v) {
	free(*slot);
	*slot = sl_strdup(v);
}

// Applies one key; false when the file is too old to be read further.
bool apply_key(check_result *cr, const char *key, const char *value, time_t now) {
	if (!strcmp(key, "file_time")) {
		if (max_check_result_file_age > 0) {
			long long file_time = (long long)strtoul(value, nullptr, 0);
			// A file stamped ahead of this clock is not old.
			if ((long long)now - file_time > (long long)max_check_result_file_age)
				return false;
		}
	} else if (!strcmp(key, "host_name")) {
		replace_text(&cr->host_name, value);
	} else if (!strcmp(key, "service_description")) {
		replace_text(&cr->service_description, value);
		cr->object_check_type = SERVICE_CHECK;
	} else if (!strcmp(key, "check_type")) {
		cr->check_type = decimal(value);
	} else if (!strcmp(key, "check_options")) {
		cr->check_options = decimal(value);
	} else if (!strcmp(key, "scheduled_check")) {
		cr->scheduled_check = decimal(value);
	} else if (!strcmp(key, "reschedule_check")) {
		cr->reschedule_check = decimal(value);
	} else if (!strcmp(key, "latency")) {
		cr->latency = strtod(value, nullptr);
	} else if (!strcmp(key, "start_time")) {
		parse_timeval(value, &cr->start_time);
	} else if (!strcmp(key, "finish_time")) {
		parse_timeval(value, &cr->finish_time);
	} else if (!strcmp(key, "early_timeout")) {
		cr->early_timeout = decimal(value);
	} else if (!strcmp(key, "exited_ok")) {
		cr->exited_ok = decimal(value);
	} else if (!strcmp(key, "return_code")) {
		cr->return_code = decimal(value);
	} else if (!strcmp(key, "output")) {
		replace_text(&cr->output, value);
	}
	return true;
}

}  // namespace

extern "C" {

int reap_check_results(void) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "reap_check_results() start\n");
	log_debug_info(DEBUGL_CHECKS, 0, "Starting to reap check results.\n");
	int reaped = process_check_result_queue(check_result_path);
	log_debug_info(DEBUGL_CHECKS, 0, "Finished reaping %d check results\n", reaped);
	log_debug_info(DEBUGL_FUNCTIONS, 0, "reap_check_results() end\n");
	return OK;
}

int process_check_result_queue(char *dirname) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "process_check_result_queue()\n");
	if (!dirname) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: No check result queue directory specified.\n");
		return ERROR;
	}
	DIR *dirp = opendir(dirname);
	if (!dirp) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Could not open check result queue directory '%s' for reading.\n",
		       dirname);
		return ERROR;
	}
	log_debug_info(DEBUGL_CHECKS, 1, "Starting to read check result queue '%s'...\n", dirname);

	time_t start = sl_time();
	int count = 0;
	struct dirent *entry;
	while ((entry = readdir(dirp))) {
		if (sigshutdown == TRUE || sigrestart == TRUE) {
			log_debug_info(DEBUGL_CHECKS, 0, "Breaking out of check result reaper: signal encountered\n");
			break;
		}
		time_t now = sl_time();
		if (start + max_check_reaper_time < now) {
			log_debug_info(DEBUGL_CHECKS, 0,
				       "Breaking out of check result reaper: max time (%ds) exceeded\n",
				       max_check_reaper_time);
			break;
		}

		if (strlen(entry->d_name) != kResultNameLength || entry->d_name[0] != 'c')
			continue;
		std::string path = std::string(dirname) + "/" + entry->d_name;
		char *file = &path[0];

		struct stat st;
		if (stat(file, &st) == -1) {
			sl_log(NSLOG_RUNTIME_WARNING, "Warning: Could not stat() check result file '%s'.\n", file);
			continue;
		}
		if (!S_ISREG(st.st_mode))
			continue;

		// An age of 0 means "no limit", as for file_time inside the file.
		if (max_check_result_file_age > 0 &&
		    (long long)st.st_mtime + (long long)max_check_result_file_age < (long long)now) {
			delete_check_result_file(file);
			continue;
		}

		if (access((path + ".ok").c_str(), F_OK) != 0)
			continue;

		if (process_check_result_file(file) == ERROR)
			break;
		count++;
	}
	closedir(dirp);
	return count;
}

int process_check_result_file(char *fname) {
	if (!fname)
		return ERROR;
	check_result cr;
	memset(&cr, 0, sizeof cr);
	start_spooled_result(&cr, fname);

	mmapfile *file = mmap_fopen(fname);
	if (!file) {
		delete_check_result_file(fname);
		return ERROR;
	}
	log_debug_info(DEBUGL_CHECKS, 1, "Processing check result file: '%s'\n", fname);

	time_t now = sl_time();
	bool too_old = false;
	char *line;
	while (!too_old && (line = mmap_fgets_multiline(file))) {
		strip(line);
		if (line[0] == '#') {
			free(line);
			continue;
		}
		if (line[0] == '\0') {
			finish_spooled_result(&cr);
			start_spooled_result(&cr, fname);
			free(line);
			continue;
		}
		char *eq = strchr(line, '=');
		if (eq && eq[1]) {
			*eq = '\0';
			too_old = !apply_key(&cr, line, eq + 1, now);
		}
		free(line);
	}

	if (too_old)
		free_check_result(&cr);
	else
		finish_spooled_result(&cr);
	mmap_fclose(file);
	delete_check_result_file(fname);
	return OK;
}

int delete_check_result_file(char *fname) {
	unlink(fname);
	std::string marker = std::string(fname) + ".ok";
	unlink(marker.c_str());
	return OK;
}

char *get_next_string_from_buf(char *buf, int *start_index, int bufsize) {
	if (!buf || !start_index || bufsize < 0 || *start_index >= bufsize - 1)
		return nullptr;
	char *sptr = buf + *start_index;
	if (*sptr == '\0')
		return nullptr;
	char *nl = (char *)memchr(sptr, '\n', (size_t)(bufsize - *start_index));
	if (nl) {
		*nl = '\0';
		*start_index = (int)(nl - buf) + 1;
	} else {
		*start_index = bufsize;
	}
	return sptr;
}

}  // extern "C"
