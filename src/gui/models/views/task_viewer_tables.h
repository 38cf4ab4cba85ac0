#pragma once
// Which frame class shows a task, by the task's type name (case ignored, first match):
// the result frame (mode 0) or the parameter frame (mode 1). The frame classes are found
// by these names in the class registry (gui/frames/task_frame_registry.h), so a task type
// gets its own frame by registering a class of the name its row gives; types without a
// row get the base frames.

#include <cstdint>
#include <span>

#include "classlib/base/ansi_text.h"

namespace qx {

enum class TTaskViewMode : int32_t { Result = 0, Params = 1 };

struct TTaskFrameRow {
  const char* taskType;
  const char* frameClass;
};

// The rows, in their order (the base class is not a row).
std::span<const TTaskFrameRow> ResultFrameRows() noexcept;
std::span<const TTaskFrameRow> ParamFrameRows() noexcept;

inline constexpr char kTaskResultFrameClass[] = "TTaskResultFrame";
inline constexpr char kTaskParamFrameClass[] = "TTaskParamFrame";

// The frame class for the task type: its row's class, else the base class of the mode.
// Any other mode: "" (no frame).
zb::AnsiString TaskFrameClassName(const zb::AnsiString& taskType, int32_t mode);

}  // namespace qx
