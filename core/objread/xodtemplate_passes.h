/*
 * xodtemplate_passes.h: what the passes after template resolution share (C++ only).
 *
 * Member expansion and the group passes (xodtemplate_expand.cc), duplication, merging and
 * implied inheritance (xodtemplate_duplicate.cc), and registration into the object model
 * with the pass driver (xodtemplate_register.cc). Reading and resolution are in the other
 * xodtemplate files; their records and lists are the input here.
 */
#ifndef SENTREL_XODTEMPLATE_PASSES_H
#define SENTREL_XODTEMPLATE_PASSES_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <sentrel/xodtemplate.h>

struct bitmap;

namespace xod {

// A set of object ids whose clear costs nothing: each id carries the epoch in which it was
// set. The working sets are cleared once per service, dependency or escalation record, which
// with full-size bit maps would make those passes quadratic.
class IdMap {
public:
	void clear() {
		count_ = 0;
		if (++epoch_ == 0) {
			std::fill(stamp_.begin(), stamp_.end(), 0);
			epoch_ = 1;
		}
	}
	bool isset(unsigned id) const { return id < stamp_.size() && stamp_[id] == epoch_; }
	void set(unsigned id) {
		if (id >= stamp_.size())
			stamp_.resize(id + 1 + id / 2, 0);
		if (stamp_[id] != epoch_)
			count_++;
		stamp_[id] = epoch_;
	}
	// Ids set since the last clear.
	size_t count() const { return count_; }
	void reserve(size_t n) {
		if (n > stamp_.size())
			stamp_.resize(n, 0);
	}
	void release() {
		std::vector<uint32_t>().swap(stamp_);
		epoch_ = 1;
		count_ = 0;
	}

private:
	std::vector<uint32_t> stamp_;
	uint32_t epoch_ = 1;
	size_t count_ = 0;
};

// A reject or member map: either a group's own bit map or one of the reader's id maps.
struct Ids {
	bitmap *bm = nullptr;
	IdMap *im = nullptr;
	bool isset(unsigned id) const;
	void set(unsigned id) const;
};
inline Ids ids_of(bitmap *bm) { return Ids{bm, nullptr}; }
inline Ids ids_of(IdMap &im) { return Ids{nullptr, &im}; }

// The reader's working sets for one run.
extern IdMap host_map, contact_map, service_map, parent_map;

// One item of a member expression: blanks stripped, a leading '!' taken off into reject.
struct Item {
	std::string text;
	bool reject = false;
};
std::vector<Item> split_items(const char *list);
// Plain comma split with each piece stripped; empty pieces skipped.
std::vector<std::string> split_names(const char *list, const char *separators = ",");

// The pattern rule of member items; the exact item "*" is the wildcard, never a pattern.
bool is_pattern(const std::string &item);
// Whether a name matches a pattern, compiling it once per run. -1 when it does not compile
// (logged, naming the pattern).
int pattern_matches(const std::string &pattern, const char *name);
void release_patterns();

const char *file_name(int config_file);

// Expansions. Lists are objectlists of template-stage records, newest first.
int xodtemplate_expand_hosts(objectlist **list, Ids reject, const char *hosts, int file, int line);
int xodtemplate_expand_hostgroups(objectlist **list, Ids reject, const char *groups, int file, int line);
int xodtemplate_expand_services(objectlist **list, Ids reject, const char *host_name, const char *services, int file,
				int line);
objectlist *xodtemplate_expand_hostgroups_and_hosts(const char *hostgroups, const char *hosts, int file, int line);
int xodtemplate_create_service_list(objectlist **list, Ids reject, const char *host_name, const char *hostgroup_name,
				    const char *servicegroup_name, const char *service_description, int file, int line);

// Group passes.
int xodtemplate_recombobulate_contactgroups();
int xodtemplate_recombobulate_hostgroups();
int xodtemplate_recombobulate_servicegroups();

// Duplication, merging and implied inheritance.
int xodtemplate_duplicate_services();
void xodtemplate_build_service_tree();
int xodtemplate_duplicate_objects();
int xodtemplate_inherit_object_properties();

// Registration into the object model.
int xodtemplate_register_objects();

// Services by host name, in list order; built on first use after duplication.
const std::vector<xodtemplate_service *> &services_on_host(const char *host_name);
void release_service_index();

}  // namespace xod

// Expansion, duplication, inheritance and registration over the resolved records; the
// reader state is left for the caller to release. 0 or -2.
extern "C" int xodtemplate_run_passes(void);

#endif /* SENTREL_XODTEMPLATE_PASSES_H */
