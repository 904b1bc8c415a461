// Runs the verdict report into a temporary file and hands back what reached it.
#ifndef AVXLEVEL_TESTS_REPORT_CAPTURE_H
#define AVXLEVEL_TESTS_REPORT_CAPTURE_H

#include <string>

#include "avx_level.h"

namespace avxlevel::testing {

struct CapturedReport {
  AvxLevel level;
  std::string output;
};

CapturedReport CaptureReport();

}  // namespace avxlevel::testing

#endif  // AVXLEVEL_TESTS_REPORT_CAPTURE_H
