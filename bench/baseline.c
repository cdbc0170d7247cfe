// SPDX-License-Identifier: ISC
#define _GNU_SOURCE
/* The yardstick for the program's cost: the same durable sequence of calls, written as plainly as
   C allows, with no runtime beyond the C library. */
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

// Replaces quotes.bbs in the current directory with a freshly built countdown text. It examines
// any old file first, then writes the text to a temporary file in the same directory and renames
// that over the old name. Owner and mode pass from the old file to the new one before the rename.
int main(void) {
  struct stat st;
  char acl[1024];
  int old = lstat("quotes.bbs", &st) == 0 && S_ISREG(st.st_mode);
  if (old) {
    if (faccessat(AT_FDCWD, "quotes.bbs", W_OK, AT_EACCESS) != 0) return 1;
    lgetxattr("quotes.bbs", "system.posix_acl_access", acl, sizeof acl);
    int fd = open("quotes.bbs", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 1;
    flock(fd, LOCK_SH | LOCK_NB);
    struct flock probe = {.l_type = F_RDLCK, .l_whence = SEEK_SET};
    fcntl(fd, F_GETLK, &probe);
    close(fd);
  }

  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  // 25 December is day 359 of a common year: on the 24th tm_yday is 357, giving 359 - 358 = 1.
  int days = 359 - (local.tm_yday + 1);
  char text[128];
  int len = snprintf(text, sizeof text,
                     " \r\n Only %d Shopping days left till Christmas!\r\n Hollyhock Lane BBS "
                     "(802) 555-0143\r\n",
                     days);

  int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int flags = 0;
  if (dir < 0 || (ioctl(dir, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL))) return 1;
  signal(SIGXFSZ, SIG_IGN);
  sigset_t ending, unheld;
  sigfillset(&ending);
  // Blocked until the rename is done, so that a blockable signal cannot end the run with the
  // temporary file left behind.
  sigprocmask(SIG_BLOCK, &ending, &unheld);
  char temp[] = "quotes.bbs.tmp.XXXXXX";
  int fd = mkstemp(temp);
  if (fd < 0 || write(fd, text, (size_t)len) != len) return 1;
  if (old && (fchown(fd, st.st_uid, st.st_gid) != 0 || fchmod(fd, st.st_mode & 0777) != 0))
    return 1;
  // The data must reach the disk before the name points to it; the directory's own fsync then
  // makes the rename last.
  if (fsync(fd) != 0 || close(fd) != 0 || rename(temp, "quotes.bbs") != 0) return 1;
  sigprocmask(SIG_SETMASK, &unheld, NULL);
  if (fsync(dir) != 0) return 1;
  close(dir);
  return 0;
}
