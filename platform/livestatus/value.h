// One value of a Livestatus answer cell, and how filters compare against one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace livestatus {

struct Value {
  enum class Kind { kInt, kDouble, kText, kList, kPairs };
  Kind kind = Kind::kText;
  int64_t i = 0;
  double d = 0;
  std::string text;
  std::vector<std::string> list;                            // kList
  std::vector<std::pair<std::string, std::string>> pairs;   // kPairs: host, service

  static Value Int(int64_t v) { Value x; x.kind = Kind::kInt; x.i = v; return x; }
  static Value Double(double v) { Value x; x.kind = Kind::kDouble; x.d = v; return x; }
  static Value Text(std::string v) { Value x; x.text = std::move(v); return x; }
  // A null C text is an empty text: the core leaves unset texts null.
  static Value Text(const char* v) { return Text(std::string(v ? v : "")); }
  static Value List(std::vector<std::string> v) { Value x; x.kind = Kind::kList; x.list = std::move(v); return x; }
  static Value Pairs(std::vector<std::pair<std::string, std::string>> v) {
    Value x; x.kind = Kind::kPairs; x.pairs = std::move(v); return x;
  }
};

}  // namespace livestatus
