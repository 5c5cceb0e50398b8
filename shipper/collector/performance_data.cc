// Performance-data parsing, record rendering and the shared text helpers.
#include "collector/performance_data.h"

#include <array>

#include "logging/log.h"

namespace metrivane {
namespace {

// Groups: 1 label, 2 value or U, 3 unit, 4 warn, 5 crit, 6 min, 7 max. "time=5ms;10;20:30;0;100"
// gives time, 5, ms, 10, 20:30, 0 and 100. The blanks at the end are consumed so that the next
// label does not start with them. Produce and indexToperformanceType use these numbers, so a new
// group in between would shift them.
constexpr std::string_view kPerformanceExpression =
    R"(([^=]+)=(U|[\d\.\-]+)([\w\/%]*);?([\d\.\-:~@]+)?;?([\d\.\-:~@]+)?;?([\d\.\-]+)?;?([\d\.\-]+)?;?\s*)";
// Finds the numbers inside a threshold: "@10:20" gives 10 and 20, "~:10" gives just 10.
constexpr std::string_view kNumberRunExpression = R"([\d\.\-]+)";

// Groups that yield records, in the order their records are emitted.
constexpr std::array<int, 5> kRecordGroups{2, 4, 5, 6, 7};

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

std::string_view TrimSpace(std::string_view s) {
  size_t begin = s.find_first_not_of(kWhiteSpace);
  if (begin == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(kWhiteSpace);
  return s.substr(begin, end - begin + 1);
}

// Gives at least one part, and neighbouring separators give empty ones: "a,,b" becomes "a", "",
// "b". sep must not be empty, because find would then match at start again and again and the loop
// would not advance.
std::vector<std::string_view> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t at; (at = s.find(sep, start)) != std::string_view::npos; start = at + sep.size())
    parts.push_back(s.substr(start, at - start));
  parts.push_back(s.substr(start));
  return parts;
}

// Puts a backslash before every character of `special` (backslash first, so added ones stay single).
std::string Escape(std::string_view input, std::string_view special) {
  std::string out;
  out.reserve(input.size() + 8);
  for (char c : input) {
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// The runs as the warning shows them: "[[10] [20] [30]]".
std::string RunList(const std::vector<Regex::Groups>& runs) {
  std::string out = "[";
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i) out += ' ';
    out += "[" + runs[i][0] + "]";
  }
  return out + "]";
}

PerformanceData Record(const PerformanceData& label, const std::string& type, std::string_view value,
                       StringMap tags) {
  // The label is copied because it serves as the template for the other records of the same match.
  PerformanceData record = label;
  record.performanceType = type;
  record.value = StringIntToStringFloat(value);
  record.tags = std::move(tags);
  return record;
}

}  // namespace

// With "&" as separator a line reads "h&s&c&l&value,unit=ms value=5.0 1000". An empty service
// still gets its separator, so the later parts keep their position. Nothing is escaped here; the
// parts must come in escaped.
std::string PerformanceData::String() const {
  std::string line;
  line.reserve(128);
  for (const std::string* part : {&hostname, &service, &command, &performanceLabel}) {
    line += *part;
    line += fieldseperator;
  }
  line += performanceType;
  // Appended piece by piece: GCC 12 reports false overlaps for `"," + text` here.
  if (!unit.empty()) {
    line += ",unit=";
    line += unit;
  }
  if (!tags.empty()) {
    line += ',';
    // The map is ordered by key, so the tags come out sorted, fill before type.
    line += PrintMapAsString(tags, ",", "=");
  }
  line += " value=";
  line += value;
  line += ' ';
  line += time;
  return line;
}

PerformanceDataParser::PerformanceDataParser()
    : performance_(kPerformanceExpression), number_runs_(kNumberRunExpression) {
  // Only the first failure is kept; callers check error() before they rely on the parser.
  if (!performance_.ok()) error_ = performance_.error();
  else if (!number_runs_.ok()) error_ = number_runs_.error();
}

void PerformanceDataParser::Produce(std::string_view perfdata, const PerformanceHeader& header,
                                    DowntimeCache* downtime,
                                    const std::function<void(PerformanceData)>& emit) const {
  for (const Regex::Groups& match : performance_.FindAll(perfdata)) {
    PerformanceData label;
    label.hostname = header.hostname;
    label.service = header.service;
    label.command = header.command;
    label.time = header.time;
    label.fieldseperator = header.fieldseperator;
    // The label and unit are escaped here, while the header's names arrive already escaped.
    label.performanceLabel = SanitizeInfluxInput(match[1]);
    label.unit = SanitizeInfluxTagValue(match[3]);
    // One tag set serves all groups of a match, so a tag set by an earlier group also reaches the
    // later records. The value group comes first, which is why its downtime mark is on the
    // thresholds too.
    StringMap tagset;
    for (int group : kRecordGroups) {
      const std::string& text = match[group];
      // A part left out gives no record: "x=1;;5" yields a value and a crit, but no warn.
      if (text.empty()) continue;
      const std::string type = indexToperformanceType(group);
      if (group == 2) {
        if (downtime && downtime->IsServiceInDowntime(header.rawHost, header.rawService, header.timet))
          tagset["downtime"].assign(1, '1');  // not = "1": GCC 12 warns falsely
        // "U" (value unknown) has no numeric form InfluxDB would take; the downtime mark still
        // reaches the label's other records.
        if (text == "U") continue;
        emit(Record(label, type, text, CopyMap(tagset)));
      } else if (group == 4 || group == 5) {
        EmitThreshold(text, type, label, &tagset, emit);
      } else {
        emit(Record(label, type, text, CopyMap(tagset)));
      }
    }
  }
}

// One number, as in "10", gives a single record tagged normal and none. Two numbers give a min and
// a max record: "@10:20" becomes 10.0 and 20.0 with fill inner, and "10:20" the same with outer.
// The fill tag stays in tagset for the groups that follow.
void PerformanceDataParser::EmitThreshold(const std::string& threshold, const std::string& type,
                                          const PerformanceData& label, StringMap* tagset,
                                          const std::function<void(PerformanceData)>& emit) const {
  std::vector<Regex::Groups> runs = number_runs_.FindAll(threshold);
  if (runs.size() == 1) {
    (*tagset)["type"] = "normal";
    (*tagset)["fill"] = "none";
    emit(Record(label, type, runs[0][0], CopyMap(*tagset)));
  } else if (runs.size() == 2) {
    (*tagset)["fill"] = threshold.find('@') != std::string::npos ? "inner" : "outer";
    const char* bounds[] = {"min", "max"};
    for (size_t i = 0; i < 2; ++i) {
      StringMap tags = CopyMap(*tagset);
      // The bound is set on the copy only, so it does not carry over to the other bound or to
      // later groups.
      tags["type"] = bounds[i];
      emit(Record(label, type, runs[i][0], std::move(tags)));
    }
  } else {
    // No number at all, as in "~:", or more than two, as in "1:2:3", emits nothing for this
    // threshold; the label's other groups go on.
    GetLogger().Warn("Regexmatching went wrong", RunList(runs));
  }
}

std::vector<PerformanceData> PerformanceDataParser::ProduceAll(std::string_view perfdata,
                                                               const PerformanceHeader& header,
                                                               DowntimeCache* downtime) const {
  std::vector<PerformanceData> records;
  Produce(perfdata, header, downtime, [&](PerformanceData r) { records.push_back(std::move(r)); });
  return records;
}

std::string indexToperformanceType(int group) {
  switch (group) {
    case 2: return "value";
    case 4: return "warn";
    case 5: return "crit";
    case 6: return "min";
    case 7: return "max";
    default: return "";
  }
}

std::string SanitizeInfluxInput(std::string_view input) { return Escape(input, "\\ ,"); }

std::string SanitizeInfluxTagValue(std::string_view input) { return Escape(input, "\\ ,="); }

StringMap CopyMap(const StringMap& old) { return old; }

std::string PrintMapAsString(const StringMap& toPrint, std::string_view fieldSeparator,
                             std::string_view assignmentSeparator) {
  std::string out;
  for (const auto& [key, value] : toPrint) {
    out += key;
    out += assignmentSeparator;
    out += value;
    out += fieldSeparator;
  }
  if (fieldSeparator.empty()) return out;
  // Each entry was followed by a separator, so the last one is cut off here. The separator counts
  // as a set of characters and is stripped from both ends, so a last value ending in one of them
  // loses it too. An empty map gives an empty text.
  size_t begin = out.find_first_not_of(fieldSeparator);
  if (begin == std::string::npos) return "";
  size_t end = out.find_last_not_of(fieldSeparator);
  return out.substr(begin, end - begin + 1);
}

StringMap StringToMap(std::string_view input, std::string_view entrySplitter, std::string_view keyValueSplitter) {
  StringMap result;
  if (input.empty() || entrySplitter.empty() || keyValueSplitter.empty()) return result;
  // "a=1, b=x=y, c" split at "," and "=" gives a: "1", b: "x=y" and c: "". Only the whole piece is
  // trimmed, so blanks around the inner "=" stay. A splitter at the end adds an entry with an
  // empty key.
  for (std::string_view piece : Split(input, entrySplitter)) {
    piece = TrimSpace(piece);
    size_t at = piece.find(keyValueSplitter);
    std::string key(piece.substr(0, at));
    std::string value = at == std::string_view::npos ? "" : std::string(piece.substr(at + keyValueSplitter.size()));
    // When a key occurs twice, the later value wins.
    result[key] = std::move(value);
  }
  return result;
}

// "5" becomes "5.0" and "1.5" stays as it is. The text is not checked to be a number.
std::string StringIntToStringFloat(std::string_view inputInt) {
  if (inputInt.empty()) return "";
  if (inputInt.find('.') == std::string_view::npos) return std::string(inputInt) + ".0";
  return std::string(inputInt);
}

std::int64_t SumIntSliceTillPos(const std::vector<std::int64_t>& slice, int pos) {
  std::int64_t sum = 0;
  // pos itself is included: {1, 2, 3} with pos 1 gives 3. A pos past the end sums everything. A
  // negative one gives 0, and must be ruled out before the cast, which would turn it into a huge
  // index.
  for (size_t i = 0; pos >= 0 && i < slice.size() && i <= static_cast<size_t>(pos); ++i) sum += slice[i];
  return sum;
}

}  // namespace metrivane
