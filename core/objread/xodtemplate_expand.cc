// xodtemplate_expand.cc: member expressions (names, "*", patterns, '!' rejections) and the
// contact-group, host-group and service-group passes that build every group's members.
//
// Expansions work on template-stage records; every result is free of duplicates through
// the id maps. Compiled patterns are kept by their text for the run: one pattern named in a
// thousand definitions is compiled once.
#include <regex.h>

#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <libsentrel/bitmap.h>

#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include "xodtemplate_passes.h"

namespace xod {

// Turns the member expressions of object definitions into lists of records. An expression is split
// into items, each item is matched against the registered records or looked up by exact name, and
// accepted records go on an objectlist while rejected ids go into an id map. The three group
// passes build on this in a fixed order: members a group names itself, then objects that name the
// group, then members of sub-groups, with the reject maps kept until the last step has used them.
// The host and service list builders read the finished member lists, so they need the group passes
// to have run first. Compiled patterns, the global id maps and a few static maps are shared
// between calls.
IdMap host_map, contact_map, service_map, parent_map;

// A bitmap takes precedence over an id map when both are set. With neither, every id reads as
// absent and set() does nothing, so a caller that has no use for rejections can pass an empty Ids.
bool Ids::isset(unsigned id) const { return bm ? bitmap_isset(bm, id) != 0 : im ? im->isset(id) : false; }

void Ids::set(unsigned id) const {
	if (bm)
		bitmap_set(bm, id);
	else if (im)
		im->set(id);
}

const char *file_name(int config_file) { return xodtemplate_config_file_name(config_file); }

namespace {

std::string stripped(std::string_view s) {
	size_t b = s.find_first_not_of(" \t\r\n");
	// A blank or empty piece becomes the empty string, which split_names() then drops.
	if (b == std::string_view::npos)
		return std::string();
	size_t e = s.find_last_not_of(" \t\r\n");
	return std::string(s.substr(b, e - b + 1));
}

// Owns one regex_t. ok records whether regcomp() succeeded, because regfree() may only be called
// on a successfully compiled expression.
struct Compiled {
	regex_t re;
	bool ok;
	~Compiled() {
		if (ok)
			regfree(&re);
	}
};
// Keyed by pattern text alone, which is enough because every pattern is compiled with the same
// flags. A failed compilation keeps its entry as well, with ok false.
std::unordered_map<std::string, std::unique_ptr<Compiled>> patterns;

}  // namespace

// Cuts the list at any one of the separator characters and strips blanks around each piece. Empty
// pieces are left out, so doubled or trailing separators do no harm, and a null list gives an
// empty vector.
std::vector<std::string> split_names(const char *list, const char *separators) {
	std::vector<std::string> out;
	if (!list)
		return out;
	std::string_view rest(list);
	while (true) {
		size_t cut = rest.find_first_of(separators);
		// When no separator is left, cut is npos and substr() takes the whole remainder, so the
		// last piece needs no code of its own.
		std::string piece = stripped(rest.substr(0, cut));
		if (!piece.empty())
			out.push_back(std::move(piece));
		if (cut == std::string_view::npos)
			break;
		rest.remove_prefix(cut + 1);
	}
	return out;
}

// Marks pieces that start with '!' as rejections and strips again after the mark, so "! web1" and
// "!web1" give the same item. Reading piece[0] is fine because split_names() returns no empty
// piece; a lone "!" does give a rejection with empty text.
std::vector<Item> split_items(const char *list) {
	std::vector<Item> items;
	for (std::string &piece : split_names(list)) {
		Item item;
		if (piece[0] == '!') {
			item.reject = true;
			piece = stripped(std::string_view(piece).substr(1));
		}
		item.text = std::move(piece);
		items.push_back(std::move(item));
	}
	return items;
}

// Decides between pattern and exact name. "*" is left to the callers' wildcard branch whatever the
// settings are. Without true regexp matching, an item needs '*', '?', '+' or an escaped dot to
// count: "web.*" and "db\.local" are patterns, while "web.1" and "web[12]" are looked up as plain
// names.
bool is_pattern(const std::string &item) {
	if (!use_regexp_matches || item == "*")
		return false;
	if (use_true_regexp_matching)
		return true;
	return item.find_first_of("*?+") != std::string::npos || item.find("\\.") != std::string::npos;
}

// Gives 1 for a match, 0 for none and -1 when the pattern does not compile, so callers must test
// for a negative value before using the result as a truth value. The match is not anchored:
// "web.*" also matches "myweb1" unless the pattern starts with '^'. A null name gives 0.
int pattern_matches(const std::string &pattern, const char *name) {
	auto &slot = patterns[pattern];
	// An empty slot means this text has not been seen yet. A bad pattern fills its slot too, so
	// its error is logged on the first use only and later uses go straight to -1.
	if (!slot) {
		slot = std::make_unique<Compiled>();
		int rc = regcomp(&slot->re, pattern.c_str(), REG_EXTENDED | REG_NOSUB);
		slot->ok = rc == 0;
		if (!slot->ok) {
			char why[256];
			regerror(rc, &slot->re, why, sizeof(why));
			sl_log(NSLOG_CONFIG_ERROR, "Error: Could not compile regular expression '%s': %s\n",
			       pattern.c_str(), why);
		}
	}
	if (!slot->ok)
		return -1;
	return name && regexec(&slot->re, name, 0, nullptr, 0) == 0;
}

// Frees every compiled expression through the destructor of Compiled. A pattern used after this is
// simply compiled again.
void release_patterns() { patterns.clear(); }

namespace {

// The item rules shared by every kind: "*" takes every registered record with a name, a
// pattern takes every registered record whose name matches (and counts unregistered matches
// as found), an exact name is looked up among the named records. Gives OK, or ERROR after
// logging not_found for the first item that finds nothing (rejections included when
// rejections_must_match).
template <class R, class NameOf, class Find, class Take>
int expand_items(const char *text, R *head, NameOf name_of, Find find_real, Take take, const char *not_found, int file,
		 int line, bool rejections_must_match = true) {
	// Items are handled in the order written and take() is called at once, so on ERROR the
	// caller's list may already hold records from earlier items and still has to be freed. Text
	// with no items gives OK with nothing taken.
	for (const Item &item : split_items(text)) {
		bool found = false;
		// With no registered, named record at all, "*" finds nothing and ends in the not-found
		// error below.
		if (item.text == "*") {
			for (R *r = head; r; r = r->next) {
				if (name_of(r) && r->register_object) {
					found = true;
					take(r, item.reject);
				}
			}
		} else if (is_pattern(item.text)) {
			for (R *r = head; r; r = r->next) {
				if (!name_of(r))
					continue;
				int m = pattern_matches(item.text, name_of(r));
				// The compile error was already logged by pattern_matches(), so no not-found
				// message is added here.
				if (m < 0)
					return ERROR;
				if (!m)
					continue;
				found = true;
				if (r->register_object)
					take(r, item.reject);
			}
		} else if (R *r = find_real(item.text.c_str())) {
			found = true;
			take(r, item.reject);
		}
		if (!found && (rejections_must_match || !item.reject)) {
			if (not_found)
				sl_log(NSLOG_CONFIG_ERROR, not_found, item.text.c_str(), file_name(file), line);
			return ERROR;
		}
	}
	return OK;
}

}  // namespace
}  // namespace xod

// Member types of the group kinds, for the generic group code below.
template <class G> struct group_traits;
// object_ptr in an objectlist is untyped, so these lines decide which type the generic code casts
// it to. A mapping to the wrong record type would still compile and read the wrong memory.
template <> struct group_traits<xodtemplate_contactgroup> { using member = xodtemplate_contact; };
template <> struct group_traits<xodtemplate_hostgroup> { using member = xodtemplate_host; };
template <> struct group_traits<xodtemplate_servicegroup> { using member = xodtemplate_service; };

namespace xod {
namespace {

// Rejecting a group means rejecting the members it has at this moment. Members that join the group
// later are not covered, so the group's own pass has to be complete before this is used.
template <class G> void merge_members(Ids reject, const G *group) {
	using M = typename group_traits<G>::member;
	for (objectlist *m = group->member_list; m; m = m->next)
		reject.set(static_cast<M *>(m->object_ptr)->id);
}

// Adds a record unless its id is already a member or rejected. OK, or ERROR for none.
template <class M> int add_group_member(objectlist **member_list, bitmap *member_map, bitmap *reject_map, M *record) {
	if (!record)
		return ERROR;
	// A duplicate or a rejected record is a normal outcome and gives OK without touching the list.
	// Either map may be null, which switches off its check; without a member map nothing here
	// stops a record from being added twice.
	if (member_map && bitmap_isset(member_map, record->id))
		return OK;
	if (reject_map && bitmap_isset(reject_map, record->id))
		return OK;
	if (member_map)
		bitmap_set(member_map, record->id);
	prepend_object_to_objectlist(member_list, record);
	return OK;
}

// Every way into a group goes through here: its own members, objects that name the group, and
// sub-group members. That is how one '!' in the group's members holds against all three.
template <class G, class M> int xodtemplate_add_group_member(G *group, M *record) {
	return add_group_member(&group->member_list, group->member_map, group->reject_map, record);
}

// These give the expansion templates one way to read the name field of each kind. A null name
// marks a record that the "*" and pattern scans skip.
const char *host_name_of(const xodtemplate_host *h) { return h->host_name; }
const char *contact_name_of(const xodtemplate_contact *c) { return c->contact_name; }
const char *hostgroup_name_of(const xodtemplate_hostgroup *g) { return g->hostgroup_name; }
const char *contactgroup_name_of(const xodtemplate_contactgroup *g) { return g->contactgroup_name; }
const char *servicegroup_name_of(const xodtemplate_servicegroup *g) { return g->servicegroup_name; }

}  // namespace

// Prepends to whatever the list already holds and does not filter it. For "web1,web2,!web1" the
// list receives web1 and web2 while the id of web1 goes into reject, so the caller has to compare
// the two once the expansion is complete. A host named twice is listed twice.
int xodtemplate_expand_hosts(objectlist **list, Ids reject, const char *hosts, int file, int line) {
	return expand_items(
		hosts, xodtemplate_host_list, host_name_of, xodtemplate_find_real_host,
		[&](xodtemplate_host *h, bool rejected) {
			if (rejected)
				reject.set(h->id);
			else
				prepend_object_to_objectlist(list, h);
		},
		"Error: Could not find any host matching '%s' (config file '%s', starting on line %d)\n", file, line);
}

// Accepted groups go on the list as groups, but rejected ones go into reject as the ids of their
// hosts. For "linux,!old" the list holds linux and reject holds the hosts of old, so the caller
// must check each member of linux against reject.
int xodtemplate_expand_hostgroups(objectlist **list, Ids reject, const char *groups, int file, int line) {
	// Unlike the host expansion, this drops what the list held before, so the caller's pointer
	// must be null or a valid list.
	free_objectlist(list);
	return expand_items(
		groups, xodtemplate_hostgroup_list, hostgroup_name_of, xodtemplate_find_real_hostgroup,
		[&](xodtemplate_hostgroup *g, bool rejected) {
			if (rejected)
				merge_members(reject, g);
			else
				prepend_object_to_objectlist(list, g);
		},
		"Error: Could not find any hostgroup matching '%s' (config file '%s', starting on line %d)\n", file,
		line);
}

namespace {

// The services of one host expression and one description list.
int expand_services_on(objectlist **list, Ids reject, const std::string &host, const char *services, int file,
		       int line) {
	bool host_pattern = is_pattern(host);
	for (const Item &item : split_items(services)) {
		bool found = false;
		auto take = [&](xodtemplate_service *s) {
			if (item.reject)
				reject.set(s->id);
			else
				prepend_object_to_objectlist(list, s);
		};
		// If either side is a pattern, services are scanned and compared one by one. Two exact
		// names go to a direct lookup, and an exact host with "*" walks only that host's services.
		bool item_pattern = is_pattern(item.text);
		if (host_pattern || item_pattern) {
			// Scan in list order: every service for a host pattern, the host's own
			// services (the same order, from the index) for an exact host.
			int rc = OK;
			auto consider = [&](xodtemplate_service *s) {
				if (!s->host_name || !s->service_description)
					return true;
				int hm = host_pattern ? pattern_matches(host, s->host_name) : host == s->host_name;
				// "*" stays the wildcard beside a host pattern.
				int dm = item_pattern       ? pattern_matches(item.text, s->service_description)
					 : item.text == "*" ? 1
							    : item.text == s->service_description;
				// A pattern that does not compile ends the scan. consider() can only say "stop" to
				// its loop, so the failure itself travels through rc.
				if (hm < 0 || dm < 0) {
					rc = ERROR;
					return false;
				}
				if (hm && dm) {
					// An unregistered service counts as found, which avoids the error below, but
					// it is not put on either side.
					found = true;
					if (s->register_object)
						take(s);
				}
				return true;
			};
			if (host_pattern) {
				for (xodtemplate_service *s = xodtemplate_service_list; s; s = s->next)
					if (!consider(s))
						break;
			} else {
				for (xodtemplate_service *s : services_on_host(host.c_str()))
					if (!consider(s))
						break;
			}
			if (rc != OK)
				return ERROR;
		} else if (item.text == "*") {
			// An exact host with "*" counts as found even when it has no services, so this branch
			// gives an empty result and no error. Beside a host pattern, "*" needs at least one
			// matching service.
			found = true;
			for (xodtemplate_service *s : services_on_host(host.c_str()))
				if (s->register_object)
					take(s);
		} else if (xodtemplate_service *s = xodtemplate_find_real_service(host.c_str(), item.text.c_str())) {
			found = true;
			take(s);
		}
		// A rejection that matches no service is accepted here, whereas expand_items() by default
		// treats it as an error.
		if (!found && !item.reject) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Could not find a service matching host name '%s' and description '%s' (config "
			       "file '%s', starting on line %d)\n",
			       host.c_str(), item.text.c_str(), file_name(file), line);
			return ERROR;
		}
	}
	return OK;
}

}  // namespace

// Works in two forms. With host_name, services is a list of descriptions for that one host
// expression; without it, services is a list of alternating hosts and descriptions. A null
// services gives OK and no result in both forms.
int xodtemplate_expand_services(objectlist **list, Ids reject, const char *host_name, const char *services, int file,
				int line) {
	if (host_name)
		return services ? expand_services_on(list, reject, stripped(host_name), services, file, line) : OK;
	if (!services)
		return OK;
	// A list of pairs: host, description, host, description ...
	std::string_view rest(services);
	while (true) {
		size_t cut = rest.find(',');
		std::string host = stripped(rest.substr(0, cut));
		// An empty entry in a host position is skipped, so "web1,HTTP," ends normally after the
		// first pair. With "web1,HTTP,web2" the second host has no comma after it, and the missing
		// description is an error.
		if (host.empty()) {
			if (cut == std::string_view::npos)
				return OK;
			rest.remove_prefix(cut + 1);
			continue;
		}
		if (cut == std::string_view::npos) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Service description missing from list '%s' (config file '%s', starting at line "
			       "%d)\n",
			       services, file_name(file), line);
			return ERROR;
		}
		rest.remove_prefix(cut + 1);
		cut = rest.find(',');
		std::string description(rest.substr(0, cut));
		// The description goes through split_items() there, which strips it and honours a leading
		// '!': "web1,!HTTP" rejects the HTTP service of web1. An empty description yields no
		// items, so the pair adds nothing.
		if (expand_services_on(list, reject, host, description.c_str(), file, line) != OK)
			return ERROR;
		if (cut == std::string_view::npos)
			return OK;
		rest.remove_prefix(cut + 1);
	}
}

// Returns a list that the caller has to free. Null means either failure or an empty result; the
// return value does not tell them apart.
objectlist *xodtemplate_expand_hostgroups_and_hosts(const char *hostgroups, const char *hosts, int file, int line) {
	// The map is kept between calls and cleared on each entry, so ids rejected for one definition
	// cannot leak into the next.
	static IdMap reject;
	reject.clear();
	reject.reserve(xodcount.hosts);
	objectlist *result = nullptr, *groups = nullptr;
	bool failed = false;
	if (hosts && xodtemplate_expand_hosts(&result, ids_of(reject), hosts, file, line) != OK)
		failed = true;
	if (!failed && hostgroups &&
	    xodtemplate_expand_hostgroups(&groups, ids_of(reject), hostgroups, file, line) != OK) {
		sl_log(NSLOG_CONFIG_ERROR, "Failed to expand hostgroups '%s' to something sensible\n", hostgroups);
		failed = true;
	}
	if (!failed) {
		// Group members are joined only after both expressions have been read, so a "!web1" among
		// the hosts also keeps web1 out of the members of the groups.
		for (objectlist *g = groups; g; g = g->next) {
			auto *group = static_cast<xodtemplate_hostgroup *>(g->object_ptr);
			for (objectlist *m = group->member_list; m; m = m->next) {
				auto *h = static_cast<xodtemplate_host *>(m->object_ptr);
				if (!reject.isset(h->id))
					prepend_object_to_objectlist(&result, h);
			}
		}
	}
	// Only the list cells are released here; the groups and hosts they point to belong to the
	// template lists.
	free_objectlist(&groups);
	if (failed)
		free_objectlist(&result);
	return result;
}

// Collects services from servicegroups first, then from the combination of hosts, hostgroups and
// descriptions. The caller's reject map is added to and not cleared, and the list is prepended to.
// On ERROR the list may already hold part of the result.
int xodtemplate_create_service_list(objectlist **list, Ids reject, const char *host_name, const char *hostgroup_name,
				    const char *servicegroup_name, const char *service_description, int file,
				    int line) {
	// A description needs a host or hostgroup to apply to, and a host or hostgroup needs a
	// description. A servicegroup alone, or no selection at all, passes this test.
	if ((service_description && !host_name && !hostgroup_name) ||
	    ((host_name || hostgroup_name) && !service_description))
		return ERROR;

	host_map.clear();
	// Holds the ids added during this call, so a service reached through a servicegroup and again
	// through its host is listed once. Entries already on the caller's list before the call are
	// not known to it.
	static IdMap taken;
	taken.clear();
	auto add = [&](xodtemplate_service *s) {
		if (taken.isset(s->id) || reject.isset(s->id))
			return;
		taken.set(s->id);
		prepend_object_to_objectlist(list, s);
	};

	if (servicegroup_name) {
		objectlist *groups = nullptr;
		int rc = expand_items(
			servicegroup_name, xodtemplate_servicegroup_list, servicegroup_name_of,
			xodtemplate_find_real_servicegroup,
			[&](xodtemplate_servicegroup *g, bool rejected) {
				if (rejected)
					merge_members(reject, g);
				else
					prepend_object_to_objectlist(&groups, g);
			},
			"Error: Could not find any servicegroup matching '%s' (config file '%s', starting on line "
			"%d)\n",
			file, line);
		// Members are added only after the whole expression has been read, so a rejected
		// servicegroup takes effect wherever it stands in the expression.
		if (rc == OK) {
			for (objectlist *g = groups; g; g = g->next)
				for (objectlist *m =
					     static_cast<xodtemplate_servicegroup *>(g->object_ptr)->member_list;
				     m; m = m->next)
					add(static_cast<xodtemplate_service *>(m->object_ptr));
		}
		free_objectlist(&groups);
		if (rc != OK)
			return ERROR;
	}

	if (!host_name && !hostgroup_name)
		return OK;
	objectlist *direct = nullptr, *groups = nullptr;
	int rc = OK;
	// Both expansions put their rejected hosts into host_map before on_host() first runs. For
	// "web1,web2,!web1" both hosts are on direct, but web1 is skipped when its turn comes.
	if (host_name)
		rc = xodtemplate_expand_hosts(&direct, ids_of(host_map), host_name, file, line);
	if (rc == OK && hostgroup_name)
		rc = xodtemplate_expand_hostgroups(&groups, ids_of(host_map), hostgroup_name, file, line);
	auto on_host = [&](xodtemplate_host *h) {
		if (host_map.isset(h->id))
			return OK;
		objectlist *found = nullptr;
		// found is merged through add() only after the whole description list of this host has
		// been read, so "HTTP,!HTTP" leaves HTTP out.
		int result = xodtemplate_expand_services(&found, reject, h->host_name, service_description, file, line);
		for (objectlist *l = found; l; l = l->next)
			add(static_cast<xodtemplate_service *>(l->object_ptr));
		free_objectlist(&found);
		return result;
	};
	// A host may be both in direct and in a group, or in several groups. Its services are then
	// expanded again, and add() drops the repeats.
	for (objectlist *l = direct; rc == OK && l; l = l->next)
		rc = on_host(static_cast<xodtemplate_host *>(l->object_ptr));
	for (objectlist *g = groups; rc == OK && g; g = g->next)
		for (objectlist *m = static_cast<xodtemplate_hostgroup *>(g->object_ptr)->member_list; rc == OK && m;
		     m = m->next)
			rc = on_host(static_cast<xodtemplate_host *>(m->object_ptr));
	free_objectlist(&direct);
	free_objectlist(&groups);
	return rc;
}

namespace {

// ---- the group passes ----

// Messages of one group kind.
struct GroupTexts {
	const char *member_map_failed;     // one %s: group
	const char *member_group_missing;  // member group, group, file, line
	const char *loop;                  // group, member group
	const char *match_none;            // object's own list: pattern with no group
	const char *group_missing;         // object's own list: exact name not found
	// For contacts and hosts the arguments are member, group, sub-group; for services they are
	// description, host, group, sub-group.
	const char *subgroup_add_failed;
};

// An object's own list of groups: accepted names minus rejected ones, each group once.
// Fills groups; ERROR after logging for a pattern that matches nothing, an unknown name or
// an empty result (the caller logs its summary message).
template <class G, class NameOf, class Find, class LogMissing>
int object_group_list(const char *list, G *head, NameOf name_of, Find find_real, const char *match_none,
		      LogMissing log_missing, int file, int line, std::vector<G *> &groups) {
	// Names in first-seen order; the sets keep "each name once" linear when "*" or a pattern
	// names every group for every object.
	std::vector<std::string> accepted;
	// Names are only collected in this first loop, and rejections are applied afterwards, so their
	// position does not matter: "web,db,!web" leaves only db.
	std::unordered_set<std::string> accepted_set, rejected;
	auto add_name = [&](bool reject, const char *n) {
		if (reject)
			rejected.insert(n);
		else if (accepted_set.insert(n).second)
			accepted.push_back(n);
	};
	for (const Item &item : split_items(list)) {
		if (item.text == "*") {
			for (G *g = head; g; g = g->next)
				if (name_of(g) && g->register_object)
					add_name(item.reject, name_of(g));
		} else if (is_pattern(item.text)) {
			// A match counts as found even when the group is not registered; only
			// registered groups are named.
			bool found = false;
			for (G *g = head; g; g = g->next) {
				if (!name_of(g))
					continue;
				int m = pattern_matches(item.text, name_of(g));
				if (m < 0)
					return ERROR;
				if (!m)
					continue;
				found = true;
				if (g->register_object)
					add_name(item.reject, name_of(g));
			}
			if (!found) {
				sl_log(NSLOG_CONFIG_ERROR, match_none, item.text.c_str(), file_name(file), line);
				return ERROR;
			}
		} else {
			// Exact names are not looked up yet. An unknown name that is only rejected therefore
			// causes no error, while an accepted one is reported in the loop below.
			add_name(item.reject, item.text.c_str());
		}
	}
	for (const std::string &n : accepted) {
		if (rejected.count(n))
			continue;
		G *g = find_real(n.c_str());
		if (!g) {
			log_missing(n.c_str());
			return ERROR;
		}
		groups.push_back(g);
	}
	// A list that cancels itself out, such as "web,!web", or one with nothing but rejections is an
	// error. Nothing is logged for it here.
	return groups.empty() ? ERROR : OK;
}

// The sub-group walk: members of member groups join the group, depth first, with the path on
// the heap: a chain of member groups is as long as the user writes it. A group whose walk
// meets a group still on the path names the two as a loop, and so does every group below
// which the loop was found.
template <class G>
int walk_subgroups(G *root, const char *(*name_of)(const G *), const GroupTexts &texts,
		   int (*add_failed)(const G *, const G *, void *, const GroupTexts &)) {
	// Each group is walked once and its outcome stays in loop_status. A group already completed as
	// part of an earlier group's walk returns at once.
	if (root->loop_status != XOD_NEW)
		return root->loop_status;
	using M = typename group_traits<G>::member;
	// What a group does with a sub-group whose walk has ended: XOD_OK to go on.
	auto take = [&](G *group, G *sub, int status) {
		// ERROR means the cause was logged further down, so it is passed up in silence. Any other
		// status than XOD_OK is a group still on the path or one known to be in a loop.
		if (status == ERROR)
			return ERROR;
		if (status != XOD_OK) {
			sl_log(NSLOG_CONFIG_ERROR, texts.loop, name_of(group), name_of(sub));
			// With A containing B and B containing A, B meets A still marked XOD_SEEN, logs the
			// pair and marks both. A then takes B's ended walk with XOD_LOOPY and logs the pair
			// the other way round.
			group->loop_status = sub->loop_status = XOD_LOOPY;
			return XOD_LOOPY;
		}
		// The sub-group's walk is over by now, so its list already includes the members of its own
		// sub-groups. A member that arrives by two routes is dropped by the member map, and one
		// the group rejects is dropped by the reject map.
		for (objectlist *m = sub->member_list; m; m = m->next) {
			if (xodtemplate_add_group_member(group, static_cast<M *>(m->object_ptr)) != OK) {
				add_failed(group, sub, m->object_ptr, texts);
				return ERROR;
			}
		}
		return XOD_OK;
	};
	struct Step {
		G *group;
		objectlist *next;  // the next member group to take
	};
	// Stands in for the call stack. Each entry remembers which member group comes next, so a group
	// resumes where it stopped after a sub-group has been walked.
	std::vector<Step> path{{root, root->group_list}};
	root->loop_status = XOD_SEEN;
	G *ended = nullptr;  // the group whose walk has just ended, with its status
	int ended_status = XOD_OK;
	while (!path.empty()) {
		Step &step = path.back();
		int status = XOD_OK;
		// The sub-group popped in the previous round was entered from this group, so its result is
		// handled before the next member group is looked at.
		if (ended)
			status = take(step.group, ended, ended_status);
		ended = nullptr;
		bool descended = false;
		while (!descended && status == XOD_OK && step.next) {
			G *sub = static_cast<G *>(step.next->object_ptr);
			// Moved on before the push, because push_back() may reallocate the vector and leave
			// step dangling.
			step.next = step.next->next;
			if (sub->loop_status == XOD_NEW) {
				sub->loop_status = XOD_SEEN;
				path.push_back({sub, sub->group_list});  // step is not used after this
				descended = true;
			} else {
				// Already visited, so there is no need to go down: a completed group only hands
				// over its members, and one on the path or in a loop ends this walk.
				status = take(step.group, sub, sub->loop_status);
			}
		}
		if (descended)
			continue;
		ended = path.back().group;
		// Only a clean walk is marked complete. After a loop, take() has already set the status,
		// and it must not be overwritten.
		if (status == XOD_OK)
			ended->loop_status = XOD_OK;
		ended_status = status;
		path.pop_back();
	}
	// The last entry popped is the root, so this is the root's own status.
	return ended_status;
}

template <class G>
int finish_subgroups(G *head, const char *(*name_of)(const G *), const GroupTexts &texts,
		     int (*add_failed)(const G *, const G *, void *, const GroupTexts &)) {
	for (G *g = head; g; g = g->next)
		if (walk_subgroups(g, name_of, texts, add_failed) != XOD_OK)
			return ERROR;
	// Runs only after every group has been walked, because the reject maps still filter members
	// coming from sub-groups: a group with "!web1" stays without web1 even if a sub-group has it.
	// The member maps are left in place.
	for (G *g = head; g; g = g->next) {
		bitmap_destroy(g->reject_map);
		g->reject_map = nullptr;
		free_objectlist(&g->group_list);
	}
	return OK;
}

// The member groups named by a group, most recently named first.
template <class G, class Find>
int collect_member_groups(G *group, const char *names, const char *group_name, Find find_real, const char *missing) {
	// Only the links are recorded here. The members cannot be copied yet, since a later group or
	// object may still add to the named group. Null names give an empty loop and OK.
	for (const std::string &n : split_names(names)) {
		G *member = find_real(n.c_str());
		if (!member) {
			sl_log(NSLOG_CONFIG_ERROR, missing, n.c_str(), group_name, file_name(group->_config_file),
			       group->_start_line);
			return ERROR;
		}
		prepend_object_to_objectlist(&group->group_list, member);
	}
	return OK;
}

// Call this only after the whole expression is expanded, when the reject map is complete.
// Prepending from a list that was itself prepended restores the written order: "a,b,c" arrives as
// c, b, a and ends up as a, b, c in a group that had no members.
template <class G, class M> int add_expanded_members(G *group, objectlist *found) {
	for (objectlist *l = found; l; l = l->next)
		if (xodtemplate_add_group_member(group, static_cast<M *>(l->object_ptr)) != OK)
			return ERROR;
	return OK;
}

const GroupTexts contactgroup_texts = {
	"Error: Could not create contactgroup bitmap\n",
	"Error: Could not find member group '%s' specified in contactgroup '%s' (config file '%s', starting on line "
	"%d)\n",
	"Error: Contactgroups '%s' and '%s' are part of a contactgroup_members include loop\n",
	"Error: Could not find any contactgroup matching '%s' (config file '%s', starting on line %d)\n",
	nullptr,
	"Error: Failed to add '%s' as a subgroup member contact of contactgroup '%s' from contactgroup '%s'\n",
};

const GroupTexts hostgroup_texts = {
	"Error: Could not create member map for hostgroup '%s'\n",
	"Error: Could not find member group '%s' specified in hostgroup '%s' (config file '%s', starting on line %d)\n",
	"Error: Hostgroups '%s' and '%s' part of a hostgroup_members include loop\n",
	"Error: Could not find any hostgroup matching '%s' (config file '%s', starting on line %d)\n",
	nullptr,
	"Error: Failed to add '%s' as a subgroup member host of hostgroup '%s' from hostgroup '%s'\n",
};

const GroupTexts servicegroup_texts = {
	"Error: Could not create member map for servicegroup '%s'\n",
	"Error: Could not find member group '%s' specified in servicegroup '%s' (config file '%s', starting on line "
	"%d)\n",
	"Error: Servicegroups '%s' and '%s' are part of a servicegroup_members include loop\n",
	"Error: Could not find any servicegroup matching '%s' (config file '%s', starting on line %d)\n",
	nullptr,
	"Error: Failed to add service '%s' on host '%s' as a subgroup member of servicegroup '%s' from servicegroup "
	"'%s'\n",
};

int contact_add_failed(const xodtemplate_contactgroup *g, const xodtemplate_contactgroup *sub, void *m,
		       const GroupTexts &t) {
	sl_log(NSLOG_CONFIG_ERROR, t.subgroup_add_failed, static_cast<xodtemplate_contact *>(m)->contact_name,
	       g->contactgroup_name, sub->contactgroup_name);
	return ERROR;
}

int host_add_failed(const xodtemplate_hostgroup *g, const xodtemplate_hostgroup *sub, void *m, const GroupTexts &t) {
	sl_log(NSLOG_CONFIG_ERROR, t.subgroup_add_failed, static_cast<xodtemplate_host *>(m)->host_name,
	       g->hostgroup_name, sub->hostgroup_name);
	return ERROR;
}

int service_add_failed(const xodtemplate_servicegroup *g, const xodtemplate_servicegroup *sub, void *m,
		       const GroupTexts &t) {
	auto *s = static_cast<xodtemplate_service *>(m);
	sl_log(NSLOG_CONFIG_ERROR, t.subgroup_add_failed, s->service_description, s->host_name, g->servicegroup_name,
	       sub->servicegroup_name);
	return ERROR;
}

}  // namespace

// Runs in three steps that depend on their order: members named by the groups, contacts that name
// groups, then sub-groups. The first fills the reject maps that the other two rely on, and the
// last copies lists that must be complete by then.
int xodtemplate_recombobulate_contactgroups() {
	const GroupTexts &t = contactgroup_texts;
	for (auto *g = xodtemplate_contactgroup_list; g; g = g->next) {
		g->member_map = bitmap_create(xodcount.contacts);
		if (!g->member_map) {
			// The contactgroup text has no placeholder for a name, so it is printed through "%s"
			// and not used as the format.
			sl_log(NSLOG_CONFIG_ERROR, "%s", t.member_map_failed);
			return ERROR;
		}
		if (collect_member_groups(g, g->contactgroup_members, g->contactgroup_name,
					  xodtemplate_find_real_contactgroup, t.member_group_missing) != OK)
			return ERROR;
		// Such a group can still receive members from contacts or sub-groups. It has no reject
		// map, so nothing is filtered out of it.
		if (!g->members)
			continue;
		g->reject_map = bitmap_create(xodcount.contacts);
		if (!g->reject_map) {
			sl_log(NSLOG_CONFIG_ERROR, "Error: Could not create reject map for contactgroup '%s'",
			       g->contactgroup_name);
			return ERROR;
		}
		objectlist *found = nullptr;
		bitmap *reject = g->reject_map;
		int rc = expand_items(
			g->members, xodtemplate_contact_list, contact_name_of, xodtemplate_find_real_contact,
			[&](xodtemplate_contact *c, bool rejected) {
				if (rejected)
					bitmap_set(reject, c->id);
				else
					prepend_object_to_objectlist(&found, c);
			},
			"Error: Could not find any contact matching '%s' (config file '%s', starting on line %d)\n",
			g->_config_file, g->_start_line);
		if (rc == OK)
			rc = add_expanded_members<xodtemplate_contactgroup, xodtemplate_contact>(g, found);
		free_objectlist(&found);
		if (rc != OK) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Failed to expand contacts for contactgroup '%s' (config file '%s', starting at "
			       "line %d)\n",
			       g->contactgroup_name, file_name(g->_config_file), g->_start_line);
			return ERROR;
		}
	}

	for (auto *c = xodtemplate_contact_list; c; c = c->next) {
		if (!c->contact_groups || !c->contact_name)
			continue;
		std::vector<xodtemplate_contactgroup *> groups;
		int rc = object_group_list(
			c->contact_groups, xodtemplate_contactgroup_list, contactgroup_name_of,
			xodtemplate_find_real_contactgroup, t.match_none,
			[&](const char *name) {
				sl_log(NSLOG_CONFIG_ERROR,
				       "Error: Could not find contactgroup '%s' specified in contact '%s' definition "
				       "(config file '%s', starting on line %d)\n",
				       name, c->contact_name, file_name(c->_config_file), c->_start_line);
			},
			c->_config_file, c->_start_line, groups);
		for (auto *g : groups) {
			if (rc != OK)
				break;
			if (!g->member_map && !(g->member_map = bitmap_create(xodcount.contacts))) {
				sl_log(NSLOG_CONFIG_ERROR, "Error: Failed to create member map for contactgroup '%s'\n",
				       g->contactgroup_name);
				rc = ERROR;
				break;
			}
			// A contact rejected in the group's own members stays out even though it names the
			// group; the call returns OK for that case.
			rc = xodtemplate_add_group_member(g, c);
		}
		if (rc != OK) {
			sl_log(NSLOG_RUNTIME_ERROR,
			       "Error: Failed to process contactgroups for contact '%s' (config file '%s', starting at "
			       "line %d)\n",
			       c->contact_name, file_name(c->_config_file), c->_start_line);
			return ERROR;
		}
	}
	return finish_subgroups(xodtemplate_contactgroup_list, contactgroup_name_of, t, contact_add_failed);
}

int xodtemplate_recombobulate_hostgroups() {
	const GroupTexts &t = hostgroup_texts;
	for (auto *g = xodtemplate_hostgroup_list; g; g = g->next) {
		// A group that names neither members nor sub-groups gets no maps here. Its member map is
		// created below when the first host joins it, so unused groups cost no bitmap.
		if (!g->members && !g->hostgroup_members)
			continue;
		g->member_map = bitmap_create(xodcount.hosts);
		if (!g->member_map) {
			sl_log(NSLOG_CONFIG_ERROR, t.member_map_failed, g->hostgroup_name);
			return ERROR;
		}
		if (collect_member_groups(g, g->hostgroup_members, g->hostgroup_name, xodtemplate_find_real_hostgroup,
					  t.member_group_missing) != OK)
			return ERROR;
		if (!g->members)
			continue;
		g->reject_map = bitmap_create(xodcount.hosts);
		if (!g->reject_map) {
			sl_log(NSLOG_CONFIG_ERROR, "Error: Could not create reject map for hostgroup '%s'\n",
			       g->hostgroup_name);
			return ERROR;
		}
		objectlist *found = nullptr;
		int rc = xodtemplate_expand_hosts(&found, ids_of(g->reject_map), g->members, g->_config_file,
						  g->_start_line);
		// An empty list is accepted if something was rejected: members of just "!web1" is
		// meaningful, as it keeps web1 out when hosts or sub-groups are added later. Members that
		// yield neither a host nor a rejection, such as bare separators, are an error.
		if (rc == OK && !found && bitmap_count_set_bits(g->reject_map) == 0) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Could not expand members specified in hostgroup (config file '%s', starting on "
			       "line %d)\n",
			       file_name(g->_config_file), g->_start_line);
			rc = ERROR;
		}
		if (rc == OK)
			rc = add_expanded_members<xodtemplate_hostgroup, xodtemplate_host>(g, found);
		free_objectlist(&found);
		if (rc != OK)
			return ERROR;
	}

	// Has to follow the loop above, so that each group's rejections are known, and precede the
	// sub-group walk, so that parent groups also receive these hosts.
	for (auto *h = xodtemplate_host_list; h; h = h->next) {
		if (!h->host_groups || !h->host_name || !h->register_object)
			continue;
		std::vector<xodtemplate_hostgroup *> groups;
		int rc = object_group_list(
			h->host_groups, xodtemplate_hostgroup_list, hostgroup_name_of, xodtemplate_find_real_hostgroup,
			t.match_none,
			[&](const char *name) {
				sl_log(NSLOG_CONFIG_ERROR,
				       "Error: Could not find hostgroup '%s' specified in host '%s' definition (config "
				       "file '%s', starting on line %d)\n",
				       name, h->host_name, file_name(h->_config_file), h->_start_line);
			},
			h->_config_file, h->_start_line, groups);
		for (auto *g : groups) {
			if (rc != OK)
				break;
			// Without a member map add_group_member() could not recognise duplicates, and a group
			// skipped above does not have one yet.
			if (!g->member_map && !(g->member_map = bitmap_create(xodcount.hosts))) {
				sl_log(NSLOG_CONFIG_ERROR, "Failed to create bitmap to join host '%s' to group '%s'\n",
				       h->host_name, g->hostgroup_name);
				rc = ERROR;
				break;
			}
			rc = xodtemplate_add_group_member(g, h);
		}
		if (rc != OK) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Failed to process hostgroup names for host '%s' (config file '%s', starting at "
			       "line %d)\n",
			       h->host_name, file_name(h->_config_file), h->_start_line);
			return ERROR;
		}
	}
	return finish_subgroups(xodtemplate_hostgroup_list, hostgroup_name_of, t, host_add_failed);
}

int xodtemplate_recombobulate_servicegroups() {
	const GroupTexts &t = servicegroup_texts;
	for (auto *g = xodtemplate_servicegroup_list; g; g = g->next) {
		if (!g->members && !g->servicegroup_members)
			continue;
		g->member_map = bitmap_create(xodcount.services);
		if (!g->member_map) {
			sl_log(NSLOG_CONFIG_ERROR, t.member_map_failed, g->servicegroup_name);
			return ERROR;
		}
		if (collect_member_groups(g, g->servicegroup_members, g->servicegroup_name,
					  xodtemplate_find_real_servicegroup, t.member_group_missing) != OK)
			return ERROR;
		if (!g->members)
			continue;
		g->reject_map = bitmap_create(xodcount.services);
		if (!g->reject_map) {
			sl_log(NSLOG_CONFIG_ERROR, t.member_map_failed, g->servicegroup_name);
			return ERROR;
		}
		objectlist *found = nullptr;
		// The null host name selects the paired form, so members reads as host, description, host,
		// description.
		int rc = xodtemplate_expand_services(&found, ids_of(g->reject_map), nullptr, g->members,
						     g->_config_file, g->_start_line);
		// This is also reached by a pair such as an exact host with "*" when that host has no
		// services: the expansion itself reports OK, but nothing was found or rejected.
		if (rc == OK && !found && bitmap_count_set_bits(g->reject_map) == 0) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Could not expand members specified in servicegroup '%s' (config file '%s', "
			       "starting at line %d)\n",
			       g->servicegroup_name, file_name(g->_config_file), g->_start_line);
			rc = ERROR;
		}
		if (rc == OK)
			rc = add_expanded_members<xodtemplate_servicegroup, xodtemplate_service>(g, found);
		free_objectlist(&found);
		if (rc != OK)
			return ERROR;
	}

	for (auto *s = xodtemplate_service_list; s; s = s->next) {
		// An unregistered service does not join the groups it names, nor does one without a host
		// name or description, which identify it in the messages below.
		if (!s->service_groups || !s->host_name || !s->service_description || !s->register_object)
			continue;
		std::vector<xodtemplate_servicegroup *> groups;
		int rc = object_group_list(
			s->service_groups, xodtemplate_servicegroup_list, servicegroup_name_of,
			xodtemplate_find_real_servicegroup, t.match_none,
			[&](const char *name) {
				sl_log(NSLOG_CONFIG_ERROR,
				       "Error: Could not find servicegroup '%s' specified in service '%s' on host '%s' "
				       "definition (config file '%s', starting on line %d)\n",
				       name, s->service_description, s->host_name, file_name(s->_config_file),
				       s->_start_line);
			},
			s->_config_file, s->_start_line, groups);
		for (auto *g : groups) {
			if (rc != OK)
				break;
			if (!g->member_map && !(g->member_map = bitmap_create(xodcount.services))) {
				sl_log(NSLOG_CONFIG_ERROR, "Error: Failed to create member map for service group %s\n",
				       g->servicegroup_name);
				rc = ERROR;
				break;
			}
			rc = xodtemplate_add_group_member(g, s);
		}
		if (rc != OK) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Failed to process servicegroup names for service '%s' on host '%s' (config file "
			       "'%s', starting at line %d)\n",
			       s->service_description, s->host_name, file_name(s->_config_file), s->_start_line);
			return ERROR;
		}
	}
	// On failure the reject maps and sub-group links are not released; that clean-up happens only
	// when every walk succeeds.
	return finish_subgroups(xodtemplate_servicegroup_list, servicegroup_name_of, t, service_add_failed);
}

}  // namespace xod
