// The form test a ready-made line passes before it joins a batch. InfluxDB reads a batch as one
// text, so a line whose double quote never closes runs on into the lines after it, and a control
// character can make InfluxDB's answer unreadable to the HTTP client; either way one bad line
// costs the whole batch. This is no full parser: what InfluxDB refuses on its own (a bad field
// value, a missing field set) is left to the refused-batch handling of the senders.
#pragma once

#include <string_view>

namespace metrivane {

// Null when `line` (one line, without its line feed) may be sent; otherwise why not.
const char* LineFormFault(std::string_view line);

}  // namespace metrivane
