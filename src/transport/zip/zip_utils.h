#pragma once
// Packing files into a zip archive, optionally protected by a password (AES-256).

#include <string>

namespace qx {

// Creates (or replaces) `archiveFileName` holding every regular file under `baseFolder`,
// at any depth, whose name matches `fileMask` ("*" and "?" wildcards, compared without
// regard to case; "*.*" and "" match every file). Entry names are relative to the base
// folder with "/" between folders. A non-empty password encrypts every entry with AES-256;
// an empty one stores them unencrypted. Symbolic links are not followed, and the archive
// itself is never packed. With no matching file the archive is an empty zip. Failures raise
// zb::EFCreateError naming the archive and the reason.
void ZipFiles(const std::string& archiveFileName, const std::string& baseFolder,
              const std::string& fileMask, const std::string& password);

}  // namespace qx
