/*
 * Turns a COM variant or a caught exception into the JSON text that the host's lines embed,
 * building objects with the product's JSON writer. JsonValue picks a form by the variant's type,
 * and JsonError picks one by whether the exception is a COM error.
 */
#include "tools/ferrohost/json_lines.h"

#include "platform/base/json.h"
#include "platform/com/com_error.h"

namespace fl::ferrohost {

std::string JsonValue(const com::Variant& value) {
  switch (value.Type()) {
    case com::VarType::kEmpty:
    case com::VarType::kMissing:
      return "null";
    case com::VarType::kBool:
      return value.ToBool() ? "true" : "false";
    case com::VarType::kByte:
    case com::VarType::kInt16:
    case com::VarType::kInt32:
      // Byte, Int16 and Int32 all widen through ToInt32, so each reads as a plain JSON integer.
      return base::JsonInteger(value.ToInt32());
    case com::VarType::kDouble:
      return base::JsonNumber(value.ToDouble());
    case com::VarType::kText:
      return base::JsonString(value.ToText());
    case com::VarType::kBytes:
      return base::JsonObject()
          .Integer("bytes", static_cast<int64_t>(value.ToBytes().size()))
          .Close();
    case com::VarType::kPicture:
      return base::JsonObject()
          .Integer("picture", static_cast<int64_t>(value.ToPicture().fileBytes.size()))
          .Close();
  }
  // Any type the switch does not list ends here and reads as null.
  return "null";
}

std::string JsonError(const std::exception& e) {
  base::JsonObject error;
  if (const auto* c = dynamic_cast<const com::ComError*>(&e)) {
    error.Integer("number", c->Number()).Text("source", c->Source());
    error.Text("description", c->Description());
  } else {
    error.Text("description", e.what());
  }
  return error.Close();
}

}  // namespace fl::ferrohost
