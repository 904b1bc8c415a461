// The tool without its questions: writes the line the tool writes on an AVX2
// processor and exits with the same status, without asking the processor.
#include <stdio.h>

int main() {
  (void)fputs("AVX2 can be used (OS and CPU)\n", stdout);
  return 2;
}
