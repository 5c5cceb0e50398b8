// The form test of ready lines, case by case.
#include "influx/line_form.h"

#include <gtest/gtest.h>

#include <string>

namespace metrivane {
namespace {

TEST(LineFormFault, TellsWhyALineCannotGoIntoABatch) {
  const struct {
    std::string line;
    const char* fault;  // null: the line may be sent
  } cases[] = {
      {"cpu,host=a value=1 1700000000000", nullptr},
      {"cpu value=1", nullptr},
      {"a\\ b\\,c,t\\ x=1 v=1", nullptr},                  // escaped blank and comma
      {"m s=\"with blank, comma=and \\\"quote\\\"\" 1", nullptr},
      {"m\"odd,t=\"x v=1", nullptr},                       // quotes mean nothing before the fields
      {"m a\"b=1", nullptr},                               // nor in a field key
      {"# a comment with \" one quote", nullptr},
      {"", nullptr},
      {"m s=\"never closed 1", "unbalanced double quote"},
      {"m s=\"escaped at the end\\\"", "unbalanced double quote"},
      {"m a=1,s=\"x\",t=\"y 1", "unbalanced double quote"},
      {std::string(8, '\0'), "control character"},
      {"m value=1\t1", "control character"},
      {"m value=1\r", "control character"},
      {"m s=\"\x7f\"", "control character"},
      {",t=1 v=1", "no measurement"},
      {" v=1", "no measurement"},
  };
  for (const auto& c : cases) {
    const char* fault = LineFormFault(c.line);
    EXPECT_STREQ(fault, c.fault) << c.line;
  }
}

}  // namespace
}  // namespace metrivane
