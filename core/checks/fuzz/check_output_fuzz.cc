// Fuzz target: plugin output split into short output, long output and performance data.
// Besides not crashing, the short output and the performance data never hold a line feed
// (they end up in one-line log and status entries), and the trimmed split agrees with the
// untrimmed one.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <sentrel/checks.h>
#include <sentrel/shared.h>

namespace {
void same_after_strip(char *raw, const char *trimmed) {
	if (!raw || !trimmed) {
		if ((raw == nullptr) != (trimmed == nullptr))
			abort();
		return;
	}
	strip(raw);
	if (strcmp(raw, trimmed) != 0)
		abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::string text(reinterpret_cast<const char *>(data), size);  // stops at a NUL, as a C text does
	char *s = nullptr, *l = nullptr, *p = nullptr;
	parse_check_output(&text[0], &s, &l, &p, 0, 0);
	if ((s && strchr(s, '\n')) || (p && strchr(p, '\n')))
		abort();
	check_output raw{};
	parse_output(text.c_str(), &raw);
	same_after_strip(raw.short_output, s);
	same_after_strip(raw.perf_data, p);
	if ((l == nullptr) != (raw.long_output == nullptr) || (l && strcmp(l, raw.long_output) != 0))
		abort();
	free(s);
	free(l);
	free(p);
	free(raw.short_output);
	free(raw.long_output);
	free(raw.perf_data);
	return 0;
}
