// The report writer's readers of outside bytes. The first byte picks one, the rest is the
// input:
//   0  the VMR printer list as the VMR service's reply stream holds it (a count and records
//      of 752 bytes): read, completed from bureau options and paper rows, its trays looked
//      up by media type and its texts taken;
//   1  the connection file a report-writer process writes: a file of the current user,
//      owner-only, read by one attempt and its port parsed;
//   2  a report's stored bytes, searched for the "_LibComponent" name.
// Bad input must fail with an exception of the class library or a refusal; nothing may be
// read past the input, and memory stays bounded by what the input holds.
// fuzz-links: qx_reportwriter
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "classlib/dataset/kbm_mem_dataset.h"
#include "classlib/stream/dual_stream.h"
#include "fuzz_input_file.h"
#include "reportwriter/connection_file.h"
#include "reportwriter/rw_local_engine.h"
#include "reportwriter/rw_printer_list.h"

namespace {

using zb::TFieldType;
using zb::Variant;

// Bureau options and paper rows as the report writer's tests set them up: printer 7 is
// "Front" with a location, an offset and three trays of known paper.
struct PrinterOptionTables {
  zb::Ref<zb::TZBKbmMemDataSet> options, paper;
  PrinterOptionTables() {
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
    const Variant null = Variant::Null();
    const auto option = [&](const char* tag, Variant text, Variant number) {
      options->AppendRecord({Variant(zb::AnsiString(tag)), text, number});
    };
    option("PRINTER3", Variant(zb::AnsiString("Laser")), Variant(1));
    option("PRINTER7", Variant(zb::AnsiString("Front")), Variant(5));
    option("PRINTER7LOCATION", Variant(zb::AnsiString(std::string(45, 'L'))), null);
    option("PRINTER7HOFFSET", null, Variant(-4));
    option("PRINTER7TRAY0", null, Variant(1));
    option("PRINTER7TRAY1", null, Variant(2));
    option("PRINTER7TRAY3", null, Variant(99));
    paper->AppendRecord({Variant(1), Variant(24.5), Variant(zb::AnsiString("C"))});
    paper->AppendRecord({Variant(2), null, null});
  }
};

void ReadPrinterList(const std::string& bytes) {
  static PrinterOptionTables tables;
  zb::Ref<zb::TMemStream> stream = zb::TMemStream::Create();
  stream->SetAsString(bytes);
  stream->SetPosition(0);
  qx::TPrinterInfoArray printers;
  try {
    printers = qx::ReadPrinterInfoArray(*stream);
  } catch (const zb::Exception&) {
    return;
  }
  qx::CompleteVmrPrinterInfo(printers, *tables.options, *tables.paper);
  size_t chars = 0;
  for (const qx::TPrinterInfo& p : printers) {
    chars += p.Name.Text().size() + p.Location.Text().size();
    for (const qx::TPrinterTray& tray : p.Trays) chars += tray.TrayName().size();
    for (char media : {'C', 'L', 'U', '\0'}) chars += qx::GetPrinterTrayName(p, media).size();
  }
  (void)chars;
}

const qx::fuzz::FuzzInputFile& ConnectionFuzzFile() {
  static const qx::fuzz::FuzzInputFile file("rw-fuzz", ".port");
  return file;
}

void ReadConnection(const std::string& bytes) {
  ConnectionFuzzFile().Write(bytes.data(), bytes.size());
  const qx::TrwConnectionFileRead read = qx::ReadConnectionFile(ConnectionFuzzFile().Path());
  if (read.status != qx::TrwConnectionFileRead::Status::kRead) return;
  std::string reason;
  const int32_t port = qx::ParseConnectionPort(read.text, reason);
  if (port < 0 || port > 65535 || (port == 0) == reason.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      ReadPrinterList(bytes);
      break;
    case 1:
      ReadConnection(bytes);
      break;
    default: {
      const zb::AnsiString name = qx::LibComponentNameOfBytes(bytes);
      if (name.size() > 255 || name.size() > bytes.size()) std::abort();
      break;
    }
  }
  return 0;
}
