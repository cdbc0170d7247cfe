// SPDX-License-Identifier: ISC
// The bulletin the board shows its callers, byte for byte.
#pragma once

#include "core/board_record.h"
#include "core/countdown.h"
#include "core/fixed_text.h"

namespace korvanel {

// "quotes.bbs" in the current directory: the program's only lasting output.
inline constexpr char BulletinFile[] = "quotes.bbs";

// The longest bulletin: the spacer, the longer count line with three digits, the longest sign-off.
inline constexpr std::size_t BulletinCapacity =
    3 + 48 + 1 + BoardNameCapacity + 5 + BoardPhoneForm.size() + 2;
using BulletinText = RunText;
static_assert(BulletinText::capacity == BulletinCapacity);

// Three CR LF lines: a spacer, the count, the sign-off of a record with no problem. No
// end-of-file byte. Written
// over TEXT, which the run keeps in static storage: on the stack it would push the frames that
// hold it past the short offsets that keep KORVANEL.COM's code small.
void write_bulletin_text(BulletinText& text, Count count, const BoardRecord& sign_off);

}  // namespace korvanel
