/*
 * xodtemplate_internal.h: what the object definition reader's own files share (C++ only).
 *
 * Each kind of definition is described once, by a Kind and its table of Directives. The
 * same table drives the directive parser (xodtemplate_directives.cc) and template
 * resolution (xodtemplate_resolve.cc), so a directive's name, aliases, value form, target
 * field, flag and inheritance rule live in one row. Fields are addressed by offset; the
 * one-bit marks of the record tail go through per-kind accessors because bit-fields have
 * no offset.
 */
#ifndef SENTREL_XODTEMPLATE_INTERNAL_H
#define SENTREL_XODTEMPLATE_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <sentrel/xodtemplate.h>

namespace xod {

// How a directive's value is read.
enum Form : uint8_t {
	F_USE,        // "use": template names
	F_NAME,       // "name": template name, template tree
	F_REGISTER,   // "register"
	F_NAMING,     // the kind's own name: object tree, counter, id
	F_TEXT,       // stored as written
	F_TEXT_NULL,  // "null" stores nothing; the flag is set either way
	F_LIST,       // as F_TEXT_NULL, a repeated line appends ",value"
	F_BOOL,
	F_INT,
	F_UNSIGNED,
	F_REAL,           // double
	F_REAL32,         // float
	F_OPTIONS,        // option tokens into an int bit set
	F_STATE,          // one initial-state word
	F_COORDS2,        // two ints at field, field + 1
	F_COORDS3,        // three doubles
	F_ADDRESS,        // "addressN": N-th text/null slot of an array with its own flags
	F_CHECK_COMMAND,  // text/null; a leading '!' marks the command important
	F_OBSOLETE,       // accepted, warns
	F_IGNORED,        // accepted silently
};

// How template resolution fills the field.
enum Rule : uint8_t {
	R_NONE,
	R_NAME,      // no flag: copy when the record has no value
	R_VALUE,     // by flag
	R_ADDITIVE,  // '+' joins, "null" blocks
};

// Option-reading and cleanup details of one directive.
enum : uint8_t {
	O_CLEAR_FIRST = 1,  // the field is cleared before the tokens are read
	O_REPORT_ALL = 2,   // every bad token is reported before the directive fails
	O_FLAG_BEFORE = 4,  // flag set before the tokens; "n"/"none" clears it again
	O_KEEP_PLUS = 8,    // '+' survives resolution (joined later with the object's value)
};

struct Token {
	const char *letter;
	const char *word;
	int value;  // option bit, or the state number
};

struct Directive {
	const char *names[4];  // name, then aliases
	Form form;
	Rule rule;
	uint8_t opt;
	int16_t field;
	int16_t flag;         // -1: the record keeps no flag for it
	const Token *tokens;  // null-word terminated
	const char *message;  // bad token / bad value format (one %s)
};

struct Kind {
	int code;
	const char *keyword;         // after "define"
	int option_bit;              // READ_ bit
	int tree_index;              // OBJTYPE_ code
	const char *word;            // kind words of duplicate and template messages
	const char *bad_directive;   // unknown directive message (one %s)
	const char *empty_variable;  // empty custom variable name message; null: none accepted
	size_t size;
	int16_t off_template, off_name, off_config_file, off_start_line, off_next;
	int16_t naming_field;  // -1: no naming directive checked at "}"
	int16_t custom_vars;   // -1: none
	int16_t id_field;      // -1: no id given while reading
	int16_t counter;       // offset in object_count, -1 none
	const Directive *table;
	size_t table_size;
	void *(*head)(void);  // the kind's record list
	void (*set_head)(void *record);
	void *(*next_of)(const void *record);
	void (*set_next)(void *record, void *next);
	void (*set_defaults)(void *record);
	int (*resolved)(const void *record);
	void (*mark_resolved)(void *record);
	int (*registered)(const void *record);
	void (*set_registered)(void *record, int value);
};

// Kind by code (1 to 14), or null.
const Kind *kind_of(int code);
const Kind *kind_by_keyword(std::string_view word);
// The directive of a kind by name (hash lookup, aliases included), or null.
const Directive *find_directive(const Kind &kind, std::string_view name);

template <class T> inline T &field_at(void *record, int offset) {
	return *reinterpret_cast<T *>(static_cast<char *>(record) + offset);
}
template <class T> inline const T &field_at(const void *record, int offset) {
	return *reinterpret_cast<const T *>(static_cast<const char *>(record) + offset);
}

// Applies one directive line to a record of the kind. 0 or -2, its message logged.
int apply_directive(const Kind &kind, void *record, const Directive &d, const char *var, const char *value);
// Flushes repeated list directives of the current definition into their fields.
void flush_list_values(void);

// The file table grows by this many names at a time.
constexpr int kFileTableStep = 256;

// Reader-state helpers shared by the reader's files.
// Creates the trees and the file table where they are missing (a reader used without a
// reset, or after the template trees were destroyed, must not file records into nothing).
void ensure_reader_state(void);
rbtree *template_tree(const Kind &kind);
rbtree *object_tree(const Kind &kind);  // null for kinds without one
void *find_template(const Kind &kind, const char *name);
// Whether the record is the one its object tree holds under its own name.
bool in_object_tree(const Kind &kind, void *record);
void free_group_working_fields(void);

}  // namespace xod

#endif /* SENTREL_XODTEMPLATE_INTERNAL_H */
