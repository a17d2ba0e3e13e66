// engine/data/scene_loader.h — builds scenes and templates from their JSON files (format:
// docs/scene-format.md). A malformed file is an error that names the file, the object path, the
// component and the field; nothing of a failed scene is kept.
#pragma once

#include <string>
#include <string_view>

namespace iron {

class GameObject;
class World;

// Where content/ is: $IRONSHIFT_CONTENT, else content/ next to the program, else the source tree.
std::string ContentDir();
void SetContentDir(std::string dir);

struct LoadError {
  std::string message;  // "content/scenes/x.json:12: object 'A/B': component 'Damage': field 'hp': ..."
};

// Builds the scene in `text` (the contents of `fileName`) and replaces the world's current scene
// with it. On error the current scene is kept and `error` says why.
bool BuildScene(World& world, std::string_view fileName, std::string_view text, LoadError* error);

// Reads content/scenes/NAME.json and builds it as above. Scene names may not contain '/' or "..".
bool LoadSceneNow(World& world, std::string_view name, LoadError* error);

// The template NAME of the current scene, loading content/templates/NAME.json if needed.
// Null (and a log line) when there is none or it is malformed.
GameObject* FindTemplate(World& world, std::string_view name);

}  // namespace iron
