// One line of a Livestatus answer in the CSV output format split into its fields: ";" between
// fields, a field that begins with a double quote is quoted and holds two double quotes for
// one. Each line stands alone; reading lines off the connection is the connector's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace metrivane {

using LivestatusRow = std::vector<std::string>;

// The fields of `line` (no line feed in it) in order, white space kept. False with `error` set
// (and `fields` empty) for a double quote inside an unquoted field, text after a closing
// quote, or a quoted field that is not closed.
bool ParseLivestatusCsvLine(std::string_view line, LivestatusRow* fields, std::string* error);

// The default text form of a row: "[", the fields separated by blanks, "]".
std::string RowText(const LivestatusRow& row);

}  // namespace metrivane
