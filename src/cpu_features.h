// What the processor offers of the AVX family, and whether the operating
// system lets a program use it.
//
// The three tests below each ask the processor afresh on every call; none
// keeps or shares an answer. The two queries they use, QueryCpuid and
// QueryXcr0, are defined in a translation unit of their own (cpu_query.cpp),
// so that the tests can link a scripted processor in its place.
#ifndef AVXLEVEL_CPU_FEATURES_H
#define AVXLEVEL_CPU_FEATURES_H

#include <stdint.h>

namespace avxlevel {

// The four registers as one CPUID query leaves them.
struct CpuidRegisters {
  uint32_t eax;
  uint32_t ebx;
  uint32_t ecx;
  uint32_t edx;  // Returned for completeness; no test reads it.
};

// Leaf 1, ECX: the flags that the AVX2 and AVXI levels both require.
//   bit  0 SSE3, bit 12 FMA3, bit 19 SSE4.1,
//   bit 27 OSXSAVE (the OS has enabled XSAVE/XGETBV), bit 28 AVX, bit 29 F16C.
inline constexpr uint32_t kAvxiLeaf1EcxMask = 0x38081001;

// Leaf 1, ECX: the flags that plain AVX requires. The same as
// kAvxiLeaf1EcxMask without FMA3 (bit 12) and F16C (bit 29).
inline constexpr uint32_t kAvxLeaf1EcxMask = 0x18080001;

// Leaf 7 subleaf 0, EBX bit 5: AVX2.
inline constexpr uint32_t kAvx2Leaf7EbxBit = 0x20;

// XCR0 bit 1 (SSE/XMM state) and bit 2 (AVX/upper YMM state): both set means
// the OS saves and restores the YMM registers, so AVX instructions do not fault.
inline constexpr uint32_t kXcr0YmmStateMask = 0x6;

// Runs CPUID with `leaf` in EAX and `subleaf` in ECX. Every call executes the
// instruction; the compiler may neither merge nor drop one. On a processor
// that is not x86 it answers all zeros, which reads as "highest basic leaf 0".
CpuidRegisters QueryCpuid(uint32_t leaf, uint32_t subleaf);

// Runs XGETBV with ECX = 0 and returns the low 32 bits of XCR0.
// XGETBV raises #UD unless CPUID leaf 1 ECX bit 27 (OSXSAVE) is set:
// call it only after that bit has been seen.
uint32_t QueryXcr0();

// AVX2 together with everything IsAvxiUsable requires.
bool IsAvx2Usable();

// AVX with FMA3 and F16C (and SSE3, SSE4.1), with the YMM state enabled.
bool IsAvxiUsable();

// AVX (with SSE3, SSE4.1), with the YMM state enabled, FMA3 and F16C or not.
bool IsAvxSupported();

}  // namespace avxlevel

#endif  // AVXLEVEL_CPU_FEATURES_H
