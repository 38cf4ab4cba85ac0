#pragma once
// Model classes of the mail-room tests: a concrete delivery method that records what it is
// asked to deliver (owner option EMAIL), and a medium that counts how often its bureau
// storage is asked for (it declares no bureau options unless told to). Tests register them
// with the class registry themselves.

#include <functional>
#include <vector>

#include "mailroom/model/vmr_delivery.h"
#include "mailroom/model/vmr_media.h"

namespace qx::test {

class TVmrBenchMethod : public TVmrDeliveryMethod {
  ZB_RTTI(TVmrBenchMethod, TVmrDeliveryMethod)

 public:
  struct Delivered {
    int32_t box = 0;
    std::vector<AnsiString> reportNames;
    AnsiString printLocation;
  };
  std::vector<Delivered> delivered;
  // The media classes the method accepts; empty: every medium.
  static std::vector<const zb::RttiClass*> acceptedMedia;
  // When set, every bench method also appends its deliveries here (for runs that make and
  // free the method themselves).
  static std::vector<Delivered>* journal;

  void DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                           zb::TzbFieldDefs& fieldDefs) override;
  void DeliverMedium(TVmrMediaType& media, TqxClientDataSet& box,
                     TrwReportResults& results) override;
  std::vector<const zb::RttiClass*> GetMediaTypeClasses() override;
  void WriteAddressee() override {}
};

// A concrete physical delivery over the real delivery's printing, accepting every medium.
class TVmrBenchRealMethod : public TVmrRealDelivery {
  ZB_RTTI(TVmrBenchRealMethod, TVmrRealDelivery)

 public:
  // When set, every object of the class draws its printers by it.
  static std::function<size_t(size_t)> draw;
  void AfterOptionsLoaded() override;
  std::vector<const zb::RttiClass*> GetMediaTypeClasses() override {
    return {&TVmrMediaType::StaticClass()};
  }
  void WriteAddressee() override {}
  void GetPackingInstruction(AnsiString& text) override { text = "Bench packing"; }
};

class TVmrBenchMedia : public TVmrMediaType {
  ZB_RTTI(TVmrBenchMedia, TVmrMediaType)

 public:
  static int storageAsks;
  static bool declareBureauOptions;
  void DeclareBureauOptions(int32_t& recordCount, zb::TzbFieldDefs& fieldDefs) override;
  TVmrOptionStorage GetOptionStorage(int32_t sourceNbr) override;
};

// A printer with trays named "<name>-<code>" holding the codes, in order.
TPrinterInfo BenchPrinter(const std::string& name, const std::string& codes,
                          const std::string& location = "", bool active = true);

}  // namespace qx::test
