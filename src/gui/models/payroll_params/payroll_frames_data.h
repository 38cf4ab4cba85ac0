#pragma once
// Where the payroll parameter frames find their tables: the temporary tables TMP_PR and
// TMP_CO, and the client tables CO, CO_PR_CHECK_TEMPLATES and CO_PR_FILTERS of the client
// the frame opens. The frames ask for tables by name and open them through this interface;
// the program's form reaches the dictionary's table objects of the calling context, tests
// give datasets of their own.

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "data/datasets/client_dataset.h"

namespace qx {

class IPayrollFramesData {
 public:
  virtual ~IPayrollFramesData() = default;
  // The dataset of the table; EDatabaseError for a name the frames do not use.
  virtual TqxClientDataSet& Table(std::string_view name) = 0;
  // Opens the datasets, each with its condition (empty: none), in one request; a dataset
  // loaded by another condition is loaded again.
  using TOpenList = std::vector<std::pair<TqxClientDataSet*, AnsiString>>;
  virtual void Open(const TOpenList& dataSets) = 0;
  // Makes the client the current one of the data access services.
  virtual void OpenClient(int32_t clNbr) = 0;
  // The wait indicator around a longer load; EndWait is called on every path.
  virtual void StartWait(const AnsiString& text) = 0;
  virtual void EndWait() = 0;
};

// The dictionary's table objects of the calling context, opened by the group opening.
std::unique_ptr<IPayrollFramesData> DictionaryPayrollFramesData();

}  // namespace qx
