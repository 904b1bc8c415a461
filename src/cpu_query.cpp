// The two processor queries, alone in this file so that tests can link a
// scripted processor in their place.
//
// Each query must reach the processor every time it is called. The answers
// look like pure functions of the inputs, so a compiler is entitled to merge
// two identical queries or to drop one whose result seems unused, unless the
// instruction is marked as having side effects: hence `__volatile__` on the
// GCC/clang forms (clang's own <cpuid.h> macro lacks it), and the MSVC
// intrinsics, which that compiler never merges.
#include "cpu_features.h"

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <immintrin.h>  // _xgetbv
#include <intrin.h>     // __cpuidex
#endif

namespace avxlevel {

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))

CpuidRegisters QueryCpuid(uint32_t leaf, uint32_t subleaf) {
  int registers[4];  // EAX, EBX, ECX, EDX
  __cpuidex(registers, static_cast<int>(leaf), static_cast<int>(subleaf));
  return CpuidRegisters{static_cast<uint32_t>(registers[0]),
                        static_cast<uint32_t>(registers[1]),
                        static_cast<uint32_t>(registers[2]),
                        static_cast<uint32_t>(registers[3])};
}

uint32_t QueryXcr0() { return static_cast<uint32_t>(_xgetbv(0)); }

#elif (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))

CpuidRegisters QueryCpuid(uint32_t leaf, uint32_t subleaf) {
  CpuidRegisters registers;
  __asm__ __volatile__("cpuid"
                       : "=a"(registers.eax), "=b"(registers.ebx),
                         "=c"(registers.ecx), "=d"(registers.edx)
                       : "a"(leaf), "c"(subleaf));
  return registers;
}

uint32_t QueryXcr0() {
  uint32_t low;   // EAX: XCR0 bits 31..0
  uint32_t high;  // EDX: XCR0 bits 63..32, not needed
  __asm__ __volatile__("xgetbv" : "=a"(low), "=d"(high) : "c"(0u));
  return low;
}

#else

// Not an x86 processor: there is no CPUID. A highest basic leaf of 0 makes
// every test answer false, so the verdict is "Using AVX not possible".
CpuidRegisters QueryCpuid(uint32_t /*leaf*/, uint32_t /*subleaf*/) {
  return CpuidRegisters{0, 0, 0, 0};
}

// Never reached: no test gets past leaf 0 here.
uint32_t QueryXcr0() { return 0; }

#endif

}  // namespace avxlevel
