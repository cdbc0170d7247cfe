// SPDX-License-Identifier: ISC
// Preloaded into DOSBox by the power-cut test: notes every write DOSBox makes to the disk image
// named by KORVANEL_IMAGE, in its order, as a record of the offset (8 bytes), the length (4, both
// little-endian) and the bytes, appended to the file named by KORVANEL_IMAGE_LOG. DOSBox reaches
// its images through stdio (fopen64, fseek, fwrite); write() on the image's descriptor is noted
// too, should a build go around stdio. strace's count of the bytes checks that none is missed.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static FILE* image;
static int log_fd = -1;

static ssize_t real_write(int fd, const void* bytes, size_t length) {
  static ssize_t (*real)(int, const void*, size_t);
  if (real == NULL) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  return real(fd, bytes, length);
}

static void log_all(const void* bytes, size_t length) {
  const char* at = bytes;
  while (length > 0) {
    const ssize_t done = real_write(log_fd, at, length);
    if (done <= 0) abort();  // a record cut short would make the test judge a wrong disk
    at += done;
    length -= (size_t)done;
  }
}

static void note(long long offset, const void* bytes, size_t length) {
  if (offset < 0) abort();
  unsigned char head[12];
  for (int i = 0; i < 8; ++i) head[i] = (unsigned char)((unsigned long long)offset >> (8 * i));
  for (int i = 0; i < 4; ++i) head[8 + i] = (unsigned char)(length >> (8 * i));
  log_all(head, sizeof head);
  log_all(bytes, length);
}

static int is_image(const char* path) {
  const char* wanted = getenv("KORVANEL_IMAGE");
  char a[PATH_MAX], b[PATH_MAX];
  return wanted != NULL && realpath(path, a) != NULL && realpath(wanted, b) != NULL &&
         strcmp(a, b) == 0;
}

static FILE* opened(FILE* file, const char* path) {
  if (file != NULL && is_image(path)) {
    image = file;
    log_fd = open(getenv("KORVANEL_IMAGE_LOG"), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log_fd < 0) abort();
  }
  return file;
}

FILE* fopen64(const char* path, const char* mode) {
  FILE* (*real)(const char*, const char*) = dlsym(RTLD_NEXT, "fopen64");
  return opened(real(path, mode), path);
}

FILE* fopen(const char* path, const char* mode) {
  FILE* (*real)(const char*, const char*) = dlsym(RTLD_NEXT, "fopen");
  return opened(real(path, mode), path);
}

size_t fwrite(const void* bytes, size_t size, size_t count, FILE* stream) {
  size_t (*real)(const void*, size_t, size_t, FILE*) = dlsym(RTLD_NEXT, "fwrite");
  if (stream != image) return real(bytes, size, count, stream);
  const long long offset = ftello(stream);
  const size_t done = real(bytes, size, count, stream);
  note(offset, bytes, done * size);
  return done;
}

ssize_t write(int fd, const void* bytes, size_t length) {
  if (image == NULL || fd != fileno(image)) return real_write(fd, bytes, length);
  const long long offset = lseek(fd, 0, SEEK_CUR);
  const ssize_t done = real_write(fd, bytes, length);
  if (done > 0) note(offset, bytes, (size_t)done);
  return done;
}

int fclose(FILE* stream) {
  int (*real)(FILE*) = dlsym(RTLD_NEXT, "fclose");
  if (stream == image) image = NULL;
  return real(stream);
}
