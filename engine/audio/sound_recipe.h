// engine/audio/sound_recipe.h — sound recipes: the short JSON files of content/sounds/ that every
// clip of the game is synthesized from (tones with sweeps, noise bursts, ADSR envelopes, filters,
// layers, and looping music made of notes, chords and drum hits in bar patterns). The format is in
// docs/audio.md. Pure computation, no OpenAL: in goes JSON text, out come 16-bit samples.
//
// Cost: a one-second effect takes about a millisecond; a 16-second stereo music loop some tens of
// milliseconds. Clips are synthesized once, on first use, and cached (audio_clip.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace iron {

// The sample rates a recipe may ask for [Hz]; nothing made here has another.
constexpr int kMinRecipeSampleRate = 8000;
constexpr int kMaxRecipeSampleRate = 96000;

// What a recipe renders to.
struct SoundData {
  int sampleRate = 44100;        // [Hz]
  int channels = 1;              // 1 (effects) or 2 (music)
  bool loop = false;             // the recipe was made to loop seamlessly (music)
  std::vector<int16_t> samples;  // interleaved, frames * channels
};

// Parses and renders the recipe `json` read from `fileName` (the name only goes into messages).
// On failure returns false and sets `error` to "FILE: FIELD: what is wrong", e.g.
// "content/sounds/click.json: layers[1].envelope.attack: expected a number >= 0".
bool SynthesizeRecipe(std::string_view json, std::string_view fileName, SoundData& out,
                      std::string& error);

}  // namespace iron
