#pragma once
#include <sys/types.h>

#include <functional>
#include <vector>

// Runs `job` in a forked child process and returns its result (0 to 255), or
// -1 when the child could not be made or did not exit by itself. With a
// `uid` other than -1 the child first takes `groups` as its supplementary
// groups, then `gid` and `uid` (the caller must be root for that; 255 when
// it fails). Lets a root-run test act as an unprivileged user, or change
// what the process sees (mounts, say) without touching the test itself.
int run_in_child(const std::function<int()>& job, int uid = -1, int gid = -1,
                 const std::vector<gid_t>& groups = {});
