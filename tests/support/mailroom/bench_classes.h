#pragma once
// Model classes of the mail-room tests: a concrete delivery method that records what it is
// asked to deliver (owner option EMAIL), and a medium that counts how often its bureau
// storage is asked for (it declares no bureau options unless told to). Tests register them
// with the class registry themselves.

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

class TVmrBenchMedia : public TVmrMediaType {
  ZB_RTTI(TVmrBenchMedia, TVmrMediaType)

 public:
  static int storageAsks;
  static bool declareBureauOptions;
  void DeclareBureauOptions(int32_t& recordCount, zb::TzbFieldDefs& fieldDefs) override;
  TVmrOptionStorage GetOptionStorage(int32_t sourceNbr) override;
};

}  // namespace qx::test
