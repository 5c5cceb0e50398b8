// Age tests for the ready-line folder.
#include "collector/metrivane/file_age.h"

#include "collector/spoolfile/folder.h"

namespace metrivane {

bool IsItTime(std::chrono::system_clock::time_point timeStamp,
              std::chrono::system_clock::duration duration) {
  // With a duration of 60 s, a stamp 61 s old passes and one 59 s old does not.
  return timeStamp + duration < std::chrono::system_clock::now();
}

std::vector<std::string> FilesInDirectoryOlderThanX(const std::string& folder,
                                                    std::chrono::system_clock::duration age) {
  std::vector<std::string> paths;
  // Sub-folders are not filtered out, so callers must cope with paths that cannot be read as
  // files.
  for (const FolderEntry& entry : ListFolder(folder)) {
    if (IsItTime(entry.modified, age)) paths.push_back(entry.path);
  }
  return paths;
}

}  // namespace metrivane
