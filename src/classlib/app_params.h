#pragma once
// The process's command line as named values: every switch ("-name" or "/name") becomes a
// named value whose value is the plain argument that follows it. Names compare without
// regard to case and keep their first spelling; values keep their case.
//
// AppParams() is built once (by the class library's start-up, or by the first call) and is
// only read afterwards; any thread may read it. It holds the password given on the command
// line: never write it to logs, crash details or error reports.

#include <cstdint>
#include <mutex>
#include <vector>

#include "classlib/ansi_text.h"
#include "classlib/interface.h"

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

// The process's command line as named values. Read-only once built; each access takes the
// list's own lock.
class IzbCommandLine : public virtual IInterface {
 public:
  ZB_IID("{6C0F3B55-2E7B-4C0B-9A39-7D3E5C4B8A11}");
  virtual bool ValueExists(const AnsiString& name) = 0;
  // Raises "Item \"<name>\" does not exist" for a missing name.
  virtual AnsiString GetValue(const AnsiString& name) = 0;
  virtual int32_t GetCount() = 0;
  virtual TCommandLineSwitch GetItem(int32_t index) = 0;
};

class TzbCommandLine : public TInterfacedObject, public virtual IzbCommandLine {
  ZB_INTERFACES(TInterfacedObject, IzbCommandLine)
 public:
  static Ref<TzbCommandLine> Create(const std::vector<AnsiString>& arguments);

  bool ValueExists(const AnsiString& name) override;
  AnsiString GetValue(const AnsiString& name) override;
  int32_t GetCount() override;
  TCommandLineSwitch GetItem(int32_t index) override;

 protected:
  template <class T>
  friend Ref<T> Construct();
  TzbCommandLine() = default;

 private:
  int32_t IndexOf(const AnsiString& name) const;
  std::mutex lock_;
  std::vector<TCommandLineSwitch> items_;
};

// Records the process's arguments (argv[0], the program, is not an argument). Call it first
// thing in main(); without it the arguments are read from /proc/self/cmdline.
void SetCommandLine(int argc, const char* const* argv);

// The shared list of the process's switches, built on the first call if start-up has not.
Ref<IzbCommandLine> AppParams();

// Start-up builds the list; shut-down releases it.
void InitAppParams();
void FiniAppParams();

}  // namespace zb
