/* Preloaded into a program a test runs, to cut the program off after a given
 * file step as a crash or a power cut would: after the Nth rename, link or
 * removal that succeeded on a path holding TARVIX_TEST_CUT_PATHS, with N in
 * TARVIX_TEST_CUT_AFTER, the process kills itself (SIGKILL: nothing of its
 * own runs after the step). With TARVIX_TEST_FAIL_STEPS_FROM=N instead, the
 * Nth rename, link or removal on such a path and every one after it fail
 * with EIO, as on a disk that went bad; with TARVIX_TEST_FAIL_RENAMES_FROM=N
 * only renames count and fail, while links and removals work. Without the
 * switches it changes nothing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

static int s_steps, s_attempts;

static int on_paths(const char *path, const char *other) {
  const char *part = getenv("TARVIX_TEST_CUT_PATHS");
  if (!part || !*part) return 0;
  return strstr(path, part) || (other && strstr(other, part));
}

static void step_done(const char *path, const char *other) {
  const char *after = getenv("TARVIX_TEST_CUT_AFTER");
  if (!after || !on_paths(path, other)) return;
  if (++s_steps == atoi(after)) raise(SIGKILL);
}

/* Whether this step, a rename or not, is one that is to fail. */
static int step_fails(const char *path, const char *other, int renaming) {
  const char *from_nth = getenv("TARVIX_TEST_FAIL_STEPS_FROM");
  if (!from_nth && renaming) from_nth = getenv("TARVIX_TEST_FAIL_RENAMES_FROM");
  if (!from_nth || !on_paths(path, other)) return 0;
  return ++s_attempts >= atoi(from_nth);
}

typedef int (*TwoPaths)(const char *, const char *);
typedef int (*OnePath)(const char *);

static int two_paths(const char *name, const char *from, const char *to) {
  if (step_fails(from, to, strcmp(name, "rename") == 0)) {
    errno = EIO;
    return -1;
  }
  const TwoPaths real = (TwoPaths)dlsym(RTLD_NEXT, name);
  const int result = real(from, to);
  if (result == 0) step_done(from, to);
  return result;
}

static int one_path(const char *name, const char *path) {
  if (step_fails(path, NULL, 0)) {
    errno = EIO;
    return -1;
  }
  const OnePath real = (OnePath)dlsym(RTLD_NEXT, name);
  const int result = real(path);
  if (result == 0) step_done(path, NULL);
  return result;
}

int rename(const char *from, const char *to) { return two_paths("rename", from, to); }
int link(const char *from, const char *to) { return two_paths("link", from, to); }
int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags) {
  if (step_fails(from, to, 1)) {
    errno = EIO;
    return -1;
  }
  typedef int (*Renameat2)(int, const char *, int, const char *, unsigned);
  const Renameat2 real = (Renameat2)dlsym(RTLD_NEXT, "renameat2");
  const int result = real(from_dir, from, to_dir, to, flags);
  if (result == 0) step_done(from, to);
  return result;
}
int unlink(const char *path) { return one_path("unlink", path); }
int remove(const char *path) { return one_path("remove", path); }
