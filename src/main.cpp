// avxlevel: reports how far the AVX family can be used on this machine, as a
// line of text on standard output and as the exit status (2, 1 or 0).
// Arguments and environment are never read.
#include <signal.h>
#include <stdio.h>

#include "avx_level.h"
#include "verdict_report.h"

namespace {

int Run() {
#if defined(SIGPIPE)
  // A closed pipe must not kill the process before it can exit with its
  // level: the write fails with EPIPE instead, and that failure is ignored.
  (void)signal(SIGPIPE, SIG_IGN);
#endif
  return static_cast<int>(avxlevel::ReportAvxLevel(stdout));
}

}  // namespace

#if defined(_WIN32)
// The wide-character entry of a console program: the runtime then prepares
// arguments and environment as wide strings, which are ignored like any other.
int wmain(int /*argc*/, wchar_t** /*argv*/, wchar_t** /*envp*/) { return Run(); }
#else
int main() { return Run(); }
#endif
