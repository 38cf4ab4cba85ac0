// The remote mail room proxy: what each method puts on the wire and how it reads the answer,
// the printer list and the release kinds included.
#include "client/proxies/vmr_remote_proxy.h"

#include <gtest/gtest.h>

#include "client/proxies/proxy_cases.h"
#include "framework/values/report_results.h"
#include "support/golden_bytes.h"

namespace qx::test {
namespace {

// The proxy's methods are run from a table of cases against the fake client connection, and the
// requests it recorded are then inspected for values the table does not state. Printer lists get
// tests of their own: PrinterRecord builds the binary form by hand, without using the record type,
// so a change in that type's layout shows up as a byte difference. Malformed lists must end in a
// read error, while a missing list is simply empty.
const bool kVmrRemoteProxyEnv = InstallFrameworkEnvironment();

// One 752-byte printer record, written field by field.
std::string PrinterRecord(const std::string& name, bool flag, const std::string& tray0,
                          uint8_t code0, const std::string& location, const std::string& offsets) {
  std::string r;
  // Texts are a length byte, the characters and zero padding up to a fixed width. "HP LaserJet 4"
  // gives 1 + 13 + 27 = 41 bytes. A name over 40 characters would make the unsigned subtraction
  // wrap and the string constructor throw; the same holds for trays over 47 and locations over 40.
  r += char(name.size()) + name + std::string(40 - name.size(), '\0');  // 0-40 name
  r += char(flag ? 1 : 0);                                              // 41 Boolean
  r += std::string(6, '\0');                                            // 42-47
  // Each tray takes 48 + 1 + 15 = 64 bytes, so ten of them fill 640 bytes, from 48 up to 688. Only
  // the first gets a name and a code.
  for (int t = 0; t < 10; ++t) {                                        // 48-687 trays
    std::string n = t == 0 ? tray0 : "";
    r += char(n.size()) + n + std::string(47 - n.size(), '\0');  // name, 48 bytes
    r += char(t == 0 ? code0 : 0);                               // code at offset 48
    // The filler here and in the two gaps below is nonzero and differs from place to place, so
    // bytes that were dropped, cleared or shifted show up in the comparison.
    r += std::string(15, '\xEE');                                // the list's own bytes
  }
  r += char(location.size()) + location + std::string(40 - location.size(), '\0');  // 688-728
  r += std::string(11, '\xAB');                                                     // 729-739
  // The caller must pass exactly 8 bytes, two 4-byte integers. The length is not checked here, and
  // a different one would move the end of the record away from 752.
  r += offsets;                                                                     // 740-747
  r += std::string(4, '\xCD');                                                      // 748-751
  return r;
}

class VmrRemote : public ProxyFixture {
 protected:
  Ref<IqxVmrRemote> proxy = zb::Construct<TqxVmrRemoteProxy>();
};

TEST_F(VmrRemote, EveryMethod) {
  Ref<IqxVmrRemote> p = proxy;
  const Values stream = {{"Result", zb::Variant(StreamOf("R"))}};
  // Makes the row for a method that takes one string and returns nothing, so the answer is empty
  // and no result item is named.
  auto byBarCode = [&](const char* method, const char* name,
                       void (IqxVmrRemote::*call)(const AnsiString&)) {
    // The member pointer is a parameter of this helper and is gone when the row finally runs, so
    // it is captured by value; a reference would dangle.
    return ProxyCase{method, {{name, S}}, {}, [p, call] { ((*p).*call)("B1"); }};
  };
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  results->AddResult("Letter", TReportType::rtReport, StreamOf("x"));
  // The order of the rows matters, as the checks after the run pick requests by index.
  // FileDoesExist is answered with the integer 2, which must read as true just as 1 would.
  std::vector<ProxyCase> cases = {
      {"VMRRemote.StoreFile",
       {{"FileName", S}, {"Content", Obj}, {"AutoRename", B}},
       {{"Result", zb::Variant("a(1).pdf")}},
       [&] { EXPECT_EQ(p->StoreFile("a.pdf", StreamOf("pdf"), true), "a(1).pdf"); },
       "Result"},
      {"VMRRemote.RetrieveFile",
       {{"FileName", S}},
       stream,
       [&] { EXPECT_EQ(TextOf(p->RetrieveFile("a.pdf")), "R"); },
       "Result"},
      {"VMRRemote.FileDoesExist",
       {{"FileName", S}},
       {{"Result", zb::Variant(int32_t{2})}},
       [&] { EXPECT_TRUE(p->FileDoesExist("a.pdf")); },
       "Result"},
      byBarCode("VMRRemote.DeleteFile", "FileName", &IqxVmrRemote::DeleteFile),
      {"VMRRemote.CheckScannedBarcode",
       {{"BarCode", S}, {"ExpectedBarcode", S}, {"LastScannedBarcode", S}},
       {{"Result", zb::Variant(false)},
        {"ExpectedBarcode", zb::Variant("E2")},
        {"LastScannedBarcode", zb::Variant("L2")}},
       [&] {
         // Both variables start with text that must not reach the server: the request is checked
         // further down to carry empty strings for them. After the call they hold the answer's
         // values.
         AnsiString expected = "mine", last = "mine too";
         EXPECT_FALSE(p->CheckScannedBarcode("B1", expected, last));
         EXPECT_EQ(expected, "E2");
         EXPECT_EQ(last, "L2");
       },
       "ExpectedBarcode"},
      byBarCode("VMRRemote.RemoveScannedBarcode", "BarCode", &IqxVmrRemote::RemoveScannedBarcode),
      byBarCode("VMRRemote.RemoveScannedBarcodes", "MailBoxBarCode",
                &IqxVmrRemote::RemoveScannedBarcodes),
      {"VMRRemote.PutInBoxes",
       {{"BarCode", S}, {"ToBarCode", S}},
       {{"Result", zb::Variant("TOP")}},
       [&] { EXPECT_EQ(p->PutInBoxes("B1", "B2"), "TOP"); },
       "Result"},
      {"VMRRemote.FindInBoxes",
       {{"BarCode", S}},
       {{"Result", zb::Variant("B2")}},
       [&] { EXPECT_EQ(p->FindInBoxes("B1"), "B2"); },
       "Result"},
      byBarCode("VMRRemote.RemoveFromBoxes", "BarCode", &IqxVmrRemote::RemoveFromBoxes),
      {"VMRRemote.RetrievePickupSheetsXMLData",
       {},
       stream,
       [&] { EXPECT_EQ(TextOf(p->RetrievePickupSheetsXMLData()), "R"); },
       "Result"},
      {"VMRRemote.GetPrinterList",
       {},
       {{"Result", zb::Variant(StreamOf(Bytes("00 00 00 00")))}},
       [&] { EXPECT_TRUE(p->GetPrinterList().empty()); },
       "Result"},
      {"VMRRemote.PrintRwResults",
       {{"ARepResults", Obj}},
       {},
       [&] { p->PrintRwResults(*results); }},
      {"VMRRemote.ProcessRelease",
       {{"TopBoxNbr", I}, {"ReleaseType", S}},
       {},
       [&] { p->ProcessRelease(17, TVmrReleaseTypes("0101")); }},
      {"VMRRemote.ProcessRevert", {{"TopBoxNbr", I}}, {}, [&] { p->ProcessRevert(17); }},
  };
  RunProxyCases(*client, cases);
  // The results travel in their stream form; the release kinds {0, 2} as "0;2".
  std::vector<Ref<IqxDatagram>> sent = client->Requests();
  // Request 12 is PrintRwResults, 13 is ProcessRelease and 4 is CheckScannedBarcode, counted from
  // 0 in the table.
  Ref<zb::IQxDualStream> written =
      zb::As<zb::IQxDualStream>(sent[12]->GetParams()->GetValue("ARepResults").AsInterface());
  EXPECT_EQ(written->GetAsString(), results->SaveToStream()->GetAsString());
  // The set was built from "0101", whose rightmost digit is bit 0, so bits 0 and 2 are on.
  EXPECT_EQ(sent[13]->GetParams()->GetValue("ReleaseType").AsString(), "0;2");
  EXPECT_EQ(sent[4]->GetParams()->GetValue("ExpectedBarcode").AsString(), "");
  EXPECT_EQ(sent[4]->GetParams()->GetValue("LastScannedBarcode").AsString(), "");
}

TEST_F(VmrRemote, ReleaseTypeText) {
  struct Case {
    const char* set;  // bits 3..0
    const char* text;
  } cases[] = {{"0000", ""}, {"0001", "0"}, {"0101", "0;2"}, {"1000", "3"}, {"1111", "0;1;2;3"}};
  // The numbers of the set bits come out in ascending order with a semicolon only between them:
  // "1000" gives "3" without a separator, and an empty set gives an empty text.
  for (const Case& c : cases) EXPECT_EQ(ReleaseTypeText(TVmrReleaseTypes(c.set)), c.text) << c.set;
}

TEST_F(VmrRemote, PrinterListRecordsAreTakenByteForByte) {
  // Offsets are little-endian and signed: F6 FF FF FF is 0xFFFFFFF6, or -10, and 2C 01 00 00 is
  // 0x12C, or 300.
  const std::string first = PrinterRecord("HP LaserJet 4", true, "Tray 1", 15, "Room 101",
                                          Bytes("F6 FF FF FF"     // horizontal offset -10
                                                "2C 01 00 00"));  // vertical offset 300
  // The opposite extreme: names that fill their fields with no padding left, and the highest code
  // a byte can hold.
  const std::string second = PrinterRecord(std::string(40, 'P'), false, std::string(47, 'T'), 255,
                                           "", Bytes("00 00 00 00 00 00 00 00"));
  ASSERT_EQ(first.size(), 752u);
  ASSERT_EQ(second.size(), 752u);
  // The stream is a 4-byte little-endian count followed by the records without gaps, here 4 + 2 *
  // 752 = 1508 bytes.
  client->AnswerWith({{"Result", zb::Variant(StreamOf(Bytes("02 00 00 00") + first + second))}});
  TPrinterInfoArray printers = proxy->GetPrinterList();
  ASSERT_EQ(printers.size(), 2u);
  // Comparing raw memory also covers the filler bytes, which the field checks below do not look
  // at.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&printers[0]), 752), first);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&printers[1]), 752), second);
  EXPECT_EQ(printers[0].Name.Text(), "HP LaserJet 4");
  EXPECT_EQ(printers[0].Flag, 1);
  EXPECT_EQ(printers[0].Trays[0].Name.Text(), "Tray 1");
  EXPECT_EQ(printers[0].Trays[0].Code, 15);
  EXPECT_EQ(printers[0].Trays[1].Name.Text(), "");
  EXPECT_EQ(printers[0].Location.Text(), "Room 101");
  EXPECT_EQ(printers[0].HorizontalOffset, -10);
  EXPECT_EQ(printers[0].VerticalOffset, 300);
  EXPECT_EQ(printers[1].Name.Text(), std::string(40, 'P'));
  EXPECT_EQ(printers[1].Trays[0].Name.Text(), std::string(47, 'T'));
  // Holds only if the code is read as unsigned; a signed byte would give -1.
  EXPECT_EQ(printers[1].Trays[0].Code, 255);
}

TEST_F(VmrRemote, PrinterListsThatDoNotAddUp) {
  const std::string record = PrinterRecord("P", false, "", 0, "", std::string(8, '\0'));
  struct Case {
    const char* what;
    std::string stream;
  } cases[] = {
      {"a record short", Bytes("02 00 00 00") + record + record.substr(0, 751)},
      {"a count far beyond the stream", Bytes("FF FF FF 7F") + record},
      {"a negative count", Bytes("FF FF FF FF")},
      {"no count", Bytes("01 00")},
  };
  // Every row must raise a read error. The first promises two records but is one byte short (752 +
  // 751). The second claims 2147483647 records and holds one, the third reads as -1, and the last
  // has 2 of the 4 count bytes.
  for (const Case& c : cases) {
    client->AnswerWith({{"Result", zb::Variant(StreamOf(c.stream))}});
    EXPECT_THROW(proxy->GetPrinterList(), zb::EReadError) << c.what;
  }
  // A name whose length byte claims more than the field holds reads as the whole field.
  std::string wild = record;
  wild[0] = char(200);
  client->AnswerWith({{"Result", zb::Variant(StreamOf(Bytes("01 00 00 00") + wild))}});
  // The length byte says 200, but the text stops at the field's 40 characters, here the "P" and 39
  // zero bytes.
  EXPECT_EQ(proxy->GetPrinterList()[0].Name.Text().size(), 40u);
  // A null stream means no printers and is not an error, unlike a stream too short for its count.
  client->AnswerWith({{"Result", zb::Variant(Ref<zb::IInterface>())}});
  EXPECT_TRUE(proxy->GetPrinterList().empty());
}

}  // namespace
}  // namespace qx::test
