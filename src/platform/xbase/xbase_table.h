#pragma once
// xBase tables (dBase III and FoxPro 2 .dbf files): a small reader and writer for the
// exchange files of outside products. A table is read whole into memory; views (filtered
// and ordered lists of record numbers) are built in memory; field updates are written in
// place and new records appended, each under a whole-file lock that other processes' POSIX
// locks respect (open-file-description locks). Memo contents are never read: memo fields
// keep their bytes. Index files are neither read nor written.
//
// Texts are passed in the process code page (Windows-1252); the table's code-page byte
// (header byte 29) selects the conversion, done through iconv.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zb::platform {

// A table that cannot be read or written: the message names the file and the reason.
class XBaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct XBaseFieldDef {
  std::string name;  // at most 10 characters
  char type = 'C';   // C character, D date, N numeric, L logical (M memo and others kept raw)
  uint8_t length = 0;
  uint8_t decimals = 0;
};

// "NAME;C;10;0" -> the field definition; XBaseError on a malformed text.
XBaseFieldDef ParseXBaseFieldDef(std::string_view text);

struct XBaseField {
  XBaseFieldDef def;
  uint32_t offset = 0;  // in the record, after the deletion flag byte
};

class XBaseTable {
 public:
  ~XBaseTable();
  XBaseTable(const XBaseTable&) = delete;
  XBaseTable& operator=(const XBaseTable&) = delete;

  // Opens a table and reads it under a shared lock. XBaseError when the file cannot be
  // opened or its header, field list or record count does not fit the file.
  static std::unique_ptr<XBaseTable> Open(const std::string& path);
  // Creates a new empty table (the file must not exist). Version 0x03, code page 0x03
  // (Windows-1252) unless given.
  static std::unique_ptr<XBaseTable> Create(const std::string& path,
                                            const std::vector<XBaseFieldDef>& fields,
                                            uint8_t version = 0x03, uint8_t codePage = 0x03);

  const std::string& Path() const { return path_; }
  uint8_t Version() const { return version_; }
  uint8_t CodePage() const { return codePage_; }
  const std::vector<XBaseField>& Fields() const { return fields_; }
  // The field of that name, compared without case; -1 when there is none.
  int FieldIndex(std::string_view name) const;
  size_t RecordCount() const { return count_; }
  bool Deleted(size_t record) const;

  // A field's text in the process code page: C without trailing blanks, N and L trimmed,
  // D as "yyyymmdd" (empty for a blank date). Memo and unknown types give their raw bytes.
  std::string Text(size_t record, int field) const;

  // Sets fields of a record and writes the record in place under an exclusive lock. Texts
  // are cut to the field's width (C padded with blanks on the right, N right-aligned, D as
  // "yyyymmdd", L its first character). XBaseError when the file no longer holds the record.
  void Update(size_t record, const std::vector<std::pair<int, std::string>>& values);
  // Appends one record (fields not given are blank) under an exclusive lock: the record
  // goes after the file's current last record (records appended meanwhile by others are
  // kept and read in), then the end byte, then the header's count and date. Returns the
  // new record's number.
  size_t Append(const std::vector<std::pair<int, std::string>>& values);
  // Reads the file again under a shared lock.
  void Refresh();

  // The numbers of the non-deleted records that pass the filter, ordered by `less` (stable;
  // file order when none).
  std::vector<size_t> View(const std::function<bool(size_t)>& filter,
                           const std::function<bool(size_t, size_t)>& less = nullptr) const;

 private:
  XBaseTable() = default;
  void ReadLocked();
  void EncodeField(std::string& record, const XBaseField& field, std::string_view text) const;
  void EncodeFields(std::string& record,
                    const std::vector<std::pair<int, std::string>>& values) const;

  std::string path_;
  int fd_ = -1;
  uint8_t version_ = 0;
  uint8_t codePage_ = 0;
  uint16_t headerLength_ = 0;
  uint16_t recordLength_ = 0;
  size_t count_ = 0;
  std::vector<XBaseField> fields_;
  std::string records_;  // count_ * recordLength_ bytes
};

}  // namespace zb::platform
