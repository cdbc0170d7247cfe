// SPDX-License-Identifier: ISC
#include "brand.h"

#include "core/branding.h"
#include "core/command_line.h"
#include "core/fixed_text.h"
#include "core/replace.h"

namespace korvanel {

namespace {

static_assert(BoardNameCapacity == 59 && BoardPhoneForm == "(ddd) ddd-dddd",
              "the usage and the reasons below give the rule's terms");

// The usage, in pieces: a null one is the tool's name on this platform.
constexpr const char* Usage[] = {
    "Usage: ", nullptr, " [-o OUT] NAME PHONE [PROGRAM]\n       ", nullptr,
    " --show [PROGRAM]\n"
    "\n"
    "Puts the board's NAME and dial-in PHONE into the sign-off line of PROGRAM, a\n"
    "korvanel program for any platform, by default the one beside this tool. NAME\n"
    "is 1 to 59 printable ASCII characters, without the \" BBS\" that the sign-off\n"
    "adds; PHONE reads (ddd) ddd-dddd.\n"
    "\n"
    "  -o OUT                  write the branded copy to OUT, not to PROGRAM\n"
    "  --show                  print the sign-off line PROGRAM carries\n"
    "  --                      read what follows as values\n"
    "  --help, -h, -?, /?, /h  show the usage, and do nothing else\n"
    "  --version, -V           show the version, and do nothing else\n"
    "Windows and DOS take each in either case.\n"};

void print_usage(ToolPlatform& tool) {
  for (const char* const piece : Usage) tool.print(piece ? piece : tool.tool_name());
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
  // A usage error: the argument it names, if any, and what was wrong with it.
  const char* wrong_arg = "";
  const char* wrong = nullptr;
};

// C strings compared without their lengths: KVBRAND has little room for code.
bool same(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// Only these words are options, and words that start with "--", so that a board named
// "-=Dark Side=-" needs no "--". Not inlined: in brand() it would cost KVBRAND 96 bytes more.
[[gnu::noinline]] void parse(std::span<const char* const> args, Arguments& parsed) {
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const char* const arg = args[i];
    if (options && (parsed.question = question_of(arg)) != Question::None) {
      return;
    } else if (options && same(arg, "--")) {
      options = false;
    } else if (options && same(arg, "--show")) {
      parsed.show = true;
    } else if (options && same(arg, "-o")) {
      if (parsed.out) return void(parsed.wrong = "-o is given twice: give one OUT");
      if (i + 1 == args.size()) return void(parsed.wrong = "-o needs a file name after it");
      parsed.out = args[++i];
    } else if (options && arg[0] == '-' && arg[1] == '-') {
      parsed.wrong_arg = arg;
      return void(parsed.wrong = "not an option: a value that starts with -- goes after --");
    } else if (parsed.count == 3) {
      parsed.wrong_arg = arg;
      return void(parsed.wrong = "one argument too many");
    } else {
      parsed.values[parsed.count++] = arg;
    }
  }
  if (parsed.show && parsed.out) {
    parsed.wrong = "--show takes no -o";
  } else if (parsed.show && parsed.count > 1) {
    parsed.wrong_arg = parsed.values[1];
    parsed.wrong = "one argument too many";
  } else if (!parsed.show && parsed.count < 2) {
    parsed.wrong = "NAME and PHONE are needed";
  }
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
    print_usage(tool);
    return 0;
  }
  Arguments arguments;
  parse(args, arguments);
  const Arguments* const parsed = &arguments;
  if (parsed->wrong) {
    refuse(tool, parsed->wrong_arg, parsed->wrong);
    tool.complain("Try '");
    tool.complain(tool.tool_name());
    tool.complain(" --help' for more.\n");
    return 2;
  }
  if (parsed->question == Question::Usage) {
    print_usage(tool);
    return 0;
  }
  if (parsed->question == Question::Version) {
    tool.print(tool.tool_name());
    tool.print(VersionAnswer);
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
  if (!parsed->show) {
    // A doubt is said, and the file branded all the same.
    const PackageAnswer answer = tool.package_answer(target);
    if (!answer.words.empty()) {
      refuse(tool, target, answer.words);
      if (answer.refused) return 1;
    }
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
