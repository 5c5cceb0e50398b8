// Age tests for the ready-line folder: which entries have been left alone long enough to be
// complete.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace metrivane {

// True when timeStamp + duration lies strictly before now.
bool IsItTime(std::chrono::system_clock::time_point timeStamp,
              std::chrono::system_clock::duration duration);

// The cleaned paths of every entry of folder (sub-folders too) last modified more than age
// ago, in ascending byte order of the names; empty when the folder cannot be listed.
std::vector<std::string> FilesInDirectoryOlderThanX(const std::string& folder,
                                                    std::chrono::system_clock::duration age);

}  // namespace metrivane
