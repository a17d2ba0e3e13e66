// Sources heard through OpenAL Soft's loopback device: each frame renders exactly the frame's
// length of sound, so a test hears in a few milliseconds what a player would in seconds.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/core/commands.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"

namespace iron {
namespace {

constexpr int kRate = 48000;
constexpr float kFrame = 1.0f / 60.0f;

// A sine clip registered under `name`: amplitude 0.25, so nothing in the mix ever clips.
void MakeTone(const std::string& name, float hz, float seconds) {
  std::vector<int16_t> s(size_t(seconds * kRate));
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = int16_t(0.25f * 32767.0f * std::sin(2.0f * std::numbers::pi_v<float> * hz * i / kRate));
  AudioClip::Register(name, kRate, 1, std::move(s));
}

double Rms(const std::vector<float>& stereo) {
  double sum = 0;
  for (float v : stereo) sum += double(v) * v;
  return stereo.empty() ? 0.0 : std::sqrt(sum / stereo.size());
}

// Strength of `hz` in the left+right sum (Goertzel), normalised so a full-scale sine gives ~1.
double ToneLevel(const std::vector<float>& stereo, float hz) {
  const size_t n = stereo.size() / 2;
  const double w = 2.0 * std::numbers::pi * hz / kRate, c = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s0 = 0.5 * (stereo[2 * i] + stereo[2 * i + 1]) + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) * 2.0 / n;
}

// A world with a main camera at the origin looking down +Z, one source, and a loopback device.
struct Stage {
  World world;
  AudioSystem audio{world, AudioSettings{AudioOutput::Loopback, kRate, 64, false}};
  GameObject* camera = world.CreateObject("Main Camera");
  GameObject* speaker = world.CreateObject("Speaker");
  AudioSource* source = nullptr;

  Stage() {
    camera->SetTag("MainCamera");
    source = speaker->AddComponent<AudioSource>();
    source->playOnAwake = false;
    MakeTone("tone440", 440, 1.0f);
    MakeTone("tone660", 660, 0.3f);
    MakeTone("tone880", 880, 1.0f);
    source->clip = "tone440";
  }
  void Run(float seconds) {
    for (int i = 0, n = int(std::lround(seconds / kFrame)); i < n; ++i) world.Frame(kFrame);
  }
  // Renders `seconds` and returns what was heard.
  std::vector<float> Listen(float seconds) {
    audio.TakeCapture();
    audio.SetCapture(true);
    Run(seconds);
    audio.SetCapture(false);
    return audio.TakeCapture();
  }
};

TEST(AudioSource, LinearRollOffHalvesTheLevelHalfwayToMaxDistance) {
  auto levelAt = [](float distance) {
    Stage s;
    s.source->spatialBlend = 1;
    s.source->rolloffMode = RolloffMode::Linear;
    s.source->minDistance = 0;
    s.source->maxDistance = 10;
    s.source->loop = true;
    s.speaker->transform().SetPosition({0, 0, distance});
    s.source->Play();
    s.Run(0.1f);  // past the device's start-up ramp
    return Rms(s.Listen(0.5f));
  };
  const double nearLevel = levelAt(0), farLevel = levelAt(5);
  ASSERT_TRUE(Stage().audio.hasDevice());
  ASSERT_GT(nearLevel, 0.05);
  EXPECT_NEAR(farLevel / nearLevel, 0.5, 0.02);
}

TEST(AudioSource, DistanceGainFollowsTheRollOffLaws) {
  World w;
  AudioSource* s = w.CreateObject("S")->AddComponent<AudioSource>();
  s->minDistance = 1;
  s->maxDistance = 10;
  s->rolloffMode = RolloffMode::Linear;
  struct Case {
    RolloffMode mode;
    float distance, gain;
  };
  const Case cases[] = {
      {RolloffMode::Linear, 0.5f, 1.0f},       {RolloffMode::Linear, 5.5f, 0.5f},
      {RolloffMode::Linear, 10.0f, 0.0f},      {RolloffMode::Linear, 30.0f, 0.0f},
      {RolloffMode::Logarithmic, 1.0f, 1.0f},  {RolloffMode::Logarithmic, 4.0f, 0.25f},
      {RolloffMode::Logarithmic, 40.0f, 0.1f},  // held at its value at maxDistance
  };
  for (const Case& c : cases) {
    s->rolloffMode = c.mode;
    EXPECT_NEAR(s->DistanceGain(c.distance), c.gain, 1e-5) << "at " << c.distance << " m";
  }
}

TEST(AudioSource, PlayRestartsTheClipFromItsBeginning) {
  Stage s;
  MakeTone("half", 440, 0.5f);
  s.source->clip = "half";
  s.source->Play();
  s.Run(0.3f);
  EXPECT_NEAR(s.source->time(), 0.3f, 0.02f);
  s.source->Play();
  EXPECT_EQ(s.source->time(), 0.0f);
  s.Run(0.3f);  // 0.6 s after the first Play: the first would have ended
  EXPECT_TRUE(s.source->isPlaying());
  EXPECT_GT(Rms(s.Listen(0.1f)), 0.05);  // 0.3 .. 0.4 s into the restarted clip: still heard
  s.Run(0.15f);
  EXPECT_FALSE(s.source->isPlaying());
  EXPECT_LT(Rms(s.Listen(0.1f)), 1e-4);
}

TEST(AudioSource, OneShotsSoundOnTopOfTheClipAndOfEachOther) {
  Stage s;
  s.source->loop = true;
  s.source->Play();
  s.source->PlayOneShot("tone660");
  s.Run(0.05f);
  s.source->PlayOneShot("tone880");
  s.source->PlayOneShot("tone880", 0.5f);
  EXPECT_EQ(s.source->oneShotCount(), 3);
  const auto all = s.Listen(0.1f);
  EXPECT_GT(ToneLevel(all, 440), 0.05);
  EXPECT_GT(ToneLevel(all, 660), 0.05);
  // Both 880 Hz shots are heard: together they are 1.5 times one of them alone.
  EXPECT_NEAR(ToneLevel(all, 880) / ToneLevel(all, 440), 1.5, 0.1);
  s.Run(0.3f);  // the 0.3 s one-shot is over
  const auto later = s.Listen(0.1f);
  EXPECT_LT(ToneLevel(later, 660), 0.005);
  EXPECT_GT(ToneLevel(later, 440), 0.05);
  EXPECT_EQ(s.source->oneShotCount(), 2);
}

TEST(AudioSource, MuteSilencesWithoutStopping) {
  Stage s;
  s.source->loop = true;
  s.source->Play();
  s.source->PlayOneShot("tone880");
  s.Run(0.1f);
  s.source->mute = true;
  s.Run(0.05f);
  EXPECT_LT(Rms(s.Listen(0.2f)), 1e-4);
  EXPECT_TRUE(s.source->isPlaying());
  s.source->mute = false;
  s.Run(0.05f);
  EXPECT_GT(Rms(s.Listen(0.1f)), 0.05);
}

TEST(AudioSource, VolumeScalesTheLevel) {
  Stage s;
  s.source->loop = true;
  s.source->Play();
  s.Run(0.1f);
  const double full = Rms(s.Listen(0.3f));
  s.source->volume = 0.5f;
  s.Run(0.05f);
  const double half = Rms(s.Listen(0.3f));
  s.source->volume = 0.0f;
  s.Run(0.05f);
  const double none = Rms(s.Listen(0.1f));
  EXPECT_NEAR(half / full, 0.5, 0.02);
  EXPECT_LT(none, 1e-4);
}

TEST(AudioSource, StopEndsTheClipAndTheOneShots) {
  Stage s;
  s.source->Play();
  s.source->PlayOneShot("tone880");
  s.Run(0.05f);
  s.source->Stop();
  EXPECT_FALSE(s.source->isPlaying());
  s.Run(0.05f);
  EXPECT_LT(Rms(s.Listen(0.1f)), 1e-4);
  EXPECT_EQ(s.audio.voicesInUse(), 0);
}

TEST(AudioSource, ChangingTheClipStopsIt) {
  Stage s;
  s.source->loop = true;
  s.source->Play();
  s.Run(0.05f);
  s.source->clip = "tone880";
  s.Run(kFrame);
  EXPECT_FALSE(s.source->isPlaying());
  s.source->Play();
  EXPECT_GT(ToneLevel(s.Listen(0.1f), 880), 0.05);
}

TEST(AudioSource, PlayOnAwakePlaysWhenTheObjectBecomesActiveAndStopsWhenItGoes) {
  Stage s;
  GameObject* o = s.world.CreateObject("Jingle");
  o->SetActive(false);
  auto* src = o->AddComponent<AudioSource>();
  src->clip = "tone440";
  EXPECT_FALSE(src->isPlaying());
  o->SetActive(true);
  EXPECT_TRUE(src->isPlaying());
  o->SetActive(false);
  EXPECT_FALSE(src->isPlaying());
}

TEST(AudioSystem, KeepsPlaybackStateWithNoDevice) {
  World w;
  AudioSystem audio(w, AudioSettings{AudioOutput::None, 48000, 64, false});
  EXPECT_FALSE(audio.hasDevice());
  MakeTone("blip", 440, 0.25f);
  GameObject* o = w.CreateObject("S");
  o->SetActive(false);
  auto* src = o->AddComponent<AudioSource>();
  src->clip = "blip";
  o->SetActive(true);
  EXPECT_TRUE(src->isPlaying());  // played on awake
  src->PlayOneShot("blip");
  for (int i = 0; i < 14; ++i) w.Frame(kFrame);  // 0.233 s
  EXPECT_TRUE(src->isPlaying());
  EXPECT_EQ(src->oneShotCount(), 1);
  for (int i = 0; i < 2; ++i) w.Frame(kFrame);  // 0.267 s
  EXPECT_FALSE(src->isPlaying());
  EXPECT_EQ(src->oneShotCount(), 0);
}

// Start-up opens the sound device on a thread of its own while the window opens: the next system
// with device output plays through it, and a loopback system made in between leaves it waiting.
TEST(AudioSystem, ADevicePreparedOnAnotherThreadIsTheOneTheNextSystemPlaysThrough) {
  std::thread([] { AudioSystem::PrepareDevice(); }).join();
  MakeTone("prepared", 440, 0.5f);
  World w;
  {
    AudioSystem loopback(w, AudioSettings{AudioOutput::Loopback, kRate, 64, false});
    EXPECT_EQ(loopback.deviceName(), "Loopback");
  }
  AudioSystem audio(w, AudioSettings{AudioOutput::Device, kRate, 64, false});
  ASSERT_TRUE(audio.hasDevice());  // the tests run on OpenAL Soft's null output
  GameObject* o = w.CreateObject("S");
  auto* src = o->AddComponent<AudioSource>();
  src->playOnAwake = false;
  src->clip = "prepared";
  src->Play();
  w.Frame(kFrame);
  EXPECT_EQ(audio.voicesInUse(), 1);  // a source was made in the taken-over context
}

TEST(AudioSystem, ThePitchSetsThePlaybackRate) {
  World w;
  AudioSystem audio(w, AudioSettings{AudioOutput::None, 48000, 64, false});
  MakeTone("blip", 440, 0.5f);
  auto* src = w.CreateObject("S")->AddComponent<AudioSource>();
  src->clip = "blip";
  src->pitch = 2;
  src->Play();
  for (int i = 0; i < 12; ++i) w.Frame(kFrame);  // 0.2 s of time, 0.4 s of clip
  EXPECT_NEAR(src->time(), 0.4f, 1e-3f);
  for (int i = 0; i < 4; ++i) w.Frame(kFrame);
  EXPECT_FALSE(src->isPlaying());
}

TEST(AudioSystem, TheListenerSitsOnTheMainCameraOrOnAnAudioListener) {
  World w;
  AudioSystem audio(w, AudioSettings{AudioOutput::None, 48000, 64, false});
  GameObject* cam = w.CreateObject("Cam");
  cam->SetTag("MainCamera");
  cam->transform().SetPosition({3, 1, -2});
  w.Frame(kFrame);
  EXPECT_EQ(audio.listenerObject(), cam);
  EXPECT_EQ(audio.listenerPosition(), glm::vec3(3, 1, -2));
  GameObject* ears = w.CreateObject("Ears");
  ears->transform().SetPosition({-4, 0, 0});
  ears->AddComponent<AudioListener>();
  w.Frame(kFrame);
  EXPECT_EQ(audio.listenerObject(), ears);
  EXPECT_EQ(audio.listenerPosition(), glm::vec3(-4, 0, 0));
}

TEST(AudioSystem, TheScenarioCheckSeesWhetherASourcePlays) {
  World w;
  AudioSystem audio(w, AudioSettings{AudioOutput::None, 48000, 64, false});
  MakeTone("blip", 440, 0.25f);
  auto* src = w.CreateObject("Radio")->AddComponent<AudioSource>();
  src->clip = "blip";
  src->Play();
  const CommandFn* check = Commands::FindCheck("playing");
  ASSERT_NE(check, nullptr);
  CommandContext ctx{w, {"Radio", "true"}, nullptr, {}, {}, {}};
  EXPECT_EQ((*check)(ctx), CommandResult::Ok);
  src->Stop();
  EXPECT_EQ((*check)(ctx), CommandResult::CheckFailed);
  EXPECT_EQ(ctx.actual, "false");
  ctx.args = {"Nobody", "true"};
  EXPECT_EQ((*check)(ctx), CommandResult::ScriptError);
}

TEST(AudioSystem, AnApproachingSourceSoundsHigher) {
  auto heardPitch = [](float speed) {
    Stage s;
    s.source->spatialBlend = 1;
    s.source->minDistance = 500;  // full volume all the way: only the pitch changes
    s.source->maxDistance = 1000;
    s.source->loop = true;
    s.speaker->transform().SetPosition({0, 0, 300});
    s.source->Play();
    std::vector<float> heard;
    s.audio.SetCapture(true);
    for (int i = 0; i < 30; ++i) {
      s.speaker->transform().Translate({0, 0, -speed * kFrame});
      s.world.Frame(kFrame);
    }
    heard = s.audio.TakeCapture();
    heard.erase(heard.begin(), heard.begin() + 2 * kRate / 10);  // let the pitch settle
    return ToneLevel(heard, 440 * 343.3f / (343.3f - speed)) / ToneLevel(heard, 440);
  };
  EXPECT_GT(heardPitch(30), 3.0);  // the shifted tone dominates the unshifted one
}

}  // namespace
}  // namespace iron
