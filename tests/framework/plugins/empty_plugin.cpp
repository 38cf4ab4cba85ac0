// A plug-in package for the tests that registers nothing.

#include "framework/core/module_register.h"

extern "C" __attribute__((visibility("default"))) void QxRegisterModules(qx::IqxModuleRegister*) {}
