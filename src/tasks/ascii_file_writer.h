#pragma once
// Saving an ASCII report result to the file its result names. One writer for every place
// that saves such results (the Run Report task, the report writer, the mail room).
//
// The name is taken without surrounding blanks; a name ending in "+" is the append marker:
// the data goes to the end of the file named without the "+" (made when missing).
// Otherwise the file is created, replacing an existing one. Missing folders are created.
// The last name component is opened without following a symbolic link, so a link placed
// where the file is expected makes the save fail instead of writing elsewhere.

#include "classlib/stream/dual_stream.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;

// The file name a result's name stands for (blanks trimmed, an append marker removed) and
// whether the data is appended.
struct AsciiFileTarget {
  AnsiString path;
  bool append = false;
};
AsciiFileTarget AsciiFileTargetOf(const AnsiString& fileName);

// Writes the whole content of `data` (from its start; the stream is rewound afterwards) to
// the file the name stands for; returns the path written. Raises EOSError "Cannot save
// ASCII file \"<path>\": <reason>" on any failure; an empty name is refused the same way.
AnsiString SaveAsciiFile(const AnsiString& fileName, const Ref<zb::IQxDualStream>& data);

}  // namespace qx
