// Flag bits as the processor manuals number them, spelled out here on their
// own so that a wrong mask in the tool cannot hide behind the same constant.
#ifndef AVXLEVEL_TESTS_PROCESSOR_FLAGS_H
#define AVXLEVEL_TESTS_PROCESSOR_FLAGS_H

#include <cstdint>

namespace avxlevel::testing {

// CPUID leaf 1, ECX.
inline constexpr uint32_t kSse3 = 1u << 0;
inline constexpr uint32_t kFma3 = 1u << 12;
inline constexpr uint32_t kSse41 = 1u << 19;
inline constexpr uint32_t kSse42 = 1u << 20;
inline constexpr uint32_t kAes = 1u << 25;
inline constexpr uint32_t kOsxsave = 1u << 27;
inline constexpr uint32_t kAvx = 1u << 28;
inline constexpr uint32_t kF16c = 1u << 29;
inline constexpr uint32_t kAllSixFlags = kSse3 | kFma3 | kSse41 | kOsxsave | kAvx | kF16c;

// CPUID leaf 7 subleaf 0, EBX.
inline constexpr uint32_t kAvx2 = 1u << 5;

// XCR0: bit 0 x87, bit 1 SSE (XMM), bit 2 AVX (upper YMM) state.
inline constexpr uint32_t kXcr0X87 = 1u << 0;
inline constexpr uint32_t kXcr0Sse = 1u << 1;
inline constexpr uint32_t kXcr0Avx = 1u << 2;
inline constexpr uint32_t kXcr0Enabled = kXcr0X87 | kXcr0Sse | kXcr0Avx;

}  // namespace avxlevel::testing

#endif  // AVXLEVEL_TESTS_PROCESSOR_FLAGS_H
