// Percent-encoding of URL query text.
#pragma once

#include <string>

namespace metrivane {

// Everything but letters, digits and "-_.~" becomes "%XX".
std::string UrlEncode(const std::string& text);
// "%XX" and "+" back to the characters they stand for; a malformed "%" stays as it is.
std::string UrlDecode(const std::string& text);

}  // namespace metrivane
