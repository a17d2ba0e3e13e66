// Sound recipes: parse (sound_recipe_parse.cpp, into the plain specs of sound_recipe_spec.h), then
// render. Rendering is a pipeline:
//   1. every layer (effects) or every note and hit of every track (music) is mixed into a float
//      buffer; music notes that ring past the end of the loop wrap round to its start;
//   2. the master chain: filter, drive (soft clipping), echo (periodic for loops);
//   3. normalisation to the recipe's peak and conversion to 16 bits.
// Deterministic: noise comes from seeded generators, so a recipe always gives the same samples.
#include "engine/audio/sound_recipe.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/audio/sound_recipe_spec.h"

namespace iron {
namespace {

using namespace recipe;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr float kDcCutoff = 10.0f;  // [Hz] the DC blocker of effects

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
  try {
    const Recipe r = ParseRecipe(data_fields::ParseText(json));
    Render(r, out);
  } catch (const data_fields::FieldError& e) {
    error = std::string(fileName) + ": " + e.field + ": " + e.message;
    return false;
  }
  return true;
}

}  // namespace iron
