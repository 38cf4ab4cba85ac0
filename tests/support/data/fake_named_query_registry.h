#pragma once
// The fake database server's registry of named-query stand-ins: one stand-in per query
// name, either an SQL text built from the request's macros (run over the store under the
// authorizer, ":NAME" parameters bound from the request) or a handler that answers the rows
// itself. The built-in stand-ins (fake_named_queries.h) come first; tests add or replace
// stand-ins on their server. A name no stand-in answers fails, naming it.

#include <functional>
#include <map>

#include "classlib/object/list_of_values.h"
#include "support/data/fake_db_store.h"

namespace qx::test {

// One named request as the server received it.
struct FakeNamedCall {
  AnsiString provider;
  AnsiString name;
  int32_t client = 0;  // the client whose database answers
  Ref<zb::IzbListOfValues> params;
  Ref<zb::IzbListOfValues> macros;
};

class FakeNamedQueryRegistry {
 public:
  using SqlBuilder =
      std::function<AnsiString(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros)>;
  using Handler = std::function<Ref<zb::TZBKbmMemDataSet>(
      TFakeDBConnection& connection, const FakeSchema& schema, const FakeNamedCall& call)>;
  struct StandIn {
    SqlBuilder sql;   // either this
    Handler handler;  // or this
  };

  // The built-in stand-ins.
  static const FakeNamedQueryRegistry& Defaults();

  // Adds or replaces the stand-in of the name.
  void AddSql(const AnsiString& name, SqlBuilder sql);
  void AddHandler(const AnsiString& name, Handler handler);
  // The stand-in of that name (exact case), or null.
  const StandIn* Find(const AnsiString& name) const;
  // The rows of the call; EFakeDatabaseError "The fake database does not know the request
  // \"<name>\"" for a name without a stand-in.
  Ref<zb::TZBKbmMemDataSet> Answer(TFakeDBConnection& connection, const FakeSchema& schema,
                                   const FakeNamedCall& call) const;

 private:
  std::map<AnsiString, StandIn> standIns_;
};

// The text of a macro of the request (name without regard to case); EFakeDatabaseError
// when it is missing.
AnsiString FakeMacro(const Ref<zb::IzbListOfValues>& macros, const char* name);
// The known table a macro names; EFakeDatabaseError for an unknown one.
const FakeTable& FakeTableMacro(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros,
                                const char* name);

}  // namespace qx::test
