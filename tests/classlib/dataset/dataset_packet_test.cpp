/*
 * Checks the binary packet in which a dataset travels inside a byte-array Variant, against bytes
 * written out by hand. A packet is the mark FF 01, a record count, a field count, a description of
 * each field, and then the records' values in field order, with integers low byte first. The tests
 * build a dataset, save it and compare bytes, or turn hex text into a packet, load it and read the
 * fields back. The later tests load packets repeatedly or one inside another and check that no
 * field settings or names carry over. Damaged packets must end in an exception of the expected
 * kind.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "classlib/dataset/data_packet.h"
#include "classlib/dataset/kbm_mem_dataset.h"

using namespace zb;

namespace {

// Pairs up hex digits and skips every other character, so spaces may group the text freely. hi
// holds the first digit of a pair, or -1 while none is waiting: for "FE" it becomes 15, then 15 *
// 16 + 14 gives the byte 254. A last digit without a partner is dropped.
std::string HexBytes(const char* hex) {
  std::string out;
  int hi = -1;
  for (const char* p = hex; *p; ++p) {
    if (!std::isxdigit(static_cast<unsigned char>(*p))) continue;
    int v = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (std::toupper(*p) - 'A' + 10);
    if (hi < 0)
      hi = v;
    else
      out.push_back(static_cast<char>(hi * 16 + v)), hi = -1;
  }
  return out;
}

// The length comes from the variant, not from a terminator, so zero bytes inside a packet are
// kept. The variant must hold a byte array.
std::string VariantBytes(const Variant& v) {
  return std::string(reinterpret_cast<const char*>(v.ArrayData()), v.ArrayDataSize());
}

// The inverse of VariantBytes; passing the size keeps zero bytes, which nearly every packet here
// contains.
Variant ByteVariant(const std::string& s) { return Variant::ByteArray(s.data(), s.size()); }

// One record of every packet type, then a record of nulls (S is required, so empty).
const char* kEveryTypePacket =
    "FF 01 02000000 0A000000"
    "01000000 53   01000000 0A000000 01"
    "01000000 49   03000000 00000000 00"
    "01000000 42   05000000 00000000 00"
    "01000000 46   06000000 00000000 00"
    "01000000 43   07000000 00000000 00"
    "01000000 44   09000000 00000000 00"
    "01000000 54   0B000000 00000000 00"
    "02000000 424C 0F000000 00000000 00"
    "01000000 4D   10000000 00000000 00"
    "01000000 47   11000000 00000000 00"
    // record 1
    "00 02000000 6162"
    "00 FEFFFFFF"
    "00 01"
    "00 000000000000F83F"
    "00 0000000000000240"
    "00 0000000000000040"
    "00 000000000000E03F"
    "00 02000000 00FF"
    "00 00000000"
    "00 01000000 78"
    // record 2
    "00 00000000 01 01 01 01 01 01 01 01 01";

// The order, types, sizes and required flag must match the field descriptions in kEveryTypePacket,
// since the golden test compares the two byte for byte. The size 10 of S appears there as 0A000000
// and its required flag as the closing 01.
Ref<TZBKbmMemDataSet> EveryTypeDataSet() {
  auto ds = Construct<TZBKbmMemDataSet>();
  auto& d = ds->FieldDefs();
  d.Add("S", TFieldType::ftString, 10, true);
  d.Add("I", TFieldType::ftInteger);
  d.Add("B", TFieldType::ftBoolean);
  d.Add("F", TFieldType::ftFloat);
  d.Add("C", TFieldType::ftCurrency);
  d.Add("D", TFieldType::ftDate);
  d.Add("T", TFieldType::ftDateTime);
  d.Add("BL", TFieldType::ftBlob);
  d.Add("M", TFieldType::ftMemo);
  d.Add("G", TFieldType::ftGraphic);
  ds->CreateDataSet();
  return ds;
}

// Each value is a null flag (00 present, 01 null) and, if present, its data: strings and blobs
// with a four-byte length in front, Booleans as one byte, and float, currency and date values as
// eight-byte doubles. Currency 2.25 is thus written as 0000000000000240.
TEST(DataSetPacket, EveryFieldTypeMatchesGoldenBytes) {
  auto ds = EveryTypeDataSet();
  ds->Append();
  ds->FieldByName("S")->SetAsString("ab");
  ds->FieldByName("I")->SetAsInteger(-2);
  ds->FieldByName("B")->SetAsBoolean(true);
  ds->FieldByName("F")->SetAsFloat(1.5);
  ds->FieldByName("C")->SetAsCurrency(2.25);
  ds->FieldByName("D")->SetAsDateTime(2.0);
  ds->FieldByName("T")->SetAsDateTime(0.5);
  // The length is given because the first byte is zero and would otherwise end the text.
  ds->FieldByName("BL")->SetBytes("\x00\xFF", 2);
  // An empty memo is a value and not a null: the packet holds 00 and a zero length, where an
  // untouched field gives a lone 01.
  ds->FieldByName("M")->SetAsString("");
  ds->FieldByName("G")->SetAsString("x");
  ds->Post();
  ds->Append();
  ds->FieldByName("S")->SetAsString("");
  ds->FieldByName("B")->Clear();  // a new record's Booleans start false
  ds->Post();
  Variant v;
  ds->SaveDataToVariant(v);
  EXPECT_EQ(VariantBytes(v), HexBytes(kEveryTypePacket));
}

// Without records the packet ends after the field descriptions. Each one is name length, name,
// type number, size and required flag; NAME gives length 4, type 1 and size 14 hex, which is 20.
TEST(DataSetPacket, EmptyDataSetWithTwoFields) {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->FieldDefs().Add("A", TFieldType::ftInteger);
  ds->FieldDefs().Add("NAME", TFieldType::ftString, 20);
  ds->CreateDataSet();
  Variant v;
  ds->SaveDataToVariant(v);
  EXPECT_EQ(VariantBytes(v), HexBytes("FF01 00000000 02000000"
                                      "01000000 41 03000000 00000000 00"
                                      "04000000 4E414D45 01000000 14000000 00"));
}

TEST(DataSetPacket, GoldenPacketLoadsEveryValue) {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->LoadFromVariant(ByteVariant(HexBytes(kEveryTypePacket)));
  ASSERT_TRUE(ds->Active());
  EXPECT_EQ(ds->RecordCount(), 2);
  // Loaded records count as stored data, so a fresh load leaves nothing in the change log.
  EXPECT_FALSE(ds->HasChanges());
  // The packet's required flag is not applied to loaded fields.
  EXPECT_FALSE(ds->FieldByName("S")->Required());
  EXPECT_EQ(ds->FieldByName("S")->AsString(), "ab");
  EXPECT_EQ(ds->FieldByName("I")->AsInteger(), -2);
  EXPECT_TRUE(ds->FieldByName("B")->AsBoolean());
  EXPECT_EQ(ds->FieldByName("F")->AsFloat(), 1.5);
  EXPECT_EQ(ds->FieldByName("C")->AsCurrency(), 2.25);
  EXPECT_EQ(ds->FieldByName("D")->AsDateTime(), 2.0);
  EXPECT_EQ(ds->FieldByName("T")->AsDateTime(), 0.5);
  // Built with an explicit length, as the zero byte in front would make a plain literal compare as
  // an empty string.
  EXPECT_EQ(ds->FieldByName("BL")->AsBytes(), std::string("\x00\xFF", 2));
  EXPECT_FALSE(ds->FieldByName("M")->IsNull());
  EXPECT_EQ(ds->FieldByName("G")->AsString(), "x");
  ds->Next();
  // The second record has S present with length zero, so it must come back as empty text while the
  // nine other fields come back null.
  EXPECT_FALSE(ds->FieldByName("S")->IsNull());
  for (const char* n : {"I", "B", "F", "C", "D", "T", "BL", "M", "G"})
    EXPECT_TRUE(ds->FieldByName(n)->IsNull()) << n;
  // It writes back byte for byte, except for the required flag that was not applied.
  Variant again;
  ds->SaveDataToVariant(again);
  std::string expected = HexBytes(kEveryTypePacket);
  // Offset 23 is the required flag of S, the first field: 10 bytes of header, 4 of name length, 1
  // of name, 4 of type and 4 of size come before it. Adding anything ahead of it in the packet
  // moves this offset.
  expected[23] = 0;
  EXPECT_EQ(VariantBytes(again), expected);
}

TEST(DataSetPacket, PersistentFieldsSkipUnknownPacketFieldsOfEveryType) {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->AddField("I", TFieldType::ftInteger);
  ds->AddField("EXTRA", TFieldType::ftString, 5);
  ds->LoadFromVariant(ByteVariant(HexBytes(kEveryTypePacket)));
  EXPECT_EQ(ds->FieldCount(), 2u);
  EXPECT_EQ(ds->FieldByName("I")->AsInteger(), -2);
  EXPECT_TRUE(ds->FieldByName("EXTRA")->IsNull());
  ds->Next();
  EXPECT_TRUE(ds->FieldByName("I")->IsNull());
  EXPECT_TRUE(ds->FieldByName("EXTRA")->IsNull());
}

// The packet describes C as currency, but the dataset's own field is a float; the value is
// converted to the field's type instead of being refused.
TEST(DataSetPacket, CurrencyBoundToFloatField) {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->AddField("C", TFieldType::ftFloat);
  ds->LoadFromVariant(ByteVariant(HexBytes(kEveryTypePacket)));
  EXPECT_EQ(ds->FieldByName("C")->AsFloat(), 2.25);
}

TEST(DataSetPacket, UnsupportedFieldTypeNamesTheType) {
  for (auto [type, name] : {std::pair{TFieldType::ftSmallint, "SmallInt"},
                            {TFieldType::ftWord, "Word"},
                            {TFieldType::ftTime, "Time"},
                            {TFieldType::ftAutoInc, "AutoInc"}}) {
    auto ds = Construct<TZBKbmMemDataSet>();
    ds->FieldDefs().Add("X", type);
    // No record is added, so the field description alone has to trigger the assertion.
    ds->CreateDataSet();
    Variant v;
    try {
      ds->SaveDataToVariant(v);
      // Reached when saving did not throw, which would otherwise let the case pass unnoticed.
      ADD_FAILURE() << name;
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.Message(), std::string("Unexpected data type ") + name);
    }
  }
}

TEST(DataSetPacket, NullAndEmptyStrings) {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->FieldDefs().Add("S", TFieldType::ftString, 5);
  ds->CreateDataSet();
  ds->AppendRecord({Variant::Null()});
  ds->AppendRecord({Variant("")});
  Variant v;
  ds->SaveDataToVariant(v);
  // The records begin at offset 24: 10 bytes of header and 14 for the one field with a one-letter
  // name. The null is the single byte 01; the empty string is 00 followed by a zero length.
  EXPECT_EQ(VariantBytes(v).substr(24), HexBytes("01 00 00000000"));
}

// The dataset is open before the call, so this shows that loading a null closes it and does not
// merely leave a closed one alone.
TEST(DataSetPacket, LoadFromNullLeavesClosedAndEmpty) {
  auto ds = EveryTypeDataSet();
  ds->LoadFromVariant(Variant::Null());
  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(ds->RecordCount(), 0);
}

TEST(DataSetPacket, ViewFormIsFilteredInIndexOrderWithCalculatedFields) {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->AddField("N", TFieldType::ftInteger);
  ds->AddField("TWICE", TFieldType::ftInteger, 0, TFieldKind::fkCalculated);
  // TWICE is worked out from N for each record, so it has no stored value for the data form to
  // write.
  ds->OnCalcFields = [](TzbMemTable& t) {
    t.FieldByName("TWICE")->SetAsInteger(t.FieldByName("N")->AsInteger() * 2);
  };
  ds->CreateDataSet();
  for (int n : {3, 1, 2}) ds->AppendRecord({Variant(n)});
  Variant data, view;
  // Saved before the index and filter are set: the records come in the order they were added, 3,
  // 1, 2, and the field count is 1 because TWICE is left out.
  ds->SaveDataToVariant(data);
  ds->SetIndexFieldNames("N");
  ds->SetFilter("N > 1");
  ds->SetFiltered(true);
  ds->SaveViewToVariant(view);
  EXPECT_EQ(VariantBytes(data), HexBytes("FF01 03000000 01000000 01000000 4E 03000000 00000000 00"
                                         "00 03000000 00 01000000 00 02000000"));
  // The filter drops 1 and the index puts 2 before 3, leaving the pairs (2, 4) and (3, 6). The
  // record count in the header is that of the filtered rows, and TWICE is described like an
  // ordinary integer field.
  EXPECT_EQ(VariantBytes(view), HexBytes("FF01 02000000 02000000"
                                         "01000000 4E 03000000 00000000 00"
                                         "05000000 5457494345 03000000 00000000 00"
                                         "00 02000000 00 04000000 00 03000000 00 06000000"));
}

// The result is buffer size times count. 0x10064 keeps its low 16 bits, 0x64 or 100, so the answer
// is again 1000. The last product, 2147450880, is just below the 32-bit limit of 2147483647 and
// must still be returned as it is.
TEST(DataSetPacket, ExpectedSizeIsComputedIn64Bits) {
  EXPECT_EQ(PacketExpectedSize(100, 10), 1000);
  EXPECT_EQ(PacketExpectedSize(0x10064, 10), 1000);  // the buffer size taken as 16 bits
  EXPECT_EQ(PacketExpectedSize(60000, 100000), -1);  // 6e9 does not fit: unknown size
  EXPECT_EQ(PacketExpectedSize(65535, 32768), 65535 * 32768);
}

TEST(DataSetPacket, CopyDataFromTakesDataFieldsOfAllRecords) {
  auto src = EveryTypeDataSet();
  src->AppendRecord({Variant("a"), Variant(1)});
  src->AppendRecord({Variant("b"), Variant(2)});
  // The filter would show just one of the two records; a copy that went through the visible rows
  // would give a count of 1.
  src->SetFilter("I = 2");
  src->SetFiltered(true);
  auto dst = Construct<TZBKbmMemDataSet>();
  dst->CopyDataFrom(src.get());
  EXPECT_EQ(dst->RecordCount(), 2);
  // The copied records count as stored data in the target, not as insertions.
  EXPECT_FALSE(dst->HasChanges());
}

// A failure after the records began still ends the load: the dataset is browsable with
// the records read so far.
TEST(DataSetPacket, TruncatedRecordsKeepWhatWasRead) {
  std::string p = HexBytes(kEveryTypePacket);
  // Cuts the last three null flags of the second record. The first record is complete and stays;
  // the half-read second one must not be counted.
  p.resize(p.size() - 3);
  auto ds = Construct<TZBKbmMemDataSet>();
  EXPECT_THROW(ds->LoadFromVariant(ByteVariant(p)), EReadError);
  EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds->RecordCount(), 1);
  // The load must undo its disabling of controls on the failing path too, or attached controls
  // would stay frozen.
  EXPECT_FALSE(ds->ControlsDisabled());
}

TEST(DataSetPacket, BadInputIsRefusedWithoutCrashOrHugeAllocation) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The 14-byte description of one integer field A, which makes the record-count cases valid up to
  // the count itself.
  const std::string field = HexBytes("01000000 41 03000000 00000000 00");
  const Case cases[] = {
      {"record count beyond the data", HexBytes("FF01 FFFFFF7F 01000000") + field},
      {"field count beyond the data", HexBytes("FF01 00000000 FFFFFF7F")},
      {"negative record count", HexBytes("FF01 FFFFFFFF 01000000") + field},
      {"negative field count", HexBytes("FF01 00000000 FFFFFFFF")},
      {"name length beyond the data",
       HexBytes("FF01 00000000 01000000 FFFFFF7F 41 03000000 00000000 00")},
      {"type outside the numbering",
       HexBytes("FF01 00000000 01000000 01000000 41 E7030000 00000000 00")},
      {"negative size", HexBytes("FF01 00000000 01000000 01000000 41 01000000 FFFFFFFF 00")},
      {"records without fields", HexBytes("FF01 05000000 00000000 0000000000")},
      {"string value beyond the data",
       HexBytes("FF01 01000000 01000000 01000000 41 01000000 00000000 00 00 FFFFFF7F")},
  };
  for (const auto& c : cases) {
    auto ds = Construct<TZBKbmMemDataSet>();
    try {
      ds->LoadFromVariant(ByteVariant(c.bytes));
      ADD_FAILURE() << c.name;
    } catch (const Exception& e) {
      // The message is compared as well, so a failure of another kind, such as a failed
      // allocation, does not pass for a refused packet.
      EXPECT_EQ(e.Message(), "Stream read error") << c.name;
    }
  }
  // Every prefix of a valid packet fails cleanly.
  std::string p = HexBytes(kEveryTypePacket);
  // Stops one byte short of the whole packet, which is valid. Length 0 covers an empty byte array,
  // and the cuts fall inside the header, the field descriptions and the values of both records.
  for (size_t n = 0; n < p.size(); ++n) {
    auto ds = Construct<TZBKbmMemDataSet>();
    EXPECT_THROW(ds->LoadFromVariant(ByteVariant(p.substr(0, n))), Exception) << n;
  }
}

// Type 2 is a known field type that packets do not support, so the error names it; a number
// outside the numbering, such as 999 in the test above, is a stream read error instead.
TEST(DataSetPacket, SignatureAndTypeOutsideTheTableAreAssertions) {
  auto ds = Construct<TZBKbmMemDataSet>();
  EXPECT_THROW(ds->LoadFromVariant(ByteVariant(HexBytes("FF02 00000000 00000000"))),
               EAssertionFailed);
  try {
    ds->LoadFromVariant(
        ByteVariant(HexBytes("FF01 00000000 01000000 01000000 41 02000000 00000000 00")));
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "Unexpected data type SmallInt");
  }
}

TEST(DataSetPacket, ReaderLeavesStreamAfterThePacket) {
  auto ds = EveryTypeDataSet();
  Ref<IQxDualStream> s = TMemStream::Create();
  std::string p = HexBytes(kEveryTypePacket) + "tail";
  s->WriteBuffer(p.data(), static_cast<int32_t>(p.size()));
  // Writing leaves the position at the end, so it is set back to the start for the reader.
  s->SetPosition(0);
  ds->LoadFromDataPacket(s);
  // The four bytes of "tail" are left unread, so a caller can go on reading what follows the
  // packet in the same stream.
  EXPECT_EQ(s->Position(), static_cast<int32_t>(p.size() - 4));
}

}  // namespace

// A packet of one record with the values under fields of these definitions.
Variant OneRecordPacket(const std::vector<TzbFieldDef>& defs, std::vector<Variant> values) {
  auto src = Construct<TZBKbmMemDataSet>();
  for (const TzbFieldDef& d : defs) src->FieldDefs().Add(d.Name, d.DataType, d.Size);
  src->CreateDataSet();
  src->AppendRecord(values);
  Variant v;
  src->SaveDataToVariant(v);
  return v;
}

// The fields a freed dataset leaves serve another dataset as fields of its own.
TEST(DataSetPacket, ADataSetLoadedAfterAnotherIsFreedHasFieldsOfItsOwn) {
  const Variant packet = OneRecordPacket(
      {{"A_RATHER_LONG_FIELD_NAME", TFieldType::ftInteger}, {"B", TFieldType::ftString, 3}},
      {Variant(4), Variant("b")});
  {
    auto gone = Construct<TZBKbmMemDataSet>();
    gone->LoadFromVariant(packet);
    // A mark that would show up in the next dataset if a field were handed on without being reset.
    // The dataset is freed at the end of this block, before the next one is made.
    gone->FieldByName("B")->DisplayLabel = "gone";
  }
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->LoadFromVariant(packet);
  ASSERT_EQ(ds->FieldCount(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // A field passed on from the freed dataset must point to its new owner.
    EXPECT_EQ(ds->Field(i)->DataSet(), ds.get());
    EXPECT_EQ(ds->Field(i)->DisplayLabel, "");
  }
  EXPECT_EQ(ds->FieldByName("A_RATHER_LONG_FIELD_NAME")->AsInteger(), 4);
  EXPECT_EQ(ds->FieldByName("B")->AsString(), "b");
}

// A dataset loaded again gets the fields of the new packet only, each as a new field would
// be (a field's settings of the load before do not carry over), whatever the fields of the
// packet before were called or held.
TEST(DataSetPacket, ALoadAgainGivesFreshFieldsOfTheNewPacket) {
  const Variant first = OneRecordPacket({{"LONG_FIELD_NAME_ONE", TFieldType::ftString, 20},
                                         {"N", TFieldType::ftInteger},
                                         {"AMT", TFieldType::ftFloat}},
                                        {Variant("a"), Variant(1), Variant(1.5)});
  const Variant second =
      OneRecordPacket({{"N", TFieldType::ftString, 5}, {"OTHER", TFieldType::ftInteger}},
                      {Variant("x"), Variant(7)});
  auto ds = Construct<TZBKbmMemDataSet>();
  // Checks number, order and names of the fields and that the settings changed by mark are back at
  // their defaults. The ASSERT leaves just this lambda when it fails, so the calling test goes on.
  auto expectFresh = [&](const std::vector<const char*>& names) {
    ASSERT_EQ(ds->FieldCount(), names.size());
    EXPECT_EQ(ds->FieldDefs().Count(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      const TzbField& f = *ds->Field(i);
      EXPECT_EQ(f.FieldName(), names[i]);
      EXPECT_EQ(f.Index(), int(i));
      EXPECT_EQ(f.DisplayLabel, "") << names[i];
      EXPECT_EQ(f.DisplayFormat, "") << names[i];
      EXPECT_FALSE(f.ReadOnly) << names[i];
      EXPECT_TRUE(f.Visible) << names[i];
    }
  };
  // Gives the settings that expectFresh looks at values other than their defaults. Call it before
  // a load, so that a setting carried over is noticed.
  auto mark = [&] {
    for (size_t i = 0; i < ds->FieldCount(); ++i) {
      TzbField& f = *ds->Field(i);
      f.DisplayLabel = "label";
      f.DisplayFormat = "0.0";
      f.ReadOnly = true;
      f.Visible = false;
    }
  };

  ds->LoadFromVariant(first);
  // Searches by N while the first packet is loaded, so the same search after the next load would
  // fail if it still used the old fields.
  EXPECT_EQ(ds->Lookup("N", Variant(1), "AMT;N"), VarArrayOf({Variant(1.5), Variant(1)}));
  mark();
  ds->LoadFromVariant(second);
  // The fields of a search are those of the new packet.
  EXPECT_EQ(ds->Lookup("N", Variant("x"), "OTHER"), Variant(7));
  EXPECT_TRUE(ds->Locate("N", Variant("x"), 0));
  expectFresh({"N", "OTHER"});
  // N keeps its name but changes from integer to string and moves from second to first place;
  // type, size and position must all come from the new packet.
  EXPECT_EQ(ds->FieldByName("N")->DataType(), TFieldType::ftString);
  EXPECT_EQ(ds->FieldByName("N")->Size(), 5);
  EXPECT_EQ(ds->FieldByName("N")->AsString(), "x");
  EXPECT_EQ(ds->FieldByName("OTHER")->AsInteger(), 7);
  EXPECT_EQ(ds->FindField("AMT"), nullptr);
  EXPECT_EQ(ds->FindField("LONG_FIELD_NAME_ONE"), nullptr);
  EXPECT_EQ(ds->FieldDefs().IndexOf("AMT"), -1);

  mark();
  ds->LoadFromVariant(first);
  expectFresh({"LONG_FIELD_NAME_ONE", "N", "AMT"});
  EXPECT_EQ(ds->FieldByName("N")->DataType(), TFieldType::ftInteger);
  EXPECT_EQ(ds->FieldByName("LONG_FIELD_NAME_ONE")->AsString(), "a");
  EXPECT_EQ(ds->FieldByName("N")->AsInteger(), 1);
  EXPECT_EQ(ds->FieldByName("AMT")->AsFloat(), 1.5);
  EXPECT_EQ(ds->FindField("OTHER"), nullptr);
  // Repeats the first search now that N is an integer again, in case the string field N of the
  // packet between is still in use.
  EXPECT_EQ(ds->Lookup("N", Variant(1), "AMT;N"), VarArrayOf({Variant(1.5), Variant(1)}));

  // Names are found as the last packet has them: the same fields again, one field renamed
  // in the middle, and the same fields again.
  const Variant renamed = OneRecordPacket({{"LONG_FIELD_NAME_ONE", TFieldType::ftString, 20},
                                           {"X", TFieldType::ftInteger},
                                           {"AMT", TFieldType::ftFloat}},
                                          {Variant("r"), Variant(5), Variant(0.5)});
  // Names written in another case, such as "n" and "amt", must be found too, as field names are
  // matched without regard to case. The absent names belong to packets loaded earlier or later.
  const struct {
    const Variant* packet;
    std::vector<const char*> present, absent;
  } loads[] = {{&first, {"LONG_FIELD_NAME_ONE", "n", "AMT"}, {"X", "OTHER"}},
               {&renamed, {"long_field_name_one", "X", "AMT"}, {"N", "OTHER"}},
               {&first, {"LONG_FIELD_NAME_ONE", "N", "amt"}, {"X"}}};
  for (const auto& load : loads) {
    ds->LoadFromVariant(*load.packet);
    for (const char* name : load.present) {
      const TzbField* f = ds->FindField(name);
      ASSERT_NE(f, nullptr) << name;
      // Compares the name of the field found, so a lookup that returns some other, left-over field
      // does not pass.
      EXPECT_TRUE(SameText(f->FieldName(), name)) << name;
    }
    for (const char* name : load.absent) EXPECT_EQ(ds->FindField(name), nullptr) << name;
  }
  EXPECT_EQ(ds->FieldByName("N")->AsInteger(), 1);
}

// A packet read while another is being read (here from the first dataset's opening, before
// its values are read) leaves the first one's fields as they were.
TEST(DataSetPacket, APacketReadWhileAnotherIsReadKeepsBothApart) {
  const Variant outer = OneRecordPacket(
      {{"OUTER_FIELD_WITH_A_LONG_NAME", TFieldType::ftInteger}, {"S", TFieldType::ftString, 4}},
      {Variant(11), Variant("out")});
  const Variant inner = OneRecordPacket(
      {{"I", TFieldType::ftString, 8}, {"J", TFieldType::ftInteger}, {"K", TFieldType::ftFloat}},
      {Variant("in"), Variant(22), Variant(2.5)});
  auto second = Construct<TZBKbmMemDataSet>();
  auto first = Construct<TZBKbmMemDataSet>();
  // The handler runs inside the outer load, so the inner load starts and ends while the outer one
  // is half done. The packets differ in field count, names and types, so any mixing of their
  // fields would show in the values below.
  first->AfterOpen = [&](TzbMemTable&) { second->LoadFromVariant(inner); };
  first->LoadFromVariant(outer);
  EXPECT_EQ(first->FieldByName("OUTER_FIELD_WITH_A_LONG_NAME")->AsInteger(), 11);
  EXPECT_EQ(first->FieldByName("S")->AsString(), "out");
  EXPECT_EQ(second->FieldByName("I")->AsString(), "in");
  EXPECT_EQ(second->FieldByName("J")->AsInteger(), 22);
  EXPECT_EQ(second->FieldByName("K")->AsFloat(), 2.5);
}
