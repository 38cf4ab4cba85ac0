#include "tasks/tasks_startup.h"

#include "tasks/task_queue_proxy.h"

namespace qx {

void AddTasksStartup(TqxProgramStartup& startup) {
  startup.PlaceModule(TqxModulePlace::TaskQueue, &RegisterTaskQueueModule);
}

}  // namespace qx
