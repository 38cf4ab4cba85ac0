#pragma once
// TzbStringList: the string list handed around by interface. Strings with interface
// objects beside them (one counted reference per stored object), the usual string-list
// rules (sorted, duplicates, case, name=value strings, comma and delimited text) and an
// optional lock.

#include <cstdint>
#include <vector>

#include "classlib/object/interfaced_object.h"
#include "classlib/runtime/lock.h"
#include "classlib/stream/file_streams.h"

namespace zb {

enum TDuplicates : uint8_t { dupIgnore = 0, dupAccept = 1, dupError = 2 };

class IzbStringList;

// The read-only view of a string list (same object).
class IzbReadOnlyStringList : public virtual IInterface {
 public:
  ZB_IID("{003722B8-578B-42BD-A88B-AEA7492C7B43}");
  virtual AnsiString Get(int32_t index) = 0;
  virtual Ref<IInterface> GetObject(int32_t index) = 0;
  // Same count and, position by position, strings equal with regard to case.
  virtual bool Equals(const Ref<IzbStringList>& other) = 0;
  virtual int32_t IndexOf(const AnsiString& s) = 0;
  virtual int32_t IndexOfName(const AnsiString& name) = 0;
  // Compares identities; -1 when absent.
  virtual int32_t IndexOfObject(const Ref<IInterface>& obj) = 0;
  virtual void SaveToFile(const AnsiString& fileName) = 0;
  virtual void SaveToStream(TStream& stream) = 0;
  virtual int32_t GetCapacity() = 0;
  virtual AnsiString GetCommaText() = 0;
  virtual int32_t GetCount() = 0;
  virtual char GetDelimiter() = 0;
  virtual AnsiString GetDelimitedText() = 0;
  virtual AnsiString GetName(int32_t index) = 0;
  virtual char GetQuoteChar() = 0;
  virtual AnsiString GetValue(const AnsiString& name) = 0;
  virtual AnsiString GetValueFromIndex(int32_t index) = 0;
  virtual char GetNameValueSeparator() = 0;
  // Every string followed by CR LF.
  virtual AnsiString GetText() = 0;
  // Binary search of a sorted list: true when found; index is where it is or would go.
  virtual bool Find(const AnsiString& s, int32_t& index) = 0;
  virtual TDuplicates GetDuplicates() = 0;
  virtual bool GetSorted() = 0;
  virtual bool GetCaseSensitive() = 0;
  // "Locking feature is not initialized" on a list built without a lock.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

class IzbStringList : public virtual IInterface {
 public:
  ZB_IID("{583FD8CA-2942-4A26-B88C-0E1B81783976}");
  // An index outside the list raises EStringListError "List index out of bounds (%d)".
  virtual AnsiString Get(int32_t index) = 0;
  // "Operation not allowed on sorted list" on a sorted list.
  virtual void Put(int32_t index, const AnsiString& s) = 0;
  virtual Ref<IInterface> GetObject(int32_t index) = 0;
  virtual void PutObject(int32_t index, const Ref<IInterface>& obj) = 0;
  // Sorted: sorts it in; dupIgnore gives the present index, dupError fails with "String
  // list does not allow duplicates".
  virtual int32_t Add(const AnsiString& s) = 0;
  virtual int32_t AddObject(const AnsiString& s, const Ref<IInterface>& obj) = 0;
  virtual void Append(const AnsiString& s) = 0;
  virtual void AddStrings(const Ref<IzbStringList>& other) = 0;
  virtual void Clear() = 0;
  virtual void Delete(int32_t index) = 0;
  virtual bool Equals(const Ref<IzbStringList>& other) = 0;
  virtual void Exchange(int32_t index1, int32_t index2) = 0;
  virtual int32_t IndexOf(const AnsiString& s) = 0;
  virtual int32_t IndexOfName(const AnsiString& name) = 0;
  virtual int32_t IndexOfObject(const Ref<IInterface>& obj) = 0;
  virtual void Insert(int32_t index, const AnsiString& s) = 0;
  virtual void InsertObject(int32_t index, const AnsiString& s, const Ref<IInterface>& obj) = 0;
  virtual void LoadFromFile(const AnsiString& fileName) = 0;
  // The text from the stream's position to its end.
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void Move(int32_t curIndex, int32_t newIndex) = 0;
  virtual void SaveToFile(const AnsiString& fileName) = 0;
  virtual void SaveToStream(TStream& stream) = 0;
  virtual int32_t GetCapacity() = 0;
  virtual void SetCapacity(int32_t capacity) = 0;
  virtual AnsiString GetCommaText() = 0;
  virtual void SetCommaText(const AnsiString& text) = 0;
  virtual int32_t GetCount() = 0;
  virtual char GetDelimiter() = 0;
  virtual void SetDelimiter(char c) = 0;
  virtual AnsiString GetDelimitedText() = 0;
  virtual void SetDelimitedText(const AnsiString& text) = 0;
  virtual AnsiString GetName(int32_t index) = 0;
  virtual char GetQuoteChar() = 0;
  virtual void SetQuoteChar(char c) = 0;
  virtual AnsiString GetValue(const AnsiString& name) = 0;
  // An empty value deletes the name's string; otherwise sets or appends name=value.
  virtual void SetValue(const AnsiString& name, const AnsiString& value) = 0;
  virtual AnsiString GetValueFromIndex(int32_t index) = 0;
  virtual void SetValueFromIndex(int32_t index, const AnsiString& value) = 0;
  virtual char GetNameValueSeparator() = 0;
  virtual void SetNameValueSeparator(char c) = 0;
  virtual AnsiString GetText() = 0;
  // Lines end at CR LF, LF or CR.
  virtual void SetText(const AnsiString& text) = 0;
  virtual bool Find(const AnsiString& s, int32_t& index) = 0;
  virtual void Sort() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual TDuplicates GetDuplicates() = 0;
  virtual void SetDuplicates(TDuplicates d) = 0;
  virtual bool GetSorted() = 0;
  virtual void SetSorted(bool sorted) = 0;
  virtual bool GetCaseSensitive() = 0;
  virtual void SetCaseSensitive(bool caseSensitive) = 0;
};

// Does not lock itself: a list built with a lock offers it through Lock/Unlock to callers
// that share it. Objects made by the factory or by Clone get only the construction hook's
// defaults: unsorted, dupIgnore, not case-sensitive, no lock. Own data: int32 count, then
// each string (int32 length + bytes); objects are not written. Reading appends through
// Add, so the list's own rules apply.
class TzbStringList : public TzbInterfacedObject,
                      public virtual IzbStringList,
                      public virtual IzbReadOnlyStringList {
  ZB_INTERFACES(TzbInterfacedObject, IzbStringList, IzbReadOnlyStringList)
  ZB_CLASS(TzbStringList, TzbInterfacedObject, "S")

 public:
  // Sorted, dupError, not case-sensitive; a lock when `locking`.
  static Ref<TzbStringList> Create(bool locking);
  // As Create, then dupIgnore.
  static Ref<TzbStringList> CreateIgnoreDuplicates(bool locking);

  AnsiString Get(int32_t index) override;
  void Put(int32_t index, const AnsiString& s) override;
  Ref<IInterface> GetObject(int32_t index) override;
  void PutObject(int32_t index, const Ref<IInterface>& obj) override;
  int32_t Add(const AnsiString& s) override { return AddObject(s, nullptr); }
  int32_t AddObject(const AnsiString& s, const Ref<IInterface>& obj) override;
  void Append(const AnsiString& s) override { Add(s); }
  void AddStrings(const Ref<IzbStringList>& other) override;
  void Clear() override { items_.clear(); }
  void Delete(int32_t index) override;
  bool Equals(const Ref<IzbStringList>& other) override;
  void Exchange(int32_t index1, int32_t index2) override;
  int32_t IndexOf(const AnsiString& s) override;
  int32_t IndexOfName(const AnsiString& name) override;
  int32_t IndexOfObject(const Ref<IInterface>& obj) override;
  void Insert(int32_t index, const AnsiString& s) override { InsertObject(index, s, nullptr); }
  void InsertObject(int32_t index, const AnsiString& s, const Ref<IInterface>& obj) override;
  void LoadFromFile(const AnsiString& fileName) override;
  void LoadFromStream(TStream& stream) override;
  void Move(int32_t curIndex, int32_t newIndex) override;
  void SaveToFile(const AnsiString& fileName) override;
  void SaveToStream(TStream& stream) override;
  int32_t GetCapacity() override { return static_cast<int32_t>(items_.capacity()); }
  void SetCapacity(int32_t capacity) override;
  AnsiString GetCommaText() override;
  void SetCommaText(const AnsiString& text) override;
  int32_t GetCount() override { return static_cast<int32_t>(items_.size()); }
  char GetDelimiter() override { return delimiter_; }
  void SetDelimiter(char c) override { delimiter_ = c; }
  AnsiString GetDelimitedText() override;
  void SetDelimitedText(const AnsiString& text) override;
  AnsiString GetName(int32_t index) override;
  char GetQuoteChar() override { return quoteChar_; }
  void SetQuoteChar(char c) override { quoteChar_ = c; }
  AnsiString GetValue(const AnsiString& name) override;
  void SetValue(const AnsiString& name, const AnsiString& value) override;
  AnsiString GetValueFromIndex(int32_t index) override;
  void SetValueFromIndex(int32_t index, const AnsiString& value) override;
  char GetNameValueSeparator() override { return nameValueSeparator_; }
  void SetNameValueSeparator(char c) override { nameValueSeparator_ = c; }
  AnsiString GetText() override;
  void SetText(const AnsiString& text) override;
  bool Find(const AnsiString& s, int32_t& index) override;
  void Sort() override;
  void Lock() override;
  void Unlock() override;
  TDuplicates GetDuplicates() override { return duplicates_; }
  void SetDuplicates(TDuplicates d) override { duplicates_ = d; }
  bool GetSorted() override { return sorted_; }
  void SetSorted(bool sorted) override;
  bool GetCaseSensitive() override { return caseSensitive_; }
  void SetCaseSensitive(bool caseSensitive) override;

 protected:
  void WriteSelfToStream(IQxDualStream& stream) override;
  void ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) override;

 private:
  struct Item {
    AnsiString s;
    Ref<IInterface> obj;
  };
  int CompareStrings(const AnsiString& a, const AnsiString& b) const noexcept;
  void CheckIndex(int32_t index) const;
  void CheckNotSorted() const;
  // Sets the delimiter and quote temporarily (comma text) or uses the list's own.
  AnsiString DelimitedText(char delimiter, char quote) const;
  void ParseDelimited(const AnsiString& text, char delimiter, char quote);
  // The position of the name=value separator in s, or npos.
  size_t SeparatorPos(const AnsiString& s) const noexcept;

  std::vector<Item> items_;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupIgnore;
  bool caseSensitive_ = false;
  char delimiter_ = ',';
  char quoteChar_ = '"';
  char nameValueSeparator_ = '=';
  Ref<IzbLock> lock_;
};

}  // namespace zb
