// The whole decision on scripted processors: the exact bytes written, the
// level returned and every query made on the way, in order.
#include "verdict_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "processor_flags.h"
#include "report_capture.h"
#include "scripted_processor.h"

namespace avxlevel::testing {
namespace {

constexpr char kAvx2Line[] = "AVX2 can be used (OS and CPU)\n";
constexpr char kAvxiLine[] = "AVX and AVXI can be used (OS and CPU)\n";
constexpr char kNotPossibleLine[] = "Using AVX not possible\n";
constexpr char kAvxOnlyLines[] =
    "AVX supported, but FMA3 and F16C unsupported\n"
    "Using AVX not possible\n";

// Each case is one scripted processor and everything expected from it. highest_leaf becomes leaf
// 0's eax, and xcr0 is the value the script returns when XCR0 is read.
struct ReportCase {
  const char* name;
  uint32_t highest_leaf;
  uint32_t leaf1_ecx;
  uint32_t leaf7_ebx;
  uint32_t xcr0;
  // The expected query record, space-separated and in order, compared as one exact string. In the
  // expected sequences, each level tried restarts at 0/0 and stops at the first query that rules
  // it out. For example, AvxiWithoutAvx2Bit runs the full AVX2 round and then a second round
  // ending at xcr0.
  const char* queries;
  // The exact bytes expected on the stream, newlines included, not a substring match.
  const char* output;
  AvxLevel level;
};

// Grouped by outcome: AVX2, AVXI, AVX present but FMA3 or F16C absent, a required leaf 1 flag
// absent, an unusable highest leaf, and XCR0 states. Highest leaves 0, bit 31 and all-ones each
// expect three rounds that stop after 0/0.
const ReportCase kCases[] = {
    {"Avx2", 0xd, kAllSixFlags, kAvx2, kXcr0Enabled,
     "0/0 1/0 xcr0 7/0", kAvx2Line, AvxLevel::Avx2},
    {"Avx2HighestLeaf7", 7, kAllSixFlags, kAvx2, kXcr0Enabled,
     "0/0 1/0 xcr0 7/0", kAvx2Line, AvxLevel::Avx2},

    {"AvxiWithoutAvx2Bit", 0xd, kAllSixFlags, 0, kXcr0Enabled,
     "0/0 1/0 xcr0 7/0 0/0 1/0 xcr0", kAvxiLine, AvxLevel::Avxi},
    // Leaf 7 is out of reach, whatever it would report.
    {"AvxiHighestLeaf1", 1, kAllSixFlags, kAvx2, kXcr0Enabled,
     "0/0 0/0 1/0 xcr0", kAvxiLine, AvxLevel::Avxi},
    {"AvxiHighestLeaf6", 6, kAllSixFlags, kAvx2, kXcr0Enabled,
     "0/0 0/0 1/0 xcr0", kAvxiLine, AvxLevel::Avxi},

    {"AvxWithoutFma3", 0xd, kAllSixFlags & ~kFma3, kAvx2, kXcr0Enabled,
     "0/0 1/0 0/0 1/0 0/0 1/0 xcr0", kAvxOnlyLines, AvxLevel::NotPossible},
    {"AvxWithoutF16c", 0xd, kAllSixFlags & ~kF16c, 0, kXcr0Enabled,
     "0/0 1/0 0/0 1/0 0/0 1/0 xcr0", kAvxOnlyLines, AvxLevel::NotPossible},
    {"AvxWithoutFma3AndF16c", 0xd, kAllSixFlags & ~(kFma3 | kF16c), 0, kXcr0Enabled,
     "0/0 1/0 0/0 1/0 0/0 1/0 xcr0", kAvxOnlyLines, AvxLevel::NotPossible},
    {"AvxWithoutFma3HighestLeaf1", 1, kAllSixFlags & ~kFma3, 0, kXcr0Enabled,
     "0/0 0/0 1/0 0/0 1/0 xcr0", kAvxOnlyLines, AvxLevel::NotPossible},
    {"AvxWithoutF16cHighestLeaf6", 6, kAllSixFlags & ~kF16c, kAvx2, kXcr0Enabled,
     "0/0 0/0 1/0 0/0 1/0 xcr0", kAvxOnlyLines, AvxLevel::NotPossible},

    {"AvxMissing", 0xd, kAllSixFlags & ~kAvx, kAvx2, kXcr0Enabled,
     "0/0 1/0 0/0 1/0 0/0 1/0", kNotPossibleLine, AvxLevel::NotPossible},
    {"Sse3Missing", 0xd, kAllSixFlags & ~kSse3, kAvx2, kXcr0Enabled,
     "0/0 1/0 0/0 1/0 0/0 1/0", kNotPossibleLine, AvxLevel::NotPossible},
    {"Sse41Missing", 7, kAllSixFlags & ~kSse41, kAvx2, kXcr0Enabled,
     "0/0 1/0 0/0 1/0 0/0 1/0", kNotPossibleLine, AvxLevel::NotPossible},
    {"OsxsaveMissing", 0xd, kAllSixFlags & ~kOsxsave, kAvx2, kXcr0Enabled,
     "0/0 1/0 0/0 1/0 0/0 1/0", kNotPossibleLine, AvxLevel::NotPossible},
    {"AvxMissingHighestLeaf1", 1, kAllSixFlags & ~kAvx, 0, kXcr0Enabled,
     "0/0 0/0 1/0 0/0 1/0", kNotPossibleLine, AvxLevel::NotPossible},
    {"OsxsaveMissingHighestLeaf6", 6, kAllSixFlags & ~kOsxsave, kAvx2, kXcr0Enabled,
     "0/0 0/0 1/0 0/0 1/0", kNotPossibleLine, AvxLevel::NotPossible},

    {"HighestLeaf0", 0, kAllSixFlags, kAvx2, kXcr0Enabled,
     "0/0 0/0 0/0", kNotPossibleLine, AvxLevel::NotPossible},
    {"HighestLeafBit31", 0x80000000, kAllSixFlags, kAvx2, kXcr0Enabled,
     "0/0 0/0 0/0", kNotPossibleLine, AvxLevel::NotPossible},
    {"HighestLeafAllOnes", 0xffffffff, kAllSixFlags, kAvx2, kXcr0Enabled,
     "0/0 0/0 0/0", kNotPossibleLine, AvxLevel::NotPossible},

    // OSXSAVE set but the YMM state not enabled by the OS: AVX instructions
    // would fault, so no level passes, not even the "AVX supported" line.
    {"YmmStateDisabled", 0xd, kAllSixFlags, kAvx2, kXcr0X87 | kXcr0Sse,
     "0/0 1/0 xcr0 0/0 1/0 xcr0 0/0 1/0 xcr0", kNotPossibleLine, AvxLevel::NotPossible},
    {"XmmStateDisabled", 0xd, kAllSixFlags, kAvx2, kXcr0X87 | kXcr0Avx,
     "0/0 1/0 xcr0 0/0 1/0 xcr0 0/0 1/0 xcr0", kNotPossibleLine, AvxLevel::NotPossible},
    {"YmmStateDisabledHighestLeaf6", 6, kAllSixFlags, kAvx2, kXcr0X87,
     "0/0 0/0 1/0 xcr0 0/0 1/0 xcr0", kNotPossibleLine, AvxLevel::NotPossible},
    {"YmmStateDisabledAvxWithoutFma3", 0xd, kAllSixFlags & ~kFma3, 0, kXcr0X87 | kXcr0Sse,
     "0/0 1/0 0/0 1/0 0/0 1/0 xcr0", kNotPossibleLine, AvxLevel::NotPossible},
};

#if defined(_WIN32)
// The null device is opened read-only below, so writes fail without touching any real file.
constexpr char kNullDevice[] = "NUL";
#else
constexpr char kNullDevice[] = "/dev/null";
#endif

// Builds the script from a case. Only leaf 0 eax, leaf 1 ecx, leaf 7 ebx and XCR0 vary between
// cases.
ProcessorScript ProcessorFor(const ReportCase& c) {
  ProcessorScript processor;
  processor.leaf0_eax = c.highest_leaf;
  // The eax, ebx and edx values are fixed and shared by every case, so only the ecx flags decide
  // the leaf 1 checks.
  processor.leaf1 = {0x000306c3, 0x00100800, c.leaf1_ecx, 0xbfebfbff};
  // Only ebx of leaf 7 is scripted. The others are zero, so the AVX2 bit in ebx alone separates
  // the Avx2 and Avxi cases.
  processor.leaf7 = {0, c.leaf7_ebx, 0, 0};
  processor.xcr0 = c.xcr0;
  return processor;
}

class ReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportTest, WritesAndReturnsTheVerdict) {
  const ReportCase& c = GetParam();
  LoadProcessor(ProcessorFor(c));

  const CapturedReport report = CaptureReport();
  EXPECT_EQ(report.output, c.output);
  // Both sides are cast to int so that a mismatch prints a plain number.
  EXPECT_EQ(static_cast<int>(report.level), static_cast<int>(c.level));
  // The query check catches extra or reordered processor reads even when the text and level are
  // right.
  EXPECT_EQ(RecordedQueries(), c.queries);
}

INSTANTIATE_TEST_SUITE_P(ScriptedProcessors, ReportTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReportCase>& case_info) {
                           // gtest requires each generated name to be unique and made of letters,
                           // digits or underscores. The case names are written to fit.
                           return std::string(case_info.param.name);
                         });

// The verdict never depends on whether the text arrived.
TEST(ReportWriteFailure, LevelAndQueriesUnchangedWhenEveryWriteFails) {
  // The same table is reused, so each case's level and query record must match the parameterized
  // test exactly, even with no output reaching the stream.
  for (const ReportCase& c : kCases) {
    SCOPED_TRACE(c.name);
    LoadProcessor(ProcessorFor(c));

    // A stream opened for reading only: every write to it fails.
    std::FILE* unwritable = std::fopen(kNullDevice, "r");
    ASSERT_NE(unwritable, nullptr);
    EXPECT_EQ(static_cast<int>(ReportAvxLevel(unwritable)), static_cast<int>(c.level));
    // This confirms the writes really failed. Without it, the test would pass vacuously if the
    // stream accepted writes.
    EXPECT_NE(std::ferror(unwritable), 0) << "the writes were expected to fail";
    EXPECT_EQ(RecordedQueries(), c.queries);
    // EXPECT failures do not return early, so the stream is closed for every case that got past
    // the ASSERT.
    std::fclose(unwritable);
  }
}

}  // namespace
}  // namespace avxlevel::testing
