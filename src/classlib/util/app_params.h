#pragma once
// The process's command line as named values: every switch ("-name" or "/name") becomes a
// named value whose value is the plain argument that follows it. Names compare without
// regard to case and keep their first spelling; values keep their case.
//
// AppParams() is built once (by the class library's start-up, or by the first call) and is
// only read afterwards; any thread may read it. It holds the password given on the command
// line: never write it to logs, crash details or error reports.

#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/object/list_of_values.h"

namespace zb {

struct TCommandLineSwitch {
  AnsiString Name;
  AnsiString Value;
  friend bool operator==(const TCommandLineSwitch&, const TCommandLineSwitch&) = default;
};

// Whether an argument is a switch: it begins with '-' or '/', except that an argument that
// begins with '/' and holds a further '/' is an absolute path, hence a value.
bool IsCommandLineSwitch(const AnsiString& argument);

// The switches of `arguments` (the program's own path excluded), in the order their names
// first appear. A plain argument sets the current switch's value (a later one replaces an
// earlier one) and is ignored when no switch is current; a repeated switch sets its value
// back to "" and leaves no switch current. A lone "-" adds a switch with an empty name, each
// time it appears.
std::vector<TCommandLineSwitch> ParseCommandLine(const std::vector<AnsiString>& arguments);

// The switches of `arguments` as a new list of named values (string values).
Ref<IzbListOfValues> CommandLineToValues(const std::vector<AnsiString>& arguments);

// Records the process's arguments (argv[0], the program, is not an argument). Call it first
// thing in main(); without it the arguments are read from /proc/self/cmdline.
void SetCommandLine(int argc, const char* const* argv);

// The shared list of the process's switches, built on the first call if start-up has not.
// Read-only: nothing may change it after it is built.
Ref<IzbListOfValues> AppParams();

// Start-up builds the list; shut-down releases it.
void InitAppParams();
void FiniAppParams();

}  // namespace zb
