/*
 * Colour arithmetic and small control rules shared by the user-interface wrappers. ColorToRGB is
 * the common entry of the colour functions: it turns a system colour into plain channels through
 * one process-wide resolver, which starts as the built-in table. ScaleColor and the luminance
 * calculation work on its result, ContrastRatio builds on the luminance, and ReadableBackground
 * searches with ContrastRatio. Replacing the resolver therefore changes the result of every later
 * call that receives a system colour.
 */
#include "classlib/ui/control_rules.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zb {

namespace {

// The classic system colour scheme as 0xRRGGBB, by system colour index.
constexpr std::array<uint32_t, 31> kClassicSystemColorsRgb = {
    0xD4D0C8, 0x3A6EA5, 0x0A246A, 0x808080, 0xD4D0C8, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xD4D0C8, 0xD4D0C8, 0x808080, 0x0A246A, 0xFFFFFF, 0xD4D0C8,
    0x808080, 0x808080, 0x000000, 0xD4D0C8, 0xFFFFFF, 0x404040, 0xD4D0C8, 0x000000,
    0xFFFFE1, 0xB5B5B5, 0x000080, 0xA6CAF0, 0xC0C0C0, 0x316AC5, 0xD4D0C8};

TColor ClassicSystemColor(int32_t index) {
  if (index < 0 || size_t(index) >= kClassicSystemColorsRgb.size()) return 0;
  uint32_t rgb = kClassicSystemColorsRgb[size_t(index)];
  // The table holds red in the high byte while TColor holds it in the low byte, so the outer bytes
  // trade places and green stays: 0x0A246A becomes 0x6A240A.
  return TColor(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

SystemColorResolver& CurrentSystemColorResolver() {
  static SystemColorResolver resolver = &ClassicSystemColor;
  return resolver;
}

}  // namespace

void PassCustomEnabledToChildren(std::span<TPersistent* const> directChildren, bool enabled) {
  for (TPersistent* child : directChildren)
    if (child && IsPublishedProp(*child, "CustomEnabled"))
      SetPropValue(*child, "CustomEnabled", Variant(enabled));
}

bool RunGuardedClick(ITestableControl& control, bool enabled, bool visible,
                     const std::function<void()>& click) {
  if (!enabled || !visible) return false;
  if (click) click();
  // Reported only after the handler returns, so a handler that throws leaves no "Click" behind. An
  // empty handler still counts as a click that ran.
  TestActionExecuted(control, "Click");
  return true;
}

void SetSystemColorResolver(SystemColorResolver resolver) {
  CurrentSystemColorResolver() = resolver ? resolver : &ClassicSystemColor;
}

TColor ColorToRGB(TColor color) {
  // The sign bit marks a system colour; 0x8000000F asks the resolver for index 15.
  if (color < 0) return CurrentSystemColorResolver()(color & 0xFF);
  return color;
}

TColor ScaleColor(TColor color, int32_t n) {
  uint32_t rgb = uint32_t(ColorToRGB(color));
  auto scale = [n](uint32_t component) -> uint32_t {
    // The 64-bit product cannot overflow for any n. With n = 9 a component of 200 gives 300 and is
    // capped to 255; a negative n ends at 0.
    int64_t v = int64_t(component) * n / 6;
    return uint32_t(std::clamp<int64_t>(v, 0, 255));
  };
  uint32_t r = scale(rgb & 0xFF), g = scale((rgb >> 8) & 0xFF), b = scale((rgb >> 16) & 0xFF);
  return TColor(r | (g << 8) | (b << 16));
}

namespace {

double ControlRulesRelativeLuminance(TColor color) {
  const uint32_t rgb = uint32_t(ColorToRGB(color));
  auto linear = [](uint32_t component) {
    const double c = double(component) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(rgb & 0xFF) + 0.7152 * linear((rgb >> 8) & 0xFF) +
         0.0722 * linear((rgb >> 16) & 0xFF);
}

}  // namespace

double ContrastRatio(TColor a, TColor b) {
  const double la = ControlRulesRelativeLuminance(a), lb = ControlRulesRelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TColor ReadableBackground(TColor background, TColor text, double minimum) {
  const uint32_t rgb = uint32_t(ColorToRGB(background));
  const bool towardBlack = ContrastRatio(text, 0x000000) >= ContrastRatio(text, 0xFFFFFF);
  const int64_t target = towardBlack ? 0 : 255;
  TColor moved = TColor(rgb);
  // Step 0 tests the background as given and step 64 lands exactly on the target, so the loop ends
  // even when the minimum is out of reach. A channel of 200 moving toward black is 200 * 48 / 64 =
  // 150 at step 16.
  for (int64_t step = 0; step <= 64; ++step) {
    auto channel = [&](int shift) -> uint32_t {
      const int64_t c = (rgb >> shift) & 0xFF;
      return uint32_t((c * (64 - step) + target * step) / 64);
    };
    moved = TColor(channel(0) | (channel(8) << 8) | (channel(16) << 16));
    if (ContrastRatio(moved, text) >= minimum) break;
  }
  return moved;
}

}  // namespace zb
