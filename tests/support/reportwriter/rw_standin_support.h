#pragma once
// What the tests and the report-writer stand-in (rw_standin) share: the script that steers
// the stand-in, its call log, the container MergeGroup answers, the tickets of its print
// jobs, and the look-up of the stand-ins a test process started.
//
// The stand-in reads the script file named by the environment variable QX_RW_STANDIN_SCRIPT
// (inherited from the test). One directive per line, blanks between words, "#" starts a
// comment line; <text> is the rest of the line with \r \n \t \\ and \xNN escapes:
//   log <file>                      every call is appended as one line (see RWLoggedCall)
//   spool <folder>                  print jobs become tickets there
//   accept-timeout <ms>             end when nobody connected in this time (default 60000)
//   connfile <how>                  rename (default): written whole under another name, then
//                                   renamed; flock: written under an exclusive lock;
//                                   locked: written and kept locked; never; symlink: the
//                                   name is a link to the real file; writable: mode 0666
//   connfile-delay <ms>             wait before writing the connection file
//   connfile-text <text>            the file's content instead of "{port}\r\n"
//   once <marker file> <directive>  the directive counts only for the first stand-in that
//                                   creates the marker file
//   result <call> <name> <type> <text>  a canned result (type int, byte, bool, text,
//                                   stream, null, empty, texts: an array of the texts
//                                   between "|")
//   error <call> <class> <text>     an error answer of that exception class
//   delay <call> <ms>               answer after a pause
//   close <call>                    close the session instead of answering
//   closed-after <call> <n>         an Is...FormClosed call answers false n times, then true
// Start-up directives (log, spool, accept-timeout, connfile...) are read once; the call
// directives again whenever the file changes.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qx::test {

inline constexpr const char* kRWStandinScriptVariable = "QX_RW_STANDIN_SCRIPT";
// The names the build installs the stand-in under, beside the test programs.
inline constexpr const char* kRWStandinNames[] = {"zbRWEngine.exe", "zbRWDesigner.exe",
                                                  "zbRWPreview.exe"};

std::string RWEscape(const std::string& raw);
std::string RWUnescape(const std::string& text);

// One directive: its words; the last one holds the rest of the line, unescaped, for the
// directives that end in <text>.
struct RWDirective {
  std::vector<std::string> words;
};
std::vector<RWDirective> ParseRWScript(const std::string& text);

// One line of the call log: "<pid>\t<call>{\t<name>:<type code>:<value>}".
// Values: integers in decimal, Booleans "true"/"false", texts escaped, streams as
// "stream:<hex>" (a stream holding a list of values as "values:{name=value;...}") and none
// as "nil", Null "null", Unassigned "", arrays "[a|b|...]"; parameters and listed values
// whose names contain "Password" or "Pwd" (any case) as "***". A SIGUSR1 the stand-in
// received is logged as the call "signal.SIGUSR1" without parameters.
struct RWLoggedParam {
  std::string name;
  int type = 0;
  std::string value;
};
struct RWLoggedCall {
  pid_t pid = 0;
  std::string method;
  std::vector<RWLoggedParam> params;
};
std::vector<RWLoggedCall> ReadRWLog(const std::string& file);
bool IsRWSecretName(const std::string& name);

// The bytes in upper-case hexadecimal, two digits each (how the call log shows stream data).
std::string RWHex(const std::string& bytes);

// MergeGroup's answer: "RWMG", a 32-bit count, then per result its 32-bit size and bytes
// (little-endian), in the order the results were added.
std::string MakeRWMergeContainer(const std::vector<std::string>& parts);
// False when the bytes are not such a container.
bool ParseRWMergeContainer(const std::string& bytes, std::vector<std::string>& parts);

// A print job's ticket: "<field>=<escaped value>" lines (the job's fields, then per grouped
// result "Result<n>.<field>" and "Result<n>.Data" as hex).
std::vector<std::pair<std::string, std::string>> ReadRWTicket(const std::string& file);

// The running processes started with "/owner <ownerID>" on their command line.
std::vector<pid_t> RWStandinsOfOwner(const std::string& ownerID);
// Children of this process named "zbRW..." that ended and were not reaped (zombies).
std::vector<pid_t> RWStandinZombies();

}  // namespace qx::test
