// The component model against plain C++ doing the same work:
// - writing a component form (nine published properties and a collection of 100 items of
//   three properties) through a dual stream in memory, against a hand-written writer of the
//   same bytes into a growing buffer;
// - reading that form into a new component of a registered class, against a hand-written
//   reader of the same bytes into a plain struct (names matched without regard to case,
//   every length checked against the bytes left);
// - finding the published properties of a 40-column table by name in another case, and
//   reading their values by name as Variants, against a case-insensitive std::map from
//   name to column and a direct read of the column.
#include <benchmark/benchmark.h>
#include <strings.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/component/class_registry.h"
#include "classlib/component/property_stream.h"
#include "classlib/component/published.h"
#include "classlib/stream/dual_stream.h"

namespace zb {

// Fills one form twice, as a published component and as a plain struct, and times writing and
// reading both; then times finding and reading table columns by name. MakePlainForm copies its
// values from MakeForm, and FormBytes refuses to go on unless RawWriter gives exactly the bytes
// the component stream gives. TheForm keeps those bytes for the read benchmarks and for the byte
// counts. Its first call also registers the form's class, so it has to run before a component is
// read back. The look-up half shares only kColumns and LowerNames between the product side and the
// std::map side.
enum class TBenchShade : uint8_t { bsRed, bsGreen, bsBlue };
ZB_DECLARE_ENUM_INFO(TBenchShade);
// The names stand in the order of the enumerators. kShades repeats them for the raw code, so a new
// shade has to be added in both places.
ZB_DEFINE_ENUM_INFO(TBenchShade, "bsRed", "bsGreen", "bsBlue")

namespace component_bench {

constexpr int kRows = 100;

class TBenchRow : public TCollectionItem {
  ZB_RTTI(TBenchRow, TCollectionItem)
 public:
  int32_t Code = 0;
  AnsiString Caption;
  double Amount = 0;
};
ZB_PUBLISHED(TBenchRow, TCollectionItem, Published("Code", &TBenchRow::Code).Default(0),
             Published("Caption", &TBenchRow::Caption), Published("Amount", &TBenchRow::Amount))

class TBenchRows : public TCollection {
  ZB_RTTI(TBenchRows, TCollection)
 public:
  // A row in the stream starts with a bare 0x01 and carries no class name, so the collection
  // itself has to know which class its items are.
  TBenchRows() : TCollection(TBenchRow::StaticClass()) {}
};
ZB_PUBLISHED(TBenchRows, TCollection)

class TBenchForm : public TComponent {
  ZB_RTTI(TBenchForm, TComponent)
 public:
  int32_t Count = 0;
  uint8_t Copies = 1;
  bool Flag = false;
  TBenchShade Shade = TBenchShade::bsRed;
  int64_t Big = 0;
  double Ratio = 0;
  AnsiString Title;
  AnsiString Note;
  Ref<TBenchRows> Rows = Construct<TBenchRows>();
};
// RawWriter::Form writes the properties in this same order, after Name and Tag. Moving an entry or
// changing a default here needs the same change there, or FormBytes throws.
ZB_PUBLISHED(TBenchForm, TComponent, Published("Count", &TBenchForm::Count).Default(0),
             Published("Copies", &TBenchForm::Copies).Default(1),
             Published("Flag", &TBenchForm::Flag).Default(0),
             Published("Shade", &TBenchForm::Shade).Default(0), Published("Big", &TBenchForm::Big),
             Published("Ratio", &TBenchForm::Ratio), Published("Title", &TBenchForm::Title),
             Published("Note", &TBenchForm::Note), Published("Rows", &TBenchForm::Rows))

Ref<TBenchForm> MakeForm() {
  Ref<TBenchForm> f = TComponent::Create<TBenchForm>(nullptr);
  f->SetName("Form1");
  // Each property set here differs from the value the raw writer leaves out, so all nine reach the
  // stream. The integers also cover several widths: 3 fits one byte, the row codes from 1000 to
  // 1099 need two, 70000 needs four and Big needs eight.
  f->Count = 70000;
  f->Copies = 3;
  f->Flag = true;
  f->Shade = TBenchShade::bsBlue;
  // The cast comes before the shift because the result, 42949672960, does not fit 32 bits.
  f->Big = int64_t(5) << 33;
  f->Ratio = 0.25;
  f->Title = "Quarterly payroll summary";
  f->Note = "Printed for the branch office";
  for (int i = 0; i < kRows; ++i) {
    auto* row = f->Rows->AddItem<TBenchRow>();
    row->Code = 1000 + i;
    row->Caption = "Employee " + std::to_string(i);
    row->Amount = 1234.5 + i;
  }
  return f;
}

// ---- the same form in plain C++ -----------------------------------------------------------

struct PlainRow {
  int32_t code = 0;
  std::string caption;
  double amount = 0;
};

// The initial values double as the reader's defaults: a property missing from the stream keeps
// them, so they must equal the values at which RawWriter::Form skips a property (1 for copies,
// zero or empty for the others).
struct PlainForm {
  std::string name;
  int32_t tag = 0;
  int32_t count = 0;
  uint8_t copies = 1;
  bool flag = false;
  uint8_t shade = 0;
  int64_t big = 0;
  double ratio = 0;
  std::string title;
  std::string note;
  std::vector<PlainRow> rows;
};

// Reads the values back from the component, so a changed value in MakeForm reaches both sides. The
// tag is not copied and stays 0, which the raw writer leaves out.
PlainForm MakePlainForm() {
  Ref<TBenchForm> f = MakeForm();
  PlainForm p;
  p.name = f->Name();
  p.count = f->Count;
  p.copies = f->Copies;
  p.flag = f->Flag;
  p.shade = uint8_t(f->Shade);
  p.big = f->Big;
  p.ratio = f->Ratio;
  p.title = f->Title;
  p.note = f->Note;
  for (int i = 0; i < kRows; ++i) {
    auto* r = f->Rows->Item<TBenchRow>(i);
    p.rows.push_back({r->Code, r->Caption, r->Amount});
  }
  return p;
}

// Indexed by the enumerator's value: the writer turns the number into a name, the reader searches
// for the name. The reader's loop has the count of three written out.
const char* const kShades[] = {"bsRed", "bsGreen", "bsBlue"};

class RawWriter {
 public:
  std::vector<uint8_t> out;

  // Copies the memory as it lies, so numbers enter the stream in the byte order of the machine.
  void Bytes(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
  void Byte(uint8_t b) { out.push_back(b); }
  // The length takes one byte, so a name has at most 255 characters. "Code" becomes 04 followed by
  // its four letters. No name may be empty, since a zero in this place ends a property list.
  void Name(std::string_view s) {
    Byte(uint8_t(s.size()));
    Bytes(s.data(), s.size());
  }
  // Writes a marker for the narrowest width that holds the value, then the value. On a
  // little-endian machine 3 gives 02 03, 1000 gives 03 E8 03, and 70000 gives 04 70 11 01 00.
  void Int(int64_t v) {
    if (v >= INT8_MIN && v <= INT8_MAX) {
      Byte(0x02);
      auto x = int8_t(v);
      Bytes(&x, 1);
    } else if (v >= INT16_MIN && v <= INT16_MAX) {
      Byte(0x03);
      auto x = int16_t(v);
      Bytes(&x, 2);
    } else if (v >= INT32_MIN && v <= INT32_MAX) {
      Byte(0x04);
      auto x = int32_t(v);
      Bytes(&x, 4);
    } else {
      Byte(0x13);
      Bytes(&v, 8);
    }
  }
  void Str(std::string_view s) {  // ASCII, at most 255 characters
    Byte(0x06);
    Name(s);
  }
  // Relies on the x87 long double, whose value fills the first 10 bytes; the rest of the variable
  // is padding and must stay out of the stream. Every double fits this format exactly, so the
  // reader gets the same number back.
  void Extended(double v) {
    long double x = v;
    Byte(0x05);
    Bytes(&x, 10);
  }

  void Form(const PlainForm& f) {
    Bytes("ZBC1", 4);
    Name("TBenchForm");
    // The comma operator puts the name and its value under one condition, so neither can be
    // written without the other.
    if (!f.name.empty()) Name("Name"), Str(f.name);
    if (f.tag != 0) Name("Tag"), Int(f.tag);
    if (f.count != 0) Name("Count"), Int(f.count);
    if (f.copies != 1) Name("Copies"), Int(f.copies);
    if (f.flag) Name("Flag"), Byte(0x09);
    if (f.shade != 0) Name("Shade"), Byte(0x07), Name(kShades[f.shade]);
    if (f.big != 0) Name("Big"), Int(f.big);
    if (f.ratio != 0) Name("Ratio"), Extended(f.ratio);
    if (!f.title.empty()) Name("Title"), Str(f.title);
    if (!f.note.empty()) Name("Note"), Str(f.note);
    // Written without a condition, unlike the properties above: an empty list still gives its
    // name, the 0x0E marker and the closing zero.
    Name("Rows");
    Byte(0x0E);
    for (const PlainRow& r : f.rows) {
      Byte(0x01);
      if (r.code != 0) Name("Code"), Int(r.code);
      if (!r.caption.empty()) Name("Caption"), Str(r.caption);
      if (r.amount != 0) Name("Amount"), Extended(r.amount);
      Byte(0x00);
    }
    // Closes the list of rows; each row has already closed its own properties with a zero.
    Byte(0x00);
    Byte(0x00);  // end of properties
    Byte(0x00);  // no children
  }
};

// Being noreturn, it lets RawReader::Int end in its default case without a return value.
[[noreturn]] void Bad() { throw std::runtime_error("bad form"); }

// Walks over bytes it does not own, so the buffer must outlive the reader and every view that Name
// returns. Input that is cut short or has an unexpected marker or name ends in Bad.
class RawReader {
 public:
  RawReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

  void Bytes(void* dst, size_t n) {
    // Compares with the bytes left instead of forming p_ + n, which could point past the buffer.
    if (size_t(end_ - p_) < n) Bad();
    std::memcpy(dst, p_, n);
    p_ += n;
  }
  uint8_t Byte() {
    uint8_t b;
    Bytes(&b, 1);
    return b;
  }
  // Looks without moving on, so a loop can tell the zero that ends a list from the length byte of
  // another name and leave that byte for Name to read.
  uint8_t Peek() {
    if (p_ == end_) Bad();
    return *p_;
  }
  // Returns a view into the buffer without copying; Str makes the copy where a value is kept.
  std::string_view Name() {
    size_t n = Byte();
    if (size_t(end_ - p_) < n) Bad();
    std::string_view s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }
  // Reads as many bytes as T has and widens them with their sign, so a one-byte FF comes back as
  // -1 and not as 255.
  template <class T>
  int64_t Value() {
    T v;
    Bytes(&v, sizeof v);
    return v;
  }
  int64_t Int() {
    switch (Byte()) {
      case 0x02:
        return Value<int8_t>();
      case 0x03:
        return Value<int16_t>();
      case 0x04:
        return Value<int32_t>();
      case 0x13:
        return Value<int64_t>();
      default:
        Bad();
    }
  }
  std::string Str() {
    if (Byte() != 0x06) Bad();
    return std::string(Name());
  }
  double Extended() {
    if (Byte() != 0x05) Bad();
    // Only 10 bytes are filled from the stream, so the variable starts at zero to leave no padding
    // byte unset.
    long double v = 0;
    Bytes(&v, 10);
    return double(v);
  }
  static bool Is(std::string_view a, const char* b) {
    // The lengths are compared first, so "Co" does not pass for "Code". The view has no
    // terminating zero, hence the comparison bounded by its size.
    return a.size() == std::strlen(b) && ::strncasecmp(a.data(), b, a.size()) == 0;
  }

  // Expects the row's 0x01 to be consumed already and takes the closing zero itself. Properties
  // may come in any order, and a missing one keeps the value the row started with.
  void Row(PlainRow& r) {
    while (Peek() != 0) {
      std::string_view n = Name();
      if (Is(n, "Code"))
        r.code = int32_t(Int());
      else if (Is(n, "Caption"))
        r.caption = Str();
      else if (Is(n, "Amount"))
        r.amount = Extended();
      else
        Bad();
    }
    Byte();
  }

  PlainForm Form() {
    char sig[4];
    Bytes(sig, 4);
    // The signature is tested first, and the class name is read only if it matches.
    if (std::memcmp(sig, "ZBC1", 4) != 0 || !Is(Name(), "TBenchForm")) Bad();
    PlainForm f;
    while (Peek() != 0) {
      std::string_view n = Name();
      if (Is(n, "Name")) {
        f.name = Str();
      } else if (Is(n, "Tag")) {
        f.tag = int32_t(Int());
      } else if (Is(n, "Count")) {
        f.count = int32_t(Int());
      } else if (Is(n, "Copies")) {
        f.copies = uint8_t(Int());
      } else if (Is(n, "Flag")) {
        f.flag = Byte() == 0x09;
      } else if (Is(n, "Shade")) {
        if (Byte() != 0x07) Bad();
        std::string_view id = Name();
        // 0xFF is no index of kShades, so it still stands after the loop when the name is unknown.
        f.shade = 0xFF;
        for (uint8_t i = 0; i < 3; ++i)
          if (Is(id, kShades[i])) f.shade = i;
        if (f.shade == 0xFF) Bad();
      } else if (Is(n, "Big")) {
        f.big = Int();
      } else if (Is(n, "Ratio")) {
        f.ratio = Extended();
      } else if (Is(n, "Title")) {
        f.title = Str();
      } else if (Is(n, "Note")) {
        f.note = Str();
      } else if (Is(n, "Rows")) {
        if (Byte() != 0x0E) Bad();
        // If the property came twice, the later list would replace the earlier one instead of
        // adding to it.
        f.rows.clear();
        while (Peek() != 0) {
          if (Byte() != 0x01) Bad();
          // The row is filled in place. The reference is used only until Row returns, before the
          // vector can grow again.
          Row(f.rows.emplace_back());
        }
        Byte();
      } else {
        Bad();
      }
    }
    Byte();
    if (Byte() != 0) Bad();  // children
    return f;
  }

 private:
  // The next unread byte. It never passes end_, which keeps the subtraction in the bounds checks
  // from going negative.
  const uint8_t* p_;
  const uint8_t* end_;
};

// The component form of MakeForm(), checked once against the hand-written writer.
std::vector<uint8_t> FormBytes() {
  // Reading gets nothing but the bytes, so the class they name has to be registered beforehand.
  // BM_ComponentRead depends on this through its call of TheForm.
  RegisterClasses({&TBenchForm::StaticClass()});
  Ref<TMemStream> s = TMemStream::Create();
  Ref<TBenchForm> f = MakeForm();
  s->WriteComponent(f.get());
  s->SetPosition(0);
  std::vector<uint8_t> bytes(size_t(s->Size()));
  s->ReadBuffer(bytes.data(), bytes.size());
  RawWriter raw;
  raw.Form(MakePlainForm());
  // A difference in a value, marker or order stops here, before the two sides could be timed on
  // different work.
  if (raw.out != bytes) throw std::logic_error("the raw writer differs from the form");
  return bytes;
}

const std::vector<uint8_t>& TheForm() {
  // Built on the first call only. If FormBytes throws, the variable stays uninitialised and the
  // next call tries again.
  static const std::vector<uint8_t> bytes = FormBytes();
  return bytes;
}

void BM_ComponentWrite(benchmark::State& state) {
  Ref<TBenchForm> f = MakeForm();
  for (auto _ : state) {
    Ref<TMemStream> s = TMemStream::Create();
    s->WriteComponent(f.get());
    benchmark::DoNotOptimize(s->Size());
  }
  // Called after the loop, so building and checking the form on a first call is not timed.
  state.SetBytesProcessed(state.iterations() * int64_t(TheForm().size()));
}
BENCHMARK(BM_ComponentWrite);

void BM_RawWrite(benchmark::State& state) {
  PlainForm f = MakePlainForm();
  for (auto _ : state) {
    // A new writer for each pass, so the growth of its buffer is timed, as the new stream is on
    // the component side.
    RawWriter w;
    w.Form(f);
    benchmark::DoNotOptimize(w.out.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(TheForm().size()));
}
BENCHMARK(BM_RawWrite);

void BM_ComponentRead(benchmark::State& state) {
  // Must come before the loop: besides giving the bytes, the first call registers the class that
  // ReadNewComponent looks for.
  const std::vector<uint8_t>& bytes = TheForm();
  Ref<TMemStream> s = TMemStream::Create();
  s->WriteBuffer(bytes.data(), bytes.size());
  for (auto _ : state) {
    // The previous pass left the position at the end of the form, so each pass rewinds first.
    s->SetPosition(0);
    Ref<TComponent> c = s->ReadNewComponent(nullptr);
    benchmark::DoNotOptimize(c.get());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_ComponentRead);

void BM_RawRead(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = TheForm();
  for (auto _ : state) {
    // A reader only moves forward, so each pass needs a new one.
    RawReader r(bytes.data(), bytes.size());
    PlainForm f = r.Form();
    benchmark::DoNotOptimize(f.rows.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_RawRead);

// ---- look-up by name ----------------------------------------------------------------------

// Column names of a wide dictionary table.
const char* const kColumns[] = {
    "CL_NBR",
    "CO_NBR",
    "EE_NBR",
    "CL_PERSON_NBR",
    "CUSTOM_EMPLOYEE_NUMBER",
    "CO_DIVISION_NBR",
    "CO_BRANCH_NBR",
    "CO_DEPARTMENT_NBR",
    "CO_TEAM_NBR",
    "NEW_HIRE_REPORT_SENT",
    "CURRENT_TERMINATION_CODE",
    "CURRENT_HIRE_DATE",
    "ORIGINAL_HIRE_DATE",
    "SALARY_AMOUNT",
    "STANDARD_HOURS",
    "PAY_FREQUENCY",
    "POSITION_STATUS",
    "TIPPED_DIRECTLY",
    "W2_TYPE",
    "W2_PENSION",
    "W2_DEFERRED_COMP",
    "W2_DECEASED",
    "W2_STATUTORY_EMPLOYEE",
    "W2_LEGAL_REP",
    "HOME_TAX_EE_STATES_NBR",
    "EXEMPT_EMPLOYEE_OASDI",
    "EXEMPT_EMPLOYEE_MEDICARE",
    "EXEMPT_EXCLUDE_EE_FED",
    "FEDERAL_MARITAL_STATUS",
    "NUMBER_OF_DEPENDENTS",
    "OVERRIDE_FED_TAX_TYPE",
    "OVERRIDE_FED_TAX_VALUE",
    "DISTRIBUTE_TAXES",
    "FLSA_EXEMPT",
    "GOV_GARNISH_PRIOR_CHILD_SUPPORT",
    "SECURITY_CLEARANCE",
    "BADGE_ID",
    "ON_CALL_FROM",
    "ON_CALL_TO",
    "EFFECTIVE_DATE",
};
constexpr int kColumnCount = int(sizeof(kColumns) / sizeof(kColumns[0]));
// Adding or removing a column name fails to compile until the number here is changed too.
static_assert(kColumnCount == 40);

// A table row whose columns are published 32-bit properties.
class TWideRow : public TPersistent {
  ZB_RTTI(TWideRow, TPersistent)
 public:
  int32_t values[kColumnCount] = {};
};

// Written by hand because the properties come from a loop over kColumns instead of a fixed list.
// The static is built on the first call, and its property list once with it.
const RttiClass& TWideRow::StaticClass() noexcept {
  static const RttiClass info(
      "TWideRow", &TPersistent::StaticClass(),
      [] {
        std::vector<TPropInfo> props;
        for (int i = 0; i < kColumnCount; ++i) {
          TPropInfo p;
          p.name = kColumns[i];
          p.index = i;
          // The index is captured by value: the accessors are called long after the loop variable
          // is gone. The cast holds because these accessors belong to TWideRow's own property
          // list.
          p.getOrd = [i](const TPersistent& o) -> int64_t {
            return static_cast<const TWideRow&>(o).values[i];
          };
          p.setOrd = [i](TPersistent& o, int64_t v) {
            static_cast<TWideRow&>(o).values[i] = int32_t(v);
          };
          props.push_back(std::move(p));
        }
        return props;
      }(),
      nullptr, nullptr);
  return info;
}

// The names as a caller spells them: lower case.
std::vector<std::string> LowerNames() {
  std::vector<std::string> names;
  // Stored names are upper case, so "cl_nbr" finds "CL_NBR" only if the look-up ignores case.
  for (const char* c : kColumns) names.push_back(LowerCase(c));
  return names;
}

struct CaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    // Compares the common length first and lets the shorter name come first on a tie: "on_call"
    // sorts before "ON_CALL_TO", since the first seven characters match and 7 is less than 10.
    int c = ::strncasecmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c != 0 ? c < 0 : a.size() < b.size();
  }
};

void BM_PropertyLookup(benchmark::State& state) {
  Ref<TWideRow> row = Construct<TWideRow>();
  std::vector<std::string> names = LowerNames();
  for (auto _ : state)
    for (const std::string& n : names) benchmark::DoNotOptimize(GetPropInfo(*row, n));
  // One pass looks up all 40 names, so the rate counts single look-ups.
  state.SetItemsProcessed(state.iterations() * kColumnCount);
}
BENCHMARK(BM_PropertyLookup);

void BM_RawMapLookup(benchmark::State& state) {
  std::map<std::string, int, CaseLess> map;
  for (int i = 0; i < kColumnCount; ++i) map.emplace(kColumns[i], i);
  std::vector<std::string> names = LowerNames();
  for (auto _ : state)
    for (const std::string& n : names) benchmark::DoNotOptimize(map.find(n));
  state.SetItemsProcessed(state.iterations() * kColumnCount);
}
BENCHMARK(BM_RawMapLookup);

void BM_PropertyValueByName(benchmark::State& state) {
  Ref<TWideRow> row = Construct<TWideRow>();
  // Both value benchmarks fill the columns this way, so each pass adds up to 7 * 780 = 5460 on
  // either side.
  for (int i = 0; i < kColumnCount; ++i) row->values[i] = i * 7;
  std::vector<std::string> names = LowerNames();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const std::string& n : names) sum += GetPropValue(*row, n).AsInteger();
    // Using the sum keeps the compiler from dropping the reads.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kColumnCount);
}
BENCHMARK(BM_PropertyValueByName);

void BM_RawValueByName(benchmark::State& state) {
  std::map<std::string, int, CaseLess> map;
  for (int i = 0; i < kColumnCount; ++i) map.emplace(kColumns[i], i);
  int32_t values[kColumnCount];
  for (int i = 0; i < kColumnCount; ++i) values[i] = i * 7;
  std::vector<std::string> names = LowerNames();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const std::string& n : names) {
      auto it = map.find(n);
      // The end iterator must not be dereferenced, so a miss throws before the column is read.
      if (it == map.end()) throw std::logic_error("no such column");
      sum += values[it->second];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kColumnCount);
}
BENCHMARK(BM_RawValueByName);

}  // namespace component_bench
}  // namespace zb
