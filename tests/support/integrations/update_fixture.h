#pragma once
// Test support of the self-update: 7z archives written by libarchive or by the 7z program,
// files marked with our version note, and a private temporary folder of the program.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "classlib/test_files.h"

namespace qx::test {

// (name inside the archive, content)
using UpdateArchiveFiles = std::vector<std::pair<std::string, std::string>>;

// A 7z archive of the files, written by libarchive (LZMA2 compression; level 0 is the
// library's default).
std::string SevenZipBytesByLibarchive(const UpdateArchiveFiles& files, int level = 0);
// A 7z archive made by the 7z program from the files laid out under a scratch folder in
// `folder` (names keep their folders); the archive's bytes.
std::string SevenZipBytesBy7z(const std::string& folder, const UpdateArchiveFiles& files);
// The files the 7z program lists in an archive file, with their contents (via "7z x" into
// a scratch folder under `folder`), sorted by name.
UpdateArchiveFiles FilesRead7zProgram(const std::string& folder, const std::string& archive);

// A copy of a program (/bin/true by default) at `path` that carries our version note for
// a.b.c.d.
void WriteVersionedProgram(const std::string& path, uint16_t a, uint16_t b, uint16_t c, uint16_t d,
                           const std::string& from = "/bin/true");

// Runs a program with arguments (no shell) and returns its exit code; output is dropped.
int RunQuietly(const std::vector<std::string>& words, const std::string& workDir = {});

// A TCP socket bound to a free 127.0.0.1 port (not listening yet); -1 on failure.
int BindUpdateLoopback(uint16_t& port);

// The names in a folder (not recursive), sorted.
std::vector<std::string> FolderNames(const std::string& folder);

// A fixture whose program temporary folder is a fresh folder of its own.
class UpdateTempFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Temp() const { return temp_->Dir() + "/tmp/"; }
  std::string Scratch() const { return temp_->Dir() + "/scratch"; }
  std::string Path(const std::string& name) const { return temp_->Path(name); }

 private:
  std::unique_ptr<zb::testfiles::TempFolder> temp_;
  std::string savedTemp_;
};

}  // namespace qx::test
