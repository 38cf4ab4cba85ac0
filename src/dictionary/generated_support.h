#pragma once
// What the generated dictionary code is built from: each generated table class describes its
// columns, keys and references as constant arrays, and these non-template helpers turn them
// into the class's published properties and its class operations' data, so that the
// hundreds of generated classes compile quickly.

#include <span>
#include <vector>

#include "classlib/component/published.h"
#include "data/tables/dd_database.h"

namespace qx {

struct DdColumnSpec {
  const char* Name;
  zb::TFieldType Type;
  int32_t Size;  // 0: not sized
  bool Required;
};

// The most columns a generated reference pairs.
inline constexpr int kDdMaxReferenceColumns = 4;

// A reference to another table of the same database; unused column slots are nullptr.
struct DdReferenceSpec {
  const TddTableClass& (*TableClass)();
  const char* OwnFields[kDdMaxReferenceColumns];
  const char* OtherFields[kDdMaxReferenceColumns];
};

struct DdTableSpec {
  int32_t TableNumber;
  std::span<const DdColumnSpec> Columns;  // in column order
  std::span<const char* const> LogicalKeys;
  std::span<const DdReferenceSpec> ParentReferences;
  std::span<const DdReferenceSpec> ChildReferences;
};

// A parameter of an added table that gives its own.
struct DdParamSpec {
  const char* Name;
  zb::TFieldType Type;
  int32_t Size;
};

// The class object of an added table: a generated table class whose GetParameters, when it
// has parameters of its own, answers them whatever its versioning.
template <class Base>
class DdAddedTableClass : public TddGeneratedTableClass<Base> {
 public:
  DdAddedTableClass(const zb::RttiClass& rtti, const TddTableData& data,
                    std::span<const DdParamSpec> params = {})
      : TddGeneratedTableClass<Base>(rtti, data), params_(params) {}
  TddParamList GetParameters() const override {
    if (params_.empty()) return TddGeneratedTableClass<Base>::GetParameters();
    TddParamList out;
    for (const DdParamSpec& p : params_) out.push_back({p.Name, p.Type, p.Size});
    return out;
  }

 private:
  std::span<const DdParamSpec> params_;
};

// The columns as published properties (DdColumn), indexed from 1 in column order.
std::vector<zb::TPropInfo> DdColumnProperties(std::span<const DdColumnSpec> columns);

// The class operations' data of a table of the database `database`.
TddTableData DdMakeTableData(const DdTableSpec& spec, const TddDatabaseClass& (*database)());

// A read-only published property named after a table, typed as its table class: reading it
// on a database object hands out the calling context's table object through
// TStrEntry::GetTable, checked as that class ("Invalid class typecast" otherwise).
zb::PropBuilder DdTableProperty(const char* name, const TddTableClass& (*tableClass)());

}  // namespace qx

// Defines Cls::StaticClass() with the columns as its published properties (what
// ZB_PUBLISHED does for hand-written classes).
#define DD_PUBLISHED_COLUMNS(Cls, Parent, Columns)                                  \
  const ::zb::RttiClass& Cls::StaticClass() noexcept {                              \
    static const ::zb::RttiClass info(                                              \
        #Cls, &Parent::StaticClass(), ::qx::DdColumnProperties(Columns),            \
        ::zb::detail::CreateFnOf<Cls>(), ::zb::detail::CreateComponentFnOf<Cls>()); \
    return info;                                                                    \
  }
