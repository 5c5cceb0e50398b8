// The spool-file paths that are queued or being worked on, so a listing that comes round again
// before a worker is done with a file does not queue it a second time.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace metrivane {

class InFlightPaths {
 public:
  // False when the path is in flight already.
  bool Insert(const std::string& path) {
    std::lock_guard lock(mu_);
    return paths_.insert(path).second;
  }
  void Erase(const std::string& path) {
    std::lock_guard lock(mu_);
    paths_.erase(path);
  }

 private:
  std::mutex mu_;
  std::set<std::string> paths_;
};

}  // namespace metrivane
