// SPDX-License-Identifier: ISC
// The replace's steps as a call log: each step is written down, in order, into the one log the
// fake platforms write their own calls into too, and the step named `failing` fails. The new
// file's states are kept as a platform's pending file keeps them (replace_steps.h): a step made
// where its state does not allow it is written down as out of order, which no test expects.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/replace_steps.h"

namespace korvanel::fake {

using Calls = std::vector<std::string>;

// The cause every failing call gives.
inline constexpr Cause Failure = 5;

// What a test reads back: the calls in order, and the bytes written.
struct CallLog {
  std::string failing;  // the call that fails, by its name in the log
  Calls calls;
  std::string written;

  // Writes `name` down; its failure, if it is the failing call.
  Outcome call(const std::string& name) {
    calls.push_back(name);
    return name == failing ? Outcome{Failure} : std::nullopt;
  }
};

class ReplaceSteps final : public korvanel::ReplaceSteps {
 public:
  explicit ReplaceSteps(CallLog& log) : log_(log) {}

  Outcome prepare_directory(const char* name, std::size_t) override {
    return log_.call(std::string("prepare directory of ") + name);
  }
  void hold_interruptions() override { log_.call("hold"); }
  Outcome create_temporary(const char* name) override {
    return pending("create beside " + std::string(name), {State::None}, State::Open);
  }
  Outcome write_temporary(std::string_view bytes) override {
    log_.written = bytes;
    return pending("write", {State::Open});
  }
  Outcome keep_permissions() override { return pending("permissions", {State::Open}); }
  Outcome flush_temporary() override { return pending("flush", {State::Open}); }
  // Closed for writing even where the close fails.
  Outcome close_temporary() override {
    const Outcome closed = pending("close", {State::Open});
    state_ = State::Closed;
    return closed;
  }
  Outcome verify_temporary(std::string_view) override { return pending("verify", {State::Closed}); }
  Outcome move_temporary_over(const char* name) override {
    return pending("move over " + std::string(name), {State::Closed}, State::Committed);
  }
  void remove_temporary() override { pending("remove", {State::Open, State::Closed}, State::None); }
  // Whether a held interruption may end the run here shows in the log.
  void release_interruptions(bool replaced) override {
    log_.call(replaced ? "release, replaced" : "release");
  }
  Outcome flush_directory() override { return log_.call("flush directory"); }
  void release_directory() override { log_.call("release directory"); }

 private:
  enum class State { None, Open, Closed, Committed };

  // The step `name` of the new file, allowed in one of `from`, which takes it to `to` where it
  // is done.
  Outcome pending(const std::string& name, std::initializer_list<State> from,
                  std::optional<State> to = std::nullopt) {
    if (std::find(from.begin(), from.end(), state_) == from.end()) {
      log_.calls.push_back("out of order: " + name);
    }
    const Outcome done = log_.call(name);
    if (!done && to) state_ = *to;
    return done;
  }

  CallLog& log_;
  State state_ = State::None;
};

}  // namespace korvanel::fake
