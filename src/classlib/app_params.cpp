/*
 * Parses the process's arguments into named switches and shares one list of them across the
 * process. Arguments come from SetCommandLine or, if none were recorded by the time AppParams
 * first needs them, from /proc/self/cmdline. AppParams parses and stores the list under the
 * process lock, so arguments recorded later do not alter a list already built.
 */
#include "classlib/app_params.h"

#include <fstream>
#include <iterator>

#include "classlib/exception.h"

namespace zb {
namespace {

// recorded is kept apart from arguments because a recorded command line may be empty, and that
// must not trigger a read of /proc.
struct ProcessCommandLine {
  std::mutex lock;
  bool recorded = false;
  std::vector<AnsiString> arguments;
  Ref<IzbCommandLine> params;
};

ProcessCommandLine& Process() {
  static ProcessCommandLine* process = new ProcessCommandLine;  // lives until exit
  return *process;
}

std::vector<AnsiString> ReadProcCmdline() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<AnsiString> args;
  size_t pos = 0;
  // Each argument ends with a NUL, so the last one ends the loop without adding an empty argument,
  // while two NULs in a row do yield one.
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
  // The search starts after the leading slash: "/s" is a switch, "/home/u" is a value.
  return argument[0] == '/' && argument.find('/', 1) == AnsiString::npos;
}

std::vector<TCommandLineSwitch> ParseCommandLine(const std::vector<AnsiString>& arguments) {
  std::vector<TCommandLineSwitch> items;
  size_t none = size_t(-1);
  // An index, not a pointer, since push_back may move the items.
  size_t current = none;
  for (const AnsiString& arg : arguments) {
    if (!IsCommandLineSwitch(arg)) {
      if (current != none) items[current].Value = arg;
      continue;
    }
    AnsiString name = arg.substr(1);
    // Cleared before the search so that a repeated switch takes no value: "-u ann /U bob" first
    // gives u the value "ann", then "/U" empties it, and "bob" is dropped.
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

Ref<TzbCommandLine> TzbCommandLine::Create(const std::vector<AnsiString>& arguments) {
  Ref<TzbCommandLine> list = Construct<TzbCommandLine>();
  list->items_ = ParseCommandLine(arguments);
  return list;
}

// The caller must hold lock_; taking it here as well would deadlock, as the mutex is not
// recursive.
int32_t TzbCommandLine::IndexOf(const AnsiString& name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameText(items_[i].Name, name)) return int32_t(i);
  return -1;
}

bool TzbCommandLine::ValueExists(const AnsiString& name) {
  std::lock_guard<std::mutex> guard(lock_);
  return IndexOf(name) >= 0;
}

AnsiString TzbCommandLine::GetValue(const AnsiString& name) {
  std::lock_guard<std::mutex> guard(lock_);
  int32_t i = IndexOf(name);
  CheckCondition(i >= 0, "Item \"" + name + "\" does not exist");
  return items_[size_t(i)].Value;
}

int32_t TzbCommandLine::GetCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return int32_t(items_.size());
}

TCommandLineSwitch TzbCommandLine::GetItem(int32_t index) {
  std::lock_guard<std::mutex> guard(lock_);
  CheckCondition<EListError>(index >= 0 && size_t(index) < items_.size(),
                             "List index out of bounds (" + std::to_string(index) + ")");
  return items_[size_t(index)];
}

void SetCommandLine(int argc, const char* const* argv) {
  std::vector<AnsiString> args;
  // A null entry becomes "", since a string cannot be built from a null pointer.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  ProcessCommandLine& p = Process();
  std::lock_guard<std::mutex> guard(p.lock);
  p.arguments = std::move(args);
  p.recorded = true;
}

Ref<IzbCommandLine> AppParams() {
  ProcessCommandLine& p = Process();
  std::lock_guard<std::mutex> guard(p.lock);
  if (!p.params) {
    if (!p.recorded) {
      p.arguments = ReadProcCmdline();
      p.recorded = true;
    }
    p.params = TzbCommandLine::Create(p.arguments);
  }
  return p.params;
}

void InitAppParams() { AppParams(); }

void FiniAppParams() {
  ProcessCommandLine& p = Process();
  // Declared before the guard so that it is destroyed after it: the reference is dropped once the
  // lock is free.
  Ref<IzbCommandLine> released;
  std::lock_guard<std::mutex> guard(p.lock);
  released = std::move(p.params);
}

}  // namespace zb
