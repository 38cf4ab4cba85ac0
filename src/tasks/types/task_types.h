#pragma once
// Registration of the task types: each proxy class with the object factory under its type
// ID, each component class with the class registry under its class name.

namespace qx {

void RegisterTaskTypes();
void UnregisterTaskTypes();

}  // namespace qx
