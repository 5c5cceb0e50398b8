// Marking a file immutable, so that even root cannot delete it: how the tests make a deletion
// fail. Needs a file system with inode flags and the right to set them; the tests skip without.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace metrivane::testing {

// True when the flag is now as asked.
inline bool SetImmutable(const std::string& path, bool on) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

// Keeps a file immutable for its lifetime, so a failing test still leaves a removable folder.
class ImmutableFile {
 public:
  explicit ImmutableFile(std::string path) : path_(std::move(path)), ok_(SetImmutable(path_, true)) {}
  ~ImmutableFile() { Release(); }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  bool ok() const { return ok_; }
  void Release() {
    if (ok_) SetImmutable(path_, false);
    ok_ = false;
  }

 private:
  std::string path_;
  bool ok_;
};

}  // namespace metrivane::testing
