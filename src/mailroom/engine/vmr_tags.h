#pragma once
// The two texts by which a report result finds its mail boxes.
//
// Routing tag (VmrTag while results travel to the mail room), values separated by ";":
//   client;group              one group
//   client;group;group2       a second group (0 or no number: none)
//   client;group;;ee;pwd;mail an employee's result for direct e-mail
// VMR reference (set by the report engine, never streamed): client;company[;employee].
// Both must start with two numbers; anything else raises EConvertError.

#include <cstdint>

#include "classlib/base/ansi_text.h"

namespace qx {

using zb::AnsiString;

struct TVmrRoutingTag {
  int32_t ClNbr = 0;
  int32_t GroupNbr = 0;
  // The second group; 0 when there is none.
  int32_t SecondGroupNbr = 0;
  // An employee result: the third value is empty and an employee follows.
  bool Employee = false;
  int32_t EeNbr = 0;
  AnsiString WebPassword;
  AnsiString Email;
};

TVmrRoutingTag ParseVmrRoutingTag(const AnsiString& tag);

struct TVmrReference {
  int32_t ClNbr = 0;
  int32_t CoNbr = 0;
  // -1 when the reference names no employee.
  int32_t EeNbr = -1;
};

TVmrReference ParseVmrReference(const AnsiString& reference);

// "client;group" and "client;group;;ee;pwd;mail", the forms the assignment writes.
AnsiString VmrGroupTag(int32_t clNbr, int32_t groupNbr);
AnsiString VmrEmployeeTag(int32_t clNbr, int32_t groupNbr, int32_t eeNbr,
                          const AnsiString& webPassword, const AnsiString& email);

}  // namespace qx
