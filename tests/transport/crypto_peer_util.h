#pragma once
// Helpers for tests that check our codecs against real peers (the openssl and 7z tools,
// Python's zlib): a private temporary folder, file I/O and running a command.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "support/run_program.h"

namespace qx::peer_util {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-crypto-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a shell command line built only from fixed text and our own temporary paths;
// gives its exit code.
inline int RunCommand(const std::string& command) {
  test::ChildSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", command};
  spec.output = test::ChildStream::kNull;
  spec.error = test::ChildStream::kNull;
  return test::RunToEnd(spec);
}

inline bool HaveTool(const std::string& tool) { return RunCommand("command -v " + tool) == 0; }

// Hexadecimal text (blanks allowed between bytes) to bytes.
inline std::string FromHex(std::string_view text) {
  std::string hex, out;
  for (char c : text)
    if (c != ' ') hex.push_back(c);
  auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(char(digit(hex[i]) * 16 + digit(hex[i + 1])));
  return out;
}

inline std::string ToHex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

// Deterministic bytes that compress somewhat (text-like) without being trivial.
inline std::string SampleBytes(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345;
    s[i] = char("abcdefgh ijklmnop\n"[(x >> 16) % 18]);
  }
  return s;
}

}  // namespace qx::peer_util
