// Dispatcher helpers: fail-stop allocation, capped output readers, wait-status mapping, text and
// time helpers.
#include <taskloom/utils.h>

#include <ctype.h>
#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <taskloom/logging.h>

namespace {

// Gives the dispatcher allocation that never returns null, bounded reading of a stream or
// descriptor into a growing buffer, and small process, text and time helpers. A failed allocation
// or format is logged and ends the process with status 2, so callers need no check of their own.
// Both readers feed their chunks to a Collector, which enlarges the caller's buffer and tells them
// when to stop.
[[noreturn]] void out_of_memory(const char *who) {
  tl_log(TL_LOG_ERROR, "Error: Failed to allocate memory in %s", who);
  exit(2);
}

void *checked(void *block, const char *who) {
  if (block == nullptr) out_of_memory(who);
  return block;
}

// Appends chunks to the text already in the area.  `count` starts at TL_READ_CHUNK_AREA and grows
// by what is read; the text the area held (less than TL_READ_CHUNK_AREA bytes) plus what is read
// stays below count, so an area of `capacity` >= count bytes keeps room for the terminator.
struct Collector {
  char **text;
  size_t held;
  // Counts a full area up front instead of the text already held, so it is not the length of the
  // text.
  int count = TL_READ_CHUNK_AREA;
  int capacity = TL_READ_CHUNK_AREA;

  // The area must be a heap block of at least TL_READ_CHUNK_AREA bytes holding terminated text,
  // even if empty: it is scanned here and may be reallocated later, which changes the caller's
  // pointer.
  explicit Collector(char **area) : text(area), held(strnlen(*area, TL_READ_CHUNK_AREA - 1)) {
    (*text)[held] = '\0';
  }

  // false once the cap is passed.
  bool add(const char *chunk, size_t length) {
    // With 65536-byte areas, a first chunk of 65535 bytes raises count to 131071, so capacity
    // grows to 131072.
    count += static_cast<int>(length);
    if (count > capacity) {
      while (count > capacity) capacity += TL_READ_CHUNK_AREA;
      *text = static_cast<char *>(tl_realloc(*text, static_cast<size_t>(capacity)));
    }
    memcpy(*text + held, chunk, length);
    held += length;
    (*text)[held] = '\0';
    // Tested after the copy, so the chunk that passes the cap is kept whole and only further
    // reading stops.
    if (count > TL_READ_LIMIT - 1) {
      tl_log(TL_LOG_INFO, "plugin output exceeds %d bytes, cutting off\n", TL_READ_LIMIT);
      return false;
    }
    return true;
  }
};

}  // namespace

void *tl_malloc(size_t size) { return checked(malloc(size), "tl_malloc"); }

void *tl_realloc(void *block, size_t size) { return checked(realloc(block, size), "tl_realloc"); }

void *tl_calloc(size_t count, size_t size) {
  return checked(calloc(count, size), "tl_calloc");
}

char *tl_strdup(const char *text) {
  return static_cast<char *>(checked(strdup(text), "tl_strdup"));
}

char *tl_strndup(const char *text, size_t length) {
  return static_cast<char *>(checked(strndup(text, length), "tl_strndup"));
}

// The caller frees *out. The returned length leaves out the terminator.
int tl_asprintf(char **out, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int length = vasprintf(out, format, ap);
  va_end(ap);
  if (length < 0) {
    tl_log(TL_LOG_ERROR, "Error: Failed to vasprintf in %s", "tl_asprintf");
    exit(2);
  }
  return length;
}

// Appends to *text and returns the Collector's count: reading 10 bytes gives TL_READ_CHUNK_AREA +
// 10, not 10.
int read_filepointer(char **text, FILE *stream) {
  Collector c(text);
  char chunk[TL_READ_CHUNK_AREA];
  // fgets() cannot tell a NUL byte from the end of a line, so lines are read with getline-like
  // exactness: read up to a newline or 65535 bytes, whichever comes first.
  for (;;) {
    size_t n = 0;
    int ch = 0;
    while (n < TL_READ_CHUNK_AREA - 1 && (ch = getc(stream)) != EOF) {
      chunk[n++] = static_cast<char>(ch);
      if (ch == '\n') break;
    }
    if (n == 0) break;
    if (!c.add(chunk, n)) break;
    // The last line had no newline; it is already stored, so reading ends here.
    if (ch == EOF) break;
  }
  return c.count;
}

// Same contract as read_filepointer, but chunks follow whatever read delivers instead of line
// ends.
int read_pipe(char **text, int fd) {
  Collector c(text);
  char chunk[TL_READ_CHUNK_AREA];
  for (;;) {
    ssize_t n = read(fd, chunk, TL_READ_CHUNK_AREA - 1);
    // A signal may interrupt the read before data arrives, and that must not pass for the end of
    // the output.
    if (n < 0 && errno == EINTR) continue;
    // End of file and read errors both end the loop, and the text gathered so far is kept.
    if (n <= 0) break;
    if (!c.add(chunk, static_cast<size_t>(n))) break;
  }
  return c.count;
}

int real_exit_code(int status) {
  // Has to come before the macros, which on Linux would turn -1 into exit code 255. Other
  // examples: killed by signal 9 gives 137, and a normal exit 2 gives 2.
  if (status == -1) return 3;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  if (WIFSTOPPED(status)) return 0;
  return WEXITSTATUS(status);
}

int file_exists(const char *path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0;
}

// Returns a pointer into the same buffer, so the caller must keep the original pointer for free.
// The same goes for trim.
char *ltrim(char *text) {
  if (text == nullptr) return nullptr;
  while (isspace(static_cast<unsigned char>(*text))) ++text;
  return text;
}

// Shortens the text in place, so it needs writable memory; text of blanks only becomes empty.
char *rtrim(char *text) {
  if (text == nullptr) return nullptr;
  size_t n = strlen(text);
  while (n > 0 && isspace(static_cast<unsigned char>(text[n - 1]))) --n;
  text[n] = '\0';
  return text;
}

char *trim(char *text) { return rtrim(ltrim(text)); }

char *lc(char *text) {
  if (text == nullptr) return nullptr;
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char *p = text; *p; ++p) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
  return text;
}

int starts_with(const char *prefix, const char *text) {
  size_t n = strlen(prefix);
  return strlen(text) >= n && strncmp(prefix, text, n) == 0;
}

// Signal 0 delivers nothing and only asks whether the process could be signalled. A negative pid
// is checked as its positive value, and 1 and -1 always count as not alive.
int pid_alive(int pid) {
  if (pid == 1 || pid == -1) return 0;
  return kill(pid < 0 ? -pid : pid, 0) == 0;
}

void string2timeval(const char *text, struct timeval *tv) {
  tv->tv_sec = 0;
  tv->tv_usec = 0;
  if (text == nullptr) return;
  char *end = nullptr;
  tv->tv_sec = static_cast<time_t>(strtoul(text, &end, 0));
  const char *point = strchr(text, '.');
  if (point != nullptr) tv->tv_usec = static_cast<suseconds_t>(strtoul(point + 1, nullptr, 0));
}

// Both casts cut toward zero: 2.75 becomes 2 s and 750000 us.
void double2timeval(double seconds, struct timeval *tv) {
  tv->tv_sec = static_cast<time_t>(seconds);
  tv->tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv->tv_sec)) * 1000000.0);
}

double timeval2double(const struct timeval *tv) {
  if (tv == nullptr) return 0;
  return static_cast<double>(tv->tv_sec) + static_cast<double>(tv->tv_usec) / 1000000.0;
}

long tlm_time_compare(const struct timeval *a, const struct timeval *b) {
  if (a->tv_sec == b->tv_sec) return static_cast<long>(a->tv_usec - b->tv_usec);
  return static_cast<long>(a->tv_sec - b->tv_sec);
}
