/*
 * Turns the menu entries reported by the screen packages into tabs, each with a tree of menu
 * items. ReadScreenPackageEntries collects the entries, and Build works through them one depth at
 * a time: PackageEntryText gives an entry's text for that depth, a sorted set orders the texts,
 * and BuildLevel makes tabs from depth 1 and menu nodes from the deeper ones. items_ is the flat
 * list behind both; tabs and nodes hold indexes into it. Captions keep their "&" marks, but are
 * compared without them.
 */
#include "gui/models/main_form/package_menus.h"

#include <algorithm>
#include <set>

#include "classlib/base/defer.h"
#include "framework/services/common_interfaces.h"

namespace qx {

namespace {

// A package that never ends its list must not hang the window.
constexpr int32_t kMaxEntriesOfPackage = 10000;

// Empty fields are kept, so positions stay fixed: five separators give six fields, and an empty
// text gives one empty field.
std::vector<AnsiString> SplitPackageFields(const AnsiString& text) {
  std::vector<AnsiString> fields(1);
  for (char c : text) {
    if (c == '\x01')
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

// The sorted list of entry texts ignores duplicates and letter case, as a string list does.
struct TPackageTextLess {
  // Bytes compare as unsigned, so a text starting with '\xFF' sorts last; as signed chars it would
  // come first.
  bool operator()(const AnsiString& a, const AnsiString& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      auto lx = static_cast<unsigned char>(x), ly = static_cast<unsigned char>(y);
      if (lx >= 'A' && lx <= 'Z') lx = static_cast<unsigned char>(lx + 32);
      if (ly >= 'A' && ly <= 'Z') ly = static_cast<unsigned char>(ly + 32);
      return lx < ly;
    });
  }
};

}  // namespace

AnsiString StripMenuAmpersands(const AnsiString& text) {
  AnsiString out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '&') out += c;
  return out;
}

// "&Staff\&List" becomes "Staff - List", the form in which the main form matches and shows paths.
AnsiString CaptionPathText(const AnsiString& path) {
  AnsiString out;
  for (char c : StripMenuAmpersands(path)) {
    if (c == '\\')
      out += " - ";
    else
      out += c;
  }
  return out;
}

std::vector<TStrItem> ReadScreenPackageEntries(IqxModuleRegister& reg) {
  std::vector<TStrItem> entries;
  Ref<zb::IzbList> modules = reg.GetModules();
  int32_t count = modules ? modules->GetCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    Ref<IqxModule> module = zb::As<IqxModule>(modules->Get(i));
    // rfind from position 0 is a prefix test: only modules whose name starts with "Screens" are
    // asked.
    if (!module || module->GetModuleName().rfind("Screens", 0) != 0) continue;
    Ref<IqxScreenPackage> package =
        zb::As<IqxScreenPackage>(reg.GetModule(module->GetModuleIID(), false));
    if (!package) continue;
    AnsiString guid = module->GetModuleIID().ToString();
    if (package->BeginMenu()) {
      // Ends the menu on every way out, exceptions included. Errors of EndMenu are swallowed,
      // because one leaving a destructor would end the program.
      zb::Defer endMenu([&package] {
        try {
          package->EndMenu();
        } catch (...) {
        }
      });
      for (int32_t n = 0; n < kMaxEntriesOfPackage; ++n) {
        AnsiString path = package->GetMenuPath();
        if (path.empty()) break;
        TStrItem entry;
        size_t bar = path.find('|');
        // "Staff\List|TList" is split into the class "TList" and the path "\Staff\List"; without a
        // bar the class stays empty.
        if (bar != AnsiString::npos) {
          entry.ScreenClass = path.substr(bar + 1);
          path.resize(bar);
        }
        entry.Path = "\\" + path;
        entry.OrderKey = package->GetMenuOrderKey();
        // An entry without an order key sorts after those with ordinary keys.
        if (entry.OrderKey.empty()) entry.OrderKey = '\xFF';
        entry.PackageGUID = guid;
        entry.Bitmap = package->GetMenuBitmap();
        entries.push_back(std::move(entry));
      }
    } else {
      package->EndMenu();
    }
  }
  return entries;
}

// "\&Staff\List" gives "Staff"; a path without a backslash is its own top level.
AnsiString PackageTopLevelName(const TStrItem& entry) {
  AnsiString p = entry.Path.substr(entry.Path.empty() || entry.Path[0] != '\\' ? 0 : 1);
  p = p.substr(0, p.find('\\'));
  p = p.substr(0, p.find('|'));
  return StripMenuAmpersands(p);
}

// Gives the six fields BuildLevel reads: order key, path, package GUID, screen class, default
// flag, bitmap. "\Staff\List\All" gives a placeholder for "Staff" at level 1 and "Staff\List" at
// level 2, its full entry at level 3, and nothing from level 4 on.
AnsiString PackageEntryText(const TStrItem& entry, int32_t level) {
  AnsiString p = entry.Path.substr(entry.Path.empty() || entry.Path[0] != '\\' ? 0 : 1);
  int32_t slashes = int32_t(std::count(p.begin(), p.end(), '\\'));
  if (slashes >= level) {
    size_t cut = 0;
    // Finds the backslash numbered by level; the count above guarantees that it exists.
    for (int32_t i = 0; i < level; ++i) cut = p.find('\\', i == 0 ? 0 : cut + 1);
    // The placeholder has no class, and its '\xFF' key puts it behind real entries with ordinary
    // keys. The literals are split because "\x01" directly followed by "0" would be read as one
    // longer hex escape.
    return AnsiString("\xFF\x01") + p.substr(0, cut) +
           "\x01"
           "0\x01\x01"
           "0\x01"
           "0";
  }
  if (slashes == level - 1)
    return entry.OrderKey + "\x01" + p + "\x01" + entry.PackageGUID + "\x01" + entry.ScreenClass +
           "\x01" + std::to_string(entry.DefaultFlag) + "\x01" + std::to_string(entry.Bitmap);
  return {};
}

TPackageMenuNode* TPackageMenuNode::FindChild(const AnsiString& caption) const {
  AnsiString wanted = StripMenuAmpersands(caption);
  for (const auto& child : Children)
    if (StripMenuAmpersands(child->Caption) == wanted) return child.get();
  return nullptr;
}

void TPackageMenus::Clear() {
  tabs_.clear();
  items_.clear();
}

int32_t TPackageMenus::FindTab(const AnsiString& caption) const {
  AnsiString wanted = StripMenuAmpersands(caption);
  for (size_t i = 0; i < tabs_.size(); ++i)
    if (StripMenuAmpersands(tabs_[i].Caption) == wanted) return int32_t(i);
  return -1;
}

// 's' looks for "&S" in the upper-cased captions, and the first tab that has it wins.
int32_t TPackageMenus::TabForAltLetter(char letter) const {
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 32);
  if (letter < 'A' || letter > 'Z') return -1;
  AnsiString wanted = AnsiString("&") + letter;
  for (size_t i = 0; i < tabs_.size(); ++i)
    if (zb::UpperCase(tabs_[i].Caption).find(wanted) != AnsiString::npos) return int32_t(i);
  return -1;
}

void TPackageMenus::Build(const std::vector<TStrItem>& entries, const TTabAllowed& tabAllowed) {
  Clear();
  // Stops at the first level without texts. None can be missed, since a deep entry gives a
  // placeholder at every level above it.
  for (int32_t level = 1; BuildLevel(entries, level, tabAllowed); ++level) {
  }
}

// Walks the path segment by segment below the tab's root, adding what is missing. Nodes are held
// by unique_ptr, so pointers to them stay valid while Children grows, until Clear.
TPackageMenuNode* TPackageMenus::FindOrAddMenuPath(TPackageMenuNode& root, const AnsiString& path) {
  TPackageMenuNode* node = &root;
  size_t start = 0;
  while (true) {
    size_t end = path.find('\\', start);
    AnsiString segment =
        path.substr(start, end == AnsiString::npos ? AnsiString::npos : end - start);
    TPackageMenuNode* child = node->FindChild(segment);
    if (!child) {
      auto created = std::make_unique<TPackageMenuNode>();
      created->Caption = segment;
      created->Parent = node;
      child = created.get();
      node->Children.push_back(std::move(created));
      // A new item shows the whole way to it, so that a deeper level's item is reachable
      // even when a level above had been hidden as empty.
      for (TPackageMenuNode* up = node; up; up = up->Parent) up->Visible = true;
    }
    node = child;
    if (end == AnsiString::npos) return node;
    start = end + 1;
  }
}

// Returns false only when no entry reaches this level; texts skipped below do not stop the deeper
// levels.
bool TPackageMenus::BuildLevel(const std::vector<TStrItem>& entries, int32_t level,
                               const TTabAllowed& tabAllowed) {
  std::set<AnsiString, TPackageTextLess> texts;
  for (const TStrItem& entry : entries) {
    AnsiString text = PackageEntryText(entry, level);
    if (!text.empty()) texts.insert(std::move(text));
  }
  if (texts.empty()) return false;
  for (const AnsiString& text : texts) {
    std::vector<AnsiString> f = SplitPackageFields(text);
    if (f.size() < 6) continue;
    const AnsiString& path = f[1];
    const AnsiString& guid = f[2];
    const AnsiString& screenClass = f[3];
    uint8_t defaultFlag = uint8_t(std::atoi(f[4].c_str()));
    int32_t bitmap = std::atoi(f[5].c_str());
    if (level == 1) {
      // The first text for a caption makes the tab; later ones, placeholders included, are
      // dropped.
      if (FindTab(path) >= 0) continue;
      if (tabAllowed && !tabAllowed(StripMenuAmpersands(path))) continue;
      TPackageTab tab;
      tab.Caption = path;
      tab.Bitmap = bitmap;
      tab.ImageIndex = -1;
      // Counts only tabs with a bitmap: bitmaps 5, 0, 7 get image indexes 0, -1, 1.
      if (bitmap != 0) {
        int32_t images = 0;
        for (const TPackageTab& t : tabs_)
          if (t.ImageIndex >= 0) ++images;
        tab.ImageIndex = images;
      }
      // Tab and item refer to each other by index, so both sizes are taken before either list
      // grows.
      tab.Item = int32_t(items_.size());
      items_.push_back({guid, screenClass, path, false, int32_t(tabs_.size()), nullptr});
      tabs_.push_back(std::move(tab));
      continue;
    }
    size_t slash = path.find('\\');
    int32_t tabIndex = FindTab(path.substr(0, slash));
    // A tab refused at level 1 is not found here, which drops its whole menu.
    if (tabIndex < 0 || slash == AnsiString::npos) continue;
    TPackageTab& tab = tabs_[size_t(tabIndex)];
    if (!tab.Menu) tab.Menu = std::make_unique<TPackageMenuNode>();
    TPackageMenuNode* node = FindOrAddMenuPath(*tab.Menu, path.substr(slash + 1));
    // The first entry with a screen class keeps the node.
    if (node->Item >= 0) continue;
    if (!screenClass.empty()) {
      node->Item = int32_t(items_.size());
      node->Default = defaultFlag != 0;
      node->Bitmap = bitmap;
      items_.push_back({guid, screenClass, path, true, tabIndex, node});
    } else if (node->Children.empty()) {
      // An item without class or children is hidden for now; a child added at a deeper level shows
      // it again.
      node->Visible = false;
      TPackageMenuNode* parent = node->Parent;
      // The parent stays visible only while one of its children is; the tab's root is left alone.
      if (parent && parent != tab.Menu.get()) {
        parent->Visible = false;
        for (const auto& sibling : parent->Children)
          if (sibling->Visible) parent->Visible = true;
      }
    }
  }
  return true;
}

}  // namespace qx
