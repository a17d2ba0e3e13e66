// engine/data/scene_loader.h — builds scenes and templates from their JSON files (format:
// docs/scene-format.md). A malformed file is an error that names the file, the object path, the
// component and the field; nothing of a failed scene is kept.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace iron {

class GameObject;
class World;

// Where content/ is: $IRONSHIFT_CONTENT, else content/ next to the program, else the source tree.
std::string ContentDir();
void SetContentDir(std::string dir);

// Reads a whole content file into `text`. False when it cannot be read, with `why` empty when
// there is no such file, else ": what is wrong"; a file larger than a content file may be
// (data_fields::kMaxFileBytes) is not read at all.
bool ReadDataFile(const std::filesystem::path& path, std::string* text, std::string* why = nullptr);

struct LoadError {
  std::string message;  // "content/scenes/x.json:12: object 'A/B': component 'Damage': field 'hp': ..."
};

// Builds the scene in `text` (the contents of `fileName`) and replaces the world's current scene
// with it. On error the current scene is kept and `error` says why.
bool BuildScene(World& world, std::string_view fileName, std::string_view text, LoadError* error);

// A scene file as read, before it is built. The one way from a scene name to its text: the name
// is checked first (no '/', '\\', "..", NUL; not empty), then the file read once.
struct SceneText {
  std::string name;  // "GamePlay"
  std::string file;  // "content/scenes/GamePlay.json", for messages
  std::string text;
};
// Safe to call from a worker thread: touches nothing but the file. False with `error` on a bad
// name or a missing file.
bool ReadSceneFile(std::string_view name, SceneText* out, LoadError* error);
// Builds a read scene (BuildScene), names the world's scene after it and traces "scene loaded".
bool BuildNamedScene(World& world, const SceneText& scene, LoadError* error);

// ReadSceneFile then BuildNamedScene.
bool LoadSceneNow(World& world, std::string_view name, LoadError* error);

// The template NAME of the current scene, loading content/templates/NAME.json if needed.
// Null (and a log line) when there is none or it is malformed.
GameObject* FindTemplate(World& world, std::string_view name);

}  // namespace iron
