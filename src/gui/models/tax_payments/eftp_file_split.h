#pragma once
// Saving the EFTP file of a tax payment. A text of at most 750 lines goes to the chosen
// file whole. A longer one is split by the Filer Sequence Number (the 3 characters from
// column 22 of each line): a new file starts whenever the number changes, named after the
// chosen file with "_" + number before its extension (eftp.txt -> eftp_001.txt). Letters
// and digits of the number are kept, every other character becomes "_", so no line can
// name a file outside the chosen folder. Lines end with CR LF.

#include <vector>

#include "classlib/base/ansi_text.h"

namespace qx {

inline constexpr size_t kEftpMaxLinesPerFile = 750;

// The file a split part goes to: the chosen name with "_" + the cleaned number inserted
// before its extension (the extension of the last path component only).
zb::AnsiString EftpPartFileName(const zb::AnsiString& chosenFile, const zb::AnsiString& sequence);

// Writes the lines as above. Before splitting it tells the user so; for a part file that
// exists it asks "File <name> already exists and will be overwritten. Continue?" (OK,
// Cancel): Cancel stops quietly, the files written before stay. Returns false when
// cancelled. A file that cannot be written raises EInOutError naming it; the files closed
// before stay on disk.
bool SaveEftpLines(const std::vector<zb::AnsiString>& lines, const zb::AnsiString& fileName);

}  // namespace qx
