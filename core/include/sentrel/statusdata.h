/*
 * statusdata.h - the status data file: the core's whole run-time state in one text file
 * for outside readers, rewritten completely at each full dump (start-up and the recurring
 * status-save event). Single-object updates only announce the object to broker modules.
 * A status_file of "/dev/null" switches the file off.
 */
#ifndef SENTREL_STATUSDATA_H
#define SENTREL_STATUSDATA_H

#ifdef __cplusplus
extern "C" {
#endif

struct host;
struct service;
struct contact;

int initialize_status_data(void);
/* Announces the dump, writes the file and announces its end; the writer's result. */
int update_all_status_data(void);
/* With delete 1 the file is deleted (a failed deletion gives -2); the path is freed. */
int cleanup_status_data(int delete_status_data);

/* With aggregated_dump 0 the object is announced to broker modules; nothing else. 0. */
int update_program_status(int aggregated_dump);
int update_host_status(struct host *hst, int aggregated_dump);
int update_service_status(struct service *svc, int aggregated_dump);
int update_contact_status(struct contact *cntct, int aggregated_dump);

int xsddefault_initialize_status_data(void);
int xsddefault_cleanup_status_data(int delete_status_data);
/* 0 when written (or switched off); -2 with the previous file left whole. */
int xsddefault_save_status_data(void);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_STATUSDATA_H */
