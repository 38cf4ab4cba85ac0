#include "tasks/tasks_startup.h"

#include "tasks/task_queue_proxy.h"
#include "tasks/types/task_types.h"

namespace qx {

void AddTasksStartup(TqxProgramStartup& startup) {
  startup.AddLayer(&RegisterTaskTypes, &UnregisterTaskTypes);
  startup.PlaceModule(TqxModulePlace::TaskQueue, &RegisterTaskQueueModule);
}

}  // namespace qx
