// Runs the feature tests from the highest level down and writes the verdict.
#ifndef AVXLEVEL_VERDICT_REPORT_H
#define AVXLEVEL_VERDICT_REPORT_H

#include <stdio.h>

#include "avx_level.h"

namespace avxlevel {

// Writes the verdict line (after the "AVX supported, but ..." line where plain
// AVX lacks FMA3 or F16C) to `out` and returns the level. Write errors are
// ignored: the level never depends on whether the text arrived.
AvxLevel ReportAvxLevel(FILE* out);

}  // namespace avxlevel

#endif  // AVXLEVEL_VERDICT_REPORT_H
