// SPDX-License-Identifier: ISC
// Weakens the program under test, for the proof that the replay sees a missing flush:
// KORVANEL_WEAKEN=all makes every fsync and fdatasync a no-op, =directory only those of a
// directory, =after-rename every one after the first rename.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

static int renamed;

static int skipped(int fd) {
  const char* mode = getenv("KORVANEL_WEAKEN");
  struct stat st;
  if (mode == NULL) return 0;
  if (strcmp(mode, "all") == 0) return 1;
  if (strcmp(mode, "directory") == 0) return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  if (strcmp(mode, "after-rename") == 0) return renamed;
  return 0;
}

int fsync(int fd) {
  if (skipped(fd)) return 0;
  return ((int (*)(int))dlsym(RTLD_NEXT, "fsync"))(fd);
}

int fdatasync(int fd) {
  if (skipped(fd)) return 0;
  return ((int (*)(int))dlsym(RTLD_NEXT, "fdatasync"))(fd);
}

int rename(const char* from, const char* to) {
  renamed = 1;
  return ((int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename"))(from, to);
}
