// The process logger: line formats, escaping, severity range and the fatal ends.
#include "logging/log.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

namespace metrivane {
namespace {

struct SeverityInfo {
  Severity severity;
  std::string_view config_name;
  std::string_view written;
  std::string_view colour;  // escape sequence opening a terminal line, or empty
};

constexpr std::array<SeverityInfo, 10> kSeverities{{
    {Severity::kNone, "NONE", "None", ""},
    {Severity::kTrace, "TRACE", "Trace", ""},
    {Severity::kDebug, "DEBUG", "Debug", "\x1b[37m"},
    {Severity::kInfo, "INFO", "Info", ""},
    {Severity::kWarn, "WARN", "Warn", "\x1b[35m"},
    {Severity::kError, "ERROR", "Error", ""},
    {Severity::kCritical, "CRITICAL", "Critical", "\x1b[31m"},
    {Severity::kStack, "STACK", "Stack", ""},
    {Severity::kFatal, "FATAL", "Fatal", ""},
    {Severity::kPanic, "PANIC", "Panic", ""},
}};

const SeverityInfo& Info(Severity s) { return kSeverities[static_cast<int>(s)]; }

// Unknown names (the empty one too) enable everything, as does "NONE", the lowest.
Severity MinimumFromName(const std::string& name) {
  for (const auto& info : kSeverities)
    if (info.config_name == name) return info.severity;
  return Severity::kNone;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // a lost line is not worth stopping the caller for
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A pipe or socket whose reader went away must lose the line, not end the process: SIGPIPE
// is held back in this thread for the write, and the one the write itself raised is taken off
// again. A SIGPIPE that was already pending keeps its effect.
void WriteGuarded(int fd, std::string_view text) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  if (!WriteAll(fd, text) && errno == EPIPE && !was_pending) {
    const timespec none{};
    while (sigtimedwait(&pipe_set, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Regular files cannot raise SIGPIPE; everything else written to may.
bool MayRaiseSigpipe(int fd) {
  struct stat st;
  return ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
}

void WriteTo(int fd, bool guard, std::string_view text) {
  if (guard) WriteGuarded(fd, text);
  else WriteAll(fd, text);
}

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

template <class F>
log_detail::Part ShortestFloat(F v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return {std::string(buf, r.ptr), false};
}

}  // namespace

namespace log_detail {
Part ToPart(double v) { return ShortestFloat(v); }
Part ToPart(float v) { return ShortestFloat(v); }
}  // namespace log_detail

std::string_view SeverityName(Severity s) { return Info(s).written; }

std::string SafeMessage(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (char c : message) {
    auto code = static_cast<unsigned char>(c);
    if (code < 0x20) {
      out += "\\x";
      out += static_cast<char>('0' + code / 10);
      out += static_cast<char>('0' + code % 10);
    } else {
      out += c;
    }
  }
  return out;
}

std::string FormatLogLine(bool coloured, const std::tm& local, Severity s, std::string_view message) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line;
  if (coloured) line += Info(s).colour;
  line += stamp;
  line += ' ';
  line += Info(s).written;
  line += ": ";
  line += SafeMessage(message);
  if (line.empty() || line.back() != '\n') line += '\n';
  return line;
}

Logger::~Logger() {
  if (fd_ != 1) ::close(fd_);
}

bool Logger::Configure(const std::string& log_file, const std::string& min_severity, std::string* error) {
  int fd = 1;
  if (!log_file.empty()) {
    fd = ::open(log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (error) *error = "open " + log_file + ": " + std::strerror(errno);
      return false;
    }
  }
  const bool guard = MayRaiseSigpipe(fd);
  std::lock_guard lock(mu_);
  if (fd_ != 1) ::close(fd_);
  fd_ = fd;
  guard_sigpipe_ = guard;
  coloured_ = log_file.empty();
  min_ = MinimumFromName(min_severity);
  return true;
}

bool Logger::Enabled(Severity s) const {
  std::lock_guard lock(mu_);
  return s >= min_;
}

void Logger::Log(Severity s, std::string_view message) {
  std::lock_guard lock(mu_);
  if (s < min_) return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  WriteTo(fd_, guard_sigpipe_, FormatLogLine(coloured_, local, s, message));
}

void Logger::Logv(Severity s, const char* format, va_list args) {
  if (!Enabled(s)) return;
  Log(s, FormatV(format, args));
}

void Logger::Logf(Severity s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Logv(s, format, args);
  va_end(args);
}

#define METRIVANE_LOGF(name, severity)          \
  void Logger::name(const char* format, ...) {  \
    va_list args;                               \
    va_start(args, format);                     \
    Logv(severity, format, args);               \
    va_end(args);                               \
  }
METRIVANE_LOGF(Debugf, Severity::kDebug)
METRIVANE_LOGF(Infof, Severity::kInfo)
METRIVANE_LOGF(Warnf, Severity::kWarn)
#undef METRIVANE_LOGF

void Logger::Fatalf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = FormatV(format, args);
  va_end(args);
  FatalEnd(message);
}

// The logger writes with write(2), so nothing waits in a stdio buffer at these ends.
void Logger::FatalEnd(std::string_view message) {
  Log(Severity::kFatal, message);
  ::_exit(1);
}

void Logger::PanicEnd(std::string_view message) {
  Log(Severity::kPanic, message);
  std::string text(message);
  text += '\n';
  WriteGuarded(2, text);
  ::_exit(2);
}

void InitLogger(const std::string& logFile, const std::string& minSeverity) {
  std::string error;
  if (!GetLogger().Configure(logFile, minSeverity, &error)) {
    error += '\n';
    WriteGuarded(2, error);
    ::_exit(2);
  }
}

Logger& GetLogger() {
  // Constructed on first use, from any thread, exactly once: standard output, from "WARN" on.
  static Logger logger;
  return logger;
}

}  // namespace metrivane
