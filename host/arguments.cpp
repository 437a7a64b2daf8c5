/*
 * Turns the command line into an Options record or a one-line error, and holds the help text.
 * ParseArguments walks argv once from left to right: the first operand is looked up in the command
 * table and later ones are collected, while options are split by OptionName and their numbers
 * checked by ParseCount or ParseSeconds. The command found so far decides which options are known,
 * so "ls -l" is accepted and "-l ls" is not. What depends on the whole line, such as the number of
 * operands, is tested after the walk.
 */
#include "host/arguments.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace lumenhall {
namespace host {

namespace {

// Upper limit of both --wait and --timeout. The error messages and the help text spell out 3600
// themselves, so a change here has to be made there too.
constexpr double kMaxWaitSeconds = 3600;
// Below the module's own wait a --timeout would only shorten it, which it is not for.
constexpr double kMinBrowseTimeoutSeconds = 1;

// One row of the command table. Both operand limits are inclusive and do not count the command's
// own name: with 1 and 2, get takes PATH alone or PATH and DEST.
struct CommandName {
  const char* name;
  Command command;
  size_t minOperands;
  size_t maxOperands;
};

// A Command value without a row here cannot be reached from the command line. The order of the
// rows has no effect as long as their names differ.
constexpr CommandName kCommands[] = {
    {"ls", Command::kLs, 0, 1},   {"tree", Command::kTree, 0, 1}, {"info", Command::kInfo, 1, 1},
    {"cat", Command::kCat, 1, 1}, {"get", Command::kGet, 1, 2},   {"watch", Command::kWatch, 0, 0},
    {"mount", Command::kMount, 1, 1},
    {"servers", Command::kServers, 0, 0}, {"url", Command::kUrl, 1, 1},
    {"play", Command::kPlay, 1, 1},       {"m3u", Command::kM3u, 1, 1},
};

// Accepts a whole decimal number from 0 to maximum, both included, and writes *value only on
// success.
bool ParseCount(const std::string& text, int64_t maximum, int64_t* value) {
  // strtoll skips leading spaces and takes a sign, so the first character must be a digit: "+5",
  // "-5" and " 5" are refused here.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  // strtoll sets errno on overflow but does not clear it on success, so an error left by an
  // earlier call would refuse a good number.
  errno = 0;
  char* end = nullptr;
  long long parsed = std::strtoll(text.c_str(), &end, 10);
  // With a maximum of INT64_MAX the range test cannot see an overflow: 9223372036854775808 comes
  // back clamped to 9223372036854775807, and only errno tells. The test of *end refuses trailing
  // text, as in "12k".
  if (errno != 0 || *end != 0 || parsed < 0 || parsed > maximum) return false;
  *value = parsed;
  return true;
}

// Seconds from 0 to kMaxWaitSeconds, in decimal ("2", "0.5", ".5").
bool ParseSeconds(const std::string& text, double* value) {
  // Keeps out forms that strtod accepts by itself: leading spaces, signs, and the words "inf" and
  // "nan".
  if (text.empty() || ((text[0] < '0' || text[0] > '9') && text[0] != '.')) return false;
  errno = 0;
  char* end = nullptr;
  double parsed = std::strtod(text.c_str(), &end);
  // A lone "." passes the first test, but strtod converts nothing and leaves end on the dot, so
  // the test of *end refuses it.
  if (errno != 0 || *end != 0 || !std::isfinite(parsed) || parsed < 0 || parsed > kMaxWaitSeconds) {
    return false;
  }
  *value = parsed;
  return true;
}

// Splits "--name=value" into name and value; *hasValue tells whether "=" was there.
std::string OptionName(const std::string& argument, std::string* value, bool* hasValue) {
  // The first "=" is the one that splits, so a value may hold more of them: "--module=a=b" gives
  // the name "--module" and the value "a=b".
  size_t equals = argument.find('=');
  *hasValue = argument.rfind("--", 0) == 0 && equals != std::string::npos;
  // *value is left alone here, and the caller decides whether the next argument supplies it. A
  // single-dash argument such as "-l=x" also comes back whole, and so matches no option.
  if (!*hasValue) return argument;
  *value = argument.substr(equals + 1);
  return argument.substr(0, equals);
}

}  // namespace

// Writes into options while it walks, so after a false return some fields may already be changed.
// Where a single-valued option is repeated, the last one counts.
bool ParseArguments(int argc, const char* const* argv, Options* options, std::string* error) {
  const CommandName* command = nullptr;
  bool operandsOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    // An empty argument and a lone "-" count as operands. After "--" everything does, yet the
    // first operand is still the command: "-- ls -l" lists the path "-l".
    if (operandsOnly || argument.empty() || argument[0] != '-' || argument == "-") {
      if (command == nullptr) {
        for (const CommandName& candidate : kCommands) {
          if (argument == candidate.name) command = &candidate;
        }
        if (command == nullptr) {
          *error = "unknown command '" + argument + "'";
          return false;
        }
        // From here on the options that belong to this command are recognised; before it
        // options->command is kNone, and only the general ones are.
        options->command = command->command;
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
      // Returns at once, so neither the rest of the line nor the checks after the loop apply, and
      // no command is needed. What stood before it has already had to pass.
      return true;
    }
    // After ls, -h asks for sizes people read; anywhere else it asks for help.
    if (argument == "--help" || (argument == "-h" && options->command != Command::kLs)) {
      options->help = true;
      return true;
    }
    std::string value;
    bool hasValue = false;
    std::string name = OptionName(argument, &value, &hasValue);
    // An option with a value has to be named here as well as in the chain below. The list ignores
    // the command, so "ls --depth 3" first takes the 3 and is then refused as unknown for ls.
    bool takesValue = name == "--module" || name == "--wait" || name == "--timeout" ||
                      name == "--depth" || name == "--offset" || name == "--length" ||
                      name == "--server";
    // "--wait=" counts as having a value, an empty one, so it does not swallow the next argument;
    // the option's own check refuses it.
    if (takesValue && !hasValue) {
      if (i + 1 >= argc) {
        *error = "option " + name + " needs a value";
        return false;
      }
      // The next argument is taken as it stands, even with a leading dash: "--module --help" sets
      // the path to "--help" and shows no help.
      value = argv[++i];
    } else if (!takesValue && hasValue) {
      *error = "option " + name + " takes no value";
      return false;
    }
    Command current = options->command;
    bool known = true;
    int64_t count = 0;
    if (name == "--module") {
      if (value.empty()) {
        *error = "--module needs a path";
        return false;
      }
      options->modulePath = value;
    } else if (name == "--wait") {
      if (!ParseSeconds(value, &options->waitSeconds)) {
        *error = "--wait needs a number of seconds from 0 to 3600, not '" + value + "'";
        return false;
      }
    } else if (name == "--timeout") {
      // ParseSeconds allows anything from 0, so 0.5 is stored first and then refused by the second
      // test. The 0 that means the module's own wait can therefore only come from the default.
      if (!ParseSeconds(value, &options->browseTimeoutSeconds) ||
          options->browseTimeoutSeconds < kMinBrowseTimeoutSeconds) {
        *error = "--timeout needs a number of seconds from 1 to 3600, not '" + value + "'";
        return false;
      }
    } else if (name == "--server") {
      if (value.empty()) {
        *error = "--server needs a description URL";
        return false;
      }
      // Each --server adds to the list, in the order given and with duplicates kept.
      options->servers.push_back(value);
    } else if (name == "-h" && current == Command::kLs) {
      options->humanSizes = true;
    } else if ((name == "--no-clobber" || name == "--continue") && current == Command::kGet) {
      (name == "--no-clobber" ? options->noClobber : options->resume) = true;
    } else if (name == "--verbose" || name == "-v") {
      options->verbose = true;
    } else if (name == "-l" && current == Command::kLs) {
      options->longListing = true;
    } else if (name == "--depth" && current == Command::kTree) {
      if (!ParseCount(value, 1000, &count)) {
        *error = "--depth needs a whole number from 0 to 1000, not '" + value + "'";
        return false;
      }
      // The limit of 1000 makes the cast to int lossless, and as ParseCount yields no negative
      // number, the default of -1 stays distinct from a given depth of 0.
      options->depth = static_cast<int>(count);
    } else if ((name == "--offset" || name == "--length") && current == Command::kCat) {
      if (!ParseCount(value, INT64_MAX, &count)) {
        *error = name + " needs a whole number of bytes, not '" + value + "'";
        return false;
      }
      (name == "--offset" ? options->offset : options->length) = count;
    } else {
      known = false;
    }
    if (!known) {
      *error = command == nullptr ? "unknown option '" + name + "'"
                                  : "unknown option '" + name + "' for " + command->name;
      return false;
    }
  }
  // Tested after the loop so that the order of the two options does not matter.
  if (options->noClobber && options->resume) {
    *error = "get takes --no-clobber or --continue, not both";
    return false;
  }
  // Has to come before the operand count, which reads the limits through command.
  if (command == nullptr) {
    *error = "no command given";
    return false;
  }
  size_t operands = options->operands.size();
  // For example, "cat" without a path has 0 operands where 1 is the least, and "get a b c" has 3
  // where 2 is the most.
  if (operands < command->minOperands || operands > command->maxOperands) {
    *error = std::string("wrong number of arguments for ") + command->name;
    return false;
  }
  return true;
}

// The text is a string literal, so the pointer stays valid for the whole run and must not be
// freed.
const char* UsageText() {
  // The delimiter "usage" is needed because the text itself holds a closing parenthesis followed
  // by a quote, in the mpv example, which would end a plain raw string there. Defaults such as the
  // 4 seconds of --wait are repeated by hand from Options.
  return R"usage(Usage: lumenhall [--module PATH] [--wait SECONDS] [--timeout SECONDS]
                 [--server URL]... [--verbose] COMMAND [ARGUMENTS]

Shows the media servers of the network as one volume, "Lumenhall Network": one
folder per server, the servers' containers as folders, their items as files.

Commands:
  ls [-l] [-h] [PATH]     the entries of a folder, one a line, sorted by name;
                          folders end in "/". -l puts size, MIME type and UPnP
                          class before the name, separated by tabs ("-": none);
                          -h writes sizes as people read them ("1.5 MiB").
                          A folder the server failed to list is a failure, with
                          the server's reason; an empty folder lists nothing.
  tree [PATH] [--depth N] the folders and items below PATH (N levels; without
                          --depth at most 64), at most 100000 folders in all.
                          A folder the server failed to list is reported, the
                          rest still shown, and the exit status is 1.
  info PATH               the entry's properties, one "name: value" line each,
                          in identifier order: url, mime, title, creator, size,
                          class.
  cat PATH [--offset N] [--length N]
                          the item's bytes on standard output, from byte N on,
                          at most --length bytes; an offset at or past the
                          end gives nothing.
  get [--no-clobber | --continue] PATH [DEST]
                          downloads the item to DEST, a file or a folder (by
                          default the current one); in a folder the file takes
                          the entry's name, with the extension of its URL when
                          the name lacks it. On a terminal a progress bar shows
                          size, rate and time left. The file appears only once
                          it is complete; a DEST that exists and is no regular
                          file (a device, a FIFO, a link to one) is refused.
                          --no-clobber leaves an existing DEST alone (exit 0).
                          --continue keeps what arrived in DEST.part and, run
                          again, asks only for the rest.
                          cat and get fail when the content ends short of the
                          item's size or runs past it, naming the cause.
  url PATH                the item's resource URL (for a player of your own:
                          mpv "$(lumenhall url PATH)").
  play PATH               runs $PLAYER (else the first of mpv, ffplay, vlc on
                          the PATH) with the item's URL as its one argument.
  m3u FOLDER              an extended M3U playlist of the folder's items (title
                          and URL of each) on standard output.
  servers                 each media server: its folder name, UDN and the
                          address of its description, one a line, by name.
  watch                   prints "arrived: NAME" and "left: NAME" as servers
                          come and go (those found at the start arrive first),
                          until interrupted (Ctrl-C).
  mount DIR               the volume as a read-only file system on the folder
                          DIR, for players, file managers and cp: names as ls
                          shows them, items with the extension of their URL or
                          MIME type. Folders follow the servers' changes and
                          the server list its arrivals and departures; reading
                          from a server that left fails (EIO). Runs until
                          Ctrl-C, SIGTERM or 'fusermount3 -u DIR'. Linux only.

Options:
  --module PATH           the module to load (default, from this program's own
                          place: ../plugin/liblumenhall.so, else
                          ../lib/lumenhall/liblumenhall.so, else
                          liblumenhall.so next to it; lumenhall.dll for
                          lumenhall.exe).
  --wait SECONDS          time for discovery before the server list is read
                          (default 4; watch does not wait).
  --timeout SECONDS       how long the module waits for a server's answer to a
                          folder listing (Browse), from 1 to 3600 (default:
                          the module's own, 30), for servers that index first.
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

Paths start at "/", the volume root; each component is an entry name as ls
shows it. In names, "%" is written "%25", "/" is "%2F" and control characters
(with the bidirectional ones, U+202A to U+202E and U+2066 to U+2069) are "%XX"
(two hex digits, one escape per byte); an empty name is "~"; in a path, any
"%XX" stands for that byte. Entries whose names occur more than once in one
folder are told apart by a suffix "~N": NAME~1, NAME~2, ... numbered in the
order of their resource URL, UPnP class, MIME type, size and creator (and,
where all of these are equal, in the order the folder lists them); a number
that another entry's name already takes is skipped. Servers of one name are
numbered in the order of their UDN.

When no media server answered, every command but watch says so, with the
network interfaces it could use, and exits with status 1.

Environment: LUMENHALL_TRACE names the file the module writes its diagnostics
to (kept, lines appended); without it the program gives the module a private
file of its own that is gone when the program ends.

Exit status: 0 success, 1 failure (the message names the path that failed),
2 wrong usage, 130 interrupted (Ctrl-C, SIGTERM, SIGHUP) in every command.
)usage";
}

}  // namespace host
}  // namespace lumenhall
