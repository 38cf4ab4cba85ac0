/*
 * Raises whatever the folder, so a caller never gets true or false.
 */
#include "mailroom/cd/cd_media_writer.h"

#include "classlib/runtime/qx_exceptions.h"

namespace qx {

bool ShowCdMediaWriter(const zb::AnsiString& /*folder*/) {
  throw EDeviceNotAvailable("The CD writer needs the client's window");
}

}  // namespace qx
