// utils.cc: name and output-character checks (see utils.h).
#include <sentrel/utils.h>

#include <cstring>

#include <sentrel/configuration.h>

char illegal_output_char_map[256];

// A null or empty name passes with 0, and so does every name while the setting is unset or empty.
int contains_illegal_object_chars(const char *name) {
	if (!name || !*name || !illegal_object_chars || !*illegal_object_chars)
		return 0;
	for (size_t i = strlen(name); i-- > 0;) {
		if (strchr(illegal_object_chars, name[i]))
			return 1;
	}
	return 0;
}
