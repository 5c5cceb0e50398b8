/*
 * macros_expand.cc: expansion of whole texts against a macro set, command lines with their
 * argument macros, cleaning and URL encoding of values, and the environment export done in a
 * command's child process just before the command starts.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/macros.h>
#include <sentrel/objects.h>
#include <sentrel/sl_alloc.h>
#include <sentrel/utils.h>

#include "macros_internal.h"

using macros_internal::free_custom_copies;

namespace {

// clean_macro_chars hands this out for a null or empty text; it is never freed.
char shared_empty[] = "";

// Compares the address, not the content, so texts from clean_macro_chars can be released without
// knowing whether the input was empty. Freeing the static array would corrupt the heap.
void free_cleaned(char *text) {
	if (text != shared_empty)
		free(text);
}

// Copies of an object's custom variables under the prefix ("_HOST" and the name).
void copy_custom_vars(customvariablesmember **to, const char *prefix, customvariablesmember *from) {
	free_custom_copies(to);
	for (customvariablesmember *v = from; v; v = v->next) {
		std::string name = std::string(prefix) + (v->variable_name ? v->variable_name : "");
		add_custom_variable_to_object(to, const_cast<char *>(name.c_str()), v->variable_value);
	}
}

// The values can be changed from outside at run time, so they are stripped before they reach the
// child's environment. When unsetting, the cleaned value is made but has no effect.
void export_custom_vars(customvariablesmember *list, int set) {
	for (customvariablesmember *v = list; v; v = v->next) {
		char *clean = clean_macro_chars(v->variable_value, STRIP_ILLEGAL_MACRO_CHARS | ESCAPE_MACRO_CHARS);
		set_macro_environment_var(v->variable_name, clean, set);
		free_cleaned(clean);
	}
}

// Picks out the values skipped for large installations. It depends on the summary codes being one
// unbroken range.
bool is_summary_or_member_list(int code) {
	return (code >= MACRO_TOTALHOSTSUP && code <= MACRO_TOTALSERVICEPROBLEMSUNHANDLED) ||
	       code == MACRO_HOSTGROUPMEMBERS || code == MACRO_SERVICEGROUPMEMBERS;
}

}  // namespace

extern "C" {

// Splits the text at dollar signs, and the pieces alternate between plain text and macro names.
// With "a$HOSTNAME$b$$c" the pieces are a, HOSTNAME, b, an empty one and c; the empty one in name
// position yields a single dollar sign. Inserted values are not scanned again, so a dollar sign
// inside a value stays as it is. The result is a new text for the caller, and an earlier pointer
// in output_buffer is overwritten without being freed.
int process_macros_r(zurize_macros *mac, const char *input_buffer, char **output_buffer, int options) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "process_macros_r()\n");
	if (!output_buffer)
		return ERROR;
	*output_buffer = nullptr;
	if (!input_buffer || !mac)
		return ERROR;

	log_debug_info(DEBUGL_MACROS, 1, "**** BEGIN MACRO PROCESSING ***********\n");
	log_debug_info(DEBUGL_MACROS, 1, "Processing: '%s'\n", input_buffer);

	std::string out;
	bool in_macro = false;
	const char *piece = input_buffer;
	for (;;) {
		const char *dollar = strchr(piece, '$');
		std::string part = dollar ? std::string(piece, dollar) : std::string(piece);
		bool more = dollar != nullptr;
		log_debug_info(DEBUGL_MACROS, 2, "  Processing part: '%s'\n", part.c_str());

		if (!in_macro) {
			out += part;
			log_debug_info(DEBUGL_MACROS, 2, "  Not currently in macro.  Running output (%lu): '%s'\n",
				       static_cast<unsigned long>(out.size()), out.c_str());
			in_macro = true;
		} else if (part.empty()) {
			out += '$';
			log_debug_info(DEBUGL_MACROS, 2, "  Escaped $.  Running output (%lu): '%s'\n",
				       static_cast<unsigned long>(out.size()), out.c_str());
			in_macro = false;
		} else {
			char *value = nullptr;
			int macro_options = 0, free_macro = FALSE;
			int result = grab_macro_value_r(mac, part.c_str(), &value, &macro_options, &free_macro);
			log_debug_info(DEBUGL_MACROS, 2, "  Processed '%s', Free: %d\n", part.c_str(), free_macro);
			// An unresolved name is put back as written, so "$FOO$" survives. The closing sign is
			// added only if there was one: "$FOO" at the end of the text stays "$FOO".
			if (result != OK) {
				out += '$';
				out += part;
				if (more)
					out += '$';
			} else if (value) {
				// Encoding depends on the caller's options alone. It makes a new text, so a value
				// that had to be freed goes now, and the flag is raised for a value that was
				// borrowed.
				if (options & URL_ENCODE_MACRO_CHARS) {
					char *encoded = get_url_encoded_string(value);
					if (free_macro)
						free(value);
					value = encoded;
					free_macro = TRUE;
				}
				log_debug_info(DEBUGL_MACROS, 2, "  Processed '%s', Free: %d,  Cleaning options: %d\n",
					       part.c_str(), free_macro, options);
				// Cleaning needs both sides to agree: the caller must ask for it and the macro
				// must permit it. ARG and USER values carry no options and pass through unchanged.
				if (options & macro_options & (STRIP_ILLEGAL_MACRO_CHARS | ESCAPE_MACRO_CHARS)) {
					char *clean = clean_macro_chars(value, options);
					out += clean;
					free_cleaned(clean);
					log_debug_info(DEBUGL_MACROS, 2,
						       "  Cleaned macro.  Running output (%lu): '%s'\n",
						       static_cast<unsigned long>(out.size()), out.c_str());
				} else {
					out += value;
					log_debug_info(DEBUGL_MACROS, 2,
						       "  Uncleaned macro.  Running output (%lu): '%s'\n",
						       static_cast<unsigned long>(out.size()), out.c_str());
				}
				if (free_macro)
					free(value);
				log_debug_info(DEBUGL_MACROS, 2, "  Just finished macro.  Running output (%lu): '%s'\n",
					       static_cast<unsigned long>(out.size()), out.c_str());
			}
			in_macro = false;
		}
		if (!more)
			break;
		piece = dollar + 1;
	}

	*output_buffer = sl_strdup(out.c_str());
	log_debug_info(DEBUGL_MACROS, 1, "  Done.  Final output: '%s'\n", *output_buffer);
	log_debug_info(DEBUGL_MACROS, 1, "**** END MACRO PROCESSING *************\n");
	return OK;
}

int process_macros(const char *input_buffer, char **output_buffer, int options) {
	return process_macros_r(get_global_macros(), input_buffer, output_buffer, options);
}

// Fills the argument slots from cmd and returns the command line with its macros still in place.
// The caller expands it afterwards with the same set, and $ARG1$ then finds its value. The slots
// are emptied first, even when the call then fails, so arguments of an earlier command can't leak
// into this one.
int get_raw_command_line_r(zurize_macros *mac, command *cmd_ptr, const char *cmd, char **full_command,
			   int macro_options) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "get_raw_command_line_r()\n");
	if (!mac)
		return ERROR;
	clear_argv_macros_r(mac);
	if (!cmd_ptr || !full_command)
		return ERROR;

	log_debug_info(DEBUGL_COMMANDS | DEBUGL_CHECKS | DEBUGL_MACROS, 2, "Raw Command Input: %s\n",
		       cmd_ptr->command_line);
	*full_command = sl_strdup(cmd_ptr->command_line ? cmd_ptr->command_line : "");

	if (cmd) {
		const char *p = strchr(cmd, '!');
		// With "check!80!!a\!b" the arguments are "80", "" and "a!b": two separators in a row make
		// an empty argument, and a backslash protects the separator after it. Other backslashes
		// are kept. Arguments beyond MAX_COMMAND_ARGUMENTS are ignored.
		for (int x = 0; p && *p == '!' && x < MAX_COMMAND_ARGUMENTS; x++) {
			p++;
			char buffer[MAX_COMMAND_BUFFER];
			size_t len = 0;
			while (*p && *p != '!') {
				char c = *p;
				if (c == '\\' && p[1] == '!') {
					c = '!';
					p++;
				}
				p++;
				// Characters past the buffer are dropped up to the next separator, so the
				// arguments after a too long one keep their places.
				if (len < sizeof(buffer) - 1)
					buffer[len++] = c;
			}
			buffer[len] = '\0';
			// Arguments are expanded in order against the set being filled, so a later one can
			// refer to an earlier one through $ARG1$.
			process_macros_r(mac, buffer, &mac->argv[x], macro_options);
		}
	}

	log_debug_info(DEBUGL_COMMANDS | DEBUGL_CHECKS | DEBUGL_MACROS, 2, "Expanded Command Output: %s\n",
		       *full_command);
	return OK;
}

int get_raw_command_line(command *cmd_ptr, const char *cmd, char **full_command, int macro_options) {
	return get_raw_command_line_r(get_global_macros(), cmd_ptr, cmd, full_command, macro_options);
}

// Returns a new text, or the shared empty one for null or empty input, so a receiver must not free
// the result blindly. Stripping everything still gives a heap text, though an empty one.
char *clean_macro_chars(const char *macro, int options) {
	if (!macro || !*macro)
		return shared_empty;
	char *copy = sl_strdup(macro);
	if (options & STRIP_ILLEGAL_MACRO_CHARS) {
		char *to = copy;
		// Closes the gaps in place: the write position can't overtake the read position. The cast
		// keeps bytes above 127 from becoming negative indexes into the map.
		for (const char *from = copy; *from; from++)
			if (!illegal_output_char_map[static_cast<unsigned char>(*from)])
				*to++ = *from;
		*to = '\0';
	}
	return copy;
}

// Works on bytes, not characters: a blank becomes %20, and a two-byte UTF-8 letter becomes two
// groups. The high four bits give the first digit and the low four the second, so '/' with value
// 0x2F becomes %2F. A percent sign is encoded too, so encoding twice changes the text again.
char *get_url_encoded_string(const char *input) {
	if (!input)
		return nullptr;
	static const char hex[] = "0123456789ABCDEF";
	std::string out;
	for (const unsigned char *p = reinterpret_cast<const unsigned char *>(input); *p; p++) {
		unsigned char c = *p;
		if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
		    c == '.' || c == '_' || c == '~') {
			out += static_cast<char>(c);
		} else {
			out += '%';
			out += hex[c >> 4];
			out += hex[c & 15];
		}
	}
	return sl_strdup(out.c_str());
}

/* ---- environment ---- */

int set_environment_var(const char *name, const char *value, int set) {
	if (!name)
		return ERROR;
	if (set == 1)
		setenv(name, value ? value : "", 1);
	else
		unsetenv(name);
	return OK;
}

int set_macro_environment_var(const char *name, const char *value, int set) {
	if (!name)
		return ERROR;
	std::string full = std::string(MACRO_ENV_VAR_PREFIX) + name;
	set_environment_var(full.c_str(), value, set);
	return OK;
}

// Exports the slots that are filled and resolves the others from the objects chosen in the set. A
// macro that can't be resolved is still exported, with an empty value. With the large-installation
// setting the totals and member lists are skipped both when setting and when removing.
int set_macrox_environment_vars_r(zurize_macros *mac, int set) {
	if (!mac)
		return ERROR;
	for (int code = 0; code < MACRO_X_COUNT; code++) {
		if (use_large_installation_tweaks == 1 && is_summary_or_member_list(code))
			continue;
		if (!macro_x_names[code])
			continue;
		char *value = mac->x[code];
		if (set == 1 && !value) {
			int is_new = FALSE;
			if (grab_macrox_value_r(mac, code, nullptr, nullptr, &value, &is_new) != OK)
				value = nullptr;
			else if (is_new)
				mac->x[code] = value;  // kept with the set, freed when it is cleared
		}
		set_macro_environment_var(macro_x_names[code], value, set);
	}
	return OK;
}

int set_argv_macro_environment_vars_r(zurize_macros *mac, int set) {
	if (!mac)
		return ERROR;
	for (int x = 0; x < MAX_COMMAND_ARGUMENTS; x++) {
		char name[16];
		snprintf(name, sizeof(name), "ARG%d", x + 1);
		set_macro_environment_var(name, mac->argv[x], set);
	}
	return OK;
}

// Setting refreshes the prefixed copies from the chosen objects, while removing works from the
// copies already in the set. A removal must therefore come before the set is cleared, or the names
// to remove are lost.
int set_custom_macro_environment_vars_r(zurize_macros *mac, int set) {
	if (!mac)
		return ERROR;
	if (set == 1) {
		if (mac->host_ptr)
			copy_custom_vars(&mac->custom_host_vars, "_HOST", mac->host_ptr->custom_variables);
		if (mac->service_ptr)
			copy_custom_vars(&mac->custom_service_vars, "_SERVICE", mac->service_ptr->custom_variables);
		if (mac->contact_ptr)
			copy_custom_vars(&mac->custom_contact_vars, "_CONTACT", mac->contact_ptr->custom_variables);
	}
	export_custom_vars(mac->custom_host_vars, set);
	export_custom_vars(mac->custom_service_vars, set);
	export_custom_vars(mac->custom_contact_vars, set);
	return OK;
}

// Reads the addresses from the contact itself, not from the set's own address slots. Having no
// contact is not an error: nothing is exported or removed.
int set_contact_address_environment_vars_r(zurize_macros *mac, int set) {
	if (!mac)
		return ERROR;
	if (!mac->contact_ptr)
		return OK;
	for (int x = 0; x < MAX_CONTACT_ADDRESSES; x++) {
		char name[32];
		snprintf(name, sizeof(name), "CONTACTADDRESS%d", x);
		set_macro_environment_var(name, mac->contact_ptr->address[x], set);
	}
	return OK;
}

// Returns ERROR without touching the environment when the export is switched off. Otherwise the
// results of the single steps are not looked at, so OK doesn't mean that each macro had a value.
// The argument slots must be filled beforehand by get_raw_command_line_r.
int set_all_macro_environment_vars_r(zurize_macros *mac, int set) {
	if (!enable_environment_macros || !mac)
		return ERROR;
	set_macrox_environment_vars_r(mac, set);
	set_argv_macro_environment_vars_r(mac, set);
	set_custom_macro_environment_vars_r(mac, set);
	set_contact_address_environment_vars_r(mac, set);
	return OK;
}

int set_all_macro_environment_vars(int set) { return set_all_macro_environment_vars_r(get_global_macros(), set); }
int set_macrox_environment_vars(int set) { return set_macrox_environment_vars_r(get_global_macros(), set); }
int set_argv_macro_environment_vars(int set) { return set_argv_macro_environment_vars_r(get_global_macros(), set); }
int set_custom_macro_environment_vars(int set) { return set_custom_macro_environment_vars_r(get_global_macros(), set); }
int set_contact_address_environment_vars(int set) {
	return set_contact_address_environment_vars_r(get_global_macros(), set);
}

}  // extern "C"
