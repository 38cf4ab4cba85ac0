/*
 * Supplies the run-time descriptions through which the hardware data model is streamed, and adds
 * five of its classes to the class registry or takes them out. The component and the collection
 * items publish their Ref members, so the property stream descends into objects that already exist
 * instead of creating them.
 */
#include "classlib/component/hw_info.h"

#include "classlib/component/class_registry.h"
#include "classlib/component/published.h"

namespace zb {

// Nested objects become dotted names in the stream: the speed held by a collection item travels as
// ProcessorInfo.Speed inside that item's list. The writer leaves out empty strings, so reading
// into an object that already has an OSName can leave the old one in place.
ZB_PUBLISHED(TOSInfo, TPersistent, Published("PlatformID", &TOSInfo::PlatformID),
             Published("OSName", &TOSInfo::OSName), Published("Version", &TOSInfo::Version),
             Published("SubVersion", &TOSInfo::SubVersion),
             Published("SPVersion", &TOSInfo::SPVersion))
ZB_PUBLISHED(TProcessorInfo, TPersistent, Published("Identifier", &TProcessorInfo::Identifier),
             Published("VendorIdentifier", &TProcessorInfo::VendorIdentifier),
             Published("Speed", &TProcessorInfo::Speed))
ZB_PUBLISHED(TMemoryInfo, TPersistent, Published("TotalAmount", &TMemoryInfo::TotalAmount),
             Published("FreeAmount", &TMemoryInfo::FreeAmount))
ZB_PUBLISHED(TDriveInfo, TMemoryInfo, Published("Drive", &TDriveInfo::Drive))
ZB_PUBLISHED(TPrinterInfo, TPersistent, Published("PrinterName", &TPrinterInfo::PrinterName),
             Published("DefaultPrinter", &TPrinterInfo::DefaultPrinter))
ZB_PUBLISHED(TProcessorInfoItem, TCollectionItem,
             Published("ProcessorInfo", &TProcessorInfoItem::info_))
ZB_PUBLISHED(TDriveInfoItem, TCollectionItem, Published("DriveInfo", &TDriveInfoItem::info_))
ZB_PUBLISHED(TPrinterInfoItem, TCollectionItem, Published("PrinterInfo", &TPrinterInfoItem::info_))
ZB_PUBLISHED(TProcessors, TCollection)
ZB_PUBLISHED(TDrives, TCollection)
ZB_PUBLISHED(TPrinters, TCollection)
ZB_PUBLISHED(TZbHwInfoBase, TComponent, Published("OSInfo", &TZbHwInfoBase::osInfo_),
             Published("Processors", &TZbHwInfoBase::processors_),
             Published("PhysicalMemory", &TZbHwInfoBase::physicalMemory_),
             Published("PagingFile", &TZbHwInfoBase::pagingFile_),
             Published("FixedDrives", &TZbHwInfoBase::fixedDrives_),
             Published("Printers", &TZbHwInfoBase::printers_))
ZB_PUBLISHED(TZbStringGridHwInfo, TZbHwInfoBase)

void InitHwInfoClasses() {
  // Item classes are absent because a collection makes its items from its own item class, with no
  // lookup by name.
  RegisterClasses({&TOSInfo::StaticClass(), &TProcessors::StaticClass(),
                   &TMemoryInfo::StaticClass(), &TDrives::StaticClass(),
                   &TPrinters::StaticClass()});
}

void FiniHwInfoClasses() {
  // Keep this list equal to the one in InitHwInfoClasses, or a class added there stays registered
  // after shut-down.
  UnRegisterClasses({&TOSInfo::StaticClass(), &TProcessors::StaticClass(),
                     &TMemoryInfo::StaticClass(), &TDrives::StaticClass(),
                     &TPrinters::StaticClass()});
}

}  // namespace zb
