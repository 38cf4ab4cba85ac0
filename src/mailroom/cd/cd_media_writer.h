#pragma once
// The CD writer: burns the content of a folder onto a blank CD or DVD through the CD writer
// dialog (cd_media_writer_form.h), which the client's window shows.

#include <cstdint>
#include <functional>
#include <memory>

#include "classlib/base/exception.h"

namespace zb::platform {
class IDiscBurner;
}

namespace qx {

class TCdMediaWriterForm;

// Shows the CD writer dialog for the folder modally; true only when the dialog closed with
// OK (the disc was written). A program without the client's window raises
// EDeviceNotAvailable "The CD writer needs the client's window"; a computer without writer
// drives raises EDeviceNotAvailable "You do not have any CD/DVD writers available" before
// anything is shown.
bool ShowCdMediaWriter(const zb::AnsiString& folder);

// Shows the dialog modally until it closes and returns its modal result; it sets the form's
// poster first. The client's window installs it at start-up; empty: none.
using TCdMediaWriterWindow = std::function<int32_t(TCdMediaWriterForm& form)>;
void SetCdMediaWriterWindow(TCdMediaWriterWindow window);

// Makes the burner each dialog uses (tests bring a fake); empty: the system's drives.
using TCdMediaWriterBurnerFactory = std::function<std::shared_ptr<zb::platform::IDiscBurner>()>;
void SetCdMediaWriterBurnerFactory(TCdMediaWriterBurnerFactory factory);

}  // namespace qx
