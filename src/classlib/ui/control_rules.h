#pragma once
// Rules of the control wrappers that need no toolkit: custom enabling, a panel passing its
// Enabled on to its direct children, the guarded click, the speed button's shortcut state,
// accelerators only with Alt, and the colour scaling of the dialogs.
//
// Threads: main (user-interface) thread only.

#include <cstdint>
#include <functional>
#include <span>

#include "classlib/component/persistent.h"
#include "classlib/ui/test_hooks.h"

namespace zb {

// Enabled AND CustomEnabled, keeping the Enabled value asked for: reading Enabled gives
// the last value set, not the effective state.
class TCustomEnabling {
 public:
  explicit TCustomEnabling(bool enabled = true) noexcept : enabled_(enabled) {}
  bool Enabled() const noexcept { return enabled_; }
  bool CustomEnabled() const noexcept { return custom_; }
  // Each returns the new effective state.
  bool SetEnabled(bool value) noexcept {
    enabled_ = value;
    return Effective();
  }
  bool SetCustomEnabled(bool value) noexcept {
    custom_ = value;
    return Effective();
  }
  bool Effective() const noexcept { return enabled_ && custom_; }

 private:
  bool enabled_;
  bool custom_ = true;
};

// Sets the published property "CustomEnabled" of each direct child that has one;
// others are left alone (grandchildren are not visited by the caller's list).
void PassCustomEnabledToChildren(std::span<TPersistent* const> directChildren, bool enabled);

// A click runs only while the control is enabled and visible; a click that ran is then
// reported as the action "Click". Returns whether it ran.
bool RunGuardedClick(ITestableControl& control, bool enabled, bool visible,
                     const std::function<void()>& click);

// The shortcut action of a speed button reacts only while the button is effectively
// enabled and visible.
constexpr bool SpeedButtonShortcutEnabled(bool effectiveEnabled, bool visible) noexcept {
  return effectiveEnabled && visible;
}
// An accelerator letter is handled only with Alt down; without it the key is swallowed.
constexpr bool AcceleratorAllowed(bool altDown) noexcept { return altDown; }

// Colours: 0x00BBGGRR, or a system colour (high bit set, low byte its index).
using TColor = int32_t;
// Each of red, green and blue multiplied by n/6 (integer arithmetic), capped at 255; a
// system colour is resolved to its RGB value first.
TColor ScaleColor(TColor color, int32_t n);
// The RGB value of a colour (system colours through the resolver).
TColor ColorToRGB(TColor color);
// The contrast ratio of two colours (1 to 21) from their relative luminance, as the web's
// accessibility guidelines define both; text reads on a background from 4.5 up.
double ContrastRatio(TColor a, TColor b);
inline constexpr double kReadableContrast = 4.5;
// The background moved toward black or white (whichever stands farther from the text) in
// steps of 1/64 of the way, each channel rounded down, until the text reaches `minimum`
// contrast on it; unchanged when it already does, black or white at most.
TColor ReadableBackground(TColor background, TColor text, double minimum = kReadableContrast);
// The toolkit side tells how system colours look (index -> 0x00BBGGRR); null puts the
// built-in classic values back.
using SystemColorResolver = TColor (*)(int32_t index);
void SetSystemColorResolver(SystemColorResolver resolver);

// Nothing to switch off on this platform.
inline void DisableWindowsGhosting() noexcept {}

}  // namespace zb
