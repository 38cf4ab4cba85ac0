#pragma once
// A description of the computer as components of the model: operating system, processors,
// physical memory, paging file, fixed drives and printers, each a published property, so
// that a description can be stored with a form and read back. A data model only: nothing
// in the system fills it. The component owns its six sub-objects for its whole life; each
// collection item owns its value object.
//
// Start-up registers TOSInfo, TProcessors, TMemoryInfo, TDrives and TPrinters with the class
// registry (InitHwInfoClasses) and shut-down unregisters them.

#include <cstdint>

#include "classlib/component/collection.h"
#include "classlib/component/component.h"

namespace zb {

class TOSInfo : public TPersistent {
  ZB_RTTI(TOSInfo, TPersistent)
 public:
  uint32_t PlatformID = 0;
  AnsiString OSName;
  AnsiString Version;
  AnsiString SubVersion;
  AnsiString SPVersion;
};

class TProcessorInfo : public TPersistent {
  ZB_RTTI(TProcessorInfo, TPersistent)
 public:
  AnsiString Identifier;
  AnsiString VendorIdentifier;
  int64_t Speed = 0;
};

class TMemoryInfo : public TPersistent {
  ZB_RTTI(TMemoryInfo, TPersistent)
 public:
  int64_t TotalAmount = 0;
  int64_t FreeAmount = 0;
};

class TDriveInfo : public TMemoryInfo {
  ZB_RTTI(TDriveInfo, TMemoryInfo)
 public:
  char Drive = '\0';
};

class TPrinterInfo : public TPersistent {
  ZB_RTTI(TPrinterInfo, TPersistent)
 public:
  AnsiString PrinterName;
  bool DefaultPrinter = false;
};

class TProcessorInfoItem : public TCollectionItem {
  ZB_RTTI(TProcessorInfoItem, TCollectionItem)
 public:
  TProcessorInfo& ProcessorInfo() const noexcept { return *info_; }

 private:
  Ref<TProcessorInfo> info_ = Construct<TProcessorInfo>();
};

class TDriveInfoItem : public TCollectionItem {
  ZB_RTTI(TDriveInfoItem, TCollectionItem)
 public:
  TDriveInfo& DriveInfo() const noexcept { return *info_; }

 private:
  Ref<TDriveInfo> info_ = Construct<TDriveInfo>();
};

class TPrinterInfoItem : public TCollectionItem {
  ZB_RTTI(TPrinterInfoItem, TCollectionItem)
 public:
  TPrinterInfo& PrinterInfo() const noexcept { return *info_; }

 private:
  Ref<TPrinterInfo> info_ = Construct<TPrinterInfo>();
};

class TProcessors : public TCollection {
  ZB_RTTI(TProcessors, TCollection)
 public:
  TProcessors() : TCollection(TProcessorInfoItem::StaticClass()) {}
};

class TDrives : public TCollection {
  ZB_RTTI(TDrives, TCollection)
 public:
  TDrives() : TCollection(TDriveInfoItem::StaticClass()) {}
};

class TPrinters : public TCollection {
  ZB_RTTI(TPrinters, TCollection)
 public:
  TPrinters() : TCollection(TPrinterInfoItem::StaticClass()) {}
};

class TZbHwInfoBase : public TComponent {
  ZB_RTTI(TZbHwInfoBase, TComponent)
 public:
  TOSInfo& OSInfo() const noexcept { return *osInfo_; }
  TProcessors& Processors() const noexcept { return *processors_; }
  TMemoryInfo& PhysicalMemory() const noexcept { return *physicalMemory_; }
  TMemoryInfo& PagingFile() const noexcept { return *pagingFile_; }
  TDrives& FixedDrives() const noexcept { return *fixedDrives_; }
  TPrinters& Printers() const noexcept { return *printers_; }

 private:
  Ref<TOSInfo> osInfo_ = Construct<TOSInfo>();
  Ref<TProcessors> processors_ = Construct<TProcessors>();
  Ref<TMemoryInfo> physicalMemory_ = Construct<TMemoryInfo>();
  Ref<TMemoryInfo> pagingFile_ = Construct<TMemoryInfo>();
  Ref<TDrives> fixedDrives_ = Construct<TDrives>();
  Ref<TPrinters> printers_ = Construct<TPrinters>();
};

// The variant shown in a string grid; adds nothing.
class TZbStringGridHwInfo : public TZbHwInfoBase {
  ZB_RTTI(TZbStringGridHwInfo, TZbHwInfoBase)
};

void InitHwInfoClasses();
void FiniHwInfoClasses();

}  // namespace zb
