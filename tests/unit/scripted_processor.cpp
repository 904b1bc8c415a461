#include "scripted_processor.h"

#include <gtest/gtest.h>

namespace avxlevel {
namespace {

testing::ProcessorScript g_script;
std::string g_queries;

void Record(const std::string& query) {
  if (!g_queries.empty()) g_queries += ' ';
  g_queries += query;
}

}  // namespace

CpuidRegisters QueryCpuid(uint32_t leaf, uint32_t subleaf) {
  Record(std::to_string(leaf) + "/" + std::to_string(subleaf));
  if (subleaf != 0) return CpuidRegisters{0, 0, 0, 0};
  switch (leaf) {
    case 0: return CpuidRegisters{g_script.leaf0_eax, 0, 0, 0};
    case 1: return g_script.leaf1;
    case 7: return g_script.leaf7;
    default: return CpuidRegisters{0, 0, 0, 0};
  }
}

uint32_t QueryXcr0() {
  Record("xcr0");
  // A real processor raises #UD here: the query must never be made unless
  // leaf 1 ECX bit 27 (OSXSAVE) is set.
  if ((g_script.leaf1.ecx & (1u << 27)) == 0) {
    ADD_FAILURE() << "XGETBV executed while OSXSAVE is clear: the processor would fault";
  }
  return g_script.xcr0;
}

namespace testing {

void LoadProcessor(const ProcessorScript& script) {
  g_script = script;
  g_queries.clear();
}

std::string RecordedQueries() { return g_queries; }

}  // namespace testing
}  // namespace avxlevel
