// The verdict, which is also the process exit status.
#ifndef AVXLEVEL_AVX_LEVEL_H
#define AVXLEVEL_AVX_LEVEL_H

namespace avxlevel {

enum class AvxLevel : int {
  NotPossible = 0,  // no AVX level that the tool accepts can be used
  Avxi = 1,         // AVX with FMA3 and F16C; not AVX2
  Avx2 = 2,         // AVX2, and with it AVX, FMA3 and F16C
};

}  // namespace avxlevel

#endif  // AVXLEVEL_AVX_LEVEL_H
