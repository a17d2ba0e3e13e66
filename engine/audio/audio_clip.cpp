#include "engine/audio/audio_clip.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "engine/audio/sound_recipe.h"
#include "engine/core/binary_io.h"
#include "engine/core/log.h"
#include "engine/core/own_files.h"
#include "engine/data/scene_loader.h"

namespace iron {
namespace {

namespace fs = std::filesystem;

struct Entry {
  AudioClip::Ptr clip;  // null: failed, not retried
  std::string error;    // why it failed; logged by the first Load that sees it
  bool logged = false;
};

// Made once and never destroyed: a clip the background thread is still making when the program
// ends may finish after static destruction has begun, and then only touches this.
// Everything in it is guarded by `m`.
struct Cache {
  std::mutex m;
  std::condition_variable done;  // a clip was made
  std::condition_variable work;  // the background thread waits here for names or the stop
  std::unordered_map<std::string, Entry> entries;
  std::deque<std::string> queue;  // waiting for the background thread, next first
  std::string making;             // what the background thread is making right now
  fs::path dir;
  fs::path diskDir;  // synthesized clips kept on disk; empty: none
  std::thread worker;
  bool stopping = false;       // the program is ending: leave the rest unmade
  bool background = false;     // a clip not made yet is made on the background thread
  bool workerRunning = false;  // also a worker let go in the middle of a clip
  std::atomic<uint64_t> nextId{1};
  std::atomic<bool> writeWarned{false};  // the disk cache could not be written: said once per folder
};

Cache& TheCache() {
  static Cache* c = new Cache;
  return *c;
}

fs::path DirOf(const Cache& c) {
  return c.dir.empty() ? fs::path(ContentDir()) / "sounds" : c.dir;
}

bool Queued(const Cache& c, const std::string& name) {
  for (const std::string& n : c.queue)
    if (n == name) return true;
  return false;
}

// ---- synthesized clips on disk ------------------------------------------------------------------
// File: "IRSC", format version (u32), key (u64: the recipe's bytes), rate, channels (i32), loop
// (u32), sample count (u64), then the 16-bit samples; this machine's byte order.

constexpr char kMagic[4] = {'I', 'R', 'S', 'C'};
constexpr uint32_t kFormatVersion = 1;  // bump when synthesis makes other samples from a recipe
constexpr uint64_t kMaxDiskSamples = uint64_t(1) << 26;  // 64 M samples: over 10 min of stereo

uint64_t RecipeKey(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  for (unsigned char ch : text) h = (h ^ ch) * 0x100000001b3ull;
  return (h ^ kFormatVersion) * 0x100000001b3ull;
}

// Only plain names get a file of their own.
bool DiskName(const std::string& name) {
  if (name.empty() || name.size() > 100) return false;
  for (char ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '-') return false;
  return true;
}


// The bytes of the header above: magic, version, key, rate, channels, loop, count.
constexpr size_t kHeaderBytes = 4 + 4 + 8 + 4 + 4 + 4 + 8;


// The clip kept for exactly this recipe, or null (absent, another recipe's, damaged, or not a
// plain file: a pipe or a link there is never opened for reading, and is replaced by the write).
AudioClip::Ptr ReadDisk(const fs::path& file, const std::string& name, uint64_t key) {
  std::string bytes;
  if (own_files::ReadPlainFile(file, kHeaderBytes + kMaxDiskSamples * 2, bytes) != own_files::ReadStatus::Ok)
    return nullptr;
  std::string_view in(bytes);
  uint32_t version = 0, loop = 0;
  uint64_t storedKey = 0, count = 0;
  int32_t rate = 0, channels = 0;
  if (in.substr(0, 4) != std::string_view(kMagic, 4)) return nullptr;
  in.remove_prefix(4);
  if (!TakeBytes(in, version) || version != kFormatVersion || !TakeBytes(in, storedKey) ||
      storedKey != key || !TakeBytes(in, rate) || !TakeBytes(in, channels) || !TakeBytes(in, loop) ||
      !TakeBytes(in, count))
    return nullptr;
  // Only what synthesis makes: another rate is a damaged header, not a sound to play.
  if (rate < kMinRecipeSampleRate || rate > kMaxRecipeSampleRate || channels < 1 || channels > 2 ||
      count > kMaxDiskSamples || count % uint64_t(channels) != 0 || loop > 1)
    return nullptr;
  if (in.size() != count * 2) return nullptr;  // cut short, or longer than it says
  std::vector<int16_t> samples(count);
  std::memcpy(samples.data(), in.data(), in.size());
  return std::make_shared<const AudioClip>(name, rate, channels, loop != 0, std::move(samples));
}

// Written beside and renamed into place, so a reader never sees half a file. A cache that cannot
// be written costs a synthesis at every start: said once a run, not at every clip.
void WriteDisk(const fs::path& file, uint64_t key, const AudioClip& clip) {
  std::string bytes;
  bytes.reserve(kHeaderBytes + clip.samples().size() * 2);
  auto put = [&bytes](const auto& v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof(v)); };
  bytes.append(kMagic, 4);
  put(kFormatVersion);
  put(key);
  put(int32_t(clip.sampleRate()));
  put(int32_t(clip.channels()));
  put(uint32_t(clip.madeToLoop() ? 1 : 0));
  put(uint64_t(clip.samples().size()));
  bytes.append(reinterpret_cast<const char*>(clip.samples().data()), clip.samples().size() * 2);
  std::string why;
  if (own_files::WritePrivateFile(file, bytes, &why)) return;
  if (!TheCache().writeWarned.exchange(true))
    Log::Warning("sound cache: ", why, "; sounds are made again at every start until it can be written");
}

// Reads one recipe and synthesizes it, or takes the clip kept on disk for exactly these bytes.
// Touches nothing shared, so it runs on any thread.
Entry Make(const std::string& name, const fs::path& dir, const fs::path& diskDir) {
  Entry e;
  const fs::path file = dir / (name + ".json");
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    e.error = "sound '" + name + "': no recipe " + file.string();
    return e;
  }
  std::stringstream text;
  text << in.rdbuf();
  const std::string recipe = text.str();
  const bool useDisk = !diskDir.empty() && DiskName(name);
  const uint64_t key = RecipeKey(recipe);
  const fs::path kept = diskDir / (name + ".pcm");
  if (useDisk && (e.clip = ReadDisk(kept, name, key))) return e;
  e.clip = AudioClip::FromRecipe(name, recipe, file.string(), &e.error);
  if (useDisk && e.clip) WriteDisk(kept, key, *e.clip);
  return e;
}

// The background thread: makes the queued names, next first, until the queue is empty or the
// program ends.
void Work(Cache& c) {
  std::unique_lock lock(c.m);
  for (;;) {
    c.work.wait(lock, [&] { return c.stopping || !c.queue.empty(); });
    if (c.stopping) {
      c.workerRunning = false;
      if (!c.worker.joinable()) c.stopping = false;  // let go: the next Preload may start anew
      return;
    }
    std::string name = std::move(c.queue.front());
    c.queue.pop_front();
    c.making = name;
    const fs::path dir = DirOf(c), diskDir = c.diskDir;
    lock.unlock();
    Entry made = Make(name, dir, diskDir);
    lock.lock();
    c.making.clear();
    c.entries.insert_or_assign(std::move(name), std::move(made));
    c.done.notify_all();
  }
}

// Logs a failure once; the caller holds `lock`, which this releases.
AudioClip::Ptr Report(Entry& e, std::unique_lock<std::mutex>& lock) {
  if (!e.clip && !e.logged) {
    e.logged = true;
    const std::string error = e.error;
    lock.unlock();
    Log::Error(error);
    return nullptr;
  }
  return e.clip;
}

// The caller holds c.m.
void WakeWorker(Cache& c) {
  if (!c.workerRunning) {
    c.workerRunning = true;
    c.worker = std::thread([&c] { Work(c); });
  }
  c.work.notify_one();
}

// A recipe with a "music" block: a loop of seconds and megabytes, made when a source plays it.
// Unreadable or malformed text is not music here (its Load reports what is wrong).
bool MusicRecipe(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  return j.is_object() && j.contains("music");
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
    // Not made yet (or still queued, and then taken out of the queue): make it here.
    std::erase(c.queue, key);
    const fs::path dir = DirOf(c), diskDir = c.diskDir;
    lock.unlock();
    Entry made = Make(key, dir, diskDir);
    lock.lock();
    it = c.entries.insert_or_assign(key, std::move(made)).first;
  }
  return Report(it->second, lock);
}

AudioClip::Ptr AudioClip::LoadIfReady(std::string_view name, bool* pending) {
  Cache& c = TheCache();
  const std::string key(name);
  std::unique_lock lock(c.m);
  if (pending) *pending = false;
  auto it = c.entries.find(key);
  if (it != c.entries.end()) return Report(it->second, lock);
  const bool queued = Queued(c, key);
  if (c.making == key || (queued && !c.stopping)) {
    if (queued) {  // wanted now: next in line
      std::erase(c.queue, key);
      c.queue.push_front(key);
    }
    if (pending) *pending = true;
    return nullptr;
  }
  if (c.background && !c.stopping) {  // not asked for before: the background thread makes it next
    c.queue.push_front(key);
    WakeWorker(c);
    if (pending) *pending = true;
    return nullptr;
  }
  lock.unlock();
  return Load(name);  // no background thread: make it now
}

void AudioClip::Preload(std::vector<std::string> names) {
#ifdef __EMSCRIPTEN__
  return;  // no thread to make clips ahead in the browser build yet: each is made when first asked for
#endif
  Cache& c = TheCache();
  std::lock_guard lock(c.m);
  if (c.stopping) return;  // a worker let go at the end of a run is still finishing its clip
  c.background = true;
  for (std::string& n : names)
    if (!c.entries.count(n) && n != c.making && !Queued(c, n)) c.queue.push_back(std::move(n));
  if (c.queue.empty()) return;
  WakeWorker(c);
}

void AudioClip::PreloadAll() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(recipeDir(), ec))
    if (e.path().extension() == ".json" && !MusicRecipe(e.path())) names.push_back(e.path().stem().string());
  Preload(std::move(names));
}

void AudioClip::StopPreloading() {
  Cache& c = TheCache();
  std::unique_lock lock(c.m);
  c.background = false;  // from here a clip not made is made where it is asked for
  if (!c.worker.joinable()) return;
  c.stopping = true;
  c.queue.clear();
  const bool busy = !c.making.empty();
  std::thread worker = std::move(c.worker);
  lock.unlock();
  c.work.notify_all();
  // Between clips it ends at once: join it. In the middle of one, do not wait for the rest of
  // the synthesis: it finishes on its own (reading only constant tables and this cache, which is
  // never destroyed) or the process ends under it.
  if (busy) {
    worker.detach();
    return;
  }
  worker.join();
  lock.lock();
  c.stopping = false;
}

void AudioClip::WaitForPreload() {
  Cache& c = TheCache();
  std::unique_lock lock(c.m);
  c.done.wait(lock, [&] { return c.stopping || (c.queue.empty() && c.making.empty()); });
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
  std::erase(c.queue, name);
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

void AudioClip::SetRecipeDir(fs::path dir) {
  Cache& c = TheCache();
  std::lock_guard guard(c.m);
  c.dir = std::move(dir);
}

fs::path AudioClip::recipeDir() {
  Cache& c = TheCache();
  std::lock_guard guard(c.m);
  return DirOf(c);
}

void AudioClip::SetDiskCache(fs::path dir) {
  // What a synthesis cut short by the end of a run left behind is never read: clear it here.
  if (!dir.empty()) own_files::RemoveStaleParts(dir);
  Cache& c = TheCache();
  std::lock_guard guard(c.m);
  c.diskDir = std::move(dir);
  c.writeWarned = false;
}

fs::path AudioClip::DefaultDiskCache() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg == '/') return fs::path(xdg) / "ironshift" / "sounds";
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".cache" / "ironshift" / "sounds";
  return fs::temp_directory_path() / "ironshift-sounds";
}

int AudioClip::ForgetUnusedMusic() {
  Cache& c = TheCache();
  std::lock_guard lock(c.m);
  return int(std::erase_if(c.entries, [](const auto& kv) {
    const Ptr& clip = kv.second.clip;
    return clip && clip->madeToLoop() && clip.use_count() == 1;
  }));
}

bool AudioClip::IsMade(std::string_view name) {
  Cache& c = TheCache();
  std::lock_guard lock(c.m);
  const auto it = c.entries.find(std::string(name));
  return it != c.entries.end() && it->second.clip != nullptr;
}

void AudioClip::ClearCache() {
  Cache& c = TheCache();
  std::unique_lock lock(c.m);
  c.queue.clear();
  c.done.wait(lock, [&] { return c.making.empty(); });
  c.entries.clear();
}

}  // namespace iron
