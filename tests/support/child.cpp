/*
 * Forks, runs job in the child, and hands back its exit code.
 */
#include "tests/support/child.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

int run_in_child(const std::function<int()>& job, int uid, int gid,
                 const std::vector<gid_t>& groups) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Groups go first and uid last, because once setuid drops root the child can no longer change
    // its groups or gid.
    if (uid >= 0 &&
        (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
      _exit(255);
    _exit(job());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
