#include "support/data/fake_named_query_registry.h"

namespace qx::test {

AnsiString FakeMacro(const Ref<zb::IzbListOfValues>& macros, const char* name) {
  Ref<zb::IzbNamedValue> value = macros ? macros->FindValue(name) : nullptr;
  if (!value) Refuse(AnsiString("The named query lacks the macro ") + name);
  return value->GetValue().AsString();
}

const FakeTable& FakeTableMacro(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros,
                                const char* name) {
  const AnsiString table = FakeMacro(macros, name);
  const FakeTable* known = schema.Find(table);
  // The spelling as received wins; upper case is tried only after it fails.
  if (!known) known = schema.Find(zb::UpperCase(table));
  if (!known) Refuse("The fake database has no table \"" + table + "\" (macro " + name + ")");
  return *known;
}

void FakeNamedQueryRegistry::AddSql(const AnsiString& name, SqlBuilder sql) {
  // The whole entry is overwritten, so replacing a handler with SQL also clears the handler, which
  // Answer would otherwise prefer.
  standIns_[name] = StandIn{std::move(sql), nullptr};
}

void FakeNamedQueryRegistry::AddHandler(const AnsiString& name, Handler handler) {
  standIns_[name] = StandIn{nullptr, std::move(handler)};
}

const FakeNamedQueryRegistry::StandIn* FakeNamedQueryRegistry::Find(const AnsiString& name) const {
  auto it = standIns_.find(name);
  return it == standIns_.end() ? nullptr : &it->second;
}

Ref<zb::TZBKbmMemDataSet> FakeNamedQueryRegistry::Answer(TFakeDBConnection& connection,
                                                         const FakeSchema& schema,
                                                         const FakeNamedCall& call) const {
  const StandIn* standIn = Find(call.name);
  if (!standIn) Refuse("The fake database does not know the request \"" + call.name + "\"");
  if (standIn->handler) return standIn->handler(connection, schema, call);
  // The SQL is built anew for each call, since its text depends on the macros.
  return connection.Query(standIn->sql(schema, call.macros), {}, call.params);
}

}  // namespace qx::test
