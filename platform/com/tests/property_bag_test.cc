/*
 * Tests PropertyBag's save-default rule, case-ignoring reads, the round trip through the file
 * form, the refusal of bad files, test refusals and object values. It then tests the dispatch
 * table of a small Counter: calls by name and by fixed identifier, argument counts and errors, and
 * a weak reference that outlives its object. Every error check goes through BagErrorOf, which
 * returns the ComError number or 0.
 */
#include "platform/base/testing/temp.h"
#include "platform/com/property_bag.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/root.h"
#include "platform/com/dispatch.h"

namespace fl::com {
namespace {

// Exceptions other than ComError are not caught and fail the test.
int32_t BagErrorOf(auto&& fn) {
  try {
    fn();
  } catch (const ComError& e) {
    return e.Number();
  }
  return 0;
}

TEST(PropertyBag, AValueEqualToItsSaveDefaultIsNotStored) {
  struct Case {
    Variant value;
    std::optional<Variant> saveDefault;
    bool stored;
  };
  // Each case writes under "Key" and checks "key", so storage and case-ignoring lookup are checked
  // together. "LBQL " differs from "LBQL" by its trailing space and is stored.
  const Case cases[] = {
      {Variant(int16_t{0}), Variant(int16_t{0}), false},
      {Variant(int16_t{0}), Variant(0), false},  // the default is converted to the value's type
      {Variant(uint8_t{1}), Variant(0), true},
      {Variant("LBQL"), Variant("LBQL"), false},
      {Variant("LBQL "), Variant("LBQL"), true},
      {Variant(true), Variant(1), false},  // 1 converts to True
      {Variant(false), Variant(false), false},
      {Variant("x"), std::nullopt, true},
      {Variant("abc"), Variant(7), true},  // a default that cannot be converted is never equal
  };
  for (const auto& c : cases) {
    PropertyBag bag;
    bag.Write("Key", c.value, c.saveDefault);
    EXPECT_EQ(bag.Contains("key"), c.stored) << c.value.ToText();
  }
}

TEST(PropertyBag, ReadGivesTheLoadDefaultForAMissingKeyAndWritingTheDefaultRemovesAStoredValue) {
  PropertyBag bag;
  EXPECT_EQ(bag.Read("Priority", int16_t{0}).ToInt16(), 0);
  // With save default 0, the 2 is stored and the later 0 removes it. After that, Read would return
  // the load default.
  bag.Write("Priority", int16_t{2}, int16_t{0});
  EXPECT_EQ(bag.Read("PRIORITY", int16_t{0}).ToInt16(), 2);
  bag.Write("Priority", int16_t{0}, int16_t{0});
  EXPECT_FALSE(bag.Contains("Priority"));
}

TEST(PropertyBag, EveryKindRoundTripsThroughItsFileForm) {
  PropertyBag bag;
  bag.Write("Byte", uint8_t{200});
  bag.Write("Int", int16_t{-32768});
  // -2147483647 - 1 gives the Int32 minimum without an out-of-range literal.
  bag.Write("Long", int32_t{-2147483647 - 1});
  // 0.1 checks that the R8 form keeps every bit of a double.
  bag.Write("Double", 0.1);
  bag.Write("Bool", true);
  // Tab, newline, percent sign and UTF-8 bytes must all survive the STR escaping.
  bag.Write("Text", "Tab\there, line\nbreak, 100% \xC3\xA9");
  bag.Write("Empty text", "");
  bag.Write("Bytes", std::vector<uint8_t>{0, 0x40, 0xFF});
  bag.Write("Picture", Picture{{'B', 'M', 0}});
  // Empty round-trips through the EMPTY tag with an empty value.
  bag.Write("Nothing", Variant());
  const PropertyBag back = PropertyBag::Parse(bag.Serialize());
  ASSERT_EQ(back.Keys(), bag.Keys());
  for (const auto& key : bag.Keys()) {
    const Variant a = bag.Read(key, Variant()), b = back.Read(key, Variant());
    // Type is checked on its own so that a failure names a change of type directly.
    EXPECT_EQ(a.Type(), b.Type()) << key;
    EXPECT_TRUE(a == b) << key;
  }
}

TEST(PropertyBag, AFileThatIsNotABagIsRefusedWithItsReason) {
  // One text per refusal in Parse and DecodeValue: empty text, wrong magic, an I2 out of range, a
  // missing value field, a bad Boolean, bad and odd-length hex, a bad escape, NaN, an unknown tag,
  // an empty key, and a repeated key that differs only in case.
  const char* bad[] = {
      "",
      "not a bag\n",
      "FLBAG 1\nKey\tI2\t70000\n",
      "FLBAG 1\nKey\tI2\n",
      "FLBAG 1\nKey\tBOOL\tyes\n",
      "FLBAG 1\nKey\tBYTES\t0g\n",
      "FLBAG 1\nKey\tBYTES\t012\n",
      "FLBAG 1\nKey\tSTR\t%zz\n",
      "FLBAG 1\nKey\tR8\tnan\n",
      "FLBAG 1\nKey\tOBJ\t\n",
      "FLBAG 1\n\tI2\t1\n",
      "FLBAG 1\nKey\tI2\t1\nkey\tI2\t2\n",
  };
  for (const char* text : bad) {
    EXPECT_EQ(BagErrorOf([&] { PropertyBag::Parse(text); }), kErrInvalidPropertyValue) << text;
  }
}

TEST(PropertyBag, ARefusedKeyThrowsAndStoresNothing) {
  PropertyBag bag;
  // 7 replaces kErrCannotSaveProperty. The write uses a different case and is still refused.
  bag.RefuseKey("Priority", 7);
  EXPECT_EQ(BagErrorOf([&] { bag.Write("priority", int16_t{1}); }), 7);
  EXPECT_FALSE(bag.Contains("Priority"));
  bag.Write("Other", int16_t{1});
  EXPECT_TRUE(bag.Contains("Other"));
}

TEST(PropertyBag, SavedFilesAreWholeAndLoadBack) {
  base::ScopedRoot root;
  const auto path = base::TempFolder() / "form.bag";
  PropertyBag bag;
  bag.Write("Info", "x");
  bag.SaveFile(path);
  EXPECT_EQ(PropertyBag::LoadFile(path).Read("Info", "").ToText(), "x");
  // Overwrites the saved file with its value field missing, so LoadFile must report 380.
  std::ofstream(path) << "FLBAG 1\nInfo\tSTR";
  EXPECT_EQ(BagErrorOf([&] { PropertyBag::LoadFile(path); }), kErrInvalidPropertyValue);
}

TEST(PropertyBag, AnObjectIsNeverStored) {
  PropertyBag bag;
  // Nothing is an object with no reference, and Write refuses every object value.
  EXPECT_EQ(BagErrorOf([&] { bag.Write("Link", Variant::Nothing()); }), kErrInvalidPropertyValue);
  EXPECT_FALSE(bag.Contains("Link"));
}

// The state the dispatch table acts on; it holds no dispatch logic itself.
struct Counter {
  int32_t value = 0;
  std::string last;
};

const DispatchTable<Counter>& CounterTable() {
  // Built once on first use. Tests share the table, but each test gives it its own Counter.
  static const DispatchTable<Counter> table = [] {
    DispatchTable<Counter> t;
    // Value has a getter and a setter. The setter's ToInt32 is what makes putting "abc" a type
    // mismatch below.
    t.Property("Value", [](Counter& c) { return Variant(c.value); },
               [](Counter& c, const Variant& v) { c.value = v.ToInt32(); }, "The count");
    // Last has only a getter, so putting it is refused.
    t.Property("Last", [](Counter& c) { return Variant(c.last); });
    t.Function("Add", 1, 2, [](Counter& c, std::span<Variant> args) {
      // Adds the first argument times the second, whose default is 1. With 2 and Missing the count
      // goes from 5 to 7; with 1 and 3 it goes from 7 to 10.
      c.value += args[0].ToInt32() * OptionalArg(args, 1, 1).ToInt32();
      args[0] = Variant(c.value);  // by reference
      return Variant(c.value);
    }).WithId(0x60030001);
    return t;
  }();
  return table;
}

TEST(Dispatch, MembersAreReachedByNameIgnoringCase) {
  Counter counter;
  DispatchObject<Counter> object(counter, CounterTable());
  object.Put("value", 5);
  EXPECT_EQ(object.Get("VALUE").ToInt32(), 5);
  // A Missing second argument makes OptionalArg supply 1.
  std::vector<Variant> args{Variant(2), Variant(Missing{})};
  EXPECT_EQ(object.Call("add", args).ToInt32(), 7);
  // Add wrote its result back into args[0], as with a by-reference argument.
  EXPECT_EQ(args[0].ToInt32(), 7);
  std::vector<Variant> two{Variant(1), Variant(3)};
  EXPECT_EQ(object.Call("Add", two).ToInt32(), 10);
  // Members follow table order, so index 0 is Value with its help text.
  EXPECT_EQ(object.Members()[0].help, "The count");
}

TEST(Dispatch, UnknownNamesReadOnlyPutsAndWrongArgumentCountsAreErrors) {
  Counter counter;
  DispatchObject<Counter> object(counter, CounterTable());
  EXPECT_EQ(BagErrorOf([&] { object.Get("Nope"); }), kErrMemberNotFound);
  EXPECT_EQ(BagErrorOf([&] { object.Put("Last", "x"); }), kErrMemberNotFound);
  // Add is a function, not a property, so putting it also fails as an unknown member.
  EXPECT_EQ(BagErrorOf([&] { object.Put("Add", 1); }), kErrMemberNotFound);
  std::vector<Variant> none, three{Variant(1), Variant(1), Variant(1)};
  // Zero and three arguments both fall outside Add's range of one to two.
  EXPECT_EQ(BagErrorOf([&] { object.Call("Add", none); }), kErrWrongArgumentCount);
  EXPECT_EQ(BagErrorOf([&] { object.Call("Add", three); }), kErrWrongArgumentCount);
  EXPECT_EQ(BagErrorOf([&] { object.Put("Value", "abc"); }), kErrTypeMismatch);
}

// Callers that bind to identifiers find the member's name by its identifier.
TEST(Dispatch, MembersWithFixedIdentifiersAreFoundByThem) {
  Counter counter;
  DispatchObject<Counter> object(counter, CounterTable());
  EXPECT_EQ(NameOfId(object, 0x60030001), "Add");
  EXPECT_EQ(BagErrorOf([&] { NameOfId(object, 0x60030002); }), kErrMemberNotFound);
  // A table built without a class name reports "Object".
  EXPECT_EQ(object.ClassName(), "Object");
}

// A reference that does not keep its object alive reaches it while it lives
// and says "disconnected" once it is gone.
TEST(Dispatch, AWeakReferenceOutlivesItsObjectWithoutReachingIt) {
  Counter counter;
  auto object = std::make_shared<DispatchObject<Counter>>(counter, CounterTable());
  const std::shared_ptr<Dispatch> ref = WeakReference(*object);
  ref->Put("Value", 3);
  EXPECT_EQ(counter.value, 3);
  // Three members, Value, Last and Add, are reachable through the reference while the object
  // lives.
  EXPECT_EQ(ref->Members().size(), 3u);
  // Drops the only owner. The weak reference must not keep the object alive.
  object.reset();
  EXPECT_EQ(BagErrorOf([&] { ref->Get("Value"); }), kErrObjectDisconnected);
  EXPECT_TRUE(ref->Members().empty());
  EXPECT_EQ(ref->ClassName(), "Object");
}

}  // namespace
}  // namespace fl::com
