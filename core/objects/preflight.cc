// preflight.cc: link resolution and sanity checks of the loaded model, and cycle detection.
//
// Every finding is one sl_log line and one count; nothing here stops the process. A repeated
// run resolves the same references again and links no parent and child twice.
#include <sentrel/preflight.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/utils.h>

namespace {

// Validates the loaded model in stages, then the global settings. The object stage turns names
// into pointers, builds the hosts' child links and tallies its findings in a counts value passed
// by reference. The cycle stage runs one generic depth-first walk over host children, service
// dependencies, host dependencies and time period exclusions. It follows child links and exclusion
// pointers that the object stage sets, so it has to run second. The extern "C" functions at the
// end offer the walks and the first two stages singly, and pre_flight_check_counted runs
// everything in order.
struct counts {
	int warnings = 0;
	int errors = 0;
};

// Both macros are a single comma expression, so they can stand as the whole body of an if or else
// without braces, and a finding can't be logged without being counted.
#define PF_ERROR(c, ...) (sl_log(NSLOG_VERIFICATION_ERROR, __VA_ARGS__), (c).errors++)
#define PF_WARN(c, ...) (sl_log(NSLOG_VERIFICATION_WARNING, __VA_ARGS__), (c).warnings++)

// A command reference names the command before its first '!'; the stored text stays whole.
command *resolve_command(const char *name) { return find_bang_command(const_cast<char *>(name)); }

// A finding never ends the loop, so one run reports the faults of every service. Pointers are
// written even when the lookup fails, which leaves no stale result from an earlier run.
void check_services(counts &c) {
	for (service *svc = service_list; svc; svc = svc->next) {
		svc->event_handler_ptr = resolve_command(svc->event_handler);
		if (svc->event_handler && !svc->event_handler_ptr)
			PF_ERROR(c,
				 "Error: Event handler command '%s' specified in service '%s' for host '%s' not "
				 "defined anywhere",
				 svc->event_handler, svc->description, svc->host_name);
		svc->check_command_ptr = resolve_command(svc->check_command);
		// Unlike the event handler, the check command is required: the test is on the pointer
		// alone, without first asking whether a name was given. The message prints an empty string
		// for a null name, as null must not reach %s.
		if (!svc->check_command_ptr)
			PF_ERROR(c,
				 "Error: Service check command '%s' specified in service '%s' for host '%s' not "
				 "defined anywhere!",
				 svc->check_command ? svc->check_command : "", svc->description, svc->host_name);
		// The comparison is for equality, not a bit test: recovery together with another option
		// passes, and so does having no options at all.
		if (svc->notification_options == OPT_RECOVERY)
			PF_WARN(c,
				"Warning: Recovery notification option in service '%s' for host '%s' doesn't make any "
				"sense - specify warning and/or critical options as well",
				svc->description, svc->host_name);
		if (!svc->contacts && !svc->contact_groups)
			PF_WARN(c,
				"Warning: Service '%s' on host '%s' has no default contacts or contactgroups defined!",
				svc->description, svc->host_name);
		if (!svc->check_period)
			PF_WARN(c, "Warning: Service '%s' on host '%s' has no check time period defined!",
				svc->description, svc->host_name);
		if (!svc->notification_period)
			PF_WARN(c, "Warning: Service '%s' on host '%s' has no notification time period defined!",
				svc->description, svc->host_name);
		// The parent entries carry names until this loop fills in service_ptr. An unknown parent
		// keeps a null pointer and counts as an error.
		for (servicesmember *p = svc->parents; p; p = p->next) {
			p->service_ptr = find_service(p->host_name, p->service_description);
			if (!p->service_ptr)
				PF_ERROR(c,
					 "Error: Service '%s' on host '%s' is not a valid parent for service '%s' on "
					 "host '%s'\n",
					 p->service_description, p->host_name, svc->description, svc->host_name);
		}
		// An interval of 0 is exempt. Otherwise 3 against a check interval of 5 warns, while 5
		// against 5 does not.
		if (svc->notification_interval != 0 && svc->notification_interval < svc->check_interval)
			PF_WARN(c,
				"Warning: Service '%s' on host '%s'  has a notification interval less than its check "
				"interval!  Notifications are only re-sent after checks are made, so the effective "
				"notification interval will be that of the check interval.",
				svc->description, svc->host_name);
		if (contains_illegal_object_chars(svc->description))
			PF_ERROR(c,
				 "Error: The description string for service '%s' on host '%s' contains one or more "
				 "illegal characters.",
				 svc->description, svc->host_name);
	}
}

// Child links made by an earlier run, so a repeated check links no pair twice. Scanning the
// parent's child list instead would be quadratic behind a gateway with thousands of children.
struct link_hash {
	// The standard library has no hash for pairs. The factor 31 makes the order count, so that
	// parent and child swapped normally hash differently; a collision only costs time, since the
	// set still compares the pairs themselves.
	size_t operator()(const std::pair<host *, host *> &l) const {
		return std::hash<host *>()(l.first) * 31 + std::hash<host *>()(l.second);
	}
};

// Works in two passes, because the set must hold all existing child links before the first parent
// is handled. With db as parent of web, the first run finds no link, inserts the pair and adds the
// child. A second run collects that pair in the first pass, so the insert fails and nothing is
// added.
void check_hosts(counts &c) {
	std::unordered_set<std::pair<host *, host *>, link_hash> linked;
	for (host *hst = host_list; hst; hst = hst->next)
		for (hostsmember *child = hst->child_hosts; child; child = child->next)
			linked.emplace(hst, child->host_ptr);
	for (host *hst = host_list; hst; hst = hst->next) {
		// Only a handler that is given can be missing; most hosts have none.
		hst->event_handler_ptr = resolve_command(hst->event_handler);
		if (hst->event_handler && !hst->event_handler_ptr)
			PF_ERROR(c, "Error: Event handler command '%s' specified for host '%s' not defined anywhere",
				 hst->event_handler, hst->name);
		hst->check_command_ptr = resolve_command(hst->check_command);
		// A host may do without a check command, so only a name that can't be found is an error
		// here.
		if (hst->check_command && !hst->check_command_ptr)
			PF_ERROR(c, "Error: Host check command '%s' specified for host '%s' is not defined anywhere!",
				 hst->check_command, hst->name);
		// A host without a check period gets a null pointer and no finding; a name that doesn't
		// resolve is an error.
		hst->check_period_ptr = hst->check_period ? find_timeperiod(hst->check_period) : nullptr;
		if (hst->check_period && !hst->check_period_ptr)
			PF_ERROR(c, "Error: Check period '%s' specified for host '%s' is not defined anywhere!",
				 hst->check_period, hst->name);
		if (!hst->contacts && !hst->contact_groups)
			PF_WARN(c, "Warning: Host '%s' has no default contacts or contactgroups defined!", hst->name);
		hst->notification_period_ptr =
			hst->notification_period ? find_timeperiod(hst->notification_period) : nullptr;
		if (hst->notification_period && !hst->notification_period_ptr)
			PF_ERROR(c, "Error: Notification period '%s' specified for host '%s' is not defined anywhere!",
				 hst->notification_period, hst->name);
		for (hostsmember *p = hst->parent_hosts; p; p = p->next) {
			// The parent must be resolved before the pair is tested, since the set is keyed by
			// host pointers. The insert also reports whether the pair was new, so a parent named
			// twice by one host is linked once.
			p->host_ptr = find_host(p->host_name);
			if (!p->host_ptr)
				PF_ERROR(c, "Error: '%s' is not a valid parent for host '%s'!", p->host_name,
					 hst->name);
			else if (linked.emplace(p->host_ptr, hst).second)
				add_child_link_to_host(p->host_ptr, hst);
		}
		if (hst->notification_options == OPT_RECOVERY)
			PF_WARN(c,
				"Warning: Recovery notification option in host '%s' definition doesn't make any sense "
				"- specify down and/or unreachable options as well",
				hst->name);
		if (contains_illegal_object_chars(hst->name))
			PF_ERROR(c, "Error: The name of host '%s' contains one or more illegal characters.", hst->name);
	}
}

// Only the group names are tested here; no references are resolved.
void check_groups(counts &c) {
	for (hostgroup *g = hostgroup_list; g; g = g->next)
		if (contains_illegal_object_chars(g->group_name))
			PF_ERROR(c, "Error: The name of hostgroup '%s' contains one or more illegal characters.",
				 g->group_name);
	for (servicegroup *g = servicegroup_list; g; g = g->next)
		if (contains_illegal_object_chars(g->group_name))
			PF_ERROR(c, "Error: The name of servicegroup '%s' contains one or more illegal characters.",
				 g->group_name);
}

// One contact's notification commands of one kind: each resolved, none at all is an error.
void check_notification_commands(counts &c, contact *cntct, commandsmember *list, const char *kind) {
	// There is no return after this error: with an empty list the loop below simply doesn't run.
	if (!list)
		PF_ERROR(c, "Error: Contact '%s' has no %s notification commands defined!", cntct->name, kind);
	for (commandsmember *cmd = list; cmd; cmd = cmd->next) {
		cmd->command_ptr = resolve_command(cmd->command);
		if (!cmd->command_ptr)
			PF_ERROR(c,
				 "Error: %s notification command '%s' specified for contact '%s' is not defined "
				 "anywhere!",
				 strcmp(kind, "service") == 0 ? "Service" : "Host", cmd->command, cntct->name);
	}
}

// Returns the period to store in the contact. Null covers two cases of different weight: no name
// given is a warning, an unknown name is an error.
timeperiod *check_contact_period(counts &c, contact *cntct, const char *period, const char *kind) {
	const char *Kind = strcmp(kind, "service") == 0 ? "Service" : "Host";
	if (!period) {
		PF_WARN(c, "Warning: Contact '%s' has no %s notification time period defined!", cntct->name, kind);
		return nullptr;
	}
	timeperiod *tp = find_timeperiod(period);
	if (!tp)
		PF_ERROR(c, "Error: %s notification period '%s' specified for contact '%s' is not defined anywhere!",
			 Kind, period, cntct->name);
	return tp;
}

void check_contacts(counts &c) {
	for (contact *cntct = contact_list; cntct; cntct = cntct->next) {
		// The kind string is more than message text: the helpers compare it with "service" to
		// choose the capitalised word, and any other value reads as host.
		check_notification_commands(c, cntct, cntct->service_notification_commands, "service");
		check_notification_commands(c, cntct, cntct->host_notification_commands, "host");
		cntct->service_notification_period_ptr =
			check_contact_period(c, cntct, cntct->service_notification_period, "service");
		cntct->host_notification_period_ptr =
			check_contact_period(c, cntct, cntct->host_notification_period, "host");
		if (cntct->host_notification_options == OPT_RECOVERY)
			PF_WARN(c,
				"Warning: Host recovery notification option for contact '%s' doesn't make any sense - "
				"specify down and/or unreachable options as well",
				cntct->name);
		if (cntct->service_notification_options == OPT_RECOVERY)
			PF_WARN(c,
				"Warning: Service recovery notification option for contact '%s' doesn't make any sense "
				"- specify critical and/or warning options as well",
				cntct->name);
		if (contains_illegal_object_chars(cntct->name))
			PF_ERROR(c, "Error: The name of contact '%s' contains one or more illegal characters.",
				 cntct->name);
	}
}

void check_named_rest(counts &c) {
	for (contactgroup *g = contactgroup_list; g; g = g->next)
		if (contains_illegal_object_chars(g->group_name))
			PF_ERROR(c, "Error: The name of contact group '%s' contains one or more illegal characters.",
				 g->group_name);
	for (command *cmd = command_list; cmd; cmd = cmd->next)
		if (contains_illegal_object_chars(cmd->name))
			PF_ERROR(c, "Error: The name of command '%s' contains one or more illegal characters.",
				 cmd->name);
	for (timeperiod *tp = timeperiod_list; tp; tp = tp->next) {
		if (contains_illegal_object_chars(tp->name))
			PF_ERROR(c, "Error: The name of time period '%s' contains one or more illegal characters.",
				 tp->name);
		// The exclusion pointers filled in here are the edges of the time period graph, so the
		// cycle check sees only exclusions that resolved. An unknown name leaves null, which the
		// walk steps over.
		for (timeperiodexclusion *ex = tp->exclusions; ex; ex = ex->next) {
			ex->timeperiod_ptr = find_timeperiod(ex->timeperiod_name);
			if (!ex->timeperiod_ptr)
				PF_ERROR(c,
					 "Error: Excluded time period '%s' specified in timeperiod '%s' is not defined "
					 "anywhere!",
					 ex->timeperiod_name, tp->name);
		}
	}
}

// The walk shared by all four graphs, depth first with the path on the heap, since a chain of
// parents or dependencies is as long as the user makes it. edges.first(node) and
// edges.next(link) give the links to a node's successors and edges.target(link) the
// successor (null for an unresolved reference); report(node, successor) logs the edge that
// closes a cycle.
template <class Node, class Edges, class Report>
int dfs_walk(char *ary, Node *root, int *errors, const Edges &edges, Report report) {
	// A dependency may have no resolved object to start from; that counts as nothing to walk, not
	// as an error.
	if (!root)
		return DFS_OK;
	// A node marked by an earlier call on the same array is answered from its mark. Starting from
	// every node in turn therefore visits each node once and doesn't report a cycle again.
	if (ary[root->id] != DFS_UNCHECKED)
		return ary[root->id];
	using Link = decltype(edges.first(root));
	// One step stands for one level of what would be recursion: the node and the place in its link
	// list at which to go on.
	struct Step {
		Node *node;
		Link link;  // the next successor to visit
	};
	std::vector<Step> path;
	// A node is marked before it is pushed, so that an edge from the node to itself is recognised
	// as a cycle.
	ary[root->id] = DFS_TEMP_CHECKED;
	path.push_back({root, edges.first(root)});
	while (!path.empty()) {
		Step &step = path.back();
		if (!step.link) {
			// Only a node still marked as on the path becomes DFS_OK. A DFS_LOOPY mark set while
			// its successors were visited has to survive.
			if (ary[step.node->id] == DFS_TEMP_CHECKED)
				ary[step.node->id] = DFS_OK;
			path.pop_back();
			continue;
		}
		Node *next = edges.target(step.link);
		// The link moves on before anything is pushed, so the node resumes with its next
		// successor. It can't be done later: push_back may move the vector's storage and leave
		// step dangling, which is why step isn't used after the push.
		step.link = edges.next(step.link);
		if (!next)
			continue;
		if (ary[next->id] == DFS_UNCHECKED) {
			ary[next->id] = DFS_TEMP_CHECKED;
			path.push_back({next, edges.first(next)});
		} else if (ary[next->id] == DFS_TEMP_CHECKED) {
			// A walk that ends never leaves its node on the path, so only an edge back
			// onto the path closes a cycle.
			report(step.node, next);
			(*errors)++;
			// For A to B to C and back to A, the edge from C finds A still on the path. That logs
			// one error and marks C and A loopy, while B leaves the path as DFS_OK. Later edges to
			// A no longer match DFS_TEMP_CHECKED and aren't reported.
			ary[step.node->id] = DFS_LOOPY;
			ary[next->id] = DFS_LOOPY;
		}
	}
	return ary[root->id];
}

const char *dependency_word(int dep_type) { return dep_type == NOTIFICATION_DEPENDENCY ? "notification" : "execution"; }

// Any type other than NOTIFICATION_DEPENDENCY selects the execution list, the same rule as in
// dependency_word, so list and message agree.
template <class Node> objectlist *deps_of(Node *n, int dep_type) {
	return dep_type == NOTIFICATION_DEPENDENCY ? n->notify_deps : n->exec_deps;
}

// The successors of the four graphs.
struct child_edges {
	// These child links are built by check_hosts from the parent names, so a host walk before the
	// object check may find no edges.
	hostsmember *first(host *h) const { return h->child_hosts; }
	hostsmember *next(hostsmember *l) const { return l->next; }
	host *target(hostsmember *l) const { return l->host_ptr; }
};

// The edges lead from a dependent to its masters. dep_type picks one of the node's two lists and
// stays fixed for the whole walk, so notification and execution edges never mix in one path.
template <class Node, class Dependency> struct dependency_edges {
	int dep_type;
	objectlist *first(Node *n) const { return deps_of(n, dep_type); }
	objectlist *next(objectlist *l) const { return l->next; }
	// The list stores untyped pointers, so the cast is right only while notify_deps and exec_deps
	// of this node type hold records of type Dependency. The master_of overloads then pick the
	// member that fits the record.
	Node *target(objectlist *l) const { return master_of(static_cast<Dependency *>(l->object_ptr)); }
	static service *master_of(servicedependency *d) { return d->master_service_ptr; }
	static host *master_of(hostdependency *d) { return d->master_host_ptr; }
};

struct exclusion_edges {
	timeperiodexclusion *first(timeperiod *tp) const { return tp->exclusions; }
	timeperiodexclusion *next(timeperiodexclusion *l) const { return l->next; }
	timeperiod *target(timeperiodexclusion *l) const { return l->timeperiod_ptr; }
};

// All five checks run whatever the earlier ones found. Warnings alone still give OK.
int run_object_check(counts &c) {
	check_services(c);
	check_hosts(c);
	check_groups(c);
	check_contacts(c);
	check_named_rest(c);
	return c.errors ? ERROR : OK;
}

// Adds its findings to *errors_out instead of overwriting it, so the caller must initialise the
// count. The result depends on this run's own errors only.
int run_circular_check(int *errors_out) {
	int errors = 0;
	// The marks are indexed by object id and reused for several kinds, so the largest kind sets
	// the size: 3 hosts, 10 services and 2 periods give 10. The 1u keeps the arrays non-empty for
	// an empty model, and its suffix matches the counters, as std::max over a list needs one type.
	size_t size = std::max({num_objects.hosts, num_objects.services, num_objects.timeperiods, 1u});
	// Two arrays are needed because the two dependency types are separate graphs. If A notifies by
	// B and B executes by A, there is no cycle, and a node finished in one graph is still
	// unvisited in the other.
	std::vector<char> marks(size, DFS_UNCHECKED), marks2(size, DFS_UNCHECKED);

	for (host *hst = host_list; hst; hst = hst->next)
		dfs_host_path(marks.data(), hst, &errors);

	// Ids start again for each kind of object, so the marks left by host 0 would otherwise make
	// service 0 look finished. marks2 is still untouched at this point.
	std::fill(marks.begin(), marks.end(), DFS_UNCHECKED);
	// Starting at the dependent of each record is enough: a node without dependencies has no
	// outgoing edge and can't begin a cycle.
	for (unsigned int i = 0; i < num_objects.servicedependencies; i++) {
		servicedependency *dep = servicedependency_ary[i];
		if (dep->dependency_type == NOTIFICATION_DEPENDENCY)
			dfs_servicedep_path(marks.data(), dep->dependent_service_ptr, dep->dependency_type, &errors);
		else if (dep->dependency_type == EXECUTION_DEPENDENCY)
			dfs_servicedep_path(marks2.data(), dep->dependent_service_ptr, dep->dependency_type, &errors);
	}

	// Both arrays were used for services and must be cleared before host ids index them.
	std::fill(marks.begin(), marks.end(), DFS_UNCHECKED);
	std::fill(marks2.begin(), marks2.end(), DFS_UNCHECKED);
	for (unsigned int i = 0; i < num_objects.hostdependencies; i++) {
		hostdependency *dep = hostdependency_ary[i];
		if (dep->dependency_type == NOTIFICATION_DEPENDENCY)
			dfs_hostdep_path(marks.data(), dep->dependent_host_ptr, dep->dependency_type, &errors);
		else if (dep->dependency_type == EXECUTION_DEPENDENCY)
			dfs_hostdep_path(marks2.data(), dep->dependent_host_ptr, dep->dependency_type, &errors);
	}

	std::fill(marks.begin(), marks.end(), DFS_UNCHECKED);
	for (timeperiod *tp = timeperiod_list; tp; tp = tp->next)
		dfs_timeperiod_path(marks.data(), tp, &errors);

	*errors_out += errors;
	// The walks' own return values are ignored, since the shared error counter already holds each
	// closing edge.
	return errors > 0 ? ERROR : OK;
}

// A file can be created in the folder; the message names the setting that points there.
void check_writable(counts &c, const char *setting, const char *dir) {
	char *path = nullptr;
	// When asprintf fails, the contents of path are undefined, so the function leaves without
	// freeing it and without a finding.
	if (asprintf(&path, "%s/zurizeXXXXXX", dir ? dir : "") < 0)
		return;
	// mkstemp replaces the six X characters in the buffer itself. Afterwards path holds the name
	// of the file really created, which is what unlink needs.
	int fd = mkstemp(path);
	if (fd < 0) {
		PF_ERROR(c, "\tError: Unable to write to %s ('%s') - %s\n", setting, dir ? dir : "", strerror(errno));
	} else {
		close(fd);
		unlink(path);
	}
	free(path);
}

// Sets the global command pointers as well as checking them. Each of the four commands is
// optional, so an error needs a name that was given and not found.
void run_global_checks(counts &c) {
	global_host_event_handler_ptr = resolve_command(global_host_event_handler);
	if (global_host_event_handler && !global_host_event_handler_ptr)
		PF_ERROR(c, "Error: Global host event handler command '%s' is not defined anywhere!",
			 global_host_event_handler);
	global_service_event_handler_ptr = resolve_command(global_service_event_handler);
	if (global_service_event_handler && !global_service_event_handler_ptr)
		PF_ERROR(c, "Error: Global service event handler command '%s' is not defined anywhere!",
			 global_service_event_handler);
	ocsp_command_ptr = resolve_command(ocsp_command);
	if (ocsp_command && !ocsp_command_ptr) {
		// Logged by hand because PF_ERROR always uses the verification level; the count then has
		// to be raised separately.
		sl_log(NSLOG_CONFIG_ERROR, "Error: OCSP command '%s' is not defined anywhere!\n", ocsp_command);
		c.errors++;
	}
	ochp_command_ptr = resolve_command(ochp_command);
	if (ochp_command && !ochp_command_ptr) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: OCHP command '%s' is not defined anywhere!\n", ochp_command);
		c.errors++;
	}
	check_writable(c, "temp_path", temp_path);
	check_writable(c, "check_result_path", check_result_path);
	// The map follows the current setting: a repeated check on a changed setting keeps no
	// byte of the old one. Control bytes are always illegal in macro output.
	memset(illegal_output_char_map, 0, sizeof(illegal_output_char_map));
	for (int b = 0; b < 32; b++)
		illegal_output_char_map[b] = 1;
	// DEL, byte 127, is the one ASCII control code outside 0 to 31, so the loop above misses it.
	illegal_output_char_map[127] = 1;
	if (illegal_output_chars) {
		// The cast matters where char is signed: byte 0xE9 would read as -23 and index before the
		// array, while as unsigned char it is 233.
		for (const char *p = illegal_output_chars; *p; p++)
			illegal_output_char_map[(unsigned char)*p] = 1;
	} else {
		PF_WARN(c, "%s", "Warning: Nothing specified for illegal_macro_output_chars variable!\n");
	}
}

}  // namespace

extern "C" {

// The caller provides one mark for each host id, set to DFS_UNCHECKED before the first call, and
// keeps the array across calls so that finished hosts are skipped. *errors is raised, never reset.
int dfs_host_path(char *ary, host *root, int *errors) {
	return dfs_walk(ary, root, errors, child_edges{}, [](host *from, host *to) {
		sl_log(NSLOG_VERIFICATION_ERROR,
		       "Error: The hosts '%s' and '%s' form or lead into a circular parent/child chain!", from->name,
		       to->name);
	});
}

// One mark array may serve one dep_type only. With a shared array, a service finished for
// notification would be skipped for execution and its cycles there missed.
int dfs_servicedep_path(char *ary, service *root, int dep_type, int *errors) {
	return dfs_walk(ary, root, errors, dependency_edges<service, servicedependency>{dep_type},
			[dep_type](service *from, service *to) {
				sl_log(NSLOG_VERIFICATION_ERROR,
				       "Error: Circular %s dependency detected for services '%s;%s' and '%s;%s'\n",
				       dependency_word(dep_type), from->host_name, from->description, to->host_name,
				       to->description);
			});
}

int dfs_hostdep_path(char *ary, host *root, int dep_type, int *errors) {
	return dfs_walk(ary, root, errors, dependency_edges<host, hostdependency>{dep_type},
			[dep_type](host *from, host *to) {
				sl_log(NSLOG_VERIFICATION_ERROR,
				       "Error: Circular %s dependency detected for hosts '%s' and '%s'\n",
				       dependency_word(dep_type), from->name, to->name);
			});
}

int dfs_timeperiod_path(char *ary, timeperiod *root, int *errors) {
	return dfs_walk(ary, root, errors, exclusion_edges{}, [](timeperiod *from, timeperiod *to) {
		sl_log(NSLOG_VERIFICATION_ERROR,
		       "Error: The timeperiods '%s' and '%s' form or lead into a circular exclusion chain!", from->name,
		       to->name);
	});
}

// Adds to both counters, so they must be valid pointers to initialised values. Running it again
// counts the same findings again, although the model's links don't double.
int pre_flight_object_check(int *w, int *e) {
	counts c;
	int result = run_object_check(c);
	*w += c.warnings;
	*e += c.errors;
	return result;
}

// Cycles are always errors, so the warning counter stays as it is and is accepted only to match
// the object check's parameters.
int pre_flight_circular_check(int *w, int *e) {
	(void)w;
	return run_circular_check(e);
}

int pre_flight_check_counted(int *warnings, int *errors) {
	counts c;
	// The two results are dropped on purpose of the count: c collects the errors of all three
	// stages, and a failed stage doesn't stop the next.
	pre_flight_object_check(&c.warnings, &c.errors);
	pre_flight_circular_check(&c.warnings, &c.errors);
	run_global_checks(c);
	// Either pointer may be null when the caller doesn't want that number. Unlike the two single
	// stages, this overwrites the caller's value.
	if (warnings)
		*warnings = c.warnings;
	if (errors)
		*errors = c.errors;
	return c.errors ? ERROR : OK;
}

// Gives just the verdict; the findings are still logged one by one.
int pre_flight_check(void) { return pre_flight_check_counted(nullptr, nullptr); }

}  // extern "C"
