// The audio system: the only file that speaks OpenAL.
#include "engine/audio/audio_system.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "engine/audio/audio_source.h"
#include "engine/core/log.h"

namespace iron {
namespace {

constexpr float kSpeedOfSound = 343.3f;     // [m/s]
// At 60 frames per second this is about 3.3 m in one frame.
constexpr float kTeleportSpeed = 200.0f;    // [m/s] faster than this is a jump, not motion
constexpr float kMaxDopplerShift = 4.0f;    // pitch factor limits, both ways
constexpr int kCameraRetryFrames = 30;      // how often to look again for a missing main camera
constexpr float kMaxRenderSeconds = 0.25f;  // loopback: longest stretch rendered in one frame
// Equals the largest volumeScale a one-shot can have; a lower value here would cut loud one-shots
// down.
constexpr float kMaxSourceGain = 4.0f;      // one-shots may be scaled above the source's volume

// A device voice: one OpenAL source, lent to one sounding clip of one AudioSource.
struct DeviceVoice {
  ALuint source = 0;
  Ref<AudioSource> owner;
  // One AudioSource can hold several device voices at once, so the owner alone does not tell which
  // sound this is.
  uint32_t serial = 0;
  bool busy = false;
  bool main = false;
  // What the device was last told, so that play and pause calls go out only on a change.
  bool paused = false;
  uint64_t startFrame = 0;
};

// Mirrors z to get from the engine's axes to OpenAL's. Positions and the listener's orientation
// must both pass through here, or sounds would come from the wrong side.
glm::vec3 ToAl(const glm::vec3& v) {
  return {v.x, v.y, -v.z};
}

// A sound card and context opened ahead by PrepareDevice, waiting for the system to take them.
struct PreparedDevice {
  // Lets PrepareDevice run on another thread than the one that creates the audio system.
  std::mutex mutex;
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
};
PreparedDevice& Prepared() {
  static PreparedDevice p;
  return p;
}

// Hands over the prepared device and context; false when none is waiting.
bool TakePreparedDevice(ALCdevice** device, ALCcontext** context) {
  PreparedDevice& p = Prepared();
  std::lock_guard<std::mutex> lock(p.mutex);
  // Device and context are stored together or not at all, so testing one is enough.
  if (!p.device) return false;
  *device = std::exchange(p.device, nullptr);
  *context = std::exchange(p.context, nullptr);
  return true;
}

}  // namespace

struct AudioSystem::Impl {
  World& world;
  AudioSettings settings;
  ALCdevice* device = nullptr;
  // Null means no sound output: the methods that make OpenAL calls return early, while playback is
  // still tracked.
  ALCcontext* context = nullptr;
  LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
  std::string deviceName;
  // Voice::deviceSlot is an index into this list, so entries are reused in place and not erased
  // before Close.
  std::vector<DeviceVoice> voices;
  struct DeviceBuffer {
    ALuint id = 0;
    // Weak, so that an uploaded buffer does not keep the clip's samples in memory.
    std::weak_ptr<const AudioClip> clip;  // expired: no source holds the clip any more
  };
  std::unordered_map<uint64_t, DeviceBuffer> buffers;  // by clip id
  float master = 1;
  bool capture = false;
  std::vector<float> captured, scratch;
  double renderCarry = 0;
  uint64_t frame = 0;
  // listener
  Ref<GameObject> camera;
  int cameraRetry = 0;
  GameObject* ears = nullptr;
  glm::vec3 listenerPos{0.0f}, listenerVel{0.0f};
  bool hasListenerPos = false;

  Impl(World& w, AudioSettings s) : world(w), settings(s) {}

  bool Open();
  void Close();
  // OpenAL calls act on the current context, and another AudioSystem may have made its own current
  // since.
  void MakeCurrent() const {
    if (context && alcGetCurrentContext() != context) alcMakeContextCurrent(context);
  }
  ALuint BufferFor(const AudioClip::Ptr& clip);
  DeviceVoice* Acquire();
  void Release(DeviceVoice& v);
};

bool AudioSystem::Impl::Open() {
  if (settings.output == AudioOutput::None) return false;
  std::vector<ALCint> attrs;
  if (settings.output == AudioOutput::Loopback) {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
      Log::Warning("audio: this OpenAL has no loopback device (ALC_SOFT_loopback); sound is off");
      return false;
    }
    // Extension functions are looked up at run time, and the loopback device is of no use without
    // both of them.
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!openLoopback || !renderSamples) return false;
    device = openLoopback(nullptr);
    // Pairs of name and value. Stereo floats are what RenderLoopback sizes its buffer for, two per
    // frame.
    attrs = {ALC_FORMAT_CHANNELS_SOFT,
             ALC_STEREO_SOFT,
             ALC_FORMAT_TYPE_SOFT,
             ALC_FLOAT_SOFT,
             ALC_FREQUENCY,
             settings.loopbackRate,
             ALC_HRTF_SOFT,
             ALC_FALSE};
    deviceName = "Loopback";
  } else if (!TakePreparedDevice(&device, &context)) {
    device = alcOpenDevice(nullptr);
  }
  if (!device) {
    Log::Info("audio: no sound device could be opened; sound is off, playback is still tracked");
    return false;
  }
  // The zero ends the attribute list; for a sound card it is the whole list.
  attrs.push_back(0);
  // A device taken from PrepareDevice brings its context along, and only the others need one made
  // here.
  if (!context) context = alcCreateContext(device, attrs.data());
  if (!context) {
    Log::Warning("audio: the device refused a context (error ", alcGetError(device),
                 "); sound is off");
    alcCloseDevice(device);
    device = nullptr;
    return false;
  }
  // The al calls below need a current context.
  alcMakeContextCurrent(context);
  // Attenuation and Doppler are ours (audio_system.h says why).
  alDistanceModel(AL_NONE);
  alDopplerFactor(0.0f);
  if (deviceName.empty()) {
    const ALCchar* n = alcGetString(device, ALC_DEVICE_SPECIFIER);
    deviceName = n ? n : "OpenAL";
  }
  return true;
}

// The order matters: a buffer still attached to a source cannot be deleted, so sources go first,
// and the context must go before its device. Nulling both makes a second call return at once.
void AudioSystem::Impl::Close() {
  if (!context) return;
  MakeCurrent();
  for (DeviceVoice& v : voices) {
    alSourceStop(v.source);
    alDeleteSources(1, &v.source);
  }
  voices.clear();
  for (auto& [id, b] : buffers) alDeleteBuffers(1, &b.id);
  buffers.clear();
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  alcCloseDevice(device);
  context = nullptr;
  device = nullptr;
}

// Uploads a clip the first time it sounds; later voices with the same clip id share the buffer.
// The size is in bytes: one second of stereo at 44100 Hz is 88200 samples, or 176400 bytes.
ALuint AudioSystem::Impl::BufferFor(const AudioClip::Ptr& clip) {
  if (auto it = buffers.find(clip->id()); it != buffers.end()) return it->second.id;
  ALuint b = 0;
  alGenBuffers(1, &b);
  alBufferData(b, clip->channels() == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16,
               clip->samples().data(), ALsizei(clip->samples().size() * sizeof(int16_t)),
               clip->sampleRate());
  buffers.emplace(clip->id(), DeviceBuffer{b, clip});
  return b;
}

// Tries a free voice, then a new one, then the oldest one-shot. The clips of Play() are not cut,
// so the result is null when they hold every voice. The caller must fill in the voice it gets and
// mark it busy.
DeviceVoice* AudioSystem::Impl::Acquire() {
  for (DeviceVoice& v : voices)
    if (!v.busy) return &v;
  if (int(voices.size()) < std::clamp(settings.maxVoices, 1, 255)) {
    ALuint s = 0;
    // Clears an older error, so that the check below sees only that of alGenSources.
    alGetError();
    alGenSources(1, &s);
    if (alGetError() == AL_NO_ERROR) {
      // The OpenAL default is 1, which would hold back one-shots scaled above that.
      alSourcef(s, AL_MAX_GAIN, kMaxSourceGain);
      DeviceVoice& v = voices.emplace_back();
      v.source = s;
      return &v;
    }
    // If the device gave out after 32 voices, the limit becomes 32 and later calls go straight to
    // cutting.
    settings.maxVoices = int(voices.size());  // the device has no more
  }
  // Out of voices: cut the oldest one-shot. Its sound goes on silently in the source's state.
  DeviceVoice* oldest = nullptr;
  for (DeviceVoice& v : voices)
    if (!v.main && (!oldest || v.startFrame < oldest->startFrame)) oldest = &v;
  if (!oldest) return nullptr;
  // Must come before Release, which clears the owner. Without the mark, SyncVoices would ask for a
  // new voice for the cut sound in the next frame, and sounds would keep taking voices from each
  // other.
  if (AudioSource* o = oldest->owner.get())
    o->ForEachVoice([&](AudioSource::Voice& sv) {
      if (sv.serial == oldest->serial) sv.deviceSlot = -2;  // never given a device voice again
    });
  Release(*oldest);
  return oldest;
}

// Stops first, because OpenAL refuses to change the buffer of a playing source. Detaching the
// buffer lets ReleaseUnusedBuffers delete it later.
void AudioSystem::Impl::Release(DeviceVoice& v) {
  alSourceStop(v.source);
  alSourcei(v.source, AL_BUFFER, 0);
  v.busy = false;
  v.owner = nullptr;
  v.paused = false;
}

// ---- AudioSystem ---------------------------------------------------------------------------

AudioSystem::AudioSystem(World& world, AudioSettings settings)
    : impl_(std::make_unique<Impl>(world, settings)) {
  if (settings.preloadClips) AudioClip::PreloadAll();
  // A failure is not fatal: the system still joins the world and moves the play heads on.
  impl_->Open();
  // Acquire makes at most 255 voices, so the list does not reallocate and pointers into it stay
  // valid while it grows.
  impl_->voices.reserve(255);
  world.AddSystem(this);
}

void AudioSystem::PrepareDevice() {
  PreparedDevice& p = Prepared();
  std::lock_guard<std::mutex> lock(p.mutex);
  // A second call keeps the device that is already waiting.
  if (p.device) return;
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) return;
  const ALCint attrs[] = {0};
  ALCcontext* context = alcCreateContext(device, attrs);
  if (!context) {
    alcCloseDevice(device);
    return;
  }
  p.device = device;
  p.context = context;
}

AudioSystem::~AudioSystem() {
  // Comes first, so that the world no longer calls a system whose device is closed.
  impl_->world.RemoveSystem(this);
  impl_->Close();
  // Background synthesis ends with the system that started it, before static destruction; a clip
  // half made is not waited for.
  if (impl_->settings.preloadClips) AudioClip::StopPreloading();
}

bool AudioSystem::hasDevice() const {
  return impl_->context != nullptr;
}
const std::string& AudioSystem::deviceName() const {
  return impl_->deviceName;
}
void AudioSystem::SetMasterVolume(float volume) {
  impl_->master = std::clamp(volume, 0.0f, 1.0f);
}
float AudioSystem::masterVolume() const {
  return impl_->master;
}
void AudioSystem::SetCapture(bool on) {
  impl_->capture = on;
}
std::vector<float> AudioSystem::TakeCapture() {
  // Leaves the store empty, so each captured sample is handed out once.
  return std::exchange(impl_->captured, {});
}
glm::vec3 AudioSystem::listenerPosition() const {
  return impl_->listenerPos;
}
GameObject* AudioSystem::listenerObject() const {
  return impl_->ears;
}

// Deletes the buffers of clips nobody holds any more and returns how many went. A buffer the
// device refuses to delete stays in the map for a later call.
int AudioSystem::ReleaseUnusedBuffers() {
  Impl& m = *impl_;
  if (!m.context) return 0;
  m.MakeCurrent();
  int released = 0;
  for (auto it = m.buffers.begin(); it != m.buffers.end();) {
    if (!it->second.clip.expired()) {
      ++it;
      continue;
    }
    // Clears an older error that would otherwise look like a refused delete.
    alGetError();
    alDeleteBuffers(1, &it->second.id);
    if (alGetError() != AL_NO_ERROR) {  // still on a device voice: next time
      ++it;
      continue;
    }
    it = m.buffers.erase(it);
    ++released;
  }
  return released;
}

int AudioSystem::voicesInUse() const {
  int n = 0;
  for (const DeviceVoice& v : impl_->voices) n += v.busy;
  return n;
}

// The order matters: voices need this frame's listener for distance and Doppler, sounds that ended
// while advancing must be gone before voices are matched, and the loopback mix comes last so that
// it holds this frame's changes.
void AudioSystem::FrameEnd() {
  const float dt = impl_->world.clock().unscaledDeltaTime;
  ++impl_->frame;
  impl_->MakeCurrent();
  PlaceListener(dt);
  AdvanceSources(dt);
  SyncVoices(dt);
  RenderLoopback(dt);
}

// The first enabled AudioListener of this world, else the object tagged "MainCamera".
void AudioSystem::PlaceListener(float dt) {
  Impl& m = *impl_;
  GameObject* ears = nullptr;
  for (AudioListener* l : AudioListener::Enabled())
    if (&l->world() == &m.world) {
      ears = &l->gameObject();
      break;
    }
  if (!ears) {
    // The camera found earlier is kept only while it is active, still tagged and not about to be
    // destroyed.
    GameObject* cam = m.camera.get();
    if (cam &&
        (!cam->activeInHierarchy() || !cam->CompareTag("MainCamera") || cam->destroyRequested()))
      cam = nullptr;
    // Searching the world each frame would be wasteful. After a miss the next search comes 30
    // frames later; after a hit the counter is 0, so a lost camera is looked for at once.
    if (!cam && --m.cameraRetry <= 0) {
      cam = m.world.FindWithTag("MainCamera");
      m.cameraRetry = cam ? 0 : kCameraRetryFrames;
    }
    m.camera = cam;
    ears = cam;
  }
  m.ears = ears;
  if (!ears) {
    // The position stays as it was, but a leftover velocity would go on shifting the pitch of
    // sounds.
    m.listenerVel = glm::vec3(0.0f);
    return;
  }
  const Transform& t = ears->transform();
  const glm::vec3 pos = t.position();
  glm::vec3 vel(0.0f);
  // There is no velocity without an earlier position, and a dt of 0 would divide by zero.
  if (m.hasListenerPos && dt > 0) vel = (pos - m.listenerPos) / dt;
  if (glm::length(vel) > kTeleportSpeed) vel = glm::vec3(0.0f);
  m.listenerPos = pos;
  m.listenerVel = vel;
  m.hasListenerPos = true;
  if (!m.context) return;
  const glm::vec3 p = ToAl(pos), f = ToAl(t.forward()), u = ToAl(t.up());
  // OpenAL wants the forward vector first, then up.
  const ALfloat orientation[6] = {f.x, f.y, f.z, u.x, u.y, u.z};
  alListener3f(AL_POSITION, p.x, p.y, p.z);
  alListenerfv(AL_ORIENTATION, orientation);
}

// Runs without a device too, which keeps isPlaying() and time() the same everywhere.
void AudioSystem::AdvanceSources(float dt) {
  for (AudioSource* s : AudioSource::Enabled()) {
    if (&s->world() != &impl_->world) continue;
    // Before advancing, so that a clip replaced this frame does not play on.
    s->StopIfClipChanged();
    s->AdvancePlayback(dt);
  }
}

void AudioSystem::SyncVoices(float dt) {
  Impl& m = *impl_;
  if (!m.context) return;
  alListenerf(AL_GAIN, m.master);

  // Device voices whose sound has ended, or whose source is gone, are given back first.
  for (DeviceVoice& v : m.voices) {
    if (!v.busy) continue;
    AudioSource* o = v.owner.get();
    // Done before the loop below, so that Acquire finds these voices free instead of cutting a
    // one-shot.
    if (!o || !o->isActiveAndEnabled() || !o->HasVoice(v.serial)) m.Release(v);
  }

  for (AudioSource* s : AudioSource::Enabled()) {
    if (&s->world() != &m.world) continue;
    // Where it is and how it moves.
    const glm::vec3 pos = s->transform().position();
    glm::vec3 vel(0.0f);
    if (s->hasLastPosition_ && dt > 0) vel = (pos - s->lastPosition_) / dt;
    if (glm::length(vel) > kTeleportSpeed) vel = glm::vec3(0.0f);
    // Updated for silent sources as well, so that a sound starting on a moving object has the
    // right velocity in its first frame.
    s->lastPosition_ = pos;
    s->hasLastPosition_ = true;
    // Paused sources go on, because the pause still has to reach the device.
    if (!s->isPlaying() && !s->isPaused()) continue;

    const float blend = std::clamp(s->spatialBlend, 0.0f, 1.0f);
    const glm::vec3 toListener = m.listenerPos - pos;
    const float distance = glm::length(toListener);
    // Fades from no distance effect to the full one: with blend 0.5 and a distance gain of 0.2 the
    // result is 0.6.
    const float attenuation = 1.0f - blend + blend * s->DistanceGain(distance);
    const float gain = s->mute ? 0.0f : std::clamp(s->volume, 0.0f, 1.0f) * attenuation;
    float pitch = std::clamp(s->pitch, 0.05f, 4.0f);
    const float doppler = std::clamp(s->dopplerLevel, 0.0f, 5.0f) * blend;
    // At almost no distance there is no direction to measure along, and the division would blow
    // up.
    if (doppler > 0 && distance > 1e-3f) {
      const glm::vec3 dir = toListener / distance;
      const float limit = 0.9f * kSpeedOfSound;
      // Both speeds are taken along the line from source to listener: vls is positive when the
      // listener moves away, vss when the source comes closer. A source approaching a still
      // listener at 34.33 m/s gives 343.3 / 308.97, a pitch factor of about 1.11. The limit keeps
      // the divisor well above zero.
      const float vls = std::min(doppler * glm::dot(m.listenerVel, dir), limit);
      const float vss = std::min(doppler * glm::dot(vel, dir), limit);
      pitch *= std::clamp((kSpeedOfSound - vls) / (kSpeedOfSound - vss), 1.0f / kMaxDopplerShift,
                          kMaxDopplerShift);
    }
    // Below one half the sound sits on the listener itself and has no direction, but the distance
    // gain computed above still applies.
    const bool spatial = blend >= 0.5f;
    const glm::vec3 alPos = spatial ? ToAl(pos) : glm::vec3(0.0f);

    s->ForEachVoice([&](AudioSource::Voice& v) {
      if (v.deviceSlot == -2) return;  // cut for lack of voices
      DeviceVoice* dv = nullptr;
      if (v.deviceSlot >= 0 && v.deviceSlot < int(m.voices.size())) {
        DeviceVoice& cand = m.voices[v.deviceSlot];
        // The slot may have gone to another sound since, so owner and serial must both match.
        if (cand.busy && cand.owner.get() == s && cand.serial == v.serial) dv = &cand;
      }
      const bool fresh = !dv;
      if (fresh) {
        dv = m.Acquire();
        if (!dv) return;
        dv->busy = true;
        dv->owner = s;
        dv->serial = v.serial;
        dv->main = v.main;
        dv->paused = false;
        dv->startFrame = m.frame;
        // Lets the next frame find this voice again without a search.
        v.deviceSlot = int(dv - m.voices.data());
        alSourcei(dv->source, AL_BUFFER, ALint(m.BufferFor(v.clip)));
      }
      const ALuint src = dv->source;
      alSourcef(src, AL_GAIN, gain * v.volumeScale);
      alSourcef(src, AL_PITCH, pitch);
      alSourcei(src, AL_SOURCE_RELATIVE, spatial ? AL_FALSE : AL_TRUE);
      alSource3f(src, AL_POSITION, alPos.x, alPos.y, alPos.z);
      alSourcei(src, AL_LOOPING, v.main && s->loop ? AL_TRUE : AL_FALSE);
      // A sound begun this frame has already been moved on by one step: at pitch 1 its position
      // equals dt, so it starts from 0. One that is further along gets an offset.
      if (fresh) {
        // A voice that got its device voice late (after a cut) joins where its sound is now.
        if (v.position > dt + 1e-3) alSourcef(src, AL_SEC_OFFSET, float(v.position));
        // A voice that appears while its source is paused is set up but not started; the branch
        // below starts it after UnPause.
        if (!s->isPaused()) alSourcePlay(src);
        dv->paused = s->isPaused();
      } else if (dv->paused != s->isPaused()) {
        if (s->isPaused())
          alSourcePause(src);
        else
          alSourcePlay(src);
        dv->paused = s->isPaused();
      }
    });
  }
}

void AudioSystem::RenderLoopback(float dt) {
  Impl& m = *impl_;
  // renderSamples is set only for loopback output; a sound card plays by itself.
  if (!m.renderSamples || !m.device) return;
  // The fraction of a sample frame is carried over, so that rounding down does not lose time:
  // 463.05 wanted gives 463 now and adds 0.05 to the next call.
  const double want = std::min(dt, kMaxRenderSeconds) * m.settings.loopbackRate + m.renderCarry;
  const int frames = int(want);
  m.renderCarry = want - frames;
  if (frames <= 0) return;
  // Captured sound is appended until TakeCapture collects it. Otherwise the scratch buffer is
  // overwritten each time, and rendering only moves the device's clock on.
  std::vector<float>& out = m.capture ? m.captured : m.scratch;
  const size_t at = m.capture ? out.size() : 0;
  out.resize(at + size_t(frames) * 2);
  m.renderSamples(m.device, out.data() + at, frames);
}

}  // namespace iron
