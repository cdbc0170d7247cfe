// SPDX-License-Identifier: ISC
// Writes a line into one sector of a disk, past its file system, straight to the device and with
// no flush: where it stands in the disk's write log marks a moment of the workload.
// Usage: mark DEVICE SECTOR TEXT [flush], where flush first makes all that went before durable:
// a sync does not on every file system.
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  void* sector;
  if (argc < 4 || argc > 5 || posix_memalign(&sector, 4096, 512) != 0) return 2;
  memset(sector, 0, 512);
  snprintf(sector, 512, "%s\n", argv[3]);
  // Direct: the write is on its way to the disk, not in the page cache, when the call returns.
  int fd = open(argv[1], O_WRONLY | O_DIRECT);
  if (fd < 0 || (argc == 5 && fsync(fd) != 0) ||
      pwrite(fd, sector, 512, atoll(argv[2]) * 512) != 512) {
    perror("mark");
    return 1;
  }
  return close(fd) == 0 ? 0 : 1;
}
