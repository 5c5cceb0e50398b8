/*
 * xodtemplate_resolve.cc: template resolution. Each record takes from the templates its
 * "use" names every field it did not set itself, the templates' own templates first,
 * following the rule each row of its kind's directive table carries (by flag, by value,
 * additive). Time-period day texts and exceptions and custom variables are passed on here
 * too; the important service check command is the one rule that looks at two fields.
 *
 * The later passes (member expansion, duplication, registration) start from the resolved
 * records; the '+' marks left after resolution are removed here as well.
 */
#include <cstring>
#include <string>
#include <vector>

#include <libsentrel/rbtree.h>

#include <sentrel/logging.h>
#include "xodtemplate_internal.h"

using namespace xod;

namespace {

char *copy_text(const char *text) { return xodtemplate_strdup(text); }

size_t scalar_size(Form form) {
	switch (form) {
	case F_REAL: return sizeof(double);
	case F_REAL32: return sizeof(float);
	case F_UNSIGNED: return sizeof(unsigned int);
	case F_COORDS2: return 2 * sizeof(int);
	case F_COORDS3: return 3 * sizeof(double);
	default: return sizeof(int);
	}
}

bool is_text_form(Form form) {
	return form == F_TEXT || form == F_TEXT_NULL || form == F_LIST || form == F_NAMING || form == F_CHECK_COMMAND;
}

// Value rule for one field and its flag.
void inherit_value(const Directive &d, void *rec, const void *tmpl, int field, int flag) {
	char &have = field_at<char>(rec, flag);
	if (have || !field_at<char>(tmpl, flag))
		return;
	if (is_text_form(d.form) || d.form == F_ADDRESS) {
		char *&mine = field_at<char *>(rec, field);
		const char *theirs = field_at<char *>(tmpl, field);
		if (!mine && theirs)
			mine = copy_text(theirs);
	} else {
		memcpy(static_cast<char *>(rec) + field, static_cast<const char *>(tmpl) + field, scalar_size(d.form));
	}
	have = 1;
}

void inherit_field(const Directive &d, void *rec, const void *tmpl) {
	switch (d.rule) {
	case R_NONE: return;
	case R_NAME: {
		char *&mine = field_at<char *>(rec, d.field);
		const char *theirs = field_at<char *>(tmpl, d.field);
		if (!mine && theirs)
			mine = copy_text(theirs);
		return;
	}
	case R_VALUE:
		if (d.form == F_ADDRESS) {
			for (int i = 0; i < MAX_XODTEMPLATE_CONTACT_ADDRESSES; i++)
				inherit_value(d, rec, tmpl, d.field + int(i * sizeof(char *)), d.flag + i);
			return;
		}
		if (d.form == F_CHECK_COMMAND) {
			// An important template command replaces the record's own one.
			auto *s = static_cast<xodtemplate_service *>(rec);
			auto *t = static_cast<const xodtemplate_service *>(tmpl);
			if (t->have_check_command && t->have_important_check_command) {
				s->check_command = nullptr;
				s->have_check_command = 0;
			}
		}
		inherit_value(d, rec, tmpl, d.field, d.flag);
		return;
	case R_ADDITIVE:
		xodtemplate_get_inherited_string(field_at<char>(tmpl, d.flag), field_at<char *>(tmpl, d.field),
						 &field_at<char>(rec, d.flag), &field_at<char *>(rec, d.field));
		return;
	}
}

void inherit_custom_variables(const Kind &kind, void *rec, const void *tmpl) {
	auto &mine = field_at<xodtemplate_customvariablesmember *>(rec, kind.custom_vars);
	const auto *theirs = field_at<xodtemplate_customvariablesmember *>(tmpl, kind.custom_vars);
	for (const auto *v = theirs; v; v = v->next) {
		bool present = false;
		for (const auto *m = mine; m && !present; m = m->next)
			present = !strcmp(m->variable_name, v->variable_name);
		if (present)
			continue;
		auto *copy = static_cast<xodtemplate_customvariablesmember *>(
			xodtemplate_alloc(sizeof(xodtemplate_customvariablesmember)));
		copy->variable_name = copy_text(v->variable_name);
		copy->variable_value = copy_text(v->variable_value);
		copy->next = mine;
		mine = copy;
	}
}

bool same_dates(const xodtemplate_daterange *a, const xodtemplate_daterange *b) {
	return a->type == b->type && a->syear == b->syear && a->smon == b->smon && a->smday == b->smday &&
	       a->swday == b->swday && a->swday_offset == b->swday_offset && a->eyear == b->eyear &&
	       a->emon == b->emon && a->emday == b->emday && a->ewday == b->ewday &&
	       a->ewday_offset == b->ewday_offset && a->skip_interval == b->skip_interval;
}

void inherit_timeperiod_lines(void *rec, const void *tmpl) {
	auto *p = static_cast<xodtemplate_timeperiod *>(rec);
	auto *t = static_cast<const xodtemplate_timeperiod *>(tmpl);
	for (int day = 0; day < 7; day++)
		if (!p->timeranges[day] && t->timeranges[day])
			p->timeranges[day] = copy_text(t->timeranges[day]);
	for (int type = 0; type < DATERANGE_TYPES; type++) {
		for (const auto *e = t->exceptions[type]; e; e = e->next) {
			bool present = false;
			for (const auto *m = p->exceptions[type]; m && !present; m = m->next)
				present = same_dates(m, e);
			if (!present)
				xodtemplate_add_exception_to_timeperiod(
					p, e->type, e->syear, e->smon, e->smday, e->swday, e->swday_offset, e->eyear,
					e->emon, e->emday, e->ewday, e->ewday_offset, e->skip_interval, e->timeranges);
		}
	}
}

void inherit_from(const Kind &kind, void *rec, const void *tmpl) {
	for (size_t i = 0; i < kind.table_size; i++)
		inherit_field(kind.table[i], rec, tmpl);
	if (kind.code == XODTEMPLATE_TIMEPERIOD)
		inherit_timeperiod_lines(rec, tmpl);
	if (kind.custom_vars >= 0)
		inherit_custom_variables(kind, rec, tmpl);
}

// One record on the way down a "use" chain: the names still to take and the template whose
// fields it takes once that template is resolved.
struct Resolving {
	void *rec;
	std::string names;
	size_t next;
	void *pending;
};

// Marks the record resolved and, when it names templates, puts it on the path.
void begin_resolving(const Kind &kind, void *rec, std::vector<Resolving> &path) {
	// Marking first is what ends template loops: a record met again while it is being
	// resolved is used as it stands.
	kind.mark_resolved(rec);
	if (const char *use = field_at<char *>(rec, kind.off_template))
		path.push_back({rec, use, 0, nullptr});
}

// Depth first, templates before the records that use them, with the path on the heap: the
// length of a chain of templates is the user's to choose.
int resolve(const Kind &kind, void *rec) {
	if (kind.resolved(rec))
		return OK;
	std::vector<Resolving> path;
	begin_resolving(kind, rec, path);
	while (!path.empty()) {
		Resolving &r = path.back();
		if (r.pending) {
			inherit_from(kind, r.rec, r.pending);
			r.pending = nullptr;
		}
		if (r.next >= r.names.size()) {
			path.pop_back();
			continue;
		}
		// Split like my_strtok: empty names between two commas, none after a final comma.
		size_t comma = r.names.find(',', r.next);
		std::string name = r.names.substr(r.next, comma == std::string::npos ? comma : comma - r.next);
		r.next = comma == std::string::npos ? r.names.size() : comma + 1;
		void *tmpl = find_template(kind, name.c_str());
		if (!tmpl) {
			sl_log(NSLOG_CONFIG_ERROR,
			       "Error: Template '%s' specified in %s definition could not be found (config file '%s', "
			       "starting on line %d)\n",
			       name.c_str(), kind.word,
			       xodtemplate_config_file_name(field_at<int>(r.rec, kind.off_config_file)),
			       field_at<int>(r.rec, kind.off_start_line));
			return ERROR;
		}
		r.pending = tmpl;
		if (!kind.resolved(tmpl))
			begin_resolving(kind, tmpl, path);  // r is not used again before it is the top
	}
	return OK;
}

// Hosts and contacts whose name came only from a template got no id at a naming line;
// they take the next ones, so every record that later passes index by id has its own.
void give_inherited_ids(int code) {
	const Kind &kind = *kind_of(code);
	unsigned int &counter = field_at<unsigned int>(&xodcount, kind.counter);
	for (void *r = kind.head(); r; r = kind.next_of(r))
		if (field_at<char *>(r, kind.naming_field) && !in_object_tree(kind, r))
			field_at<unsigned int>(r, kind.id_field) = counter++;
}

const int resolution_order[XODTEMPLATE_NUM_KINDS] = {
	XODTEMPLATE_TIMEPERIOD,        XODTEMPLATE_COMMAND,        XODTEMPLATE_CONTACTGROUP,
	XODTEMPLATE_HOSTGROUP,         XODTEMPLATE_SERVICEGROUP,   XODTEMPLATE_SERVICEDEPENDENCY,
	XODTEMPLATE_SERVICEESCALATION, XODTEMPLATE_CONTACT,        XODTEMPLATE_HOST,
	XODTEMPLATE_SERVICE,           XODTEMPLATE_HOSTDEPENDENCY, XODTEMPLATE_HOSTESCALATION,
	XODTEMPLATE_HOSTEXTINFO,       XODTEMPLATE_SERVICEEXTINFO,
};

}  // namespace

extern "C" {

#define XOD_RESOLVE(kind, code)                                                                                        \
	int xodtemplate_resolve_##kind(xodtemplate_##kind *record) {                                                   \
		return record ? resolve(*kind_of(code), record) : ERROR;                                               \
	}
XOD_RESOLVE(timeperiod, XODTEMPLATE_TIMEPERIOD)
XOD_RESOLVE(command, XODTEMPLATE_COMMAND)
XOD_RESOLVE(contactgroup, XODTEMPLATE_CONTACTGROUP)
XOD_RESOLVE(hostgroup, XODTEMPLATE_HOSTGROUP)
XOD_RESOLVE(servicegroup, XODTEMPLATE_SERVICEGROUP)
XOD_RESOLVE(servicedependency, XODTEMPLATE_SERVICEDEPENDENCY)
XOD_RESOLVE(serviceescalation, XODTEMPLATE_SERVICEESCALATION)
XOD_RESOLVE(contact, XODTEMPLATE_CONTACT)
XOD_RESOLVE(host, XODTEMPLATE_HOST)
XOD_RESOLVE(service, XODTEMPLATE_SERVICE)
XOD_RESOLVE(hostdependency, XODTEMPLATE_HOSTDEPENDENCY)
XOD_RESOLVE(hostescalation, XODTEMPLATE_HOSTESCALATION)
XOD_RESOLVE(hostextinfo, XODTEMPLATE_HOSTEXTINFO)
XOD_RESOLVE(serviceextinfo, XODTEMPLATE_SERVICEEXTINFO)
#undef XOD_RESOLVE

int xodtemplate_resolve_objects(void) {
	flush_list_values();
	for (int code : resolution_order) {
		const Kind &kind = *kind_of(code);
		for (void *r = kind.head(); r; r = kind.next_of(r))
			if (resolve(kind, r) != OK)
				return ERROR;
	}
	give_inherited_ids(XODTEMPLATE_CONTACT);
	give_inherited_ids(XODTEMPLATE_HOST);
	return OK;
}

int xodtemplate_get_inherited_string(char have_template_value, const char *template_value, char *have_this_value,
				     char **this_value) {
	if (!have_template_value || !have_this_value || !this_value)
		return OK;
	if (template_value) {
		if (*this_value && (*this_value)[0] == '+') {
			std::string joined = std::string(template_value) + "," + (*this_value + 1);
			*this_value = copy_text(joined.c_str());
		} else if (!*this_value && !*have_this_value) {
			*this_value = copy_text(template_value);
		}
	}
	*have_this_value = 1;
	return OK;
}

int xodtemplate_clean_additive_string(char **str) {
	if (str && *str && (*str)[0] == '+')
		*str = copy_text(*str + 1);
	return OK;
}

void xodtemplate_clean_additive_strings(void) {
	for (int code = 1; code <= XODTEMPLATE_NUM_KINDS; code++) {
		const Kind &kind = *kind_of(code);
		for (void *r = kind.head(); r; r = kind.next_of(r))
			for (size_t i = 0; i < kind.table_size; i++) {
				const Directive &d = kind.table[i];
				if (d.rule == R_ADDITIVE && !(d.opt & O_KEEP_PLUS))
					xodtemplate_clean_additive_string(&field_at<char *>(r, d.field));
			}
	}
}

void xodtemplate_destroy_template_trees(void) {
	for (auto &tree : xobject_template_tree) {
		if (tree)
			rbtree_destroy(tree, nullptr);
		tree = nullptr;
	}
}

}  // extern "C"
