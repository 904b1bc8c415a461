#include "verdict_report.h"

#include "cpu_features.h"

namespace avxlevel {
namespace {

constexpr char kAvx2Message[] = "AVX2 can be used (OS and CPU)\n";
constexpr char kAvxiMessage[] = "AVX and AVXI can be used (OS and CPU)\n";
constexpr char kAvxWithoutFma3F16cMessage[] =
    "AVX supported, but FMA3 and F16C unsupported\n";
constexpr char kNotPossibleMessage[] = "Using AVX not possible\n";

// fputs, not printf: the texts are written as they stand. A failed write
// changes nothing that follows, so its result is deliberately dropped.
void Write(FILE* out, const char* message) { (void)fputs(message, out); }

}  // namespace

AvxLevel ReportAvxLevel(FILE* out) {
  if (IsAvx2Usable()) {
    Write(out, kAvx2Message);
    return AvxLevel::Avx2;
  }
  if (IsAvxiUsable()) {
    Write(out, kAvxiMessage);
    return AvxLevel::Avxi;
  }
  if (IsAvxSupported()) {
    Write(out, kAvxWithoutFma3F16cMessage);
  }
  Write(out, kNotPossibleMessage);
  return AvxLevel::NotPossible;
}

}  // namespace avxlevel
