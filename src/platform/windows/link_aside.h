// SPDX-License-Identifier: ISC
// The move over a link to a directory, which a move cannot replace. Plain C++ over the four steps
// it is made of, so that the order is tested on the host: no system that runs the tests can make
// such a link.
#pragma once

#include "core/replace_steps.h"

namespace korvanel {

// The link goes aside under a name of the run's own, the new bulletin takes the name, and only
// then is the link removed. If the move fails the link takes its name back: a failed run leaves
// the bulletin's name as it was. `steps` puts the link aside and back, moves the temporary file
// in and removes the link (the link alone, never what it points to).
template <class Steps>
Outcome move_over_link(Steps& steps) {
  if (const auto cause = steps.put_link_aside()) return cause;
  if (const auto cause = steps.move_temporary_in()) {
    // Should another program have taken the name meanwhile, the link stays aside: nothing that
    // is not the run's is overwritten.
    steps.put_link_back();
    return cause;
  }
  // The new bulletin is in place whatever this does; a link it cannot remove stays under the
  // run's name, as after a run cut off.
  steps.remove_link();
  return std::nullopt;
}

}  // namespace korvanel
