// Perl-syntax regular expressions through PCRE2 with JIT. The compiled pattern is immutable
// and may be shared; each Regex object carries its own match data and JIT stack, so one object
// serves one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace metrivane {

class Regex {
 public:
  // Groups of one match; an unset group is the empty text.
  using Groups = std::vector<std::string>;

  // Compiles `pattern`; on failure ok() is false and error() says why.
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  bool ok() const;
  const std::string& error() const;

  // The first match anywhere in `subject`: group 0 is the whole match. False when none.
  bool Search(std::string_view subject, Groups* groups) const;
  // Every non-overlapping match from left to right.
  std::vector<Groups> FindAll(std::string_view subject) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace metrivane
