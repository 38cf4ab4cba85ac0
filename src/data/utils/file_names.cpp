/*
 * Masks the file-name part of a path in place, so its length stays the same.
 */
#include "data/utils/file_names.h"

namespace qx {

AnsiString SanitizeFileName(const AnsiString& name) {
  AnsiString out = name;
  const size_t separator = out.find_last_of("\\/");
  for (size_t i = separator == AnsiString::npos ? 0 : separator + 1; i < out.size(); ++i) {
    const char c = out[i];
    const bool letterOrDigit =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // The dot is masked too: "out/Pay 1.pdf" becomes "out/Pay_1_pdf".
    if (!letterOrDigit) out[i] = '_';
  }
  return out;
}

}  // namespace qx
