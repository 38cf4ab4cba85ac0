#pragma once
// The CD writer: burns the content of a folder onto a blank CD or DVD through the CD writer
// dialog, which the client's window shows.

#include "classlib/base/exception.h"

namespace qx {

// Shows the CD writer dialog for the folder modally; true only when the dialog closed with
// OK (the disc was written). A program without the client's window raises
// EDeviceNotAvailable "The CD writer needs the client's window"; a computer without writer
// drives raises EDeviceNotAvailable "You do not have any CD/DVD writers available" before
// anything is shown.
bool ShowCdMediaWriter(const zb::AnsiString& folder);

}  // namespace qx
