// Sound recipes: parse (into the plain specs below), then render. Rendering is a pipeline:
//   1. every layer (effects) or every note and hit of every track (music) is mixed into a float
//      buffer; music notes that ring past the end of the loop wrap round to its start;
//   2. the master chain: filter, drive (soft clipping), echo (periodic for loops);
//   3. normalisation to the recipe's peak and conversion to 16 bits.
// Deterministic: noise comes from seeded generators, so a recipe always gives the same samples.
#include "engine/audio/sound_recipe.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/data/json_fields.h"

namespace iron {
namespace {

using data_fields::FieldError;
using data_fields::Fields;
using data_fields::Json;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kFilterUpdateSamples = 16;  // sweeps, vibrato and filters are updated this often
constexpr float kMaxSeconds = 60.0f;      // no recipe renders longer than this
constexpr float kDcCutoff = 10.0f;        // [Hz] the DC blocker of effects

// ---- specs ---------------------------------------------------------------------------------

enum class Wave { Sine, Square, Saw, Triangle };
enum class Noise { White, Pink, Brown };
enum class FilterType { None, Lowpass, Highpass, Bandpass };

struct Envelope {
  float attack = 0.002f;  // [s] rise to full level
  float decay = 0.05f;    // [s] fall to the sustain level
  float sustain = 1.0f;   // [0..1] level while held
  float release = 0.05f;  // [s] fall to silence after the gate closes

  float Held(float t) const {
    if (t < attack) return t / attack;
    t -= attack;
    if (t < decay) {
      const float k = 1.0f - t / decay;
      return sustain + (1.0f - sustain) * k * k;
    }
    return sustain;
  }
  // Level `t` seconds after the note began, for a note held `gate` seconds.
  float At(float t, float gate) const {
    if (t <= gate) return Held(t);
    const float r = (t - gate) / std::max(release, 1e-4f);
    if (r >= 1.0f) return 0.0f;
    const float k = 1.0f - r;
    return Held(gate) * k * k;
  }
};

struct FilterSpec {
  FilterType type = FilterType::None;
  float cutoff = 1000;   // [Hz]
  float cutoffEnd = -1;  // [Hz] swept to over the sweep time; < 0: no sweep
  float q = 0.707f;      // resonance
  float envAmount = 0;   // [Hz] added at full envelope level
};

struct LayerSpec {
  bool noise = false;
  Wave wave = Wave::Sine;
  Noise color = Noise::White;
  float start = 0, duration = 0.1f;  // [s] gate
  float freq = 440, freqEnd = 440;   // [Hz]
  bool expSweep = true;
  float sweepTime = 0.1f;  // [s]
  float duty = 0.5f;
  std::vector<std::pair<float, float>> partials;  // (ratio, gain); empty: the plain wave
  float damping = 0;                              // [1/s] partial decay, faster for higher ratios
  float vibratoRate = 0, vibratoDepth = 0;        // [Hz], [semitones]
  float gain = 1, pan = 0;
  uint32_t seed = 1;
  Envelope env;
  FilterSpec filter;
};

struct OscSpec {
  Wave wave = Wave::Saw;
  float octave = 0, detune = 0;  // [octaves], [cents]
  float gain = 1, duty = 0.5f;
};

struct VoiceSpec {
  std::vector<OscSpec> osc;
  Envelope env;
  FilterSpec filter;
  float gate = 0.9f;  // share of the note's steps that it is held
  float vibratoRate = 0, vibratoDepth = 0;
};

struct InstrumentSpec {
  std::string name;
  bool hit = false;               // a one-shot sample (drums) rather than a pitched voice
  std::vector<LayerSpec> layers;  // hit
  VoiceSpec voice;                // pitched
  float gain = 1, pan = 0;
};

struct NoteEvent {
  int instrument = 0;
  int step = 0;  // from the start of the loop
  int lengthSteps = 1;
  float velocity = 1;
  std::vector<float> freqs;  // empty for hits
};

struct EchoSpec {
  float time = 0;  // [s]; 0: none
  float feedback = 0.3f, mix = 0.25f;
};

struct Recipe {
  int sampleRate = 44100;
  bool stereo = false;
  bool music = false;
  float duration = -1;  // [s] effects; < 0: from the layers
  float peak = 0.9f;
  float drive = 0;
  FilterSpec filter;
  EchoSpec echo;
  std::vector<LayerSpec> layers;  // effects
  // music
  float tempo = 120;
  int beatsPerBar = 4, stepsPerBeat = 4, bars = 0;
  float swing = 0;
  std::vector<InstrumentSpec> instruments;
  std::vector<NoteEvent> notes;
};

// ---- parsing -------------------------------------------------------------------------------

Envelope ParseEnvelope(const Fields& f) {
  f.AllowOnly({"attack", "decay", "sustain", "release"});
  Envelope e;
  e.attack = float(f.Number("attack", e.attack, 0, 10));
  e.decay = float(f.Number("decay", e.decay, 0, 30));
  e.sustain = float(f.Number("sustain", e.sustain, 0, 1));
  e.release = float(f.Number("release", e.release, 0, 30));
  return e;
}

FilterSpec ParseFilter(const Fields& f) {
  f.AllowOnly({"type", "cutoff", "cutoffEnd", "q", "envAmount"});
  FilterSpec s;
  const int type = f.Choice("type", {"lowpass", "highpass", "bandpass"}, -1);
  if (type < 0) f.Fail("type", "missing (\"lowpass\", \"highpass\" or \"bandpass\")");
  s.type = FilterType(type + 1);
  s.cutoff = float(f.RequiredNumber("cutoff", 10, 22000));
  s.cutoffEnd = float(f.Number("cutoffEnd", -1, 10, 22000));
  s.q = float(f.Number("q", s.q, 0.1, 30));
  s.envAmount = float(f.Number("envAmount", 0, -22000, 22000));
  return s;
}

Wave ParseWave(const Fields& f, const char* key) {
  return Wave(f.Choice(key, {"sine", "square", "saw", "triangle"}, 0));
}

LayerSpec ParseLayer(const Fields& f, int index) {
  f.AllowOnly({"tone", "noise", "start", "duration", "freq", "freqEnd", "sweep", "sweepTime",
               "duty", "partials", "damping", "vibrato", "gain", "pan", "seed", "envelope",
               "filter", "comment"});
  LayerSpec l;
  if (f.Has("tone") == f.Has("noise")) f.FailHere("give exactly one of \"tone\" or \"noise\"");
  l.noise = f.Has("noise");
  if (l.noise) {
    l.color = Noise(f.Choice("noise", {"white", "pink", "brown"}, 0));
  } else {
    l.wave = ParseWave(f, "tone");
    l.freq = float(f.RequiredNumber("freq", 1, 20000));
    l.freqEnd = float(f.Number("freqEnd", l.freq, 1, 20000));
    l.expSweep = f.Choice("sweep", {"exp", "linear"}, 0) == 0;
    l.duty = float(f.Number("duty", 0.5, 0.05, 0.95));
    if (const Json* p = f.Find("partials")) {
      if (!p->is_array() || p->empty())
        f.Fail("partials", "expected a list of [ratio, gain] pairs");
      for (size_t i = 0; i < p->size(); ++i) {
        const Json& e = (*p)[i];
        if (!e.is_array() || e.size() != 2 || !e[0].is_number() || !e[1].is_number() ||
            e[0].get<double>() <= 0)
          throw FieldError{f.PathOf("partials") + "[" + std::to_string(i) + "]",
                           "expected [ratio > 0, gain], got " + e.dump()};
        l.partials.emplace_back(e[0].get<float>(), e[1].get<float>());
      }
    }
    l.damping = float(f.Number("damping", 0, 0, 1000));
  }
  l.start = float(f.Number("start", 0, 0, kMaxSeconds));
  l.duration = float(f.RequiredNumber("duration", 0.0005, kMaxSeconds));
  l.sweepTime = float(f.Number("sweepTime", l.duration, 0.0005, kMaxSeconds));
  if (f.Has("vibrato")) {
    Fields v = f.Object("vibrato");
    v.AllowOnly({"rate", "depth"});
    l.vibratoRate = float(v.RequiredNumber("rate", 0, 100));
    l.vibratoDepth = float(v.RequiredNumber("depth", 0, 24));
  }
  l.gain = float(f.Number("gain", 1, 0, 8));
  l.pan = float(f.Number("pan", 0, -1, 1));
  l.seed = uint32_t(f.Integer("seed", index + 1, 0, 1 << 30)) * 2654435761u + 12345u;
  if (f.Has("envelope")) l.env = ParseEnvelope(f.Object("envelope"));
  if (f.Has("filter")) l.filter = ParseFilter(f.Object("filter"));
  return l;
}

std::vector<LayerSpec> ParseLayers(const Fields& f, const char* key) {
  const Json& a = f.Array(key);
  if (a.empty()) f.Fail(key, "needs at least one layer");
  std::vector<LayerSpec> out;
  for (size_t i = 0; i < a.size(); ++i)
    out.push_back(ParseLayer(Fields(a[i], f.PathOf(key) + "[" + std::to_string(i) + "]"), int(i)));
  return out;
}

EchoSpec ParseEcho(const Fields& f, float secondsPerBeat) {
  f.AllowOnly({"time", "beats", "feedback", "mix"});
  EchoSpec e;
  if (f.Has("time") == f.Has("beats")) f.FailHere("give exactly one of \"time\" [s] or \"beats\"");
  if (f.Has("beats") && secondsPerBeat <= 0) f.Fail("beats", "only music has beats; use \"time\"");
  e.time = f.Has("time") ? float(f.Number("time", 0, 0.001, 5))
                         : float(f.Number("beats", 0, 0.01, 16)) * secondsPerBeat;
  e.feedback = float(f.Number("feedback", e.feedback, 0, 0.95));
  e.mix = float(f.Number("mix", e.mix, 0, 1));
  return e;
}

VoiceSpec ParseVoice(const Fields& f) {
  f.AllowOnly({"oscillators", "envelope", "filter", "gate", "vibrato"});
  VoiceSpec v;
  const Json& a = f.Array("oscillators");
  if (a.empty()) f.Fail("oscillators", "needs at least one oscillator");
  for (size_t i = 0; i < a.size(); ++i) {
    Fields o(a[i], f.PathOf("oscillators") + "[" + std::to_string(i) + "]");
    o.AllowOnly({"wave", "octave", "detune", "gain", "duty"});
    OscSpec s;
    s.wave = ParseWave(o, "wave");
    s.octave = float(o.Number("octave", 0, -4, 4));
    s.detune = float(o.Number("detune", 0, -1200, 1200));
    s.gain = float(o.Number("gain", 1, 0, 4));
    s.duty = float(o.Number("duty", 0.5, 0.05, 0.95));
    v.osc.push_back(s);
  }
  if (f.Has("envelope")) v.env = ParseEnvelope(f.Object("envelope"));
  if (f.Has("filter")) v.filter = ParseFilter(f.Object("filter"));
  v.gate = float(f.Number("gate", v.gate, 0.05, 1));
  if (f.Has("vibrato")) {
    Fields vib = f.Object("vibrato");
    vib.AllowOnly({"rate", "depth"});
    v.vibratoRate = float(vib.RequiredNumber("rate", 0, 100));
    v.vibratoDepth = float(vib.RequiredNumber("depth", 0, 24));
  }
  return v;
}

// "C4" -> 60; false when `s` is not a note name.
bool NoteNumber(std::string_view s, int& midi) {
  static constexpr int kPitchClass[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  if (s.size() < 2 || s[0] < 'A' || s[0] > 'G') return false;
  int pc = kPitchClass[s[0] - 'A'];
  size_t i = 1;
  if (s[i] == '#')
    ++pc, ++i;
  else if (s[i] == 'b')
    --pc, ++i;
  if (i >= s.size()) return false;
  int octave = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    octave = octave * 10 + (s[i] - '0');
  }
  if (octave > 9) return false;
  midi = (octave + 1) * 12 + pc;
  return true;
}

float MidiToHz(int midi) {
  return 440.0f * std::pow(2.0f, (midi - 69) / 12.0f);
}

// One step token of a pitched track: "A3", "A2:m7", "C3+E3+G3". Empty on error.
std::vector<float> ParseNotes(std::string_view token, std::string& why) {
  struct Quality {
    const char* name;
    std::vector<int> intervals;
  };
  static const Quality kQualities[] = {
      {"maj", {0, 4, 7}},      {"m", {0, 3, 7}},          {"7", {0, 4, 7, 10}},
      {"m7", {0, 3, 7, 10}},   {"maj7", {0, 4, 7, 11}},   {"sus2", {0, 2, 7}},
      {"sus4", {0, 5, 7}},     {"5", {0, 7, 12}},         {"dim", {0, 3, 6}},
      {"add9", {0, 4, 7, 14}}, {"m9", {0, 3, 7, 10, 14}},
  };
  std::vector<float> out;
  while (!token.empty()) {
    const size_t plus = token.find('+');
    std::string_view part = token.substr(0, plus);
    token = plus == std::string_view::npos ? std::string_view{} : token.substr(plus + 1);
    const size_t colon = part.find(':');
    int midi = 0;
    if (!NoteNumber(part.substr(0, colon), midi)) {
      why = "'" + std::string(part.substr(0, colon)) + "' is not a note (like C4, F#3, Bb2)";
      return {};
    }
    if (colon == std::string_view::npos) {
      out.push_back(MidiToHz(midi));
      continue;
    }
    const std::string_view q = part.substr(colon + 1);
    const Quality* found = nullptr;
    for (const Quality& k : kQualities)
      if (q == k.name) found = &k;
    if (!found) {
      why = "'" + std::string(q) +
            "' is not a chord quality (maj, m, 7, m7, maj7, sus2, sus4, 5, dim, add9, m9)";
      return {};
    }
    for (int iv : found->intervals) out.push_back(MidiToHz(midi + iv));
  }
  return out;
}

void ParseMusic(const Fields& top, Recipe& r) {
  Fields m = top.Object("music");
  m.AllowOnly({"tempo", "beatsPerBar", "stepsPerBeat", "bars", "swing"});
  r.tempo = float(m.RequiredNumber("tempo", 20, 300));
  r.beatsPerBar = m.Integer("beatsPerBar", 4, 1, 16);
  r.stepsPerBeat = m.Integer("stepsPerBeat", 4, 1, 8);
  r.bars = m.Integer("bars", 0, 0, 256);
  r.swing = float(m.Number("swing", 0, 0, 0.5));

  Fields ins = top.Object("instruments");
  const Json* insJson = top.Find("instruments");
  for (auto it = insJson->begin(); it != insJson->end(); ++it) {
    Fields f(*it, ins.PathOf(it.key()));
    f.AllowOnly({"voice", "hit", "gain", "pan", "comment"});
    InstrumentSpec s;
    s.name = it.key();
    if (f.Has("voice") == f.Has("hit"))
      f.FailHere("give exactly one of \"voice\" (pitched) or \"hit\" (layers)");
    s.hit = f.Has("hit");
    if (s.hit)
      s.layers = ParseLayers(f, "hit");
    else
      s.voice = ParseVoice(f.Object("voice"));
    s.gain = float(f.Number("gain", 1, 0, 8));
    s.pan = float(f.Number("pan", 0, -1, 1));
    r.instruments.push_back(std::move(s));
  }

  const int stepsPerBar = r.beatsPerBar * r.stepsPerBeat;
  const Json& tracks = top.Array("tracks");
  if (tracks.empty()) top.Fail("tracks", "needs at least one track");
  struct Parsed {
    int instrument;
    float gain;
    std::vector<std::vector<std::string>> bars;  // tokens
    std::string path;
  };
  std::vector<Parsed> parsed;
  int loopBars = r.bars;
  for (size_t ti = 0; ti < tracks.size(); ++ti) {
    Fields t(tracks[ti], "tracks[" + std::to_string(ti) + "]");
    t.AllowOnly({"instrument", "pattern", "gain", "comment"});
    Parsed p;
    p.path = t.path();
    const std::string name = t.String("instrument", "");
    p.instrument = -1;
    for (size_t i = 0; i < r.instruments.size(); ++i)
      if (r.instruments[i].name == name) p.instrument = int(i);
    if (p.instrument < 0)
      t.Fail("instrument", "no instrument named '" + name + "' in \"instruments\"");
    p.gain = float(t.Number("gain", 1, 0, 8));
    const Json& pat = t.Array("pattern");
    if (pat.empty()) t.Fail("pattern", "needs at least one bar");
    for (size_t b = 0; b < pat.size(); ++b) {
      const std::string where = t.PathOf("pattern") + "[" + std::to_string(b) + "]";
      if (!pat[b].is_string()) throw FieldError{where, "expected a bar string like \"x . x .\""};
      std::vector<std::string> tokens;
      const std::string s = pat[b].get<std::string>();
      for (size_t i = 0; i < s.size();) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '|')) ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '|') ++j;
        if (j > i) tokens.push_back(s.substr(i, j - i));
        i = j;
      }
      if (int(tokens.size()) != stepsPerBar)
        throw FieldError{where, std::to_string(tokens.size()) + " steps, expected " +
                                    std::to_string(stepsPerBar) + " (beatsPerBar x stepsPerBeat)"};
      p.bars.push_back(std::move(tokens));
    }
    if (r.bars == 0) loopBars = std::max(loopBars, int(p.bars.size()));
    parsed.push_back(std::move(p));
  }
  r.bars = loopBars;

  // Patterns shorter than the loop repeat; "-" ties the previous note on (across bars too).
  for (const Parsed& p : parsed) {
    const InstrumentSpec& inst = r.instruments[p.instrument];
    NoteEvent* last = nullptr;
    for (int bar = 0; bar < r.bars; ++bar) {
      const auto& tokens = p.bars[bar % p.bars.size()];
      for (int s = 0; s < stepsPerBar; ++s) {
        const std::string& tok = tokens[s];
        const int step = bar * stepsPerBar + s;
        if (tok == ".") {
          last = nullptr;
          continue;
        }
        if (tok == "-") {
          if (last) ++last->lengthSteps;
          continue;
        }
        NoteEvent e;
        e.instrument = p.instrument;
        e.step = step;
        e.velocity = p.gain;
        const std::string where = p.path + ".pattern[" + std::to_string(bar % p.bars.size()) +
                                  "] step " + std::to_string(s + 1);
        if (inst.hit) {
          if (tok == "x")
            e.velocity *= 1.0f;
          else if (tok == "X")
            e.velocity *= 1.3f;
          else if (tok == "o")
            e.velocity *= 0.5f;
          else
            throw FieldError{
                where, "'" + tok + "': a hit instrument takes x, X (accent), o (soft), . or -"};
        } else {
          std::string why;
          e.freqs = ParseNotes(tok, why);
          if (e.freqs.empty()) throw FieldError{where, why};
        }
        r.notes.push_back(std::move(e));
        last = &r.notes.back();
      }
    }
  }
}

Recipe Parse(const Json& j) {
  Fields f(j, "");
  f.AllowOnly({"layers", "music", "instruments", "tracks", "duration", "peak", "drive", "echo",
               "filter", "sampleRate", "stereo", "comment"});
  Recipe r;
  r.music = f.Has("music");
  r.sampleRate = f.Integer("sampleRate", 44100, 8000, 96000);
  r.stereo = f.Bool("stereo", r.music);
  r.peak = float(f.Number("peak", r.peak, 0.01, 1));
  r.drive = float(f.Number("drive", 0, 0, 50));
  if (f.Has("filter")) r.filter = ParseFilter(f.Object("filter"));
  if (r.music) {
    if (f.Has("layers")) f.Fail("layers", "a music recipe has instruments and tracks, not layers");
    if (f.Has("duration")) f.Fail("duration", "a music loop lasts its bars; remove \"duration\"");
    ParseMusic(f, r);
  } else {
    if (f.Has("tracks") || f.Has("instruments"))
      f.FailHere("tracks and instruments need a \"music\" block (tempo, beats)");
    r.layers = ParseLayers(f, "layers");
    r.duration = float(f.Number("duration", -1, 0.001, kMaxSeconds));
  }
  if (f.Has("echo")) r.echo = ParseEcho(f.Object("echo"), r.music ? 60.0f / r.tempo : 0.0f);
  return r;
}

// ---- DSP -----------------------------------------------------------------------------------

struct Rng {
  uint32_t s;
  float Next() {  // [-1, 1)
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return float(s) * (2.0f / 4294967296.0f) - 1.0f;
  }
};

struct NoiseGen {
  Rng rng;
  Noise color;
  float b0 = 0, b1 = 0, b2 = 0;
  float Next() {
    const float w = rng.Next();
    switch (color) {
      case Noise::White:
        return w;
      case Noise::Pink:  // Paul Kellet's economy filter
        b0 = 0.99765f * b0 + w * 0.0990460f;
        b1 = 0.96300f * b1 + w * 0.2965164f;
        b2 = 0.57000f * b2 + w * 1.0526913f;
        return (b0 + b1 + b2 + w * 0.1848f) * 0.22f;
      case Noise::Brown:
        b0 = (b0 + 0.02f * w) / 1.02f;
        return b0 * 3.5f;
    }
    return w;
  }
};

// Band-limited step correction for saw and square (PolyBLEP).
float PolyBlep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return float(t + t - t * t - 1.0);
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return float(t * t + t + t + 1.0);
  }
  return 0.0f;
}

float Oscillator(Wave w, double phase, double dt, float duty) {
  switch (w) {
    case Wave::Sine:
      return float(std::sin(kTwoPi * phase));
    case Wave::Saw:
      return float(2.0 * phase - 1.0) - PolyBlep(phase, dt);
    case Wave::Square: {
      float v = phase < duty ? 1.0f : -1.0f;
      v += PolyBlep(phase, dt);
      double p2 = phase + 1.0 - duty;
      p2 -= std::floor(p2);
      v -= PolyBlep(p2, dt);
      return v - (2.0f * duty - 1.0f);  // a narrow pulse has a DC part; leave only the tone
    }
    case Wave::Triangle:
      return float(4.0 * std::abs(phase - 0.5) - 1.0);
  }
  return 0.0f;
}

// Topology-preserving state-variable filter (Zavalishin): stable under fast cutoff sweeps.
struct Svf {
  float ic1 = 0, ic2 = 0;
  float a1 = 0, a2 = 0, a3 = 0, k = 1;
  void Set(float cutoff, float q, int sampleRate) {
    cutoff = std::clamp(cutoff, 10.0f, 0.45f * sampleRate);
    const float g = std::tan(float(std::numbers::pi) * cutoff / sampleRate);
    k = 1.0f / q;
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
  }
  float Process(float v0, FilterType type) {
    const float v3 = v0 - ic2;
    const float v1 = a1 * ic1 + a2 * v3;
    const float v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2.0f * v1 - ic1;
    ic2 = 2.0f * v2 - ic2;
    switch (type) {
      case FilterType::Lowpass:
        return v2;
      case FilterType::Highpass:
        return v0 - k * v1 - v2;
      case FilterType::Bandpass:
        return v1;
      case FilterType::None:
        break;
    }
    return v0;
  }
};

float Sweep(float from, float to, float x, bool exponential) {
  x = std::clamp(x, 0.0f, 1.0f);
  if (exponential) return from * std::pow(to / from, x);
  return from + (to - from) * x;
}

// Pitch factor of a vibrato of `depth` semitones at `rate` Hz, `t` seconds in.
float Vibrato(float rate, float depth, float t) {
  return std::pow(2.0f, depth / 12.0f * std::sin(float(kTwoPi) * rate * t));
}

float FilterCutoff(const FilterSpec& f, float x, float env) {
  const float base = f.cutoffEnd > 0 ? Sweep(f.cutoff, f.cutoffEnd, x, true) : f.cutoff;
  return base + f.envAmount * env;
}

// A stereo (or mono) float mix. Writes past the end either wrap (loops) or are dropped.
struct Mix {
  int channels = 1;
  int frames = 0;
  bool wrap = false;
  std::vector<float> data;

  // Adds consecutive samples starting at `frame`; the loops below feed it one sample at a time.
  class Writer {
   public:
    Writer(Mix& m, long frame, float gainL, float gainR) : m_(m), gl_(gainL), gr_(gainR) {
      if (m.wrap) {
        frame %= m.frames;
        if (frame < 0) frame += m.frames;
      }
      f_ = frame;
    }
    void Add(float v) {
      if (f_ >= 0 && f_ < m_.frames) {
        if (m_.channels == 1)
          m_.data[f_] += v * gl_;
        else {
          m_.data[2 * f_] += v * gl_;
          m_.data[2 * f_ + 1] += v * gr_;
        }
      }
      if (++f_ == m_.frames && m_.wrap) f_ = 0;
    }

   private:
    Mix& m_;
    float gl_, gr_;
    long f_;
  };
};

void PanGains(float pan, int channels, float& l, float& r) {
  if (channels == 1) {
    l = r = 1.0f;
    return;
  }
  // Constant power, normalised so that the centre keeps unit gain in each channel.
  const float a = (pan + 1.0f) * 0.25f * float(std::numbers::pi);
  l = std::cos(a) * float(std::numbers::sqrt2);
  r = std::sin(a) * float(std::numbers::sqrt2);
}

float LayerEnd(const LayerSpec& l) {
  return l.start + l.duration + l.env.release;
}

void RenderLayer(const LayerSpec& l, int rate, float pitchScale, float gain, long offset,
                 Mix& mix) {
  const long first = long(std::lround(l.start * rate));
  const long count = long(std::ceil((l.duration + l.env.release) * rate));
  float gl, gr;
  PanGains(l.pan, mix.channels, gl, gr);
  NoiseGen noise{Rng{l.seed}, l.color};
  Mix::Writer out(mix, offset + first, gl, gr);
  Svf svf;
  double phase = 0;  // unwrapped, in cycles
  float hz = l.freq;
  const double invRate = 1.0 / rate;
  for (long i = 0; i < count; ++i) {
    const float t = float(i * invRate);
    const float env = l.env.At(t, l.duration);
    const float x = t / l.sweepTime;
    float v;
    if (l.noise) {
      v = noise.Next();
    } else {
      if (i % kFilterUpdateSamples == 0) {
        hz = Sweep(l.freq, l.freqEnd, x, l.expSweep) * pitchScale;
        if (l.vibratoDepth > 0) hz *= Vibrato(l.vibratoRate, l.vibratoDepth, t);
      }
      const float f = hz;
      const double dt = f * invRate;
      const double frac = phase - std::floor(phase);
      if (l.partials.empty()) {
        v = Oscillator(l.wave, frac, dt, l.duty);
      } else {
        v = 0;
        for (auto [ratio, g] : l.partials) {
          const float decay = l.damping > 0 ? std::exp(-l.damping * std::sqrt(ratio) * t) : 1.0f;
          if (ratio * f < 0.49f * rate) v += g * decay * float(std::sin(kTwoPi * ratio * phase));
        }
      }
      phase += dt;
    }
    if (l.filter.type != FilterType::None) {
      if (i % kFilterUpdateSamples == 0) svf.Set(FilterCutoff(l.filter, x, env), l.filter.q, rate);
      v = svf.Process(v, l.filter.type);
    }
    out.Add(v * env * l.gain * gain);
  }
}

void RenderVoiceNote(const VoiceSpec& v, const NoteEvent& n, float gateSeconds, int rate,
                     long start, float gain, float gl, float gr, Mix& mix) {
  const long count = long(std::ceil((gateSeconds + v.env.release) * rate));
  const double invRate = 1.0 / rate;
  // Each note gets its own start phases so stacked, detuned oscillators never start in step.
  Rng rng{uint32_t(n.step * 7919 + n.instrument * 104729 + 1)};
  for (float baseHz : n.freqs) {
    std::vector<double> phases(v.osc.size());
    std::vector<double> hz(v.osc.size());
    for (size_t o = 0; o < v.osc.size(); ++o) {
      phases[o] = 0.5 * (rng.Next() + 1.0f);
      hz[o] = baseHz * std::pow(2.0, v.osc[o].octave + v.osc[o].detune / 1200.0);
    }
    Svf svf;
    Mix::Writer out(mix, start, gl, gr);
    float vib = 1.0f;
    const float noteGain = gain * n.velocity / std::sqrt(float(n.freqs.size()));
    for (long i = 0; i < count; ++i) {
      const float t = float(i * invRate);
      const float env = v.env.At(t, gateSeconds);
      if (v.vibratoDepth > 0 && i % kFilterUpdateSamples == 0)
        vib = Vibrato(v.vibratoRate, v.vibratoDepth, t);
      float s = 0;
      for (size_t o = 0; o < v.osc.size(); ++o) {
        const double dt = hz[o] * vib * invRate;
        s += v.osc[o].gain * Oscillator(v.osc[o].wave, phases[o], dt, v.osc[o].duty);
        phases[o] += dt;
        if (phases[o] >= 1.0) phases[o] -= 1.0;
      }
      if (v.filter.type != FilterType::None) {
        if (i % kFilterUpdateSamples == 0)
          svf.Set(FilterCutoff(v.filter, t / std::max(gateSeconds, 1e-3f), env), v.filter.q, rate);
        s = svf.Process(s, v.filter.type);
      }
      out.Add(s * env * noteGain);
    }
  }
}

void ApplyFilter(const FilterSpec& f, Mix& mix, int rate) {
  for (int c = 0; c < mix.channels; ++c) {
    Svf svf;
    for (int i = 0; i < mix.frames; ++i) {
      if (i % kFilterUpdateSamples == 0)
        svf.Set(FilterCutoff(f, float(i) / mix.frames, 0), f.q, rate);
      float& s = mix.data[size_t(i) * mix.channels + c];
      s = svf.Process(s, f.type);
    }
  }
}

float PeakOf(const Mix& mix) {
  float peak = 0;
  for (float s : mix.data) peak = std::max(peak, std::abs(s));
  return peak;
}

void ApplyDrive(float drive, Mix& mix) {
  const float peak = PeakOf(mix);
  if (peak <= 0) return;
  const float norm = 1.0f / std::tanh(drive);
  for (float& s : mix.data) s = std::tanh(drive * s / peak) * norm;
}

// A feedback echo. For loops it runs over the loop three times and keeps the last pass, so the
// echoes of the end of the loop sound at its start and the seam is inaudible.
void ApplyEcho(const EchoSpec& e, Mix& mix, int rate) {
  const int delay = std::max(1, int(std::lround(e.time * rate)));
  const int ch = mix.channels;
  std::vector<float> line(size_t(delay) * ch, 0.0f);
  const int passes = mix.wrap ? 3 : 1;
  std::vector<float> dry = mix.data;
  size_t pos = 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (int i = 0; i < mix.frames; ++i) {
      float delayed[2] = {line[pos * ch], line[pos * ch + ch - 1]};
      for (int c = 0; c < ch; ++c) {
        const size_t k = size_t(i) * ch + c;
        // In stereo the repeats bounce between the channels (ping-pong).
        const float in = dry[k];
        mix.data[k] = in + e.mix * delayed[c];
        line[pos * ch + c] = in + e.feedback * delayed[ch == 2 ? 1 - c : c];
      }
      pos = (pos + 1) % delay;
    }
  }
}

// Removes what is left of a constant offset (narrow pulses, brown noise, swept sub-bass), which
// would waste headroom and thump when a sound starts. A loop is periodic: its mean is its DC.
void RemoveDc(Mix& mix, int rate) {
  const int ch = mix.channels;
  for (int c = 0; c < ch; ++c) {
    if (mix.wrap) {
      double sum = 0;
      for (int i = 0; i < mix.frames; ++i) sum += mix.data[size_t(i) * ch + c];
      const float mean = float(sum / mix.frames);
      for (int i = 0; i < mix.frames; ++i) mix.data[size_t(i) * ch + c] -= mean;
      continue;
    }
    const float r = 1.0f - float(2.0 * std::numbers::pi * kDcCutoff / rate);
    float x1 = 0, y1 = 0;
    for (int i = 0; i < mix.frames; ++i) {
      float& s = mix.data[size_t(i) * ch + c];
      const float y = s - x1 + r * y1;
      x1 = s;
      y1 = y;
      s = y;
    }
  }
}

float EchoTail(const EchoSpec& e) {
  if (e.time <= 0) return 0;
  // Repeats until they fall 40 dB below the first.
  const float repeats = e.feedback > 0.01f ? std::log(0.01f) / std::log(e.feedback) : 1.0f;
  return e.time * std::min(repeats + 1.0f, 40.0f);
}

void Render(const Recipe& r, SoundData& out) {
  const int rate = r.sampleRate;
  Mix mix;
  mix.channels = r.stereo ? 2 : 1;
  if (r.music) {
    const double stepSeconds = 60.0 / r.tempo / r.stepsPerBeat;
    const int totalSteps = r.bars * r.beatsPerBar * r.stepsPerBeat;
    mix.frames = int(std::lround(totalSteps * stepSeconds * rate));
    mix.wrap = true;
    mix.data.assign(size_t(mix.frames) * mix.channels, 0.0f);
    // Hit instruments are rendered once and then placed at every hit.
    std::vector<Mix> hits(r.instruments.size());
    for (size_t i = 0; i < r.instruments.size(); ++i) {
      const InstrumentSpec& inst = r.instruments[i];
      if (!inst.hit) continue;
      float end = 0;
      for (const LayerSpec& l : inst.layers) end = std::max(end, LayerEnd(l));
      Mix& h = hits[i];
      h.frames = int(std::ceil(end * rate)) + 1;
      h.data.assign(h.frames, 0.0f);
      for (const LayerSpec& l : inst.layers) RenderLayer(l, rate, 1.0f, 1.0f, 0, h);
    }
    for (const NoteEvent& n : r.notes) {
      const InstrumentSpec& inst = r.instruments[n.instrument];
      double at = n.step * stepSeconds;
      if (n.step % 2 == 1) at += r.swing * stepSeconds;
      const long start = long(std::lround(at * rate));
      float gl, gr;
      PanGains(inst.pan, mix.channels, gl, gr);
      if (inst.hit) {
        const Mix& h = hits[n.instrument];
        Mix::Writer w(mix, start, gl, gr);
        for (int i = 0; i < h.frames; ++i) w.Add(h.data[i] * inst.gain * n.velocity);
      } else {
        const float gate = float(n.lengthSteps * stepSeconds * inst.voice.gate);
        RenderVoiceNote(inst.voice, n, gate, rate, start, inst.gain, gl, gr, mix);
      }
    }
    out.loop = true;
  } else {
    float end = 0;
    for (const LayerSpec& l : r.layers) end = std::max(end, LayerEnd(l));
    const float seconds = r.duration > 0 ? r.duration : end + EchoTail(r.echo);
    mix.frames = std::max(1, int(std::ceil(seconds * rate)));
    mix.data.assign(size_t(mix.frames) * mix.channels, 0.0f);
    for (const LayerSpec& l : r.layers) RenderLayer(l, rate, 1.0f, 1.0f, 0, mix);
  }

  if (r.filter.type != FilterType::None) ApplyFilter(r.filter, mix, rate);
  if (r.drive > 0) ApplyDrive(r.drive, mix);
  if (r.echo.time > 0) ApplyEcho(r.echo, mix, rate);
  RemoveDc(mix, rate);
  if (!r.music) {
    // A short fade keeps a recipe cut by "duration" from ending in a click.
    const int fade = std::min(mix.frames, rate / 500);
    for (int i = 0; i < fade; ++i)
      for (int c = 0; c < mix.channels; ++c)
        mix.data[size_t(mix.frames - 1 - i) * mix.channels + c] *= float(i) / fade;
  }

  const float peak = PeakOf(mix);
  const float scale = peak > 0 ? r.peak / peak : 0.0f;
  out.sampleRate = rate;
  out.channels = mix.channels;
  out.samples.resize(mix.data.size());
  for (size_t i = 0; i < mix.data.size(); ++i)
    out.samples[i] = int16_t(std::lround(std::clamp(mix.data[i] * scale, -1.0f, 1.0f) * 32767.0f));
}

}  // namespace

bool SynthesizeRecipe(std::string_view json, std::string_view fileName, SoundData& out,
                      std::string& error) {
  Json j;
  try {
    j = Json::parse(json.begin(), json.end());
  } catch (const Json::parse_error& e) {
    error = std::string(fileName) + ": (top): not valid JSON: " + e.what();
    return false;
  }
  try {
    const Recipe r = Parse(j);
    Render(r, out);
  } catch (const FieldError& e) {
    error = std::string(fileName) + ": " + e.field + ": " + e.message;
    return false;
  }
  return true;
}

}  // namespace iron
