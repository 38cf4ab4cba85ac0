/*
 * Builds the shared list of command-line switches. The arguments come from SetCommandLine or, if
 * none were recorded when the list is first needed, from /proc/self/cmdline; AppParams parses them
 * once and hands out the same list until FiniAppParams releases it. One lock covers recording,
 * building and release. Arguments recorded after the list is built do not change it.
 */
#include "classlib/util/app_params.h"

#include <mutex>

#include "platform/registry_store.h"

namespace zb {
namespace {

struct ProcessCommandLine {
  std::mutex lock;
  bool recorded = false;
  std::vector<AnsiString> arguments;
  Ref<IzbListOfValues> params;
};

// Never deleted, so the lock stays usable for calls made during static destruction.
ProcessCommandLine& Process() {
  static ProcessCommandLine* process = new ProcessCommandLine;  // lives until exit
  return *process;
}

// Arguments are separated by NUL bytes, and empty ones are kept: "prog", "-a", "" gives "-a" and
// "".
std::vector<AnsiString> ReadProcCmdline() {
  std::string all;
  platform::ReadWholeFile("/proc/self/cmdline", all);
  std::vector<AnsiString> args;
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find('\0', pos);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(pos, end - pos));
    pos = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());  // the program itself
  return args;
}

}  // namespace

bool IsCommandLineSwitch(const AnsiString& argument) {
  if (argument.empty()) return false;
  if (argument[0] == '-') return true;
  // "/x" is a switch and "/tmp/a" a value, but "/tmp" also counts as a switch.
  return argument[0] == '/' && argument.find('/', 1) == AnsiString::npos;
}

std::vector<TCommandLineSwitch> ParseCommandLine(const std::vector<AnsiString>& arguments) {
  std::vector<TCommandLineSwitch> items;
  size_t none = size_t(-1);
  // An index, not a pointer, because push_back may move the items.
  size_t current = none;
  for (const AnsiString& arg : arguments) {
    if (!IsCommandLineSwitch(arg)) {
      if (current != none) items[current].Value = arg;
      continue;
    }
    AnsiString name = arg.substr(1);
    // For "-u ann -u bob" the second "-u" clears "ann" and leaves no current switch, so "bob" is
    // dropped and u ends up empty.
    current = none;
    bool repeated = false;
    for (TCommandLineSwitch& item : items) {
      if (!name.empty() && SameText(item.Name, name)) {  // an empty name always adds
        item.Value.clear();
        repeated = true;
        break;
      }
    }
    if (!repeated) {
      items.push_back({std::move(name), {}});
      current = items.size() - 1;
    }
  }
  return items;
}

Ref<IzbListOfValues> CommandLineToValues(const std::vector<AnsiString>& arguments) {
  Ref<TzbListOfValues> list = Construct<TzbListOfValues>();
  for (const TCommandLineSwitch& item : ParseCommandLine(arguments))
    list->AddValue(item.Name, Variant(item.Value));
  return list;
}

void SetCommandLine(int argc, const char* const* argv) {
  std::vector<AnsiString> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  ProcessCommandLine& p = Process();
  std::lock_guard<std::mutex> guard(p.lock);
  p.arguments = std::move(args);
  p.recorded = true;
}

Ref<IzbListOfValues> AppParams() {
  ProcessCommandLine& p = Process();
  std::lock_guard<std::mutex> guard(p.lock);
  if (!p.params) {
    // Tests the flag, not the list, because a recorded command line may rightly be empty.
    if (!p.recorded) {
      p.arguments = ReadProcCmdline();
      p.recorded = true;
    }
    p.params = CommandLineToValues(p.arguments);
  }
  return p.params;
}

void InitAppParams() { AppParams(); }

void FiniAppParams() {
  ProcessCommandLine& p = Process();
  // Declared before the guard, so it is destroyed after the unlock and the list is never freed
  // under the lock.
  Ref<IzbListOfValues> released;
  std::lock_guard<std::mutex> guard(p.lock);
  released = std::move(p.params);
}

}  // namespace zb
