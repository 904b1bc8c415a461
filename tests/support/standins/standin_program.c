/* A stand-in for one build of a program that a launcher or an installer
 * starts. It writes which build it is (BUILD_NAME, set when compiling),
 * every argument it got and every byte of its standard input, each in hex
 * so that nothing is lost (UTF-16 code units on Windows, bytes elsewhere),
 * and its process id (a launcher that replaces itself with the program
 * has the same one), and exits with the status in STANDIN_EXIT_STATUS (0
 * when unset):
 *   build=avx2
 *   pid=4242
 *   arg=6869
 *   stdin=0a
 */
#include <stdio.h>
#include <stdlib.h>

#ifndef BUILD_NAME
#error "compile with -DBUILD_NAME='\"avx2\"' (or avx, sse2)"
#endif

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <wchar.h>

/* MinGW's runtime would expand wildcards in the arguments; a real program
 * built without that must see them as the launcher passed them. */
int _dowildcard = 0;
#define MAIN wmain
typedef wchar_t Char;
#define UNIT_FORMAT "%04x"
#define UNIT_VALUE(unit) ((unsigned)(unit))
#define GETPID _getpid
#else
#include <unistd.h>
#define GETPID getpid
#define MAIN main
typedef char Char;
#define UNIT_FORMAT "%02x"
#define UNIT_VALUE(unit) ((unsigned)(unsigned char)(unit))
#endif

int MAIN(int argc, Char** argv) {
  int i, byte;
  const char* status = getenv("STANDIN_EXIT_STATUS");
#if defined(_WIN32)
  (void)_setmode(_fileno(stdin), _O_BINARY);
#endif
  printf("build=%s\n", BUILD_NAME);
  printf("pid=%ld\n", (long)GETPID());
  for (i = 1; i < argc; ++i) {
    const Char* unit;
    printf("arg=");
    for (unit = argv[i]; *unit; ++unit) {
      printf(UNIT_FORMAT, UNIT_VALUE(*unit));
    }
    printf("\n");
  }
  printf("stdin=");
  while ((byte = getchar()) != EOF) {
    printf("%02x", (unsigned)byte);
  }
  printf("\n");
  return status ? atoi(status) : 0;
}
