// Machine information: its stream form against hand-written bytes, and the printer list
// against a private per-user store and fake printers.

#include "framework/machine/machine_info.h"

#include <gtest/gtest.h>

#include <string>

#include "classlib/object_stream_bytes.h"
#include "platform/registry_store.h"
#include "support/framework/framework_fixture.h"
#include "support/golden_bytes.h"

namespace qx {
namespace {

using test::Bytes;
using zb::Ref;
using zb::testing::ErrorText;
using zb::testing::PlainForm;
using zb::testing::ReadPlain;

const bool kMachineInfoEnv = test::InstallFrameworkEnvironment();

class MachineInfoTest : public test::FrameworkFixture {
 protected:
  // This hides the fixture's own Printers(), which stands for the installed fake printers. Tests
  // reach that one by its qualified name, and this one for the program's list.
  Ref<IqxPrintersList> Printers() { return board->MachineInfo()->GetPrintersList(); }
  std::string Stored(const std::string& key, const std::string& value) {
    auto v = Store()->ReadValue(
        "HKEY_CURRENT_USER\\SOFTWARE\\Quintara\\Acme\\Settings\\Printers\\" + key, value);
    return v ? v->data : "<none>";
  }
  // The key is only a label for the entry; the printer's name is a value below it. Entries have to
  // be stored before Load for the list to pick them up.
  void StorePrinter(const std::string& key, const std::string& name, int32_t v, int32_t h) {
    Ref<zb::IzbSettings> settings = board->AppSettings();
    settings->SetString("Settings\\Printers\\" + key + "\\PrinterName", name);
    settings->SetInteger("Settings\\Printers\\" + key + "\\VOffset", v);
    settings->SetInteger("Settings\\Printers\\" + key + "\\HOffset", h);
  }
};

TEST_F(MachineInfoTest, FactsAndStreamForm) {
  Ref<IqxMachineInfo> info = board->MachineInfo();
  EXPECT_EQ(info->GetMachineID(), 0x12345678);
  // The first eight digits are the bytes of the machine ID with the lowest first: 0x12345678 gives
  // 78563412.
  EXPECT_EQ(info->GetMachineIDText(), "7856341269472503");
  EXPECT_EQ(info->GetIPAddress(), "192.0.2.7");
  test::FrameworkFixture::Printers().Set({"Laser"});
  Printers()->Load();
  Printers()->GetPrinter(0)->SetVOffset(3);
  Printers()->GetPrinter(0)->SetHOffset(-2);
  // Two string forms occur here. Short strings have one length byte, such as 07 for the 7
  // characters of the computer name; the ID text has a four-byte length, 10 00 00 00 for 16
  // characters. Integers are stored lowest byte first, so -2 becomes FE FF FF FF.
  const std::string bytes = Bytes(
      "00 78 56 34 12"                      // revision, MachineID 0x12345678
      "07 \"WS-TEST\" 09 \"192.0.2.7\""     // ComputerName, IPAddress
      "10 00 00 00 \"7856341269472503\""    // MachineIDText (String)
      "00 01 00 00 00"                      // printers list: revision, one child
      "0B \"PrinterInfo\" 00 05 \"Laser\""  // type ID, revision, name
      "03 00 00 00 FE FF FF FF");           // VOffset 3, HOffset -2
  EXPECT_EQ(PlainForm(*zb::As<zb::IzbInterfacedObject>(info)), bytes);
  // Reading replaces every fact and the printers with another machine's.
  auto other = zb::As<IqxMachineInfo>(
      ReadPlain("MachineInfo", Bytes("00 01 00 00 00 01 \"B\" 00 00 00 00 00 00 00 00 00 00")));
  // The ten zero bytes after "B" are an empty IP address (1), an empty ID text (4), the list's
  // revision (1) and a child count of 0 (4).
  EXPECT_EQ(other->GetMachineID(), 1);
  EXPECT_EQ(other->GetComputerName(), "B");
  EXPECT_EQ(other->GetIPAddress(), "");
  EXPECT_EQ(other->GetMachineIDText(), "");
  EXPECT_EQ(other->GetPrintersList()->Count(), 0);
}

TEST_F(MachineInfoTest, LongPrinterNameCannotBeWritten) {
  Ref<TqxPrinterInfo> printer = zb::Construct<TqxPrinterInfo>();
  // One length byte holds at most 255, so 256 characters is the shortest name that does not fit.
  // Writing raises instead of cutting the name.
  printer->SetName(std::string(256, 'p'));
  EXPECT_EQ(ErrorText([&] { PlainForm(*printer); }), "String is long");
}

TEST_F(MachineInfoTest, NewPrinterGetsAFreshKeyAndSaveStoresIt) {
  StorePrinter("K1", "Laser", 4, 5);
  test::FrameworkFixture::Printers().Set({"Laser", "Label"});
  Printers()->Load();
  ASSERT_EQ(Printers()->Count(), 2);
  // Look-ups ignore case: both spellings differ from the installed names.
  Ref<IqxPrinterInfo> laser = Printers()->FindPrinter("LASER");
  Ref<IqxPrinterInfo> label = Printers()->FindPrinter("label");
  EXPECT_EQ(laser->GetVOffset(), 4);
  EXPECT_EQ(laser->GetHOffset(), 5);
  EXPECT_EQ(label->GetVOffset(), 0);
  EXPECT_EQ(label->GetHOffset(), 0);
  label->SetVOffset(9);
  Printers()->Save();
  EXPECT_EQ(Stored("K1", "PrinterName"), "Laser");
  Ref<zb::IzbStringList> keys = board->AppSettings()->GetChildNames("Settings\\Printers");
  ASSERT_EQ(keys->GetCount(), 2);
  // The order of the child names is not relied on; the new key is whichever of the two is not K1.
  std::string fresh = keys->Get(0) == "K1" ? keys->Get(1) : keys->Get(0);
  EXPECT_EQ(fresh.size(), 32u);
  EXPECT_EQ(Stored(fresh, "PrinterName"), "Label");
  EXPECT_EQ(Stored(fresh, "VOffset"), "9");
}

TEST_F(MachineInfoTest, LaterKeyWinsAndSaveDropsUninstalledPrinters) {
  StorePrinter("A", "Laser", 1, 1);
  StorePrinter("B", "Laser", 2, 2);
  StorePrinter("C", "Gone", 3, 3);
  StorePrinter("D", "", 4, 4);
  test::FrameworkFixture::Printers().Set({"Laser"});
  Printers()->Load();
  ASSERT_EQ(Printers()->Count(), 1);
  // Keys A and B both name the installed printer, and the offset 2 from B replaces the 1 from A.
  EXPECT_EQ(Printers()->GetPrinter(0)->GetVOffset(), 2);
  Printers()->Save();
  Ref<zb::IzbStringList> keys = board->AppSettings()->GetChildNames("Settings\\Printers");
  // Save leaves one entry: A lost to B, the printer of C is not installed, and D has no name.
  ASSERT_EQ(keys->GetCount(), 1);
  EXPECT_EQ(keys->Get(0), "B");
}

}  // namespace
}  // namespace qx
