// A temporary folder for one test, removed with everything in it when the object goes away,
// and the small file helpers tests share.
#pragma once

#include <string>

namespace site::testing {

class TempDir {
 public:
  // Under parent, or $TMPDIR (or /tmp) when parent is empty; named after prefix.
  explicit TempDir(const std::string& prefix = "site-test", const std::string& parent = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);  // empty when missing
bool FileExists(const std::string& path);
// Sets the modification time of path to now minus age_seconds.
void AgeFile(const std::string& path, int age_seconds);

}  // namespace site::testing
