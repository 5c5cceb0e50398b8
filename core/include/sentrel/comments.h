/*
 * comments.h - the comment store: every comment of the running core in one list ordered by
 * id, plus a 1024-slot table of host-name chains for per-host lookups.
 *
 * Ids are allocated here; every addition and deletion is announced to broker modules.
 * Comments that expire are deleted by their EVENT_EXPIRE_COMMENT timed event. The mirror and
 * the retention reader insert comments under ids they bring (add_host_comment and friends).
 */
#ifndef SENTREL_COMMENTS_H
#define SENTREL_COMMENTS_H

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

struct host;
struct service;

/* Kind of object a comment belongs to, kept in comment_type. These codes and the entry_type codes
   below both start at 1, so swapping the two arguments compiles without complaint: HOST_COMMENT
   and USER_COMMENT are the same number. */
#define HOST_COMMENT 1
#define SERVICE_COMMENT 2

#define USER_COMMENT 1
#define DOWNTIME_COMMENT 2
#define FLAPPING_COMMENT 3
#define ACKNOWLEDGEMENT_COMMENT 4

#define COMMENTSOURCE_INTERNAL 0
#define COMMENTSOURCE_EXTERNAL 1

#define COMMENT_HASHSLOTS 1024

/* One comment sits in two chains at once: next links the list ordered by id, nexthash links the
   comments whose host names share a table slot. Removing one means unlinking it from both before
   its memory goes. */
typedef struct comment {
	int comment_type;
	int entry_type;
	unsigned long comment_id;
	int source;
	int persistent;
	time_t entry_time;
	int expires;
	time_t expire_time;
	char *host_name;
	char *service_description;
	char *author;
	char *comment_data;
	struct comment *next;
	struct comment *nexthash;
} comment;

extern comment *comment_list;
extern comment **comment_hashlist;
/* Must stay unsigned long: reset_variables in the configuration reader gives it its start value
   under that type. */
extern unsigned long next_comment_id;
extern int defer_comment_sorting;

int initialize_comment_data(void);
int free_comment_data(void);
int sort_comments(void);

/* The id is handed back through the last pointer. Here source comes before expires, while the
   add_comment family takes it last; both are int, so a mixed-up order goes unnoticed by the
   compiler. */
int add_new_comment(int type, int entry_type, const char *host_name, const char *svc_description, time_t entry_time,
		    const char *author_name, const char *comment_data, int persistent, int source, int expires,
		    time_t expire_time, unsigned long *comment_id);
int add_new_host_comment(int entry_type, const char *host_name, time_t entry_time, const char *author_name,
			 const char *comment_data, int persistent, int source, int expires, time_t expire_time,
			 unsigned long *comment_id);
int add_new_service_comment(int entry_type, const char *host_name, const char *svc_description, time_t entry_time,
			    const char *author_name, const char *comment_data, int persistent, int source, int expires,
			    time_t expire_time, unsigned long *comment_id);
/* Takes the id by value, since the caller already has one. */
int add_host_comment(int entry_type, const char *host_name, time_t entry_time, const char *author,
		     const char *comment_data, unsigned long comment_id, int persistent, int expires,
		     time_t expire_time, int source);
int add_service_comment(int entry_type, const char *host_name, const char *svc_description, time_t entry_time,
			const char *author, const char *comment_data, unsigned long comment_id, int persistent,
			int expires, time_t expire_time, int source);
int add_comment(int comment_type, int entry_type, const char *host_name, const char *svc_description, time_t entry_time,
		const char *author, const char *comment_data, unsigned long comment_id, int persistent, int expires,
		time_t expire_time, int source);

int delete_comment(int type, unsigned long comment_id);
int delete_host_comment(unsigned long comment_id);
int delete_service_comment(unsigned long comment_id);
int delete_all_comments(int type, const char *host_name, const char *svc_description);
int delete_all_host_comments(const char *host_name);
int delete_all_service_comments(const char *host_name, const char *svc_description);
int delete_host_acknowledgement_comments(struct host *hst);
int delete_service_acknowledgement_comments(struct service *svc);
int check_for_expired_comment(unsigned long comment_id);

/* Id first, then type: the reverse of delete_comment, and integer conversion hides a swap. */
comment *find_comment(unsigned long comment_id, int comment_type);
comment *find_host_comment(unsigned long comment_id);
comment *find_service_comment(unsigned long comment_id);
comment *get_first_comment_by_host(const char *host_name);
/* Continues from start, the comment returned before. The name is needed again because different
   hosts can share one slot's chain. When deleting during a walk, fetch the next comment first, as
   start must still exist. */
comment *get_next_comment_by_host(const char *host_name, comment *start);
int number_of_host_comments(const char *host_name);
int number_of_service_comments(const char *host_name, const char *svc_description);

#ifdef __cplusplus
}
#endif

#endif /* SENTREL_COMMENTS_H */
