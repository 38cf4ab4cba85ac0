#pragma once
// A window whose property of this name is true takes Enter as its default button's
// wherever the focus is, on a focused button too: the client's rule that Enter presses the
// focused button leaves such a window alone.

namespace zb {

inline constexpr const char* kEnterAnywhereIsDefault = "zbEnterAnywhereIsDefault";

}  // namespace zb
