/*
 * Works out the begin, end and due date of the tax deposit period that holds a given date, for
 * federal, state, local and SUI deposits, and numbers periods within a quarter or year. State and
 * local dates pass through CalculateDepositDates: StatePeriodOf finds the period and sometimes
 * fixes the due date, WhenDueDate fills in a due date still at 0, and only then come the holiday
 * shift and the cut at the quarter's edge. That order matters, because due dates are counted from
 * the uncut period. No tables are read here; the agency calendar, federal agency, company code and
 * next check date come in through the caller's context.
 */
#include "payroll/deposits/deposit_periods.h"

#include <algorithm>
#include <cmath>

#include "classlib/runtime/qx_exceptions.h"

namespace qx {

// Entries are separated by \r, and each holds a name, a tab and a code. The codes are the letters
// that FederalDepositPeriod switches on, so a new entry needs a new case there.
const char kFederalDepositFrequencies[] = "Next Day\tD\rSemi-Weekly\tX\rMonthly\tM\rQuarterly\tQ";
// StatePeriodOf has a case for each of these codes except "F", which CalculateDepositDates
// replaces by the company's federal code beforehand.
const char kStateDepositFrequencies[] =
    "Annual\tA\rSemi-Annual\tN\rQuarterly\tQ\rMonthly\tM\rSplit-Monthly ID\t1\rSemi-Monthly\tS\r"
    "Quad-Monthly\tU\rQuad-Monthly KS\tK\rQuad-Monthly IL & MA\tI\rWeekly\tW\rWeekly CT\tL\r"
    "Semi-Weekly\tX\rCheck Date\tC\rNow\tO\rFollow fed.\tF\rCheck Date NY\tY\rQuarterly NY\tR";
// These codes are the cases of WhenDueDate.
const char kWhenDueTypes[] =
    "# of Days After Event\tA\r# of Business days After Event\tC\r# Days Before Next Event\tB\r"
    "Follow Fed Due Date Logic\tF\rLast Day of the Next Month\tN\rSemi-Monthly 15th & EOM\tO\r"
    "Last Day of Second Month\tS\rFollow Fed No 100K\tK";

namespace {

// Empty text gives '\0', which matches no case and so reaches the default branch of every switch
// here.
char DepositLetterOf(const AnsiString& text) { return text.empty() ? '\0' : text[0]; }

struct TYmd {
  int year = 0, month = 0, day = 0;
};

TYmd YmdOf(TDateTime date) {
  TYmd r;
  zb::DecodeDate(date, r.year, r.month, r.day);
  return r;
}

// The day of a month counted from any month number (13 is January of the next year).
TDateTime DayOfMonthShifted(int year, int month, int day) {
  // Months before January need rounding down, which C++ division does not do for negative numbers.
  // Month 0 of 2024 gives m = -1, a year of 2024 - 12 / 12 = 2023 and month 12, so December 2023.
  // The day is limited to the length of the month, so 31 means the month's end.
  const int m = month - 1;
  year += m >= 0 ? m / 12 : -((11 - m) / 12);
  const int normalized = ((m % 12) + 12) % 12 + 1;
  return zb::EncodeDate(year, normalized, std::min(day, zb::DaysInMonth(year, normalized)));
}

// The last day of a month counted as above.
TDateTime EndOfMonthShifted(int year, int month) { return DayOfMonthShifted(year, month, 31); }

TDateTime BeginOfQuarterOf(TDateTime date) {
  const TYmd d = YmdOf(date);
  // Integer division finds the first month of the quarter: August gives 7 / 3 * 3 + 1 = 7, July.
  return zb::EncodeDate(d.year, (d.month - 1) / 3 * 3 + 1, 1);
}

TDateTime EndOfQuarterOf(TDateTime date) {
  const TYmd d = YmdOf(date);
  return EndOfMonthShifted(d.year, (d.month - 1) / 3 * 3 + 3);
}

// Monday 1 .. Sunday 7.
int DepositIsoWeekday(TDateTime day) {
  // Day 0 gives 5 and so weekday 6, a Saturday. The remainder is negative for days far enough
  // before that, hence the correction.
  int64_t r = (int64_t(std::floor(day)) + 5) % 7;
  if (r < 0) r += 7;
  return int(r) + 1;
}

// The semi-weekly period of a date: Wednesday-Friday or Saturday-Tuesday.
bool SemiWeeklyPeriodOf(TDateTime date, TDateTime& begin, TDateTime& end) {
  const int weekday = DepositIsoWeekday(date);
  const bool wednesdayToFriday = weekday >= 3 && weekday <= 5;
  // Thursday (4) goes back one day to Wednesday. In the other period Saturday (6) goes back (6 +
  // 1) % 7 = 0 days, Sunday 1, Monday 2 and Tuesday 3, so all four begin on the same Saturday.
  begin = wednesdayToFriday ? date - (weekday - 3) : date - (weekday + 1) % 7;
  end = begin + (wednesdayToFriday ? 2 : 3);
  return wednesdayToFriday;
}

// Limits the period to the quarter that holds the date and leaves the due date alone. A week from
// 29 June to 5 July becomes 1 to 5 July for a date of 2 July, and 29 to 30 June for one of 30
// June.
void CutToQuarterOf(TDateTime date, TDepositPeriod& period) {
  period.begin = std::max(period.begin, BeginOfQuarterOf(date));
  period.end = std::min(period.end, EndOfQuarterOf(date));
}

// The business day on or after the date for the agency.
TDateTime FederalBusinessDayOnOrAfter(const TDepositContext& context, TDateTime date) {
  return AddBusinessDaysOn(*context.calendar, context.federalAgency, 0, date);
}

// The federal semi-weekly due date of a period ending on `end`.
TDateTime SemiWeeklyDueDate(const TDepositContext& context, bool wednesdayToFriday, TDateTime end) {
  // The lower limit is the Wednesday after a period ending on Friday, or the Friday after one
  // ending on Tuesday; FederalDueDateOn counts its three business days from the period's end.
  return FederalDueDateOn(context, end + (wednesdayToFriday ? 5 : 3), end);
}

bool QuarterEndMonth(int month) { return month % 3 == 0; }

}  // namespace

TDateTime FederalDueDateOn(const TDepositContext& context, TDateTime notBefore, TDateTime date) {
  return AddBusinessDaysNotBeforeOn(*context.calendar, context.federalAgency, 3, notBefore, date);
}

TDepositPeriod FederalDepositPeriod(const TDepositContext& context, const AnsiString& code,
                                    TDateTime date) {
  // The time of day is dropped so that periods begin and end on whole days.
  date = std::floor(date);
  const TYmd d = YmdOf(date);
  TDepositPeriod p;
  switch (DepositLetterOf(code)) {
    case 'D':
      p.begin = p.end = date;
      p.due =
          AddBusinessDaysNotBeforeOn(*context.calendar, context.federalAgency, 1, date + 1, date);
      break;
    case 'M':
      p.begin = zb::EncodeDate(d.year, d.month, 1);
      p.end = EndOfMonthShifted(d.year, d.month);
      // In December the month becomes 13, which DayOfMonthShifted turns into January of the next
      // year.
      p.due = FederalBusinessDayOnOrAfter(context, DayOfMonthShifted(d.year, d.month + 1, 15));
      break;
    case 'Q':
      p.begin = BeginOfQuarterOf(date);
      p.end = EndOfQuarterOf(date);
      p.due =
          FederalBusinessDayOnOrAfter(context, EndOfMonthShifted(d.year, YmdOf(p.end).month + 1));
      break;
    case 'X': {
      const bool wednesdayToFriday = SemiWeeklyPeriodOf(date, p.begin, p.end);
      // The due date has to be set before the cut. For 30 June 2024 the period runs from Saturday
      // 29 June to Tuesday 2 July; it is cut to end on 30 June, but the due date still counts from
      // 2 July.
      p.due = SemiWeeklyDueDate(context, wednesdayToFriday, p.end);
      CutToQuarterOf(date, p);
      break;
    }
    default:
      zb::ZbAssert(false, "Unknown federal deposit frequency '" + code + "'");
  }
  return p;
}

namespace {

// A period of a state deposit frequency with the dates its due date is worked out from.
struct TStatePeriod {
  // A due date of 0 means that the frequency fixes none and WhenDueDate has to supply it.
  TDepositPeriod period;
  // The next event "# Days Before Next Event" counts back from: mostly the end of the next
  // period, the next scheduled check date for check-date frequencies.
  TDateTime nextEvent = -1;
  // The federal due date of the frequency; -1 where it has none.
  TDateTime followFederal = -1;
  // Set for the weekly and semi-weekly frequencies, whose periods can run across the end of a
  // quarter. The cut itself waits until the due date is known.
  bool cutToQuarter = false;
};

// Months in four parts ending on the given days and the month's end; the next event is the
// end of the next part.
void FourPartsOfMonth(TStatePeriod& s, const TYmd& d, int first, int second, int third,
                      int nextMonthDay) {
  TDepositPeriod& p = s.period;
  const TDateTime eom = EndOfMonthShifted(d.year, d.month);
  const int ends[] = {first, second, third};
  // The first part's next event is always the 15th, so `second` has to be 15, as it is in the
  // three calls. With ends 7, 15 and 21, day 18 passes the first two, falls in 16 to 21 and has
  // the month's end as its next event.
  const TDateTime nextEnds[] = {zb::EncodeDate(d.year, d.month, 15),
                                zb::EncodeDate(d.year, d.month, third), eom};
  int begin = 1;
  for (int i = 0; i < 3; ++i) {
    if (d.day <= ends[i]) {
      p.begin = zb::EncodeDate(d.year, d.month, begin);
      p.end = zb::EncodeDate(d.year, d.month, ends[i]);
      s.nextEvent = nextEnds[i];
      return;
    }
    begin = ends[i] + 1;
  }
  p.begin = zb::EncodeDate(d.year, d.month, begin);
  p.end = eom;
  s.nextEvent = DayOfMonthShifted(d.year, d.month + 1, nextMonthDay);
}

// The monthly period, with the states' own due dates.
void MonthlyStatePeriod(TStatePeriod& s, const TYmd& d, const AnsiString& state,
                        const TDepositFrequency& frequency) {
  TDepositPeriod& p = s.period;
  p.begin = zb::EncodeDate(d.year, d.month, 1);
  p.end = EndOfMonthShifted(d.year, d.month);
  s.nextEvent = EndOfMonthShifted(d.year, d.month + 1);
  s.followFederal = p.end + 15;
  // The first matching branch wins, so a state's own rule comes before the "Y" of the third-month
  // field. December in VT only moves the next event, which matters for the when-due type that
  // counts back from it; the due date itself stays open.
  if (state == "PA" && d.month == 12) {
    p.due = zb::EncodeDate(d.year + 1, 1, 31);
  } else if (state == "VT" && d.month == 1) {
    p.due = zb::EncodeDate(d.year, 2, 23);
  } else if (state == "VT" && d.month == 12) {
    s.nextEvent = zb::EncodeDate(d.year + 1, 2, 23);
  } else if (state == "NJ" && QuarterEndMonth(d.month)) {
    p.due = p.end + 30;
  } else if (frequency.thirdMonthEndOfNext == "Y" && QuarterEndMonth(d.month)) {
    p.due = EndOfMonthShifted(d.year, d.month + 1);
  }
}

// The period of the frequency letter that holds the date (whole days); the due date only
// where the frequency fixes it.
TStatePeriod StatePeriodOf(const TDepositContext& context, char code, const AnsiString& state,
                           const TDepositFrequency& frequency, TDateTime date) {
  const TYmd d = YmdOf(date);
  TStatePeriod s;
  TDepositPeriod& p = s.period;
  switch (code) {
    case '1':
      // These periods run from the 16th to the 15th of the next month. 10 March lies in 16
      // February to 15 March, with the next event on 15 April and the due date on 20 March.
      if (d.day < 16) {
        p.begin = DayOfMonthShifted(d.year, d.month - 1, 16);
        p.end = zb::EncodeDate(d.year, d.month, 15);
      } else {
        p.begin = zb::EncodeDate(d.year, d.month, 16);
        p.end = DayOfMonthShifted(d.year, d.month + 1, 15);
      }
      s.nextEvent = DayOfMonthShifted(YmdOf(p.end).year, YmdOf(p.end).month + 1, 15);
      p.due = p.end + 5;
      break;
    case 'A':
      p.begin = zb::EncodeDate(d.year, 1, 1);
      p.end = zb::EncodeDate(d.year, 12, 31);
      s.nextEvent = zb::EncodeDate(d.year + 1, 12, 31);
      break;
    case 'C':
    case 'Y':
      p.begin = p.end = date;
      s.nextEvent = context.nextScheduledCheckDate ? context.nextScheduledCheckDate(date) : 0;
      break;
    // This letter is not in the state list; it arrives as the company's federal code when a
    // frequency follows the federal one. The due date is fixed here, so the "follow federal" check
    // in WhenDueDate is not reached.
    case 'D':
      p.begin = zb::EncodeDate(d.year, d.month, 1);
      p.end = EndOfMonthShifted(d.year, d.month);
      p.due =
          AddBusinessDaysNotBeforeOn(*context.calendar, context.federalAgency, 1, date + 1, date);
      s.nextEvent =
          AddBusinessDaysNotBeforeOn(*context.calendar, context.federalAgency, 2, date + 1, date);
      break;
    case 'I':
      FourPartsOfMonth(s, d, 7, 15, 22, 7);
      break;
    case 'K':
      FourPartsOfMonth(s, d, 7, 15, 21, 7);
      break;
    case 'U':
      FourPartsOfMonth(s, d, 8, 15, 22, 8);
      break;
    case 'L':
      // Weeks of this letter run from Saturday to Friday: Wednesday (3) goes back (3 + 1) % 7 = 4
      // days.
      p.begin = date - (DepositIsoWeekday(date) + 1) % 7;
      p.end = p.begin + 6;
      s.nextEvent = p.end + 7;
      s.cutToQuarter = true;
      break;
    case 'W':
      // Here the week runs from Sunday to Saturday: Sunday (7) goes back 0 days and Wednesday 3.
      p.begin = date - DepositIsoWeekday(date) % 7;
      p.end = p.begin + 6;
      s.nextEvent = p.end + 7;
      s.cutToQuarter = true;
      break;
    case 'M':
      MonthlyStatePeriod(s, d, state, frequency);
      break;
    case 'N':
      p.begin = zb::EncodeDate(d.year, d.month <= 6 ? 1 : 7, 1);
      p.end = d.month <= 6 ? zb::EncodeDate(d.year, 6, 30) : zb::EncodeDate(d.year, 12, 31);
      s.nextEvent =
          d.month <= 6 ? zb::EncodeDate(d.year, 12, 31) : zb::EncodeDate(d.year + 1, 6, 30);
      break;
    case 'O':
      p.begin = p.end = date;
      p.due = date + 1;
      break;
    case 'Q':
    case 'R': {
      p.begin = BeginOfQuarterOf(date);
      p.end = EndOfQuarterOf(date);
      const int lastMonth = YmdOf(p.end).month;
      // For the last quarter the months become 15 and 13, which are March and January of the next
      // year.
      s.nextEvent = EndOfMonthShifted(d.year, lastMonth + 3);
      s.followFederal = EndOfMonthShifted(d.year, lastMonth + 1);
      break;
    }
    case 'S':
      if (d.day <= 15) {
        p.begin = zb::EncodeDate(d.year, d.month, 1);
        p.end = zb::EncodeDate(d.year, d.month, 15);
        s.nextEvent = EndOfMonthShifted(d.year, d.month);
      } else {
        p.begin = zb::EncodeDate(d.year, d.month, 16);
        p.end = EndOfMonthShifted(d.year, d.month);
        s.nextEvent = DayOfMonthShifted(d.year, d.month + 1, 15);
      }
      break;
    case 'X': {
      const bool wednesdayToFriday = SemiWeeklyPeriodOf(date, p.begin, p.end);
      // The next event is the end of the following period: Friday plus 4 is Tuesday, and Tuesday
      // plus 3 is Friday.
      s.nextEvent = p.end + (wednesdayToFriday ? 4 : 3);
      s.followFederal = SemiWeeklyDueDate(context, wednesdayToFriday, p.end);
      s.cutToQuarter = true;
      break;
    }
    default:
      break;
  }
  return s;
}

// The due date of the period by the frequency's when-due type.
TDateTime WhenDueDate(const TDepositContext& context, int32_t agency, char whenDue,
                      const TDepositFrequency& frequency, const TStatePeriod& s) {
  const TDepositPeriod& p = s.period;
  const int32_t n = frequency.daysForWhenDue;
  const TYmd end = YmdOf(p.end);
  switch (whenDue) {
    case 'A':
      return p.end + n;
    case 'B':
      // Counts back from the next event, not from the period's own end. For the first half of
      // April under "S" the next event is 30 April, so 5 days give 25 April.
      return s.nextEvent - n;
    case 'C':
      // Business days are those of the paying agency here, while the federal due dates use the
      // federal agency.
      return AddBusinessDaysNotBeforeOn(*context.calendar, agency, n, p.end, p.end);
    case 'F':
    case 'K':
      // Only the monthly, quarterly and semi-weekly letters set a federal due date. Any other
      // letter that reaches this point with "F" or "K" raises the exception.
      if (s.followFederal == -1)
        throw EInconsistentData(
            "\"Follow federal\" in \"when due\" can be used only with semi-weekly, monthly, "
            "qarterly and next day",
            1000002);
      return s.followFederal;
    case 'N':
      return EndOfMonthShifted(end.year, end.month + 1);
    case 'O':
      // A period ending by the 15th is due at the end of the same month; a later one is due the
      // given number of days after its end.
      return end.day < 16 ? EndOfMonthShifted(end.year, end.month) : p.end + n;
    case 'S':
      return EndOfMonthShifted(end.year, end.month + 2);
    default:
      zb::ZbAssert(false, "Unknown deposit when-due type '" + frequency.whenDueType + "'");
      return p.due;
  }
}

}  // namespace

TDepositPeriod CalculateDepositDates(const TDepositContext& context,
                                     const TDepositFrequency& frequency, int32_t agency,
                                     const AnsiString& state, TDateTime date) {
  date = std::floor(date);
  const TYmd d = YmdOf(date);
  char code = DepositLetterOf(frequency.frequencyType);
  char whenDue = DepositLetterOf(frequency.whenDueType);
  // Following the federal frequency replaces both the period letter and the when-due type. An
  // empty company code leaves no matching period and no federal due date, so WhenDueDate raises
  // its exception.
  if (code == 'F') {
    code = DepositLetterOf(context.companyFederalCode);
    whenDue = 'F';
  }
  TStatePeriod s = StatePeriodOf(context, code, state, frequency, date);
  TDepositPeriod& p = s.period;
  // A due date fixed by the frequency or state takes precedence over the when-due type, but it
  // still goes through the agency's holiday adjustment below.
  if (p.due == 0) p.due = WhenDueDate(context, agency, whenDue, frequency, s);
  p.due = AdjustForAgencyHolidaysOn(*context.calendar, agency, p.due);
  // The cut comes after the due date so that both halves of a split week share one. The "W" week
  // from 29 September to 5 October 2024, due 3 days after its end, gives 8 October before the
  // holiday adjustment for dates in either quarter.
  if (s.cutToQuarter) CutToQuarterOf(date, p);
  // This extends only the end of the period; the due date has already been worked out from the
  // original end.
  if (state == "GA" && agency == 9) p.end = EndOfMonthShifted(d.year, d.month);
  return p;
}

// The period is the calendar quarter of the date. For the last quarter the due date before the
// holiday adjustment is 25 January in MI, 30 January in NJ and WY, and 31 January elsewhere.
TDepositPeriod SUIDepositPeriod(const IAgencyCalendar& calendar, const AnsiString& state,
                                int32_t agency, TDateTime date) {
  TDepositPeriod p;
  p.begin = BeginOfQuarterOf(date);
  p.end = EndOfQuarterOf(date);
  if (state == "MI")
    p.due = p.end + 25;
  else if (state == "NJ" || state == "WY")
    p.due = p.end + 30;
  else
    p.due = EndOfMonthShifted(YmdOf(p.end).year, YmdOf(p.end).month + 1);
  p.due = AdjustForAgencyHolidaysOn(calendar, agency, p.due);
  return p;
}

// Monthly codes give the month's place in its quarter, 1 to 3, and quarterly codes the quarter of
// the year, 1 to 4. August gives 7 % 3 + 1 = 2 for "M" and 7 / 3 + 1 = 3 for "Q". Other codes have
// no number and give 0.
int32_t PeriodNumberOfDate(const AnsiString& code, TDateTime date) {
  const int month = YmdOf(date).month;
  switch (DepositLetterOf(code)) {
    case 'M':
      return (month - 1) % 3 + 1;
    case 'Q':
    case 'R':
      return (month - 1) / 3 + 1;
    default:
      return 0;
  }
}

}  // namespace qx
