// Runs a command and prints its peak resident memory in KiB.
//
// The kernel's own figure (ru_maxrss) is coarse for a process this small: it
// comes from counters that are only summed now and then, and it also counts
// the process the command was forked from. So the command is also stopped as
// it exits, while its memory is still mapped, and its page tables are read
// (/proc/PID/smaps_rollup); a process that never gives memory back, as these
// do not, has its peak then. The larger of the two figures is printed.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The "Rss:" line of /proc/PID/smaps_rollup, in KiB; 0 if unreadable.
long ResidentKib(pid_t pid) {
  char path[64];
  (void)snprintf(path, sizeof path, "/proc/%d/smaps_rollup", static_cast<int>(pid));
  FILE* rollup = fopen(path, "r");
  if (rollup == nullptr) return 0;
  long kib = 0;
  char line[256];
  while (fgets(line, sizeof line, rollup) != nullptr) {
    if (sscanf(line, "Rss: %ld kB", &kib) == 1) break;
  }
  (void)fclose(rollup);
  return kib;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    (void)fputs("usage: peak_rss COMMAND [ARGUMENT...]\n", stderr);
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 2;
  }
  if (child == 0) {
    const int null_device = open("/dev/null", O_WRONLY);
    if (null_device >= 0) {
      (void)dup2(null_device, STDOUT_FILENO);
      (void)dup2(null_device, STDERR_FILENO);
    }
    (void)ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execvp(argv[1], argv + 1);
    _exit(127);
  }

  long at_exit_kib = 0;
  int status = 0;
  struct rusage usage {};
  bool options_set = false;
  while (wait4(child, &status, 0, &usage) == child && WIFSTOPPED(status)) {
    int deliver = 0;
    if (!options_set) {  // the stop after exec: ask to be told of the exit
      (void)ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
      options_set = true;
    } else if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      at_exit_kib = ResidentKib(child);
    } else {
      deliver = WSTOPSIG(status);
    }
    (void)ptrace(PTRACE_CONT, child, nullptr, deliver);
  }
  printf("%ld\n", usage.ru_maxrss > at_exit_kib ? usage.ru_maxrss : at_exit_kib);
  return 0;
}
