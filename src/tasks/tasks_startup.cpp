/*
 * Adds the two groups of task types to the start-up, each with its unregister function, and places
 * the queue proxy's registration.
 */
#include "tasks/tasks_startup.h"

#include "tasks/engine/ach_engine_tasks.h"
#include "tasks/task_queue_proxy.h"
#include "tasks/types/task_types.h"

namespace qx {

void AddTasksStartup(TqxProgramStartup& startup) {
  startup.AddLayer(&RegisterTaskTypes, &UnregisterTaskTypes);
  startup.AddLayer(&RegisterEngineTaskTypes, &UnregisterEngineTaskTypes);
  startup.PlaceModule(TqxModulePlace::TaskQueue, &RegisterTaskQueueModule);
}

}  // namespace qx
