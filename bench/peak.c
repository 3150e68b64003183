// Runs a command (argv[1] ...) as a child and prints its exit status, peak
// resident set in KB, minor and major page faults and wall seconds: the
// child's own figures (getrusage through wait4), so that no large parent is
// counted in them. Used by the memory benchmark scripts.
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
int main(int argc, char** argv) {
  (void)argc;
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return 1;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  printf("%d %ld %ld %ld %.3f\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ru.ru_maxrss,
         ru.ru_minflt, ru.ru_majflt,
         (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9);
  return 0;
}
