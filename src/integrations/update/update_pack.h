#pragma once
// Update packs and the application file information of the self-update: the names of their
// sections and values, the update folder and pack file names, reading and writing a pack
// file, and the checks every entry name of a pack passes before anything is installed.
//
// All three structures are parameter collections in the class library's stream form:
// "AppFileInfo" (what the client runs), the version check's "UpdateInfo", and the pack
// itself, which the client keeps as "<version>_<application ID>.eup" in its update folder.

#include "classlib/object/params_collection.h"

namespace qx {

using zb::AnsiString;

inline constexpr char kUpdateLogClass[] = "Version Update";

inline constexpr char kPackDescription[] = "Description";
inline constexpr char kPackFiles[] = "Files";
inline constexpr char kPackPatchUtil[] = "PatchUtil";
inline constexpr char kPackArchive[] = "Archive";
inline constexpr char kPackExistingPack[] = "ExistingPack";

inline constexpr char kPackAppID[] = "AppID";
inline constexpr char kPackVersion[] = "Version";
inline constexpr char kPackEstimatedSize[] = "EstimatedSize";
inline constexpr char kPackAlternativeSource[] = "AlternativeSource";
inline constexpr char kPackHash[] = "Hash";
inline constexpr char kPackOperation[] = "Operation";
inline constexpr char kPackData[] = "Data";
inline constexpr char kPackCompression[] = "Compression";
inline constexpr char kPackDiffs[] = "Diffs";
inline constexpr char kPackName[] = "Name";
inline constexpr char kPackFile[] = "File";
inline constexpr char kPackParams[] = "Params";

// The archiver library of the other platform: never fetched, saved or loaded here.
inline constexpr char kForeignArchiverLibrary[] = "7-Zip32.dll";

// The update folder in a temporary folder ending in "/": tempFolder + "Update/".
AnsiString UpdateFolderOf(const AnsiString& tempFolder);
// updateFolder + version + "_" + appID + ".eup".
AnsiString UpdatePackFileName(const AnsiString& updateFolder, const AnsiString& version,
                              const AnsiString& appID);

// Whether a file of the program folder carries a version of ours: the extensions ".exe",
// ".dll", ".bpl" and ".so" (any case), and files without an extension that may be run.
bool MayCarryFileVersion(const AnsiString& fileName);

// "Description" (AppID, the program file's version) and "Files": one list per file (not
// folder) of the program's folder, named by the file name, with its "Version" (empty for
// files that carry none).
zb::Ref<zb::IzbParamsCollection> BuildAppFileInfo(const AnsiString& programFile,
                                                  const AnsiString& appID);

// A collection read from / written to a file in the stream form. Reading a missing file
// raises the file error; a damaged file raises the stream's read error.
zb::Ref<zb::IzbParamsCollection> ReadParamsCollectionFile(const AnsiString& fileName);
void WriteParamsCollectionFile(zb::IzbParamsCollection& collection, const AnsiString& fileName);

// The value of `name` in `section` of `collection` as a string ("" when either is missing).
AnsiString PackString(zb::IzbParamsCollection& collection, const char* section, const char* name);
// The list of a value (a "Files" entry, its "Diffs"), or null when it is not a list.
zb::Ref<zb::IzbListOfValues> PackList(const zb::Variant& value);
// The dual stream of a value ("Data", "File", a delta), or null when it holds none.
zb::Ref<zb::IQxDualStream> PackStream(const zb::Variant& value);

// A pack entry name as a path relative to the application folder: "\" read as "/",
// repeated and leading-dot components ("./") dropped. Raises "Invalid file name in update
// pack: <name>" for an empty name, an absolute name, a drive or other ":" part, a ".."
// component or a control character.
AnsiString PackRelativePath(const AnsiString& name);
// A name that must be a plain file name ("PatchUtil" and "Archive" names): the same
// checks, and no folder part.
AnsiString PackPlainFileName(const AnsiString& name);

// Checks every name of the pack before any change: each "Files" entry (PackRelativePath;
// no folder on the way inside appFolder may be a symbolic link or anything but a folder,
// and the entry itself may not be a symbolic link), the "PatchUtil" and "Archive" names
// (PackPlainFileName), and that "Files" entries are lists. Raises on the first bad one.
void CheckUpdatePackNames(zb::IzbParamsCollection& pack, const AnsiString& appFolder);

}  // namespace qx
