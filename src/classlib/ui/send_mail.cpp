#include "classlib/ui/send_mail.h"

namespace zb {

AnsiString MapiErrorText(int) { return {}; }
void SendMailByMAPI(const std::vector<AnsiString>&, const std::vector<AnsiString>&,
                    const std::vector<AnsiString>&, const std::vector<AnsiString>&,
                    const AnsiString&, const AnsiString&, bool) {}
std::vector<AnsiString> TErrorReportFiles::Attachments() const { return {}; }
TErrorReportFiles WriteErrorReportFiles(const AnsiString&, const AnsiString&, const std::string&) {
  return {};
}
AnsiString ErrorReportSubject(const AnsiString&) { return {}; }
AnsiString ToCrLf(const AnsiString& text) { return text; }
void SendErrorReport(const AnsiString&, const AnsiString&, const AnsiString&, const std::string&) {}

}  // namespace zb
