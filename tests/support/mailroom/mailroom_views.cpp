/*
 * Composes the SQL text for two mail-box tree views and the top-box query; nothing is run here.
 * One select serves both views, which differ only in what they give for a box without a parent.
 * The top-box query embeds the second view, so a top box counts among the boxes of its own tree.
 */
#include "support/mailroom/mailroom_views.h"

#include "support/data/fake_named_query_registry.h"

namespace qx::test {

namespace {

// The view's rows: b is the box, p1 to p3 its parents upwards; "top" is the number of the
// highest of them found (the box itself when it has no parent).
AnsiString MailboxTreeSelect(const FakeSchema& schema, bool topIsNullForTop) {
  AnsiString sql = "SELECT b.\"SB_MAIL_BOX_NBR\" AS NBR, ";
  // COALESCE takes the first non-null value, so the highest parent is listed first. For box 7
  // under 5 under 2, p1 is 5, p2 is 2 and p3 is null, which gives 2.
  const char* top =
      "COALESCE(p3.\"SB_MAIL_BOX_NBR\", p2.\"SB_MAIL_BOX_NBR\", p1.\"SB_MAIL_BOX_NBR\", "
      "b.\"SB_MAIL_BOX_NBR\")";
  if (topIsNullForTop)
    sql += AnsiString("CASE WHEN b.\"UP_LEVEL_MAIL_BOX_NBR\" IS NULL THEN NULL ELSE ") + top +
           " END AS UP_NBR";
  else
    sql += AnsiString(top) + " AS UP_NBR";
  sql += " FROM \"SB_MAIL_BOX\" b";
  const char* parents[] = {"b", "p1", "p2", "p3"};
  for (int i = 1; i <= 3; ++i) {
    const AnsiString alias = parents[i];
    // The row-version filter has to sit in ON. In WHERE it would drop every box whose joined
    // parent is null, the top boxes among them.
    sql += " LEFT JOIN \"SB_MAIL_BOX\" " + alias + " ON " + alias +
           ".\"SB_MAIL_BOX_NBR\" = " + parents[i - 1] + ".\"UP_LEVEL_MAIL_BOX_NBR\"" +
           FakeCurrentRowsOf(schema, "SB_MAIL_BOX", alias.c_str());
  }
  // The filter text is either empty or starts with AND, so WHERE needs a condition of its own.
  return sql + " WHERE 1 = 1" + FakeCurrentRowsOf(schema, "SB_MAIL_BOX", "b");
}

}  // namespace

AnsiString FakeCurrentRowsOf(const FakeSchema& schema, const char* table, const char* alias) {
  const FakeTable* known = schema.Find(table);
  return known && known->rowVersions ? AnsiString(" AND ") + alias + ".\"ACTIVE_RECORD\" = 'C'"
                                     : AnsiString();
}

AnsiString MailroomViewSource(const FakeSchema& schema, const AnsiString& name) {
  if (name == "LIST_TOP_MAIL_BOXES") return "(" + MailboxTreeSelect(schema, true) + ") AS " + name;
  if (name == "LIST_TOP_MAIL_BOXES2")
    return "(" + MailboxTreeSelect(schema, false) + ") AS " + name;
  return {};
}

// No AND is written here before the CONDITION text. The line break ahead of ORDER BY keeps a
// trailing line comment in that text from swallowing the ordering.
AnsiString TopMailBoxesSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros) {
  return "SELECT s.\"SB_MAIL_BOX_NBR\", s.\"BARCODE\", s.\"CL_NBR\", s.\"CL_MAIL_BOX_GROUP_NBR\", "
         "s.\"AUTO_RELEASE_TYPE\", (SELECT COUNT(*) FROM " +
         MailroomViewSource(schema, "LIST_TOP_MAIL_BOXES2") +
         " JOIN \"SB_MAIL_BOX\" m ON m.\"SB_MAIL_BOX_NBR\" = LIST_TOP_MAIL_BOXES2.NBR" +
         FakeCurrentRowsOf(schema, "SB_MAIL_BOX", "m") +
         " WHERE LIST_TOP_MAIL_BOXES2.UP_NBR = s.\"SB_MAIL_BOX_NBR\" AND m.\"REQUIRED\" = 'Y' "
         "AND NOT EXISTS (SELECT 1 FROM \"SB_MAIL_BOX_CONTENT\" c WHERE c.\"SB_MAIL_BOX_NBR\" = "
         "m.\"SB_MAIL_BOX_NBR\"" +
         FakeCurrentRowsOf(schema, "SB_MAIL_BOX_CONTENT", "c") +
         ")) AS EMPTY_REQUIRED FROM \"SB_MAIL_BOX\" s WHERE s.\"UP_LEVEL_MAIL_BOX_NBR\" IS NULL" +
         FakeCurrentRowsOf(schema, "SB_MAIL_BOX", "s") + " " + FakeMacro(macros, "CONDITION") +
         "\n ORDER BY s.\"SB_MAIL_BOX_NBR\"";
}

}  // namespace qx::test
