/*
 * Converts wire values back into typed fields and results, mostly through the variant's own
 * conversions, with an absent stream read as none.
 */
#include "reportwriter/rw_records.h"

namespace qx {

void RWFromWire(const zb::Variant& wire, AnsiString& out) { out = wire.AsString(); }
void RWFromWire(const zb::Variant& wire, bool& out) { out = wire.AsBool(); }
// The cast keeps the low eight bits, so 256 would read as 0.
void RWFromWire(const zb::Variant& wire, uint8_t& out) { out = uint8_t(wire.AsInteger()); }
void RWFromWire(const zb::Variant& wire, int32_t& out) { out = wire.AsInteger(); }
void RWFromWire(const zb::Variant& wire, zb::Variant& out) { out = wire; }
void RWFromWire(const zb::Variant& wire, Ref<zb::IQxDualStream>& out) {
  out = wire.IsEmpty() || wire.IsNull() ? nullptr
                                        : zb::As<zb::IQxDualStream>(wire.AsInterface().get());
}

}  // namespace qx
