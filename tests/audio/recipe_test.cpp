// Sound recipes: every file of content/sounds makes a sound, music loops without a seam, and a
// malformed recipe is an error that names the file and the field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/audio/audio_clip.h"
#include "engine/audio/sound_recipe.h"
#include "engine/core/log.h"

namespace iron {
namespace {

namespace fs = std::filesystem;

// `s` n times, joined by `separator`.
std::string Repeat(const std::string& s, int n, const char* separator = "") {
  // The separator goes in front of every item but the first, so Repeat("a", 3, ", ") gives "a, a,
  // a" with nothing trailing, as JSON lists need. With n at 0 the result is empty.
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? separator : "") + s;
  return out;
}

// The JSON goes straight to SynthesizeRecipe as text, with no clip cache between, and the path is
// passed along only to be checked as the start of the error.
TEST(SoundRecipe, AMalformedRecipeNamesTheFileAndTheField) {
  // These are a layer's fields without its braces, so a case can append one more field and be
  // wrong in that field alone.
  const std::string tone = R"("tone": "sine", "freq": 440, "duration": 0.1)";
  // This fragment ends in a comma and has no outer braces: a case puts "{" before it and "tracks"
  // after it. It offers one pitched instrument, bass, and one hit instrument, kick, because their
  // patterns take different steps.
  const std::string music = R"("music": {"tempo": 120}, "instruments": {"bass": {"voice":
      {"oscillators": [{"wave": "saw"}]}}, "kick": {"hit": [{"noise": "white", "duration": 0.1}]}},)";
  // `message` is a fragment to be found inside the error, so a case may leave out the part it does
  // not care about.
  struct Case {
    std::string json, message;
  };
  // The limit cases stay inside the other limits, so that the intended check is the one that
  // answers. At tempo 20 a beat lasts 3 s, so 256 bars of 4 beats make the 3072 s refused. The
  // note-count case lasts 18 * 16 * 0.2 = 57.6 s and the last case 10 * 4 * 1.5 = 60 s, both
  // within the 60 allowed. Nine notes at once are four single ones plus the five of C3:m9. The
  // oscillator case gives "instruments" twice and expects the second to count.
  const Case cases[] = {
      {"{ \"layers\": [ ", "line 1: not valid JSON"},
      {"[1, 2]", "(top): expected an object"},
      {R"({"layers": []})", "layers: needs at least one layer"},
      {R"({"layers": [{"tone": "sine", "freq": 440}]})", "layers[0].duration: missing"},
      {R"({"layers": [{"tone": "sine", "frq": 440, "duration": 0.1}]})",
       "layers[0].frq: unknown field"},
      {R"({"layers": [{"tone": "organ", "freq": 440, "duration": 0.1}]})",
       "layers[0].tone: expected one of \"sine\", \"square\", \"saw\", \"triangle\""},
      {R"({"layers": [{)" + tone + R"(}, {)" + tone + R"(, "envelope": {"attack": -1}}]})",
       "layers[1].envelope.attack: expected a number in [0, 10], got -1"},
      {R"({"layers": [{)" + tone + R"(, "filter": {"cutoff": 500}}]})",
       "layers[0].filter.type: missing"},
      {R"({"layers": [{)" + tone + R"(, "noise": "pink"}]})",
       "layers[0]: give exactly one of \"tone\" or \"noise\""},
      {"{" + music + R"("tracks": [{"instrument": "bass", "pattern": ["A2 . ."]}]})",
       "tracks[0].pattern[0]: 3 steps, expected 16"},
      {"{" + music +
           R"("tracks": [{"instrument": "bass", "pattern": ["H2 . . . . . . . . . . . . . . ."]}]})",
       "tracks[0].pattern[0] step 1: 'H2' is not a note"},
      {"{" + music +
           R"("tracks": [{"instrument": "kick", "pattern": [". A2 . . . . . . . . . . . . . ."]}]})",
       "tracks[0].pattern[0] step 2: 'A2': a hit instrument takes x"},
      {"{" + music + R"("tracks": [{"instrument": "flute", "pattern": ["x"]}]})",
       "tracks[0].instrument: no instrument named 'flute'"},
      {"{" + music +
           R"("tracks": [{"instrument": "bass", "pattern": ["A2:blue . . . . . . . . . . . . . . ."]}]})",
       "tracks[0].pattern[0] step 1: 'blue' is not a chord quality"},
      // Out of range, too deep, too big: each a clear error, before any synthesis starts.
      {R"({"layers": [{"tone": "sine", "freq": 440, "duration": 1e999}]})",
       "line 1: not valid JSON: number overflow"},
      {R"({"layers": [{"tone": "sine", "freq": 440, "duration": 0.1, "partials": [[1, 1e300]]}]})",
       "layers[0].partials[0]: expected [ratio in (0, 64], gain in [-8, 8]]"},
      {R"({"layers": )" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "line 1: nested deeper than 64 levels"},
      {R"({"layers": [)" + Repeat("{" + tone + "}", 33, ", ") + "]}", "layers: 33 layers; at most 32"},
      {R"({"layers": [{)" + tone + R"(, "partials": [)" + Repeat("[1, 1]", 33, ", ") + "]}]}",
       "layers[0].partials: expected a list of 1 to 32"},
      {"{" + music + R"("tracks": [{"instrument": "bass", "pattern": [")" + Repeat("A2 ", 16) +
           R"("]}], "instruments": {"bass": {"voice": {"oscillators": [)" + Repeat(R"({"wave": "saw"})", 9, ", ") +
           "]}}}}",
       "oscillators: 9 oscillators; at most 8"},
      {"{" + music + R"("tracks": [{"instrument": "bass", "pattern": [")" + Repeat("C2+E2+G2+B2+C3:m9 ", 16) + R"("]}]})",
       "tracks[0].pattern[0] step 1: 9 notes at once; at most 8"},
      // 160,000 steps: 10,000 bars of one track; the pattern alone is refused.
      {"{" + music + R"("tracks": [{"instrument": "kick", "pattern": [)" +
           Repeat(R"("x . . . . . . . . . . . . . . .")", 10000, ", ") + "]}]}",
       "tracks[0].pattern: 10000 bars; at most 256"},
      // 256 bars at the slowest tempo is a loop of 51 minutes.
      {R"({"music": {"tempo": 20, "bars": 256}, "instruments": {"kick": {"hit": [{"noise": "white",
          "duration": 0.1}]}}, "tracks": [{"instrument": "kick", "pattern": ["x . . . . . . . . . . . . . . ."]}]})",
       "music: the loop lasts 3072 s; at most 60"},
      {R"({"music": {"tempo": 300, "bars": 18, "stepsPerBeat": 8, "beatsPerBar": 16}, "instruments": {"pad":
          {"voice": {"oscillators": [)" + Repeat(R"({"wave": "saw"}, )", 7) + R"({"wave": "saw"}]}}}, "tracks": [)" +
           Repeat(R"({"instrument": "pad", "pattern": [")" + Repeat("C3:m9 ", 128) + R"("]}, )", 31) +
           R"({"instrument": "pad", "pattern": [")" + Repeat("C3:m9 ", 128) + R"("]}]})",
       "notes in the loop"},
      {R"({"music": {"tempo": 40, "bars": 10}, "instruments": {"pad":
          {"voice": {"oscillators": [)" + Repeat(R"({"wave": "saw"}, )", 7) + R"({"wave": "saw"}]}}}, "tracks": [)" +
           Repeat(R"({"instrument": "pad", "pattern": ["C3:m9 - - - - - - - - - - - - - - -"]}, )", 31) +
           R"({"instrument": "pad", "pattern": ["C3:m9 - - - - - - - - - - - - - - -"]}]})",
       "(top): too much to synthesize"},
  };
  for (const Case& c : cases) {
    // Both are fresh for each case, so an error left by the previous one cannot satisfy the checks
    // below.
    SoundData out;
    std::string error;
    EXPECT_FALSE(SynthesizeRecipe(c.json, "content/sounds/bad.json", out, error)) << c.json;
    // rfind from position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(error.rfind("content/sounds/bad.json: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos)
        << "got: " << error << "\nwanted: " << c.message;
  }
}

// A failure has to be remembered like a clip: the second Load gives null again but adds no second
// message.
TEST(SoundRecipe, LoadingAMalformedRecipeLogsOnceAndGivesNoClip) {
  const fs::path dir = fs::temp_directory_path() / "ironshift_recipe_test";
  fs::create_directories(dir);
  std::ofstream(dir / "broken.json")
      << R"({"layers": [{"tone": "sine", "freq": -3, "duration": 1}]})";
  // The folder is switched before the cache is cleared, so whatever is loaded next comes from the
  // new folder and not from a result kept under the same name.
  AudioClip::SetRecipeDir(dir);
  AudioClip::ClearCache();
  // The capture must exist before the first Load, the one expected to log.
  LogCapture log;
  EXPECT_EQ(AudioClip::Load("broken"), nullptr);
  EXPECT_EQ(AudioClip::Load("broken"), nullptr);
  EXPECT_EQ(AudioClip::Load("missing"), nullptr);
  EXPECT_EQ(log.Count("broken.json: layers[0].freq: expected a number in [1, 20000], got -3"), 1);
  EXPECT_EQ(log.Count("sound 'missing': no recipe"), 1);
  // The checks above are all EXPECTs, which carry on after a failure, so this cleanup still runs.
  // Later tests load shipped sounds by name and need the override gone.
  AudioClip::SetRecipeDir({});
  AudioClip::ClearCache();
  fs::remove_all(dir);
}

// Noise is where a changing random seed would show. Calling SynthesizeRecipe twice makes the
// samples twice, while AudioClip::Load could hand back the first clip.
TEST(SoundRecipe, TheSameRecipeGivesTheSameSamples) {
  const char* json = R"({"layers": [{"noise": "pink", "duration": 0.05}]})";
  SoundData a, b;
  std::string error;
  ASSERT_TRUE(SynthesizeRecipe(json, "x.json", a, error)) << error;
  ASSERT_TRUE(SynthesizeRecipe(json, "x.json", b, error)) << error;
  EXPECT_EQ(a.samples, b.samples);
}

TEST(SoundRecipe, PreloadedClipsAreTheOnesLoadGives) {
  AudioClip::ClearCache();
  AudioClip::Preload({"pickup", "ui_click", "gunfire", "no_such_sound"});
  const AudioClip::Ptr shot = AudioClip::Load("gunfire");  // queued, being made or made: the same
  ASSERT_NE(shot, nullptr);
  // Pointers are compared, not samples: both calls must share one clip.
  EXPECT_EQ(AudioClip::Load("gunfire"), shot);
  EXPECT_NE(AudioClip::Load("pickup"), nullptr);
  // The capture starts after the name was queued, so a count of 1 also requires that the preload
  // has not already used up the message.
  LogCapture log;
  EXPECT_EQ(AudioClip::Load("no_such_sound"), nullptr);
  EXPECT_EQ(AudioClip::Load("no_such_sound"), nullptr);
  EXPECT_EQ(log.Count("sound 'no_such_sound': no recipe"), 1);
}

// Every recipe the game ships: it loads, it is not silent, it is not clipped flat, and music
// loops are seamless (the jump from the last sample to the first is no bigger than the jumps
// inside the loop).
TEST(SoundRecipe, EveryShippedRecipeMakesADecentClip) {
  AudioClip::ClearCache();
  int count = 0;
  for (const auto& entry : fs::directory_iterator(AudioClip::recipeDir())) {
    if (entry.path().extension() != ".json") continue;
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    // One capture per recipe, so the text shown on failure is this recipe's own first entry.
    LogCapture log;
    const AudioClip::Ptr clip = AudioClip::Load(name);
    ASSERT_NE(clip, nullptr) << (log.entries().empty() ? "" : log.entries()[0].text);
    ++count;
    const auto& s = clip->samples();
    ASSERT_FALSE(s.empty());
    int peak = 0;
    double sum = 0;
    for (int16_t v : s) {
      // Widened to int because the magnitude of -32768 does not fit in 16 bits.
      peak = std::max(peak, std::abs(int(v)));
      sum += double(v) * v;
    }
    // Against a full scale of 32767, a peak of 3000 is about -21 dBFS and the RMS floor of 300
    // about -41 dBFS.
    EXPECT_GT(peak, 3000);
    EXPECT_GT(std::sqrt(sum / s.size()), 300.0);
    EXPECT_LE(clip->length(), 40.0f);
    if (clip->madeToLoop()) {
      const int ch = clip->channels();
      std::vector<int> steps;
      // Samples are interleaved, so the previous sample of the same channel lies `ch` places back.
      // The loop starts at `ch` because the first frame has none before it.
      for (size_t i = ch; i < s.size(); ++i) steps.push_back(std::abs(s[i] - s[i - ch]));
      std::sort(steps.begin(), steps.end());
      // The 99.9th percentile stands in for the largest jump: of 1,000,000 sorted jumps it takes
      // index 999,000, so a few sharp attacks cannot widen the allowance and hide a seam.
      const int typicalMax = steps[steps.size() * 999 / 1000];
      // The last frame starts at size - ch. In a stereo clip of 8 samples, channel 1 compares s[1]
      // with s[7].
      for (int c = 0; c < ch; ++c)
        EXPECT_LE(std::abs(s[c] - s[s.size() - ch + c]), typicalMax) << "seam in channel " << c;
    }
  }
  // An empty or wrong folder would pass the loop without checking anything; this makes it fail.
  EXPECT_GE(count, 10);
}

}  // namespace
}  // namespace iron
