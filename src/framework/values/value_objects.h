#pragma once
// Start-up and shut-down of the framework's value objects: registers with the object
// factory, under their type IDs, every value class that travels (task and request
// summaries, global flag information, the task types' parameters and results), so that
// streams and replies can carry them. Both are idempotent; the class library starts first.

namespace qx {

void InitValueObjects();
void FiniValueObjects();

}  // namespace qx
