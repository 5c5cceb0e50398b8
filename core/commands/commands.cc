/*
 * commands.cc - the external command framework: registry, argument types and validators,
 * the specification mini-language, the positional line parser and the three ways a line
 * reaches a handler (one line, a pre-parsed command by id, a file of lines).
 *
 * Every parse works on a private deep copy of the registered command, so defaults are never
 * changed by parsing and a failed parse leaves nothing behind. What a command does is its
 * handler's business; the core's table of commands is registered elsewhere.
 */
#include <sentrel/commands.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sentrel/broker.h>
#include <sentrel/checks.h>
#include <sentrel/clock.h>
#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/objects.h>
#include <sentrel/shared.h>
#include <sentrel/nebstructs.h>
#include <sentrel/sl_alloc.h>

external_command **registered_commands = nullptr;
int registered_commands_sz = 0;
int num_registered_commands = 0;

namespace {

/* The two passive-result commands are logged as passive checks, not as external commands. */
const int passive_service_result_id = 30;
const int passive_host_result_id = 87;

struct type_info {
	const char *keyword; /* in argument specifications */
	const char *name;    /* in debug output */
	size_t size;         /* storage of a numeric value; 0 for texts */
};

const type_info types[] = {
	{nullptr, "Unknwon type", 0},
	{"contact", "CONTACT", 0},
	{"contactgroup", "CONTACTGROUP", 0},
	{"timeperiod", "TIMEPERIOD", 0},
	{"host", "HOST", 0},
	{"hostgroup", "HOSTGROUP", 0},
	{"service", "SERVICE", 0},
	{"servicegroup", "SERVICEGROUP", 0},
	{"str", "STRING", 0},
	{"bool", "BOOL", sizeof(int)},
	{"int", "INTEGER", sizeof(int)},
	{"ulong", "ULONG", sizeof(unsigned long)},
	{"timestamp", "TIMESTAMP", sizeof(time_t)},
	{"double", "DOUBLE", sizeof(double)},
};
const int num_types = (int)(sizeof(types) / sizeof(types[0]));

bool known_type(arg_t type) { return type > UNKNOWN_TYPE && (int)type < num_types; }
bool is_text_type(arg_t type) { return known_type(type) && types[type].size == 0; }
const char *type_name(arg_t type) { return known_type(type) ? types[type].name : types[0].name; }

int validate_contact(void *v) { return v && find_contact((const char *)v) != nullptr; }
int validate_contactgroup(void *v) { return v && find_contactgroup((const char *)v) != nullptr; }
int validate_timeperiod(void *v) { return v && find_timeperiod((const char *)v) != nullptr; }
int validate_host(void *v) { return v && find_host((const char *)v) != nullptr; }
int validate_hostgroup(void *v) { return v && find_hostgroup((const char *)v) != nullptr; }
/* The service a SERVICE value was validated as while a line is being processed, so its handler
 * reading the argument does not look the service up a second time. Objects do not change
 * between a line's validation and its handler; a value released is forgotten here at once. */
struct {
	int depth = 0; /* lines being processed, inside each other */
	const void *value = nullptr;
	service *svc = nullptr;
} validated;

void forget_validated(const void *value) {
	if (value && value == validated.value)
		validated.value = nullptr;
}

/* Marks the processing of one line: what its validators found is remembered until it ends. */
struct line_in_process {
	line_in_process() { validated.depth++; }
	~line_in_process() {
		if (--validated.depth == 0)
			validated.value = nullptr;
	}
	line_in_process(const line_in_process &) = delete;
	line_in_process &operator=(const line_in_process &) = delete;
};

int validate_service(void *v) {
	service *svc = v ? resolve_service((const char *)v) : nullptr;
	if (validated.depth > 0 && svc) {
		validated.value = v;
		validated.svc = svc;
	}
	return svc != nullptr;
}
int validate_servicegroup(void *v) { return v && find_servicegroup((const char *)v) != nullptr; }
int validate_bool(void *v) {
	if (!v)
		return 0;
	int b = *(int *)v;
	if (b == 0 || b == 1)
		return 1;
	sl_log(NSLOG_RUNTIME_ERROR, "Validation error: BOOL(%d) not in range (0,1).", b);
	return 0;
}
int validate_anything(void *) { return 1; }

arg_validator_fn default_validator(arg_t type) {
	switch (type) {
	case CONTACT: return validate_contact;
	case CONTACTGROUP: return validate_contactgroup;
	case TIMEPERIOD: return validate_timeperiod;
	case HOST: return validate_host;
	case HOSTGROUP: return validate_hostgroup;
	case SERVICE: return validate_service;
	case SERVICEGROUP: return validate_servicegroup;
	case BOOL: return validate_bool;
	default: return validate_anything;
	}
}

/* Buffers of values and line copies the parser let go, taken again by the next ones they fit:
 * a line of a kept copy (see below) then costs no allocation. */
struct recycled_buffers {
	static constexpr int capacity = 16;
	void *bufs[capacity];
	int count = 0;

	void give(void *p) {
		if (!p)
			return;
		if (count == capacity) {
			free(p);
			return;
		}
		bufs[count++] = p;
	}
	void *take(size_t need) {
		for (int i = count - 1; i >= 0; i--) {
			if (malloc_usable_size(bufs[i]) >= need) {
				void *p = bufs[i];
				bufs[i] = bufs[--count];
				return p;
			}
		}
		return sl_malloc(need);
	}
	void clear() {
		while (count > 0)
			free(bufs[--count]);
	}
} recycled;

char *recycled_text(const char *text, size_t len) {
	char *copy = (char *)recycled.take(len + 1);
	memcpy(copy, text, len);
	copy[len] = '\0';
	return copy;
}

/* A value of an argument let go: forgotten as validated and its buffer kept for reuse. */
void release_value(void *value) {
	forget_validated(value);
	recycled.give(value);
}

/* A private copy of a value of the type: texts by copy, numbers by their size. */
void *copy_value(arg_t type, const void *value) {
	if (!value)
		return nullptr;
	if (is_text_type(type))
		return sl_strdup((const char *)value);
	if (!known_type(type))
		return nullptr;
	void *copy = sl_malloc(types[type].size);
	memcpy(copy, value, types[type].size);
	return copy;
}

void argument_destroy(external_command_argument *arg) {
	if (!arg)
		return;
	free(arg->name);
	if (arg->argval) {
		forget_validated(arg->argval->val);
		free(arg->argval->val);
		free(arg->argval);
	}
	free(arg);
}

external_command *command_copy(const external_command *src) {
	external_command *c = (external_command *)sl_calloc(1, sizeof(*c));
	c->name = sl_strdup(src->name);
	c->id = src->id;
	c->entry_time = src->entry_time;
	c->handler = src->handler;
	c->description = src->description ? sl_strdup(src->description) : nullptr;
	c->raw_arguments = src->raw_arguments ? sl_strdup(src->raw_arguments) : nullptr;
	c->argc = src->argc;
	if (src->argc > 0) {
		c->arguments = (external_command_argument **)sl_calloc(src->argc, sizeof(*c->arguments));
		for (int i = 0; i < src->argc; i++) {
			const external_command_argument *a = src->arguments[i];
			external_command_argument *b = (external_command_argument *)sl_calloc(1, sizeof(*b));
			b->name = sl_strdup(a->name);
			b->validator = a->validator;
			b->argval = (arg_val *)sl_calloc(1, sizeof(*b->argval));
			b->argval->type = a->argval->type;
			b->argval->val = copy_value(a->argval->type, a->argval->val);
			c->arguments[i] = b;
		}
	}
	return c;
}

/* The ids of registered commands by name, kept beside the table; a name not found here, or
 * whose slot holds another command by now, is looked up in the table itself. */
struct name_hash {
	using is_transparent = void;
	size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
/* Never destroyed, as the table itself is not: modules may look commands up while the
 * process exits. */
auto &commands_by_name = *new std::unordered_map<std::string, int, name_hash, std::equal_to<>>();

external_command *scan_registry(const char *cmd_name) {
	for (int i = 0; i < registered_commands_sz; i++) {
		if (registered_commands[i] && !strcmp(registered_commands[i]->name, cmd_name))
			return registered_commands[i];
	}
	return nullptr;
}

/* One parsed copy per registered command, kept after its line was processed and reset to the
 * command's defaults when the next line of it comes, so that line does not rebuild it. Each
 * id's copy is taken out while in use: a handler that processes further lines gets fresh
 * copies. */
auto &spares = *new std::vector<external_command *>(); /* kept, and reachable, until exit */

void drop_spare(int id) {
	if (id < 0 || (size_t)id >= spares.size())
		return;
	command_destroy(spares[id]);
	spares[id] = nullptr;
}

void drop_spares() {
	for (size_t id = 0; id < spares.size(); id++)
		drop_spare((int)id);
	spares.clear();
	recycled.clear();
}

/* Whether a parsed copy has the arguments of a registered command. A spare is dropped when its
 * id is registered or unregistered and when its command gains an argument, so names need no
 * comparing; the count and types guard the values' storage. */
bool same_shape(const external_command *c, const external_command *registered) {
	if (registered->argc != c->argc)
		return false;
	for (int i = 0; i < c->argc; i++) {
		if (c->arguments[i]->argval->type != registered->arguments[i]->argval->type)
			return false;
	}
	return true;
}

/* A copy of the same shape back to what a new copy of the registered command would be. */
void reset_copy(external_command *c, const external_command *registered) {
	recycled.give(c->raw_arguments);
	c->raw_arguments = nullptr;
	c->entry_time = registered->entry_time;
	c->handler = registered->handler;
	for (int i = 0; i < c->argc; i++) {
		arg_val *to = c->arguments[i]->argval;
		const arg_val *from = registered->arguments[i]->argval;
		c->arguments[i]->validator = registered->arguments[i]->validator;
		if (from->val && to->val && !is_text_type(to->type) && known_type(to->type)) {
			memcpy(to->val, from->val, types[to->type].size);
			continue;
		}
		release_value(to->val);
		to->val = copy_value(from->type, from->val);
	}
}

/* A parsed copy of a registered command: the spare one reset to the command's defaults when
 * there is one of its shape, else a new copy. */
external_command *take_copy(const external_command *registered) {
	int id = registered->id;
	if (id >= 0 && (size_t)id < spares.size() && spares[id]) {
		external_command *spare = spares[id];
		spares[id] = nullptr;
		if (same_shape(spare, registered)) {
			reset_copy(spare, registered);
			return spare;
		}
		command_destroy(spare);
	}
	return command_copy(registered);
}

/* Done with a parsed copy: kept as the spare of its id while that id is registered and has
 * none yet, else destroyed. */
void give_back(external_command *c) {
	if (!c)
		return;
	int id = c->id;
	if (id < 0 || id >= registered_commands_sz || !registered_commands[id]) {
		command_destroy(c);
		return;
	}
	if ((size_t)id >= spares.size())
		spares.resize((size_t)registered_commands_sz, nullptr);
	if (spares[id]) {
		command_destroy(c);
		return;
	}
	spares[id] = c;
}

/* Control characters other than tab would reach the log, status and retention files. Sixteen
 * bytes are looked at a time where the machine has the vector instructions, else eight while
 * none of them can be one; the tail, and a word that may hold one, byte by byte. */
bool has_control_chars(const char *s) {
	const unsigned char *p = (const unsigned char *)s;
	const size_t len = strlen(s);
	size_t i = 0;
#if defined(__SSE2__)
	const __m128i below_space = _mm_set1_epi8(0x1f), tab = _mm_set1_epi8('\t'), del = _mm_set1_epi8(0x7f);
	for (; i + 16 <= len; i += 16) {
		__m128i x = _mm_loadu_si128((const __m128i *)(p + i));
		__m128i ctl = _mm_cmpeq_epi8(_mm_min_epu8(x, below_space), x); /* x <= 0x1f, unsigned */
		ctl = _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(x, tab), ctl), _mm_cmpeq_epi8(x, del));
		if (_mm_movemask_epi8(ctl))
			return true;
	}
#else
	const uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
	for (; i + 8 <= len; i += 8) {
		uint64_t x;
		memcpy(&x, p + i, 8);
		uint64_t del = x ^ (ones * 0x7f);
		if (((x - ones * 0x20) & ~x & highs) | ((del - ones) & ~del & highs))
			break;
	}
#endif
	for (; i < len; i++)
		if ((p[i] < 0x20 && p[i] != '\t') || p[i] == 0x7f)
			return true;
	return false;
}

/* The line as it may be logged: control characters shown as \xNN. */
std::string printable(const char *s) {
	std::string out;
	for (const unsigned char *p = (const unsigned char *)s; *p; p++) {
		if ((*p < 0x20 && *p != '\t') || *p == 0x7f) {
			char hex[8];
			snprintf(hex, sizeof(hex), "\\x%02x", *p);
			out += hex;
		} else {
			out += (char)*p;
		}
	}
	return out;
}

void grow_registry(int min_size) {
	int old = registered_commands_sz;
	int size = old > 0 ? old : 1;
	while (size < min_size)
		size *= 2;
	if (size == old)
		return;
	registered_commands = (external_command **)sl_realloc(registered_commands, size * sizeof(*registered_commands));
	memset(registered_commands + old, 0, (size - old) * sizeof(*registered_commands));
	registered_commands_sz = size;
}

/* Whole-text conversion with the framework's three checks, each logged with the kind's name. */
template <typename T>
T parse_number(const char *str, int *error, const char *kind, T (*convert)(const char *, char **)) {
	char *end = nullptr;
	errno = 0;
	T value = convert(str, &end);
	if (errno == ERANGE) {
		sl_log(NSLOG_RUNTIME_ERROR, "Parse error: '%s' while parsing %s '%s'", strerror(errno), kind, str);
		*error = 1;
	} else if (end == str) {
		sl_log(NSLOG_RUNTIME_WARNING, "Parse error: No digits found in %s '%s'", kind, str);
		*error = 1;
	} else if (*end) {
		sl_log(NSLOG_RUNTIME_WARNING, "Parse error: Invalid characters (%s) in %s '%s'", end, kind, str);
		*error = 1;
	}
	return value;
}

/* Up to 18 decimal digits and nothing else, as entry times and status codes come: converted
 * here, as strtoul would, without its locale and sign handling. Anything else is for it. */
bool plain_digits(const char *s, unsigned long *value) {
	unsigned long v = 0;
	int n = 0;
	for (; s[n] >= '0' && s[n] <= '9'; n++) {
		if (n == 18)
			return false;
		v = v * 10 + (unsigned long)(s[n] - '0');
	}
	if (n == 0 || s[n])
		return false;
	*value = v;
	return true;
}

unsigned long to_ulong(const char *s, char **end) { return strtoul(s, end, 10); }
long to_long(const char *s, char **end) { return strtol(s, end, 10); }

/* Converts one non-empty field into the argument's stored value. */
int convert_field(external_command_argument *arg, const char *field) {
	arg_val *av = arg->argval;
	int error = 0;
	if (is_text_type(av->type)) {
		release_value(av->val);
		av->val = nullptr;
	} else if (!av->val && known_type(av->type)) {
		av->val = recycled.take(types[av->type].size); /* the conversion below always stores */
	}
	log_debug_info(DEBUGL_COMMANDS, 2, "Parsing '%s' as %s\n", field, type_name(av->type));
	switch (av->type) {
	case CONTACT:
	case CONTACTGROUP:
	case TIMEPERIOD:
	case HOST:
	case HOSTGROUP:
	case SERVICEGROUP:
	case STRING:
	case SERVICE: av->val = recycled_text(field, strlen(field)); break;
	case BOOL:
	case INTEGER: *(int *)av->val = parse_integer(field, &error); break;
	case ULONG: *(unsigned long *)av->val = parse_ulong(field, &error); break;
	case TIMESTAMP: *(time_t *)av->val = (time_t)parse_ulong(field, &error); break;
	case DOUBLE: *(double *)av->val = parse_number(field, &error, "double", strtod); break;
	default: return CMD_ERROR_UNSUPPORTED_ARG_TYPE;
	}
	return error ? CMD_ERROR_PARSE_TYPE_MISMATCH : CMD_ERROR_OK;
}

/* The raw argument text into the command's arguments, in order. */
int parse_arguments(external_command *cmd, const char *text) {
	if (!text)
		text = "";
	char *copy = recycled_text(text, strlen(text));
	char *p = copy; /* null: no text remains; "" after a cut ";" still counts as a field */
	int i = 0, result = CMD_ERROR_OK;
	while (result == CMD_ERROR_OK && p) {
		if (i >= cmd->argc) {
			if (cmd->argc > 0)
				result = CMD_ERROR_PARSE_EXCESS_ARG;
			break;
		}
		external_command_argument *arg = cmd->arguments[i];
		char *field = p;
		char *semi;
		if (i == cmd->argc - 1 && arg->argval->type == STRING) {
			p = nullptr; /* the last string takes the rest, semicolons included */
		} else if ((semi = strchr(p, ';'))) {
			*semi = '\0';
			p = semi + 1;
		} else {
			p = nullptr;
		}
		if (!*field) {
			if (!arg->argval->val)
				result = CMD_ERROR_PARSE_MISSING_ARG;
			i++;
			continue;
		}
		if (arg->argval->type == SERVICE) {
			release_value(arg->argval->val);
			arg->argval->val = nullptr;
			log_debug_info(DEBUGL_COMMANDS, 2, "Parsing '%s' as %s\n", field, type_name(SERVICE));
			if (p) {
				char *desc = p;
				char *semi2 = strchr(p, ';');
				if (semi2) {
					*semi2 = '\0';
					p = semi2 + 1;
				} else {
					p = nullptr;
				}
				size_t host_len = strlen(field), desc_len = strlen(desc);
				char *joined = (char *)recycled.take(host_len + desc_len + 2);
				memcpy(joined, field, host_len);
				joined[host_len] = ';';
				memcpy(joined + host_len + 1, desc, desc_len + 1);
				arg->argval->val = joined;
			}
		} else {
			result = convert_field(arg, field);
		}
		arg_validator_fn validate = arg->validator ? arg->validator : default_validator(arg->argval->type);
		if (!validate(arg->argval->val))
			result = CMD_ERROR_VALIDATION_FAILURE;
		i++;
	}
	if (result == CMD_ERROR_OK) {
		for (; i < cmd->argc; i++) {
			if (!cmd->arguments[i]->argval->val) {
				result = CMD_ERROR_PARSE_MISSING_ARG;
				break;
			}
		}
	}
	recycled.give(copy);
	return result;
}

external_command *parse_positional(const char *line, int *error) {
	if (has_control_chars(line)) {
		*error = CMD_ERROR_MALFORMED_COMMAND;
		return nullptr;
	}
	const char *open = strchr(line, '[');
	if (!open) {
		*error = CMD_ERROR_MALFORMED_COMMAND;
		return nullptr;
	}
	const char *close = strchr(open + 1, ']');
	if (!close) {
		*error = CMD_ERROR_MALFORMED_COMMAND;
		return nullptr;
	}
	std::string stamp(open + 1, close);
	int perr = 0;
	time_t entry_time = (time_t)parse_ulong(stamp.c_str(), &perr);
	if (perr || !close[1]) {
		*error = CMD_ERROR_MALFORMED_COMMAND;
		return nullptr;
	}
	const char *name_field = close + 1;
	const char *semi = strchr(name_field, ';');
	size_t field_len = semi ? (size_t)(semi - name_field) : strlen(name_field);
	/* The first character is the blank that normally follows "]". */
	std::string_view name_view(field_len > 0 ? name_field + 1 : name_field, field_len > 0 ? field_len - 1 : 0);
	char small_name[96];
	std::string long_name;
	const char *name = small_name;
	if (name_view.size() < sizeof(small_name)) {
		memcpy(small_name, name_view.data(), name_view.size());
		small_name[name_view.size()] = '\0';
	} else {
		long_name.assign(name_view);
		name = long_name.c_str();
	}
	const char *raw = semi ? semi + 1 : "";

	if (name[0] == '_') {
		external_command *custom = (external_command *)sl_calloc(1, sizeof(*custom));
		custom->name = sl_strdup(name);
		custom->id = CMD_CUSTOM_COMMAND;
		custom->description = sl_strdup("A custom command");
		custom->entry_time = entry_time;
		custom->raw_arguments = sl_strdup(raw);
		*error = CMD_ERROR_CUSTOM_COMMAND;
		return custom;
	}
	external_command *registered = command_lookup(name);
	if (!registered) {
		*error = CMD_ERROR_UNKNOWN_COMMAND;
		return nullptr;
	}
	external_command *cmd = take_copy(registered);
	cmd->entry_time = entry_time;
	recycled.give(cmd->raw_arguments);
	cmd->raw_arguments = recycled_text(raw, strlen(raw));
	int result = parse_arguments(cmd, raw);
	if (result != CMD_ERROR_OK) {
		command_destroy(cmd);
		*error = result;
		return nullptr;
	}
	return cmd;
}

/* Depth of command files being processed inside each other (PROCESS_FILE in a file). */
int file_nesting = 0;

int process_open_file(mmapfile *f, const char *fname) {
	file_nesting++;
	char *line;
	while ((line = mmap_fgets(f)) != nullptr) {
		process_external_command1(line);
		free(line);
	}
	file_nesting--;
	(void)fname;
	return 0;
}

bool nesting_refused(const char *fname) {
	if (file_nesting < MAX_COMMAND_FILE_NESTING)
		return false;
	sl_log(NSLOG_RUNTIME_ERROR,
	       "Error: Refusing to process commands from file '%s': command files are nested deeper than %d\n", fname,
	       MAX_COMMAND_FILE_NESTING);
	return true;
}

}  // namespace

extern "C" {

int registered_commands_init(int initial_size) {
	if (registered_commands) {
		sl_log(NSLOG_RUNTIME_WARNING, "Warning: Refusing double initialize of commands register");
		return 0;
	}
	if (initial_size < 1)
		initial_size = 1;
	registered_commands = (external_command **)sl_calloc(initial_size, sizeof(*registered_commands));
	registered_commands_sz = initial_size;
	num_registered_commands = 0;
	return 0;
}

int registered_commands_deinit(void) {
	for (int i = 0; i < registered_commands_sz; i++) {
		if (registered_commands[i])
			command_unregister(registered_commands[i]);
	}
	drop_spares();
	commands_by_name.clear();
	free(registered_commands);
	registered_commands = nullptr;
	registered_commands_sz = 0;
	num_registered_commands = 0;
	return 0;
}

external_command *command_create(const char *cmd, ext_command_handler handler, const char *description,
				 const char *arg_spec) {
	if (!cmd || !description) {
		sl_log(NSLOG_RUNTIME_WARNING, "Warning: Null parameter passed to %s for %s", "command_create",
		       cmd ? cmd : "unknown command");
		return nullptr;
	}
	external_command *c = (external_command *)sl_calloc(1, sizeof(*c));
	c->name = sl_strdup(cmd);
	c->id = -1;
	c->entry_time = -1;
	c->handler = handler;
	c->description = sl_strdup(description);
	if (!arg_spec)
		return c;
	char *spec = sl_strdup(arg_spec);
	char *rest = spec;
	char *item;
	while ((item = my_strsep(&rest, ";")) != nullptr) {
		if (!*item)
			continue;
		char *eq = strchr(item, '=');
		arg_t type = UNKNOWN_TYPE;
		if (eq) {
			*eq = '\0';
			for (int t = 1; t < num_types; t++) {
				if (!strcmp(item, types[t].keyword)) {
					type = (arg_t)t;
					break;
				}
			}
		}
		if (type == UNKNOWN_TYPE || !eq[1] || command_argument_add(c, eq + 1, type, nullptr, nullptr) < 0) {
			if (type == UNKNOWN_TYPE)
				sl_log(NSLOG_RUNTIME_WARNING,
				       "Warning: Unknown argument type '%s' in the arguments of command %s", item, cmd);
			free(spec);
			command_destroy(c);
			return nullptr;
		}
	}
	free(spec);
	return c;
}

int command_argument_add(external_command *command, const char *arg_name, arg_t type, const void *default_value,
			 arg_validator_fn validator) {
	if (!command || !arg_name)
		return -1;
	if (command_argument_get(command, arg_name)) {
		sl_log(NSLOG_RUNTIME_WARNING, "Warning: Refusing to add already defined argument %s for command %s",
		       arg_name, command->name);
		return -1;
	}
	if (!validator)
		validator = default_validator(type);
	void *value = copy_value(type, default_value);
	if (value && !validator(value)) {
		sl_log(NSLOG_RUNTIME_WARNING, "Warning: Refusing to create argument %s with invalid default value",
		       arg_name);
		sl_log(NSLOG_RUNTIME_WARNING, "Warning: Failed to create argument %s for command %s in %s", arg_name,
		       command->name, "command_argument_add");
		free(value);
		return -1;
	}
	external_command_argument *arg = (external_command_argument *)sl_calloc(1, sizeof(*arg));
	arg->name = sl_strdup(arg_name);
	arg->validator = validator;
	arg->argval = (arg_val *)sl_calloc(1, sizeof(*arg->argval));
	arg->argval->type = type;
	arg->argval->val = value;
	command->arguments = (external_command_argument **)sl_realloc(
		command->arguments, (command->argc + 1) * sizeof(*command->arguments));
	command->arguments[command->argc++] = arg;
	if (command->id >= 0 && command->id < registered_commands_sz && registered_commands[command->id] == command)
		drop_spare(command->id);
	return command->argc;
}

int command_register(external_command *command, int id) {
	if (!command) {
		sl_log(NSLOG_RUNTIME_WARNING, "Warning: Null parameter command passed to %s", "command_register");
		return -1;
	}
	if (command_lookup(command->name)) {
		sl_log(NSLOG_RUNTIME_WARNING, "Warning: Refusing to re-register command %s", command->name);
		return -1;
	}
	if (id >= 0) {
		if (id < registered_commands_sz && registered_commands[id]) {
			sl_log(NSLOG_RUNTIME_WARNING, "Warning: Refusing to re-register command ID %d", id);
			return -2;
		}
		/* The caller promises a slot inside the table; growing keeps a broken promise harmless. */
		if (id >= registered_commands_sz)
			grow_registry(id + 1);
	} else if (num_registered_commands < registered_commands_sz) {
		id = num_registered_commands;
		if (registered_commands[id]) {
			for (id = 0; registered_commands[id]; id++)
				;
		}
	} else {
		id = num_registered_commands;
		grow_registry(registered_commands_sz * 2);
	}
	registered_commands[id] = command;
	command->id = id;
	num_registered_commands++;
	commands_by_name[command->name] = id;
	drop_spare(id);
	return id;
}

void command_unregister(external_command *command) {
	if (!command)
		return;
	int id = command->id;
	if (id >= 0 && id < registered_commands_sz && registered_commands[id] == command) {
		registered_commands[id] = nullptr;
		num_registered_commands--;
		drop_spare(id);
	}
	auto named = commands_by_name.find(command->name);
	if (named != commands_by_name.end() && named->second == id)
		commands_by_name.erase(named);
	command_destroy(command);
}

external_command *command_lookup(const char *cmd_name) {
	if (!cmd_name)
		return nullptr;
	/* Names are unique, so the slot last found, or the index, finds what a scan in id order
	 * would. Lines mostly come in runs of one command. */
	auto holds = [cmd_name](int id) {
		return id >= 0 && id < registered_commands_sz && registered_commands[id] &&
		       !strcmp(registered_commands[id]->name, cmd_name);
	};
	static int last_found = -1;
	if (holds(last_found))
		return registered_commands[last_found];
	auto named = commands_by_name.find(std::string_view(cmd_name));
	if (named != commands_by_name.end() && holds(named->second)) {
		last_found = named->second;
		return registered_commands[last_found];
	}
	return scan_registry(cmd_name);
}

void command_destroy(external_command *command) {
	if (!command)
		return;
	for (int i = 0; i < command->argc; i++)
		argument_destroy(command->arguments[i]);
	free(command->arguments);
	free(command->name);
	free(command->description);
	free(command->raw_arguments);
	free(command);
}

const char *command_name(const external_command *command) { return command ? command->name : nullptr; }
int command_id(const external_command *command) { return command ? command->id : -1; }
time_t command_entry_time(const external_command *command) { return command ? command->entry_time : (time_t)-1; }
const char *command_raw_arguments(const external_command *command) {
	return command ? command->raw_arguments : nullptr;
}

external_command_argument *command_argument_get(const external_command *command, const char *arg_name) {
	if (!command || !arg_name)
		return nullptr;
	for (int i = 0; i < command->argc; i++) {
		const char *name = command->arguments[i]->name;
		if (name[0] == arg_name[0] && (!name[0] || (name[1] == arg_name[1] && !strcmp(name, arg_name))))
			return command->arguments[i];
	}
	return nullptr;
}

void *command_argument_get_value(const external_command *command, const char *arg_name) {
	external_command_argument *arg = command_argument_get(command, arg_name);
	if (!arg)
		return nullptr;
	void *v = arg->argval->val;
	const char *text = (const char *)v;
	switch (arg->argval->type) {
	case CONTACT: return v ? find_contact(text) : nullptr;
	case CONTACTGROUP: return v ? find_contactgroup(text) : nullptr;
	case TIMEPERIOD: return v ? find_timeperiod(text) : nullptr;
	case HOST: return v ? find_host(text) : nullptr;
	case HOSTGROUP: return v ? find_hostgroup(text) : nullptr;
	case SERVICE:
		if (v && v == validated.value)
			return validated.svc;
		return v ? resolve_service(text) : nullptr;
	case SERVICEGROUP: return v ? find_servicegroup(text) : nullptr;
	default: return v;
	}
}

int command_execute_handler(const external_command *command) {
	if (!command || !command->handler)
		return -2;
	return command->handler(command, command->entry_time);
}

external_command *command_parse(const char *cmdstr, int mode, int *error) {
	int dummy;
	if (!error)
		error = &dummy;
	*error = CMD_ERROR_OK;
	if (!cmdstr) {
		*error = CMD_ERROR_MALFORMED_COMMAND;
		return nullptr;
	}
	external_command *cmd = nullptr;
	if (mode > 0) {
		if (mode & COMMAND_SYNTAX_NOKV)
			cmd = parse_positional(cmdstr, error);
		if (!cmd && (mode & COMMAND_SYNTAX_KV)) {
			*error = CMD_ERROR_UNSUPPORTED_PARSE_MODE;
		} else if (!(mode & (COMMAND_SYNTAX_KV | COMMAND_SYNTAX_NOKV))) {
			sl_log(NSLOG_RUNTIME_WARNING, "Warning: Invalid parse mode (%d) supplied to %s", mode,
			       "command_parse");
			*error = CMD_ERROR_UNSUPPORTED_PARSE_MODE;
		}
	}
	if (!cmd && *error == CMD_ERROR_OK) {
		sl_log(NSLOG_RUNTIME_ERROR,
		       "Error: No command parsed but no error code set in %s - this is a bug, please report it",
		       "command_parse");
		*error = CMD_ERROR_INTERNAL_ERROR;
	} else if (cmd && *error != CMD_ERROR_OK && *error != CMD_ERROR_CUSTOM_COMMAND) {
		sl_log(NSLOG_RUNTIME_ERROR,
		       "Error: Command parsed but error code set in %s - this is a bug, please report it",
		       "command_parse");
		*error = CMD_ERROR_INTERNAL_ERROR;
	}
	return cmd;
}

int process_external_command1(char *cmd) {
	if (!cmd)
		return CMD_ERROR_MALFORMED_COMMAND;
	line_in_process in_process;
	strip(cmd);
	log_debug_info(DEBUGL_EXTERNALCOMMANDS, 2, "Raw command entry: %s\n", cmd);
	int error = CMD_ERROR_OK;
	external_command *parsed = command_parse(cmd, COMMAND_SYNTAX_NOKV, &error);
	if (error != CMD_ERROR_OK && error != CMD_ERROR_CUSTOM_COMMAND) {
		sl_log(NSLOG_EXTERNAL_COMMAND | NSLOG_RUNTIME_WARNING,
		       "Warning: External command parse error %s (%s)\n", printable(cmd).c_str(),
		       cmd_error_strerror(error));
		command_destroy(parsed);
		return error;
	}
	bool custom = error == CMD_ERROR_CUSTOM_COMMAND;
	update_check_stats(EXTERNAL_COMMAND_STATS, sl_time());

	const char *args = parsed->raw_arguments ? parsed->raw_arguments : "";
	if (!custom && (parsed->id == passive_service_result_id || parsed->id == passive_host_result_id)) {
		if (log_passive_checks == 1)
			sl_log(NSLOG_PASSIVE_CHECK, "EXTERNAL COMMAND: %s;%s\n", parsed->name, args);
	} else if (log_external_commands == 1) {
		sl_log(NSLOG_EXTERNAL_COMMAND, "EXTERNAL COMMAND: %s;%s\n", parsed->name, args);
	}

	int id = custom ? CMD_CUSTOM_COMMAND : parsed->id;
	broker_external_command(NEBTYPE_EXTERNALCOMMAND_START, NEBFLAG_NONE, NEBATTR_NONE, id, parsed->entry_time,
				parsed->name, parsed->raw_arguments, nullptr);
	int result = 0;
	if (!custom) {
		result = command_execute_handler(parsed);
		if (result != 0)
			sl_log(NSLOG_EXTERNAL_COMMAND | NSLOG_RUNTIME_WARNING,
			       "Error: External command failed -> %s;%s (%s)\n", parsed->name, args,
			       cmd_error_strerror(result));
	}
	broker_external_command(NEBTYPE_EXTERNALCOMMAND_END, NEBFLAG_NONE, NEBATTR_NONE, id, parsed->entry_time,
				parsed->name, parsed->raw_arguments, nullptr);
	if (custom)
		command_destroy(parsed);
	else
		give_back(parsed);
	return result;
}

int process_external_command2(int cmd, time_t entry_time, char *args) {
	log_debug_info(DEBUGL_FUNCTIONS, 0, "process_external_command2()\n");
	log_debug_info(DEBUGL_EXTERNALCOMMANDS, 1, "External Command Type: %d\n", cmd);
	log_debug_info(DEBUGL_EXTERNALCOMMANDS, 1, "Command Entry Time: %lu\n", (unsigned long)entry_time);
	log_debug_info(DEBUGL_EXTERNALCOMMANDS, 1, "Command Arguments: %s\n", args ? args : "");
	if (cmd < 0 || cmd >= registered_commands_sz || !registered_commands[cmd])
		return CMD_ERROR_UNKNOWN_COMMAND;
	if (args && has_control_chars(args))
		return CMD_ERROR_MALFORMED_COMMAND;
	line_in_process in_process;
	external_command *copy = command_copy(registered_commands[cmd]);
	copy->entry_time = entry_time;
	free(copy->raw_arguments);
	copy->raw_arguments = sl_strdup(args ? args : "");
	int result = parse_arguments(copy, copy->raw_arguments);
	if (result == CMD_ERROR_OK)
		result = command_execute_handler(copy);
	command_destroy(copy);
	return result;
}

int process_external_commands_from_file(const char *fname, int delete_file) {
	if (!fname)
		return -2;
	log_debug_info(DEBUGL_EXTERNALCOMMANDS, 1,
		       "Processing commands from file '%s'.  File will %s deleted after processing.\n", fname,
		       delete_file ? "be" : "not be");
	if (nesting_refused(fname))
		return -2;
	mmapfile *f = mmap_fopen(fname);
	if (!f) {
		sl_log(NSLOG_INFO_MESSAGE, "Error: Cannot open file '%s' to process external commands!", fname);
		return -2;
	}
	process_open_file(f, fname);
	mmap_fclose(f);
	if (delete_file == 1)
		unlink(fname);
	return 0;
}

int process_requested_command_file(const char *fname, int delete_file) {
	if (!fname)
		return -2;
	auto refuse = [&](const char *why) {
		sl_log(NSLOG_RUNTIME_ERROR, "Error: Refusing to process commands from file '%s': %s\n", fname, why);
		return -2;
	};
	if (!process_file_path || !*process_file_path)
		return refuse("PROCESS_FILE is disabled; name its folder with process_file_path");
	if (nesting_refused(fname))
		return -2;
	const char *slash = strrchr(fname, '/');
	std::string dir = slash ? std::string(fname, slash == fname ? slash + 1 : slash) : std::string(".");
	std::string base = slash ? std::string(slash + 1) : std::string(fname);
	if (base.empty() || base == "." || base == "..")
		return refuse("not a file name");
	char real_dir[PATH_MAX], real_allowed[PATH_MAX];
	if (!realpath(dir.c_str(), real_dir) || !realpath(process_file_path, real_allowed) ||
	    strcmp(real_dir, real_allowed) != 0)
		return refuse("only files directly in the folder named by process_file_path are accepted");
	int dfd = open(real_allowed, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dfd < 0)
		return refuse("the folder named by process_file_path cannot be opened");
	int fd = openat(dfd, base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	struct stat st;
	if (fd < 0 || fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
		int saved = errno;
		bool link = fd < 0 && saved == ELOOP;
		bool missing = fd < 0 && saved == ENOENT;
		if (fd >= 0)
			close(fd);
		close(dfd);
		if (missing) {
			sl_log(NSLOG_INFO_MESSAGE, "Error: Cannot open file '%s' to process external commands!", fname);
			return -2;
		}
		return refuse(link ? "symbolic links are not followed" : "not a regular file");
	}
	/* The line reader opens by path; make sure it reads the very file checked here. */
	std::string path = std::string(real_allowed) + "/" + base;
	mmapfile *f = mmap_fopen(path.c_str());
	struct stat st2;
	if (!f || fstat(f->fd, &st2) < 0 || st2.st_dev != st.st_dev || st2.st_ino != st.st_ino) {
		if (f)
			mmap_fclose(f);
		close(fd);
		close(dfd);
		return refuse("the file changed while it was being opened");
	}
	close(fd);
	log_debug_info(DEBUGL_EXTERNALCOMMANDS, 1,
		       "Processing commands from file '%s'.  File will %s deleted after processing.\n", fname,
		       delete_file ? "be" : "not be");
	process_open_file(f, fname);
	mmap_fclose(f);
	if (delete_file == 1)
		unlinkat(dfd, base.c_str(), 0);
	close(dfd);
	return 0;
}

const char *cmd_error_strerror(int code) {
	switch (code) {
	case CMD_ERROR_OK: return "No error";
	case CMD_ERROR_UNKNOWN_COMMAND: return "Unknown or unsupported command";
	case CMD_ERROR_MALFORMED_COMMAND: return "Malformed command";
	case CMD_ERROR_INTERNAL_ERROR: return "Internal error";
	case CMD_ERROR_FAILURE: return "Command failed";
	case CMD_ERROR_PARSE_MISSING_ARG: return "Missing argument";
	case CMD_ERROR_PARSE_EXCESS_ARG: return "Too many arguments";
	case CMD_ERROR_PARSE_TYPE_MISMATCH: return "Wrong type for argument";
	case CMD_ERROR_UNSUPPORTED_ARG_TYPE: return "Unsupported argument type";
	case CMD_ERROR_VALIDATION_FAILURE: return "Invalid value";
	case CMD_ERROR_UNSUPPORTED_PARSE_MODE: return "Unsupported parse mode";
	case CMD_ERROR_CUSTOM_COMMAND: return "Custom command";
	case -2: return "Command failed";
	default: return "Unknown error";
	}
}

unsigned long parse_ulong(const char *str, int *error) {
	unsigned long value;
	if (plain_digits(str, &value))
		return value;
	return parse_number(str, error, "ulong", to_ulong);
}

int parse_integer(const char *str, int *error) {
	unsigned long value;
	if (plain_digits(str, &value))
		return (int)(long)value;
	return (int)parse_number(str, error, "integer", to_long);
}

struct service *resolve_service(const char *text) {
	if (!text)
		return nullptr;
	while (*text == ';')
		text++;
	if (!*text)
		return nullptr;
	const char *semi = strchr(text, ';');
	std::string host_name = semi ? std::string(text, semi) : std::string(text);
	const char *desc = semi ? semi + 1 : "";
	return find_service(host_name.c_str(), desc);
}

struct host *find_host_by_name_or_address(const char *text) {
	if (!text)
		return nullptr;
	host *h = find_host(text);
	if (h)
		return h;
	for (h = host_list; h; h = h->next) {
		if (h->address && !strcmp(h->address, text))
			return h;
	}
	return nullptr;
}

}  // extern "C"
