// The VMR printer table: the record's tray fields read and written at their offsets (a
// record worked out by hand), the completion of the server's printers from the bureau
// options and paper rows, the tray look-up by media type, and the table's copy.

#include "reportwriter/rw_printer_list.h"

#include <gtest/gtest.h>

#include <cstring>

#include "classlib/dataset/kbm_mem_dataset.h"
#include "framework/services/common_interfaces.h"
#include "support/dictionary/fake_dictionary_fixture.h"
#include "support/golden_bytes.h"

namespace qx::test {
namespace {

using zb::TFieldType;
using zb::Variant;

// The record of a printer "Laser" with flag 1, tray 0 "Upper" holding paper 7 of media
// type 'L' and weight 20.0, location "Room" and the offsets -2 and 5.
std::string HandMadePrinterRecord() {
  std::string r(752, '\0');
  auto put = [&r](size_t offset, const std::string& bytes) {
    r.replace(offset, bytes.size(), bytes);
  };
  put(0, Bytes("05 \"Laser\""));                   // name: length 5 + characters
  put(41, Bytes("01"));                            // printer flag
  put(48, Bytes("05 \"Upper\""));                  // tray 0 name (tray 0 starts at 48)
  put(48 + 44, Bytes("07 00 00 00"));              // tray 0 paper info number 7
  put(48 + 48, Bytes("\"L\""));                    // tray 0 media type
  put(48 + 56, Bytes("00 00 00 00 00 00 34 40"));  // tray 0 weight 20.0 (IEEE double)
  put(688, Bytes("04 \"Room\""));                  // location
  put(740, Bytes("FE FF FF FF"));                  // horizontal offset -2
  put(744, Bytes("05 00 00 00"));                  // vertical offset 5
  return r;
}

TPrinterInfo PrinterFromBytes(const std::string& bytes) {
  TPrinterInfo p;
  std::memcpy(&p, bytes.data(), sizeof p);
  return p;
}

TPrinterInfo ServerPrinter(const std::string& name, std::initializer_list<const char*> trays) {
  TPrinterInfo p;
  p.Name.length = uint8_t(name.size());
  std::memcpy(p.Name.chars, name.data(), name.size());
  int t = 0;
  for (const char* tray : trays) {
    p.Trays[t].Name.length = uint8_t(std::strlen(tray));
    std::memcpy(p.Trays[t].Name.chars, tray, std::strlen(tray));
    p.Trays[t].SetMediaType('?');
    ++t;
  }
  p.SetLocation("from server");
  p.HorizontalOffset = 11;
  p.VerticalOffset = 12;
  return p;
}

TEST(VmrPrinterRecord, TrayFieldsSitAtTheirOffsets) {
  const std::string golden = HandMadePrinterRecord();
  const TPrinterInfo read = PrinterFromBytes(golden);
  EXPECT_EQ(read.Name.Text(), "Laser");
  EXPECT_EQ(read.Trays[0].TrayName(), "Upper");
  EXPECT_EQ(read.Trays[0].PaperInfoNbr(), 7);
  EXPECT_EQ(read.Trays[0].MediaType(), 'L');
  EXPECT_EQ(read.Trays[0].Weight(), 20.0);
  EXPECT_EQ(read.Location.Text(), "Room");
  EXPECT_EQ(read.HorizontalOffset, -2);
  EXPECT_EQ(read.VerticalOffset, 5);

  // Written through the accessors, the same bytes come out.
  TPrinterInfo made;
  std::memcpy(static_cast<void*>(&made), golden.data(), 42);  // name and flag as they are
  made.Trays[0].Name = read.Trays[0].Name;
  made.Trays[0].SetPaperInfoNbr(7);
  made.Trays[0].SetMediaType('L');
  made.Trays[0].SetWeight(20.0);
  made.SetLocation("Room");
  made.HorizontalOffset = -2;
  made.VerticalOffset = 5;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&made), 752), golden);

  // Length bytes beyond their fields read as full fields and no further; a location is
  // cut to 40 characters.
  std::string bad = golden;
  bad[48] = char(60);  // tray name length past its 40 characters
  bad[688] = char(200);
  const TPrinterInfo clamped = PrinterFromBytes(bad);
  EXPECT_EQ(clamped.Trays[0].TrayName().size(), 40u);
  EXPECT_EQ(clamped.Location.Text().size(), 40u);
  made.SetLocation(std::string(50, 'x'));
  EXPECT_EQ(made.Location.Text(), std::string(40, 'x'));
}

class VmrPrinterCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    options = zb::Construct<zb::TZBKbmMemDataSet>();
    options->AddField("OPTION_TAG", TFieldType::ftString, 40);
    options->AddField("OPTION_STRING_VALUE", TFieldType::ftString, 512);
    options->AddField("OPTION_INTEGER_VALUE", TFieldType::ftInteger);
    options->CreateDataSet();
    paper = zb::Construct<zb::TZBKbmMemDataSet>();
    paper->AddField("SB_PAPER_INFO_NBR", TFieldType::ftInteger);
    paper->AddField("WEIGHT", TFieldType::ftFloat);
    paper->AddField("MEDIA_TYPE", TFieldType::ftString, 1);
    paper->CreateDataSet();
  }
  void Option(const char* tag, Variant text, Variant number) {
    options->AppendRecord({Variant(AnsiString(tag)), text, number});
  }
  Ref<zb::TZBKbmMemDataSet> options, paper;
};

TEST_F(VmrPrinterCompletion, OptionsCompleteTheNamedPrinterOnly) {
  const Variant null = Variant::Null();
  Option("PRINTER3", Variant(AnsiString("Other")), Variant(1));
  Option("PRINTER7", Variant(AnsiString("Front")), Variant(5));
  Option("PRINTER7LOCATION", Variant(AnsiString(std::string(45, 'L'))), null);
  Option("PRINTER7HOFFSET", null, Variant(-4));
  Option("PRINTER7TRAY0", null, Variant(1));   // paper 1: weight and media type
  Option("PRINTER7TRAY1", null, Variant(2));   // paper 2: both Null
  Option("PRINTER7TRAY2", null, Variant(1));   // tray 2 has no name: not looked up
  Option("PRINTER7TRAY3", null, Variant(99));  // no such paper: the tray stays
  Option("PRINTER8", Variant(AnsiString("Front")), Variant(0));   // a later number loses
  Option("PRINTER100", Variant(AnsiString("Back")), Variant(1));  // numbers above 99 unread
  paper->AppendRecord({Variant(1), Variant(24.5), Variant(AnsiString("C"))});
  paper->AppendRecord({Variant(2), null, null});

  TPrinterInfoArray printers{ServerPrinter("Back", {"T0"}),
                             ServerPrinter("Front", {"T0", "T1", "", "T3"})};
  const TPrinterInfo backBefore = printers[0];
  CompleteVmrPrinterInfo(printers, *options, *paper);

  EXPECT_EQ(std::memcmp(&printers[0], &backBefore, sizeof backBefore), 0);
  const TPrinterInfo& front = printers[1];
  EXPECT_EQ(front.Flag, 1);
  EXPECT_EQ(front.Location.Text(), std::string(40, 'L'));
  EXPECT_EQ(front.HorizontalOffset, -4);
  EXPECT_EQ(front.VerticalOffset, 0);  // no option: 0
  struct {
    int tray;
    int32_t paper;
    char media;
    double weight;
  } trays[] = {{0, 1, 'C', 24.5}, {1, 2, 'U', 0.0}, {2, 0, '?', 0.0}, {3, 0, '?', 0.0}};
  for (const auto& t : trays) {
    EXPECT_EQ(front.Trays[t.tray].PaperInfoNbr(), t.paper) << t.tray;
    EXPECT_EQ(front.Trays[t.tray].MediaType(), t.media) << t.tray;
    EXPECT_EQ(front.Trays[t.tray].Weight(), t.weight) << t.tray;
  }
  // A printer's Null location option reads as empty; a zero flag gives 0.
  Option("PRINTER9", Variant(AnsiString("Side")), Variant(0));
  Option("PRINTER9LOCATION", null, null);
  TPrinterInfoArray side{ServerPrinter("Side", {})};
  side[0].Flag = 1;
  CompleteVmrPrinterInfo(side, *options, *paper);
  EXPECT_EQ(side[0].Flag, 0);
  EXPECT_EQ(side[0].Location.Text(), "");
  EXPECT_EQ(side[0].HorizontalOffset, 0);
}

TEST_F(VmrPrinterCompletion, TheLastPrinterNumberAndTheLastTrayAreRead) {
  const Variant null = Variant::Null();
  Option("PRINTER99", Variant(AnsiString("Last")), Variant(1));
  Option("PRINTER99LOCATION", Variant(AnsiString("Cellar")), null);
  Option("PRINTER99TRAY9", null, Variant(3));
  paper->AppendRecord({Variant(3), Variant(16.0), Variant(AnsiString("E"))});
  TPrinterInfoArray printers{
      ServerPrinter("Last", {"T0", "T1", "T2", "T3", "T4", "T5", "T6", "T7", "T8", "T9"})};
  CompleteVmrPrinterInfo(printers, *options, *paper);
  const TPrinterInfo& last = printers[0];
  EXPECT_EQ(last.Flag, 1);
  EXPECT_EQ(last.Location.Text(), "Cellar");
  EXPECT_EQ(last.Trays[9].PaperInfoNbr(), 3);
  EXPECT_EQ(last.Trays[9].MediaType(), 'E');
  EXPECT_EQ(last.Trays[9].Weight(), 16.0);
  EXPECT_EQ(last.Trays[8].MediaType(), '?');  // no option for tray 8: as received
}

TEST(VmrPrinterTable, TrayNamesByMediaTypeAndTheTableCopy) {
  TPrinterInfo p = ServerPrinter("P", {"Upper", "Lower", "Manual"});
  p.Trays[0].SetMediaType('C');
  p.Trays[1].SetMediaType('L');
  p.Trays[2].SetMediaType('L');
  EXPECT_EQ(GetPrinterTrayName(p, 'L'), "Lower");  // the first that matches
  EXPECT_EQ(GetPrinterTrayName(p, 'C'), "Upper");
  EXPECT_EQ(GetPrinterTrayName(p, 'Z'), "");

  SetVmrPrinterInfo({p, ServerPrinter("Q", {})});
  TPrinterInfoArray copy = GetVmrPrinterInfo();
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[1].Name.Text(), "Q");
  copy.clear();
  EXPECT_EQ(GetVmrPrinterInfo().size(), 2u);  // a copy, not the table
  SetVmrPrinterInfo({});
}

}  // namespace
}  // namespace qx::test

namespace qx::test {
namespace {

// The server's VMR service of the context: only the printer list is served.
class PrinterListVmrRemote : public zb::TInterfacedObject, public virtual IqxVmrRemote {
  ZB_INTERFACES(zb::TInterfacedObject, IqxVmrRemote)
 public:
  static TPrinterInfoArray& Printers() {
    static TPrinterInfoArray printers;
    return printers;
  }
  static bool& Broken() {
    static bool broken = false;
    return broken;
  }
  // A broken list fails as a short stream does.
  TPrinterInfoArray GetPrinterList() override {
    if (Broken()) throw zb::Exception("Stream read error");
    return Printers();
  }
  AnsiString StoreFile(const AnsiString&, const Ref<zb::IInterface>&, bool) override { No(); }
  Ref<IStream> RetrieveFile(const AnsiString&) override { No(); }
  bool FileDoesExist(const AnsiString&) override { No(); }
  void DeleteFile(const AnsiString&) override { No(); }
  bool CheckScannedBarcode(const AnsiString&, AnsiString&, AnsiString&) override { No(); }
  void RemoveScannedBarcode(const AnsiString&) override { No(); }
  void RemoveScannedBarcodes(const AnsiString&) override { No(); }
  AnsiString PutInBoxes(const AnsiString&, const AnsiString&) override { No(); }
  AnsiString FindInBoxes(const AnsiString&) override { No(); }
  void RemoveFromBoxes(const AnsiString&) override { No(); }
  Ref<IStream> RetrievePickupSheetsXMLData() override { No(); }
  void PrintRwResults(TrwReportResults&) override { No(); }
  void ProcessRelease(int32_t, TVmrReleaseTypes) override { No(); }
  void ProcessRevert(int32_t) override { No(); }

 private:
  [[noreturn]] static void No() { throw zb::Exception("not served"); }
};

class VmrPrinterLoad : public DictionaryOnFakeDB {
 protected:
  void RegisterDBAccess(IqxModuleRegister& reg) override {
    DictionaryOnFakeDB::RegisterDBAccess(reg);
    reg.RegisterModule(
        [](Ref<zb::IInterface>& out) { out = zb::Construct<PrinterListVmrRemote>(); },
        IqxVmrRemote::IID, "VMR Remote");
  }
  void TearDown() override {
    SetVmrPrinterInfo({});
    PrinterListVmrRemote::Printers().clear();
    PrinterListVmrRemote::Broken() = false;
    DictionaryOnFakeDB::TearDown();
  }
  void Option(const char* tag, const zb::Variant& text, const zb::Variant& number) {
    server.Insert(0, "SB_OPTION",
                  {{"OPTION_TAG", zb::Variant(AnsiString(tag))},
                   {"OPTION_STRING_VALUE", text},
                   {"OPTION_INTEGER_VALUE", number}});
  }
};

TEST_F(VmrPrinterLoad, TheServersListIsCompletedFromTheBureauRows) {
  PrinterListVmrRemote::Printers() = {ServerPrinter("Left", {"T0"}),
                                      ServerPrinter("Right", {"T0", "T1"})};
  const Variant null = Variant::Null();
  Option("PRINTER7", Variant(AnsiString("Right")), Variant(1));
  Option("PRINTER7LOCATION", Variant(AnsiString("Hall")), null);
  Option("PRINTER7VOFFSET", null, Variant(6));
  Option("PRINTER7TRAY1", null, Variant(3));
  Option("PRINTERX", Variant(AnsiString("Left")), Variant(1));  // not a printer number
  Option("OTHER7", Variant(AnsiString("Left")), Variant(1));    // not a printer option
  server.Insert(0, "SB_PAPER_INFO",
                {{"SB_PAPER_INFO_NBR", Variant(3)},
                 {"WEIGHT", Variant(16.0)},
                 {"MEDIA_TYPE", Variant(AnsiString("P"))}});
  ReloadVmrPrinterInfo();
  const TPrinterInfoArray table = GetVmrPrinterInfo();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].Location.Text(), "from server");  // kept as received
  EXPECT_EQ(table[1].Location.Text(), "Hall");
  EXPECT_EQ(table[1].Flag, 1);
  EXPECT_EQ(table[1].VerticalOffset, 6);
  EXPECT_EQ(table[1].HorizontalOffset, 0);
  EXPECT_EQ(table[1].Trays[1].PaperInfoNbr(), 3);
  EXPECT_EQ(table[1].Trays[1].Weight(), 16.0);
  EXPECT_EQ(GetPrinterTrayName(table[1], 'P'), "T1");
  EXPECT_EQ(table[1].Trays[0].MediaType(), '?');  // no option for tray 0

  // A list that cannot be read leaves the table as it was.
  PrinterListVmrRemote::Broken() = true;
  EXPECT_THROW(ReloadVmrPrinterInfo(), zb::Exception);
  EXPECT_EQ(GetVmrPrinterInfo().size(), 2u);
}

}  // namespace
}  // namespace qx::test
