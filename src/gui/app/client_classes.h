#pragma once
// The client's start-up registrations: the task frames the task viewer makes by class name,
// the windows other layers open through installed hooks, and the mail room's classes and
// routines. Runs with the GUI module's installation, before the first window; calling it
// again changes nothing.
//
// Threads: main thread, before other threads use the registries.

namespace qx {

void RegisterQuintaraClientClasses();

}  // namespace qx
