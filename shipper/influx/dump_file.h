// Appending unsent or refused lines to the dump file and the error file beside it. The files are
// shared by every sender, so writers hold the process-wide dump lock; what goes into them and
// when is the senders' and the connector's business.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace metrivane {

// Held from the existence test to the close of every record written.
std::mutex& DumpLock();

// Appends every text as it is, in order, creating the file when missing. The caller holds
// DumpLock(). Failures are logged at CRITICAL; the texts concerned are lost.
void DumpQueries(const std::string& path, const std::vector<std::string>& texts);

// The error file that goes with a dump file.
inline std::string ErrorFilePath(const std::string& dump_file) { return dump_file + "-errors"; }

}  // namespace metrivane
