// The mirror's configuration generator: the remote site's configuration tables written as a
// main configuration, a resource file and one object file that the core's own readers take.
#ifndef UMBRAVEX_CONFIG_WRITER_H
#define UMBRAVEX_CONFIG_WRITER_H

#include <stdio.h>

#include <string>

// File names inside tmp_folder, rebuilt by every write_config_files (the core's own
// log_file, retention_file and check_result_path are set alongside).
extern char *config_file;
extern char *resource_config;
extern char *objects_file;
extern char *livestatus_log;
extern char *cmds_pattern;
extern char *archive_folder;
// 0: the files of this start are written already; the next call rebuilds the names only.
extern int should_write_config;
// The remote site's first command: every contact's notification command.
extern char *dummy_command;

// 0, or -2 when the remote site gave no commands or any of its tables could not be read (the
// caller waits and retries). Ends the process when a file cannot be created.
int write_config_files(void);

// One query each, one block per row. The command writer returns -2 for no rows; every writer
// returns -2 for a failed query.
int write_commands_configuration(FILE *file);
int write_timeperiods_configuration(FILE *file);
int write_contactgroups_configuration(FILE *file);
int write_hostgroups_configuration(FILE *file);
int write_servicegroups_configuration(FILE *file);
int write_contacts_configuration(FILE *file);
int write_hosts_configuration(FILE *file);
int write_services_configuration(FILE *file);

void write_list_attribute(FILE *file, const char *directive, const char *list);
void write_custom_variables(FILE *file, const char *names, const char *values);

// A remote value as the object reader reads it back: a ';' that would start a remark gets a
// backslash, a trailing backslash is doubled so it does not join the next line, and line
// breaks become blanks so a value cannot open lines of its own.
std::string object_file_value(const char *value);

#endif
