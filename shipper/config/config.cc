// Reader of the shipper's INI configuration file into the Config record.
#include "config/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>

namespace metrivane {
namespace {

// INI text is turned into typed values written straight into a Config. ReadConfigFile loads the
// bytes and passes them to ReadConfigText, which runs a Reader over the lines and then checks the
// worker counts. The Reader remembers the current section; a variable is looked up in kKeys under
// that section, its text is unquoted, converted by the Kind of its row and stored through the
// row's field function. Reading ends at the first bad line, and values stored before it remain in
// the Config.
enum class Kind { kText, kInteger, kFloat, kBoolean };

// One row per setting. The field function returns an untyped pointer that Store casts by kind, so
// kind and member type must agree: kText with std::string, kInteger with std::int64_t, kFloat with
// float, kBoolean with bool. The compiler cannot check this.
struct KeySpec {
  std::string_view section;
  std::string_view key;
  Kind kind;
  void* (*field)(Config&);
};

// A lambda without captures converts to a plain function pointer, which lets the table be
// constexpr.
#define FIELD(member) [](Config& c) -> void* { return &c.member; }
// The array size has to grow with each new row. The spelling here is the canonical one; input is
// matched without regard to case.
constexpr std::array<KeySpec, 16> kKeys{{
    {"Main", "ZurizeSpoolfileFolder", Kind::kText, FIELD(Main.ZurizeSpoolfileFolder)},
    {"Main", "ZurizeSpoolfileWorker", Kind::kInteger, FIELD(Main.ZurizeSpoolfileWorker)},
    {"Main", "InfluxWorker", Kind::kInteger, FIELD(Main.InfluxWorker)},
    {"Main", "MaxInfluxWorker", Kind::kInteger, FIELD(Main.MaxInfluxWorker)},
    {"Main", "DumpFile", Kind::kText, FIELD(Main.DumpFile)},
    {"Main", "MetrivaneSpoolfileFolder", Kind::kText, FIELD(Main.MetrivaneSpoolfileFolder)},
    {"Log", "LogFile", Kind::kText, FIELD(Log.LogFile)},
    {"Log", "MinSeverity", Kind::kText, FIELD(Log.MinSeverity)},
    {"Monitoring", "WebserverPort", Kind::kText, FIELD(Monitoring.WebserverPort)},
    {"Influx", "Address", Kind::kText, FIELD(Influx.Address)},
    {"Influx", "Arguments", Kind::kText, FIELD(Influx.Arguments)},
    {"Influx", "Version", Kind::kFloat, FIELD(Influx.Version)},
    {"Influx", "CreateDatabaseIfNotExists", Kind::kBoolean, FIELD(Influx.CreateDatabaseIfNotExists)},
    {"Grafana", "FieldSeperator", Kind::kText, FIELD(Grafana.FieldSeperator)},
    {"Livestatus", "Type", Kind::kText, FIELD(Livestatus.Type)},
    {"Livestatus", "Address", Kind::kText, FIELD(Livestatus.Address)},
}};
#undef FIELD

constexpr std::array<std::pair<std::string_view, bool>, 8> kBooleans{{
    {"true", true}, {"false", false}, {"yes", true}, {"no", false},
    {"on", true}, {"off", false}, {"1", true}, {"0", false},
}};

// The casts matter because std::tolower is undefined for a negative char, which a byte above 127
// can be.
bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Carriage return counts as a blank, so files with CRLF line ends read the same. The line feed is
// absent because getline has removed it.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

std::string_view SkipSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

// True also when only a comment follows.
bool RestIsBlank(std::string_view s) {
  s = SkipSpace(s);
  return s.empty() || s.front() == ';' || s.front() == '#';
}

std::optional<std::int64_t> ParseInteger(std::string_view s) {
  // from_chars accepts no leading plus, so one is taken off here; the check below refuses a
  // second.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  std::int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The number must use up the whole text, so "12x" fails, as does a value outside the 64-bit
  // range.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// A plain decimal number: sign, digits with an optional fraction, optional exponent.
std::optional<float> ParseFloat(std::string_view s) {
  // Digits before and after the point are counted together: ".5" and "5." pass, "." alone does
  // not. Checking the form by hand keeps out what strtof would also take, such as "inf", "nan" and
  // hexadecimal.
  size_t i = 0, digits = 0;
  auto run = [&] {
    size_t n = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++n;
    return n;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  digits += run();
  if (i < s.size() && s[i] == '.') ++i, digits += run();
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (run() == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // strtof needs a terminating null, which a string_view does not promise.
  std::string text(s);
  errno = 0;
  float v = std::strtof(text.c_str(), nullptr);
  // Too large a number, such as 1e99, is refused; one so small that it becomes zero is accepted as
  // 0.
  if (errno == ERANGE && v != 0.0f) return std::nullopt;
  return v;
}

std::optional<bool> ParseBoolean(std::string_view s) {
  for (const auto& [name, value] : kBooleans)
    if (EqualFold(s, name)) return value;
  return std::nullopt;
}

// Holds what carries over from one line to the next: the section, the line number and the first
// error. Each step returns false through Fail, and callers pass that straight up.
class Reader {
 public:
  Reader(const std::string& name, Config* config) : name_(name), config_(config) {}

  bool Read(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      ++line_no_;
      if (!Line(line)) return false;
    }
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& what) {
    error_ = name_ + ":" + std::to_string(line_no_) + ": " + what;
    return false;
  }

  bool Line(std::string_view line) {
    line = SkipSpace(line);
    // Also ensures that the line has a first character for the test below.
    if (RestIsBlank(line)) return true;
    if (line.front() == '[') return Section(line.substr(1));
    return Variable(line);
  }

  bool Section(std::string_view rest) {
    // The first "]" closes the name; after it only blanks or a comment may follow.
    size_t close = rest.find(']');
    if (close == std::string_view::npos) return Fail("missing \"]\" after section name");
    std::string_view name = SkipSpace(rest.substr(0, close));
    while (!name.empty() && IsSpace(name.back())) name.remove_suffix(1);
    if (!RestIsBlank(rest.substr(close + 1))) return Fail("unexpected text after section header");
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsNameChar))
      return Fail("invalid section name \"" + std::string(name) + "\"");
    // Cleared first, so that a name found in no row leaves it empty and is reported as unknown.
    section_.clear();
    for (const KeySpec& spec : kKeys)
      if (EqualFold(spec.section, name)) section_ = spec.section;
    if (section_.empty()) return Fail("unknown section \"" + std::string(name) + "\"");
    return true;
  }

  bool Variable(std::string_view line) {
    size_t n = 0;
    while (n < line.size() && IsNameChar(line[n])) ++n;
    std::string_view key = line.substr(0, n);
    if (key.empty() || !std::isalpha(static_cast<unsigned char>(key.front())))
      return Fail("invalid variable name in \"" + std::string(line) + "\"");
    if (section_.empty()) return Fail("variable \"" + std::string(key) + "\" outside of any section");
    const KeySpec* spec = nullptr;
    // The section is compared exactly because section_ already holds the table's spelling. It has
    // to be part of the match: "Address" exists under both Influx and Livestatus.
    for (const KeySpec& s : kKeys)
      if (s.section == section_ && EqualFold(s.key, key)) spec = &s;
    if (!spec) return Fail("unknown variable \"" + std::string(key) + "\" in section \"" + section_ + "\"");
    std::string_view rest = SkipSpace(line.substr(n));
    // Reached when there is no "=". With an "=" and nothing behind it the value is an empty text,
    // which suits a text setting but fails the conversion of the other kinds.
    if (RestIsBlank(rest)) {
      // A boolean named alone is switched on; every other kind needs a value.
      if (spec->kind != Kind::kBoolean) return Fail("missing value for \"" + std::string(key) + "\"");
      *static_cast<bool*>(spec->field(*config_)) = true;
      return true;
    }
    if (rest.front() != '=') return Fail("expected \"=\" after \"" + std::string(key) + "\"");
    std::string value;
    if (!Value(rest.substr(1), &value)) return false;
    return Store(*spec, value);
  }

  // Unquoted blanks at both ends are dropped; a comment starts at ";" or "#" outside quotes.
  bool Value(std::string_view rest, std::string* out) {
    rest = SkipSpace(rest);
    bool quoted = false;
    size_t keep = 0;  // length of `out` up to its last character that is not an unquoted blank
    for (size_t i = 0; i < rest.size(); ++i) {
      char c = rest[i];
      if (quoted) {
        if (c == '"') {
          quoted = false;
        } else if (c == '\\') {
          if (++i == rest.size()) return Fail("unfinished escape in quoted value");
          // Inside quotes a backslash may only precede a quote or another backslash; outside
          // quotes it is an ordinary character.
          if (rest[i] != '"' && rest[i] != '\\') return Fail(std::string("invalid escape \"\\") + rest[i] + "\"");
          *out += rest[i];
        } else {
          *out += c;
        }
        keep = out->size();
        continue;
      }
      if (c == ';' || c == '#') break;
      if (c == '"') {
        quoted = true;
        // Blanks between earlier text and an opening quote are kept. For a "b " followed by a
        // blank, keep goes from 1 to 2 here and to 4 inside the quotes, so the result is "a b "
        // without the last blank.
        keep = out->size();
        continue;
      }
      *out += c;
      if (!IsSpace(c)) keep = out->size();
    }
    if (quoted) return Fail("missing closing double quote");
    // Cuts off the unquoted blanks that were appended after the last kept character.
    out->resize(keep);
    return true;
  }

  bool Store(const KeySpec& spec, const std::string& value) {
    void* field = spec.field(*config_);
    // Names the setting by its spelling in the table, not as typed in the file.
    auto bad = [&](const char* type) {
      return Fail("invalid " + std::string(type) + " value \"" + value + "\" for \"" + std::string(spec.key) + "\"");
    };
    switch (spec.kind) {
      case Kind::kText:
        *static_cast<std::string*>(field) = value;
        return true;
      case Kind::kInteger: {
        auto v = ParseInteger(value);
        if (!v) return bad("integer");
        *static_cast<std::int64_t*>(field) = *v;
        return true;
      }
      case Kind::kFloat: {
        auto v = ParseFloat(value);
        if (!v) return bad("number");
        *static_cast<float*>(field) = *v;
        return true;
      }
      case Kind::kBoolean: {
        auto v = ParseBoolean(value);
        if (!v) return bad("boolean");
        *static_cast<bool*>(field) = *v;
        return true;
      }
    }
    return false;
  }

  std::string name_;
  Config* config_;
  std::string section_;  // canonical name of the current section; empty before the first
  int line_no_ = 0;
  std::string error_;
};

// Counts of workers: a negative one cannot make a pool.
bool CheckCounts(const Config& config, const std::string& name, std::string* error) {
  const std::pair<const char*, std::int64_t> counts[] = {
      {"ZurizeSpoolfileWorker", config.Main.ZurizeSpoolfileWorker},
      {"InfluxWorker", config.Main.InfluxWorker},
  };
  for (const auto& [key, value] : counts) {
    // Zero passes; only the first negative count is reported.
    if (value >= 0) continue;
    if (error) *error = name + ": " + key + " must not be negative: " + std::to_string(value);
    return false;
  }
  return true;
}

}  // namespace

bool ReadConfigText(const std::string& text, const std::string& name, Config* config, std::string* error) {
  Reader reader(name, config);
  if (!reader.Read(text)) {
    if (error) *error = reader.error();
    return false;
  }
  // Runs once the whole text has been read, so a count given twice is judged by its last value.
  // Its message carries no line number.
  return CheckCounts(*config, name, error);
}

bool ReadConfigFile(const std::string& path, Config* config, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = "open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal interrupted the read before any data came; nothing is lost by trying again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is built before the close, which could change errno.
      if (error) *error = "read " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // The path serves as the name in messages, giving "path:line: what".
  return ReadConfigText(text, path, config, error);
}

}  // namespace metrivane
