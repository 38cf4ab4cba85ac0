#pragma once
// TZBBasicClientDataSet: the base of the client-side datasets. It adds a second, user
// filter combined with the dataset's own, keeps lookup and calculated fields as stored
// fields while open (so that they travel in packets), and collects a field's distinct
// values.

#include <memory>
#include <unordered_set>
#include <vector>

#include "classlib/dataset/kbm_mem_dataset.h"

namespace zb {

// The distinct values of one field, in order of first appearance (compared without
// regard to case). The caller owns it.
class TListOfValuesStringList {
 public:
  AnsiString FieldName;
  bool SkipNulls = false;

  size_t Count() const noexcept { return strings_.size(); }
  const AnsiString& operator[](size_t i) const { return strings_[i]; }
  const std::vector<AnsiString>& Strings() const noexcept { return strings_; }
  // Without regard to case; -1 when absent.
  int IndexOf(std::string_view s) const;
  // Appends s unless the list holds it already; returns whether it was added.
  bool AddDistinct(const AnsiString& s);

 private:
  std::vector<AnsiString> strings_;
  std::unordered_set<std::string> folded_;
};

// Client dataset base. Created with Construct<TZBBasicClientDataSet>(); one thread.
class TZBBasicClientDataSet : public TZBKbmMemDataSet {
 public:
  AnsiString Filter() const override { return filter_; }
  void SetFilter(const AnsiString& text) override;
  bool Filtered() const override { return filtered_; }
  void SetFiltered(bool on) override;
  const AnsiString& UserFilter() const noexcept { return userFilter_; }
  void SetUserFilter(const AnsiString& text);
  bool UserFiltered() const noexcept { return userFiltered_; }
  void SetUserFiltered(bool on);
  // The filter text handed to the base: (Filter) and (UserFilter), as switched on.
  AnsiString CombinedFilter() const;

  void CloneCursor(TZBKbmMemDataSet* source, bool reset, bool keepSettings) override;
  std::unique_ptr<TListOfValuesStringList> GetDistinctFieldValues(const AnsiString& fieldName,
                                                                  bool skipNulls);
  // Runs only the OnCalcFields event.
  void CallOnCalcFields();
  void Cancel() override;
  bool Cancelling() const noexcept { return cancelling_; }
  const std::vector<AnsiString>& LookupFieldNames() const noexcept { return lookupFields_; }
  const std::vector<AnsiString>& CalcFieldNames() const noexcept { return calcFields_; }

 protected:
  void DoBeforeBind() override;
  void DoAfterUnbind() override;
  void DoOnCalcFields() override;
  void DataEvent(TDataEvent event, TzbField* field = nullptr) override;

 private:
  void ApplyFilters();
  void RestoreFieldKinds();

  AnsiString filter_, userFilter_;
  bool filtered_ = false, userFiltered_ = false;
  bool cancelling_ = false;
  std::vector<AnsiString> lookupFields_, calcFields_;  // sorted, no duplicates
};

}  // namespace zb
