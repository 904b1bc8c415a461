/*
 * Runs ReportAvxLevel into a temporary file, then reads that file back byte by byte, so a test
 * gets both the returned level and the exact text written.
 */
#include "report_capture.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "verdict_report.h"

namespace avxlevel::testing {

CapturedReport CaptureReport() {
  CapturedReport report{AvxLevel::NotPossible, {}};
  std::FILE* out = std::tmpfile();
  if (out == nullptr) {
    ADD_FAILURE() << "tmpfile() failed";
    return report;
  }
  report.level = ReportAvxLevel(out);
  // Writing left the position at the end; without rewinding, the first fgetc would hit EOF and the
  // captured output would be empty.
  std::rewind(out);
  for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
    report.output += static_cast<char>(c);
  }
  std::fclose(out);
  return report;
}

}  // namespace avxlevel::testing
