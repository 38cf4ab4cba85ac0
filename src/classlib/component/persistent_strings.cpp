/*
 * Holds the lines of a string list, copies them between lists and streams them as one defined
 * property.
 */
#include "classlib/component/persistent_strings.h"

#include "classlib/component/property_stream.h"
#include "classlib/component/published.h"

namespace zb {

ZB_PUBLISHED(TStrings, TPersistent)

const AnsiString& TStrings::Get(int32_t index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return lines_[size_t(index)];
}

void TStrings::Assign(const TPersistent* source) {
  // The cast also yields null for a null source, which then reaches the base class and raises
  // there.
  if (auto* other = dynamic_cast<const TStrings*>(source)) {
    if (other != this) lines_ = other->lines_;
    return;
  }
  TPersistent::Assign(source);
}

void TStrings::DefineProperties(TFiler& filer) {
  TPersistent::DefineProperties(filer);
  // An empty list writes nothing, so reading such a stream leaves lines that are already present.
  filer.DefineProperty(
      "Strings",
      [this](TReader& reader) {
        // Lines gather in a local vector, so a read that fails midway keeps the old ones.
        std::vector<AnsiString> lines;
        reader.ReadListBegin();
        while (!reader.EndOfList()) lines.push_back(reader.ReadString());
        reader.ReadListEnd();
        lines_ = std::move(lines);
      },
      [this](TWriter& writer) {
        writer.WriteListBegin();
        for (const AnsiString& line : lines_) writer.WriteString(line);
        writer.WriteListEnd();
      },
      !lines_.empty());
}

}  // namespace zb
