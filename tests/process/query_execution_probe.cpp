// Calls the real queries in ways a compiler would love to simplify: the same
// query twice in a row, and a query whose answer is never used. The queries'
// definitions are part of this translation unit, so the compiler sees them
// whole and could inline, merge or drop them if they were not side effects.
//
// Prints how many CPUID and XGETBV instructions must have run; the debugger
// that runs this program counts how many did.
#include <stdio.h>

#include "cpu_query.cpp"

int main() {
  using avxlevel::CpuidRegisters;
  const CpuidRegisters first = avxlevel::QueryCpuid(0, 0);
  const CpuidRegisters second = avxlevel::QueryCpuid(0, 0);
  const CpuidRegisters leaf1 = avxlevel::QueryCpuid(1, 0);
  (void)avxlevel::QueryCpuid(7, 0);
  int xgetbv_calls = 0;
  if ((leaf1.ecx & (1u << 27)) != 0) {  // OSXSAVE: XGETBV may run
    (void)avxlevel::QueryXcr0();
    (void)avxlevel::QueryXcr0();
    xgetbv_calls = 2;
  }
  printf("cpuid %d xgetbv %d\n", 4, xgetbv_calls);
  return first.eax == second.eax ? 0 : 1;
}
