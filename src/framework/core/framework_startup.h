#pragma once
// The framework's start-up and shut-down, in the order its units start: the transport
// (and with it the class library), the value, settings and security classes with the
// object factory and the class registry, then contexts (the main thread's dummy context,
// pool threads and tasks cleared when they end), then the providers through which the
// global settings, the event notifier and the program log's alerts reach the mainboard.
// The mainboard is not created here: its first use creates it. Both calls are idempotent.

namespace qx {

class IqxModuleRegister;
class TqxProgramStartup;

void InitFramework();
// Releases the process's mainboard, then undoes InitFramework's registrations.
void FiniFramework();

// Points the global settings, the event notifier and the log's alerts at the process's
// mainboard: the settings read its configuration file, machine address, program folder and
// developer-workstation flag; alert e-mail goes out as the guest user through the guest
// context's "EMail Module"; the program log creates and drives its notifier. InitFramework
// does this; tests that installed their own providers call it to restore the framework's.
void InstallFrameworkProviders();

// Registers the framework's own modules ("Global Settings" for IqxSettings) with a module
// register; a host calls it once its mainboard exists, before InitializeModules.
void RegisterFrameworkModules(IqxModuleRegister& moduleRegister);

// The framework's steps of the program's start-up: InitFramework and FiniFramework, and its
// modules in their places ("Global Callbacks", "Global Settings").
void AddFrameworkStartup(TqxProgramStartup& startup);

}  // namespace qx
