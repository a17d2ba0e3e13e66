#include "engine/audio/audio_clip.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "engine/audio/sound_recipe.h"
#include "engine/core/log.h"
#include "engine/data/scene_loader.h"

namespace iron {
namespace {

struct Entry {
  AudioClip::Ptr clip;  // null: failed, not retried
  std::string error;    // why it failed; logged by the first Load that sees it
  bool logged = false;
};

// The cache is shared with the preloading thread; everything in it is guarded by `m`.
struct Cache {
  std::mutex m;
  std::condition_variable done;
  std::unordered_map<std::string, Entry> entries;
  std::set<std::string> queued;  // waiting for the preloader
  std::string making;            // what the preloader is making right now
  std::filesystem::path dir;
  std::thread preloader;
  std::atomic<bool> stopPreloading{false};  // the program is ending: leave the rest unmade
  std::atomic<uint64_t> nextId{1};

  ~Cache() {
    stopPreloading = true;
    if (preloader.joinable()) preloader.join();
  }
};

Cache& TheCache() {
  static Cache c;
  return c;
}

std::filesystem::path DirOf(const Cache& c) {
  return c.dir.empty() ? std::filesystem::path(ContentDir()) / "sounds" : c.dir;
}

// Reads and synthesizes one recipe. Touches nothing shared, so it runs on any thread.
Entry Make(const std::string& name, const std::filesystem::path& dir) {
  Entry e;
  const std::filesystem::path file = dir / (name + ".json");
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    e.error = "sound '" + name + "': no recipe " + file.string();
    return e;
  }
  std::stringstream text;
  text << in.rdbuf();
  e.clip = AudioClip::FromRecipe(name, text.str(), file.string(), &e.error);
  return e;
}

}  // namespace

AudioClip::AudioClip(std::string name, int sampleRate, int channels, bool loop,
                     std::vector<int16_t> samples)
    : name_(std::move(name)),
      sampleRate_(sampleRate),
      channels_(channels),
      loop_(loop),
      samples_(std::move(samples)),
      id_(TheCache().nextId++) {}

AudioClip::Ptr AudioClip::Load(std::string_view name) {
  Cache& c = TheCache();
  const std::string key(name);
  std::unique_lock lock(c.m);
  c.done.wait(lock, [&] { return c.making != key; });
  auto it = c.entries.find(key);
  if (it == c.entries.end()) {
    // Not made yet (or still queued for the preloader, which then skips it): make it here.
    c.queued.erase(key);
    const std::filesystem::path dir = DirOf(c);
    lock.unlock();
    Entry made = Make(key, dir);
    lock.lock();
    it = c.entries.insert_or_assign(key, std::move(made)).first;
  }
  Entry& e = it->second;
  if (!e.clip && !e.logged) {
    e.logged = true;
    const std::string error = e.error;
    lock.unlock();
    Log::Error(error);
    return nullptr;
  }
  return e.clip;
}

void AudioClip::Preload(std::vector<std::string> names) {
  Cache& c = TheCache();
  std::unique_lock lock(c.m);
  std::erase_if(names,
                [&](const std::string& n) { return c.entries.count(n) || c.queued.count(n); });
  if (names.empty()) return;
  for (const std::string& n : names) c.queued.insert(n);
  const std::filesystem::path dir = DirOf(c);
  std::thread previous = std::move(c.preloader);
  c.preloader =
      std::thread([&c, names = std::move(names), dir, previous = std::move(previous)]() mutable {
        if (previous.joinable()) previous.join();
        for (const std::string& n : names) {
          {
            std::lock_guard guard(c.m);
            if (c.stopPreloading) c.queued.clear();
            if (!c.queued.erase(n)) continue;  // made by a Load meanwhile, or stopping
            c.making = n;
          }
          Entry made = Make(n, dir);
          std::lock_guard guard(c.m);
          c.making.clear();
          c.entries.insert_or_assign(n, std::move(made));
          c.done.notify_all();
        }
      });
}

void AudioClip::PreloadAll() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(recipeDir(), ec))
    if (e.path().extension() == ".json") names.push_back(e.path().stem().string());
  Preload(std::move(names));
}

AudioClip::Ptr AudioClip::Register(std::string name, int sampleRate, int channels,
                                   std::vector<int16_t> samples) {
  if (channels < 1 || channels > 2 || sampleRate <= 0) {
    Log::Error("sound '", name, "': ", channels, " channels at ", sampleRate,
               " Hz refused (1 or 2 channels, a positive rate)");
    return nullptr;
  }
  auto clip =
      std::make_shared<const AudioClip>(name, sampleRate, channels, false, std::move(samples));
  Cache& c = TheCache();
  std::unique_lock lock(c.m);
  c.done.wait(lock, [&] { return c.making != name; });
  c.queued.erase(name);
  c.entries.insert_or_assign(std::move(name), Entry{clip, {}, false});
  return clip;
}

AudioClip::Ptr AudioClip::FromRecipe(std::string name, std::string_view json,
                                     std::string_view fileName, std::string* error) {
  SoundData data;
  std::string why;
  if (!SynthesizeRecipe(json, fileName, data, why)) {
    if (error) *error = why;
    return nullptr;
  }
  return std::make_shared<const AudioClip>(std::move(name), data.sampleRate, data.channels,
                                           data.loop, std::move(data.samples));
}

void AudioClip::SetRecipeDir(std::filesystem::path dir) {
  Cache& c = TheCache();
  std::lock_guard guard(c.m);
  c.dir = std::move(dir);
}

std::filesystem::path AudioClip::recipeDir() {
  Cache& c = TheCache();
  std::lock_guard guard(c.m);
  return DirOf(c);
}

void AudioClip::ClearCache() {
  Cache& c = TheCache();
  std::unique_lock lock(c.m);
  c.queued.clear();
  std::thread preloader = std::move(c.preloader);
  lock.unlock();
  if (preloader.joinable()) preloader.join();
  lock.lock();
  c.entries.clear();
}

}  // namespace iron
