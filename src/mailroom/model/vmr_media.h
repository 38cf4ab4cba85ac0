#pragma once
// Media types of the mail room's model, the paper codes and the reading of a mail box's
// stored contents back into report results. Used by one thread.

#include <map>
#include <string_view>
#include <vector>

#include "framework/values/report_params.h"
#include "framework/values/report_results.h"
#include "mailroom/model/vmr_optioned_type.h"

namespace qx {

// The paper codes: lines of a name, a tab and the one-character code, separated by
// carriage returns (38 lines; the names are used in messages).
const AnsiString& VmrPaperCodes();
// The name of a paper code; empty for an unknown code.
AnsiString VmrPaperCodeName(char code);

class TVmrMediaType : public TVmrOptionedType {
  ZB_RTTI(TVmrMediaType, TVmrOptionedType)

 public:
  // SB_MEDIA_TYPE_OPTION rows of the medium.
  TVmrOptionStorage GetOptionStorage(int32_t sourceNbr) override;
  // The box's cover letter from the local report engine: its bureau report
  // (SB_COVER_LETTER_REPORT_NBR, level "B"), else its system report
  // (SY_COVER_LETTER_REPORT_NBR, level "S"), run with params; nullptr when the engine gives
  // no results.
  virtual Ref<TrwReportResults> GetCoverLetterReport(TqxClientDataSet& box,
                                                     const TrwReportParams& params);
  // Delivers the medium straight from the box; the base does nothing and gives "".
  virtual void DeliverFromMailBox(TqxClientDataSet& box, AnsiString& text);
};

// Paper, with a view and a print password per owner (VIEW_PASSWORD, PRINT_PASSWORD).
class TVmrPaperMedia : public TVmrMediaType {
  ZB_RTTI(TVmrPaperMedia, TVmrMediaType)

 public:
  void DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                           zb::TzbFieldDefs& fieldDefs) override;
  virtual AnsiString GetStuffingInstruction() = 0;
};

// Each box on its own, without a cover letter.
class TVmrSeparatedPaperMediaType : public TVmrPaperMedia {
  ZB_RTTI(TVmrSeparatedPaperMediaType, TVmrPaperMedia)

 public:
  AnsiString GetOwnerEditFrameClass() override { return "TVmrEMediaClParamFrame"; }
  Ref<TrwReportResults> GetCoverLetterReport(TqxClientDataSet& box,
                                             const TrwReportParams& params) override;
  AnsiString GetStuffingInstruction() override { return "Stuff before mailing"; }
};

// Grouped, stuffed as the owner's STUFF_CHECKS, STUFF_W2 and STUFF_1099 flags say.
class TVmrGroupedPaperMediaType : public TVmrPaperMedia {
  ZB_RTTI(TVmrGroupedPaperMediaType, TVmrPaperMedia)

 public:
  void DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                           zb::TzbFieldDefs& fieldDefs) override;
  AnsiString GetOwnerEditFrameClass() override { return "TVmrGroupedPaperMediaEditFrame"; }
  // "Checks - Staff" or "Checks - DO NOT Staff", then W2 and 1099 alike, joined by ", ".
  AnsiString GetStuffingInstruction() override;
};

// The results of the medium's mail box (media.MailBoxNbr, the current row of box): the
// cover letter first, then the box's contents, then the contents of employees to be
// e-mailed directly (VmrTag "EE_NBR;CUSTOM_EMPLOYEE_NUMBER;WEB_PASSWORD;EMAIL"). nullptr when
// the box has no content rows.
Ref<TrwReportResults> ReadMailBoxResults(TVmrMediaType& media, TqxClientDataSet& box);

// One content row of a mail box as the contents query gives it.
struct TVmrContentRow {
  int32_t ContentNbr = 0;
  AnsiString FileName;
  AnsiString MediaType;
  AnsiString JobDescr;
  AnsiString RepDescr;
  AnsiString EventDate;
  int32_t CoNbr = 0;
  int32_t PrNbr = 0;
  int32_t ReportType = 0;
  AnsiString Layers;
  int32_t SimplexPages = 0;
  int32_t DuplexPages = 0;
  bool HasEe = false;
  int32_t EeNbr = 0;
};

// The rows of a run over many boxes (a mail-box tree), read in a fixed number of requests:
// the boxes' option rows and content rows one request each, the employees of their
// contents for direct e-mail one more (when there are any). While it lives on this thread,
// ReadMailBoxResults of these boxes and the option loads of objects made for them take
// their rows from memory. Made after the rows are held for the run (they are not read
// again); one per run, on the run's thread and scope.
class TVmrBoxesReadAhead {
 public:
  // withContents false reads the option rows only.
  TVmrBoxesReadAhead(const std::vector<int32_t>& boxes, bool withContents);
  ~TVmrBoxesReadAhead();
  TVmrBoxesReadAhead(const TVmrBoxesReadAhead&) = delete;
  TVmrBoxesReadAhead& operator=(const TVmrBoxesReadAhead&) = delete;

 private:
  friend Ref<TrwReportResults> ReadMailBoxResults(TVmrMediaType&, TqxClientDataSet&);
  TVmrOptionRowsReadAhead optionRows_;
  std::map<int32_t, std::vector<TVmrContentRow>> contents_;
  Ref<TqxClientDataSet> people_;
  TVmrBoxesReadAhead* previous_ = nullptr;
};

// The date of an EVENT_DATE text "YYYYMMDD": missing or unreadable parts default to 1990,
// January, the 1st.
double VmrEventDate(std::string_view text);

}  // namespace qx
