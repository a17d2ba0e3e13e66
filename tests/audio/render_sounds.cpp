// Writes recipes of content/sounds as 16-bit WAV files, to listen to while making them:
//   render_sounds OUT_DIR [NAME...]     (no names: every recipe)
// Prints each clip's length, peak and RMS level and the time it took to synthesize.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"

namespace fs = std::filesystem;

namespace {

// The bytes go out in the machine's own order. WAV fields are little-endian, so the host has to be
// too.
void Put32(std::ofstream& o, uint32_t v) {
  o.write(reinterpret_cast<const char*>(&v), 4);
}
void Put16(std::ofstream& o, uint16_t v) {
  o.write(reinterpret_cast<const char*>(&v), 2);
}

void WriteWav(const fs::path& file, const iron::AudioClip& c) {
  std::ofstream o(file, std::ios::binary);
  // samples() holds all channels interleaved, so the channel count is not multiplied in again.
  const uint32_t bytes = uint32_t(c.samples().size() * 2);
  o.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8 is 36, so 2000 bytes
  // of samples give 2036.
  Put32(o, 36 + bytes);
  o.write("WAVEfmt ", 8);
  // The format block is the 16 bytes of the next six fields; format 1 is plain PCM.
  Put32(o, 16);
  Put16(o, 1);
  Put16(o, uint16_t(c.channels()));
  Put32(o, uint32_t(c.sampleRate()));
  // Bytes per second, then bytes per frame: stereo at 48000 Hz gives 192000 and 4.
  Put32(o, uint32_t(c.sampleRate() * c.channels() * 2));
  Put16(o, uint16_t(c.channels() * 2));
  Put16(o, 16);
  o.write("data", 4);
  Put32(o, bytes);
  o.write(reinterpret_cast<const char*>(c.samples().data()), bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: render_sounds OUT_DIR [NAME...]\n");
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out);
  std::vector<std::string> names;
  for (int i = 2; i < argc; ++i) names.push_back(argv[i]);
  if (names.empty())
    for (const auto& e : fs::directory_iterator(iron::AudioClip::recipeDir()))
      if (e.path().extension() == ".json") names.push_back(e.path().stem().string());
  int failed = 0;
  for (const std::string& n : names) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto clip = iron::AudioClip::Load(n);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // A recipe that fails is skipped so the rest are still written, and the exit code becomes 1;
    // wrong usage gives 2.
    if (!clip) {
      ++failed;
      continue;
    }
    double sum = 0;
    int peak = 0;
    for (int16_t v : clip->samples()) {
      sum += double(v) * v;
      peak = std::max(peak, std::abs(int(v)));
    }
    // Scaled so that full level is 1.0, which prints as 0 dBFS; half level prints as about -6, and
    // silence as minus infinity.
    const double rms = std::sqrt(sum / clip->samples().size()) / 32767.0;
    std::printf("%-20s %6.2f s  %d ch  peak %5.1f dBFS  rms %5.1f dBFS  %6.1f ms\n", n.c_str(),
                clip->length(), clip->channels(), 20 * std::log10(peak / 32767.0),
                20 * std::log10(rms), ms);
    WriteWav(out / (n + ".wav"), *clip);
  }
  return failed ? 1 : 0;
}
