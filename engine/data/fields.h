// engine/data/fields.h — reflected field values to and from JSON text, for scene files and the
// scenario runner (`set`, `expect field`).
#pragma once

#include <string>
#include <string_view>

#include "engine/core/component.h"

namespace iron {

// Writes the field's value as JSON text ("3", "\"robot\"", "[0, 1, 0]", "\"Player/Body\"").
std::string FieldToText(Component& component, const FieldInfo& field);

// Sets the field from JSON text (a bare word counts as a string). References are paths looked
// up in the current world from the scene roots. False with `error` filled when it does not fit.
bool FieldFromText(Component& component, const FieldInfo& field, std::string_view text, std::string* error);

// "Component.field" on an object: finds both. False with `error` when either is missing.
bool FindField(GameObject& object, std::string_view componentDotField, Component** component,
               const FieldInfo** field, std::string* error);

}  // namespace iron
