#include "cpu_features.h"

namespace avxlevel {
namespace {

// Step 1 of every test: leaf 0, EAX is the highest basic leaf. It is read as
// signed, so a value with bit 31 set counts as below every threshold.
bool HighestBasicLeafIsAtLeast(int32_t threshold) {
  const CpuidRegisters leaf0 = QueryCpuid(0, 0);
  return static_cast<int32_t>(leaf0.eax) >= threshold;
}

// Step 2 of every test: all flags of `mask` set in leaf 1, ECX, and the OS has
// enabled the XMM and YMM state. OSXSAVE (bit 27) is part of every mask, so
// XGETBV is only reached when it cannot fault.
bool Leaf1FlagsSetAndYmmStateEnabled(uint32_t mask) {
  const CpuidRegisters leaf1 = QueryCpuid(1, 0);
  if ((leaf1.ecx & mask) != mask) {
    return false;
  }
  return (QueryXcr0() & kXcr0YmmStateMask) == kXcr0YmmStateMask;
}

}  // namespace

bool IsAvx2Usable() {
  if (!HighestBasicLeafIsAtLeast(7)) {
    return false;
  }
  if (!Leaf1FlagsSetAndYmmStateEnabled(kAvxiLeaf1EcxMask)) {
    return false;
  }
  const CpuidRegisters leaf7 = QueryCpuid(7, 0);
  return (leaf7.ebx & kAvx2Leaf7EbxBit) != 0;
}

bool IsAvxiUsable() {
  if (!HighestBasicLeafIsAtLeast(1)) {
    return false;
  }
  return Leaf1FlagsSetAndYmmStateEnabled(kAvxiLeaf1EcxMask);
}

bool IsAvxSupported() {
  if (!HighestBasicLeafIsAtLeast(1)) {
    return false;
  }
  return Leaf1FlagsSetAndYmmStateEnabled(kAvxLeaf1EcxMask);
}

}  // namespace avxlevel
