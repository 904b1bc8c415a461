// The three feature tests on scripted processors: each answer, and the exact
// queries each test makes on its own to reach it.
#include "cpu_features.h"

#include <gtest/gtest.h>

#include <string>

#include "processor_flags.h"
#include "scripted_processor.h"

namespace avxlevel::testing {
namespace {

struct Answer {
  bool value;
  const char* queries;
};

struct FeatureCase {
  const char* name;
  ProcessorScript processor;
  Answer avx2;
  Answer avxi;
  Answer avx;
};

// A processor with every flag the tool looks at, AVX2 included.
ProcessorScript Full(uint32_t highest_leaf = 0xd) {
  ProcessorScript p;
  p.leaf0_eax = highest_leaf;
  p.leaf1 = {0x000306c3, 0x00100800, kAllSixFlags, 0};
  p.leaf7 = {0, kAvx2, 0, 0};
  p.xcr0 = kXcr0Enabled;
  return p;
}

ProcessorScript WithLeaf1Ecx(uint32_t ecx) {
  ProcessorScript p = Full();
  p.leaf1.ecx = ecx;
  return p;
}

ProcessorScript WithLeaf7Ebx(uint32_t ebx) {
  ProcessorScript p = Full();
  p.leaf7.ebx = ebx;
  return p;
}

ProcessorScript WithXcr0(uint32_t xcr0) {
  ProcessorScript p = Full();
  p.xcr0 = xcr0;
  return p;
}

// Each test asks leaf 0, then leaf 1, then XCR0 once the mask holds.
constexpr Answer kFalseAtLeaf0 = {false, "0/0"};
constexpr Answer kFalseAtLeaf1 = {false, "0/0 1/0"};
constexpr Answer kFalseAtXcr0 = {false, "0/0 1/0 xcr0"};
constexpr Answer kTrueAtXcr0 = {true, "0/0 1/0 xcr0"};
constexpr Answer kFalseAtLeaf7 = {false, "0/0 1/0 xcr0 7/0"};
constexpr Answer kTrueAtLeaf7 = {true, "0/0 1/0 xcr0 7/0"};

const FeatureCase kCases[] = {
    {"AllFlagsHighestLeaf7", Full(7), kTrueAtLeaf7, kTrueAtXcr0, kTrueAtXcr0},
    {"AllFlagsHighestLeaf13", Full(0xd), kTrueAtLeaf7, kTrueAtXcr0, kTrueAtXcr0},
    {"AllFlagsHighestLeafLargestPositive", Full(0x7fffffff), kTrueAtLeaf7, kTrueAtXcr0, kTrueAtXcr0},

    // The highest basic leaf limits what is asked next.
    {"HighestLeaf0", Full(0), kFalseAtLeaf0, kFalseAtLeaf0, kFalseAtLeaf0},
    {"HighestLeaf1", Full(1), kFalseAtLeaf0, kTrueAtXcr0, kTrueAtXcr0},
    {"HighestLeaf2", Full(2), kFalseAtLeaf0, kTrueAtXcr0, kTrueAtXcr0},
    {"HighestLeaf3", Full(3), kFalseAtLeaf0, kTrueAtXcr0, kTrueAtXcr0},
    {"HighestLeaf4", Full(4), kFalseAtLeaf0, kTrueAtXcr0, kTrueAtXcr0},
    {"HighestLeaf5", Full(5), kFalseAtLeaf0, kTrueAtXcr0, kTrueAtXcr0},
    {"HighestLeaf6", Full(6), kFalseAtLeaf0, kTrueAtXcr0, kTrueAtXcr0},
    // Bit 31 set is negative when read as signed: below every threshold.
    {"HighestLeafBit31Only", Full(0x80000000), kFalseAtLeaf0, kFalseAtLeaf0, kFalseAtLeaf0},
    {"HighestLeafBit31AndLeaf7", Full(0x80000007), kFalseAtLeaf0, kFalseAtLeaf0, kFalseAtLeaf0},
    {"HighestLeafAllOnes", Full(0xffffffff), kFalseAtLeaf0, kFalseAtLeaf0, kFalseAtLeaf0},

    // Each flag of the masks cleared on its own.
    {"Sse3Clear", WithLeaf1Ecx(kAllSixFlags & ~kSse3), kFalseAtLeaf1, kFalseAtLeaf1, kFalseAtLeaf1},
    {"Sse41Clear", WithLeaf1Ecx(kAllSixFlags & ~kSse41), kFalseAtLeaf1, kFalseAtLeaf1, kFalseAtLeaf1},
    {"OsxsaveClear", WithLeaf1Ecx(kAllSixFlags & ~kOsxsave), kFalseAtLeaf1, kFalseAtLeaf1, kFalseAtLeaf1},
    {"AvxClear", WithLeaf1Ecx(kAllSixFlags & ~kAvx), kFalseAtLeaf1, kFalseAtLeaf1, kFalseAtLeaf1},
    {"Fma3Clear", WithLeaf1Ecx(kAllSixFlags & ~kFma3), kFalseAtLeaf1, kFalseAtLeaf1, kTrueAtXcr0},
    {"F16cClear", WithLeaf1Ecx(kAllSixFlags & ~kF16c), kFalseAtLeaf1, kFalseAtLeaf1, kTrueAtXcr0},
    {"Fma3AndF16cClear", WithLeaf1Ecx(kAllSixFlags & ~(kFma3 | kF16c)), kFalseAtLeaf1, kFalseAtLeaf1, kTrueAtXcr0},

    // AVX2 is no use without the leaf-1 flags, and the leaf-1 flags make no
    // AVX2 without leaf 7 EBX bit 5.
    {"Avx2BitWithoutLeaf1Flags", WithLeaf1Ecx(0), kFalseAtLeaf1, kFalseAtLeaf1, kFalseAtLeaf1},
    {"Avx2BitWithoutF16c", WithLeaf1Ecx(kAllSixFlags & ~kF16c), kFalseAtLeaf1, kFalseAtLeaf1, kTrueAtXcr0},
    {"AllSixFlagsWithoutAvx2Bit", WithLeaf7Ebx(0), kFalseAtLeaf7, kTrueAtXcr0, kTrueAtXcr0},

    // Flags outside the masks never matter.
    {"EveryLeaf1EcxBitSet", WithLeaf1Ecx(0xffffffff), kTrueAtLeaf7, kTrueAtXcr0, kTrueAtXcr0},
    {"Leaf1EcxAllButTheSixFlags", WithLeaf1Ecx(~kAllSixFlags), kFalseAtLeaf1, kFalseAtLeaf1, kFalseAtLeaf1},
    {"Sse42AndAesWithoutAvx", WithLeaf1Ecx(kSse3 | kSse41 | kSse42 | kAes | kOsxsave), kFalseAtLeaf1, kFalseAtLeaf1, kFalseAtLeaf1},
    {"Leaf7EbxAllButAvx2", WithLeaf7Ebx(~kAvx2), kFalseAtLeaf7, kTrueAtXcr0, kTrueAtXcr0},
    {"Leaf7OtherRegistersAllOnes",
     [] { ProcessorScript p = Full(); p.leaf7 = {0xffffffff, 0, 0xffffffff, 0xffffffff}; return p; }(),
     kFalseAtLeaf7, kTrueAtXcr0, kTrueAtXcr0},
    {"Leaf1OtherRegistersAllOnes",
     [] { ProcessorScript p = Full(); p.leaf1 = {0xffffffff, 0xffffffff, kAllSixFlags, 0xffffffff}; return p; }(),
     kTrueAtLeaf7, kTrueAtXcr0, kTrueAtXcr0},

    // The operating system must have enabled both the XMM and the YMM state
    // (XCR0 bits 1 and 2); OSXSAVE alone is not enough.
    {"Xcr0X87Only", WithXcr0(kXcr0X87), kFalseAtXcr0, kFalseAtXcr0, kFalseAtXcr0},
    {"Xcr0WithoutAvxState", WithXcr0(kXcr0X87 | kXcr0Sse), kFalseAtXcr0, kFalseAtXcr0, kFalseAtXcr0},
    {"Xcr0WithoutSseState", WithXcr0(kXcr0X87 | kXcr0Avx), kFalseAtXcr0, kFalseAtXcr0, kFalseAtXcr0},
    {"Xcr0Zero", WithXcr0(0), kFalseAtXcr0, kFalseAtXcr0, kFalseAtXcr0},
    {"Xcr0AllButSseAndAvxState", WithXcr0(~(kXcr0Sse | kXcr0Avx)), kFalseAtXcr0, kFalseAtXcr0, kFalseAtXcr0},
    {"Xcr0SseAndAvxStateOnly", WithXcr0(kXcr0Sse | kXcr0Avx), kTrueAtLeaf7, kTrueAtXcr0, kTrueAtXcr0},
    {"Xcr0WithAvx512State", WithXcr0(0xe7), kTrueAtLeaf7, kTrueAtXcr0, kTrueAtXcr0},
    {"Xcr0AllOnes", WithXcr0(0xffffffff), kTrueAtLeaf7, kTrueAtXcr0, kTrueAtXcr0},
};

class FeatureTest : public ::testing::TestWithParam<FeatureCase> {};

// Each test runs on a freshly loaded processor, so the recorded queries are
// its own: a test must start with its own leaf-0 query and stop at the first
// step that fails.
TEST_P(FeatureTest, AnswersAndQueries) {
  const FeatureCase& c = GetParam();
  const struct {
    const char* name;
    bool (*run)();
    const Answer& expected;
  } tests[] = {
      {"IsAvx2Usable", IsAvx2Usable, c.avx2},
      {"IsAvxiUsable", IsAvxiUsable, c.avxi},
      {"IsAvxSupported", IsAvxSupported, c.avx},
  };
  for (const auto& test : tests) {
    SCOPED_TRACE(test.name);
    LoadProcessor(c.processor);
    EXPECT_EQ(test.run(), test.expected.value);
    EXPECT_EQ(RecordedQueries(), test.expected.queries);
  }
}

INSTANTIATE_TEST_SUITE_P(ScriptedProcessors, FeatureTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FeatureCase>& case_info) {
                           return std::string(case_info.param.name);
                         });

// No test remembers anything: run one after another on the same processor,
// each makes exactly the queries it makes alone.
TEST(FeatureTestSequence, EachTestAsksAfresh) {
  LoadProcessor(Full());
  EXPECT_TRUE(IsAvx2Usable());
  EXPECT_TRUE(IsAvx2Usable());
  EXPECT_TRUE(IsAvxiUsable());
  EXPECT_TRUE(IsAvxSupported());
  EXPECT_EQ(RecordedQueries(),
            "0/0 1/0 xcr0 7/0 0/0 1/0 xcr0 7/0 0/0 1/0 xcr0 0/0 1/0 xcr0");
}

}  // namespace
}  // namespace avxlevel::testing
