// Child processes and ports: the project's shared test support.
#pragma once

#include <site/process.h>

namespace metrivane::testing {

using site::testing::ChildProcess;
using site::testing::FreePort;

}  // namespace metrivane::testing
