#pragma once
// The run-time class registry: classes of the component model by name (case of A-Z
// ignored), so that a stream, a form or a table look-up can create an object of a class it
// knows only by name. Filled by the start-up sequence (each unit's Init registers its
// classes, its Fini unregisters them); any thread may look up.

#include <initializer_list>
#include <string_view>

#include "classlib/component/rtti.h"

namespace zb {

// Registering a class twice is harmless; another class under a registered name raises
// EFilerError "A class named <name> already exists".
void RegisterClass(const RttiClass& cls);
void RegisterClasses(std::initializer_list<const RttiClass*> classes);
// Unknown classes are ignored.
void UnRegisterClass(const RttiClass& cls);
void UnRegisterClasses(std::initializer_list<const RttiClass*> classes);
// The registered class of that name, or nullptr.
const RttiClass* GetClass(std::string_view name) noexcept;
// The registered class, or EClassNotFound "Class <name> not found".
const RttiClass& FindClass(std::string_view name);

}  // namespace zb
