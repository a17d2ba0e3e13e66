// engine/render/model.h — models: files in content/models/NAME.json that assemble named parts
// (primitive, size, colour, material, parent part, local pose) into an object hierarchy, one
// GameObject with a MeshRenderer per part, so that animation can move the parts by path
// ("Hips/Torso/ArmL"). The format is in docs/render.md. Files are found under the data module's
// ContentDir() and read once per run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"

namespace iron {

class GameObject;
class Transform;

// Builds model `name`'s parts. With a parent, the parts become its children and its object is
// returned; without, they go under a new root object named `name`, which is returned. Null, with
// one log line naming the file, the part and the field, when the model cannot be read; nothing
// is created then.
// `intoChildren`: see Model::intoChildren.
GameObject* LoadModel(std::string_view name, Transform* parent = nullptr, bool intoChildren = false);
// Checks that a model file reads without creating anything. False with `error` filled.
bool CheckModel(std::string_view name, std::string* error);
// Checks `text` as the model file of `name` would be checked; nothing is built or kept (but its
// "materials" block, which defines materials as loading would).
bool CheckModelText(std::string_view name, std::string_view text, std::string* error);
// Names of content/models/*.json (without .json), materials.json left out.
std::vector<std::string> ModelNames();

// A component that builds its model's parts under its object when it is created. A copy of an
// object whose parts are already built (a template instance) keeps the copied parts.
class Model : public Component {
  IRON_COMPONENT(Model)

 public:
  std::string model;  // reflected: the model file's name
  // Repaints the parts made of `paintMaterial` with `paint` once built (alpha 0: the file's own
  // colours), so one car model serves every paint job.
  Color paint{0, 0, 0, 0};
  std::string paintMaterial = "car_paint";
  // Top-level parts named like an existing child of the object are built into that child instead
  // of a new one: the scene can then hold references to those parts (a vehicle's tyres).
  bool intoChildren = false;

  // Builds now if not built yet. OnCreate calls it (scene data sets `model` before that), and
  // OnStart again for code that sets `model` after AddComponent. True when the parts are there.
  bool Build();
  bool built() const { return built_; }

  void OnCreate() override;
  void OnStart() override;

 private:
  void Repaint();
  bool built_ = false;
};

}  // namespace iron
