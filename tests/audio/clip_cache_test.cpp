// Clips between runs and in the background: the disk cache keyed by the recipe's bytes, the
// never-waiting load a source's Play() uses, and the end of background work.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/core/log.h"
#include "engine/data/scene_loader.h"
#include "tests/core/pipe_watch.h"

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

void WriteRate(const fs::path& p, int32_t rate) {
  std::fstream io(p, std::ios::in | std::ios::out | std::ios::binary);
  io.seekp(4 + 4 + 8);
  io.write(reinterpret_cast<const char*>(&rate), 4);
}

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
      // Synthesis writes 8 to 96 kHz; any other rate is a damaged header, not a sound to play.
      {"a rate below what synthesis makes", [](const fs::path& p) { WriteRate(p, 1000); }},
      {"a rate above what synthesis makes", [](const fs::path& p) { WriteRate(p, 192000); }},
  };
  Folders f;
  f.Recipe("beep", kBeep);
  const AudioClip::Ptr first = AudioClip::Load("beep");
  const std::vector<int16_t> good = first->samples();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage(f.kept / "beep.pcm");
    AudioClip::ClearCache();
    const AudioClip::Ptr clip = AudioClip::Load("beep");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->samples(), good);
    EXPECT_EQ(clip->sampleRate(), first->sampleRate());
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

// Whatever sits where a kept clip should be, a pipe, a link or a folder, is never opened for
// reading: the clip is made from its recipe at once and the place is taken by a plain file (or,
// where that cannot be, the cache says so once).
TEST(ClipDiskCache, AKeptClipThatIsNotAPlainFileIsNeverReadAndIsMadeAgain) {
  Folders f;
  f.Recipe("beep", kBeep);
  const std::vector<int16_t> good = AudioClip::Load("beep")->samples();
  const fs::path kept = f.kept / "beep.pcm";
  // A link to a kept clip of the same recipe with marked samples: following it would play them.
  const fs::path elsewhere = f.recipes / "elsewhere.pcm";
  fs::copy_file(kept, elsewhere);
  WriteRate(elsewhere, 44100);
  {
    std::fstream io(elsewhere, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(kHeaderBytes);
    const int16_t mark = 12345;
    io.write(reinterpret_cast<const char*>(&mark), 2);
  }

  struct Case {
    const char* what;
    bool (*put)(const fs::path& at, const fs::path& elsewhere);
    bool replaced;  // a plain file takes its place
  };
  const Case cases[] = {
      {"a named pipe", [](const fs::path& at, const fs::path&) { return test::MakePipe(at); }, true},
      {"a link", [](const fs::path& at, const fs::path& to) {
         fs::remove(at);
         fs::create_symlink(to, at);
         return true;
       }, true},
      {"a folder", [](const fs::path& at, const fs::path&) {
         fs::remove(at);
         return fs::create_directory(at);
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.put(kept, elsewhere));
    AudioClip::ClearCache();
    AudioClip::SetDiskCache(f.kept);  // a new start: the cache may warn again
    LogCapture log;
    AudioClip::Ptr clip;
    EXPECT_FALSE(test::WaitedOnPipe(kept, [&] { clip = AudioClip::Load("beep"); }));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->samples(), good);
    EXPECT_EQ(fs::is_regular_file(fs::symlink_status(kept)), c.replaced);
    EXPECT_EQ(log.Count("sound cache: "), c.replaced ? 0 : 1);
    std::error_code ec;
    fs::remove_all(kept, ec);
  }
}

// A cache that cannot be written (a file where its folder should be, a folder where a clip
// should be) still gives every clip, and says so in one warning, not one per clip.
TEST(ClipDiskCache, ACacheThatCannotBeWrittenWarnsOnce) {
  Folders f;
  f.Recipe("beep", kBeep);
  f.Recipe("boop", kBoop);
  struct Case {
    const char* what;
    fs::path (*cache)(const fs::path& kept);
  };
  const Case cases[] = {
      {"a file where the folder should be", [](const fs::path& kept) {
         std::ofstream(kept / "sounds") << "not a folder";
         return kept / "sounds" / "more";
       }},
      {"a folder where each clip should be", [](const fs::path& kept) {
         fs::create_directories(kept / "taken" / "beep.pcm");
         fs::create_directories(kept / "taken" / "boop.pcm");
         return kept / "taken";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioClip::SetDiskCache(c.cache(f.kept));
    AudioClip::ClearCache();
    LogCapture log;
    EXPECT_NE(AudioClip::Load("beep"), nullptr);
    EXPECT_NE(AudioClip::Load("boop"), nullptr);
    EXPECT_EQ(log.Count("sound cache: "), 1);
  }
}

// Clips whose writing was cut short leave parts that nothing reads: those of an ended process go
// at start; one that a running game is writing stays.
TEST(ClipDiskCache, PartsLeftByAnEndedRunAreClearedAtStart) {
  Folders f;
  const fs::path ended = f.kept / "beep.pcm.2147483646.part";  // no such process
  const fs::path endedNewer = f.kept / "boop.pcm.2147483646-3.part";
  const fs::path running = f.kept / ("beep.pcm." + std::to_string(::getpid()) + "-0.part");
  for (const fs::path& p : {ended, endedNewer, running}) std::ofstream(p) << "half a clip";
  AudioClip::SetDiskCache(f.kept);
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_FALSE(fs::exists(endedNewer));
  EXPECT_TRUE(fs::exists(running));
}

// Kept clips are the player's own: 0600 files in a 0700 folder, whatever the umask.
TEST(ClipDiskCache, KeptClipsAreThePlayersOwn) {
  Folders f;
  f.Recipe("beep", kBeep);
  const fs::path cache = f.kept / "made" / "sounds";
  AudioClip::SetDiskCache(cache);
  const mode_t umask = ::umask(022);
  ASSERT_NE(AudioClip::Load("beep"), nullptr);
  ::umask(umask);
  auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  EXPECT_EQ(mode(cache / "beep.pcm"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode(cache), fs::perms::owner_all);
  EXPECT_EQ(mode(f.kept / "made"), fs::perms::owner_all);
}

}  // namespace
}  // namespace iron
