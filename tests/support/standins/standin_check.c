/* A stand-in for avxlevel that answers what a test tells it: it writes
 * STANDIN_OUTPUT to standard output (in text mode, so on Windows each "\n"
 * arrives as "\r\n", as from the real tool) and exits with STANDIN_STATUS.
 * With STANDIN_READS_INPUT set it first reads all of its standard input, as
 * a check must never be allowed to do with the input meant for the program. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  const char* output = getenv("STANDIN_OUTPUT");
  const char* status = getenv("STANDIN_STATUS");
  if (getenv("STANDIN_READS_INPUT")) {
    while (getchar() != EOF) {
    }
  }
  if (output) {
    fputs(output, stdout);
  }
  return status ? atoi(status) : 0;
}
