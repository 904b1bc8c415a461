// A processor made of recorded register values, linked in place of the real
// CPUID and XGETBV queries. Every query is recorded in order, so a test can
// check not only the verdict but exactly what was asked to reach it.
#ifndef AVXLEVEL_TESTS_SCRIPTED_PROCESSOR_H
#define AVXLEVEL_TESTS_SCRIPTED_PROCESSOR_H

#include <cstdint>
#include <string>

#include "cpu_features.h"

namespace avxlevel::testing {

struct ProcessorScript {
  uint32_t leaf0_eax = 0;                // highest basic leaf
  CpuidRegisters leaf1 = {0, 0, 0, 0};
  CpuidRegisters leaf7 = {0, 0, 0, 0};   // subleaf 0
  uint32_t xcr0 = 0x7;                   // x87, SSE and AVX state enabled
};

// Installs `script` as the processor and forgets earlier queries. Leaves other
// than 0, 1 and 7, and any subleaf but 0, answer all zeros.
void LoadProcessor(const ProcessorScript& script);

// The queries made since LoadProcessor, in order and separated by spaces:
// "L/S" for CPUID leaf L subleaf S, "xcr0" for XGETBV with ECX 0.
// For example "0/0 1/0 xcr0 7/0".
std::string RecordedQueries();

}  // namespace avxlevel::testing

#endif  // AVXLEVEL_TESTS_SCRIPTED_PROCESSOR_H
