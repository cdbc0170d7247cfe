// SPDX-License-Identifier: ISC
// Holds a file the way another program on the board might, until its standard input ends:
//   hold_open share-none FILE   open, sharing nothing
//   hold_open share-rw FILE     open as the C runtime opens a file: sharing reading and writing,
//                               not deleting
//   hold_open lock FILE         open, sharing everything, under an exclusive lock
// Says "held" on standard output once it holds the file.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const bool lock = std::strcmp(argv[1], "lock") == 0;
  const bool share_rw = std::strcmp(argv[1], "share-rw") == 0;
  const DWORD share = lock       ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                      : share_rw ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                 : 0;
  const HANDLE file =
      CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  OVERLAPPED whole{};
  if (lock && !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) return 1;
  std::puts("held");
  std::fflush(stdout);
  char key;
  DWORD got;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &key, 1, &got, nullptr) && got != 0) {
  }
  CloseHandle(file);
  return 0;
}
