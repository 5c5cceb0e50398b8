// Rendering the Livestatus event records as InfluxDB lines.
#include "collector/livestatus/livestatus_events.h"

#include "collector/performance_data.h"
#include "logging/log.h"

namespace metrivane {
namespace {

void RequireSupportedVersion(float version) {
  if (!(version >= 0.9f)) {
    GetLogger().Fatalf("This influxversion [%f] given in the config is not supportet",
                       static_cast<double>(version));
  }
}

// Every field but the comment, escaped for the line; the comment goes into a quoted field.
// The author is a tag value, so its "=" is escaped too.
LivestatusData sanitizeValues(LivestatusData d) {
  d.host_name = SanitizeInfluxInput(d.host_name);
  d.service_display_name = SanitizeInfluxInput(d.service_display_name);
  d.entry_time = SanitizeInfluxInput(d.entry_time);
  d.author = SanitizeInfluxTagValue(d.author);
  return d;
}

std::string getTablename(const LivestatusData& d) {
  return d.host_name + d.fieldSeperator + d.service_display_name + d.fieldSeperator + "messages";
}

std::string TrimSpace(const std::string& text) {
  const char* space = " \t\n\v\f\r";
  size_t begin = text.find_first_not_of(space);
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

// A string field value. The quote is escaped, and so is the backslash: a comment that ends in
// one, or holds one before a quote, would otherwise end the field early and the whole line
// would be refused. InfluxDB reads a doubled backslash as one.
std::string QuoteFieldValue(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// `d` sanitized. InfluxDB refuses an empty tag value, so an event without an author (a
// flapping notification has none) carries no author tag rather than being lost.
std::string genInfluxLineWithValue(const LivestatusData& d, const std::string& typeTag,
                                   const std::string& value, const std::string& time) {
  std::string line = getTablename(d) + typeTag;
  if (!d.author.empty()) line += ",author=" + d.author;
  line += " value=" + QuoteFieldValue(value) + " " + time + "000";
  return line;
}

std::string genInfluxLine(const LivestatusData& d, const std::string& typeTag) {
  return genInfluxLineWithValue(d, typeTag, d.comment, d.entry_time);
}

}  // namespace

std::string LivestatusNotificationData::Print(float version) const {
  const LivestatusData d = sanitizeValues(data);
  const std::string type = SanitizeInfluxInput(notification_type);
  const std::string level = SanitizeInfluxInput(notification_level);
  RequireSupportedVersion(version);
  std::string tag;
  if (type == "HOST\\ NOTIFICATION") {
    tag = ",type=host_notification";
  } else if (type == "SERVICE\\ NOTIFICATION") {
    tag = ",type=service_notification";
  } else {
    GetLogger().Warn("This notification type is not supported:", type);
  }
  return genInfluxLineWithValue(d, tag, TrimSpace(level) + ":<br> " + d.comment, d.entry_time);
}

std::string LivestatusCommentData::Print(float version) const {
  const LivestatusData d = sanitizeValues(data);
  const std::string type = SanitizeInfluxInput(entry_type);
  RequireSupportedVersion(version);
  static const char* const kTags[] = {",type=comment", ",type=downtime", ",type=flapping",
                                      ",type=acknowledgement"};
  std::string tag;
  if (type.size() == 1 && type[0] >= '1' && type[0] <= '4') {
    tag = kTags[type[0] - '1'];
  } else {
    GetLogger().Warn("This comment type is not supported:", type);
  }
  return genInfluxLine(d, tag);
}

std::string LivestatusDowntimeData::Print(float version) const {
  const LivestatusData d = sanitizeValues(data);
  const std::string end = SanitizeInfluxInput(end_time);
  RequireSupportedVersion(version);
  const std::string tag = ",type=downtime";
  return genInfluxLineWithValue(d, tag, TrimSpace("Downtime start: <br>" + d.comment), d.entry_time) +
         "\n" + genInfluxLineWithValue(d, tag, TrimSpace("Downtime end: <br>" + d.comment), end);
}

}  // namespace metrivane
