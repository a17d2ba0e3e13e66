// A component that writes every life-cycle call it receives into a shared journal.
#pragma once

#include <string>
#include <vector>

#include "engine/core/world.h"

namespace iron::test {

inline std::vector<std::string>& Journal() {
  static std::vector<std::string> j;
  return j;
}

class Recorder : public Component {
  IRON_COMPONENT(Recorder)
 public:
  // Recorders take the label set here when they are made, so their first calls carry it.
  static std::string& NextLabel() {
    static std::string l = "?";
    return l;
  }
  std::string label = NextLabel();
  bool recordFixed = false;
  void Note(const char* what) { Journal().push_back(label + "." + what); }
  void OnCreate() override { Note("Create"); if (onCreate) onCreate(*this); }
  void OnEnable() override { Note("Enable"); }
  void OnStart() override { Note("Start"); if (onStart) onStart(*this); }
  void OnUpdate() override { Note("Update"); if (onUpdate) onUpdate(*this); }
  void OnLateUpdate() override { Note("Late"); }
  void OnFixedUpdate() override {
    if (recordFixed) Note("Fixed");
  }
  void OnDisable() override { Note("Disable"); }
  void OnDestroy() override { Note("Destroy"); }
  std::function<void(Recorder&)> onCreate, onStart, onUpdate;
};

// Journal entries that start with `prefix` ("A." gives everything A did).
inline std::vector<std::string> Only(const std::string& prefix) {
  std::vector<std::string> out;
  for (auto& e : Journal())
    if (e.rfind(prefix, 0) == 0) out.push_back(e);
  return out;
}

}  // namespace iron::test
