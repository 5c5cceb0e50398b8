// The line-protocol form test.
#include "influx/line_form.h"

namespace metrivane {

const char* LineFormFault(std::string_view line) {
  for (unsigned char c : line) {
    if (c < 0x20 || c == 0x7f) return "control character";
  }
  if (line.empty() || line.front() == '#') return nullptr;  // nothing to send, or a comment
  // The measurement runs to the first comma or blank that no backslash escapes.
  size_t i = 0;
  while (i < line.size() && line[i] != ',' && line[i] != ' ') i += line[i] == '\\' ? 2 : 1;
  if (i == 0) return "no measurement";
  // As InfluxDB splits a body into lines: past the first blank, a double quote inside a field
  // value opens a string that only another unescaped one closes, line feeds included.
  bool fields = false, quoted = false;
  int equals = 0, commas = 0;
  for (; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\') {
      ++i;
    } else if (c == ' ') {
      fields = true;
    } else if (fields && !quoted && c == '=') {
      ++equals;
    } else if (fields && !quoted && c == ',') {
      ++commas;
    } else if (fields && c == '"' && equals > commas) {
      quoted = !quoted;
    }
  }
  return quoted ? "unbalanced double quote" : nullptr;
}

}  // namespace metrivane
