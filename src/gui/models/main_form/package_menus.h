#pragma once
// The screen packages' entries and the tabs and menus the main window builds from them.
//
// Every module whose registered name begins with "Screens" and that implements the screen
// package interface lists its entries between BeginMenu and EndMenu. An entry's path is
// "\" + the package's menu path without the "|" part; the text after "|" names the entry's
// screen class. The first path segment is a tab, deeper segments nested menu items, built
// level by level so that packages sharing a top-level name share one tab.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/core/module_register.h"

namespace qx {

// One screen-package entry.
struct TStrItem {
  AnsiString Path;         // "\" + the menu path
  AnsiString OrderKey;     // "\xFF" when the package gives none
  AnsiString PackageGUID;  // the module's IID as text
  AnsiString ScreenClass;  // "" for none
  uint8_t DefaultFlag = 0;
  int32_t Bitmap = 0;  // 0: none
};

// The entries of every screen package of the register, in the register's order.
std::vector<TStrItem> ReadScreenPackageEntries(IqxModuleRegister& reg);
// The tab name of an entry: the path without its "\", cut at the first "\" and "|",
// without "&".
AnsiString PackageTopLevelName(const TStrItem& entry);
// The sort text of an entry for a level (fields separated by #1), or "" for none.
AnsiString PackageEntryText(const TStrItem& entry, int32_t level);
// Text without "&".
AnsiString StripMenuAmpersands(const AnsiString& text);
// A caption path as the window shows it: "&" removed, each "\" as " - ".
AnsiString CaptionPathText(const AnsiString& path);

// A popup-menu item; the root node of a tab's menu has no caption.
struct TPackageMenuNode {
  AnsiString Caption;
  bool Visible = true;
  bool Default = false;
  int32_t Bitmap = 0;
  int32_t Item = -1;  // index of its control item, -1 without
  TPackageMenuNode* Parent = nullptr;
  std::vector<std::unique_ptr<TPackageMenuNode>> Children;

  TPackageMenuNode* FindChild(const AnsiString& caption) const;
};

// A tab or a menu item that opens something.
struct TControlItem {
  AnsiString PackageGUID, ScreenClass, CaptionPath;
  bool Menu = false;  // false: a tab
  int32_t Tab = -1;   // the tab (of a menu item: the tab whose menu holds it)
  TPackageMenuNode* Node = nullptr;
};

struct TPackageTab {
  AnsiString Caption;
  int32_t ImageIndex = -1;
  int32_t Bitmap = 0;
  int32_t Item = -1;                       // its control item
  std::unique_ptr<TPackageMenuNode> Menu;  // created on first need
};

class TPackageMenus {
 public:
  // Whether the tab of that top-level name may be shown (its menu element is not "N").
  using TTabAllowed = std::function<bool(const AnsiString& menuName)>;
  // Builds every level; tabAllowed null allows every tab.
  void Build(const std::vector<TStrItem>& entries, const TTabAllowed& tabAllowed);
  void Clear();

  const std::vector<TPackageTab>& Tabs() const { return tabs_; }
  const std::vector<TControlItem>& Items() const { return items_; }
  // The tab whose caption (without "&") is that text, or -1.
  int32_t FindTab(const AnsiString& caption) const;
  // The tab whose upper-cased caption holds "&" + the letter, or -1.
  int32_t TabForAltLetter(char letter) const;

 private:
  bool BuildLevel(const std::vector<TStrItem>& entries, int32_t level,
                  const TTabAllowed& tabAllowed);
  TPackageMenuNode* FindOrAddMenuPath(TPackageMenuNode& root, const AnsiString& path);

  std::vector<TPackageTab> tabs_;
  std::vector<TControlItem> items_;
};

}  // namespace qx
