// Reading folders and whole files the way the collectors need them: entries sorted by name,
// paths lexically cleaned, a file read whole or not at all. Which entries to take is left to
// the collectors.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace metrivane {

struct FolderEntry {
  std::string path;  // folder + "/" + name, lexically cleaned
  std::chrono::system_clock::time_point modified;
};

// Every entry, files and sub-folders alike, in ascending byte order of the names. A folder that
// cannot be listed gives an empty list.
std::vector<FolderEntry> ListFolder(const std::string& folder);

// The whole content of a regular file; false when it is gone, unreadable or no regular file
// (a folder, a named pipe). Never blocks on what it opens.
bool ReadWholeFile(const std::string& path, std::string* content);

}  // namespace metrivane
