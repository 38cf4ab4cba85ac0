/*
 * Supplies the contexts a menu's security can take and finds or builds the atom that stands for a
 * menu. FindOrCreateMenuAtom searches the window's components first and only on a miss makes an
 * atom, names it and puts a security element under it, so a repeated call with a name returns the
 * atom already there. The menu name is the key of the search and the source of tag and caption.
 */
#include "gui/models/units/menu_atoms.h"

#include "classlib/base/ansi_text.h"
#include "classlib/component/published.h"
#include "framework/security/security_element_component.h"

namespace qx {

ZB_PUBLISHED(TMenuSecAtom, zb::TComponent)

AnsiString TMenuSecAtom::GetAtomTag() { return menuName_.substr(0, TShortStringField::kMaxLength); }
AnsiString TMenuSecAtom::GetAtomCaption() {
  return menuName_.substr(0, TShortStringField::kMaxLength);
}

void TMenuSecAtom::GetAtomContexts(TAtomContextRecordArray& contexts) {
  // Whatever the caller's array held is dropped, so the result is exactly the two rows, N before
  // Y.
  contexts.clear();
  struct MenuContextTexts {
    const char* tag;
    const char* caption;
    const char* text1;
    int32_t priority;
  };
  static constexpr MenuContextTexts kMenuAtomContexts[] = {
      {"N", "Disabled", "TREEMENUSDISABLED", 0}, {"Y", "Enabled", "TREEMENUSENABLED", 255}};
  for (const MenuContextTexts& c : kMenuAtomContexts) {
    TAtomContextRecord r;
    r.Tag.Assign(c.tag);
    r.Caption.Assign(c.caption);
    r.Text1.Assign(c.text1);
    r.Text2.Assign("");
    r.Text3.Assign("Menu");
    r.Priority = c.priority;
    contexts.push_back(r);
  }
}

zb::TComponent* FindOrCreateMenuAtom(const AnsiString& menuName, zb::TComponent& mainWindow) {
  // Found by the menu's name, not the component name: menu names may hold blanks and other
  // characters a component name refuses.
  for (int32_t i = 0; i < mainWindow.ComponentCount(); ++i)
    if (auto* found = dynamic_cast<TMenuSecAtom*>(mainWindow.Components(i)))
      if (zb::SameText(found->MenuName(), menuName)) return found;
  // The window is the owner, which keeps the atom alive after this local reference ends and lets
  // the loop above find it next time.
  zb::Ref<TMenuSecAtom> atom = zb::TComponent::Create<TMenuSecAtom>(&mainWindow);
  atom->SetMenuName(menuName);
  zb::Ref<TqxSecElement> element = zb::TComponent::Create<TqxSecElement>(atom.get());
  element->SetAtomComponent(atom.get());
  element->SetElementTag(menuName);
  element->SetElementType(TqxElementType::otMenu);
  return atom.get();
}

}  // namespace qx
