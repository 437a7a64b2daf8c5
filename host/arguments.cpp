/*
 * Turns the program's argument list into an Options record and builds the text that help prints.
 * One pass runs from left to right: the first word that is not an option picks the Command, and
 * later ones become its operands. An option is tried against the program's own names first and
 * then against the table of the command found so far, so a command's own option has to follow its
 * name. A failure returns false with a message in *error, and *options may by then hold what
 * earlier arguments set. The usage text draws on the same Commands() table as the parser.
 */
#include "host/arguments.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/server_urls.h"
#include "lumenhall/channel.h"

namespace lumenhall {
namespace host {

namespace {

// The error message of --wait in SetProgramOption spells this limit out as 3600, so the two have
// to change together.
constexpr double kMaxWaitSeconds = 3600;

// The options of the program as a whole, given before or after the command's name.
constexpr const char* kValueOptions[] = {"--module", "--wait", "--timeout", "--server"};

// Seconds from 0 to kMaxWaitSeconds, in decimal ("2", "0.5", ".5").
bool ParseSeconds(const std::string& text, double* value) {
  // strtod by itself would skip leading blanks and take signs, "inf" and "nan"; requiring a digit
  // or a point first keeps these out.
  if (text.empty() || ((text[0] < '0' || text[0] > '9') && text[0] != '.')) return false;
  errno = 0;
  char* end = nullptr;
  double parsed = std::strtod(text.c_str(), &end);
  // The whole text must be used up: "2s" stops at the "s", and for a lone "." strtod converts
  // nothing and leaves end at the point, so both are refused. *value is written only on success.
  if (errno != 0 || *end != 0 || !std::isfinite(parsed) || parsed < 0 || parsed > kMaxWaitSeconds) {
    return false;
  }
  *value = parsed;
  return true;
}

// The listing time limit in whole milliseconds that "--timeout SECONDS" names: decimal seconds
// with at most three decimals, within the module's limits (lumenhall/channel.h). False for
// anything else, so that the module never falls back to its own limit behind the user's back.
bool ParseTimeout(const std::string& text, uint32_t* milliseconds) {
  const size_t point = text.find('.');
  // Without a point, find gives npos and substr takes the whole text. A point must have decimals
  // after it, so "2." is refused, while the digits before it may be left out.
  const std::string whole = text.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  if ((whole.empty() && fraction.empty()) || fraction.size() > 3 ||
      (point != std::string::npos && fraction.empty())) {
    return false;
  }
  int64_t seconds = 0;
  int64_t thousandths = 0;
  // The whole seconds are bounded before they are multiplied, so the product below cannot
  // overflow.
  if (!whole.empty() && !ParseCount(whole, kMaxBrowseAnswerWaitMs / 1000, &seconds)) return false;
  // Zeros are added on the right because the digits are decimal places: for "2.05", "05" becomes
  // "050", which is 50 thousandths and not 5, and the total is 2050 ms. A second point, as in
  // "1.2.3", stays in the fraction and ParseCount refuses it.
  if (!fraction.empty() &&
      !ParseCount(fraction + std::string(3 - fraction.size(), '0'), 999, &thousandths)) {
    return false;
  }
  const int64_t total = seconds * 1000 + thousandths;
  // Checked on the sum, since a fraction can carry the largest allowed whole second past the
  // maximum, and since the minimum applies to both parts together.
  if (total < kMinBrowseAnswerWaitMs || total > kMaxBrowseAnswerWaitMs) return false;
  *milliseconds = static_cast<uint32_t>(total);
  return true;
}

// Splits "--name=value" into name and value; *hasValue tells whether "=" was there.
std::string OptionName(const std::string& argument, std::string* value, bool* hasValue) {
  // The first "=" splits, so later ones stay in the value: "--server=URL?a=b" gives the value
  // "URL?a=b". An argument with a single dash is not split and comes back whole, with *value left
  // as it was.
  size_t equals = argument.find('=');
  *hasValue = argument.rfind("--", 0) == 0 && equals != std::string::npos;
  if (!*hasValue) return argument;
  *value = argument.substr(equals + 1);
  return argument.substr(0, equals);
}

const Command* FindCommand(const std::string& name) {
  for (const Command* command : Commands()) {
    if (name == command->name) return command;
  }
  return nullptr;
}

// The command's own option of that name; null when it has none (or there is no command yet).
const CommandOption* FindOption(const Command* command, const std::string& name) {
  // ParseArguments calls this before a command is known, both for -h and for options placed ahead
  // of the command's name.
  if (command == nullptr) return nullptr;
  for (const CommandOption& option : command->options) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// Whether an option of that name takes a value, whichever command it belongs to: so that a
// command's option given elsewhere is refused as one, with its value.
bool TakesValue(const std::string& name) {
  // These names must match the branches of SetProgramOption that read a value. --verbose and -v
  // are not among them, so "--verbose=1" is refused before it gets there.
  for (const char* option : kValueOptions) {
    if (name == option) return true;
  }
  for (const Command* command : Commands()) {
    const CommandOption* option = FindOption(command, name);
    // A set function marks an option that takes a value; a flag has none. As the name is looked up
    // across the commands, it must not be a flag in one and take a value in another, or the flag
    // would demand a value too.
    if (option != nullptr && option->set != nullptr) return true;
  }
  return false;
}

// What became of an option given to SetProgramOption.
enum class OptionSet { kDone, kBadValue, kNotOurs };

// Sets one of the program's own options: kNotOurs when name is none of them, kBadValue with
// the message in *error.
OptionSet SetProgramOption(const std::string& name, const std::string& value, Options* options,
                           std::string* error) {
  if (name == "--module") {
    if (value.empty()) {
      *error = "--module needs a path";
      return OptionSet::kBadValue;
    }
    options->modulePath = value;
  } else if (name == "--wait") {
    if (!ParseSeconds(value, &options->waitSeconds)) {
      *error = "--wait needs a number of seconds from 0 to 3600, not '" + value + "'";
      return OptionSet::kBadValue;
    }
  } else if (name == "--timeout") {
    if (!ParseTimeout(value, &options->browseTimeoutMs)) {
      *error = "--timeout needs a number of seconds from " +
               std::to_string(kMinBrowseAnswerWaitMs / 1000) + " to " +
               std::to_string(kMaxBrowseAnswerWaitMs / 1000) + " (at most three decimals), not '" +
               value + "'";
      return OptionSet::kBadValue;
    }
  } else if (name == "--server") {
    std::string why;
    if (value.empty()) {
      *error = "--server needs a description URL";
      return OptionSet::kBadValue;
    }
    // The check runs while the arguments are parsed, so a bad URL is a usage error with its reason
    // and does not reach options->servers. Repeated --server options add up in the order given,
    // whereas a repeated --module, --wait or --timeout replaces the earlier one.
    if (!CheckServerUrl(value, &why)) {
      *error = "--server " + value + ": " + why;
      return OptionSet::kBadValue;
    }
    options->servers.push_back(value);
  } else if (name == "--verbose" || name == "-v") {
    options->verbose = true;
  } else {
    // Not an error yet: the caller goes on to look in the command's own table.
    return OptionSet::kNotOurs;
  }
  return OptionSet::kDone;
}

}  // namespace

bool ParseCount(const std::string& text, int64_t maximum, int64_t* value) {
  // strtoll would accept leading blanks and a sign; a digit must come first, so "+5", "-1" and "
  // 5" are refused.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  long long parsed = std::strtoll(text.c_str(), &end, 10);
  // On overflow strtoll returns the largest value and sets errno, which is why errno is cleared
  // beforehand; with a maximum that large, the comparison alone would not notice.
  if (errno != 0 || *end != 0 || parsed < 0 || parsed > maximum) return false;
  *value = parsed;
  return true;
}

bool ParseArguments(int argc, const char* const* argv, Options* options, std::string* error) {
  const Command* command = nullptr;
  bool operandsOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    // A lone "-" and an empty argument count as words, not options. After "--" this holds for all
    // that follows, though the first such word still names the command if none was given: "-- ls
    // -x" runs ls with the operand "-x".
    if (operandsOnly || argument.empty() || argument[0] != '-' || argument == "-") {
      // Only the word help can have set this, as --help and -h return at once. The topic ends the
      // parse, so what follows it is not looked at.
      if (options->help) {
        // help COMMAND: what that command takes.
        options->helpTopic = FindCommand(argument);
        if (options->helpTopic == nullptr) {
          *error = "no command '" + argument + "' to help with";
          return false;
        }
        return true;
      }
      // The word help is special only in the command's place: in "ls help" it is an operand.
      if (command == nullptr && argument == "help") {
        options->help = true;
        continue;
      }
      if (command == nullptr) {
        command = FindCommand(argument);
        if (command == nullptr) {
          *error = "unknown command '" + argument + "'";
          return false;
        }
        options->command = command;
      } else {
        options->operands.push_back(argument);
      }
      continue;
    }
    if (argument == "--") {
      operandsOnly = true;
      continue;
    }
    if (argument == "--version") {
      options->version = true;
      return true;
    }
    // -h asks for help, but for a command that has an -h of its own (ls: sizes people read).
    if (argument == "--help" || (argument == "-h" && FindOption(command, "-h") == nullptr)) {
      options->help = true;
      return true;
    }
    std::string value;
    bool hasValue = false;
    std::string name = OptionName(argument, &value, &hasValue);
    bool takesValue = TakesValue(name);
    // The next argument is taken as the value even when it starts with "-": "--wait --verbose"
    // hands "--verbose" to ParseSeconds, which refuses it. The extra step of i keeps the value
    // from being read again as a word.
    if (takesValue && !hasValue) {
      if (i + 1 >= argc) {
        *error = "option " + name + " needs a value";
        return false;
      }
      value = argv[++i];
    } else if (!takesValue && hasValue) {
      *error = "option " + name + " takes no value";
      return false;
    }
    OptionSet set = SetProgramOption(name, value, options, error);
    if (set == OptionSet::kBadValue) return false;
    if (set == OptionSet::kNotOurs) {
      // With no command yet this finds nothing, so "-l ls" fails with "unknown option '-l'",
      // without naming a command.
      const CommandOption* option = FindOption(command, name);
      if (option == nullptr) {
        *error = command == nullptr ? "unknown option '" + name + "'"
                                    : "unknown option '" + name + "' for " + command->name;
        return false;
      }
      // A table entry needs either flag, a pointer to a bool member of Options, or set; an entry
      // without a flag has its set called unchecked. The value was matched to the option's kind
      // above, so a flag arrives here without one.
      if (option->flag != nullptr) {
        options->*option->flag = true;
      } else if (!option->set(value, options, error)) {
        return false;
      }
    }
  }
  // Reached when help was the last word; it must come before the test for a missing command, which
  // would otherwise refuse plain "help".
  if (options->help) return true;
  if (command == nullptr) {
    *error = "no command given";
    return false;
  }
  // Runs after the whole line is read, so a command can judge its options together whatever their
  // order. It comes before the operand count, so its message wins when both are wrong.
  if (command->check != nullptr && !command->check(*options, error)) return false;
  size_t operands = options->operands.size();
  if (operands < command->minOperands || operands > command->maxOperands) {
    *error = std::string("wrong number of arguments for ") + command->name;
    return false;
  }
  return true;
}

std::string UsageText(const Command* topic) {
  // With a topic, only that command's usage is printed, with a pointer to the full text.
  if (topic != nullptr) {
    return std::string("Usage: lumenhall [OPTIONS] ") + topic->name + " ...\n\nCommand:\n" +
           topic->usage +
           "\nThe program's options, paths, names and exit statuses: lumenhall --help.\n";
  }
  std::string text = R"usage(Usage: lumenhall [--module PATH] [--wait SECONDS] [--timeout SECONDS]
                 [--server URL]... [--verbose] COMMAND [ARGUMENTS]

Shows the media servers of the network as one volume, "Lumenhall Network": one
folder per server, the servers' containers as folders, their items as files.

Commands:
)usage";
  // The usages are joined as they stand, in the order of Commands(), so each has to bring its own
  // indentation and final line break to fit the list.
  for (const Command* command : Commands()) text += command->usage;
  text += R"usage(  help [COMMAND]          this text, or only what COMMAND takes.
)usage";
  return text + R"usage(
Options:
  --module PATH           the module to load (default, from this program's own
                          place: ../plugin/liblumenhall.so, else
                          ../lib/lumenhall/liblumenhall.so, else
                          liblumenhall.so next to it; lumenhall.dll for
                          lumenhall.exe).
  --wait SECONDS          the longest time discovery may take (default 4): a
                          command goes on as soon as the server its path names
                          is there; one that works on the whole server list
                          (a path of /, servers, mount) once the search is
                          over (a second) and no new server answered for a
                          moment; watch prints the servers found at the start
                          then.
  --timeout SECONDS       how long the module may take for a folder's listing,
                          every page of it, from 1 to 600 (default 120, longer
                          than the module's own 30, for servers that index
                          first or page slowly; mount: the module's 30). A
                          listing cut short by it is a failure that says so;
                          ls shows what came in time. One that takes 5 s or
                          more says so while it waits.
  --server URL            also read the media server whose description is at
                          URL (http only; repeatable), for networks where
                          multicast does not reach it. The module reads the
                          list from LUMENHALL_SERVERS too (spaces or commas).
  -v, --verbose           the module's diagnostics (refused servers, failed
                          listings and streams) on standard error, as
                          "lumenhall: trace: ..." lines.
  -h, --help              this text.
  --version               the program's version.
  --                      ends the options: what follows are paths, even
                          when they start with "-".

Names: a path starts at "/", the volume root; each component is an entry's
name as ls shows it. In a name, "/" is written "%2F", a "%" that two hex
digits follow "%25" (any other "%" stands as it is), and control characters
are "%XX", one escape per byte: C0 and DEL, C1 (NEL, CSI, ...), the line and
paragraph separators U+2028 and U+2029, and the bidirectional U+202A to U+202E
and U+2066 to U+2069; an empty name is "~". In a path any "%XX" (either case)
stands for that byte. Entries whose names occur more than once in one
folder are told apart by a suffix "~N": NAME~1, NAME~2, ... numbered in the
order of their resource URL, UPnP class, MIME type, size and creator (and,
where all of these are equal, in the order the server lists them); a number
that another entry's name already takes is skipped. Servers of one name are
numbered in the order of their UDN.

File names, as get saves items and the mount shows them: the name as ls shows
it, "." and ".." as "%2E" and "%2E%2E", and for an item the extension of its
MIME type where the name lacks it (the URL's, where that is one of the type's;
for an unknown type the URL's media suffix). lumenhall.exe also writes what
Windows cannot hold as "%XX": \ : * ? " < > |, a final "." or " ", the first
letter of a device's name (CON, NUL.txt, COM1, ...). Every command takes these
file names as well: a name that get saved or the mount shows reads back.

When no media server answered, every command but watch says so, with the
network interfaces it could use, and exits with status 1.

Environment: LUMENHALL_TRACE names the file the module writes its diagnostics
to (kept, lines appended): a regular file that you may write, never a link or a
FIFO, or the program refuses to run, as it reads the causes of failures there.
Without it the program gives the module a private file of its own that is gone
when the program ends.

Exit status: 0 success, 1 failure (the message names the path that failed),
2 wrong usage, 130 interrupted (Ctrl-C, SIGTERM, SIGHUP) in every command.
)usage";
}

}  // namespace host
}  // namespace lumenhall
