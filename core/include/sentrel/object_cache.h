/*
 * object_cache.h: writes the loaded object model back as one object definition file.
 *
 * Every inherited and default value is spelled out, so the file reads back without templates.
 * The file is written beside its final name and moved into place only when every write
 * succeeded, so a reader never sees a half-written cache.
 */
#ifndef SENTREL_OBJECT_CACHE_H
#define SENTREL_OBJECT_CACHE_H

#include <stdio.h>

#include <sentrel/objects.h>

#ifdef __cplusplus
extern "C" {
#endif

/* OK when written (or when the path is null or "/dev/null"), ERROR otherwise. */
int fcache_objects(const char *cache_file);

void fcache_timeperiod(FILE *fp, const timeperiod *temp_timeperiod);
void fcache_command(FILE *fp, const command *temp_command);
void fcache_contactgroup(FILE *fp, const contactgroup *temp_contactgroup);
void fcache_hostgroup(FILE *fp, const hostgroup *temp_hostgroup);
void fcache_servicegroup(FILE *fp, const servicegroup *temp_servicegroup);
void fcache_contact(FILE *fp, const contact *temp_contact);
void fcache_host(FILE *fp, const host *temp_host);
void fcache_service(FILE *fp, const service *temp_service);
void fcache_servicedependency(FILE *fp, const servicedependency *temp_servicedependency);
void fcache_serviceescalation(FILE *fp, const serviceescalation *temp_serviceescalation);
void fcache_hostdependency(FILE *fp, const hostdependency *temp_hostdependency);
void fcache_hostescalation(FILE *fp, const hostescalation *temp_hostescalation);

/* A list the reader built by prepending, written in the order it was defined (oldest entry
 * first) so that the cache reads back to the same list; an empty list writes nothing. */
void fcache_contactlist(FILE *fp, const char *prefix, const contactsmember *list);
void fcache_contactgrouplist(FILE *fp, const char *prefix, const contactgroupsmember *list);
void fcache_hostlist(FILE *fp, const char *prefix, const hostsmember *list);
/* Custom variables in list order, "null" for one without a value. */
void fcache_customvars(FILE *fp, const customvariablesmember *cvlist);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_OBJECT_CACHE_H */
