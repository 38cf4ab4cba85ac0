#pragma once
// 7z archives of the self-update, read through libarchive: the one file a 7z stream holds,
// and files picked by name masks out of an archive file. Nothing is ever loaded from the
// program folder for this.

#include "classlib/stream/dual_stream.h"

namespace qx {

using zb::AnsiString;

// The file held by a 7z stream (read from its start), as a read-only stream on a temporary
// file in the program's temporary folder that is deleted when the stream is released.
// Anything other than exactly one file raises "Incompatible stream format"; damaged data
// raises the archive library's error text. No temporary file stays behind on any path.
zb::Ref<zb::IQxDualStream> UnpackSingleFileStream(zb::IQxDualStream& source);

// Extracts every file of the archive whose name without folders matches one of the masks
// (comma-separated; "*" and "?" wildcards, case ignored, "*.*" any name) into outFolder,
// without the archive's folders, replacing existing files (a file is written under a
// temporary name and renamed into place, so a link at the target is replaced, never
// followed). 0 when done; 2 when the calling pool task was asked to stop (the file being
// written is removed). Errors of the archive raise its error text.
int ExtractArchive(const AnsiString& archiveFile, const AnsiString& fileMask,
                   const AnsiString& outFolder);

}  // namespace qx
