// comments.cc: the comment store (see comments.h). The list is kept in id order on
// insertion, so id-ordered walks need no sorting; per-host questions walk one hash chain.
#include <sentrel/comments.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include <sentrel/clock.h>
#include <sentrel/common.h>
#include <sentrel/logging.h>
#include <sentrel/objects.h>
#include <sentrel/shared.h>
#include <sentrel/sl_alloc.h>

#include <sentrel/broker.h>
#include <sentrel/events.h>
#include <sentrel/nebstructs.h>
#include <sentrel/notifications.h>

// Head of the list linked through next. Each stored record sits both here and in one hash chain,
// so removal has to unlink it from both before freeing it.
comment *comment_list = NULL;
comment **comment_hashlist = NULL;
// Zero means not set yet: initialize_comment_data() replaces only that value.
unsigned long next_comment_id = 0;
// While nonzero, insert_into_list() prepends without looking at ids; sort_comments() restores the
// order and clears it.
int defer_comment_sorting = 0;

namespace {

// Only the host name is hashed, so host and service comments of one host land in the same slot,
// possibly beside hosts whose names hash alike.
int chain_slot(const char *host_name) { return hashfunc(host_name, NULL, COMMENT_HASHSLOTS); }

// <0, 0, >0 as the chain orders host names.
int compare_hosts(const char *a, const char *b) { return compare_hashdata(a, NULL, b, NULL); }

// Hands over the record's own strings, so it must run while the record is still allocated.
void announce(int type, const comment *c) {
	broker_comment_data(type, NEBFLAG_NONE, NEBATTR_NONE, c->comment_type, c->entry_type, c->host_name,
			    c->service_description, c->entry_time, c->author, c->comment_data, c->persistent, c->source,
			    c->expires, c->expire_time, c->comment_id, NULL);
}

// Does not unlink: the caller must already have taken the record out, or be dropping the whole
// store.
void free_record(comment *c) {
	free(c->host_name);
	free(c->service_description);
	free(c->author);
	free(c->comment_data);
	free(c);
}

// Keeps the chain ordered by host name, which makes one host's records neighbours. The walk stops
// at the first name that is not smaller, so a new record goes before older ones of its host:
// adding 1 and then 3 gives 3, 1.
void insert_into_chain(comment *c) {
	if (!comment_hashlist)
		comment_hashlist = static_cast<comment **>(sl_calloc(COMMENT_HASHSLOTS, sizeof(comment *)));
	comment **link = &comment_hashlist[chain_slot(c->host_name)];
	while (*link && compare_hosts((*link)->host_name, c->host_name) < 0)
		link = &(*link)->nexthash;
	c->nexthash = *link;
	*link = c;
}

// Keeps ids ascending unless sorting is deferred. With 1, 2, 5 in the list, id 3 stops at 2 and is
// linked between 2 and 5.
void insert_into_list(comment *c) {
	// The comparison is strict, so an id equal to the head's goes on to the walk below and lands
	// after it.
	if (defer_comment_sorting || !comment_list || c->comment_id < comment_list->comment_id) {
		c->next = comment_list;
		comment_list = c;
		return;
	}
	comment *last = comment_list;
	// Passing equal ids as well puts a duplicate behind those already stored, so ties keep
	// insertion order.
	while (last->next && last->next->comment_id <= c->comment_id)
		last = last->next;
	c->next = last->next;
	last->next = c;
}

// Unlinks one exact record from its chain and the list, announces and frees it.
void delete_record(comment *c) {
	// Comes first because free_record() releases the strings that the event points to.
	announce(NEBTYPE_COMMENT_DELETE, c);
	if (comment_hashlist) {
		for (comment **link = &comment_hashlist[chain_slot(c->host_name)]; *link; link = &(*link)->nexthash) {
			// Compares addresses, not ids, since two records may carry the same id and host.
			if (*link == c) {
				*link = c->nexthash;
				break;
			}
		}
	}
	for (comment **link = &comment_list; *link; link = &(*link)->next) {
		if (*link == c) {
			*link = c->next;
			break;
		}
	}
	free_record(c);
}

// The head may belong to another host that shares the slot, so callers pass it through
// first_of_host_from(). Null comes back for a null name or before the first insertion creates the
// table.
comment *chain_head(const char *host_name) {
	if (!comment_hashlist || !host_name)
		return NULL;
	return comment_hashlist[chain_slot(host_name)];
}

// The first comment of exactly that host name at or after c in its chain.
comment *first_of_host_from(comment *c, const char *host_name) {
	for (; c; c = c->nexthash) {
		int cmp = compare_hosts(c->host_name, host_name);
		if (cmp == 0)
			return c;
		// The chain is sorted, so once a greater name appears the wanted host cannot follow.
		if (cmp > 0)
			return NULL;
	}
	return NULL;
}

// Null equals nothing, not even another null, so a host comment's missing description never
// matches.
bool same(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

// Picks a free id, stores the record through add_comment() and then sends an add event on top of
// the load event sent there. On failure the caller's id is left untouched and the chosen id is not
// used up.
int add_new_object_comment(int type, int entry_type, const char *host_name, const char *svc_description,
			   time_t entry_time, const char *author_name, const char *comment_data, int persistent,
			   int source, int expires, time_t expire_time, unsigned long *comment_id) {
	// Both types are searched because host and service comments share one id sequence. With 1, 2,
	// 5 present and the counter at 2, the loop stops at 3, and the counter ends at 4.
	while (find_comment(next_comment_id, HOST_COMMENT | SERVICE_COMMENT))
		next_comment_id++;
	unsigned long id = next_comment_id;
	int result = add_comment(type, entry_type, host_name, svc_description, entry_time, author_name, comment_data,
				 id, persistent, expires, expire_time, source);
	if (result != OK)
		return result;
	if (comment_id)
		*comment_id = id;
	broker_comment_data(NEBTYPE_COMMENT_ADD, NEBFLAG_NONE, NEBATTR_NONE, type, entry_type, (char *)host_name,
			    (char *)svc_description, entry_time, (char *)author_name, (char *)comment_data, persistent,
			    source, expires, expire_time, id, NULL);
	next_comment_id = id + 1;
	return OK;
}

}  // namespace

int initialize_comment_data(void) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "initialize_comment_data()\n");
	// A counter that is already set is kept. Otherwise it starts above the highest loaded id: 7
	// and 3 give 8, an empty list gives 1.
	if (next_comment_id == 0) {
		unsigned long highest = 0;
		for (comment *c = comment_list; c; c = c->next)
			highest = std::max(highest, c->comment_id);
		next_comment_id = highest + 1;
	}
	return OK;
}

// Stores a comment under the id the caller gives, without checking whether that id is taken. All
// refusals come before the allocation, so an ERROR leaves no record and sends no event.
int add_comment(int comment_type, int entry_type, const char *host_name, const char *svc_description, time_t entry_time,
		const char *author, const char *comment_data, unsigned long comment_id, int persistent, int expires,
		time_t expire_time, int source) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "add_comment()\n");
	if (!host_name || !author || !comment_data)
		return ERROR;
	if (comment_type == SERVICE_COMMENT && !svc_description)
		return ERROR;

	comment *c = static_cast<comment *>(sl_calloc(1, sizeof(comment)));
	c->comment_type = comment_type;
	c->entry_type = entry_type;
	c->comment_id = comment_id;
	c->source = source;
	// Only exactly 1 turns the flag on; a 2 is stored as 0. The expires flag below follows the
	// same rule.
	c->persistent = persistent == 1 ? 1 : 0;
	c->entry_time = entry_time;
	c->expires = expires == 1 ? 1 : 0;
	c->expire_time = expire_time;
	c->host_name = sl_strdup(host_name);
	// A description passed along with a host comment is dropped, not stored.
	c->service_description = comment_type == SERVICE_COMMENT ? sl_strdup(svc_description) : NULL;
	c->author = sl_strdup(author);
	c->comment_data = sl_strdup(comment_data);

	insert_into_chain(c);
	insert_into_list(c);
	// Sent after both insertions, so the record can already be found in the store when the event
	// goes out.
	announce(NEBTYPE_COMMENT_LOAD, c);
	return OK;
}

int add_host_comment(int entry_type, const char *host_name, time_t entry_time, const char *author,
		     const char *comment_data, unsigned long comment_id, int persistent, int expires,
		     time_t expire_time, int source) {
	return add_comment(HOST_COMMENT, entry_type, host_name, NULL, entry_time, author, comment_data, comment_id,
			   persistent, expires, expire_time, source);
}

int add_service_comment(int entry_type, const char *host_name, const char *svc_description, time_t entry_time,
			const char *author, const char *comment_data, unsigned long comment_id, int persistent,
			int expires, time_t expire_time, int source) {
	return add_comment(SERVICE_COMMENT, entry_type, host_name, svc_description, entry_time, author, comment_data,
			   comment_id, persistent, expires, expire_time, source);
}

int add_new_host_comment(int entry_type, const char *host_name, time_t entry_time, const char *author_name,
			 const char *comment_data, int persistent, int source, int expires, time_t expire_time,
			 unsigned long *comment_id) {
	return add_new_object_comment(HOST_COMMENT, entry_type, host_name, NULL, entry_time, author_name, comment_data,
				      persistent, source, expires, expire_time, comment_id);
}

int add_new_service_comment(int entry_type, const char *host_name, const char *svc_description, time_t entry_time,
			    const char *author_name, const char *comment_data, int persistent, int source, int expires,
			    time_t expire_time, unsigned long *comment_id) {
	return add_new_object_comment(SERVICE_COMMENT, entry_type, host_name, svc_description, entry_time, author_name,
				      comment_data, persistent, source, expires, expire_time, comment_id);
}

// Adds a comment with a fresh id and, if it expires, queues the event that will remove it. Any
// type other than HOST_COMMENT is treated as a service comment.
int add_new_comment(int type, int entry_type, const char *host_name, const char *svc_description, time_t entry_time,
		    const char *author_name, const char *comment_data, int persistent, int source, int expires,
		    time_t expire_time, unsigned long *comment_id) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "add_new_comment()\n");
	// A local id is needed because the expiry event uses it even when the caller passes no place
	// for one.
	unsigned long new_id = 0;
	int result;
	if (type == HOST_COMMENT)
		result = add_new_host_comment(entry_type, host_name, entry_time, author_name, comment_data, persistent,
					      source, expires, expire_time, &new_id);
	else
		result = add_new_service_comment(entry_type, host_name, svc_description, entry_time, author_name,
						 comment_data, persistent, source, expires, expire_time, &new_id);
	if (result != OK)
		return result;
	// The id travels in the event's data pointer itself; nothing to free.
	if (expires == 1)
		schedule_new_event(EVENT_EXPIRE_COMMENT, FALSE, expire_time, FALSE, 0, NULL, TRUE,
				   (void *)(uintptr_t)new_id, NULL, 0);
	if (comment_id)
		*comment_id = new_id;
	return result;
}

// Removes the first record in list order that has both the id and the exact type. With a duplicate
// id the others stay, and each needs a further call. ERROR means nothing matched.
int delete_comment(int type, unsigned long comment_id) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "delete_comment()\n");
	for (comment *c = comment_list; c; c = c->next) {
		if (c->comment_id == comment_id && c->comment_type == type) {
			delete_record(c);
			return OK;
		}
	}
	return ERROR;
}

int delete_host_comment(unsigned long comment_id) { return delete_comment(HOST_COMMENT, comment_id); }

int delete_service_comment(unsigned long comment_id) { return delete_comment(SERVICE_COMMENT, comment_id); }

int delete_all_host_comments(const char *host_name) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "delete_all_host_comments()\n");
	if (!host_name)
		return ERROR;
	comment *c = first_of_host_from(chain_head(host_name), host_name);
	// Records of one host are adjacent in the chain, so the first different name ends the walk.
	// Service comments among them are stepped over.
	while (c && strcmp(c->host_name, host_name) == 0) {
		// Read before the deletion, which frees c.
		comment *next = c->nexthash;
		if (c->comment_type == HOST_COMMENT)
			delete_record(c);
		c = next;
	}
	return OK;
}

// Walks the whole list instead of the host's chain. Finding nothing to delete still returns OK;
// only a null name is an ERROR.
int delete_all_service_comments(const char *host_name, const char *svc_description) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "delete_all_service_comments()\n");
	if (!host_name || !svc_description)
		return ERROR;
	for (comment *c = comment_list, *next; c; c = next) {
		next = c->next;
		if (c->comment_type == SERVICE_COMMENT && same(c->host_name, host_name) &&
		    same(c->service_description, svc_description))
			delete_record(c);
	}
	return OK;
}

int delete_all_comments(int type, const char *host_name, const char *svc_description) {
	if (type == HOST_COMMENT)
		return delete_all_host_comments(host_name);
	return delete_all_service_comments(host_name, svc_description);
}

namespace {

// Non-persistent acknowledgement comments of one object, found through the host's chain.
void delete_ack_comments(int type, const char *host_name, const char *svc_description) {
	comment *c = first_of_host_from(chain_head(host_name), host_name);
	while (c && strcmp(c->host_name, host_name) == 0) {
		comment *next = c->nexthash;
		// Persistent acknowledgements and ordinary user comments stay. The description is compared
		// only for services, as host comments have none.
		if (c->comment_type == type && c->entry_type == ACKNOWLEDGEMENT_COMMENT && !c->persistent &&
		    (type == HOST_COMMENT || same(c->service_description, svc_description)))
			delete_record(c);
		c = next;
	}
}

}  // namespace

int delete_host_acknowledgement_comments(host *hst) {
	if (!hst)
		return ERROR;
	delete_ack_comments(HOST_COMMENT, hst->name, NULL);
	return OK;
}

int delete_service_acknowledgement_comments(service *svc) {
	if (!svc)
		return ERROR;
	delete_ack_comments(SERVICE_COMMENT, svc->host_name, svc->description);
	return OK;
}

// Handles one comment id, of either type. An id that is gone or not yet due is no error, so the
// result is OK in each case.
int check_for_expired_comment(unsigned long comment_id) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "check_for_expired_comment()\n");
	for (comment *c = comment_list; c; c = c->next) {
		if (c->comment_id != comment_id || !c->expires)
			continue;
		// The event runs in the very second the comment expires: that second counts.
		if (c->expire_time <= sl_time())
			delete_record(c);
		// Needed after a deletion too: c has been freed by then, and the loop step would read its
		// next pointer.
		break;
	}
	return OK;
}

// Drops the whole store without sending delete events. The id counter and the deferral flag keep
// their values.
int free_comment_data(void) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "free_comment_data()\n");
	for (comment *c = comment_list, *next; c; c = next) {
		next = c->next;
		free_record(c);
	}
	comment_list = NULL;
	// The table holds only pointers to records already freed through the list, so the chains need
	// no walk of their own.
	free(comment_hashlist);
	comment_hashlist = NULL;
	return OK;
}

// Does nothing unless sorting was deferred. Only the next links are rebuilt; the hash chains stay
// as they are, since they do not depend on ids.
int sort_comments(void) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "sort_comments()\n");
	if (!defer_comment_sorting)
		return OK;
	// Cleared even for an empty list, so later additions are inserted in id order again.
	defer_comment_sorting = 0;
	std::vector<comment *> all;
	for (comment *c = comment_list; c; c = c->next)
		all.push_back(c);
	// Deferred additions were prepended: reverse first so equal ids keep their load order.
	std::reverse(all.begin(), all.end());
	std::stable_sort(all.begin(), all.end(),
			 [](const comment *a, const comment *b) { return a->comment_id < b->comment_id; });
	comment_list = NULL;
	// Relinks from the back, each record becoming the new head, so the lowest id ends up first.
	for (size_t i = all.size(); i-- > 0;) {
		all[i]->next = comment_list;
		comment_list = all[i];
	}
	return OK;
}

comment *find_comment(unsigned long comment_id, int comment_type) {
	for (comment *c = comment_list; c; c = c->next) {
		// The type is a mask here, so HOST_COMMENT | SERVICE_COMMENT accepts either, while
		// delete_comment() wants an exact match.
		if (c->comment_id == comment_id && (c->comment_type & comment_type))
			return c;
	}
	return NULL;
}

comment *find_host_comment(unsigned long comment_id) { return find_comment(comment_id, HOST_COMMENT); }

comment *find_service_comment(unsigned long comment_id) { return find_comment(comment_id, SERVICE_COMMENT); }

comment *get_first_comment_by_host(const char *host_name) {
	return first_of_host_from(chain_head(host_name), host_name);
}

// Continues from start, which must still be allocated: a caller that deletes while walking has to
// fetch the next record first.
comment *get_next_comment_by_host(const char *host_name, comment *start) {
	if (!host_name || !start)
		return NULL;
	return first_of_host_from(start->nexthash, host_name);
}

int number_of_host_comments(const char *host_name) {
	int count = 0;
	for (comment *c = get_first_comment_by_host(host_name); c; c = get_next_comment_by_host(host_name, c))
		count += c->comment_type == HOST_COMMENT;
	return count;
}

// A null description gives 0 at once; a null or unknown host gives 0 because the walk finds no
// first record.
int number_of_service_comments(const char *host_name, const char *svc_description) {
	if (!svc_description)
		return 0;
	int count = 0;
	for (comment *c = get_first_comment_by_host(host_name); c; c = get_next_comment_by_host(host_name, c))
		count += c->comment_type == SERVICE_COMMENT && same(c->service_description, svc_description);
	return count;
}
