// PCRE2 behind a small value type: compile once with JIT, match with per-object match data.
#include "helper/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace metrivane {
namespace {
// Long performance-data texts can need far more than the default 32 KB of JIT stack.
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 4 * 1024 * 1024;
}  // namespace

struct Regex::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_data* match = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* stack = nullptr;
  std::string error;

  ~Impl() {
    pcre2_match_context_free(context);
    pcre2_jit_stack_free(stack);
    pcre2_match_data_free(match);
    pcre2_code_free(code);
  }

  // Matches at `offset`; the number of group slots set, or <= 0 for no match.
  int MatchAt(std::string_view subject, size_t offset) const {
    return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, 0, match,
                       context);
  }

  Groups Collect(std::string_view subject, int rc) const {
    uint32_t count = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match);
    Groups groups(count + 1);
    for (uint32_t i = 0; i <= count && static_cast<int>(i) < rc; ++i) {
      if (ov[2 * i] == PCRE2_UNSET) continue;
      groups[i] = std::string(subject.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]));
    }
    return groups;
  }
};

Regex::Regex(std::string_view pattern) : impl_(std::make_unique<Impl>()) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &code, &offset,
                              nullptr);
  if (!impl_->code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(code, buf, sizeof buf);
    impl_->error = reinterpret_cast<const char*>(buf);
    impl_->error += " at offset " + std::to_string(offset);
    return;
  }
  impl_->match = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
  // Without JIT support PCRE2 falls back to its interpreter; only speed differs.
  if (pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE) == 0) {
    impl_->context = pcre2_match_context_create(nullptr);
    impl_->stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    pcre2_jit_stack_assign(impl_->context, nullptr, impl_->stack);
  }
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::ok() const { return impl_->code != nullptr; }
const std::string& Regex::error() const { return impl_->error; }

bool Regex::Search(std::string_view subject, Groups* groups) const {
  if (!ok()) return false;
  int rc = impl_->MatchAt(subject, 0);
  if (rc <= 0) return false;
  if (groups) *groups = impl_->Collect(subject, rc);
  return true;
}

std::vector<Regex::Groups> Regex::FindAll(std::string_view subject) const {
  std::vector<Groups> all;
  if (!ok()) return all;
  size_t offset = 0;
  while (offset <= subject.size()) {
    int rc = impl_->MatchAt(subject, offset);
    if (rc <= 0) break;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(impl_->match);
    all.push_back(impl_->Collect(subject, rc));
    // An empty match must not be found again at the same place.
    offset = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
  }
  return all;
}

}  // namespace metrivane
