// A temporary folder for one test, removed with everything in it when the object goes away.
#pragma once

#include <string>

namespace metrivane::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Small file helpers shared by the tests.
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);  // empty when missing
bool FileExists(const std::string& path);
// Sets the modification time of path to now minus age_seconds.
void AgeFile(const std::string& path, int age_seconds);

}  // namespace metrivane::testing
