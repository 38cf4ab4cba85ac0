/*
 * Checks the table code against a separate Python implementation in both directions: tables the
 * peer writes are opened here, and tables created or changed here are read back by the peer. Where
 * the exact layout matters, the raw file bytes are compared as well, so an error shared by this
 * code's own reader and writer can't hide. Damaged copies of a good table must be refused with a
 * message that names the fault and the path, and stay as they were. Each test works in its own
 * temporary folder.
 */
#include "platform/xbase/xbase_table.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <iterator>

#include "support/golden_bytes.h"
#include "support/integrations/xbase_files.h"

namespace qx::test {
namespace {

using zb::platform::ParseXBaseFieldDef;
using zb::platform::XBaseError;
using zb::platform::XBaseFieldDef;
using zb::platform::XBaseTable;

std::string ReadXBaseFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteXBaseFileBytes(const std::string& path, const std::string& bytes) {
  // The stream is a temporary that is flushed and closed at the end of this statement, so the
  // bytes are in the file before a caller opens it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// An audit-style table written by python3-dbf: C, D, N, L and a memo field.
const char kXBaseAuditSpec[] =
    "COMPANY C(10); EMPID C(10); AUD_FIELD C(20); NEW_VALUE C(40); AUD_DLC D; AUD_TIME C(8); "
    "AMOUNT N(8,2); ACTIVE L; NOTE M";
const char kXBaseAuditRows[] =
    R"([["C1", "42", "LAST NAME", "M\u00fcller", "2023-12-05", "10:00:00", 12.5, true, "memo"],)"
    R"( ["C1", "  7", "STATE", " NY ", "", "", -3, false, ""]])";

TEST(XBaseTable, ReadsTablesOfAnIndependentWriter) {
  XBaseTempFolder dir;
  struct Case {
    const char* kind;
    uint8_t version;
  };
  // The version byte differs by dialect while the rows are the same, so one set of expectations
  // has to hold for all three.
  for (const Case c : {Case{"fp", 0xF5}, Case{"vfp", 0x30}, Case{"db3", 0x83}}) {
    SCOPED_TRACE(c.kind);
    const std::string path = dir.Path(std::string("audit_") + c.kind + ".dbf");
    ASSERT_EQ(RunXBasePeer({"write", path, c.kind, kXBaseAuditSpec, kXBaseAuditRows}).exitCode, 0);
    const std::string before = ReadXBaseFileBytes(path);
    auto t = XBaseTable::Open(path);
    EXPECT_EQ(t->Version(), c.version);
    EXPECT_EQ(t->CodePage(), 0x03);
    ASSERT_EQ(t->RecordCount(), 2u);
    const int company = t->FieldIndex("company"), emp = t->FieldIndex("EmpID"),
              value = t->FieldIndex("NEW_VALUE"), dlc = t->FieldIndex("aud_dlc"),
              amount = t->FieldIndex("AMOUNT"), active = t->FieldIndex("ACTIVE");
    // A missing field gives -1, as the next check shows. The smallest index being at least 0
    // proves that all six were found before they are used to read.
    ASSERT_GE(std::min({company, emp, value, dlc, amount, active}), 0);
    EXPECT_EQ(t->FieldIndex("NOSUCH"), -1);
    EXPECT_EQ(t->Text(0, company), "C1");
    EXPECT_EQ(t->Text(0, value), "M\xFCller");  // Windows-1252 u-umlaut
    EXPECT_EQ(t->Text(0, dlc), "20231205");
    // The field is N(8,2), so 12.5 comes back with both decimals; the text is the stored one
    // without its padding.
    EXPECT_EQ(t->Text(0, amount), "12.50");
    EXPECT_EQ(t->Text(0, active), "T");
    EXPECT_EQ(t->Text(1, emp), "7");  // the writer trims
    EXPECT_EQ(t->Text(1, value), "NY");
    EXPECT_EQ(t->Text(1, dlc), "");
    EXPECT_EQ(t->Text(1, amount), "-3.00");
    EXPECT_EQ(t->Text(1, active), "F");
    EXPECT_EQ(ReadXBaseFileBytes(path), before);  // reading changes nothing
  }
}

// The 14 fields of a payroll export table.
std::vector<XBaseFieldDef> XBaseExportFields() {
  std::vector<XBaseFieldDef> defs;
  for (const char* d :
       {"COMPANY;C;10;0", "EMPID;C;10;0", "AUD_FILE;C;10;0", "AUD_CODE;C;10;0", "AUD_FIELD;C;20;0",
        "OLD_VALUE;C;40;0", "NEW_VALUE;C;40;0", "AUD_USERID;C;3;0", "AUD_DLC;D;8;0",
        "AUD_TIME;C;8;0", "TAG_CODE;C;1;0", "TAG_USER;C;3;0", "TAG_DATE;D;8;0", "TAG_TIME;C;8;0"})
    defs.push_back(ParseXBaseFieldDef(d));
  return defs;
}

TEST(XBaseTable, CreatedTableHasTheHandWrittenLayoutAndIsReadByAnIndependentReader) {
  XBaseTempFolder dir;
  const std::string path = dir.Path("PRX7.dbf");
  auto t = XBaseTable::Create(path, XBaseExportFields());
  // Fields 2, 5 and 10 to 13 are left out on purpose and must come out as blanks. "Quin" is one
  // character longer than AUD_USERID.
  const std::vector<std::pair<int, std::string>> row = {
      {0, "7"},    {1, "42"},       {3, "NY"},      {4, "LAST NAME"}, {6, "D\xE9j\xE0 vu"},
      {7, "Quin"}, {8, "20240105"}, {9, "13:45:00"}};
  EXPECT_EQ(t->Append(row), 0u);

  const std::string bytes = ReadXBaseFileBytes(path);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string header = Bytes(
      "03"            // version: dBase III / FoxPro table without memo
      " 00 00 00"     // date of the last change (checked below)
      " 01 00 00 00"  // one record
      " E1 01"        // header length 481 = 32 + 14 * 32 + 1
      " B4 00"        // record length 180 = 1 + 179
      " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"  // reserved, flags
      " 03"                                                  // code page Windows-1252
      " 00 00");
  // The date bytes depend on the day of the run, so they are patched over the zeros. tm_year
  // already counts from 1900, as the byte does (2024 is 124), while tm_mon starts at 0 and needs
  // the 1.
  header[1] = char(local.tm_year);
  header[2] = char(local.tm_mon + 1);
  header[3] = char(local.tm_mday);
  // One descriptor: name in 11 bytes, type, offset in the record, length, decimals, 14 zeros.
  const auto field = [](const char* nameBytes, const char* rest) {
    return Bytes(std::string(nameBytes) + " " + rest +
                 " 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  };
  // Offsets start at 1 because byte 0 of a record is the deletion flag, and each one adds the
  // length before it: 1, 11, 21, 31, 41, 61 and so on up to TAG_TIME at 172 (AC), which ends at
  // 180, the record length.
  header += field("\"COMPANY\" 00 00 00 00", "\"C\" 01 00 00 00 0A 00");
  header += field("\"EMPID\" 00 00 00 00 00 00", "\"C\" 0B 00 00 00 0A 00");
  header += field("\"AUD_FILE\" 00 00 00", "\"C\" 15 00 00 00 0A 00");
  header += field("\"AUD_CODE\" 00 00 00", "\"C\" 1F 00 00 00 0A 00");
  header += field("\"AUD_FIELD\" 00 00", "\"C\" 29 00 00 00 14 00");
  header += field("\"OLD_VALUE\" 00 00", "\"C\" 3D 00 00 00 28 00");
  header += field("\"NEW_VALUE\" 00 00", "\"C\" 65 00 00 00 28 00");
  header += field("\"AUD_USERID\" 00", "\"C\" 8D 00 00 00 03 00");
  header += field("\"AUD_DLC\" 00 00 00 00", "\"D\" 90 00 00 00 08 00");
  header += field("\"AUD_TIME\" 00 00 00", "\"C\" 98 00 00 00 08 00");
  header += field("\"TAG_CODE\" 00 00 00", "\"C\" A0 00 00 00 01 00");
  header += field("\"TAG_USER\" 00 00 00", "\"C\" A1 00 00 00 03 00");
  header += field("\"TAG_DATE\" 00 00 00", "\"D\" A4 00 00 00 08 00");
  header += field("\"TAG_TIME\" 00 00 00", "\"C\" AC 00 00 00 08 00");
  header += Bytes("0D");  // end of the field list
  // Stops here on a wrong size, since the substr calls below rely on 481 header bytes and 180
  // record bytes being there.
  ASSERT_EQ(bytes.size(), 481u + 180u + 1u);
  EXPECT_EQ(bytes.substr(0, 481), header);
  const std::string record =
      " "                                       // not deleted
      "7         "                              // COMPANY
      "42        "                              // EMPID
      "          "                              // AUD_FILE
      "NY        "                              // AUD_CODE
      "LAST NAME           "                    // AUD_FIELD
      + std::string(40, ' ') +                  // OLD_VALUE
      "D\xE9j\xE0 vu" + std::string(33, ' ') +  // NEW_VALUE, Windows-1252
      "Qui"                                     // AUD_USERID cut to its 3 characters
      "20240105"                                // AUD_DLC
      "13:45:00"                                // AUD_TIME
      " "
      "   "
      "        "
      "        ";  // TAG_CODE, TAG_USER, TAG_DATE, TAG_TIME
  EXPECT_EQ(bytes.substr(481, 180), record);
  EXPECT_EQ(bytes.back(), '\x1A');  // end of the file

  // The same record through the peer: blank text comes back as an empty string but a blank date as
  // null, and the bytes E9 and E0 decode to the right letters only if the header's code page is
  // right.
  const ProgramOutput read = RunXBasePeer({"read", path});
  ASSERT_EQ(read.exitCode, 0);
  EXPECT_NE(read.output.find(R"("version": 3, "count": 1)"), std::string::npos) << read.output;
  EXPECT_NE(read.output.find(
                R"({"COMPANY": "7", "EMPID": "42", "AUD_FILE": "", "AUD_CODE": "NY", )"
                R"("AUD_FIELD": "LAST NAME", "OLD_VALUE": "", "NEW_VALUE": "D\u00e9j\u00e0 vu", )"
                R"("AUD_USERID": "Qui", "AUD_DLC": "2024-01-05", "AUD_TIME": "13:45:00", )"
                R"("TAG_CODE": "", "TAG_USER": "", "TAG_DATE": null, "TAG_TIME": ""})"),
            std::string::npos)
      << read.output;
}

TEST(XBaseTable, UpdateInPlaceAndAppendKeepTheRestOfTheFile) {
  XBaseTempFolder dir;
  const std::string path = dir.Path("audit.dbf");
  ASSERT_EQ(RunXBasePeer({"write", path, "fp", kXBaseAuditSpec, kXBaseAuditRows}).exitCode, 0);
  auto t = XBaseTable::Open(path);
  const std::string before = ReadXBaseFileBytes(path);
  // Both lengths are little-endian, so E1 01 is 0x01E1 = 481. The casts to uint8_t matter: where
  // char is signed, a byte of 0x80 or more would otherwise widen to a negative number and spoil
  // the OR.
  const uint32_t headerLength = uint8_t(before[8]) | uint8_t(before[9]) << 8;
  const uint32_t recordLength = uint8_t(before[10]) | uint8_t(before[11]) << 8;

  t->Update(0, {{t->FieldIndex("EMPID"), "  7"}});
  EXPECT_EQ(t->Text(0, t->FieldIndex("EMPID")), "  7");  // leading blanks kept
  t->Update(
      1, {{t->FieldIndex("NEW_VALUE"), "a text far longer than the forty characters of the field"},
          {t->FieldIndex("AUD_DLC"), "20240229"}});
  std::string after = ReadXBaseFileBytes(path);
  ASSERT_EQ(after.size(), before.size());
  // The comparison starts at 32 because the first 32 bytes hold the date of the last change, which
  // an update may rewrite. The field descriptors after them must stay identical.
  EXPECT_EQ(after.substr(32, headerLength - 32), before.substr(32, headerLength - 32));
  EXPECT_EQ(t->Text(1, t->FieldIndex("NEW_VALUE")), "a text far longer than the forty charact");

  // Append returns the zero-based number of the new record, so the third record is 2.
  EXPECT_EQ(t->Append({{t->FieldIndex("COMPANY"), "C2"}, {t->FieldIndex("AMOUNT"), "1.25"}}), 2u);
  after = ReadXBaseFileBytes(path);
  // The file grows by exactly one record: the new one takes the place of the old end mark, and a
  // single mark follows it.
  ASSERT_EQ(after.size(), headerLength + 3 * recordLength + 1);
  EXPECT_EQ(after[4], 3);  // record count
  EXPECT_EQ(after.back(), '\x1A');
  // Text that is too long is cut, but a number that is too long raises, since dropping digits
  // would change its value. Nine digits don't fit N(8,2), and the count of 3 read below shows that
  // the refused record was not added.
  EXPECT_THROW(t->Append({{t->FieldIndex("AMOUNT"), "123456789"}}), XBaseError);  // too wide

  const ProgramOutput read = RunXBasePeer({"read", path});
  ASSERT_EQ(read.exitCode, 0);
  EXPECT_NE(read.output.find(R"("count": 3)"), std::string::npos) << read.output;
  EXPECT_NE(read.output.find(R"("AUD_DLC": "2024-02-29")"), std::string::npos);
  // EMPID was not given to Append, so it has to be blank rather than hold leftover bytes.
  EXPECT_NE(read.output.find(R"("COMPANY": "C2", "EMPID": "")"), std::string::npos);
  EXPECT_NE(read.output.find(R"("AMOUNT": 1.25)"), std::string::npos);
}

TEST(XBaseTable, MalformedTablesFailClearlyAndStayUntouched) {
  XBaseTempFolder dir;
  const std::string good = dir.Path("good.dbf");
  XBaseTable::Create(good, {ParseXBaseFieldDef("NAME;C;10;0")})->Append({{0, "x"}});
  const std::string bytes = ReadXBaseFileBytes(good);  // header 65, record 11, one record
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  // Each copy differs from the good file in one byte. The good file has 65 + 11 + 1 = 77 bytes, so
  // a header length of 255 or a second record, which needs 65 + 22 = 87, can't fit.
  std::string longHeader = bytes, shortHeader = bytes, pastEnd = bytes, badRecord = bytes;
  longHeader[8] = char(0xFF);  // header length 255, past the file's end
  shortHeader[8] = 0x10;       // header length 16
  pastEnd[4] = 2;              // two records in a file that holds one
  badRecord[10] = 12;          // record length not the fields' sum
  const Case cases[] = {
      {"header past end", longHeader, "invalid header length 255"},
      {"short header", shortHeader, "invalid header length 16"},
      {"count past end", pastEnd, "record count 2 runs past the end of the file"},
      {"record length", badRecord, "record length 12 does not match"},
      {"tiny", "\x03\x7E", "too short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path("bad.dbf");
    WriteXBaseFileBytes(path, c.bytes);
    try {
      XBaseTable::Open(path);
      // ADD_FAILURE notes the error and goes on, so the file check below and the remaining cases
      // still run.
      ADD_FAILURE() << "opened";
    } catch (const XBaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
    }
    // Opening must refuse a bad table without trying to repair it, so the bytes have to be the
    // same after the failure.
    EXPECT_EQ(ReadXBaseFileBytes(path), c.bytes);
  }
  EXPECT_THROW(XBaseTable::Open(dir.Path("missing.dbf")), XBaseError);
  // Create refuses a path that already exists, which keeps it from wiping a table in use.
  EXPECT_THROW(XBaseTable::Create(good, {ParseXBaseFieldDef("NAME;C;10;0")}), XBaseError);
  // A definition needs four parts, a nonempty name, a one-letter type and a numeric length above
  // 0. ELEVENCHARS has 11 characters, which leaves no room for the closing zero in the 11 name
  // bytes of a descriptor.
  for (const char* bad : {"NAME;C;10", "NAME;C;0;0", ";C;1;0", "NAME;CC;1;0", "A-B;C;1;0",
                          "ELEVENCHARS;C;1;0", "NAME;C;x;0"})
    EXPECT_THROW(ParseXBaseFieldDef(bad), XBaseError) << bad;
}

TEST(XBaseTable, ViewsFilterAndOrderInMemory) {
  XBaseTempFolder dir;
  auto t = XBaseTable::Create(dir.Path("v.dbf"),
                              {ParseXBaseFieldDef("K;C;4;0"), ParseXBaseFieldDef("T;C;1;0")});
  // Only "c" gets the mark P in the second field, which the filter below leaves out.
  for (const char* k : {"b", "a", "c", "a2"}) t->Append({{0, k}, {1, k[0] == 'c' ? "P" : ""}});
  const auto view = t->View([&](size_t r) { return t->Text(r, 1) != "P"; },
                            [&](size_t a, size_t b) { return t->Text(a, 0) < t->Text(b, 0); });
  // Records 0 to 3 hold b, a, c and a2. Without record 2 the order is a, a2, b, so the view lists
  // record numbers 1, 3, 0 and the table itself is not reordered.
  EXPECT_EQ(view, (std::vector<size_t>{1, 3, 0}));
}

}  // namespace
}  // namespace qx::test
