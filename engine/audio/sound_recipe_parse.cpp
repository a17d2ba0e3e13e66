// Sound recipes from JSON to the plain specs of sound_recipe_spec.h, with every field and every
// size checked on the way (the limits are in the header).
#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/audio/sound_recipe.h"
#include "engine/audio/sound_recipe_spec.h"

namespace iron::recipe {
namespace {

using data_fields::FieldError;
using data_fields::Fields;
using data_fields::Json;


// Each field falls back to the value a fresh Envelope already holds, so a recipe may give any
// subset and the defaults stay in one place, in the struct.
Envelope ParseEnvelope(const Fields& f) {
  f.AllowOnly({"attack", "decay", "sustain", "release"});
  Envelope e;
  // Zero is allowed for attack, decay and release: Envelope::Held divides by attack or decay only
  // while t is below it, and Envelope::At puts a floor of 1e-4 s under release.
  e.attack = float(f.Number("attack", e.attack, 0, 10));
  e.decay = float(f.Number("decay", e.decay, 0, 30));
  e.sustain = float(f.Number("sustain", e.sustain, 0, 1));
  e.release = float(f.Number("release", e.release, 0, 30));
  return e;
}

FilterSpec ParseFilter(const Fields& f) {
  f.AllowOnly({"type", "cutoff", "cutoffEnd", "q", "envAmount"});
  FilterSpec s;
  // The type has no default. The fallback -1 is no valid index, so it can only mean that the field
  // is absent.
  const int type = f.Choice("type", {"lowpass", "highpass", "bandpass"}, -1);
  if (type < 0) f.Fail("type", "missing (\"lowpass\", \"highpass\" or \"bandpass\")");
  // The choices are listed in the order of FilterType, which begins with None, hence the + 1:
  // "highpass" is choice 1 and becomes Highpass, 2. A new type must go at the same place in both
  // lists.
  s.type = FilterType(type + 1);
  s.cutoff = float(f.RequiredNumber("cutoff", 10, 22000));
  // The fallback of cutoffEnd lies outside its own range of 10 to 22000, so a negative value can
  // only come from a missing field, and FilterSpec reads it as "no sweep".
  s.cutoffEnd = float(f.Number("cutoffEnd", -1, 10, 22000));
  s.q = float(f.Number("q", s.q, 0.1, 30));
  s.envAmount = float(f.Number("envAmount", 0, -22000, 22000));
  return s;
}

// The index is cast straight to Wave, so the names must keep the order of the enum. A missing key
// gives index 0, a sine.
Wave ParseWave(const Fields& f, const char* key) {
  return Wave(f.Choice(key, {"sine", "square", "saw", "triangle"}, 0));
}

LayerSpec ParseLayer(const Fields& f, int index) {
  f.AllowOnly({"tone", "noise", "start", "duration", "freq", "freqEnd", "sweep", "sweepTime",
               "duty", "partials", "damping", "vibrato", "gain", "pan", "seed", "envelope",
               "filter", "comment"});
  LayerSpec l;
  // The two flags are equal when both keys are present and also when neither is, so one comparison
  // catches both mistakes.
  if (f.Has("tone") == f.Has("noise")) f.FailHere("give exactly one of \"tone\" or \"noise\"");
  l.noise = f.Has("noise");
  if (l.noise) {
    l.color = Noise(f.Choice("noise", {"white", "pink", "brown"}, 0));
  } else {
    l.wave = ParseWave(f, "tone");
    // freq is read before freqEnd because it is the fallback for it: a tone without freqEnd ends
    // where it began and keeps its pitch.
    l.freq = float(f.RequiredNumber("freq", 1, 20000));
    l.freqEnd = float(f.Number("freqEnd", l.freq, 1, 20000));
    l.expSweep = f.Choice("sweep", {"exp", "linear"}, 0) == 0;
    l.duty = float(f.Number("duty", 0.5, 0.05, 0.95));
    if (const Json* p = f.Find("partials")) {
      if (!p->is_array() || p->empty() || p->size() > size_t(kMaxPartials))
        f.Fail("partials", "expected a list of 1 to " + std::to_string(kMaxPartials) + " [ratio, gain] pairs");
      for (size_t i = 0; i < p->size(); ++i) {
        const Json& e = (*p)[i];
        const std::string at = f.PathOf("partials") + "[" + std::to_string(i) + "]";
        // The order of these tests matters: the size is known to be 2 before e[0] and e[1] are
        // touched, and both are known to be numbers before get<double>() converts them. A ratio of
        // 0 is refused, while a gain may be negative.
        if (!e.is_array() || e.size() != 2 || !e[0].is_number() || !e[1].is_number() ||
            !(e[0].get<double>() > 0 && e[0].get<double>() <= 64) || std::abs(e[1].get<double>()) > 8)
          throw FieldError{at, "expected [ratio in (0, 64], gain in [-8, 8]], got " + data_fields::Excerpt(e)};
        l.partials.emplace_back(data_fields::FloatAt(e[0], at), data_fields::FloatAt(e[1], at));
      }
    }
    l.damping = float(f.Number("damping", 0, 0, 1000));
  }
  l.start = float(f.Number("start", 0, 0, kMaxSeconds));
  l.duration = float(f.RequiredNumber("duration", 0.0005, kMaxSeconds));
  // Must follow duration, which is its fallback: unless told otherwise, a sweep takes as long as
  // the layer is held.
  l.sweepTime = float(f.Number("sweepTime", l.duration, 0.0005, kMaxSeconds));
  if (f.Has("vibrato")) {
    Fields v = f.Object("vibrato");
    v.AllowOnly({"rate", "depth"});
    l.vibratoRate = float(v.RequiredNumber("rate", 0, 100));
    l.vibratoDepth = float(v.RequiredNumber("depth", 0, 24));
  }
  l.gain = float(f.Number("gain", 1, 0, 8));
  l.pan = float(f.Number("pan", 0, -1, 1));
  // The default seed is the layer's place in its list plus one, so layers without a seed still
  // differ from each other. The product wraps modulo 2^32, and as the multiplier is odd, different
  // seeds stay different. The first layer of every list gets the same default, so two hit
  // instruments may share it.
  l.seed = uint32_t(f.Integer("seed", index + 1, 0, 1 << 30)) * 2654435761u + 12345u;
  if (f.Has("envelope")) l.env = ParseEnvelope(f.Object("envelope"));
  if (f.Has("filter")) l.filter = ParseFilter(f.Object("filter"));
  return l;
}

// Serves both the layers of an effect and those of a hit instrument. The count is checked before
// any layer is parsed, and each layer gets its own path, such as "layers[1]", so that a fault deep
// inside it can be located.
std::vector<LayerSpec> ParseLayers(const Fields& f, const char* key) {
  const Json& a = f.Array(key);
  if (a.empty()) f.Fail(key, "needs at least one layer");
  if (a.size() > size_t(kMaxLayers))
    f.Fail(key, std::to_string(a.size()) + " layers; at most " + std::to_string(kMaxLayers));
  std::vector<LayerSpec> out;
  for (size_t i = 0; i < a.size(); ++i)
    out.push_back(ParseLayer(Fields(a[i], f.PathOf(key) + "[" + std::to_string(i) + "]"), int(i)));
  return out;
}

// A secondsPerBeat of 0 or less says that the recipe is not music, and "beats" is then refused.
// Whichever key is used, the spec holds seconds: 0.75 beats at tempo 120 is 0.75 * 0.5 = 0.375 s.
EchoSpec ParseEcho(const Fields& f, float secondsPerBeat) {
  f.AllowOnly({"time", "beats", "feedback", "mix"});
  EchoSpec e;
  if (f.Has("time") == f.Has("beats")) f.FailHere("give exactly one of \"time\" [s] or \"beats\"");
  if (f.Has("beats") && secondsPerBeat <= 0) f.Fail("beats", "only music has beats; use \"time\"");
  // The fallbacks of 0 are never used, since exactly one of the two keys is known to be present
  // here.
  e.time = f.Has("time") ? float(f.Number("time", 0, 0.001, 5))
                         : float(f.Number("beats", 0, 0.01, 16)) * secondsPerBeat;
  e.feedback = float(f.Number("feedback", e.feedback, 0, 0.95));
  e.mix = float(f.Number("mix", e.mix, 0, 1));
  return e;
}

// Builds the pitched kind of instrument. Envelope and filter are optional and keep the defaults of
// VoiceSpec, but at least one oscillator is required, as there would be nothing to sound without
// it.
VoiceSpec ParseVoice(const Fields& f) {
  f.AllowOnly({"oscillators", "envelope", "filter", "gate", "vibrato"});
  VoiceSpec v;
  const Json& a = f.Array("oscillators");
  if (a.empty()) f.Fail("oscillators", "needs at least one oscillator");
  if (a.size() > size_t(kMaxOscillators))
    f.Fail("oscillators", std::to_string(a.size()) + " oscillators; at most " + std::to_string(kMaxOscillators));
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
  // Semitones above C, not above A, because octave numbers change at C.
  static constexpr int kPitchClass[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  if (s.size() < 2 || s[0] < 'A' || s[0] > 'G') return false;
  int pc = kPitchClass[s[0] - 'A'];
  size_t i = 1;
  if (s[i] == '#')
    ++pc, ++i;
  else if (s[i] == 'b')
    --pc, ++i;
  // A letter with an accidental but no octave, such as "C#", ends here.
  if (i >= s.size()) return false;
  int octave = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    octave = octave * 10 + (s[i] - '0');
  }
  if (octave > 9) return false;
  // An accidental may carry the note into the next octave, which the sum handles by itself: "Bb2"
  // is 3 * 12 + 10 = 46, "Cb4" is 60 - 1 = 59, the same as B3. `midi` is written only on success.
  midi = (octave + 1) * 12 + pc;
  return true;
}

// Equal temperament from A4, number 69, at 440 Hz: 12 semitones double the frequency. Number 60
// gives 440 * 2^(-9/12), about 261.6 Hz.
float MidiToHz(int midi) {
  return 440.0f * std::pow(2.0f, (midi - 69) / 12.0f);
}

// One step token of a pitched track: "A3", "A2:m7", "C3+E3+G3". Empty on error.
std::vector<float> ParseNotes(std::string_view token, std::string& why) {
  struct Quality {
    const char* name;
    int count;
    int intervals[5];  // [semitones] above the root
  };
  // Plain constants: nothing here is destroyed at exit, so a synthesis still running then is safe.
  static constexpr Quality kQualities[] = {
      {"maj", 3, {0, 4, 7}},       {"m", 3, {0, 3, 7}},          {"7", 4, {0, 4, 7, 10}},
      {"m7", 4, {0, 3, 7, 10}},    {"maj7", 4, {0, 4, 7, 11}},   {"sus2", 3, {0, 2, 7}},
      {"sus4", 3, {0, 5, 7}},      {"5", 3, {0, 7, 12}},         {"dim", 3, {0, 3, 6}},
      {"add9", 4, {0, 4, 7, 14}},  {"m9", 5, {0, 3, 7, 10, 14}},
  };
  std::vector<float> out;
  // Takes one part off the front per pass. Without a '+' the part is the whole rest and the token
  // becomes empty, which ends the loop. Plain notes and named chords may be mixed, as in
  // "C2+A3:m".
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
      // Stops reading once the limit is passed; the check after the loop then reports it.
      if (int(out.size()) > kMaxChordNotes) break;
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
    // Only the first `count` intervals are meaningful, the rest of the array is zero and would
    // repeat the root. "A2:m7" has root 45 and yields 45, 48, 52 and 55.
    for (int i = 0; i < found->count; ++i) out.push_back(MidiToHz(midi + found->intervals[i]));
  }
  if (int(out.size()) > kMaxChordNotes) {
    why = std::to_string(out.size()) + " notes at once; at most " + std::to_string(kMaxChordNotes);
    return {};
  }
  return out;
}

// The "music" block: tempo and metre.
void ParseMetre(const Fields& top, Recipe& r) {
  Fields m = top.Object("music");
  m.AllowOnly({"tempo", "beatsPerBar", "stepsPerBeat", "bars", "swing"});
  r.tempo = float(m.RequiredNumber("tempo", 20, 300));
  r.beatsPerBar = m.Integer("beatsPerBar", 4, 1, 16);
  r.stepsPerBeat = m.Integer("stepsPerBeat", 4, 1, 8);
  // 0 stands for "not given": ParseMusic then takes the length of the longest pattern.
  r.bars = m.Integer("bars", 0, 0, kMaxPatternBars);
  r.swing = float(m.Number("swing", 0, 0, 0.5));
}

void ParseInstruments(const Fields& top, Recipe& r) {
  Fields ins = top.Object("instruments");
  const Json* insJson = top.Find("instruments");
  if (insJson->size() > size_t(kMaxInstruments))
    top.Fail("instruments", std::to_string(insJson->size()) + " instruments; at most " +
                                std::to_string(kMaxInstruments));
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
}

// One track as written: its instrument and the step tokens of each bar of its pattern.
struct TrackPattern {
  // An index into Recipe::instruments; -1 until ParseTrack has found the name.
  int instrument = -1;
  float gain = 1;
  std::vector<std::vector<std::string>> bars;
  std::string path;
};

// The step tokens of one bar string ("x . x . | x x . ."); stops once past `most`.
std::vector<std::string> SplitBar(const std::string& s, size_t most) {
  std::vector<std::string> tokens;
  // Reading one token past `most` is enough for the caller to see that the bar is too long, so an
  // endless string is not split to its end. Runs of spaces and '|' count as one separator: "x . |
  // x" gives three tokens.
  for (size_t i = 0; i < s.size() && tokens.size() <= most;) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '|')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '|') ++j;
    if (j > i) tokens.push_back(s.substr(i, j - i));
    i = j;
  }
  return tokens;
}

// Needs the instruments already in `r`, since it looks the name up there. What it returns has at
// least one bar and exactly stepsPerBar tokens in each, and ExpandTrack relies on both when it
// indexes without checks.
TrackPattern ParseTrack(const Fields& t, const Recipe& r, int stepsPerBar) {
  t.AllowOnly({"instrument", "pattern", "gain", "comment"});
  TrackPattern p;
  p.path = t.path();
  const std::string name = t.String("instrument", "");
  for (size_t i = 0; i < r.instruments.size(); ++i)
    if (r.instruments[i].name == name) p.instrument = int(i);
  if (p.instrument < 0) t.Fail("instrument", "no instrument named '" + name + "' in \"instruments\"");
  p.gain = float(t.Number("gain", 1, 0, 8));
  const Json& pat = t.Array("pattern");
  if (pat.empty()) t.Fail("pattern", "needs at least one bar");
  if (pat.size() > size_t(kMaxPatternBars))
    t.Fail("pattern", std::to_string(pat.size()) + " bars; at most " + std::to_string(kMaxPatternBars));
  for (size_t b = 0; b < pat.size(); ++b) {
    const std::string where = t.PathOf("pattern") + "[" + std::to_string(b) + "]";
    if (!pat[b].is_string()) throw FieldError{where, "expected a bar string like \"x . x .\""};
    std::vector<std::string> tokens = SplitBar(pat[b].get<std::string>(), size_t(stepsPerBar));
    if (int(tokens.size()) != stepsPerBar)
      throw FieldError{where, (int(tokens.size()) > stepsPerBar ? "more than " : "") +
                                  std::to_string(tokens.size()) + " steps, expected " +
                                  std::to_string(stepsPerBar) + " (beatsPerBar x stepsPerBeat)"};
    p.bars.push_back(std::move(tokens));
  }
  return p;
}

// A hit's loudness from its token, or the chord of a pitched step; a FieldError at `where`.
void ReadStep(const InstrumentSpec& inst, const std::string& tok, const std::string& where, NoteEvent& e) {
  // The velocity arrives as the track's gain and is scaled, not replaced: with a gain of 0.8, X
  // gives 1.04 and o gives 0.4. Rests and ties never get here, ExpandTrack deals with them first.
  if (inst.hit) {
    if (tok == "x") return;
    if (tok == "X") e.velocity *= 1.3f;
    else if (tok == "o") e.velocity *= 0.5f;
    else throw FieldError{where, "'" + tok + "': a hit instrument takes x, X (accent), o (soft), . or -"};
    return;
  }
  std::string why;
  e.freqs = ParseNotes(tok, why);
  if (e.freqs.empty()) throw FieldError{where, why};
}

// A track's notes over the whole loop: patterns shorter than the loop repeat; "-" ties the
// previous note on (across bars too).
void ExpandTrack(const TrackPattern& p, int stepsPerBar, Recipe& r) {
  const InstrumentSpec& inst = r.instruments[p.instrument];
  // Points into r.notes, which may move when it grows. That is harmless because `last` is set anew
  // right after each push_back and nothing is added between that and its use.
  NoteEvent* last = nullptr;
  for (int bar = 0; bar < r.bars; ++bar) {
    // With r.bars at 4, a pattern of 3 bars plays 0, 1, 2, 0. If the recipe sets fewer bars than a
    // pattern has, the surplus is not reached.
    const auto& tokens = p.bars[bar % p.bars.size()];
    for (int s = 0; s < stepsPerBar; ++s) {
      const std::string& tok = tokens[s];
      if (tok == ".") {
        last = nullptr;
        continue;
      }
      if (tok == "-") {
        // "C4 - - ." becomes one note of 3 steps. A tie after a rest, or at the start of the
        // track, has no note to lengthen and acts as a rest.
        if (last) ++last->lengthSteps;
        continue;
      }
      const std::string where =
          p.path + ".pattern[" + std::to_string(bar % p.bars.size()) + "] step " + std::to_string(s + 1);
      // r.notes is shared by the tracks, so this limit holds for the loop as a whole.
      if (r.notes.size() >= size_t(kMaxNotes))
        throw FieldError{where, "more than " + std::to_string(kMaxNotes) + " notes in the loop"};
      NoteEvent e;
      e.instrument = p.instrument;
      e.step = bar * stepsPerBar + s;
      e.velocity = p.gain;
      ReadStep(inst, tok, where, e);
      r.notes.push_back(std::move(e));
      last = &r.notes.back();
    }
  }
}

// The order is fixed: tracks need the instruments and the metre, and no track can be expanded
// before all are parsed, because the loop may take its length from the longest of them.
void ParseMusic(const Fields& top, Recipe& r) {
  ParseMetre(top, r);
  ParseInstruments(top, r);
  const int stepsPerBar = r.beatsPerBar * r.stepsPerBeat;
  const Json& tracks = top.Array("tracks");
  if (tracks.empty()) top.Fail("tracks", "needs at least one track");
  if (tracks.size() > size_t(kMaxTracks))
    top.Fail("tracks", std::to_string(tracks.size()) + " tracks; at most " + std::to_string(kMaxTracks));
  std::vector<TrackPattern> parsed;
  int loopBars = r.bars;
  for (size_t ti = 0; ti < tracks.size(); ++ti) {
    parsed.push_back(ParseTrack(Fields(tracks[ti], "tracks[" + std::to_string(ti) + "]"), r, stepsPerBar));
    if (r.bars == 0) loopBars = std::max(loopBars, int(parsed.back().bars.size()));
  }
  r.bars = loopBars;
  // 8 bars of 4 beats at tempo 120 last 8 * 4 * 60 / 120 = 16 s. The tempo is at least 20, so the
  // division is sound, and the length is checked before any notes are made.
  const double loopSeconds = double(r.bars) * r.beatsPerBar * 60.0 / r.tempo;
  if (loopSeconds > kMaxSeconds)
    top.Fail("music", "the loop lasts " + data_fields::FormatNumber(loopSeconds) + " s; at most " +
                          data_fields::FormatNumber(kMaxSeconds));
  for (const TrackPattern& p : parsed) ExpandTrack(p, stepsPerBar, r);
}

// [s] The work of rendering `r`: every oscillator, partial and layer, each for as long as it sounds.
double VoiceSeconds(const Recipe& r) {
  // A layer without partials still renders its plain wave or noise, so it counts as one. A layer
  // of 0.5 s with a release of 0.05 s and 4 partials costs 2.2.
  auto layers = [](const std::vector<LayerSpec>& ls) {
    double sum = 0;
    for (const LayerSpec& l : ls)
      sum += double(l.duration + l.env.release) * double(std::max<size_t>(1, l.partials.size()));
    return sum;
  };
  if (!r.music) return layers(r.layers);
  double sum = 0;
  // The layers of a hit count once per instrument, however often it is struck; each strike adds
  // only its own length below. Pitched instruments have no layers and add nothing here.
  for (const InstrumentSpec& inst : r.instruments) sum += layers(inst.layers);
  const double stepSeconds = 60.0 / r.tempo / r.stepsPerBeat;
  for (const NoteEvent& n : r.notes) {
    const InstrumentSpec& inst = r.instruments[n.instrument];
    if (inst.hit) {
      double end = 0;
      for (const LayerSpec& l : inst.layers) end = std::max(end, double(l.start + l.duration + l.env.release));
      sum += end;  // placing the rendered hit
    } else {
      // At tempo 120 with 4 steps per beat a step is 0.125 s. A note of 4 steps with gate 0.9 is
      // held 0.45 s; with a release of 0.05 s, 3 chord notes and 2 oscillators it costs 0.5 * 6 =
      // 3.
      const double gate = n.lengthSteps * stepSeconds * inst.voice.gate;
      sum += (gate + inst.voice.env.release) * double(n.freqs.size() * inst.voice.osc.size());
    }
  }
  return sum;
}

}  // namespace

// The presence of "music" decides which kind of recipe this is, and the keys of the other kind are
// then refused with a message of their own, as AllowOnly accepts both sets.
Recipe ParseRecipe(const Json& j) {
  Fields f(j, "");
  f.AllowOnly({"layers", "music", "instruments", "tracks", "duration", "peak", "drive", "echo",
               "filter", "sampleRate", "stereo", "comment"});
  Recipe r;
  r.music = f.Has("music");
  r.sampleRate = f.Integer("sampleRate", 44100, kMinRecipeSampleRate, kMaxRecipeSampleRate);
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
    // -1 is below the allowed range and so marks a missing duration, which leaves the length to
    // the layers.
    r.duration = float(f.Number("duration", -1, 0.001, kMaxSeconds));
  }
  // Comes after ParseMusic because an echo given in beats needs the tempo; an effect passes 0,
  // which rules beats out.
  if (f.Has("echo")) r.echo = ParseEcho(f.Object("echo"), r.music ? 60.0f / r.tempo : 0.0f);
  // Comes last, as the sum needs every layer and note in place. Each limit may be kept while their
  // product is still too much work, and this stops such a recipe before it is rendered.
  if (const double work = VoiceSeconds(r); work > kMaxVoiceSeconds)
    f.FailHere("too much to synthesize: " + data_fields::FormatNumber(work) + " voice-seconds, at most " +
               data_fields::FormatNumber(kMaxVoiceSeconds));
  return r;
}


}  // namespace iron::recipe
