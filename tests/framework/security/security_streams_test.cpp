// The structure and rights stream forms: hand-derived bytes, reading rules and bad input.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "classlib/object/object_factory.h"
#include "classlib/stream/dual_stream.h"
#include "framework/security/security_collections.h"
#include "framework/security/security_structure.h"
#include "support/framework/security_stream_builder.h"
#include "support/golden_bytes.h"

namespace qx {
namespace {

using test::Bytes;
using test::ContentOf;
using test::MemoryStreamOf;
using test::SecurityStreamBuilder;

// The zero filler behind a short text of `length` characters in a 256-byte field.
std::string Filler(size_t length) { return std::string(255 - length, '\0'); }

// One atom "M;Pay" (contexts N 0 and Y 250) and one element "F;Run" (states N 0 and Y 250)
// linked to it with the relations N->N and Y->Y of kind 0 both ways.
std::string GoldenStructure() {
  // Integers are 32 bits, low byte first, so EA 03 00 00 is 0x3EA = 1002. A String is such an
  // integer holding the length, then the characters. States and relations use fixed 256-byte
  // fields instead: a length byte, the text and the filler, here 1 + 1 + 254. The context count is
  // stored less one, while atoms, elements, states, links and relations store their plain count.
  // Atoms put the type before the tag; elements and links put the tag first.
  return Bytes("EA 03 00 00") +                                  // version 1002
         Bytes("01 00 00 00") +                                  // one atom
         Bytes("01 00 00 00 \"M\"") +                            //   AtomType "M"
         Bytes("03 00 00 00 \"Pay\"") +                          //   Tag "Pay"
         Bytes("07 00 00 00 \"Payroll\"") +                      //   Caption "Payroll"
         Bytes("01 00 00 00") +                                  //   two contexts (count - 1)
         Bytes("01 00 00 00 \"N\" 02 00 00 00 \"No\"") +         //     Tag "N", Caption "No"
         Bytes("00 00 00 00 00") +                               //     Priority 0, byte 0
         Bytes("01 00 00 00 \"Y\" 03 00 00 00 \"Yes\"") +        //     Tag "Y", Caption "Yes"
         Bytes("FA 00 00 00 00") +                               //     Priority 250, byte 0
         Bytes("01 00 00 00") +                                  // one element
         Bytes("03 00 00 00 \"Run\"") +                          //   Tag "Run"
         Bytes("01 00 00 00 \"F\"") +                            //   ElementType "F"
         Bytes("02 00 00 00") +                                  //   two states
         Bytes("01 \"N\"") + Filler(1) + Bytes("00 00 00 00") +  // "N", priority 0
         Bytes("01 \"Y\"") + Filler(1) + Bytes("FA 00 00 00") +  // "Y", priority 250
         Bytes("01 00 00 00") +                                  //   one link
         Bytes("03 00 00 00 \"Pay\" 01 00 00 00 \"M\"") +        //     atom Tag, AtomType
         Bytes("02 00 00 00") +                                  //     two relations
         Bytes("01 \"N\"") + Filler(1) + Bytes("01 \"N\"") + Filler(1) +  // N -> N
         Bytes("00 00") +                                                 //       kinds 0, 0
         Bytes("01 \"Y\"") + Filler(1) + Bytes("01 \"Y\"") + Filler(1) +  // Y -> Y
         Bytes("00 00");                                                  //       kinds 0, 0
}

// The rights of the golden structure with the atom at "Y".
std::string GoldenRightsAtY() {
  // An entry names its atom by type and tag, so it does not depend on the atom's position in the
  // structure. Element states are not stored: reading the rights brings the linked elements to the
  // matching state.
  return Bytes("EA 03 00 00") +          // version 1002
         Bytes("00 00 00 00") +          // one entry (count - 1)
         Bytes("01 00 00 00 \"M\"") +    // AtomType "M"
         Bytes("03 00 00 00 \"Pay\"") +  // Tag "Pay"
         Bytes("00") +                   // group flag off
         Bytes("01 00 00 00 \"Y\"");     // context "Y"
}

// Checks that reading ends exactly at the last byte, so a reader that leaves bytes over fails even
// when the collection looks right. The check is not fatal, and the collection is returned either
// way. The stream ends with this function, while callers go on using the collection.
std::unique_ptr<TSecurityAtomCollection> Load(const std::string& bytes) {
  auto stream = MemoryStreamOf(bytes);
  auto atoms = TSecurityAtomCollection::CreateFromStream(*stream, true);
  EXPECT_EQ(stream->Position(), stream->Size()) << "the whole structure is read";
  return atoms;
}

// Passes no groups, so no context is held back and the result is the full structure.
std::string Written(const TSecurityAtomCollection& atoms) {
  zb::TQxHeapMemoryStream out;
  atoms.WriteToStream(out, nullptr);
  return ContentOf(out);
}

// Writes the current context of the atoms without group bounds. The structure itself is not part
// of these bytes.
std::string WrittenRights(const TSecurityAtomCollection& atoms) {
  zb::TQxHeapMemoryStream out;
  atoms.WriteCurrentContexts(out, nullptr);
  return ContentOf(out);
}

// Changes the current contexts of an existing collection in place; the structure must have been
// loaded first, because entries only refer to atoms by key. The position check proves that skipped
// entries are consumed too.
void ApplyRights(TSecurityAtomCollection& atoms, const std::string& bytes) {
  auto stream = MemoryStreamOf(bytes);
  atoms.ReadCurrentContexts(*stream, nullptr);
  EXPECT_EQ(stream->Position(), stream->Size()) << "the whole rights stream is read";
}

// Reads the hand-derived bytes and writes them again, first for the structure and then for the
// rights, so reader and writer are both held to the same fixed form instead of merely agreeing
// with each other.
TEST(SecurityStreams, GoldenStructureAndRightsReadAndWriteByteForByte) {
  auto atoms = Load(GoldenStructure());
  ASSERT_EQ(atoms->Count(), 1);
  // Find takes the tag first and the type second, the reverse of the key "M;Pay".
  TSecurityAtom* pay = atoms->Find("Pay", "M");
  ASSERT_NE(pay, nullptr);
  EXPECT_EQ(pay->Caption(), "Payroll");
  // A structure carries no current context, so a freshly read atom stands at "N" until rights are
  // applied.
  EXPECT_EQ(pay->CurrentContext()->Tag(), "N");
  TSecurityElement* run = atoms->Elements()->Find("Run", "F");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->CurrentState(), 0);
  ASSERT_EQ(pay->ElementCount(), 1);
  // The link is resolved to the same element object that the collection lists, not to a copy; this
  // is what lets a change of the atom's context reach the element.
  EXPECT_EQ(pay->GetElement(0), run);

  EXPECT_EQ(Written(*atoms), GoldenStructure());
  EXPECT_EQ(WrittenRights(*atoms), Bytes("EA 03 00 00 00 00 00 00 01 00 00 00 \"M\""
                                         " 03 00 00 00 \"Pay\" 00 01 00 00 00 \"N\""));

  // Only the atom "Pay" is named in these bytes. The element "Run" moves from "N" to "Y" through
  // the relation Y -> Y of its link.
  ApplyRights(*atoms, GoldenRightsAtY());
  EXPECT_EQ(pay->CurrentContext()->Tag(), "Y");
  EXPECT_EQ(run->GetState(run->CurrentState()).Tag.Text(), "Y") << "rights propagate";
  EXPECT_EQ(WrittenRights(*atoms), GoldenRightsAtY());
}

TEST(SecurityStreams, ReaderStripsAmpersandsDropsTheExtraTextAndKeepsRecordsRaw) {
  // A state "N" whose bytes behind the text are not zero: readers ignore them, the record
  // travels on unchanged.
  const std::string noisyN = Bytes("01 \"N\"") + std::string(254, 'x') + Bytes("00 00 00 00");
  // The filler of this state is zero, in contrast to noisyN, so both kinds pass through the same
  // read and write.
  const std::string stateY = Bytes("01 \"Y\"") + Filler(1) + Bytes("FA 00 00 00");
  const std::string relationYY =
      Bytes("01 \"Y\"") + Filler(1) + Bytes("01 \"Y\"") + Filler(1) + Bytes("00 00");
  // A context with byte 0 ends there, while the nonzero byte 7 is followed by one more String. A
  // reader that missed this String would take its length for the element count and lose its place
  // in the stream.
  const std::string input =
      Bytes("E9 03 00 00 01 00 00 00") +                               // version 1001, one atom
      Bytes("01 00 00 00 \"M\" 05 00 00 00 \"P&a&y\"") +               // AtomType, Tag "P&a&y"
      Bytes("07 00 00 00 \"Payroll\" 01 00 00 00") +                   // Caption, two contexts
      Bytes("01 00 00 00 \"N\" 02 00 00 00 \"No\" 00 00 00 00 00") +   // N, byte 0
      Bytes("01 00 00 00 \"Y\" 03 00 00 00 \"Yes\" FA 00 00 00 07") +  // Y, byte 7 ...
      Bytes("07 00 00 00 \"dropped\"") +                               // ... and one more String
      Bytes("01 00 00 00 04 00 00 00 \"R&un\" 01 00 00 00 \"F\"") +    // element "R&un" "F"
      Bytes("02 00 00 00") + noisyN + stateY +                         // two states
      Bytes("01 00 00 00 04 00 00 00 \"Pa&y\" 01 00 00 00 \"M\"") +    // link to "Pa&y" "M"
      Bytes("01 00 00 00") + relationYY;                               // one relation
  // The link's "Pa&y" and the atom's "P&a&y" differ as stored and meet only because both lose
  // their ampersands before the lookup.
  auto atoms = Load(input);

  // The lookup strips ampersands from its argument too, so "&Pay&" finds the atom held as "Pay".
  TSecurityAtom* pay = atoms->Find("&Pay&", "M");
  ASSERT_NE(pay, nullptr);
  EXPECT_EQ(pay->Tag(), "Pay");
  ASSERT_EQ(pay->ContextCount(), 2);
  TSecurityElement* run = atoms->Elements()->Find("Run", "F");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->Tag(), "Run");
  // Only the one character covered by the length byte is compared; the 254 'x' behind it play no
  // part.
  EXPECT_EQ(run->IndexOfState("N"), 0);
  EXPECT_EQ(run->GetLink(0).Atom, pay);

  // What was normalized on reading stays so: the version becomes 1002, "P&a&y" of length 5 becomes
  // "Pay" of length 3, and byte 7 with its String becomes a single 0. The state and relation
  // records are expected unchanged, noise included.
  EXPECT_EQ(Written(*atoms),
            Bytes("EA 03 00 00 01 00 00 00") +                    // version 1002
                Bytes("01 00 00 00 \"M\" 03 00 00 00 \"Pay\"") +  // Tag without '&'
                Bytes("07 00 00 00 \"Payroll\" 01 00 00 00") +
                Bytes("01 00 00 00 \"N\" 02 00 00 00 \"No\" 00 00 00 00 00") +
                Bytes("01 00 00 00 \"Y\" 03 00 00 00 \"Yes\" FA 00 00 00 00") +  // byte 0
                Bytes("01 00 00 00 03 00 00 00 \"Run\" 01 00 00 00 \"F\"") + Bytes("02 00 00 00") +
                noisyN + stateY + Bytes("01 00 00 00 03 00 00 00 \"Pay\" 01 00 00 00 \"M\"") +
                Bytes("01 00 00 00") + relationYY);
}

TEST(SecurityStreams, KeysAreCaseBlindAndInKeyOrder) {
  SecurityStreamBuilder b;
  // The specs give the type before the tag and are deliberately out of key order: "S;beta",
  // "M;Zeta", "S;Alpha".
  b.Structure({{"S", "beta", "", {{"N", "", 0}}},
               {"M", "Zeta", "", {{"N", "", 0}}},
               {"S", "Alpha", "", {{"N", "", 0}}}},
              {});
  auto atoms = Load(b.Bytes());
  ASSERT_EQ(atoms->Count(), 3);
  // The type leads the key, so "M;Zeta" comes before both "S" atoms although its tag sorts last.
  // The key keeps the letters as stored.
  EXPECT_EQ(atoms->Item(0)->Key(), "M;Zeta");
  EXPECT_EQ(atoms->Item(1)->Key(), "S;Alpha");
  EXPECT_EQ(atoms->Item(2)->Key(), "S;beta");
  // Other letter case in both tag and type still finds the atom, but the right tag under another
  // type gives null.
  EXPECT_EQ(atoms->Find("BETA", "s"), atoms->Item(2));
  EXPECT_EQ(atoms->Find("beta", "M"), nullptr);
  // Valid indexes run from 0 to Count() - 1, so 3 is the first one refused with three atoms.
  EXPECT_THROW(atoms->Item(3), zb::EListError);
}

// Bytes of a structure whose reading must fail, and how.
struct BadStructureCase {
  // Goes into the trace, because all the cases share the same checks and a failure would otherwise
  // not tell which one it was.
  const char* name;
  // A function instead of ready bytes, so the input of a case is built only when its turn comes.
  std::function<std::string()> bytes;
  bool readError;  // EReadError "Stream read error", else EAssertionFailed
  // Compared with the whole exception text, not just a part of it.
  const char* message;
};

// The smallest atom the reader accepts: a single context, which must be "N". Cases that target
// something else build on it so that the atom itself is not what fails.
const test::AtomSpec kAtomN{"M", "A", "", {{"N", "", 0}}};

// Builds a complete structure in the builder's default version. Cases that need a count which
// contradicts the data write the integers themselves instead.
std::string StructureWith(const std::vector<test::AtomSpec>& atoms,
                          const std::vector<test::ElementSpec>& elements) {
  return SecurityStreamBuilder().Structure(atoms, elements).Bytes();
}

// An element header up to its state count (which the case writes).
std::string ElementHead() {
  // One valid atom, then the count of one element, its tag "E" and its type "F". The next integer
  // the reader expects is the state count, so a case can append any value there and continue with
  // its own bytes.
  return SecurityStreamBuilder()
      .Integer(1002)
      .Integer(1)
      .Atom(kAtomN)
      .Integer(1)
      .String("E")
      .String("F")
      .Bytes();
}

TEST(SecurityStreams, BadStructuresFailWithTheirTexts) {
  // Two kinds of failure are told apart: content that breaks a rule of the structure fails as an
  // assertion, and bytes that run out fail as a read error. A negative count belongs to the first
  // kind and a count too large for the remaining bytes to the second.
  const BadStructureCase cases[] = {
      {"version 1000", [] { return SecurityStreamBuilder().Structure({}, {}, 1000).Bytes(); },
       false, "Wrong stream format"},
      {"atom without contexts",
       [] {
         // With the count stored less one, no contexts at all means a stored -1.
         return StructureWith({{"M", "A", "", {}}}, {});
       },
       false, "Assertion failure"},
      {"atom without N",
       [] {
         // A new atom is set to "N", so an atom that offers only "Y" cannot be given its starting
         // context.
         return StructureWith({{"M", "A", "", {{"Y", "", 1}}}}, {});
       },
       false, "Attempt to set unavailable context."},
      {"context tag n is not N",
       [] {
         // Context tags are compared with their letter case, unlike atom keys, so "n" does not
         // supply the required "N".
         return StructureWith({{"M", "A", "", {{"n", "", 0}}}}, {});
       },
       false, "Attempt to set unavailable context."},
      {"duplicate atom key",
       [] {
         // "m;a" and "M;A" are the same key, since keys ignore letter case.
         return StructureWith({kAtomN, {"m", "a", "", {{"N", "", 0}}}}, {});
       },
       false, "Attempt to add duplicated element entry"},
      {"duplicate element key",
       [] {
         // Elements follow the same key rule as atoms: "f;e" repeats "F;E". Both elements have a
         // valid state, so the key is the only thing wrong.
         return StructureWith({kAtomN}, {{"F", "E", {{"N", 0}}, {}}, {"f", "e", {{"N", 0}}, {}}});
       },
       false, "Attempt to add duplicated element entry"},
      {"link to a missing atom",
       [] {
         // The link asks for tag "B" of type "M", while the structure holds only "M;A".
         return StructureWith({kAtomN}, {{"F", "E", {{"N", 0}}, {{"B", "M", {}}}}});
       },
       false, "Can't find atom to link with"},
      {"element without states",
       [] {
         // An element needs at least one state, just as an atom needs at least one context.
         return StructureWith({kAtomN}, {{"F", "E", {}, {}}});
       },
       false, "Assertion failure"},
      {"negative state count",
       [] { return ElementHead() + SecurityStreamBuilder().Integer(-1).Integer(0).Bytes(); }, false,
       "Assertion failure"},
      {"negative relation count",
       [] {
         // The state is valid and the link names the existing atom "M;A", so reading gets as far
         // as the relation count -2.
         return ElementHead() + SecurityStreamBuilder()
                                    .Integer(1)
                                    .ShortField("N")
                                    .Integer(0)
                                    .Integer(1)
                                    .String("A")
                                    .String("M")
                                    .Integer(-2)
                                    .Bytes();
       },
       false, "Assertion failure"},
      {"state count beyond the bytes",
       [] { return ElementHead() + SecurityStreamBuilder().Integer(0x7FFFFFFF).Bytes(); }, true,
       "Stream read error"},
      {"state count one record short",
       [] {
         // Two states are announced but only one record of 256 + 4 = 260 bytes follows, so the
         // shortage shows at the second record.
         return ElementHead() +
                SecurityStreamBuilder().Integer(2).ShortField("N").Integer(0).Bytes();
       },
       true, "Stream read error"},
      {"relation count beyond the bytes",
       [] {
         // A relation takes 256 + 256 + 2 = 514 bytes, so 4000000 of them would need 2056000000
         // bytes, and none follow.
         return ElementHead() + SecurityStreamBuilder()
                                    .Integer(1)
                                    .ShortField("N")
                                    .Integer(0)
                                    .Integer(1)
                                    .String("A")
                                    .String("M")
                                    .Integer(4000000)
                                    .Bytes();
       },
       true, "Stream read error"},
      {"context count beyond the bytes",
       [] {
         // The stored value is one less than the count, so 0x7FFFFFFE stands for 0x7FFFFFFF
         // contexts, the largest count a signed 32-bit integer holds.
         return SecurityStreamBuilder()
             .Integer(1002)
             .Integer(1)
             .String("M")
             .String("A")
             .String("")
             .Integer(0x7FFFFFFE)
             .Bytes();
       },
       true, "Stream read error"},
      {"link count beyond the bytes",
       [] {
         // Links have no fixed size because they contain Strings and their own relation list, so
         // this count cannot be checked with a simple record size as states and relations can.
         return ElementHead() + SecurityStreamBuilder()
                                    .Integer(1)
                                    .ShortField("N")
                                    .Integer(0)
                                    .Integer(0x40000000)
                                    .Bytes();
       },
       true, "Stream read error"},
      {"cut inside an atom", [] { return StructureWith({kAtomN}, {}).substr(0, 20); }, true,
       "Stream read error"},
      {"no element count", [] { return StructureWith({kAtomN}, {}).substr(0, 30); }, true,
       "Stream read error"},
  };
  // The cases are independent: each builds its own stream, and the checks are not fatal, so one
  // wrong text does not hide the cases after it. An exception of a type not caught here would end
  // the whole test.
  for (const BadStructureCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = MemoryStreamOf(c.bytes());
    try {
      TSecurityAtomCollection::CreateFromStream(*stream, true);
      // Reached only if the bad bytes were accepted.
      ADD_FAILURE() << "no failure";
    } catch (const zb::EReadError& e) {
      EXPECT_TRUE(c.readError);
      EXPECT_EQ(e.Message(), c.message);
    } catch (const zb::EAssertionFailed& e) {
      EXPECT_FALSE(c.readError);
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// Atom "M;A" (N 0, R 128, Y 250) and atom "M;B" (N 0, Y 250), element "F;E" linked to A by
// kind 0 both ways.
std::unique_ptr<TSecurityAtomCollection> RightsFixture() {
  // The relations pair equal tags, so the element's state shows A's context directly. B has no "R"
  // and no link, which lets the tests tell a level that is unavailable or not propagated from one
  // that is.
  return Load(
      StructureWith({{"M", "A", "", {{"N", "No", 0}, {"R", "Read only", 128}, {"Y", "Yes", 250}}},
                     {"M", "B", "", {{"N", "", 0}, {"Y", "", 250}}}},
                    {{"F",
                      "E",
                      {{"N", 0}, {"R", 128}, {"Y", 250}},
                      {{"A", "M", {{"N", "N", 0, 0}, {"R", "R", 0, 0}, {"Y", "Y", 0, 0}}}}}}));
}

// Looks only among atoms of type "M" and uses the result at once, so the tag must name an atom of
// the collection.
std::string LevelOf(const TSecurityAtomCollection& atoms, const char* tag) {
  return atoms.Find(tag, "M")->CurrentContext()->Tag();
}

TEST(SecurityStreams, RightsReadingRules) {
  struct Case {
    const char* name;
    // The version decides the entry layout: entries of 1001 have no group flag byte between the
    // tag and the context, entries of 1002 do.
    int32_t version;
    std::vector<test::RightsEntry> entries;
    const char* levelA;
    const char* levelB;
    const char* captionA;  // of A's current context
  };
  // Expected values follow from a fixture that starts with both atoms at "N". The group flag shows
  // in the caption as a leading "G ". Where A has two entries, the later one decides: "Y" followed
  // by the unknown "Q" ends at "N" and does not stay at "Y". An entry for "S;A" is unknown
  // although the tag "A" exists, because the type belongs to the key.
  const Case cases[] = {
      {"1002 with the group flag",
       1002,
       {{"M", "A", 1, "R"}, {"M", "B", 0, "Y"}},
       "R",
       "Y",
       "G Read only"},
      {"1001 carries no flag bytes",
       1001,
       {{"M", "A", 0, "R"}, {"M", "B", 0, "Y"}},
       "R",
       "Y",
       "Read only"},
      {"unknown atom skipped, the rest read",
       1002,
       {{"M", "Missing", 0, "Y"}, {"S", "A", 0, "Y"}, {"M", "B", 0, "Y"}},
       "N",
       "Y",
       "No"},
      {"unknown context tag gives N",
       1002,
       {{"M", "A", 0, "Y"}, {"M", "A", 0, "Q"}},
       "N",
       "N",
       "No"},
      {"context tags count letter case", 1002, {{"M", "A", 0, "y"}}, "N", "N", "No"},
      {"tag found without its ampersands", 1002, {{"M", "&A", 0, "Y"}}, "Y", "N", "Yes"},
      {"no entries", 1002, {}, "N", "N", "No"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new collection; otherwise levels set by the previous case would
    // remain, which the case without entries would show.
    auto atoms = RightsFixture();
    ApplyRights(*atoms, SecurityStreamBuilder().Rights(c.entries, c.version).Bytes());
    EXPECT_EQ(LevelOf(*atoms, "A"), c.levelA);
    EXPECT_EQ(LevelOf(*atoms, "B"), c.levelB);
    EXPECT_EQ(atoms->Find("A", "M")->CurrentContext()->Caption(), c.captionA);
    // E is linked to A alone, so its state must match A's level whatever happened to B.
    TSecurityElement* e = atoms->Elements()->Find("E", "F");
    EXPECT_EQ(e->GetState(e->CurrentState()).Tag.Text(), c.levelA) << "propagated";
  }
}

TEST(SecurityStreams, RightsWriteTheGroupFlagAndAnEmptyCollectionAsMinusOne) {
  auto atoms = RightsFixture();
  // Only A is given a level. B still appears in what is written, at its starting level "N",
  // because writing covers the atoms of the collection and not just those that were read.
  ApplyRights(*atoms, SecurityStreamBuilder().Rights({{"M", "A", 1, "Y"}}).Bytes());
  EXPECT_EQ(WrittenRights(*atoms),
            Bytes("EA 03 00 00 01 00 00 00") +                  // version, two entries
                Bytes("01 00 00 00 \"M\" 01 00 00 00 \"A\"") +  // M;A
                Bytes("01 01 00 00 00 \"Y\"") +                 //   flag on, "Y"
                Bytes("01 00 00 00 \"M\" 01 00 00 00 \"B\"") +  // M;B
                Bytes("00 01 00 00 00 \"N\""));                 //   flag off, "N"

  // No entries gives 0 - 1 = -1, stored as FF FF FF FF. The structure form stores plain counts, so
  // its two zeros are the atom count and the element count.
  TSecurityAtomCollection empty(true);
  EXPECT_EQ(WrittenRights(empty), Bytes("EA 03 00 00 FF FF FF FF"));
  EXPECT_EQ(Written(empty), Bytes("EA 03 00 00 00 00 00 00 00 00 00 00"));
}

TEST(SecurityStreams, BadRightsFail) {
  auto atoms = RightsFixture();
  // The version is checked before any entry is needed: this stream has none, and version 1000 is
  // refused all the same.
  auto old = MemoryStreamOf(SecurityStreamBuilder().Rights({}, 1000).Bytes());
  try {
    atoms->ReadCurrentContexts(*old, nullptr);
    ADD_FAILURE() << "version 1000 read";
  } catch (const zb::EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "Old stream version");
  }
  // A cut entry fails after the levels already set.
  std::string bytes =
      SecurityStreamBuilder().Rights({{"M", "A", 0, "Y"}, {"M", "B", 0, "Y"}}).Bytes();
  // The last five bytes are the length and the letter of B's context "Y". Taking away three leaves
  // two bytes of the length, so the second entry breaks off after its atom was named.
  auto cut = MemoryStreamOf(bytes.substr(0, bytes.size() - 3));
  EXPECT_THROW(atoms->ReadCurrentContexts(*cut, nullptr), zb::EReadError);
  // Entries take effect one by one and are not rolled back, so a caller that catches the error
  // holds a partly updated collection.
  EXPECT_EQ(LevelOf(*atoms, "A"), "Y");
  EXPECT_EQ(LevelOf(*atoms, "B"), "N");
}

// The groups: further collections whose current contexts bound the levels.
TEST(SecurityStreams, GroupLevelsBoundWhatIsWrittenAndRead) {
  auto atoms = RightsFixture();
  auto group1 = RightsFixture();
  auto group2 = RightsFixture();
  // The groups differ at A, "N" in one and "R" in the other, so the result shows that the highest
  // group level counts and not the first or the lowest. Both stay at "N" for B.
  ApplyRights(*group1, SecurityStreamBuilder().Rights({{"M", "A", 0, "N"}}).Bytes());
  ApplyRights(*group2, SecurityStreamBuilder().Rights({{"M", "A", 0, "R"}}).Bytes());
  // Holds plain pointers, so group1 and group2 must outlive every use of the list.
  const TSecurityGroups groups{group1.get(), group2.get()};

  // Structure: A keeps only the contexts up to the groups' highest level R; B (all groups at
  // N) keeps N only.
  zb::TQxHeapMemoryStream out;
  // The groups' highest priority for A is 128, so N (0) and R (128) are written and Y (250) is
  // left out. For B it is 0, which leaves N alone.
  atoms->WriteToStream(out, &groups);
  // Writing leaves the position at the end; without going back to the start the reader would find
  // no bytes.
  out.SetPosition(0);
  auto bounded = TSecurityAtomCollection::CreateFromStream(out, true);
  EXPECT_EQ(bounded->Find("A", "M")->ContextCount(), 2);
  EXPECT_EQ(bounded->Find("B", "M")->ContextCount(), 1);

  // Reading: a stored level above the group level gives the group level.
  auto rights = MemoryStreamOf(
      SecurityStreamBuilder().Rights({{"M", "A", 0, "Y"}, {"M", "B", 0, "Y"}}).Bytes());
  // A asks for Y (250) but its bound is R (128); B asks for Y and its bound is N (0).
  atoms->ReadCurrentContexts(*rights, &groups);
  EXPECT_EQ(LevelOf(*atoms, "A"), "R");
  EXPECT_EQ(LevelOf(*atoms, "B"), "N");

  // Writing: the lower group level replaces the current context.
  auto free = RightsFixture();
  ApplyRights(*free, SecurityStreamBuilder().Rights({{"M", "A", 0, "Y"}}).Bytes());
  zb::TQxHeapMemoryStream written;
  // The collection stands at "Y" for A, and the bound "R" is applied to the bytes written.
  free->WriteCurrentContexts(written, &groups);
  written.SetPosition(0);
  auto check = RightsFixture();
  // Read without groups, so the "R" found for A can come only from the stream and not from a bound
  // applied while reading.
  check->ReadCurrentContexts(written, nullptr);
  EXPECT_EQ(LevelOf(*check, "A"), "R");
}

// Gives each test an object factory with the security classes registered, which creation by type
// ID and cloning depend on.
class SecurityStructureObject : public ::testing::Test {
 protected:
  // The factory has to exist before classes can be registered with it.
  void SetUp() override {
    zb::InitObjectFactory();
    RegisterSecurityClasses();
  }
  // Takes the registration back, so that the next test can register again and other tests do not
  // see these classes.
  void TearDown() override { UnregisterSecurityClasses(); }
};

TEST_F(SecurityStructureObject, TravelsAsRevisionStructureAndRights) {
  // Created through the factory by type ID, as a reader of the self-describing form would do, and
  // then used through two interfaces of the same object.
  zb::Ref<zb::IzbInterfacedObject> obj = zb::ObjectFactory()->CreateByTypeID("SecStructureLegacy");
  zb::Ref<IqxSecurityStructure> structure = zb::As<IqxSecurityStructure>(obj);
  // A new object already owns a collection; it is not null before the first read.
  ASSERT_NE(structure->GetAtoms(), nullptr);
  EXPECT_EQ(structure->GetReserved(), nullptr);

  zb::Ref<zb::IQxDualStream> in = zb::TMemStream::Create();
  // One revision byte 00 comes first, then the structure, then the rights that refer to it. The
  // order matters because the entries can be applied only to atoms already read.
  in->SetAsString(Bytes("00") + GoldenStructure() + GoldenRightsAtY());
  obj->ReadFromStream(*in);
  // Neither part records its length, so reaching the end shows that each reader stopped exactly
  // where the next part begins.
  EXPECT_TRUE(in->EOS());
  TSecurityAtom* pay = structure->GetAtoms()->Find("Pay", "M");
  ASSERT_NE(pay, nullptr);
  EXPECT_EQ(pay->CurrentContext()->Tag(), "Y");

  zb::Ref<zb::IQxDualStream> out = zb::TMemStream::Create();
  obj->WriteToStream(*out);
  EXPECT_EQ(out->GetAsString(), Bytes("00") + GoldenStructure() + GoldenRightsAtY());

  // The self-describing form carries the type ID in front.
  zb::Ref<zb::IzbInterfacedObject> copy = obj->Clone();
  EXPECT_EQ(
      zb::As<IqxSecurityStructure>(copy)->GetAtoms()->Find("Pay", "M")->CurrentContext()->Tag(),
      "Y");

  // SetAtoms hands the previous collection back.
  std::unique_ptr<TSecurityAtomCollection> previous =
      structure->SetAtoms(std::make_unique<TSecurityAtomCollection>(true));
  // Ownership passes to the caller: the collection returned still has its one atom, while the
  // structure now holds the empty one.
  ASSERT_NE(previous, nullptr);
  EXPECT_EQ(previous->Count(), 1);
  EXPECT_EQ(structure->GetAtoms()->Count(), 0);
}

TEST_F(SecurityStructureObject, AFailedReadLeavesNoCollectionAndWritesEmpty) {
  zb::Ref<TqxSecurityStructure> structure = zb::Construct<TqxSecurityStructure>();
  zb::Ref<zb::IQxDualStream> in = zb::TMemStream::Create();
  // The revision byte is accepted, so the failure comes from the structure version behind it: E8
  // 03 00 00 is 0x3E8 = 1000.
  in->SetAsString(Bytes("00 E8 03 00 00"));  // revision 0, version 1000
  EXPECT_THROW(structure->ReadFromStream(*in), zb::EAssertionFailed);
  // The failed read does not bring back an earlier collection, so callers must expect null here.
  EXPECT_EQ(structure->GetAtoms(), nullptr);
  zb::Ref<zb::IQxDualStream> out = zb::TMemStream::Create();
  // Without a collection the object still writes a complete form: revision 0, a structure with no
  // atoms and no elements, and rights with the count -1.
  structure->WriteToStream(*out);
  EXPECT_EQ(out->GetAsString(),
            Bytes("00 EA 03 00 00 00 00 00 00 00 00 00 00") + Bytes("EA 03 00 00 FF FF FF FF"));
}

}  // namespace
}  // namespace qx
