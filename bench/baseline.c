// SPDX-License-Identifier: ISC
#define _GNU_SOURCE
/* The yardstick for the program's cost: the same durable sequence of calls, written as plainly as
   C allows, with no runtime beyond the C library. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

int main(void) {
  struct stat st;
  if (lstat("quotes.bbs", &st) == 0 && S_ISREG(st.st_mode)) {
    int fd = open("quotes.bbs", O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 1;
    flock(fd, LOCK_SH | LOCK_NB);
    struct flock probe = {.l_type = F_RDLCK, .l_whence = SEEK_SET};
    fcntl(fd, F_OFD_GETLK, &probe);
    close(fd);
  }

  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  int days = 359 - (local.tm_yday + 1);

  char temp[64], text[128];
  snprintf(temp, sizeof temp, "quotes.bbs.%ld.tmp", (long)getpid());
  int len = snprintf(text, sizeof text,
                     " \r\n Only %d Shopping days left till Christmas!\r\n Hollyhock Lane BBS "
                     "(802) 555-0143\r\n",
                     days);
  int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 || write(fd, text, (size_t)len) != len || fsync(fd) != 0 || close(fd) != 0 ||
      rename(temp, "quotes.bbs") != 0)
    return 1;
  int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0) return 1;
  close(dir);
  return 0;
}
