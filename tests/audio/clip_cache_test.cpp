// Clips between runs and in the background: the disk cache keyed by the recipe's bytes, the
// never-waiting load a source's Play() uses, and the end of background work.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/data/scene_loader.h"

namespace iron {
namespace {

namespace fs = std::filesystem;

// A recipe folder and a disk cache folder of its own, forgotten afterwards.
struct Folders {
  fs::path recipes, kept;
  Folders() {
    char a[] = "/tmp/ironshift-recipes-XXXXXX";
    char b[] = "/tmp/ironshift-kept-XXXXXX";
    recipes = mkdtemp(a);
    kept = mkdtemp(b);
    AudioClip::StopPreloading();
    AudioClip::SetRecipeDir(recipes);
    AudioClip::SetDiskCache(kept);
    AudioClip::ClearCache();
  }
  ~Folders() {
    AudioClip::StopPreloading();
    AudioClip::SetRecipeDir({});
    AudioClip::SetDiskCache({});
    AudioClip::ClearCache();
    fs::remove_all(recipes);
    fs::remove_all(kept);
  }
  void Recipe(const std::string& name, const std::string& json) const {
    std::ofstream(recipes / (name + ".json")) << json;
  }
  void CopyShipped(const std::string& name) const {
    fs::copy_file(fs::path(ContentDir()) / "sounds" / (name + ".json"),
                  recipes / (name + ".json"));
  }
};

constexpr const char* kBeep = R"({"layers": [{"tone": "sine", "freq": 440, "duration": 0.05}]})";
constexpr const char* kBoop = R"({"layers": [{"tone": "sine", "freq": 220, "duration": 0.05}]})";

// Sample bytes start after the header: magic, version, key, rate, channels, loop, count.
constexpr std::streamoff kHeaderBytes = 4 + 4 + 8 + 4 + 4 + 4 + 8;

TEST(ClipDiskCache, AClipIsReadBackForTheSameRecipeBytesAndMadeAgainForOthers) {
  Folders f;
  f.Recipe("beep", kBeep);
  const AudioClip::Ptr made = AudioClip::Load("beep");
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(fs::exists(f.kept / "beep.pcm"));
  // Mark the kept samples: a load that reads the file gives the mark back.
  {
    std::fstream io(f.kept / "beep.pcm", std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(kHeaderBytes);
    const int16_t mark = 12345;
    io.write(reinterpret_cast<const char*>(&mark), 2);
  }
  AudioClip::ClearCache();
  const AudioClip::Ptr kept = AudioClip::Load("beep");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->samples()[0], 12345) << "read from the disk cache";
  EXPECT_EQ(kept->samples().size(), made->samples().size());
  // A changed recipe is synthesized again and replaces the kept file.
  f.Recipe("beep", kBoop);
  AudioClip::ClearCache();
  const AudioClip::Ptr remade = AudioClip::Load("beep");
  ASSERT_NE(remade, nullptr);
  EXPECT_NE(remade->samples()[0], 12345);
  AudioClip::ClearCache();
  EXPECT_EQ(AudioClip::Load("beep")->samples(), remade->samples());
}

TEST(ClipDiskCache, ADamagedKeptFileIsMadeAgainWithoutComplaint) {
  struct Case {
    const char* what;
    void (*damage)(const fs::path& file);
  };
  const Case cases[] = {
      {"empty", [](const fs::path& p) { std::ofstream(p, std::ios::trunc); }},
      {"cut short", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); }},
      {"longer than it says", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "xx"; }},
      {"another format", [](const fs::path& p) {
         std::fstream io(p, std::ios::in | std::ios::out | std::ios::binary);
         io.write("WAVE", 4);
       }},
      {"an absurd sample count", [](const fs::path& p) {
         std::fstream io(p, std::ios::in | std::ios::out | std::ios::binary);
         io.seekp(kHeaderBytes - 8);
         const uint64_t huge = ~uint64_t(0);
         io.write(reinterpret_cast<const char*>(&huge), 8);
       }},
  };
  Folders f;
  f.Recipe("beep", kBeep);
  const std::vector<int16_t> good = AudioClip::Load("beep")->samples();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage(f.kept / "beep.pcm");
    AudioClip::ClearCache();
    const AudioClip::Ptr clip = AudioClip::Load("beep");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->samples(), good);
    AudioClip::ClearCache();
    EXPECT_EQ(AudioClip::Load("beep")->samples(), good) << "the kept file was replaced";
  }
}

// The music of a scene is made in the background: Play() does not wait for it, the source counts
// as playing at time 0, and the music sounds from its start once it is made.
TEST(BackgroundSynthesis, PlayDoesNotWaitAndTheMusicStartsFromItsBeginningWhenMade) {
  Folders f;
  f.CopyShipped("gameplay_music");
  AudioClip::SetDiskCache({});  // synthesized now, not read back
  World world;
  AudioSettings silent;
  silent.output = AudioOutput::None;
  silent.preloadClips = false;
  AudioSystem audio(world, silent);
  GameObject* o = world.CreateObject("Music");
  auto* music = o->AddComponent<AudioSource>();
  music->playOnAwake = false;
  music->clip = "gameplay_music";
  music->loop = true;
  AudioClip::Preload({"gameplay_music"});
  music->Play();
  bool pending = false;
  const AudioClip::Ptr early = AudioClip::LoadIfReady("gameplay_music", &pending);
  EXPECT_TRUE(music->isPlaying());
  if (pending) {  // still being made (the usual case: a loop takes a tenth of a second or more)
    EXPECT_EQ(early, nullptr);
    EXPECT_EQ(music->time(), 0.0f);
  }
  for (int i = 0; i < 2000 && AudioClip::LoadIfReady("gameplay_music", &pending) == nullptr; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(pending);
  world.Frame(1 / 60.f);  // starts at 0
  world.Frame(1 / 60.f);
  // Waiting, its first frame starts it at 0; made in time for Play(), it ran both frames.
  EXPECT_NEAR(music->time(), early ? 2 / 60.f : 1 / 60.f, 1e-4f);
  EXPECT_TRUE(music->isPlaying());
}

// The system preloads the effects, not the music: a loop is made (in the background) only when a
// source plays it, and then plays; the music nobody plays is never made.
TEST(BackgroundSynthesis, OnlyTheMusicASourcePlaysIsMade) {
  Folders f;
  f.CopyShipped("gameplay_music");
  f.CopyShipped("menu_music");
  f.Recipe("beep", kBeep);
  World world;
  AudioSettings silent;
  silent.output = AudioOutput::None;
  silent.preloadClips = true;
  AudioSystem audio(world, silent);
  bool pending = false;
  for (int i = 0; i < 2000 && !AudioClip::IsMade("beep"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(AudioClip::IsMade("beep")) << "effects are preloaded";
  EXPECT_FALSE(AudioClip::IsMade("gameplay_music"));
  EXPECT_FALSE(AudioClip::IsMade("menu_music"));

  auto* music = world.CreateObject("Music")->AddComponent<AudioSource>();
  music->playOnAwake = false;
  music->clip = "gameplay_music";
  music->loop = true;
  music->Play();
  EXPECT_TRUE(music->isPlaying());
  EXPECT_EQ(AudioClip::LoadIfReady("gameplay_music", &pending), nullptr) << "Play() does not make it";
  EXPECT_TRUE(pending);
  for (int i = 0; i < 2000 && !AudioClip::IsMade("gameplay_music"); ++i) {
    world.Frame(1 / 60.f);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(AudioClip::IsMade("gameplay_music"));
  world.Frame(1 / 60.f);
  world.Frame(1 / 60.f);
  EXPECT_GT(music->time(), 0.0f) << "the music plays once made";
  EXPECT_TRUE(music->isPlaying());
  EXPECT_FALSE(AudioClip::IsMade("menu_music")) << "no source played it";
}

// After a scene change the last scene's music goes, from the cache and from the device, unless a
// source still holds it; played again, it is made again and sounds.
TEST(BackgroundSynthesis, MusicNobodyPlaysIsForgottenAndComesBackWhenPlayed) {
  Folders f;
  f.CopyShipped("menu_music");
  f.CopyShipped("gameplay_music");
  World world;
  AudioSettings loop;
  loop.output = AudioOutput::Loopback;
  loop.preloadClips = false;
  AudioSystem audio(world, loop);
  ASSERT_TRUE(audio.hasDevice());
  auto source = [&](const char* name, const char* clip) {
    auto* s = world.CreateObject(name)->AddComponent<AudioSource>();
    s->playOnAwake = false;
    s->clip = clip;
    s->loop = true;
    s->Play();
    return s;
  };
  AudioSource* menu = source("Menu", "menu_music");
  AudioSource* level = source("Level", "gameplay_music");
  for (int i = 0; i < 3; ++i) world.Frame(1 / 60.f);
  ASSERT_EQ(audio.voicesInUse(), 2);
  EXPECT_EQ(AudioClip::ForgetUnusedMusic(), 0) << "both are playing";
  EXPECT_EQ(audio.ReleaseUnusedBuffers(), 0);

  // The menu's source turns to the level's music, as the persistent audio manager does.
  menu->clip = "gameplay_music";
  menu->Play();
  world.Frame(1 / 60.f);
  EXPECT_EQ(AudioClip::ForgetUnusedMusic(), 1);
  EXPECT_FALSE(AudioClip::IsMade("menu_music"));
  EXPECT_TRUE(AudioClip::IsMade("gameplay_music"));
  EXPECT_EQ(audio.ReleaseUnusedBuffers(), 1) << "the device lets go of its copy";

  level->clip = "menu_music";
  level->Play();
  for (int i = 0; i < 3; ++i) world.Frame(1 / 60.f);
  EXPECT_TRUE(AudioClip::IsMade("menu_music"));
  EXPECT_TRUE(level->isPlaying());
  EXPECT_EQ(audio.voicesInUse(), 2);
}

TEST(BackgroundSynthesis, StoppingDropsTheQueueAndPreloadWorksAgainAfter) {
  Folders f;
  f.Recipe("beep", kBeep);
  f.Recipe("boop", kBoop);
  AudioClip::Preload({"beep", "boop"});
  AudioClip::StopPreloading();
  bool pending = true;
  // Whatever was not made is made on demand, at once.
  EXPECT_NE(AudioClip::LoadIfReady("boop", &pending), nullptr);
  EXPECT_FALSE(pending);
  AudioClip::ClearCache();
  AudioClip::Preload({"beep"});
  for (int i = 0; i < 2000 && AudioClip::LoadIfReady("beep", &pending) == nullptr; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(pending);
  EXPECT_NE(AudioClip::Load("beep"), nullptr);
}

}  // namespace
}  // namespace iron
