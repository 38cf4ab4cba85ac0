/*
 * Bench variants of the mailroom's delivery and media classes that record what they are asked to
 * do and let a test switch parts of their behaviour. The overrides mostly call the base class and
 * then add to its result, while DeliverMedium only records. The switches and the journal pointer
 * are static, so a value set by one test stays for the next until it is reset.
 */
#include "support/mailroom/bench_classes.h"

#include <cstring>

#include "classlib/component/published.h"

namespace qx::test {

ZB_PUBLISHED(TVmrBenchMethod, TVmrDeliveryMethod)
ZB_PUBLISHED(TVmrBenchMedia, TVmrMediaType)
ZB_PUBLISHED(TVmrBenchRealMethod, TVmrRealDelivery)

std::function<size_t(size_t)> TVmrBenchRealMethod::draw;

void TVmrBenchRealMethod::AfterOptionsLoaded() {
  TVmrRealDelivery::AfterOptionsLoaded();
  // This comes after the base call so that the test's function has the last word; an empty draw
  // keeps what is there.
  if (draw) PrinterDraw = draw;
}

int TVmrBenchMedia::storageAsks = 0;
bool TVmrBenchMedia::declareBureauOptions = false;
std::vector<const zb::RttiClass*> TVmrBenchMethod::acceptedMedia;
std::vector<TVmrBenchMethod::Delivered>* TVmrBenchMethod::journal = nullptr;

void TVmrBenchMethod::DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                                          zb::TzbFieldDefs& fieldDefs) {
  TVmrDeliveryMethod::DeclareOwnerOptions(prefix, recordCount, fieldDefs);
  fieldDefs.Add("EMAIL", zb::TFieldType::ftString, 40);
}

void TVmrBenchMethod::DeliverMedium(TVmrMediaType&, TqxClientDataSet& box,
                                    TrwReportResults& results) {
  Delivered d;
  d.box = box.FieldByName("SB_MAIL_BOX_NBR")->AsInteger();
  for (int32_t i = 0; i < results.Count(); ++i)
    d.reportNames.push_back(results.GetItem(i)->ReportName);
  d.printLocation = PrintLocation;
  // The journal gets its copy first, because the move below may empty d. The list is not owned and
  // must outlive its use here.
  if (journal) journal->push_back(d);
  delivered.push_back(std::move(d));
}

std::vector<const zb::RttiClass*> TVmrBenchMethod::GetMediaTypeClasses() {
  // An empty list means the default, the base media class, and not that no media are accepted.
  if (!acceptedMedia.empty()) return acceptedMedia;
  return {&TVmrMediaType::StaticClass()};
}

void TVmrBenchMedia::DeclareBureauOptions(int32_t& recordCount, zb::TzbFieldDefs& fieldDefs) {
  TVmrMediaType::DeclareBureauOptions(recordCount, fieldDefs);
  if (declareBureauOptions) fieldDefs.Add("TRAY", zb::TFieldType::ftString, 10);
}

TVmrOptionStorage TVmrBenchMedia::GetOptionStorage(int32_t sourceNbr) {
  ++storageAsks;
  return TVmrMediaType::GetOptionStorage(sourceNbr);
}

// Names are stored as a length byte and characters without a terminator. Nothing is cut to size,
// so name, each tray name and the number of codes must fit the record. For name "P1" and codes
// "AB", the first two trays become "P1-A" with media type A and "P1-B" with B.
TPrinterInfo BenchPrinter(const std::string& name, const std::string& codes,
                          const std::string& location, bool active) {
  TPrinterInfo p;
  p.Name.length = uint8_t(name.size());
  std::memcpy(p.Name.chars, name.data(), name.size());
  p.Flag = active ? 1 : 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    const std::string tray = name + "-" + codes[i];
    p.Trays[i].Name.length = uint8_t(tray.size());
    std::memcpy(p.Trays[i].Name.chars, tray.data(), tray.size());
    p.Trays[i].SetMediaType(codes[i]);
  }
  p.SetLocation(location);
  return p;
}

}  // namespace qx::test
