// SPDX-License-Identifier: ISC
#include "brand.h"

#include "core/branding.h"
#include "core/command_line.h"
#include "core/replace.h"

namespace korvanel {

namespace {

static_assert(BoardNameCapacity == 59 && BoardPhoneForm == "(ddd) ddd-dddd",
              "the usage and the reasons below give the rule's terms");

// The usage, with the tool's name on this platform.
FixedText<640> usage(std::string_view tool) {
  FixedText<640> text;
  text.append("Usage: ").append(tool).append(" NAME PHONE [PROGRAM]\n");
  text.append("       ").append(tool).append(" -o OUT NAME PHONE [PROGRAM]\n");
  text.append("       ").append(tool).append(" --show [PROGRAM]\n");
  text.append(
      "\n"
      "Puts the board's NAME and dial-in PHONE into the bulletin's sign-off line that\n"
      "PROGRAM, a korvanel program for any platform, carries: in place, or into a new\n"
      "program OUT. PROGRAM is by default the korvanel program beside this tool.\n"
      "NAME is printable ASCII, 1 to 59 characters, without the \" BBS\" that the\n"
      "sign-off adds; PHONE reads (ddd) ddd-dddd.\n"
      "--show prints the sign-off line PROGRAM carries; --help shows this and\n"
      "--version the version, and nothing is read or written.\n");
  return text;
}

// The sign-off line is the name, " BBS " and the phone: a name that ends so would read
// "... BBS BBS" on the board.
bool ends_in_bbs(std::string_view name) {
  constexpr std::string_view Ending = " BBS";
  if (name.size() < Ending.size()) return false;
  const char* const end = name.data() + name.size() - Ending.size();
  for (std::size_t i = 0; i < Ending.size(); ++i) {
    if ((end[i] & ~0x20) != (Ending[i] & ~0x20)) return false;  // either case
  }
  return true;
}

std::string_view problem_text(SignOffProblem problem) {
  switch (problem) {
    case SignOffProblem::EmptyName:
      return "the board's name is empty";
    case SignOffProblem::NameNotPrintable:
      return "the board's name holds a character that is not printable ASCII";
    case SignOffProblem::NameTooLong:
      return "the board's name is longer than 59 characters";
    case SignOffProblem::PhoneNotOfForm:
      return "the phone number is not of the form (ddd) ddd-dddd";
    case SignOffProblem::None:
    case SignOffProblem::UnknownLayout:  // not a value's problem
      break;
  }
  return "";
}

std::string_view search_text(RecordSearch result) {
  switch (result) {
    case RecordSearch::NoRecord:
      return "holds no sign-off record: it is no korvanel program";
    case RecordSearch::TwoRecords:
      return "holds more than one sign-off record: which one the program reads cannot be told";
    case RecordSearch::UnknownVersion:
      return "holds a sign-off record of a version this tool does not know";
    case RecordSearch::Damaged:
      return "holds a damaged sign-off record";
    case RecordSearch::Found:
      break;
  }
  return "";
}

struct Arguments {
  Question question = Question::None;  // --help or --version: nothing else is done
  bool show = false;
  const char* out = nullptr;
  const char* values[3] = {};  // NAME PHONE [PROGRAM], or [PROGRAM] with --show
  std::size_t count = 0;
};

// Only these words are options, so that a board named "-=Dark Side=-" needs no "--".
std::optional<Arguments> parse(std::span<const char* const> args) {
  Arguments parsed;
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options && question_of(arg) != Question::None) {
      parsed.question = question_of(arg);
      return parsed;
    } else if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--show") {
      parsed.show = true;
    } else if (options && arg == "-o" && i + 1 < args.size() && !parsed.out) {
      parsed.out = args[++i];
    } else if ((options && arg == "-o") || parsed.count == 3) {
      return std::nullopt;
    } else {
      parsed.values[parsed.count++] = args[i];
    }
  }
  const bool fits =
      parsed.show ? parsed.count <= 1 && !parsed.out : parsed.count == 2 || parsed.count == 3;
  if (!fits) return std::nullopt;
  return parsed;
}

// "<tool>: <what>: <why>: <more>", without the empty ones, in pieces, so that no path is too
// long for the line.
int refuse(ToolPlatform& tool, std::string_view what, std::string_view why,
           std::string_view more = {}) {
  tool.complain(tool.tool_name());
  for (const std::string_view piece : {what, why, more}) {
    if (piece.empty()) continue;
    tool.complain(": ");
    tool.complain(piece);
  }
  tool.complain("\n");
  return 1;
}

// Refusals of the file itself, found by the inspection: each the whole reason.
constexpr Words<Cause> Refusals[] = {
    {NotPlainFile, NotRegularFile},
    {LinkedFile,
     "is a symbolic link, or one of several names of one file: brand the file it names, or write "
     "a copy with -o"},
    {ReadOnlyFile, "is read-only: clear its read-only attribute first"},
    {HiddenOrSystemFile, "is a hidden or system file"},
};

// What the replace was doing when it failed; the inspection's is "cannot look at it".
constexpr Words<FileOp> Steps[] = {
    {FileOp::PrepareDirectory, "cannot get its folder ready for a new file"},
    {FileOp::CreateTemporary, "cannot create a new file beside it"},
    {FileOp::WriteTemporary, "cannot write the new file"},
    {FileOp::KeepPermissions, "cannot give the new file the program's owner and permissions"},
    {FileOp::FlushTemporary, "cannot flush the new file"},
    {FileOp::CloseTemporary, "cannot close the new file"},
    {FileOp::VerifyTemporary, "the new file does not read back as written"},
    {FileOp::MoveTemporary, "cannot move the new file over it"},
    {FileOp::FlushDirectory, "is branded, but the move may not be on disk yet"},
};

// The causes every platform shares; the system's own words for the rest.
constexpr Words<Cause> SharedCauses[] = {
    {ShortWrite, "the disk is full"},
    {ProtectedDirectory, "the folder is append-only or immutable"},
    {ForeignLock, "another program holds it locked"},
};

int refuse(ToolPlatform& tool, std::string_view what, Fault fault) {
  if (fault.op == FileOp::InspectFile) {
    if (const char* const whole = words_for(Refusals, fault.cause)) {
      return refuse(tool, what, whole);
    }
  }
  const char* const step = words_for(Steps, fault.op);
  const char* const cause = words_for(SharedCauses, fault.cause);
  return refuse(tool, what, step ? step : "cannot look at it",
                cause ? std::string_view(cause) : tool.cause_text(fault.cause));
}

}  // namespace

int brand(ToolPlatform& tool) {
  const auto words = tool.arguments();
  if (!words) return refuse(tool, "", "the command line is too long");
  const std::span<const char* const> args = *words;
  if (args.empty()) {
    tool.print(usage(tool.tool_name()).view());
    return 0;
  }
  const auto parsed = parse(args);
  if (!parsed) {
    tool.complain(usage(tool.tool_name()).view());
    return 1;
  }
  if (parsed->question == Question::Usage) {
    tool.print(usage(tool.tool_name()).view());
    return 0;
  }
  if (parsed->question == Question::Version) {
    FixedText<40> line;
    tool.print(
        line.append(tool.tool_name()).append(" ").append(ReleaseVersion).append("\n").view());
    return 0;
  }
  const auto& values = parsed->values;

  // The values first: a wrong one is refused before any file is read.
  const SignOff wanted = parsed->show ? SignOff{} : SignOff{values[0], values[1]};
  if (!parsed->show) {
    if (const auto problem = sign_off_problem(wanted); problem != SignOffProblem::None) {
      return refuse(tool, "", problem_text(problem));
    }
    if (ends_in_bbs(wanted.name)) {
      return refuse(tool, "",
                    "the board's name ends in \" BBS\", which the sign-off adds after it: "
                    "give the name without it");
    }
  }
  const std::size_t program_at = parsed->show ? 0 : 2;
  const char* const program =
      parsed->count > program_at ? values[program_at] : tool.program_beside();
  if (program == nullptr) {
    return refuse(tool, "", "cannot tell which korvanel is beside this tool: name PROGRAM");
  }
  if (*program == '\0' || (parsed->out && *parsed->out == '\0')) {
    return refuse(tool, "", "a file's name is empty");
  }

  const char* const target = parsed->out ? parsed->out : program;
  if (const std::string_view refusal = parsed->show ? "" : tool.package_refusal(target);
      !refusal.empty()) {
    return refuse(tool, target, refusal);
  }

  const std::span<char> room = tool.image_room();
  std::size_t size = 0;
  if (const auto trouble = tool.read(program, room, size)) {
    return refuse(tool, program, trouble->what,
                  trouble->cause ? tool.cause_text(*trouble->cause) : std::string_view());
  }
  const std::span<char> image = room.first(size);
  const FoundRecord found = find_board_record(image);
  if (found.result != RecordSearch::Found) {
    return refuse(tool, program, search_text(found.result));
  }

  if (parsed->show) {
    const SignOff carried = sign_off_of(found.record);
    FixedText<BoardNameCapacity + 20> line;
    tool.print(line.append(carried.name).append(" BBS ").append(carried.phone).append("\n").view());
    return 0;
  }
  write_board_record(image, found.offset, wanted);
  auto fault = tool.inspect_program(target, program);
  if (!fault) fault = replace_file(tool.replace_steps(), target, {image.data(), image.size()});
  return fault ? refuse(tool, target, *fault) : 0;
}

}  // namespace korvanel
