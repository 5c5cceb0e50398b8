// Log capture for the shipper tests.
#include "testsupport/log_capture.h"

#include "logging/log.h"

namespace metrivane::testing {

LogCapture::LogCapture() { InitLogger(dir_.File("log"), "TRACE"); }

LogCapture::~LogCapture() { InitLogger("", "WARN"); }

std::string LogCapture::Text() const { return ReadFile(dir_.File("log")); }

}  // namespace metrivane::testing
