// SPDX-License-Identifier: ISC
// The korvanel package's files, as Debian's package manager lists them (dpkg-query --listfiles),
// through its own tool rather than its database, whose form is the manager's own. The tool by
// its full path: which program runs is not the caller's PATH to decide.
#include "package_owner.h"

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "descriptor.h"

extern char** environ;

namespace korvanel {

namespace {

// Whether the lines read from LISTING hold one equal to PATH, reading to the end so that the
// lister never meets a closed pipe.
bool listed(int listing, std::string_view path) {
  char buffer[4096];
  char line[PATH_MAX + 1];
  std::size_t length = 0;
  bool found = false, too_long = false;
  for (;;) {
    const ssize_t got = ::read(listing, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        too_long = too_long || length == sizeof line;
        if (!too_long) line[length++] = buffer[i];
        continue;
      }
      found = found || (!too_long && std::string_view(line, length) == path);
      length = 0;
      too_long = false;
    }
  }
  return found;
}

bool installed_by_package(const char* path) {
  char resolved[PATH_MAX];
  const std::string_view wanted = ::realpath(path, resolved) ? resolved : path;

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  Descriptor reading(ends[0]);
  Descriptor writing(ends[1]);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_adddup2(&actions, writing.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char program[] = "/usr/bin/dpkg-query", option[] = "--listfiles", package[] = "korvanel";
  char* const argv[] = {program, option, package, nullptr};
  pid_t child = 0;
  const bool started = posix_spawn(&child, program, &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  writing.close();
  if (!started) return false;  // no dpkg: not a Debian system
  const bool found = listed(reading.get(), wanted);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return found && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string_view package_refusal(const char* path) {
  if (!installed_by_package(path)) return {};
  return "is the installed package's own, which an upgrade would put back as it was: brand a copy "
         "outside the package's files, with -o /usr/local/bin/korvanel, and schedule that";
}

}  // namespace korvanel
