// Start-up of the save store: opened on the player's data folder (or --data-dir) while the
// window opens, traced, and checkpointed at scene loads, the quiet moments of a run.
#include <climits>
#include <cmath>
#include <cstdlib>

#include "engine/app/app.h"
#include "engine/core/commands.h"
#include "engine/core/trace.h"
#include "engine/data/scene_manager.h"
#include "engine/store/store.h"

namespace iron {
namespace {

std::string ValueText(const Store::Value& v) {
  if (auto* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
  if (auto* f = std::get_if<float>(&v)) return Log::Join(*f);
  return std::get<std::string>(v);
}

const bool registered = [] {
  RegisterAppModule({"store", 10,
                     [](World&, AppOptions&) {
                       Store& store = Store::Default();
                       store.SetObserver([](std::string_view key, const Store::Value& value) {
                         if (Trace::enabled())
                           Trace::Emit("value stored", {{"key", key}, {"value", ValueText(value)}});
                       });
                       SceneManager::Current().SceneLoaded.Add([](std::string) { Store::Default().RequestCheckpoint(); });
                       return true;
                     },
                     [] { Store::Default().Close(); }, nullptr, nullptr, nullptr,
                     // Opened beside the window (a new save file takes a few ms to set up).
                     [](const AppOptions& options) {
                       Store::Default().Open(Store::ResolveDataDir(options.dataDir));
                     }});
  // store KEY VALUE: writes an integer (a whole number), a float (a number) or a string, as the
  // menus would, so that a scenario can start from a chosen robot or car.
  Commands::Register("store", "store KEY VALUE", [](CommandContext& ctx) {
    if (ctx.args.size() != 2 || ctx.args[0].empty()) return CommandResult::ScriptError;
    const std::string& key = ctx.args[0];
    const std::string& text = ctx.args[1];
    char* end = nullptr;
    const long whole = std::strtol(text.c_str(), &end, 10);
    if (!text.empty() && *end == '\0' && whole >= INT32_MIN && whole <= INT32_MAX) {
      Store::Default().SetInt(key, static_cast<int32_t>(whole));
      return CommandResult::Ok;
    }
    const float number = std::strtof(text.c_str(), &end);
    if (!text.empty() && *end == '\0') Store::Default().SetFloat(key, number);
    else Store::Default().SetString(key, text);
    return CommandResult::Ok;
  });
  // expect stored KEY VALUE: the value the save holds now; VALUE `none` holds for an absent key.
  Commands::RegisterCheck("stored", "expect stored KEY VALUE|none", [](CommandContext& ctx) {
    if (ctx.args.size() != 2) return CommandResult::ScriptError;
    const std::string& key = ctx.args[0];
    Store& store = Store::Default();
    ctx.message = "stored " + key;
    ctx.expected = ctx.args[1];
    if (!store.HasKey(key)) {
      ctx.actual = "none";
      return ctx.expected == "none" ? CommandResult::Ok : CommandResult::CheckFailed;
    }
    const std::string s = store.GetString(key, "\x01");
    if (s != "\x01") {
      ctx.actual = s;
    } else {
      const float f = store.GetFloat(key, NAN);
      ctx.actual = std::isnan(f) ? std::to_string(store.GetInt(key, 0)) : Log::Join(f);
    }
    return ctx.actual == ctx.expected ? CommandResult::Ok : CommandResult::CheckFailed;
  });
  return true;
}();

}  // namespace
}  // namespace iron
