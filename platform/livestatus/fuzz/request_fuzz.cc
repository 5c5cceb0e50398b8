// Fuzz target: one request as a client may send it, parsed, run against a small table and
// written in the format it asks for.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "answer.h"
#include "request.h"
#include "table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace livestatus;
  static const std::vector<std::vector<Value>> rows = {
      {Value::Text("web01"), Value::Int(0), Value::Double(0.5), Value::List({"a", "b"}),
       Value::Pairs({{"h", "s"}})},
      {Value::Text(""), Value::Int(-3), Value::Double(1e300), Value::List({}), Value::Pairs({})},
  };
  static const Table table = [] {
    Table t;
    t.name = "hosts";
    const char* names[] = {"name", "state", "latency", "parents", "members"};
    for (size_t i = 0; i < 5; i++)
      t.columns.push_back({names[i], [i](const void* r) { return (*static_cast<const std::vector<Value>*>(r))[i]; }});
    t.rows = [](const std::function<bool(const void*)>& visit) {
      for (const auto& r : rows)
        if (!visit(&r)) return;
    };
    return t;
  }();
  std::string text(reinterpret_cast<const char*>(data), size);
  Request request = ParseRequest(text);
  (void)Serialize(request, Execute(request, table));
  return 0;
}
