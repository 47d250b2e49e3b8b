/*
 * Tests Variant: its type numbers, and conversions to text, numbers, Booleans and bytes with their
 * overflow and type-mismatch errors. It also tests ConvertTo, the object kind with its reference
 * counting and Nothing, and ComError's three fields. Errors are checked through VariantErrorOf,
 * which returns the ComError number, or 0 when the call succeeds.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

#include "platform/com/com_error.h"
#include "platform/com/dispatch.h"

namespace fl::com {
namespace {

int32_t VariantErrorOf(auto&& fn) {
  try {
    fn();
  } catch (const ComError& e) {
    return e.Number();
  }
  return 0;
}

TEST(Variant, TypesAreNumberedAsComNumbersThem) {
  EXPECT_EQ(Variant().Type(), VarType::kEmpty);
  EXPECT_EQ(Variant(int16_t{1}).Type(), VarType::kInt16);
  EXPECT_EQ(Variant(7).Type(), VarType::kInt32);
  EXPECT_EQ(Variant(1.0).Type(), VarType::kDouble);
  EXPECT_EQ(Variant(true).Type(), VarType::kBool);
  EXPECT_EQ(Variant("x").Type(), VarType::kText);
  EXPECT_EQ(Variant(std::vector<uint8_t>{1}).Type(), VarType::kBytes);
  EXPECT_EQ(static_cast<int>(VarType::kText), 8);
  EXPECT_EQ(static_cast<int>(VarType::kBytes), 0x2011);
  EXPECT_TRUE(Variant().IsEmpty());
  // Zero is not Empty; a default-constructed Variant is.
  EXPECT_FALSE(Variant(0).IsEmpty());
}

TEST(Variant, ConversionsToText) {
  struct Case {
    Variant v;
    const char* text;
  };
  const Case cases[] = {
      {Variant(), ""},
      {Variant(int16_t{-5}), "-5"},
      {Variant(268435456), "268435456"},
      {Variant(1.0), "1"},
      {Variant(0.5), "0.5"},
      {Variant(-2.25), "-2.25"},
      {Variant(1e20), "1E+20"},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant("abc"), "abc"},
      {Variant(std::vector<uint8_t>{'h', 'i'}), "hi"},
  };
  // VarTypeName labels which case failed.
  for (const auto& c : cases) EXPECT_EQ(c.v.ToText(), c.text) << VarTypeName(c.v.Type());
}

TEST(Variant, ConversionsToNumbers) {
  EXPECT_EQ(Variant().ToInt32(), 0);
  // True converts to -1, not 1.
  EXPECT_EQ(Variant(true).ToInt32(), -1);
  // Spaces around numeric text are allowed, and "1.5E1" converts through its value, 15.
  EXPECT_EQ(Variant(" 42 ").ToInt32(), 42);
  EXPECT_EQ(Variant("-7").ToInt16(), -7);
  EXPECT_EQ(Variant("1.5E1").ToInt32(), 15);
  EXPECT_DOUBLE_EQ(Variant("0.25").ToDouble(), 0.25);
  EXPECT_DOUBLE_EQ(Variant(int16_t{3}).ToDouble(), 3.0);
  // Half to even, as the host rounds.
  EXPECT_EQ(Variant(2.5).ToInt32(), 2);
  // 2.5 goes down to 2 and 3.5 up to 4, each to the even neighbour; -2.5 goes to -2.
  EXPECT_EQ(Variant(3.5).ToInt32(), 4);
  EXPECT_EQ(Variant(-2.5).ToInt16(), -2);
  EXPECT_EQ(Variant(2147483647).ToInt32(), 2147483647);
}

TEST(Variant, OutOfRangeIsOverflowAndNonsenseIsTypeMismatch) {
  EXPECT_EQ(VariantErrorOf([] { (void)Variant(32768).ToInt16(); }), kErrOverflow);
  // The Int16 range is asymmetric: 32768 overflows while -32768 fits.
  EXPECT_EQ(VariantErrorOf([] { (void)Variant(-32768).ToInt16(); }), 0);
  EXPECT_EQ(VariantErrorOf([] { (void)Variant(2147483648.0).ToInt32(); }), kErrOverflow);
  EXPECT_EQ(VariantErrorOf([] { (void)Variant("99999999999").ToInt32(); }), kErrOverflow);
  // NaN reports overflow rather than type mismatch.
  EXPECT_EQ(VariantErrorOf([] { (void)Variant(std::numeric_limits<double>::quiet_NaN()).ToInt32(); }),
            kErrOverflow);
  // Empty or blank text, trailing letters, a doubled or lone sign, inner spaces and a hex prefix
  // are all type mismatches, never zero.
  for (const char* bad : {"", " ", "abc", "12abc", "--1", "+", "1 2", "0x10"}) {
    EXPECT_EQ(VariantErrorOf([&] { (void)Variant(bad).ToInt32(); }), kErrTypeMismatch) << bad;
  }
  EXPECT_EQ(VariantErrorOf([] { (void)Variant(std::vector<uint8_t>{1}).ToInt32(); }), kErrTypeMismatch);
  EXPECT_EQ(VariantErrorOf([] { (void)Variant(5).ToBytes(); }), kErrTypeMismatch);
  EXPECT_EQ(VariantErrorOf([] { (void)Variant("maybe").ToBool(); }), kErrTypeMismatch);
}

TEST(Variant, ConversionsToBoolAndBytes) {
  EXPECT_TRUE(Variant("TRUE").ToBool());
  // Boolean text ignores case and leading space, and "-1" counts as True.
  EXPECT_FALSE(Variant(" false").ToBool());
  EXPECT_TRUE(Variant("-1").ToBool());
  EXPECT_FALSE(Variant(0.0).ToBool());
  EXPECT_FALSE(Variant().ToBool());
  EXPECT_EQ(Variant("ab").ToBytes(), (std::vector<uint8_t>{'a', 'b'}));
  // Empty converts to an empty byte vector.
  EXPECT_TRUE(Variant().ToBytes().empty());
}

TEST(Variant, ConvertToKeepsTheValue) {
  EXPECT_EQ(Variant("12").ConvertTo(VarType::kInt32), Variant(12));
  EXPECT_EQ(Variant(12).ConvertTo(VarType::kText), Variant("12"));
  EXPECT_EQ(Variant(12).ConvertTo(VarType::kInt16), Variant(int16_t{12}));
  // True becomes -1.0, matching its integer value.
  EXPECT_EQ(Variant(true).ConvertTo(VarType::kDouble), Variant(-1.0));
  // Converting to Empty discards the value.
  EXPECT_TRUE(Variant(3).ConvertTo(VarType::kEmpty).IsEmpty());
  // Equality is of type and value.
  EXPECT_FALSE(Variant(12) == Variant(int16_t{12}));
}

// An object the variant holds: a counted reference of its own type, equal
// only to itself, that converts to nothing else; Nothing is an object too.
TEST(Variant, AnObjectIsACountedReferenceOfItsOwnType) {
  // Thing dispatches to itself through an empty table named "Thing", enough to give ClassName.
  class Thing final : public SelfDispatch<Thing> {
   public:
    static const DispatchTable<Thing>& Table() {
      static const DispatchTable<Thing> table("Thing");
      return table;
    }
  };
  auto thing = std::make_shared<Thing>();
  const std::weak_ptr<Thing> watch = thing;
  {
    const Variant v(std::shared_ptr<Dispatch>(std::move(thing)));
    const Variant copy = v;
    EXPECT_EQ(static_cast<int>(VarType::kObject), 9);
    EXPECT_EQ(v.Type(), VarType::kObject);
    EXPECT_EQ(VarTypeName(v.Type()), "Object");
    EXPECT_EQ(v.ToObject()->ClassName(), "Thing");
    // Two owners: the variant and its copy. thing was moved into the variant and owns nothing.
    EXPECT_EQ(watch.use_count(), 2);
    EXPECT_TRUE(v == copy);
    // A different object of the same class is not equal, so equality is by identity.
    EXPECT_FALSE(v == Variant(std::shared_ptr<Dispatch>(std::make_shared<Thing>())));
    EXPECT_TRUE(v.ConvertTo(VarType::kObject) == v);
    // Every conversion out of an object is a type mismatch, and so is asking a number or Empty for
    // an object.
    for (auto convert : std::initializer_list<std::function<void()>>{
             [&] { v.ToText(); }, [&] { v.ToInt32(); }, [&] { v.ToBool(); },
             [&] { v.ToPicture(); }, [&] { Variant(5).ToObject(); }, [&] { Variant().ToObject(); }}) {
      EXPECT_EQ(VariantErrorOf(convert), kErrTypeMismatch);
    }
  }
  EXPECT_TRUE(watch.expired());  // the last copy released it

  // Nothing holds a null reference yet is still of kind Object and is not Empty.
  const Variant nothing = Variant::Nothing();
  EXPECT_EQ(nothing.Type(), VarType::kObject);
  EXPECT_EQ(nothing.ToObject(), nullptr);
  EXPECT_FALSE(nothing.IsEmpty());
}

TEST(ComError, CarriesNumberSourceAndDescription) {
  ComError e(-789, "Change Creator", "Wrong Creator String");
  EXPECT_EQ(e.Number(), -789);
  EXPECT_EQ(e.Source(), "Change Creator");
  EXPECT_EQ(e.Description(), "Wrong Creator String");
  // what() includes the description.
  EXPECT_NE(std::string(e.what()).find("Wrong Creator String"), std::string::npos);
}

}  // namespace
}  // namespace fl::com
