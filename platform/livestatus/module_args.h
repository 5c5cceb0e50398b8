// The module's argument text: "num_client_threads=N debug=D <socket>", in any order. The socket
// is a Unix socket path, or "host:port" for TCP (server.h).
#pragma once

#include <string>

namespace livestatus {

struct ModuleArgs {
  int client_threads = 10;
  bool debug = false;
  std::string socket;
};

// False with *error for an unknown key, a bad number, no socket or more than one.
bool ParseModuleArgs(const std::string& text, ModuleArgs* out, std::string* error);

}  // namespace livestatus
