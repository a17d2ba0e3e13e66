/*
 * Moves one reflected field between a live component and text, with JSON as the form in between.
 * FindField turns a dotted name into a component and its field description, the pair that
 * FieldToText and FieldFromText take. The field's address inside the component then goes to the
 * iron::data converters, which read or write it by type. Parse, conversion and lookup failures
 * return false, with a message if `error` is not null.
 */
#include "engine/data/fields.h"

#include "engine/core/world.h"
#include "engine/data/json_fields.h"
#include "engine/data/json_values.h"

namespace iron {

std::string FieldToText(Component& component, const FieldInfo& field) {
  return data::ValueToJson(field.address(&component), *field.type).dump();
}

bool FieldFromText(Component& component, const FieldInfo& field, std::string_view text, std::string* error) {
  nlohmann::json j;
  try {
    j = data_fields::ParseText(text);
  } catch (const data_fields::FieldError& e) {
    // Size and depth failures are reported. This prefix means the text is not JSON, so Player/Body
    // goes on as a string. Text that does parse keeps its JSON type: 42 is a number, and a String
    // field needs it in quotes.
    if (e.message.rfind("not valid JSON", 0) != 0) {
      if (error) *error = e.message;
      return false;
    }
    j = std::string(text);  // a bare word is a string
  }
  std::string refError;
  try {
    data::ValueFromJson(field.address(&component), *field.type, j,
                        [&](RefBase* ref, const ValueType& type, std::string path) {
                          GameObject* o = World::Current().FindByPath(path);
                          if (!o) {
                            refError = "'" + path + "' names no object";
                            return;
                          }
                          if (type.kind == FieldKind::ComponentRef) {
                            Component* c = o->GetComponent(*type.component);
                            if (!c) refError = "'" + path + "' has no " + type.component->name;
                            ref->Reset(c);
                          } else {
                            ref->Reset(o);
                          }
                        });
  } catch (const data::ValueError& e) {
    if (error) *error = e.what();
    return false;
  }
  // The lookup callback records a failure instead of throwing, so the rest of a reference list is
  // still resolved and the last failure is reported.
  if (!refError.empty()) {
    if (error) *error = refError;
    return false;
  }
  return true;
}

bool FindField(GameObject& object, std::string_view componentDotField, Component** component, const FieldInfo** field,
               std::string* error) {
  // Splits at the first dot. The outputs are written only once both parts are found.
  const size_t dot = componentDotField.find('.');
  if (dot == std::string_view::npos) {
    if (error) *error = "expected Component.field, got '" + std::string(componentDotField) + "'";
    return false;
  }
  const std::string typeName(componentDotField.substr(0, dot));
  const TypeInfo* type = TypeRegistry::Find(typeName);
  Component* c = type ? object.GetComponent(*type) : nullptr;
  if (!c) {
    if (error) *error = "'" + object.Path() + "' has no component " + typeName;
    return false;
  }
  const FieldInfo* f = type->FindField(componentDotField.substr(dot + 1));
  if (!f) {
    if (error) *error = typeName + " has no field '" + std::string(componentDotField.substr(dot + 1)) + "'";
    return false;
  }
  *component = c;
  *field = f;
  return true;
}

}  // namespace iron
