// The configuration generator: main configuration, resource file and object definitions of
// the remote site.
#include "config_writer.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <libsentrel/nspath.h>
#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/shared.h>

#include "livestatus_client.h"
#include "query_rows.h"
#include "umbravex.h"

// Turns the remote site's tables into files the core can load. write_config_files resets the
// core's settings, rebuilds the file names under tmp_folder, then writes the main configuration,
// the resource file and the objects file in turn. Each object writer runs one query through
// QueryRows and prints a block per row; its row indexes follow the column order of that query.
// Remote text passes through object_file_value on its way to the objects file. Local file trouble
// ends the process, while a failed query or an empty command table returns -2.
char *config_file = nullptr;
char *resource_config = nullptr;
char *objects_file = nullptr;
char *livestatus_log = nullptr;
char *cmds_pattern = nullptr;
char *archive_folder = nullptr;
int should_write_config = 1;
char *dummy_command = nullptr;

namespace {

constexpr unsigned long kLogType = NSLOG_PROCESS_INFO | NSLOG_RUNTIME_ERROR;

using Rows = QueryRows;

// Null becomes an empty string, because passing null to %s or to std::string is undefined.
const char *text(const char *value) { return value ? value : ""; }

void line(FILE *file, const char *format, const char *value) {
	fprintf(file, format, object_file_value(value).c_str());
}

// Null and empty values write nothing at all, where line would still print the directive with a
// blank value.
void optional(FILE *file, const char *format, const char *value) {
	if (value && *value)
		line(file, format, value);
}

// The old string is freed before the new one is built, so folder and name must not point into it.
// On success the target owns the new string until the next call; a null from mirror_path ends the
// process.
void replace_path(char **target, const char *folder, const char *name) {
	free(*target);
	*target = mirror_path(folder, name);
	if (!*target) {
		sl_log(kLogType, "the path '%s/%s' is longer than %d characters\n", folder, name, UMBRAVEX_MAX_PATH);
		exit(1);
	}
}

FILE *create(const char *path) {
	FILE *file = fopen(path, "w");
	if (!file) {
		sl_log(kLogType, "cannot write %s: %s\n", path, strerror(errno));
		exit(1);
	}
	return file;
}

// Buffered output may reach the disk only at fclose, so a full disk can first show up here; the
// file counts as written only after that succeeds.
void finish(FILE *file, const char *path) {
	if (fclose(file) != 0) {
		sl_log(kLogType, "cannot write %s: %s\n", path, strerror(errno));
		exit(1);
	}
	timing_point("wrote %s\n", path);
}

// Names the two other generated files through resource_file and cfg_file. The globals printed here
// must already have been set by write_config_files.
void write_main_configuration(FILE *f) {
	fprintf(f, "lock_file=%s/umbravex.pid\n", tmp_folder);
	fprintf(f, "temp_file=%s/tmp.file\n", tmp_folder);
	fprintf(f, "temp_path=%s\n", tmp_folder);
	fprintf(f, "log_archive_path=%s\n", archive_folder);
	fprintf(f, "check_result_path=%s\n", tmp_folder);
	fprintf(f, "state_retention_file=%s\n", retention_file);
	fprintf(f, "debug_file=%s/debug.log\n", tmp_folder);
	fprintf(f, "command_file=%s/sentrel.cmd\n", tmp_folder);
	fprintf(f, "log_file=%s\n", log_file);
	fprintf(f, "use_syslog=0\n");
	fprintf(f, "object_cache_file=%s/objects.cache\n", tmp_folder);
	fprintf(f, "precached_object_file=%s/objects.precache\n", tmp_folder);
	fprintf(f, "resource_file=%s\n", resource_config);
	fprintf(f, "status_file=/dev/null\n");
	fprintf(f, "cfg_file=%s\n", objects_file);
	fprintf(f, "illegal_macro_output_chars=`~$&|'\"<>\n");
	fprintf(f, "event_broker_options=-1\n");
	fprintf(f, "broker_module=%s num_client_threads=20 debug=0 %s\n", livestatus_module, output_socket_path);
}

// ZEB_SITE decides the layout: with it set, a root of /srv/site1 gives
// $USER1$=/srv/site1/lib/zurize/plugins and $USER3$ holds the site name; without it, only $USER1$
// is written, from HOME. An unset root or HOME prints as empty text.
void write_resource_file(FILE *f, const char *home, const char *zeb_root, const char *zeb_site) {
	if (zeb_site) {
		fprintf(f, "$USER1$=%s/lib/zurize/plugins\n", text(zeb_root));
		fprintf(f, "$USER2$=%s/local/lib/zurize/plugins\n", text(zeb_root));
		fprintf(f, "$USER3$=%s\n", zeb_site);
		fprintf(f, "$USER4$=%s\n", text(zeb_root));
	} else {
		fprintf(f, "$USER1$=%s\n", text(home));
	}
}

// Cuts at \x05 and keeps empty pieces, so A and B with two separators between them give "A", ""
// and "B"; this keeps positions in two parallel lists aligned. Null or empty input gives no
// pieces, not one empty piece.
std::vector<std::string> split(const char *list) {
	std::vector<std::string> parts;
	if (!list || !*list)
		return parts;
	const char *start = list;
	for (const char *p = list;; p++) {
		if (*p == '\x05' || *p == '\0') {
			parts.emplace_back(start, p);
			if (*p == '\0')
				break;
			start = p + 1;
		}
	}
	return parts;
}

// The groups' common tail: members, notes and links.
void group_tail(FILE *f, char **row) {
	// Both group queries put members, notes, notes_url and action_url in columns 2 to 5; a change
	// to either column list must keep that order.
	write_list_attribute(f, "members", row[2]);
	optional(f, "    notes                 %s\n", row[3]);
	optional(f, "    notes_url             %s\n", row[4]);
	optional(f, "    action_url            %s\n", row[5]);
}

// Hosts and services share the lines from the check interval to the icon alt text; `row`
// points at check_interval, with the custom variables following first_notification_delay.
void check_tail(FILE *f, char **row) {
	line(f, "    check_interval             %s\n", row[0]);
	line(f, "    retry_interval             %s\n", row[1]);
	line(f, "    max_check_attempts         %s\n", row[2]);
	line(f, "    low_flap_threshold         %s\n", row[3]);
	line(f, "    high_flap_threshold        %s\n", row[4]);
	line(f, "    check_freshness            %s\n", row[5]);
	line(f, "    notification_interval      %s\n", row[6]);
	line(f, "    first_notification_delay   %s\n", row[7]);
	// Columns 8 and 9 hold the custom variable names and values; they are passed over here and
	// printed last.
	optional(f, "    notes                 %s\n", row[10]);
	optional(f, "    notes_url             %s\n", row[11]);
	optional(f, "    action_url            %s\n", row[12]);
	optional(f, "    icon_image            %s\n", row[13]);
	optional(f, "    icon_image_alt        %s\n", row[14]);
	write_custom_variables(f, row[8], row[9]);
}

}  // namespace

// Works through the value byte by byte. For example a;b comes out as a\;b, while a\;b keeps its
// form because its semicolon already has a backslash; a line feed between x and y gives "x y".
// Null gives an empty string.
std::string object_file_value(const char *value) {
	std::string out;
	const char *v = text(value);
	for (size_t i = 0; v[i]; i++) {
		char c = v[i];
		if (c == '\n' || c == '\r') {
			out += ' ';
			continue;
		}
		if (c == ';' && (i == 0 || v[i - 1] != '\\'))
			out += '\\';
		out += c;
	}
	if (!out.empty() && out.back() == '\\')
		out += '\\';
	return out;
}

// Both list separators become commas, so host and service pairs come out flat, as in
// web01,PING,db01,PING. An empty list writes no directive.
void write_list_attribute(FILE *file, const char *directive, const char *list) {
	if (!list || !*list)
		return;
	std::string joined(list);
	for (char &c : joined)
		if (c == '\x05' || c == '\x06')
			c = ',';
	fprintf(file, "    %s %s\n", directive, object_file_value(joined.c_str()).c_str());
}

void write_custom_variables(FILE *file, const char *names, const char *values) {
	std::vector<std::string> n = split(names), v = split(values);
	// Names lead and values are matched by position: names A and B with values 1 and 2 give _A 1
	// and _B 2. A name beyond the end of the values gets an empty one, and surplus values are
	// dropped.
	for (size_t i = 0; i < n.size(); i++)
		fprintf(file, "    _%s %s\n", object_file_value(n[i].c_str()).c_str(),
			object_file_value(i < v.size() ? v[i].c_str() : "").c_str());
}

int write_commands_configuration(FILE *f) {
	Rows rows("GET commands", {"name", "line"});
	for (char **r : rows.all()) {
		// Taken from the first row only, and copied so that it does not depend on rows once this
		// function returns.
		if (!dummy_command)
			dummy_command = strdup(text(r[0]));
		fprintf(f, "define command {\n");
		line(f, "    command_name          %s\n", r[0]);
		line(f, "    command_line          %s\n\n", r[1]);
		fprintf(f, "}\n");
	}
	timing_point("wrote commands\n");
	// Zero rows fail here as well as a negative count, since without a row there may be no command
	// name for the contacts.
	return rows.count() > 0 ? 0 : -2;
}

int write_timeperiods_configuration(FILE *f) {
	Rows rows("GET timeperiods", {"name", "alias"});
	for (char **r : rows.all()) {
		fprintf(f, "define timeperiod {\n");
		line(f, "    timeperiod_name       %s\n", r[0]);
		line(f, "    alias                 %s\n", r[1]);
		fprintf(f, "}\n");
	}
	timing_point("wrote timeperiods\n");
	// Only a negative count is a failure; a site without time periods is accepted and writes no
	// block. The same test ends each writer below.
	return rows.count() < 0 ? -2 : 0;
}

int write_contactgroups_configuration(FILE *f) {
	Rows rows("GET contactgroups", {"name", "alias", "members"});
	for (char **r : rows.all()) {
		fprintf(f, "define contactgroup {\n");
		line(f, "    contactgroup_name     %s\n", r[0]);
		line(f, "    alias                 %s\n", r[1]);
		write_list_attribute(f, "members", r[2]);
		fprintf(f, "}\n");
	}
	timing_point("wrote contactgroups\n");
	return rows.count() < 0 ? -2 : 0;
}

int write_hostgroups_configuration(FILE *f) {
	Rows rows("GET hostgroups", {"name", "alias", "members", "notes", "notes_url", "action_url"});
	for (char **r : rows.all()) {
		fprintf(f, "define hostgroup {\n");
		line(f, "    hostgroup_name        %s\n", r[0]);
		line(f, "    alias                 %s\n", r[1]);
		group_tail(f, r);
		fprintf(f, "}\n");
	}
	timing_point("wrote hostgroups\n");
	return rows.count() < 0 ? -2 : 0;
}

int write_servicegroups_configuration(FILE *f) {
	Rows rows("GET servicegroups", {"name", "alias", "members", "notes", "notes_url", "action_url"});
	for (char **r : rows.all()) {
		fprintf(f, "define servicegroup {\n");
		line(f, "    servicegroup_name     %s\n", r[0]);
		line(f, "    alias                 %s\n", r[1]);
		group_tail(f, r);
		fprintf(f, "}\n");
	}
	timing_point("wrote servicegroups\n");
	return rows.count() < 0 ? -2 : 0;
}

int write_contacts_configuration(FILE *f) {
	Rows rows("GET contacts", {"name", "alias", "service_notification_period", "host_notification_period", "email",
				   "host_notifications_enabled", "service_notifications_enabled", "can_submit_commands",
				   "custom_variable_names", "custom_variable_values"});
	for (char **r : rows.all()) {
		fprintf(f, "define contact {\n");
		line(f, "    contact_name                  %s\n", r[0]);
		line(f, "    alias                         %s\n", r[1]);
		line(f, "    service_notification_period   %s\n", r[2]);
		line(f, "    host_notification_period      %s\n", r[3]);
		// Both notification commands name dummy_command, which write_commands_configuration fills,
		// so that writer has to run first.
		line(f, "    service_notification_commands %s\n", dummy_command);
		line(f, "    host_notification_commands    %s\n", dummy_command);
		optional(f, "    email                         %s\n", r[4]);
		line(f, "    host_notifications_enabled    %s\n", r[5]);
		line(f, "    service_notifications_enabled %s\n", r[6]);
		line(f, "    can_submit_commands           %s\n", r[7]);
		write_custom_variables(f, r[8], r[9]);
		fprintf(f, "}\n");
	}
	timing_point("wrote contacts\n");
	return rows.count() < 0 ? -2 : 0;
}

int write_hosts_configuration(FILE *f) {
	Rows rows("GET hosts", {"name", "alias", "address", "check_period", "check_command", "parents", "contacts",
				"notification_period", "check_interval", "retry_interval", "max_check_attempts",
				"low_flap_threshold", "high_flap_threshold", "check_freshness", "notification_interval",
				"first_notification_delay", "custom_variable_names", "custom_variable_values", "notes",
				"notes_url", "action_url", "icon_image", "icon_image_alt"});
	for (char **r : rows.all()) {
		fprintf(f, "define host {\n");
		line(f, "    host_name                  %s\n", r[0]);
		line(f, "    alias                      %s\n", r[1]);
		line(f, "    address                    %s\n", r[2]);
		optional(f, "    check_period               %s\n", r[3]);
		optional(f, "    check_command              %s\n", r[4]);
		write_list_attribute(f, "parents", r[5]);
		write_list_attribute(f, "contacts", r[6]);
		optional(f, "    notification_period        %s\n", r[7]);
		// Column 8 is check_interval, so check_tail sees notes, column 18, as its row[10]. Adding
		// a column ahead of check_interval means moving this offset.
		check_tail(f, r + 8);
		fprintf(f, "}\n");
	}
	timing_point("wrote hosts\n");
	return rows.count() < 0 ? -2 : 0;
}

int write_services_configuration(FILE *f) {
	Rows rows("GET services", {"host_name", "description", "display_name", "check_period", "check_command",
				   "contacts", "notification_period", "check_interval", "retry_interval",
				   "max_check_attempts", "low_flap_threshold", "high_flap_threshold", "check_freshness",
				   "notification_interval", "first_notification_delay", "custom_variable_names",
				   "custom_variable_values", "notes", "notes_url", "action_url", "icon_image",
				   "icon_image_alt"});
	for (char **r : rows.all()) {
		fprintf(f, "define service {\n");
		line(f, "    host_name                  %s\n", r[0]);
		line(f, "    service_description        %s\n", r[1]);
		line(f, "    display_name               %s\n", r[2]);
		// As for hosts: an empty period or command written as a line would name an object
		// called "" that the reader cannot find.
		optional(f, "    check_period               %s\n", r[3]);
		optional(f, "    check_command              %s\n", r[4]);
		write_list_attribute(f, "contacts", r[5]);
		optional(f, "    notification_period        %s\n", r[6]);
		// Services have one column fewer before check_interval than hosts, hence 7: check_tail's
		// row[8] and row[9] are columns 15 and 16, the custom variables.
		check_tail(f, r + 7);
		fprintf(f, "}\n");
	}
	timing_point("wrote services\n");
	return rows.count() < 0 ? -2 : 0;
}

int write_config_files(void) {
	const char *home = getenv("HOME");
	const char *zeb_root = getenv("ZEB_ROOT");
	const char *zeb_site = getenv("ZEB_SITE");

	reset_variables();
	free(config_file_dir);
	config_file_dir = nspath_absolute_dirname(output_socket_path, nullptr);

	replace_path(&config_file, tmp_folder, UMBRAVEX_CONFIG_FILE);
	replace_path(&resource_config, tmp_folder, UMBRAVEX_RESOURCE_FILE);
	replace_path(&objects_file, tmp_folder, UMBRAVEX_OBJECTS_FILE);
	replace_path(&retention_file, tmp_folder, UMBRAVEX_RETENTION_FILE);
	replace_path(&livestatus_log, tmp_folder, UMBRAVEX_LIVESTATUS_LOG);
	replace_path(&log_file, tmp_folder, UMBRAVEX_LOG_FILE);
	replace_path(&cmds_pattern, tmp_folder, "*.cmds");
	replace_path(&archive_folder, tmp_folder, "archives");
	free(check_result_path);
	check_result_path = strdup(tmp_folder);

	// The flag skips one generation only: it goes back to 1 here, and the next call queries and
	// writes. The return comes after the names are set, because initialize_core needs config_file
	// even when nothing is written.
	if (!should_write_config) {
		should_write_config = 1;
		return 0;
	}

	use_syslog = 0;
	timing_point("writing configuration files\n");
	// fopen creates no folders, so these have to exist before the first create; mode 0700 keeps
	// them to the owner.
	for (const char *folder : {output_folder, tmp_folder, archive_folder})
		if (nspath_mkdir_p(folder, 0700, 0) != 0) {
			sl_log(kLogType, "cannot write %s: %s\n", folder, strerror(errno));
			exit(1);
		}
	if (verbose)
		sl_log(NSLOG_PROCESS_INFO, "writing configuration into: %s\n", output_folder);

	FILE *f = create(config_file);
	write_main_configuration(f);
	finish(f, config_file);

	f = create(resource_config);
	write_resource_file(f, home, zeb_root, zeb_site);
	finish(f, resource_config);

	f = create(objects_file);
	// Commands come first for the contacts writer's sake, and the loop stops at the first failure,
	// so later tables are not queried.
	int (*const writers[])(FILE *) = {
		write_commands_configuration, write_timeperiods_configuration, write_contactgroups_configuration,
		write_hostgroups_configuration, write_servicegroups_configuration, write_contacts_configuration,
		write_hosts_configuration, write_services_configuration,
	};
	for (auto writer : writers) {
		// A table that could not be read would leave a configuration that does not match the
		// remote site: the whole generation is retried.
		if (writer(f) != 0) {
			// The partial objects file stays on disk, as the next attempt truncates it. The main
			// and resource files are complete by now and are rewritten too.
			fclose(f);
			return -2;
		}
	}
	finish(f, objects_file);
	timing_point("wrote configuration files...\n");
	return 0;
}
