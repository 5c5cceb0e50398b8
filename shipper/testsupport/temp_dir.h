// Temporary folders and file helpers: the project's shared test support.
#pragma once

#include <site/temp_dir.h>

namespace metrivane::testing {

using site::testing::AgeFile;
using site::testing::FileExists;
using site::testing::ReadFile;
using site::testing::TempDir;
using site::testing::WriteFile;

}  // namespace metrivane::testing
