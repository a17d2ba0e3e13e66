/*
 * Turns parameters and elapsed game time into part transforms, root motion and messages. Loading
 * is lazy: setters, queries and Evaluate go through EnsureController first, which rebuilds
 * bindings, parameters and layer states when the controller name has changed. A step runs layer by
 * layer: weights, time, root motion and events, then the fade or a transition, and last the
 * layer's pose laid into finalPose_. After the last layer the parts are written, root motion is
 * handed over and events are sent, in that order, so receivers find the parts already posed. Data
 * is tied by index: clips_ runs parallel to clipTrackBinding_, and bindings_, the poses and the
 * layer masks share one numbering.
 */
#include "engine/anim/animator.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"

namespace iron {
namespace {

constexpr float kMinStateLength = 1e-3f;  // [s] a state never lasts less, so time stays finite
constexpr int kMaxEventRepeats = 16;      // per event and frame, for absurdly short loops

// A function-local static is built at its first use, so it exists whenever the first animator
// enables itself, whatever the order of static initialization.
std::vector<Animator*>& EnabledList() {
  static std::vector<Animator*> list;
  return list;
}

// Gives the functions that return a name by reference something to refer to when there is no
// state; a temporary would be gone by the time the caller reads it.
const std::string& NoName() {
  static const std::string empty;
  return empty;
}

// The real part goes first, so vec4(1, 0, 0, 0) is the identity rotation wherever poses are stored
// as vec4; AsQuat reads the same order back.
glm::vec4 AsVec4(const glm::quat& q) {
  return {q.w, q.x, q.y, q.z};
}
// Normalizes a weighted sum back into a rotation. A sum of about zero length, as when nothing was
// added, gives the identity instead of a division by zero.
glm::quat AsQuat(const glm::vec4& v) {
  const float len = glm::length(v);
  if (len < 1e-8f) return glm::quat(1, 0, 0, 0);
  return glm::quat(v.x / len, v.y / len, v.z / len, v.w / len);
}
// Adds `w` x `q` to a running sum of rotations, on the sum's side of the sphere.
void AddRotation(glm::vec4& sum, const glm::quat& q, float w) {
  // q and -q are the same rotation but would cancel out in a sum, so the term is flipped to the
  // side the sum is already on. An empty sum has no side yet and the identity stands in for it.
  glm::vec4 v = AsVec4(q);
  const glm::vec4 ref = glm::dot(sum, sum) > 1e-12f ? sum : glm::vec4(1, 0, 0, 0);
  if (glm::dot(v, ref) < 0) v = -v;
  sum += w * v;
}

// A critically damped spring: `current` follows `target` without overshoot, settling in about
// `smoothTime` seconds; `velocity` carries the motion from call to call. The decay factor is a
// cubic fit of exp(-x), close enough for the steps a frame takes and cheaper to evaluate.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
  // The floor keeps omega finite for a zero or negative smoothTime.
  smoothTime = std::max(0.0001f, smoothTime);
  const float omega = 2.0f / smoothTime;
  const float x = omega * dt;
  // Example: smoothTime 0.1 and dt 0.02 give omega 20, x 0.4 and decay 0.670. From 0 at rest
  // toward 1, change is -1 and temp -0.4, so the result is 1 - 1.4 x 0.670 = 0.06 and the velocity
  // becomes about 5.4, which speeds up the next call.
  const float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  const float change = current - target;
  const float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * decay;
  float out = target + (change + temp) * decay;
  if ((target - current > 0.0f) == (out > target)) {  // never overshoot
    out = target;
    velocity = dt > 0 ? (out - target) / dt : 0.0f;
  }
  return out;
}

// The part at `path` below `root`, else the first descendant named like the path's last part.
Transform* FindPart(Transform& root, std::string_view path) {
  if (Transform* t = root.Find(path)) return t;
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Looks through all direct children before going deeper, so a shallow match wins over one buried
  // in an earlier sibling's subtree.
  struct Walk {
    static Transform* Go(Transform& t, std::string_view name) {
      for (Transform* c : t.children())
        if (c->gameObject().name() == name) return c;
      for (Transform* c : t.children())
        if (Transform* found = Go(*c, name)) return found;
      return nullptr;
    }
  };
  return Walk::Go(root, last);
}

// Leaves the time unwrapped: 2.25 in a 2 s clip is 4.5 s. Root motion and events need this to see
// a step that crosses the loop's end as one stretch.
double ClipSeconds(const AnimClip& clip, double normalized) {
  return normalized * clip.length;
}

// The time to sample the pose at: 4.5 s in a looping 2 s clip wraps to 0.5 s, while a clip that
// does not loop stays at its last moment, 2 s.
float ClipTime(const AnimClip& clip, double normalized) {
  const double t = ClipSeconds(clip, std::max(normalized, 0.0));
  if (clip.loop) return float(std::fmod(t, double(clip.length)));
  return float(std::min(t, double(clip.length)));
}

}  // namespace

IRON_REGISTER(Animator) {
  t.Field<&Animator::controller>("controller");
  t.Field<&Animator::speed>("speed");
  t.Field<&Animator::applyRootMotion>("applyRootMotion");
  t.Field<&Animator::eventArgs>("eventArgs");
  t.Field<&Animator::startValues>("startValues");
  t.Op<&Animator::SetTriggerByName>("SetTrigger");
  t.Op<&Animator::ResetTriggerByName>("ResetTrigger");
  t.Op<&Animator::PlayByName>("Play");
}

const std::vector<Animator*>& Animator::Enabled() {
  return EnabledList();
}

// Erasing an animator that OnDisable has already taken out finds nothing and changes nothing.
Animator::~Animator() {
  std::erase(EnabledList(), this);
}

void Animator::OnEnable() {
  EnabledList().push_back(this);
  // Puts the lookup off until the next Evaluate. Parts that resolve to the same node keep the rest
  // pose they already have.
  partsResolved_ = false;
  EnsureController();
}

void Animator::OnDisable() {
  std::erase(EnabledList(), this);
  // Time held back by the level of detail belongs to the run that ends here; kept, it would make
  // the first step after re-enabling too long.
  heldTime_ = 0;
  if (ctrl_) {
    ResetStates();
    ResetParams();
  }
}

// ---- controller and parts ------------------------------------------------------------------

bool Animator::hasController() const {
  // A const query may still load the controller, hence the cast; the same holds for Ready and the
  // const Param.
  return const_cast<Animator*>(this)->EnsureController();
}

bool Animator::EnsureController() {
  // A failed load is remembered like a good one, so a wrong or empty name is not tried again on
  // each query, only once `controller` holds another name.
  if (controller == loadedName_ && (ctrl_ || loadFailed_)) return ctrl_ != nullptr;
  loadedName_ = controller;
  ctrl_ = controller.empty() ? nullptr : AnimController::Load(controller);
  loadFailed_ = !ctrl_;
  if (!ctrl_) {
    bindings_.clear();
    layers_.clear();
    params_.clear();
    return false;
  }
  BuildBindings();
  // Parameters come before states: ResetStates computes blend weights, which index params_ and
  // need it at the new controller's size.
  ResetParams();
  ResetStates();
  partsResolved_ = false;
  return true;
}

// Compares by pointer, so a clip shared by several states has one slot. AddState uses the result
// as an index unchecked, relying on BuildBindings to have entered every clip of the controller.
int Animator::ClipSlot(const AnimClip* clip) const {
  for (size_t i = 0; i < clips_.size(); ++i)
    if (clips_[i] == clip) return int(i);
  return -1;
}

void Animator::BuildBindings() {
  std::vector<Binding> old = std::move(bindings_);
  bindings_.clear();
  clips_.clear();
  clipTrackBinding_.clear();
  // Returns the index of the one binding for a path, adding it when new, so that all clips moving
  // a part meet in the same pose entry.
  auto bindingFor = [&](const std::string& path) {
    for (size_t i = 0; i < bindings_.size(); ++i)
      if (bindings_[i].path == path) return int(i);
    Binding b;
    b.path = path;
    for (const Binding& o : old)  // a part keeps its rest pose across controller changes
      if (o.path == path) {
        b.node = o.node;
        b.restTaken = o.restTaken;
        b.restPosition = o.restPosition;
        b.restRotation = o.restRotation;
        b.restScale = o.restScale;
      }
    bindings_.push_back(std::move(b));
    return int(bindings_.size() - 1);
  };
  size_t maxChildren = 1;
  for (const AnimLayer& layer : ctrl_->layers)
    for (const AnimState& state : layer.states) {
      maxChildren = std::max(maxChildren, state.children.size());
      for (const BlendChild& child : state.children) {
        if (ClipSlot(child.clip.get()) >= 0) continue;
        clips_.push_back(child.clip.get());
        // Maps the clip's track numbers to bindings: if its second track moves the part of binding
        // 5, map[1] is 5. This spares a path search per track in each evaluation.
        std::vector<int> map;
        for (const AnimTrack& track : child.clip->tracks) {
          const int b = bindingFor(track.path);
          // The flags gather over all clips. WritePose touches only flagged channels, so a part
          // that clips merely rotate keeps whatever position other code gives it.
          bindings_[b].position |= !track.position.empty();
          bindings_[b].rotation |= !track.rotation.empty();
          bindings_[b].scale |= !track.scale.empty();
          map.push_back(b);
        }
        clipTrackBinding_.push_back(std::move(map));
      }
    }
  // Fresh layers have state -1, which StateOf must not be asked about; EnsureController calls
  // ResetStates before anything reads them.
  layers_.assign(ctrl_->layers.size(), LayerRun{});
  for (size_t l = 0; l < layers_.size(); ++l) {
    LayerRun& run = layers_[l];
    run.current.layer = run.next.layer = int(l);
    run.current.weights.reserve(maxChildren);
    run.next.weights.reserve(maxChildren);
    run.inMask.assign(bindings_.size(), 1);
    const auto& mask = ctrl_->layers[l].mask;
    if (mask.empty()) continue;
    for (size_t b = 0; b < bindings_.size(); ++b) {
      const std::string& p = bindings_[b].path;
      bool in = false;
      // A mask entry covers its part and all below it. "Hips/Torso" takes in "Hips/Torso/ArmL" but
      // not "Hips/TorsoB", because the character after the prefix has to be a slash.
      for (const std::string& m : mask)
        in = in || p == m ||
             (p.size() > m.size() && p.compare(0, m.size(), m) == 0 && p[m.size()] == '/');
      run.inMask[b] = in;
    }
  }
  layerPose_.Reset(bindings_.size());
  finalPose_.Reset(bindings_.size());
}

void Animator::ResolveParts() {
  partsResolved_ = true;
  for (Binding& b : bindings_) {
    Transform* t = FindPart(transform(), b.path);
    if (!t) {
      // The binding stays in the list without a node, since removing it would shift the indices in
      // clipTrackBinding_ and the poses. The part is looked for again at the next resolve, not
      // each frame.
      b.node = nullptr;
      continue;
    }
    // The rest pose is taken once per node. Taking it again from an animated part would add the
    // offset twice: rest 1.0 with offset 0.2 stands at 1.2, and with that as the new rest the next
    // write would give 1.4.
    if (!b.restTaken || b.node.get() != t) {
      b.restPosition = t->localPosition();
      b.restRotation = t->localRotation();
      b.restScale = t->localScale();
      b.restTaken = true;
    }
    b.node = t;
  }
}

void Animator::Rebind() {
  // Forgets the rest poses so that ResolveParts takes them from the parts as they stand now; later
  // offsets are laid over that pose, even if it came from an animation.
  for (Binding& b : bindings_) b.restTaken = false;
  ResolveParts();
}

void Animator::ResetParams() {
  // Starting from fresh values also clears the set triggers and the velocities of the damped
  // SetFloat.
  params_.assign(ctrl_->params.size(), ParamValue{});
  for (size_t i = 0; i < params_.size(); ++i) {
    const AnimParam& p = ctrl_->params[i];
    params_[i].f = p.defaultFloat;
    params_[i].i = p.defaultInt;
    // The bool default counts for Bool parameters only, so a trigger starts unset unless
    // startValues sets it.
    params_[i].b = p.type == ParamType::Bool && p.defaultBool;
  }
  // This animator's own starting values ("Forward=0.5"), over the controller's defaults.
  for (const std::string& kv : startValues) {
    const size_t eq = kv.find('=');
    // An entry without '=' is skipped.
    if (eq == std::string::npos) continue;
    const std::string name = kv.substr(0, eq), value = kv.substr(eq + 1);
    for (size_t i = 0; i < params_.size(); ++i) {
      if (ctrl_->params[i].name != name) continue;
      char* end = nullptr;
      const float f = std::strtof(value.c_str(), &end);
      const bool number = end && *end == 0 && !value.empty();
      // All three forms are filled whatever the parameter's type, as the reader picks the one it
      // needs: "Forward=0.5" gives f 0.5, i 0 and b true. The text must be a number to its last
      // character; "true" sets b and leaves f and i at their defaults.
      params_[i].f = number ? f : params_[i].f;
      params_[i].i = number ? static_cast<int>(f) : params_[i].i;
      params_[i].b = value == "true" || (number && f != 0);
    }
  }
}

void Animator::ResetStates() {
  for (size_t l = 0; l < layers_.size(); ++l) {
    LayerRun& run = layers_[l];
    run.current.state = ctrl_->layers[l].defaultState;
    run.current.time = run.current.previousTime = 0;
    // Lets events at time 0 of the default state fire in the first step.
    run.current.entered = true;
    run.fading = false;
    // A weight given through SetLayerWeight is lost here, back to the controller's own.
    run.weight = ctrl_->layers[l].weight;
    // With the weights ready, currentStateLength is right for a blend even before the first
    // Evaluate.
    ComputeWeights(run.current);
  }
}

// Sets the rest pose expressed as offsets: no shift, scale 1, identity rotation and no weight on
// any channel. Evaluate starts the final pose from it, so a part no layer moves comes out at rest.
void Animator::Pose::Reset(size_t n) {
  position.assign(n, glm::vec3(0.0f));
  scale.assign(n, glm::vec3(1.0f));
  rotation.assign(n, glm::vec4(1, 0, 0, 0));
  wPosition.assign(n, 0.0f);
  wRotation.assign(n, 0.0f);
  wScale.assign(n, 0.0f);
}

// ---- parameters ----------------------------------------------------------------------------

void Animator::Warn(std::string_view name, const char* what) const {
  // The key holds both the name and the complaint, so a parameter that is missing in one case and
  // of the wrong type in another is reported for each.
  std::string key = std::string(name) + '\n' + what;
  if (std::find(warned_.begin(), warned_.end(), key) != warned_.end()) return;
  warned_.push_back(std::move(key));
  Log::Warning("animator on '", gameObject().Path(), "' (",
               controller.empty() ? "no controller" : controller, "): parameter '", name, "' ",
               what);
}

Animator::ParamValue* Animator::Param(std::string_view name, ParamType type) {
  if (!EnsureController()) return nullptr;
  const int i = ctrl_->FindParam(name);
  if (i < 0) {
    Warn(name, "does not exist");
    return nullptr;
  }
  // The type must match exactly: an int is not readable as a float, nor a trigger as a bool, even
  // though the latter two share the field b.
  if (ctrl_->params[i].type != type) {
    // Indexed by ParamType, so the texts have to stay in the order of its values.
    static const char* kWrong[] = {"is not a float", "is not an int", "is not a bool",
                                   "is not a trigger"};
    Warn(name, kWrong[int(type)]);
    return nullptr;
  }
  // Points into params_, so it is good only until the next controller change; callers use it at
  // once and do not keep it.
  return &params_[i];
}

const Animator::ParamValue* Animator::Param(std::string_view name, ParamType type) const {
  return const_cast<Animator*>(this)->Param(name, type);
}

void Animator::SetFloat(std::string_view name, float value) {
  if (ParamValue* p = Param(name, ParamType::Float)) {
    p->f = value;
    // A direct set stops the spring; otherwise the next damped call would carry on with the speed
    // of an older movement.
    p->velocity = 0;
  }
}

void Animator::SetFloat(std::string_view name, float value, float dampTime, float deltaTime) {
  ParamValue* p = Param(name, ParamType::Float);
  if (!p) return;
  if (dampTime <= 0) {
    p->f = value;
    p->velocity = 0;
  } else if (deltaTime > 0) {
    // A step of zero or less never gets here and leaves both value and velocity alone, so a damped
    // parameter holds while time stands still.
    p->f = SmoothDamp(p->f, value, p->velocity, dampTime, deltaTime);
  }
}

float Animator::GetFloat(std::string_view name) const {
  const ParamValue* p = Param(name, ParamType::Float);
  return p ? p->f : 0.0f;
}
void Animator::SetInteger(std::string_view name, int value) {
  if (ParamValue* p = Param(name, ParamType::Int)) p->i = value;
}
int Animator::GetInteger(std::string_view name) const {
  const ParamValue* p = Param(name, ParamType::Int);
  return p ? p->i : 0;
}
void Animator::SetBool(std::string_view name, bool value) {
  if (ParamValue* p = Param(name, ParamType::Bool)) p->b = value;
}
bool Animator::GetBool(std::string_view name) const {
  const ParamValue* p = Param(name, ParamType::Bool);
  return p && p->b;
}
void Animator::SetTrigger(std::string_view name) {
  if (ParamValue* p = Param(name, ParamType::Trigger)) p->b = true;
}
void Animator::ResetTrigger(std::string_view name) {
  if (ParamValue* p = Param(name, ParamType::Trigger)) p->b = false;
}
bool Animator::HasParameter(std::string_view name) const {
  // Asks the controller directly rather than through Param, so testing for an absent name logs no
  // warning.
  return Ready(0) && ctrl_->FindParam(name) >= 0;
}

// ---- states --------------------------------------------------------------------------------

bool Animator::Ready(int layer) const {
  // Guards the accessors below: after true, ctrl_ is set and layers_[layer] exists.
  return const_cast<Animator*>(this)->EnsureController() && layer >= 0 &&
         layer < int(layers_.size());
}

const std::string& Animator::currentStateName(int layer) const {
  if (!Ready(layer)) return NoName();
  return ctrl_->layers[layer].states[layers_[layer].current.state].name;
}
bool Animator::IsInState(std::string_view state, int layer) const {
  return currentStateName(layer) == state;
}
bool Animator::IsInTransition(int layer) const {
  return Ready(layer) && layers_[layer].fading;
}
const std::string& Animator::nextStateName(int layer) const {
  // `next` may hold leftovers from an earlier fade, so its state is read only while fading.
  if (!IsInTransition(layer)) return NoName();
  return ctrl_->layers[layer].states[layers_[layer].next.state].name;
}
float Animator::normalizedTime(int layer) const {
  if (!Ready(layer)) return 0.0f;
  return float(layers_[layer].current.time);
}
float Animator::currentStateLength(int layer) const {
  if (!Ready(layer)) return 0.0f;
  return StateLength(layers_[layer].current);
}
int Animator::layerCount() const {
  return Ready(0) ? int(layers_.size()) : 0;
}
int Animator::GetLayerIndex(std::string_view name) const {
  return Ready(0) ? ctrl_->FindLayer(name) : -1;
}
void Animator::SetLayerWeight(int layer, float weight) {
  if (EnsureController() && layer > 0 && layer < int(layers_.size()))
    layers_[layer].weight = std::clamp(weight, 0.0f, 1.0f);
}
float Animator::GetLayerWeight(int layer) const {
  if (!Ready(layer)) return 0.0f;
  return layer == 0 ? 1.0f : layers_[layer].weight;
}

void Animator::Play(std::string_view state, int layer, float time) {
  CrossFade(state, 0.0f, layer, time);
}

void Animator::CrossFade(std::string_view state, float duration, int layer, float time) {
  if (!EnsureController() || layer < 0 || layer >= int(layers_.size())) return;
  const int s = ctrl_->FindState(layer, state);
  if (s < 0) {
    Log::Warning("animator on '", gameObject().Path(), "': no state '", state, "' in layer ",
                 layer);
    // The layer plays on unchanged. Unlike Warn, this message repeats with each call.
    return;
  }
  StartState(layer, s, duration, time);
}

void Animator::StartState(int layer, int state, float duration, float time) {
  LayerRun& run = layers_[layer];
  // A fade fills `next` while `current` plays on; without a duration `current` is overwritten at
  // once. A fade begun during another replaces the incoming state and counts from zero again.
  Playing& p = duration > 0 ? run.next : run.current;
  p.layer = layer;
  p.state = state;
  // Both times start equal, so the stretch before the start offset yields neither events nor root
  // motion.
  p.time = p.previousTime = std::max(time, 0.0f);
  p.entered = true;
  // A transition is taken after this step's weights were computed, and BlendLayer poses the new
  // state in the same step, so its weights are needed now.
  ComputeWeights(p);
  run.fading = duration > 0;
  run.fadeElapsed = 0;
  run.fadeDuration = duration;
}

// ---- evaluation ----------------------------------------------------------------------------

void Animator::Evaluate(float deltaTime) {
  if (!EnsureController()) return;
  if (!partsResolved_) ResolveParts();
  // The parts' nodes lie all over memory: ask for them now, all at once, so that they have
  // arrived by the time the pose is written instead of being waited for one after another.
  for (const Binding& b : bindings_)
    if (const Transform* node = b.node.get()) __builtin_prefetch(node);
  // A negative step or speed counts as 0: animation holds but never runs backward, and the pose is
  // still evaluated.
  const float dt = std::max(0.0f, deltaTime * std::max(speed, 0.0f));
  pending_.clear();
  finalPose_.Reset(bindings_.size());
  glm::vec3 rootPosition(0.0f);
  // Starts at zero, not identity, because AddRotation sums into it; AsQuat turns an untouched sum
  // into the identity.
  glm::vec4 rootRotation(0.0f);
  for (int l = 0; l < int(layers_.size()); ++l) {
    LayerRun& run = layers_[l];
    // 1. Time moves on; events and (layer 0) root motion of this stretch are gathered.
    ComputeWeights(run.current);
    // Needs weights from the current parameters, since a blend's length, and with it the speed of
    // its normalized time, depends on them.
    Advance(run.current, dt);
    if (run.fading) {
      ComputeWeights(run.next);
      Advance(run.next, dt);
    }
    // Adds dt ahead of the fade's own update below, so root motion gets the same share as the pose
    // will. With 0.1 s elapsed, dt 0.05 and a 0.3 s fade, both use 0.5. `fading` implies a
    // duration above 0, so the division holds.
    const float w =
        run.fading ? std::clamp((run.fadeElapsed + dt) / run.fadeDuration, 0.0f, 1.0f) : 0.0f;
    if (l == 0) {
      AccumulateRootMotion(run.current, 1.0f - w, rootPosition, rootRotation);
      if (run.fading) AccumulateRootMotion(run.next, w, rootPosition, rootRotation);
    }
    CollectEvents(run.current);
    if (run.fading) CollectEvents(run.next);
    // 2. The crossfade moves on, or a transition is taken.
    if (run.fading) {
      run.fadeElapsed += dt;
      if (run.fadeElapsed >= run.fadeDuration) {
        // The incoming state is copied with its time and goes on without a jump; its `entered`
        // flag was already cleared by CollectEvents, so no start event fires twice.
        run.current = run.next;
        run.fading = false;
      }
    } else {
      // Reached only when no fade was running at this point, so a layer finishes its crossfade
      // first and looks for a new transition in the step after.
      TryTransitions(l);
    }
    // 3. The layer's pose, over the layers below.
    BlendLayer(l);
    ApplyLayer(l);
  }
  WritePose();
  HandOverRootMotion(rootPosition, AsQuat(rootRotation));
  SendEvents();
}

const AnimState& Animator::StateOf(const Playing& p) const {
  return ctrl_->layers[p.layer].states[p.state];
}

float Animator::StateLength(const Playing& p) const {
  const AnimState& s = StateOf(p);
  float len = 0;
  // Weighted length: 0.25 of a 1 s clip and 0.75 of a 2 s clip last 1.75 s. Without weights the
  // first clip counts alone.
  for (size_t i = 0; i < s.children.size(); ++i)
    len +=
        (i < p.weights.size() ? p.weights[i] : (i == 0 ? 1.0f : 0.0f)) * s.children[i].clip->length;
  return std::max(len, kMinStateLength);
}

// Blend weights of the state's clips from the parameters: a plain clip is 1; a 1D blend
// interpolates between the two thresholds around the parameter (clamped at the ends); a 2D blend
// uses gradient-band interpolation (freeform cartesian), exactly 1 at each clip's point.
void Animator::ComputeWeights(Playing& p) {
  const AnimState& s = StateOf(p);
  const size_t n = s.children.size();
  p.weights.assign(n, 0.0f);
  if (s.kind == MotionKind::Clip) {
    p.weights[0] = 1;
    return;
  }
  if (s.kind == MotionKind::Blend1D) {
    // Relies on the children being in ascending order of threshold: the first and last are taken
    // as the ends of the range.
    const float x = params_[s.paramX].f;
    if (x <= s.children.front().threshold) {
      p.weights.front() = 1;
      return;
    }
    if (x >= s.children.back().threshold) {
      p.weights.back() = 1;
      return;
    }
    for (size_t i = 0; i + 1 < n; ++i) {
      const float a = s.children[i].threshold, b = s.children[i + 1].threshold;
      // Thresholds 2 and 6 with x = 3 give u = 0.25, so weights 0.75 and 0.25. With equal
      // neighbours, x on that value is already caught by the pair before them, so b - a is not
      // zero here.
      if (x >= a && x <= b) {
        const float u = (x - a) / (b - a);
        p.weights[i] = 1 - u;
        p.weights[i + 1] = u;
        return;
      }
    }
    return;
  }
  const glm::vec2 at(params_[s.paramX].f, params_[s.paramY].f);
  float sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const glm::vec2 pi = s.children[i].position;
    float h = 1;
    for (size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const glm::vec2 d = s.children[j].position - pi;
      // Influence of clip i falls from 1 at its own point to 0 at the line through point j across
      // the way between them, and the strictest j decides. With points (0, 0) and (1, 0) and the
      // parameters at (0.25, 0), the influences are 0.75 and 0.25.
      h = std::min(h, std::clamp(1.0f - glm::dot(at - pi, d) / glm::dot(d, d), 0.0f, 1.0f));
    }
    p.weights[i] = h;
    sum += h;
  }
  if (sum > 0) {
    for (float& w : p.weights) w /= sum;
  } else {
    // With no influence anywhere there is nothing to normalize, so the nearest clip plays alone.
    size_t nearest = 0;
    for (size_t i = 1; i < n; ++i)
      if (glm::length(s.children[i].position - at) < glm::length(s.children[nearest].position - at))
        nearest = i;
    p.weights[nearest] = 1;
  }
}

void Animator::Advance(Playing& p, float dt) {
  const AnimState& s = StateOf(p);
  float rate = s.speed;
  if (s.speedParam >= 0) rate *= params_[s.speedParam].f;
  p.previousTime = p.time;
  // Time counts in state lengths: dt 0.1 at rate 2 in a 1 s state adds 0.2. The clips of a blend
  // share this time, so a walk and a run of different lengths stay in phase. A negative rate holds
  // the state.
  p.time += double(dt) * std::max(rate, 0.0f) / StateLength(p);
}

bool Animator::ConditionsHold(const AnimTransition& t) const {
  // All conditions have to hold; a transition without any passes, leaving its exit time, if it has
  // one, to decide.
  for (const AnimCondition& c : t.conditions) {
    const ParamValue& v = params_[c.param];
    const ParamType type = ctrl_->params[c.param].type;
    // Ints are compared as floats; bools and triggers are tested through b by IsTrue and IsFalse.
    const float x = type == ParamType::Int ? float(v.i) : v.f;
    bool ok = false;
    switch (c.op) {
      case ConditionOp::Greater:
        ok = x > c.value;
        break;
      case ConditionOp::Less:
        ok = x < c.value;
        break;
      case ConditionOp::Equals:
        ok = x == c.value;
        break;
      case ConditionOp::NotEquals:
        ok = x != c.value;
        break;
      case ConditionOp::IsTrue:
        ok = v.b;
        break;
      case ConditionOp::IsFalse:
        ok = !v.b;
        break;
    }
    if (!ok) return false;
  }
  return true;
}

bool Animator::TryTransitions(int layer) {
  LayerRun& run = layers_[layer];
  const Playing& cur = run.current;
  const AnimState& state = StateOf(cur);
  const bool looping = state.children.front().clip->loop;
  // List order is priority: the first transition that passes is taken, and at most one per layer
  // and step.
  for (const AnimTransition& t : ctrl_->layers[layer].transitions) {
    // A negative `from` means any state. Such a transition would restart its own target in each
    // step its conditions hold, unless canTransitionToSelf allows that.
    if (t.from >= 0 && t.from != cur.state) continue;
    if (t.from < 0 && t.to == cur.state && !t.canTransitionToSelf) continue;
    if (t.hasExitTime) {
      bool reached;
      if (looping && t.exitTime < 1) {
        // At that point of every loop: the point of the loop passed in this step.
        const double k = std::floor(cur.time - t.exitTime);
        // With exitTime 0.75, a step from 1.7 to 1.8 gives k = 1 and 1.75 > 1.7, so it passes; the
        // next, from 1.8 to 1.9, does not. Before the first pass k is -1.
        reached = k >= 0 && k + t.exitTime > cur.previousTime;
      } else {
        // Once past, this stays true, so the transition can wait here for its conditions. For a
        // looping state an exitTime of 2.5 means after two and a half loops.
        reached = cur.time >= t.exitTime;
      }
      if (!reached) continue;
    }
    if (!ConditionsHold(t)) continue;
    // Triggers are used up only when the transition is really taken. Parameters are shared by the
    // layers, so a trigger consumed by a lower layer is gone for those evaluated after it in the
    // same step.
    for (const AnimCondition& c : t.conditions)
      if (ctrl_->params[c.param].type == ParamType::Trigger) params_[c.param].b = false;
    StartState(layer, t.to, t.duration, t.offset);
    return true;
  }
  return false;
}

void Animator::AddState(const Playing& p, float weight) {
  const AnimState& s = StateOf(p);
  Pose& pose = layerPose_;
  for (size_t i = 0; i < s.children.size(); ++i) {
    const float w = weight * p.weights[i];
    if (w <= 0) continue;
    const AnimClip& clip = *s.children[i].clip;
    // Track k of the clip goes to binding map[k].
    const std::vector<int>& map = clipTrackBinding_[ClipSlot(&clip)];
    const float t = ClipTime(clip, p.time);
    for (size_t k = 0; k < clip.tracks.size(); ++k) {
      const AnimTrack& track = clip.tracks[k];
      const int b = map[k];
      if (!track.position.empty()) {
        pose.position[b] += w * clip.Position(track, t);
        // The weight is tallied per channel, because not all clips in a blend move the same parts;
        // ApplyLayer fills what is missing up to 1 with the rest pose.
        pose.wPosition[b] += w;
      }
      if (!track.rotation.empty()) {
        AddRotation(pose.rotation[b], clip.Rotation(track, t), w);
        pose.wRotation[b] += w;
      }
      if (!track.scale.empty()) {
        pose.scale[b] += w * clip.Scale(track, t);
        pose.wScale[b] += w;
      }
    }
  }
}

void Animator::BlendLayer(int layer) {
  Pose& pose = layerPose_;
  std::fill(pose.position.begin(), pose.position.end(), glm::vec3(0.0f));
  // Scale starts at 0 here, not 1, since these arrays collect weighted sums.
  std::fill(pose.scale.begin(), pose.scale.end(), glm::vec3(0.0f));
  std::fill(pose.rotation.begin(), pose.rotation.end(), glm::vec4(0.0f));
  std::fill(pose.wPosition.begin(), pose.wPosition.end(), 0.0f);
  std::fill(pose.wRotation.begin(), pose.wRotation.end(), 0.0f);
  std::fill(pose.wScale.begin(), pose.wScale.end(), 0.0f);
  const LayerRun& run = layers_[layer];
  if (run.fading) {
    // The elapsed time already includes this step. In a fade that has just started it is 0, so the
    // old state still shows alone.
    const float w = std::clamp(run.fadeElapsed / run.fadeDuration, 0.0f, 1.0f);
    AddState(run.current, 1.0f - w);
    AddState(run.next, w);
  } else {
    AddState(run.current, 1.0f);
  }
}

// Lays the layer's pose over the final pose. Within a layer a clip that does not move a part
// counts as the rest pose for it; across layers, a layer only changes the parts it moves.
void Animator::ApplyLayer(int layer) {
  const LayerRun& run = layers_[layer];
  // The base layer counts in full, whatever weight the controller lists for it.
  const float lw = layer == 0 ? 1.0f : run.weight;
  if (lw <= 0) return;
  const Pose& in = layerPose_;
  Pose& out = finalPose_;
  for (size_t b = 0; b < bindings_.size(); ++b) {
    if (!run.inMask[b]) continue;
    // No filling up is needed as for scale and rotation below: the rest offset is 0, so the
    // missing share adds nothing.
    if (in.wPosition[b] > 0) out.position[b] = glm::mix(out.position[b], in.position[b], lw);
    if (in.wScale[b] > 0) {
      // A clip at weight 0.25 with scale 2 contributes 0.5, and the remaining 0.75 counts at scale
      // 1, making 1.25. The min keeps a rounding excess over 1 from turning the rest share
      // negative.
      const glm::vec3 value = in.scale[b] + (1.0f - std::min(in.wScale[b], 1.0f)) * glm::vec3(1.0f);
      out.scale[b] = glm::mix(out.scale[b], value, lw);
    }
    if (in.wRotation[b] > 0) {
      glm::vec4 sum = in.rotation[b];
      AddRotation(sum, glm::quat(1, 0, 0, 0), 1.0f - std::min(in.wRotation[b], 1.0f));
      const glm::quat value = AsQuat(sum);
      // At full weight the layer replaces what lies below, which saves the slerp.
      out.rotation[b] = AsVec4(lw >= 1 ? value : glm::slerp(AsQuat(out.rotation[b]), value, lw));
    }
  }
}

void Animator::WritePose() {
  for (size_t b = 0; b < bindings_.size(); ++b) {
    const Binding& bind = bindings_[b];
    Transform* node = bind.node.get();
    if (!node) continue;
    // A held pose (an idle part, a clip at its end) is not written again: every write marks
    // the whole subtree moved for physics, rendering and shadows.
    if (bind.position) {
      const glm::vec3 p = bind.restPosition + finalPose_.position[b];
      if (p != node->localPosition()) node->SetLocalPosition(p);
    }
    if (bind.rotation) {
      // The offset is multiplied on the right, so it turns the part about its own axes as they lie
      // at rest.
      const glm::quat q = glm::normalize(bind.restRotation * AsQuat(finalPose_.rotation[b]));
      if (q != node->localRotation()) node->SetLocalRotation(q);
    }
    if (bind.scale) {
      const glm::vec3 s = bind.restScale * finalPose_.scale[b];
      if (s != node->localScale()) node->SetLocalScale(s);
    }
  }
}

void Animator::AccumulateRootMotion(const Playing& p, float weight, glm::vec3& position,
                                    glm::vec4& rotation) const {
  const AnimState& s = StateOf(p);
  for (size_t i = 0; i < s.children.size(); ++i) {
    const float w = weight * p.weights[i];
    if (w <= 0) continue;
    const AnimClip& clip = *s.children[i].clip;
    glm::vec3 dp;
    glm::quat dr;
    // Times go in unwrapped: a step over the end of a 2 s loop arrives as 1.9 to 2.1 s, not as 1.9
    // to 0.1 s.
    clip.RootMotion(ClipSeconds(clip, p.previousTime), ClipSeconds(clip, p.time), dp, dr);
    position += w * dp;
    AddRotation(rotation, dr, w);
  }
}

// Events of the state's leading clip (the one with the largest weight) whose times were passed
// in this step: once per loop for a looping clip, once for the others.
void Animator::CollectEvents(Playing& p) {
  // The flag is good for one step and is cleared even when the clip has no events.
  const bool inclusive = p.entered;
  p.entered = false;
  const AnimState& s = StateOf(p);
  // On equal weights the earlier clip leads. Taking events from one clip keeps a blend of two
  // walks from sending each footstep twice.
  size_t lead = 0;
  for (size_t i = 1; i < s.children.size(); ++i)
    if (p.weights[i] > p.weights[lead]) lead = i;
  const AnimClip& clip = *s.children[lead].clip;
  if (clip.events.empty() || p.weights[lead] <= 0) return;
  const double a = ClipSeconds(clip, p.previousTime), b = ClipSeconds(clip, p.time);
  if (b < a) return;
  for (const AnimEvent& e : clip.events) {
    if (!clip.loop) {
      // The window leaves out its start and includes its end, so an event exactly on the border of
      // two steps fires once; the first step after entry includes the start too.
      if ((inclusive ? e.time >= a : e.time > a) && e.time <= b) pending_.push_back({&e});
      continue;
    }
    // k is the first loop in which the event lies at or after a. Length 2, event at 0.5 and a step
    // from 2.4 to 2.6 give k = 1, so it fires at 2.5. If the step starts at exactly 2.5, the event
    // went out in the step before and k moves on.
    double k = std::max(0.0, std::ceil((a - e.time) / clip.length));
    if (!inclusive && e.time + k * clip.length <= a) ++k;
    for (int n = 0; e.time + k * clip.length <= b && n < kMaxEventRepeats; ++k, ++n)
      pending_.push_back({&e});
  }
}

void Animator::HandOverRootMotion(const glm::vec3& localPosition, const glm::quat& localRotation) {
  Transform& t = transform();
  // Most animators have no root motion (an agent moves the soldiers): no world pose is needed.
  deltaPosition_ = localPosition == glm::vec3(0.0f)
                       ? glm::vec3(0.0f)
                       : t.rotation() * (t.lossyScale() * localPosition);
  // Stays relative to the object's own axes, while the position above has been turned and scaled
  // into world space.
  deltaRotation_ = localRotation;
  bool handed = false;
  // A receiver may add components: walk by index over the ones there now.
  const auto& comps = gameObject().components();
  // The first bound leaves out components added during the walk; the second stops in time if some
  // are removed.
  for (size_t i = 0, n = comps.size(); i < n && i < comps.size(); ++i) {
    Component* c = comps[i].get();
    if ((c->Type().hooks & kHookRootMotion) && c->isActiveAndEnabled()) {
      c->OnRootMotion(deltaPosition_, deltaRotation_);
      handed = true;
    }
  }
  // One receiver is enough to take over: the object is then not moved here, even with
  // applyRootMotion set.
  if (handed || !applyRootMotion) return;
  if (deltaPosition_ != glm::vec3(0.0f)) t.SetPosition(t.position() + deltaPosition_);
  // Right-multiplied, because the delta is on the object's own axes.
  if (deltaRotation_ != glm::quat(1, 0, 0, 0)) t.SetRotation(t.rotation() * deltaRotation_);
}

void Animator::SendEvents() {
  for (size_t i = 0; i < pending_.size(); ++i) {
    // The events still waiting are dropped by the clear below, not kept for re-enabling.
    if (!isActiveAndEnabled()) break;  // an earlier event switched this object off
    const AnimEvent& e = *pending_[i].event;
    // A copy, so that filling in "$name" leaves the clip's own event as it is for the next time it
    // fires.
    Arg arg = e.argument;
    if (const auto* s = std::get_if<std::string>(&arg); s && s->size() > 1 && s->front() == '$') {
      // The '=' is part of what is compared, so "$code" finds "code=RC" and sends "RC", but does
      // not match "codeX=1". The first match wins; with none, an empty string is sent after the
      // warning.
      const std::string name = s->substr(1) + "=";
      std::string value;
      bool found = false;
      for (const std::string& kv : eventArgs)
        if (kv.compare(0, name.size(), name) == 0) {
          value = kv.substr(name.size());
          found = true;
          break;
        }
      if (!found) Warn(*s, "is given no value in eventArgs (\"name=value\")");
      arg = std::move(value);
    }
    gameObject().SendMessage(e.operation, arg);
  }
  pending_.clear();
}

}  // namespace iron
