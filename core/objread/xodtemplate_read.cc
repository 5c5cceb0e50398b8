/*
 * xodtemplate_read.cc: finding and reading object definition files: directories, logical
 * lines and comments, define blocks, includes, and the property step that hands each
 * directive line to its kind's table (xodtemplate_directives.cc) or, for time periods, to
 * the day and date grammar (xodtemplate_timeperiod.cc).
 *
 * Every failure inside a file is reported here, with the file name and line, and ends the
 * reading of that file; the other files are still read so one run reports every file's
 * first error.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <libsentrel/rbtree.h>

#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/shared.h>
#include "xodtemplate_internal.h"

using namespace xod;

namespace {

// Files and directories being read, outermost first. An include of one of them would
// recurse without end, so it is refused.
struct ChainEntry {
	// Device and inode identify a file whatever path names it, so "/./self.cfg" and a symbolic
	// link match the entry of the file or directory they lead to.
	dev_t dev;
	ino_t ino;
};
// Used as a stack: its size is also the nesting depth that read_lines checks before following an
// include.
std::vector<ChainEntry> include_chain;

bool on_include_chain(const struct stat &st) {
	for (const ChainEntry &e : include_chain)
		if (e.dev == st.st_dev && e.ino == st.st_ino)
			return true;
	return false;
}

// Pushes the path on the include chain unless it is already there. False for a loop.
bool enter_chain(const char *path, bool &pushed) {
	struct stat st;
	// Cleared before any return, so the guard built from it pops only what this call pushed.
	pushed = false;
	if (stat(path, &st) != 0)
		return true;  // opening it reports the problem
	if (on_include_chain(st))
		return false;
	include_chain.push_back({st.st_dev, st.st_ino});
	pushed = true;
	return true;
}

// Takes the entry off on every return path of the two readers. Nested reads finish first, so the
// last entry is always the guard's own; a copy of a guard would pop twice.
struct ChainGuard {
	bool pushed;
	~ChainGuard() {
		if (pushed)
			include_chain.pop_back();
	}
};

// Returns the count after the append, so numbers start at 1 and the name of file n sits at index n
// - 1.
int add_to_file_table(const char *filename) {
	// A count that is a non-zero multiple of kFileTableStep means the table is full. Zero is left
	// out, so the first block must exist before the first call; ensure_reader_state runs ahead of
	// it.
	if (xodtemplate_current_config_file > 0 && xodtemplate_current_config_file % kFileTableStep == 0)
		xodtemplate_config_files = static_cast<char **>(sl_realloc(
			xodtemplate_config_files, (xodtemplate_current_config_file + kFileTableStep) * sizeof(char *)));
	xodtemplate_config_files[xodtemplate_current_config_file++] = sl_strdup(filename);
	return xodtemplate_current_config_file;
}

// Cuts the line at the first ';' that starts it or is not escaped by a backslash.
void cut_comment(char *line) {
	for (size_t i = 0; line[i]; i++) {
		if (line[i] == ';' && (i == 0 || line[i - 1] != '\\')) {
			line[i] = '\0';
			return;
		}
	}
}

// Used when a file ends early. Pending list values are flushed while the current object is still
// set; the record itself stays on its kind's list.
void leave_definition() {
	flush_list_values();
	xodtemplate_current_object = nullptr;
	xodtemplate_current_object_type = XODTEMPLATE_NONE;
}

// Reads a file, one logical line at a time, through the two states outside and inside
// a definition. `number` is this file's number in the file table.
int read_lines(mmapfile *file, const char *filename, int number, int options) {
	bool in_definition = false;
	char *input;
	int result = OK;
	int line = 0;

	while ((input = mmap_fgets_multiline(file))) {
		line = static_cast<int>(file->current_line);
		// Cutting before stripping also removes the blanks in front of the semicolon, and leaves a
		// line that held only a comment empty.
		cut_comment(input);
		strip(input);
		if (input[0] == '\0' || input[0] == '#') {
			free(input);
			continue;
		}

		// Only six characters are compared, so a directive such as "defined_by" lands here too
		// and, inside a definition, is reported as an unexpected start.
		if (!strncmp(input, "define", 6)) {
			size_t x = 6;
			while (input[x] == ' ' || input[x] == '\t')
				x++;
			size_t y = x;
			// The kind ends at a blank or a brace: "define host{" gives "host". The rest of the
			// line is not looked at, so the brace may be left out.
			while (input[y] && input[y] != ' ' && input[y] != '\t' && input[y] != '{')
				y++;
			std::string word(input + x, y - x);
			if (word.empty()) {
				sl_log(NSLOG_CONFIG_ERROR, "Error: No object type specified in file '%s' on line %d.\n",
				       filename, line);
				result = ERROR;
			} else if (in_definition) {
				sl_log(NSLOG_CONFIG_ERROR,
				       "Error: Unexpected start of object definition in file '%s' on line %d.  Make "
				       "sure you close preceding objects before starting a new one.\n",
				       filename, line);
				result = ERROR;
			} else if (xodtemplate_begin_object_definition(word.c_str(), options, number, line) != OK) {
				sl_log(NSLOG_CONFIG_ERROR,
				       "Error: Could not add object definition in file '%s' on line %d.\n", filename,
				       line);
				result = ERROR;
			} else {
				in_definition = true;
			}
		} else if (!in_definition &&
			   (!strncmp(input, "include_file=", 13) || !strncmp(input, "include_dir", 11))) {
			// "include_dir" is matched without its equals sign, "include_file=" with it. An
			// include without a name is passed over silently.
			char *eq = strchr(input, '=');
			if (eq && eq[1] && include_chain.size() > MAX_INCLUDE_DEPTH) {
				sl_log(NSLOG_CONFIG_ERROR,
				       "Error: Includes nested more than %d levels deep in file '%s' on line %d.\n",
				       MAX_INCLUDE_DEPTH, filename, line);
				result = ERROR;
			} else if (eq && eq[1]) {
				// "include_" is eight characters long, so index 8 holds the 'f' of file or the 'd'
				// of dir.
				bool is_file = input[8] == 'f';
				// The nested reader has logged its own error, so a failure here ends this file
				// without another message.
				if ((is_file ? xodtemplate_process_config_file(eq + 1, options)
					     : xodtemplate_process_config_dir(eq + 1, options)) != OK)
					result = ERROR;
			}
		} else if (in_definition && !strcmp(input, "}")) {
			in_definition = false;
			if (xodtemplate_end_object_definition(options) != OK) {
				sl_log(NSLOG_CONFIG_ERROR,
				       "Error: Could not complete object definition in file '%s' on line %d. Have you "
				       "named all your objects?\n",
				       filename, line);
				result = ERROR;
			}
		} else if (in_definition) {
			// A kind outside the options has no record; its lines are consumed unchecked up to the
			// closing brace.
			const Kind *kind = kind_of(xodtemplate_current_object_type);
			if (kind && (options & kind->option_bit) &&
			    xodtemplate_add_object_property(input, options) != OK) {
				sl_log(NSLOG_CONFIG_ERROR,
				       "Error: Could not add object property in file '%s' on line %d.\n", filename,
				       line);
				result = ERROR;
			}
		} else {
			sl_log(NSLOG_CONFIG_ERROR, "Error: Unexpected token or statement in file '%s' on line %d.\n",
			       filename, line);
			result = ERROR;
		}
		free(input);
		if (result != OK)
			break;
	}

	// Checked only when nothing failed before, so a file that broke off inside a definition is not
	// also reported as unclosed.
	if (result == OK && in_definition) {
		sl_log(NSLOG_CONFIG_ERROR,
		       "Error: Unexpected EOF in file '%s' on line %d - check for a missing closing bracket.\n",
		       filename, line);
		result = ERROR;
	}
	if (in_definition || result != OK)
		leave_definition();
	return result;
}

template <class T> T *new_record(const Kind &kind) { return static_cast<T *>(xodtemplate_alloc(kind.size)); }

}  // namespace

extern "C" {

int xodtemplate_process_config_file(const char *filename, int options) {
	bool pushed = false;
	if (!enter_chain(filename, pushed)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Include loop: config file '%s' is already being read\n", filename);
		return ERROR;
	}
	ChainGuard guard{pushed};

	ensure_reader_state();
	// The number is taken before opening, so a file that cannot be opened keeps its entry, while
	// one refused as a loop gets none.
	int number = add_to_file_table(filename);
	mmapfile *file = mmap_fopen(filename);
	if (!file) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Cannot open config file '%s' for reading: %s\n", filename,
		       strerror(errno));
		return ERROR;
	}
	int result = read_lines(file, filename, number, options);
	mmap_fclose(file);
	return result;
}

int xodtemplate_process_config_dir(const char *dirname, int options) {
	bool pushed = false;
	if (!enter_chain(dirname, pushed)) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Include loop: config directory '%s' is already being read\n",
		       dirname);
		return ERROR;
	}
	ChainGuard guard{pushed};

	DIR *dir = opendir(dirname);
	if (!dir) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Could not open config directory '%s' for reading.\n", dirname);
		return ERROR;
	}
	int result = OK;
	struct dirent *entry;
	// readdir promises no order, so definitions in different files of a directory may be read in
	// any sequence. The first failure ends the directory.
	while (result == OK && (entry = readdir(dir))) {
		if (entry->d_name[0] == '.')
			continue;
		// Paths longer than the reader's file name buffer are cut, as they always were.
		std::string joined = std::string(dirname) + "/" + entry->d_name;
		if (joined.size() > MAX_FILENAME_LENGTH - 1)
			joined.resize(MAX_FILENAME_LENGTH - 1);
		const char *path = joined.c_str();
		struct stat st;
		// stat follows symbolic links: a dangling one fails the whole directory, and one to a
		// directory is descended into, where the include chain catches loops.
		if (stat(path, &st) == -1) {
			sl_log(NSLOG_RUNTIME_ERROR, "Error: Could not open config directory member '%s' for reading.\n",
			       path);
			result = ERROR;
			break;
		}
		size_t len = strlen(entry->d_name);
		if (S_ISDIR(st.st_mode))
			result = xodtemplate_process_config_dir(path, options);
		else if (S_ISREG(st.st_mode) && len >= 5 && !strcmp(entry->d_name + len - 4, ".cfg"))
			result = xodtemplate_process_config_file(path, options);
	}
	closedir(dir);
	return result;
}

int xodtemplate_begin_object_definition(const char *input, int options, int config_file, int start_line) {
	const Kind *kind = kind_by_keyword(input ? input : "");
	if (!kind) {
		sl_log(NSLOG_CONFIG_ERROR, "Error: Invalid object definition type '%s' in file '%s' on line %d.\n",
		       input ? input : "", xodtemplate_config_file_name(config_file), start_line);
		return ERROR;
	}
	// Values still held for the previous object must be stored before the current object changes.
	flush_list_values();
	xodtemplate_current_object_type = kind->code;
	xodtemplate_current_object = nullptr;
	if (kind->code == XODTEMPLATE_HOSTEXTINFO || kind->code == XODTEMPLATE_SERVICEEXTINFO)
		sl_log(NSLOG_CONFIG_WARNING,
		       "WARNING: Extinfo objects are deprecated and will be removed in future versions\n");
	// The type stays set with no record, which is how the later steps recognise a skipped
	// definition.
	if (!(options & kind->option_bit))
		return OK;

	void *record = new_record<void>(*kind);
	kind->set_registered(record, 1);
	field_at<int>(record, kind->off_config_file) = config_file;
	field_at<int>(record, kind->off_start_line) = start_line;
	kind->set_defaults(record);
	// The record is linked before its directives are read, so it remains on the list, newest
	// first, even if one of them fails.
	kind->set_next(record, kind->head());
	kind->set_head(record);
	xodtemplate_current_object = record;
	return OK;
}

int xodtemplate_end_object_definition(int options) {
	const Kind *kind = kind_of(xodtemplate_current_object_type);
	void *record = xodtemplate_current_object;
	int result = OK;
	flush_list_values();
	// A name is demanded only of a registered record whose kind has a naming directive, and a
	// template name will do. "register 0" lifts the demand.
	if (kind && record && (options & kind->option_bit) && kind->naming_field >= 0 && kind->registered(record) &&
	    !field_at<char *>(record, kind->naming_field) && !field_at<char *>(record, kind->off_name))
		result = ERROR;
	xodtemplate_current_object = nullptr;
	xodtemplate_current_object_type = XODTEMPLATE_NONE;
	return result;
}

int xodtemplate_add_object_property(char *input, int options) {
	const Kind *kind = kind_of(xodtemplate_current_object_type);
	void *record = xodtemplate_current_object;
	if (!kind || !(options & kind->option_bit))
		return OK;
	if (!record || !input)
		return ERROR;

	// The name runs to the first blank or tab; the value is the rest, trimmed.
	char *value = input + strcspn(input, " \t");
	// Without a blank the value points at the line's terminating zero, so a lone "alias" gets an
	// empty string, not null.
	if (*value) {
		*value++ = '\0';
		value += strspn(value, " \t");
		strip(value);
	}
	const char *var = input;

	const Directive *d = find_directive(*kind, var);
	if (d)
		return apply_directive(*kind, record, *d, var, value);

	// The kind's message doubles as a switch: where it is null, a name such as "_X" falls through
	// to the invalid directive error.
	if (kind->empty_variable && var[0] == '_') {
		auto &list = field_at<xodtemplate_customvariablesmember *>(record, kind->custom_vars);
		if (!xodtemplate_add_custom_variable_to_object(&list, var + 1, value)) {
			sl_log(NSLOG_CONFIG_ERROR, "%s", kind->empty_variable);
			return ERROR;
		}
		return OK;
	}
	if (kind->code == XODTEMPLATE_TIMEPERIOD &&
	    xodtemplate_parse_timeperiod_directive(static_cast<xodtemplate_timeperiod *>(record), var, value) == OK)
		return OK;
	sl_log(NSLOG_CONFIG_ERROR, kind->bad_directive, var);
	return ERROR;
}

xodtemplate_customvariablesmember *
xodtemplate_add_custom_variable_to_object(xodtemplate_customvariablesmember **object_ptr, const char *varname,
					  const char *varvalue) {
	if (!object_ptr || !varname || !varname[0])
		return nullptr;
	auto *member = static_cast<xodtemplate_customvariablesmember *>(
		xodtemplate_alloc(sizeof(xodtemplate_customvariablesmember)));
	member->variable_name = xodtemplate_strdup(varname);
	for (char *c = member->variable_name; *c; c++)
		*c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
	// The null word leaves the value unset, which relies on xodtemplate_alloc returning zeroed
	// memory.
	if (varvalue && strcmp(varvalue, XODTEMPLATE_NULL))
		member->variable_value = xodtemplate_strdup(varvalue);
	// Prepending keeps repeated names side by side, with the latest found first.
	member->next = *object_ptr;
	*object_ptr = member;
	return member;
}

int xodtemplate_obsoleted(const char *var, int start_line) {
	int type = xodtemplate_current_object_type;
	const Kind *kind = kind_of(type);
	int file = 0;
	if (kind && xodtemplate_current_object)
		file = field_at<int>(xodtemplate_current_object, kind->off_config_file);
	sl_log(NSLOG_CONFIG_WARNING,
	       "Warning: %s is obsoleted and no longer has any effect in %s type objects (config file '%s', starting "
	       "at line %d)\n",
	       var, otype_name[kind ? type : 0], xodtemplate_config_file_name(file), start_line);
	// Reporting success lets the definition go on after the warning.
	return OK;
}

}  // extern "C"
