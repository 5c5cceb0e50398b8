/*
 * Turns the argument text into a ModuleArgs by splitting it at white space: a word with '=' is a
 * key and its value, a word without is the socket. Values gather in a local struct that is moved
 * to *out only at the end, so a failed call leaves *out untouched and sets *error.
 */
#include "module_args.h"

#include <charconv>
#include <sstream>

namespace livestatus {
namespace {

bool Number(const std::string& s, long lo, long hi, long* out) {
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character that cannot continue the number, so the end check is
  // what refuses "10x"; an empty value fails through ec.
  if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

bool ParseModuleArgs(const std::string& text, ModuleArgs* out, std::string* error) {
  ModuleArgs args;
  std::istringstream words(text);
  std::string word;
  bool have_socket = false;
  while (words >> word) {
    size_t eq = word.find('=');
    if (eq == std::string::npos) {
      if (have_socket) {
        *error = "more than one socket given: '" + args.socket + "' and '" + word + "'";
        return false;
      }
      args.socket = word;
      have_socket = true;
      continue;
    }
    std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    long n;
    if (key == "num_client_threads") {
      if (!Number(value, 1, 1000, &n)) {
        *error = "num_client_threads must be a number from 1 to 1000, not '" + value + "'";
        return false;
      }
      args.client_threads = static_cast<int>(n);
    } else if (key == "debug") {
      if (!Number(value, 0, 1000000, &n)) {
        *error = "debug must be a number, not '" + value + "'";
        return false;
      }
      args.debug = n > 0;
    } else {
      *error = "unknown argument '" + word + "'";
      return false;
    }
  }
  if (!have_socket) {
    *error = "no socket given (arguments: num_client_threads=N debug=N <socket>)";
    return false;
  }
  *out = std::move(args);
  return true;
}

}  // namespace livestatus
