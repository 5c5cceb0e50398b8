// macros_internal.h: what the macro room's files share: the class of each code, joined
// texts, and expansion of notes and URLs that are themselves texts with macros.
#ifndef SENTREL_MACROS_INTERNAL_H
#define SENTREL_MACROS_INTERNAL_H

#include <string>

#include <sentrel/macros.h>

namespace macros_internal {

// Where a standard macro takes its value.
enum macro_class {
	MC_HOST,
	MC_SERVICE,
	MC_HOSTGROUP,
	MC_SERVICEGROUP,
	MC_CONTACT,
	MC_CONTACTGROUP,
	MC_DATETIME,
	MC_CONSTANT,
	MC_PERUSE,
	MC_SUMMARY,
};

macro_class class_of(int code);
// The cleaning options the macro itself carries.
int options_of(int code);
// Group and contact values that are new texts (their grab functions carry no free flag).
bool group_value_is_new(int code);

// Builds a text of values joined by a delimiter; finish() hands out a new malloc'd text.
class joined_text {
public:
	explicit joined_text(const char *delimiter) : delim_(delimiter ? delimiter : "") {}
	void add(const char *value) {
		if (!value)
			return;
		if (any_)
			text_ += delim_;
		text_ += value;
		any_ = true;
	}
	char *finish() const;

private:
	std::string delim_;
	std::string text_;
	bool any_ = false;
};

// Expands a note or URL of an object (already chosen into mac by the caller) with options.
// Null when there is no text, or when the macro code is already being expanded further up:
// a macro met inside its own expansion is empty, so self-naming notes cannot recurse.
char *expand_object_text(zurize_macros *mac, int code, const char *text, int options);

// Frees a list of custom-variable copies made for the environment export.
void free_custom_copies(customvariablesmember **list);

// The sixteen summary counts, computed into the set's x slots when TOTALHOSTSUP is empty.
void compute_summary_macros(zurize_macros *mac);

// The total and per-state counts of a host's services as a borrowed formatted text.
char *host_service_total(const host *hst, int code);

}  // namespace macros_internal

#endif /* SENTREL_MACROS_INTERNAL_H */
