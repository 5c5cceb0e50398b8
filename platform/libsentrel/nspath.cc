// Path texts, worked out without touching the file system (except
// nspath_mkdir_p and the working directory for relative bases).
#include "libsentrel/nspath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The result comes from malloc, and the extern "C" functions return it as is, so the caller owns
// it and releases it with free(). One extra byte carries the terminating NUL.
char *dup_string(const std::string &s) {
  char *p = static_cast<char *>(std::malloc(s.size() + 1));
  if (!p) {
    errno = ENOMEM;
    return nullptr;
  }
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Splits on '/', drops empty and "." components and resolves ".." against a stack of kept names.
// "/a//b/../c" pushes a and b, pops b and pushes c, giving "/a/c". Symbolic links play no part,
// since the work is on text alone.
std::string normalize(const std::string &path) {
  bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  std::size_t i = 0;
  // An index equal to the size still gets a pass: it yields an empty component, which is skipped,
  // and then i passes the size and the loop ends.
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    std::string comp = path.substr(i, slash - i);
    i = slash + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      // A ".." may cancel a name but not an earlier "..", so "../x/../y" becomes "../y" and
      // "a/../.." becomes "..".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (absolute) continue;  // "/.." is "/"
    }
    parts.push_back(comp);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); k++) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

bool working_dir(std::string &out) {
  std::vector<char> buf(4096);
  for (;;) {
    if (getcwd(buf.data(), buf.size())) {
      out = buf.data();
      return true;
    }
    // ERANGE means the buffer was too short, so it doubles (4096, 8192 and so on). Other errors go
    // to the caller in errno.
    if (errno != ERANGE) return false;
    buf.resize(buf.size() * 2);
  }
}

bool absolute(const char *path, const char *base, std::string &out) {
  if (!path) {
    errno = EINVAL;
    return false;
  }
  if (path[0] == '/') {
    out = normalize(path);
    return true;
  }
  std::string b;
  if (base && base[0] == '/') {
    b = base;
  } else {
    if (!working_dir(b)) return false;
    // A relative base is itself taken from the working directory, while a null or empty base means
    // that directory alone.
    if (base && *base) b += std::string("/") + base;
  }
  out = normalize(b + "/" + path);
  return true;
}

// mkdir that treats an existing directory as success.
int make_dir(const std::string &dir, mode_t mode) {
  if (mkdir(dir.c_str(), mode) == 0) return 0;
  if (errno != EEXIST) return -1;
  // EEXIST is also reported for a plain file, so the type has to be looked up. stat follows links,
  // hence a link to a directory counts as one.
  struct stat st;
  if (stat(dir.c_str(), &st) < 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

char *nspath_normalize(const char *path) {
  if (!path) {
    errno = EINVAL;
    return nullptr;
  }
  try {
    return dup_string(normalize(path));
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return nullptr;
  }
}

char *nspath_absolute(const char *path, const char *base) {
  try {
    std::string out;
    return absolute(path, base, out) ? dup_string(out) : nullptr;
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return nullptr;
  }
}

char *nspath_absolute_dirname(const char *path, const char *base) {
  try {
    std::string out;
    if (!absolute(path, base, out)) return nullptr;
    std::size_t slash = out.rfind('/');
    // A slash at index 0 means the parent is the root, and cutting there would leave an empty
    // text: "/live" gives "/".
    out = slash == 0 ? "/" : out.substr(0, slash);
    return dup_string(out);
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return nullptr;
  }
}

int nspath_mkdir_p(const char *path, mode_t mode, int options) {
  if (!path || !*path) {
    errno = EINVAL;
    return -1;
  }
  try {
    std::string p = normalize(path);
    // Skipping the leading slash keeps the first prefix of an absolute path from being empty.
    // "/x/y" then tries "/x" and "/x/y" in turn, and directories made before a failure stay.
    std::size_t pos = p[0] == '/' ? 1 : 0;
    for (;;) {
      std::size_t slash = p.find('/', pos);
      bool last = slash == std::string::npos;
      if (last && (options & NSPATH_MKDIR_SKIP_LAST)) return 0;
      std::string prefix = last ? p : p.substr(0, slash);
      // After normalize, ".." can stand only at the front of a relative path. Those prefixes are
      // stepped over, so "../../a" makes just the last directory.
      if (prefix != "." && prefix != ".." && !(prefix.size() >= 3 && prefix.compare(prefix.size() - 3, 3, "/..") == 0) &&
          make_dir(prefix, mode) < 0)
        return -1;
      if (last) return 0;
      pos = slash + 1;
    }
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return -1;
  }
}

}  // extern "C"
