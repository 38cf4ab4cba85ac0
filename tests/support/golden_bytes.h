#pragma once
// Golden byte vectors written by hand in tests.

#include <string>

namespace qx::test {

// "00 5A 42" -> the bytes; spaces separate bytes, '"text"' spells characters.
inline std::string Bytes(const std::string& spec) {
  std::string out;
  for (size_t i = 0; i < spec.size();) {
    if (spec[i] == ' ') {
      ++i;
    } else if (spec[i] == '"') {
      size_t end = spec.find('"', i + 1);
      out.append(spec, i + 1, end - i - 1);
      i = end + 1;
    } else {
      out.push_back(char(std::stoi(spec.substr(i, 2), nullptr, 16)));
      i += 2;
    }
  }
  return out;
}

}  // namespace qx::test
