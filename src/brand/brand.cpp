// SPDX-License-Identifier: ISC
#include "brand.h"

#include "core/branding.h"
#include "core/command_line.h"
#include "core/fixed_text.h"
#include "core/replace.h"

namespace korvanel {

namespace {

// Turns the command line into one of three outcomes: a printed answer, a shown sign-off line or a
// rewritten program file. Arguments are parsed and the values checked before the program is read
// whole into the room that ProgramFiles lends. The record is found in that image and overwritten
// there, and the image then goes to the platform's replace. Refusals pass through the two refuse
// functions, which build one line on standard error and return status 1. The word tables supply
// that line's phrases, looked up by operation and by cause.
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
    "  --                      read what follows as values, such as a NAME -X-\n"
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
    // Clearing bit 0x20 folds case: 'b' (0x62) and 'B' (0x42) both give 0x42. The space gives 0,
    // and no other printable character does, so the test relies on sign_off_problem having passed
    // the name first.
    if ((end[i] & ~0x20) != (Ending[i] & ~0x20)) return false;  // either case
  }
  return true;
}

// Why a value is refused: each of its problems.
constexpr Words<SignOffProblem> ValueProblems[] = {
    {SignOffProblem::EmptyName, "the board's name is empty"},
    {SignOffProblem::NameNotPrintable,
     "the board's name holds a character that is not printable ASCII"},
    {SignOffProblem::NameTooLong, "the board's name is longer than 59 characters"},
    {SignOffProblem::PhoneNotOfForm, "the phone number is not of the form (ddd) ddd-dddd"},
};

// What is wrong with the record a file holds, where it holds none that the tool can brand.
constexpr Words<RecordSearch> RecordProblems[] = {
    {RecordSearch::NoRecord, "holds no sign-off record: it is no korvanel program"},
    {RecordSearch::TwoRecords,
     "holds more than one sign-off record: which one the program reads cannot be told"},
    {RecordSearch::UnknownVersion, "holds a sign-off record of a version this tool does not know"},
    {RecordSearch::Damaged, "holds a damaged sign-off record"},
    // By its headers or, for a .COM, by its record, which ends it.
    {RecordSearch::CutShort, "is cut short: not whole"},
};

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

// An option's form: "--" and more, or "-" and a letter. Any other word is a value, so that a
// board named "-=Dark Side=-" needs no "--"; one named "-X-" goes after it.
bool option_like(const char* arg) {
  if (arg[0] != '-') return false;
  const char second = static_cast<char>(arg[1] | 0x20);
  return arg[1] == '-' || (second >= 'a' && second <= 'z');
}

// A question is answered wherever it stands before "--", whatever else is wrong; then the first
// usage error, if any, is the one named.
void parse(std::span<const char* const> args, Arguments& parsed) {
  for (const char* const arg : args) {
    if (same(arg, "--")) break;
    if ((parsed.question = question_of(arg)) != Question::None) return;
  }
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const char* const arg = args[i];
    if (options && same(arg, "--")) {
      options = false;
    } else if (options && same(arg, "--show")) {
      parsed.show = true;
    } else if (options && same(arg, "-o")) {
      if (parsed.out) return void(parsed.wrong = "-o is given twice: give one OUT");
      if (i + 1 == args.size()) return void(parsed.wrong = "-o needs a file name after it");
      parsed.out = args[++i];
    } else if (options && option_like(arg)) {
      parsed.wrong_arg = arg;
      return void(parsed.wrong = "not an option: a value that looks like one goes after --");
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

// "<tool>: <what>: <why>: <more>" on standard error, without the empty ones, in pieces, so that
// no path is too long for the line.
void say(ToolPlatform& tool, std::string_view what, std::string_view why,
         std::string_view more = {}) {
  tool.complain(tool.tool_name());
  for (const std::string_view piece : {what, why, more}) {
    if (piece.empty()) continue;
    tool.complain(": ");
    tool.complain(piece);
  }
  tool.complain("\n");
}

// The same, as the reason the tool changed nothing: exit status 1.
int refuse(ToolPlatform& tool, std::string_view what, std::string_view why,
           std::string_view more = {}) {
  say(tool, what, why, more);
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

// The usage or the version, on standard output.
int answer(ToolPlatform& tool, Question question) {
  if (question == Question::Usage) {
    print_usage(tool);
  } else {
    tool.print(tool.tool_name());
    tool.print(VersionAnswer);
  }
  return 0;
}

int usage_error(ToolPlatform& tool, const Arguments& arguments) {
  say(tool, arguments.wrong_arg, arguments.wrong);
  tool.complain("Try '");
  tool.complain(tool.tool_name());
  tool.complain(" --help' for more.\n");
  return 2;
}

// Why the sign-off's values are refused, before any file is read; null where they are not.
const char* refusal_of_values(const SignOff& wanted) {
  if (const auto problem = sign_off_problem(wanted); problem != SignOffProblem::None) {
    return words_for(ValueProblems, problem);
  }
  if (ends_in_bbs(wanted.name)) {
    return "the board's name ends in \" BBS\", which the sign-off adds after it: give the name "
           "without it";
  }
  return nullptr;
}

// The program read, and the file written: PROGRAM, or the one beside the tool, and OUT where it
// is given. Why they cannot be, or null.
struct Files {
  const char* program;
  const char* target;
};

const char* refusal_of_files(ToolPlatform& tool, const Arguments& arguments, Files& files) {
  const std::size_t program_at = arguments.show ? 0 : 2;
  files.program =
      arguments.count > program_at ? arguments.values[program_at] : tool.program_beside();
  if (files.program == nullptr) {
    return "cannot tell which korvanel is beside this tool: name PROGRAM";
  }
  files.target = arguments.out ? arguments.out : files.program;
  if (*files.program == '\0' || *files.target == '\0') return "a file's name is empty";
  return nullptr;
}

// A doubt of the package manager's is said, and the file branded all the same.
bool package_allows(ToolPlatform& tool, const char* target) {
  const PackageAnswer answer = tool.package_answer(target);
  if (!answer.words.empty()) say(tool, target, answer.words);
  return !answer.refused;
}

// The program's image, read into room of its size, and the sign-off record found in it.
struct Program {
  std::span<char> image;
  FoundRecord found;
};

// The target's turn first, where it is branded, so that this run reads what the last one wrote.
int read_program(ToolPlatform& tool, const Files& files, bool show, Program& program) {
  const char* path = files.target;
  const char* const waited = show ? nullptr : tool.wait_turn(path);
  const Trouble trouble =
      waited ? Trouble(ReadTrouble{waited}) : tool.read(path = files.program, program.image);
  if (trouble) {
    return refuse(tool, path, trouble->what,
                  trouble->cause ? tool.cause_text(*trouble->cause) : std::string_view());
  }
  program.found = find_board_record(program.image);
  if (program.found.result != RecordSearch::Found) {
    return refuse(tool, path, words_for(RecordProblems, program.found.result));
  }
  return 0;
}

int show(ToolPlatform& tool, const BoardRecord& record) {
  const SignOff carried = sign_off_of(record);
  FixedText<BoardNameCapacity + 20> line;
  tool.print(line.append(carried.name).append(" BBS ").append(carried.phone).append("\n").view());
  return 0;
}

// The new sign-off written into the image, which the platform's replace puts in place of the
// target once its inspection has passed it.
int brand_program(ToolPlatform& tool, const Files& files, Program& program, const SignOff& wanted) {
  write_board_record(program.image, program.found.offset, wanted);
  auto fault = tool.inspect_program(files.target);
  if (!fault) {
    fault = replace_file(tool.replace_steps(), files.target,
                         {program.image.data(), program.image.size()});
  }
  return fault ? refuse(tool, files.target, *fault) : 0;
}

}  // namespace

int brand(ToolPlatform& tool) {
  const auto words = tool.arguments();
  if (!words) return refuse(tool, "", "the command line is too long");
  Arguments arguments;
  parse(*words, arguments);
  if (arguments.question != Question::None) return answer(tool, arguments.question);
  if (arguments.wrong) return usage_error(tool, arguments);

  // The values first: a wrong one is refused before any file is read.
  const SignOff wanted =
      arguments.show ? SignOff{} : SignOff{arguments.values[0], arguments.values[1]};
  if (!arguments.show) {
    if (const char* const why = refusal_of_values(wanted)) return refuse(tool, "", why);
  }
  Files files;
  if (const char* const why = refusal_of_files(tool, arguments, files)) {
    return refuse(tool, "", why);
  }
  if (!arguments.show && !package_allows(tool, files.target)) return 1;

  Program program;
  if (const int status = read_program(tool, files, arguments.show, program)) return status;
  if (arguments.show) return show(tool, program.found.record);
  return brand_program(tool, files, program, wanted);
}

}  // namespace korvanel
