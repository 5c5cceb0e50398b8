/*
 * perfdata.h - performance data of processed check results: a performance-data command
 * run as a worker job, and one line per result, built from a macro template, appended to a
 * file or written to a named pipe. A recurring event can run a processing command that takes
 * the file over. Hosts and services have separate settings, files, commands and events.
 */
#ifndef SENTREL_PERFDATA_H
#define SENTREL_PERFDATA_H

#ifdef __cplusplus
extern "C" {
#endif

struct host;
struct service;
struct zurize_macros;

int initialize_performance_data(const char *config_file);
int cleanup_performance_data(void);
/* When the global switch and the object's own flag are on, its data is processed. 0. */
int update_host_performance_data(struct host *hst);
int update_service_performance_data(struct service *svc);

int xpddefault_initialize_performance_data(const char *config_file);
int xpddefault_cleanup_performance_data(void);
int xpddefault_update_host_performance_data(struct host *hst);
int xpddefault_update_service_performance_data(struct service *svc);
int xpddefault_run_host_performance_data_command(struct zurize_macros *mac, struct host *hst);
int xpddefault_run_service_performance_data_command(struct zurize_macros *mac, struct service *svc);
int xpddefault_update_host_performance_data_file(struct zurize_macros *mac, struct host *hst);
int xpddefault_update_service_performance_data_file(struct zurize_macros *mac, struct service *svc);
/* Turns the escapes \t, \r and \n of a template into their characters, in place. */
void xpddefault_preprocess_file_templates(char *tmpl);
int xpddefault_open_host_perfdata_file(void);
int xpddefault_open_service_perfdata_file(void);
int xpddefault_close_host_perfdata_file(void);
int xpddefault_close_service_perfdata_file(void);
/* The processing runs of the timed events: close, run the command, reopen. */
int xpddefault_process_host_perfdata_file(void);
int xpddefault_process_service_perfdata_file(void);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_PERFDATA_H */
