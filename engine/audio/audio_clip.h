// engine/audio/audio_clip.h — a sound: 16-bit samples, mono or stereo, made once and shared.
//
// Clips are loaded by name: "pickup" is synthesized from content/sounds/pickup.json (the recipe
// format is in docs/audio.md) the first time it is asked for, then cached for the whole run. A
// name with no recipe, or a malformed recipe, gives null and one Log::Error naming the file and
// the field; asking again gives null without another message.
//
// Synthesis costs a few milliseconds per effect and 0.1-0.3 s per music loop, so AudioSystem
// starts PreloadAll() when it opens: the effects are made one by one on a background thread. A
// music loop (a recipe with a "music" block: megabytes each) is made only when a source plays it,
// so a level never holds the menu's music. A Load() of the clip being made waits for it, a Load()
// of one still queued makes it at once, and LoadIfReady() never waits (a source's Play() uses it:
// music starts when it is made). With a disk cache set (SetDiskCache; the program uses DefaultDiskCache()), a clip once
// synthesized is read back from there as long as its recipe file has the same bytes.
// StopPreloading() ends the background work at exit without waiting for a clip half made.
// Call from the main thread; the cache is shared with the preloader under a lock.
// Depends on engine/core (log) and engine/data (where content/ is). No OpenAL here: AudioSystem
// makes the device buffers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace iron {

class AudioClip {
 public:
  using Ptr = std::shared_ptr<const AudioClip>;

  // The cached clip `name`, synthesized from its recipe on first use. Null when it cannot be made.
  static Ptr Load(std::string_view name);
  // Makes a clip from samples (interleaved, frames * channels) and keeps it under `name`, so that
  // sources can name it. Replaces a cached clip of the same name (playing voices keep the old one).
  static Ptr Register(std::string name, int sampleRate, int channels, std::vector<int16_t> samples);
  // Starts making these clips (PreloadAll: every recipe of recipeDir() but the music loops) on a
  // background thread. Returns at once. Until StopPreloading(), LoadIfReady() hands that thread
  // any clip not made yet.
  static void Preload(std::vector<std::string> names);
  static void PreloadAll();
  // The cached clip if it is made; else, while the background thread runs (Preload() to
  // StopPreloading()), null with *pending = true and the clip next in its line; else as Load().
  // Never waits for synthesis.
  static Ptr LoadIfReady(std::string_view name, bool* pending);
  // Ends the background work: the queue is dropped; the thread is joined when it is between
  // clips, and let go to finish alone when it is in the middle of one (it then touches nothing
  // that static destruction removes). Preload() works again afterwards.
  static void StopPreloading();
  // Waits until the background thread has made every clip queued for it (benchmarks: so that no
  // synthesis lands in a timed stretch). Returns at once when nothing is queued.
  static void WaitForPreload();
  // Where synthesized clips are kept between runs (NAME.pcm, keyed by the recipe's bytes, 0600 in
  // a 0700 folder); empty (the default): nowhere. A damaged or outdated file, or anything but a
  // plain file (a pipe, a link, a folder), is never read and is made again and replaced. A folder
  // that cannot be written gives one warning. Parts left by a run that ended in the middle of a
  // write are removed here.
  static void SetDiskCache(std::filesystem::path dir);
  // $XDG_CACHE_HOME/ironshift/sounds, else ~/.cache/ironshift/sounds.
  static std::filesystem::path DefaultDiskCache();
  // Synthesizes recipe text; on failure null and `error` = "FILE: FIELD: what".
  static Ptr FromRecipe(std::string name, std::string_view json, std::string_view fileName,
                        std::string* error);
  // Where recipes are read from: the folder given here, else sounds/ of the content folder
  // (engine/data's ContentDir()).
  static void SetRecipeDir(std::filesystem::path dir);
  static std::filesystem::path recipeDir();
  // Forgets the cached music loops that nothing else holds (no source plays them): megabytes
  // each, made again (read back from the disk cache) when a source plays them again. Returns
  // how many were forgotten. Effects stay cached.
  static int ForgetUnusedMusic();
  // True when `name` is made and cached (a failure is not).
  static bool IsMade(std::string_view name);
  // Forgets every cached clip and failure (tests; after editing recipes). Waits for a preload.
  static void ClearCache();

  const std::string& name() const { return name_; }
  int sampleRate() const { return sampleRate_; }  // [Hz]
  int channels() const { return channels_; }      // 1 or 2
  int frames() const { return int(samples_.size() / size_t(channels_)); }
  float length() const { return float(frames()) / float(sampleRate_); }  // [s]
  bool madeToLoop() const { return loop_; }  // a music recipe: its end joins its start
  const std::vector<int16_t>& samples() const { return samples_; }
  // Unique for the run; the audio system keys its device buffers by it.
  uint64_t id() const { return id_; }

  AudioClip(std::string name, int sampleRate, int channels, bool loop,
            std::vector<int16_t> samples);

 private:
  std::string name_;
  int sampleRate_;
  int channels_;
  bool loop_;
  std::vector<int16_t> samples_;
  uint64_t id_;
};

}  // namespace iron
