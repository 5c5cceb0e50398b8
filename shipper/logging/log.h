// The shipper's one process-wide logger: severities, the file and terminal line formats, the
// escaping that keeps every message on one line, and the fatal and panic ends. Callers take it
// with GetLogger(); start-up sets it up with InitLogger().
#pragma once

#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

namespace metrivane {

enum class Severity { kNone, kTrace, kDebug, kInfo, kWarn, kError, kCritical, kStack, kFatal, kPanic };

// "Debug", "Warn", ...: the name written in a log line.
std::string_view SeverityName(Severity s);

// Control characters below 0x20 become a backslash, "x" and two decimal digits.
std::string SafeMessage(std::string_view message);

// One formatted line with its line feed at the local time `local`; `coloured` selects the
// standard-output format with its leading colour code.
std::string FormatLogLine(bool coloured, const std::tm& local, Severity s, std::string_view message);

namespace log_detail {
// Default text form of one value of a plain-form call, and whether the value is a text.
struct Part {
  std::string text;
  bool is_text;
};
inline Part ToPart(std::string_view v) { return {std::string(v), true}; }
inline Part ToPart(const std::string& v) { return {v, true}; }
inline Part ToPart(const char* v) { return {v ? v : "", true}; }
inline Part ToPart(char v) { return {std::string(1, v), true}; }
inline Part ToPart(bool v) { return {v ? "true" : "false", false}; }
Part ToPart(double v);
Part ToPart(float v);
template <class I>
  requires std::is_integral_v<I>
Part ToPart(I v) { return {std::to_string(v), false}; }

// Neighbouring values are joined directly unless neither is a text; then one blank separates them.
template <class... Args>
std::string Concat(const Args&... args) {
  std::string out;
  bool first = true, prev_text = false;
  [[maybe_unused]] auto add = [&](Part p) {
    if (!first && !prev_text && !p.is_text) out += ' ';
    out += p.text;
    prev_text = p.is_text;
    first = false;
  };
  (add(ToPart(args)), ...);
  return out;
}
}  // namespace log_detail

class Logger {
 public:
  Logger() = default;
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Target and minimum as InitLogger describes; false with `error` set when the file cannot
  // be opened or created (the old target stays).
  bool Configure(const std::string& log_file, const std::string& min_severity, std::string* error);

  bool Enabled(Severity s) const;

  // Writes one line if `s` is enabled; never ends the process.
  void Log(Severity s, std::string_view message);
  void Logf(Severity s, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Logv(Severity s, const char* format, va_list args);

  template <class... Args> void Debug(const Args&... a) { Log(Severity::kDebug, log_detail::Concat(a...)); }
  template <class... Args> void Info(const Args&... a) { Log(Severity::kInfo, log_detail::Concat(a...)); }
  template <class... Args> void Warn(const Args&... a) { Log(Severity::kWarn, log_detail::Concat(a...)); }
  template <class... Args> void Error(const Args&... a) { Log(Severity::kError, log_detail::Concat(a...)); }
  template <class... Args> void Critical(const Args&... a) { Log(Severity::kCritical, log_detail::Concat(a...)); }
  template <class... Args> [[noreturn]] void Fatal(const Args&... a) { FatalEnd(log_detail::Concat(a...)); }
  template <class... Args> [[noreturn]] void Panic(const Args&... a) { PanicEnd(log_detail::Concat(a...)); }

  void Debugf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Infof(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Warnf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  [[noreturn]] void Fatalf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Writes the line (if enabled) and ends the process with status 1. Safe from any thread:
  // the process ends with _exit, so no static destructor runs under the other threads.
  [[noreturn]] void FatalEnd(std::string_view message);
  // Writes the line (if enabled), the message on standard error, and ends with status 2.
  [[noreturn]] void PanicEnd(std::string_view message);

 private:
  mutable std::mutex mu_;
  int fd_ = 1;                 // standard output until a file is configured
  bool guard_sigpipe_ = true;  // the target is a pipe, socket or terminal, not a file
  bool coloured_ = true;
  Severity min_ = Severity::kWarn;
};

// Sets the process logger up: an empty `logFile` logs coloured to standard output; an unknown
// `minSeverity` (the empty text included) enables every severity. A file that cannot be opened
// ends the process with its error on standard error and status 2.
void InitLogger(const std::string& logFile, const std::string& minSeverity);

// The process logger; set up with standard output and "WARN" when nobody has called InitLogger.
Logger& GetLogger();

}  // namespace metrivane
