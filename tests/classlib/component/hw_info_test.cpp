/*
 * Checks which hardware value classes start-up registers by name, and that a filled component is
 * written as hand-worked bytes and read back. One stream serves the whole second test: it is
 * written once, then rewound before each read, first into an existing component and last through
 * ReadNewComponent, which has to find the class by name and therefore raises.
 */
#include "classlib/component/hw_info.h"

#include <gtest/gtest.h>

#include "classlib/component/class_registry.h"
#include "classlib/runtime/startup.h"
#include "classlib/stream/dual_stream.h"
#include "support/golden_bytes.h"

namespace zb {
namespace {

TEST(HwInfo, StartUpRegistersTheValueClassesByName) {
  InitClassLibrary();
  // The lookup ignores case, hence spellings such as "tprocessors" and "TDRIVES".
  for (const char* name : {"TOSInfo", "tprocessors", "TMemoryInfo", "TDRIVES", "TPrinters"})
    EXPECT_NE(GetClass(name), nullptr) << name;
  EXPECT_EQ(GetClass("TZbHwInfoBase"), nullptr);  // the component itself is not registered
}

TEST(HwInfo, SubObjectsAndItemsTravelAsPropertyPaths) {
  Ref<TZbStringGridHwInfo> hw = TComponent::Create<TZbStringGridHwInfo>(nullptr);
  hw->OSInfo().PlatformID = 2;
  hw->OSInfo().OSName = "Linux";
  auto* cpu = hw->Processors().AddItem<TProcessorInfoItem>();
  cpu->ProcessorInfo().Identifier = "x86_64";
  cpu->ProcessorInfo().Speed = 2400;
  hw->PhysicalMemory().TotalAmount = int64_t(1) << 33;
  auto* drive = hw->FixedDrives().AddItem<TDriveInfoItem>();
  drive->DriveInfo().Drive = '/';
  drive->DriveInfo().TotalAmount = 5;

  // A number before a quoted name is its length in hex: 11 is 17 characters for
  // "OSInfo.PlatformID". Integers take the smallest form that holds them: 5 is tag 02 with one
  // byte, 2400 tag 03 with two, 2^33 tag 13 with eight.
  const std::string form = qx::test::Bytes(
      "\"ZBC1\" 13 \"TZbStringGridHwInfo\""
      " 11 \"OSInfo.PlatformID\" 02 02"        // 32-bit unsigned, no default
      " 0D \"OSInfo.OSName\" 06 05 \"Linux\""  // empty version strings not written
      " 0A \"Processors\" 0E"
      "   01 18 \"ProcessorInfo.Identifier\" 06 06 \"x86_64\""
      "      13 \"ProcessorInfo.Speed\" 03 60 09 00"  // 2400 = 0x0960
      " 00"
      " 1A \"PhysicalMemory.TotalAmount\" 13 00 00 00 00 02 00 00 00"  // 2^33
      " 0B \"FixedDrives\" 0E"
      "   01 15 \"DriveInfo.TotalAmount\" 02 05"  // the parent class's properties first
      "      0F \"DriveInfo.Drive\" 06 01 \"/\" 00"
      " 00"
      " 08 \"Printers\" 0E 00"
      " 00 00");
  Ref<TMemStream> s = TMemStream::Create();
  s->WriteComponent(hw.get());
  EXPECT_EQ(s->GetAsString(), form);

  // The reader is of another class than the writer. ReadComponent fills the component it is given,
  // so the class name in the form need not match.
  Ref<TZbHwInfoBase> back = TComponent::Create<TZbHwInfoBase>(nullptr);
  s->SetPosition(0);
  s->ReadComponent(back.get());
  EXPECT_EQ(back->OSInfo().OSName, "Linux");
  EXPECT_EQ(back->OSInfo().PlatformID, 2u);
  ASSERT_EQ(back->Processors().Count(), 1);
  EXPECT_EQ(back->Processors().Item<TProcessorInfoItem>(0)->ProcessorInfo().Speed, 2400);
  EXPECT_EQ(back->PhysicalMemory().TotalAmount, int64_t(1) << 33);
  ASSERT_EQ(back->FixedDrives().Count(), 1);
  EXPECT_EQ(back->FixedDrives().Item<TDriveInfoItem>(0)->DriveInfo().Drive, '/');
  EXPECT_EQ(back->Printers().Count(), 0);

  // The component classes are not registered, so the form cannot make a new one.
  s->SetPosition(0);
  try {
    s->ReadNewComponent(nullptr);
    FAIL();
  } catch (const EClassNotFound& e) {
    EXPECT_STREQ(e.what(), "Class TZbStringGridHwInfo not found");
  }
}

}  // namespace
}  // namespace zb
