// engine/audio/sound_recipe_spec.h — a sound recipe as plain data, between its parsing
// (sound_recipe_parse.cpp) and its rendering (sound_recipe.cpp). Internal to engine/audio.
//
// The limits below bound what a recipe may ask for, so that a damaged or hostile file costs at most
// a few seconds of synthesis and some tens of megabytes, never minutes or gigabytes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/data/json_fields.h"

namespace iron::recipe {

constexpr int kFilterUpdateSamples = 16;  // sweeps, vibrato and filters are updated this often
constexpr float kMaxSeconds = 60.0f;      // [s] no recipe renders longer than this (a music loop too)
constexpr int kMaxLayers = 32;            // layers of an effect or of a hit instrument
constexpr int kMaxPartials = 32;          // partials of one layer
constexpr int kMaxOscillators = 8;        // oscillators of one voice
constexpr int kMaxChordNotes = 8;         // notes sounding at one step of one track
constexpr int kMaxInstruments = 32;
constexpr int kMaxTracks = 32;
constexpr int kMaxPatternBars = 256;  // bars of one track's pattern
constexpr int kMaxNotes = 16384;      // notes and hits of a whole music loop
// [s] Sum of the lengths of every oscillator, partial and layer a recipe renders: the work of
// synthesis. The game's longest music loop asks for about 370 (a second or so at most).
constexpr double kMaxVoiceSeconds = 4000.0;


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


// Parses a recipe; every fault is a data_fields::FieldError naming the field.
Recipe ParseRecipe(const data_fields::Json& j);

}  // namespace iron::recipe
