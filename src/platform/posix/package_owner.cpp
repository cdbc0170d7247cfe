// SPDX-License-Identifier: ISC
// The korvanel package's files, as Debian's package manager lists them (dpkg-query --listfiles),
// through its own tool rather than its database, whose form is the manager's own. The tool by
// its full path: which program runs is not the caller's PATH to decide. Each listed file is
// compared with the target as a file (its device and inode), never as a name, which a bind
// mount, a link or ".." changes without changing the file.
#include "package_owner.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "descriptor.h"
#include "listing_lines.h"
#include "monotonic_clock.h"

extern char** environ;

namespace korvanel {

namespace {

// Long enough for a slow card-sized machine's first look at its database; a query that takes
// longer is stuck (a hung network mount under /var), and holds no one up past it.
constexpr int QueryLimitMs = 5000;

// What a path names, for the comparison: the file where it is there, else its folder and its
// last name, where the folder is there.
struct Place {
  bool found = false;  // the file, or else its folder
  bool is_file = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string_view last;  // the last name, for a file that is missing
};

Place place_of(const char* path) {
  Place place;
  struct stat st;
  if (::stat(path, &st) == 0) {
    // A folder is no program: the package's folders are never the target.
    return S_ISDIR(st.st_mode) ? place : Place{true, true, st.st_dev, st.st_ino, {}};
  }
  if (errno != ENOENT) return place;
  const char* const slash = std::strrchr(path, '/');
  char folder[PATH_MAX];
  const char* folder_path = ".";
  if (slash != nullptr) {
    const auto length = static_cast<std::size_t>(slash - path);
    if (length >= sizeof folder) return place;
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    folder_path = length == 0 ? "/" : folder;
  }
  if (::stat(folder_path, &st) != 0 || !S_ISDIR(st.st_mode)) return place;
  return Place{true, false, st.st_dev, st.st_ino, slash ? slash + 1 : path};
}

// Whether two places are one file: the same file, or a missing one's name in the same folder.
bool same_file(const Place& a, const Place& b) {
  return a.found && b.found && a.is_file == b.is_file && a.device == b.device &&
         a.inode == b.inode && a.last == b.last;
}

enum class Listing { Read, TimedOut, Failed };

// Reads the lines of LISTING to the end, so that the lister never meets a closed pipe, or
// until the time limit; `owned` where one of them is the same file as TARGET.
Listing read_listing(int listing, const Place& target, bool& owned) {
  char buffer[4096];
  ListingLines<PATH_MAX> lines;
  const long long deadline = monotonic_ms() + QueryLimitMs;
  for (;;) {
    const long long left = deadline - monotonic_ms();
    if (left <= 0) return Listing::TimedOut;
    pollfd ready{listing, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return Listing::Failed;
    if (polled == 0) return Listing::TimedOut;
    const ssize_t got = ::read(listing, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Listing::Failed;
    if (got == 0) return Listing::Read;
    lines.take({buffer, static_cast<std::size_t>(got)}, [&](std::string_view line) {
      owned = owned || same_file(place_of(line.data()), target);
    });
  }
}

// What the tool says where the package manager could not tell, in one line each: it then brands
// the file as any other, since refusing would leave a board with a broken package manager no
// way to brand even a copy.
#define KORVANEL_DOUBT(why)                                             \
  "warning: cannot tell whether it is the korvanel package's own: " why \
  ": branded as any other file"
constexpr char CannotStart[] = KORVANEL_DOUBT("cannot start dpkg-query");
constexpr char NoQuery[] = KORVANEL_DOUBT("there is no /usr/bin/dpkg-query to ask");
constexpr char NoAnswer[] = KORVANEL_DOUBT("dpkg-query gave no answer within 5 seconds");
constexpr char QueryFailed[] = KORVANEL_DOUBT("dpkg-query failed");
#undef KORVANEL_DOUBT

constexpr char Query[] = "/usr/bin/dpkg-query";

// Starts the query with its output into a pipe, whose reading end it hands back in READING; the
// doubt to say where it could not be started.
const char* start_query(pid_t& child, Descriptor& reading) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return CannotStart;
  reading = Descriptor(ends[0]);
  Descriptor writing(ends[1]);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return CannotStart;
  posix_spawn_file_actions_adddup2(&actions, writing.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char program[sizeof Query], option[] = "--listfiles", package[] = "korvanel";
  std::memcpy(program, Query, sizeof Query);
  char* const argv[] = {program, option, package, nullptr};
  const int spawned = posix_spawn(&child, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == ENOENT) return NoQuery;
  if (spawned != 0) return CannotStart;
  return nullptr;
}

// The query's exit status, once its listing was read to the end; a query that did not finish
// it is killed, and waited for a second at most: one stuck in the kernel (a hung mount)
// outlives a kill.
int end_query(pid_t child, Listing listing) {
  int status = 0;
  if (listing == Listing::Read) {
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }
  ::kill(child, SIGKILL);
  for (int tries = 0; tries < 100 && ::waitpid(child, &status, WNOHANG) == 0; ++tries) {
    const timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  return status;
}

PackageAnswer ask_package_manager(const char* path) {
  const Place target = place_of(path);
  // Neither the file nor its folder: nothing there can be the package's.
  if (!target.found) return {};

  pid_t child = 0;
  Descriptor reading;
  if (const char* const doubt = start_query(child, reading)) return {doubt};
  bool owned = false;
  const Listing listing = read_listing(reading.get(), target, owned);
  const int status = end_query(child, listing);
  if (listing == Listing::TimedOut) return {NoAnswer};
  // 1: no such package installed, which owns nothing.
  const bool answered = listing == Listing::Read && WIFEXITED(status) &&
                        (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
  if (!answered) return {QueryFailed};
  if (!owned || WEXITSTATUS(status) != 0) return {};
  return {
      "is the installed package's own, which an upgrade would put back as it was: brand a "
      "copy outside the package's files, with -o /usr/local/bin/korvanel, and schedule that",
      true};
}

}  // namespace

PackageAnswer package_answer(const char* path) { return ask_package_manager(path); }

}  // namespace korvanel
