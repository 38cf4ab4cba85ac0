#include "classlib/ui/sylk_writer.h"

#include "classlib/dataset/mem_table.h"

namespace zb {

AnsiString SylkQuotedText(const AnsiString&) { return {}; }
AnsiString BuildSylk(const std::vector<TSylkRow>&) { return {}; }
void WriteSylkFile(const AnsiString&, const AnsiString&) {}
std::vector<TSylkRow> GridSylkRows(TzbMemTable&, const TGridColumns&, bool) { return {}; }
void ExportGridToSylk(TzbMemTable&, const TGridColumns&, bool, const AnsiString&) {}

}  // namespace zb
