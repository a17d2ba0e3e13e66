// engine/physics/physics_world.cpp — the Bullet world behind PhysicsSystem: proxies for bodies and
// colliders, their shapes and body settings. The fixed step is in physics_step.cpp, wheels and
// vehicles in physics_wheels.cpp.
#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/physics/physics_internal.h"
#include "engine/physics/physics_system.h"

namespace iron::detail {

namespace {
constexpr float kDefaultMargin = 0.04f;             // [m] Bullet's collision margin
constexpr float kMinMass = 1e-7f, kMaxMass = 1e9f;  // [kg]
constexpr float kPoseSlack = 1e-5f;  // child poses closer than this count as unchanged
// Inertia of a body with no colliders: a 0.5 m ball's (2/5 m r²) per kilogram.
constexpr float kBareInertiaPerKg = 0.1f;

bool IsDynamic(const Proxy& p) {
  return p.body && !p.body->applied.isKinematic;
}

// Bullet's world, with its two per-step passes over every collision object cut to the bodies.
// Bounds: Bullet refreshes every awake object's box each step, but the only objects that move by
// themselves or by code without a refresh of their own are bodies (TeleportBody leaves an awake
// one to this pass); a collider with a proxy of its own gets its box refreshed by PlaceSingle
// whenever it moves (the sync stage, or the write-back for one riding on a body), and static
// proxies sleep. Kinematic poses: only bodies can be kinematic rigid bodies.
class StepWorld final : public btDiscreteDynamicsWorld {
 public:
  StepWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
            btConstraintSolver* solver, btCollisionConfiguration* config,
            const std::vector<BodySlot*>& bodies)
      : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config), bodies_(bodies) {}

  void updateAabbs() override {
    for (const BodySlot* b : bodies_)
      if (b->proxy->inWorld && b->proxy->object->isActive()) updateSingleAabb(b->proxy->object);
  }

 protected:
  // A kinematic body that was not moved since the last step is at rest: its velocities are set
  // to zero, as Bullet would find them from two equal poses, without working them out.
  void saveKinematicState(btScalar dt) override {
    if (dt == 0) return;
    const btVector3 zero(0, 0, 0);
    for (const BodySlot* b : bodies_) {
      if (!b->proxy->inWorld) continue;
      auto* body = static_cast<btRigidBody*>(b->proxy->object);
      if (body->getActivationState() == ISLAND_SLEEPING || !body->isKinematicObject()) continue;
      if (!body->getMotionState() &&
          body->getWorldTransform() == body->getInterpolationWorldTransform()) {
        body->setLinearVelocity(zero);
        body->setAngularVelocity(zero);
        body->setInterpolationLinearVelocity(zero);
        body->setInterpolationAngularVelocity(zero);
      } else {
        body->saveKinematicState(dt);
      }
    }
  }

 private:
  const std::vector<BodySlot*>& bodies_;
};

// Which pairs Bullet tests at all. This rule decides which events can exist: a pair of which
// nothing moves by physics is only worth testing when a trigger meets something that moves.
struct PairFilter final : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    const Proxy* a = ProxyOf(p0);
    const Proxy* b = ProxyOf(p1);
    if (!a || !b) return true;
    const Rigidbody* ra = a->rigidbody();
    const Rigidbody* rb = b->rigidbody();
    if (ra && ra == rb) return false;  // two parts of one body
    if (IsDynamic(*a) || IsDynamic(*b)) return true;
    return (a->isTrigger || b->isTrigger) && (ra || rb);
  }
};

float MinComponent(const glm::vec3& v) {
  return std::min(v.x, std::min(v.y, v.z));
}
float MaxComponent(const glm::vec3& v) {
  return std::max(v.x, std::max(v.y, v.z));
}

bool Live(const Component& c) {
  return c.isActiveAndEnabled() && c.gameObject().activeInHierarchy();
}

}  // namespace

const Proxy* ProxyOf(const btCollisionObject* o) {
  return o ? static_cast<const Proxy*>(o->getUserPointer()) : nullptr;
}
const Proxy* ProxyOf(const btBroadphaseProxy* bp) {
  return ProxyOf(static_cast<const btCollisionObject*>(bp->m_clientObject));
}
BodySettings ReadSettings(const Rigidbody& rb) {
  BodySettings s;
  s.mass = std::clamp(rb.mass, kMinMass, kMaxMass);
  s.drag = std::clamp(rb.drag, 0.0f, 1.0f);
  s.angularDrag = std::clamp(rb.angularDrag, 0.0f, 1.0f);
  s.useGravity = rb.useGravity;
  s.isKinematic = rb.isKinematic;
  s.freezePos[0] = rb.freezePositionX;
  s.freezePos[1] = rb.freezePositionY;
  s.freezePos[2] = rb.freezePositionZ;
  s.freezeRot[0] = rb.freezeRotationX;
  s.freezeRot[1] = rb.freezeRotationY;
  s.freezeRot[2] = rb.freezeRotationZ;
  s.customCenterOfMass = rb.customCenterOfMass;
  s.centerOfMass = rb.centerOfMass;
  return s;
}

bool SamePose(const glm::vec3& p0, const glm::quat& q0, const glm::vec3& p1, const glm::quat& q1) {
  return glm::all(glm::lessThanEqual(glm::abs(p0 - p1), glm::vec3(kPoseSlack))) &&
         std::abs(glm::dot(q0, q1)) >= 1.0f - kPoseSlack;
}

btVector3 ToBt(const glm::vec3& v) {
  return btVector3(v.x, v.y, v.z);
}
btQuaternion ToBt(const glm::quat& q) {
  return btQuaternion(q.x, q.y, q.z, q.w);
}
glm::vec3 ToGlm(const btVector3& v) {
  return glm::vec3(v.x(), v.y(), v.z());
}
glm::quat ToGlm(const btQuaternion& q) {
  return glm::quat(q.w(), q.x(), q.y(), q.z());
}
btTransform ToBt(const glm::vec3& p, const glm::quat& q) {
  return btTransform(ToBt(q), ToBt(p));
}

PhysicsGlobals& Globals() {
  static PhysicsGlobals globals;
  return globals;
}

PhysicsWorld* WorldOf(const Component& c) {
  PhysicsSystem* s = PhysicsSystem::Current();
  if (!s || &s->world() != &c.world()) return nullptr;
  return &s->impl();
}

// ---- life ------------------------------------------------------------------------------------

namespace {
// A collision configuration made ahead by PhysicsSystem::PrepareAhead, waiting for a world.
std::mutex g_preparedMutex;
btCollisionConfiguration* g_preparedConfig = nullptr;

constexpr int kManifoldPool = 1024;   // contact manifolds made without an allocation each
constexpr int kAlgorithmPool = 1024;  // collision algorithms likewise

// Bullet's own pools of 4096 contact manifolds and 4096 collision algorithms are written through
// when made (about 4 MB resident from the start); a city level keeps a few hundred pairs
// touching, and past its pool Bullet allocates them one by one.
btCollisionConfiguration* NewCollisionConfiguration() {
  btDefaultCollisionConstructionInfo pools;
  pools.m_defaultMaxPersistentManifoldPoolSize = kManifoldPool;
  pools.m_defaultMaxCollisionAlgorithmPoolSize = kAlgorithmPool;
  return new btDefaultCollisionConfiguration(pools);
}
}  // namespace

void PrepareCollisionConfiguration() {
  std::lock_guard<std::mutex> lock(g_preparedMutex);
  if (!g_preparedConfig) g_preparedConfig = NewCollisionConfiguration();
}

PhysicsWorld::PhysicsWorld(World& world) : owner_(world) {
  {
    std::lock_guard<std::mutex> lock(g_preparedMutex);
    config_ = std::exchange(g_preparedConfig, nullptr);
  }
  if (!config_) config_ = NewCollisionConfiguration();
  dispatcher_ = new btCollisionDispatcher(config_);
  broadphase_ = new btDbvtBroadphase();
  solver_ = new btSequentialImpulseConstraintSolver();
  world_ = new StepWorld(dispatcher_, broadphase_, solver_, config_, bodies_);
  filter_ = new PairFilter();
  broadphase_->getOverlappingPairCache()->setOverlapFilterCallback(filter_);
  world_->setGravity(ToBt(Globals().gravity));
  // Static colliders never move by themselves; the sync stage refreshes the ones moved by code
  // (and StepWorld's pass over the bounds looks at bodies only).
  world_->setForceUpdateAllAabbs(false);
}

PhysicsWorld::~PhysicsWorld() {
  for (WheelSlot* w : wheels_) {
    w->wheel->slot_ = nullptr;
    delete w;
  }
  while (!proxies_.empty()) DeleteProxy(proxies_.back());
  for (ColliderSlot* s : colliders_) {
    s->collider->slot_ = nullptr;
    delete s->shape;
    delete s->meshData;
    delete s;
  }
  for (BodySlot* b : bodies_) {
    b->rb->slot_ = nullptr;
    delete b;
  }
  delete world_;
  delete filter_;
  delete solver_;
  delete broadphase_;
  delete dispatcher_;
  delete config_;
}

void PhysicsWorld::AdoptLive() {
  std::vector<Rigidbody*> bodies;
  owner_.FindObjectsOfType(bodies);
  for (Rigidbody* rb : bodies)
    if (Live(*rb)) AddBody(*rb);
  std::vector<Collider*> colliders;
  owner_.FindObjectsOfType(colliders);
  for (Collider* c : colliders)
    if (Live(*c)) AddCollider(*c);
  std::vector<WheelCollider*> wheels;
  owner_.FindObjectsOfType(wheels);
  for (WheelCollider* w : wheels)
    if (Live(*w)) AddWheel(*w);
}

void PhysicsWorld::SetGravity(const glm::vec3& g) {
  world_->setGravity(ToBt(g));
}

// ---- proxies ---------------------------------------------------------------------------------

Proxy* PhysicsWorld::NewProxy() {
  followersStale_ = true;
  auto* p = new Proxy();
  p->index = proxies_.size();
  proxies_.push_back(p);
  return p;
}

void PhysicsWorld::DeleteProxy(Proxy* p) {
  followersStale_ = true;
  RemoveProxyFromWorld(*p);
  delete p->vehicle;
  delete p->raycaster;
  delete p->object;
  delete p->compound;
  proxies_[p->index] = proxies_.back();
  proxies_[p->index]->index = p->index;
  proxies_.pop_back();
  delete p;
}

void PhysicsWorld::AddProxyToWorld(Proxy& p) {
  if (p.inWorld) return;
  if (p.body)
    world_->addRigidBody(static_cast<btRigidBody*>(p.object));
  else
    world_->addCollisionObject(p.object, btBroadphaseProxy::DefaultFilter,
                               btBroadphaseProxy::AllFilter);
  if (p.vehicle && VehicleSteps(p)) world_->addVehicle(p.vehicle);
  p.inWorld = true;
}

void PhysicsWorld::RemoveProxyFromWorld(Proxy& p) {
  if (!p.inWorld) return;
  if (p.vehicle) world_->removeVehicle(p.vehicle);
  if (p.body)
    world_->removeRigidBody(static_cast<btRigidBody*>(p.object));
  else
    world_->removeCollisionObject(p.object);
  p.inWorld = false;
}

// Drops Bullet's cached contact algorithms of a proxy whose shape is about to change; the pairs
// stay, so the next step finds the contacts again and no entry is reported twice.
void PhysicsWorld::CleanPairs(Proxy& p) {
  if (p.inWorld && p.object->getBroadphaseHandle())
    broadphase_->getOverlappingPairCache()->cleanProxyFromPairs(p.object->getBroadphaseHandle(),
                                                                dispatcher_);
}

Proxy* PhysicsWorld::NearestBodyProxy(const Component& c) const {
  for (const Transform* t = &c.transform(); t; t = t->parent())
    if (Rigidbody* rb = t->gameObject().GetComponent<Rigidbody>(); rb && rb->slot_)
      return rb->slot_->proxy;
  return nullptr;
}

// ---- colliders -------------------------------------------------------------------------------

void PhysicsWorld::AddCollider(Collider& c) {
  if (c.slot_) return;
  auto* s = new ColliderSlot();
  s->collider = &c;
  s->xform = &c.transform();
  s->syncedVersion = s->xform->version();
  s->index = colliders_.size();
  colliders_.push_back(s);
  followersStale_ = true;
  c.slot_ = s;
  BuildShape(*s);
  PlaceCollider(*s);
}

void PhysicsWorld::RemoveCollider(Collider& c) {
  ColliderSlot* s = c.slot_;
  if (!s) return;
  TakeOut(*s);
  if (s->queued) std::erase(changed_, s);
  delete s->shape;
  delete s->meshData;
  colliders_[s->index] = colliders_.back();
  colliders_[s->index]->index = s->index;
  colliders_.pop_back();
  followersStale_ = true;
  delete s;
  c.slot_ = nullptr;
}

void PhysicsWorld::ColliderChanged(Collider& c) {
  if (c.slot_) RefreshCollider(*c.slot_);
}

void PhysicsWorld::QueueCollider(Collider& c) {
  ColliderSlot* s = c.slot_;
  if (!s || s->queued) return;
  s->queued = true;
  changed_.push_back(s);
}

void PhysicsWorld::BuildShape(ColliderSlot& s) {
  const ShapeDesc d = s.collider->Describe();
  const glm::vec3 scale = s.collider->transform().lossyScale();
  const glm::vec3 absScale = glm::abs(scale);
  btCollisionShape* oldShape = s.shape;
  btStridingMeshInterface* oldMesh = s.meshData;
  std::vector<glm::vec3> oldVerts = std::move(s.meshVerts);  // oldMesh points into these
  std::vector<int32_t> oldTris = std::move(s.meshTris);
  s.meshData = nullptr;
  s.meshVerts.clear();
  s.meshTris.clear();

  switch (d.kind) {
    case ShapeDesc::Kind::Box: {
      const glm::vec3 half = glm::max(glm::abs(d.size) * absScale * 0.5f, glm::vec3(kMinHalfSize));
      auto* box = new btBoxShape(ToBt(half));
      box->setMargin(std::min(kDefaultMargin, 0.2f * MinComponent(half)));
      s.shape = box;
      s.volume = 8.0f * half.x * half.y * half.z;
      break;
    }
    case ShapeDesc::Kind::Sphere: {
      const float r = std::max(std::abs(d.radius) * MaxComponent(absScale), kMinHalfSize);
      s.shape = new btSphereShape(r);
      s.volume = 4.0f / 3.0f * kPi * r * r * r;
      break;
    }
    case ShapeDesc::Kind::Capsule: {
      const int axis = std::clamp(d.axis, 0, 2);
      const float across = std::max(absScale[(axis + 1) % 3], absScale[(axis + 2) % 3]);
      const float r = std::max(std::abs(d.radius) * across, kMinHalfSize);
      const float cylinder = std::max(std::abs(d.height) * absScale[axis], 2.0f * r) - 2.0f * r;
      if (axis == 0)
        s.shape = new btCapsuleShapeX(r, cylinder);
      else if (axis == 1)
        s.shape = new btCapsuleShape(r, cylinder);
      else
        s.shape = new btCapsuleShapeZ(r, cylinder);
      s.volume = kPi * r * r * cylinder + 4.0f / 3.0f * kPi * r * r * r;
      break;
    }
    case ShapeDesc::Kind::Mesh: {
      const auto& mesh = static_cast<const MeshCollider&>(*s.collider);
      s.meshVerts.reserve(mesh.vertices.size());
      for (const glm::vec3& v : mesh.vertices) s.meshVerts.push_back(v * scale);
      const int n = static_cast<int>(s.meshVerts.size());
      int bad = 0;
      for (size_t i = 0; i + 2 < mesh.triangles.size(); i += 3) {
        const int32_t a = mesh.triangles[i], b = mesh.triangles[i + 1], c = mesh.triangles[i + 2];
        if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) {
          ++bad;
          continue;
        }
        s.meshTris.insert(s.meshTris.end(), {a, b, c});
      }
      if (bad > 0)
        Log::Warning("'", s.collider->gameObject().Path(), "': MeshCollider skips ", bad,
                     " triangles whose indices lie outside its ", n, " vertices");
      if (s.meshTris.empty()) {
        s.shape = new btEmptyShape();
      } else {
        auto* data = new btTriangleIndexVertexArray(static_cast<int>(s.meshTris.size() / 3),
                                                    s.meshTris.data(), 3 * sizeof(int32_t), n,
                                                    &s.meshVerts[0].x, sizeof(glm::vec3));
        s.meshData = data;
        s.shape = new btBvhTriangleMeshShape(data, true, true);
      }
      s.volume = 0;
      break;
    }
  }
  s.applied = d;
  s.appliedScale = scale;
  s.scaleVersion = s.collider->transform().version();

  if (Proxy* p = s.proxy) {
    if (p->body) {
      RebuildCompound(*p);
    } else {
      CleanPairs(*p);
      p->object->setCollisionShape(s.shape);
      PlaceSingle(*p);  // the centre may have moved too
    }
  }
  delete oldShape;
  delete oldMesh;
}

// A changed trigger flag or a change to or from a mesh moves the collider between a body's
// compound and a proxy of its own; any other change just rebuilds the shape.
void PhysicsWorld::RefreshCollider(ColliderSlot& s) {
  const ShapeDesc d = s.collider->Describe();
  const bool wasOwn = s.applied.trigger || s.applied.kind == ShapeDesc::Kind::Mesh;
  const bool isOwn = d.trigger || d.kind == ShapeDesc::Kind::Mesh;
  // A scale change shows as a new transform version; only then is the scale worth computing.
  const Transform& t = s.collider->transform();
  bool rescaled = false;
  if (t.version() != s.scaleVersion) {
    s.scaleVersion = t.version();
    rescaled = t.lossyScale() != s.appliedScale;
  }
  if (wasOwn != isOwn || (s.proxy && !s.proxy->body && s.proxy->isTrigger != d.trigger)) {
    TakeOut(s);
    BuildShape(s);
    PlaceCollider(s);
  } else if (!(d == s.applied) || rescaled) {
    BuildShape(s);
  }
}

void PhysicsWorld::PlaceCollider(ColliderSlot& s) {
  followersStale_ = true;
  Proxy* owner = NearestBodyProxy(*s.collider);
  const bool ownProxy = !owner || s.applied.trigger || s.applied.kind == ShapeDesc::Kind::Mesh;
  if (!ownProxy) {
    owner->children.push_back(&s);
    s.proxy = owner;
    RebuildCompound(*owner);
    return;
  }
  if (owner && s.applied.kind == ShapeDesc::Kind::Mesh && !owner->body->applied.isKinematic)
    Log::Warning("'", s.collider->gameObject().Path(),
                 "': a MeshCollider does not shape a dynamic Rigidbody; it follows the object as a "
                 "kinematic surface");
  Proxy* p = NewProxy();
  p->single = &s;
  p->follows = owner ? owner->body->rb : nullptr;
  p->isStatic = owner == nullptr;
  p->isTrigger = s.applied.trigger;
  auto* o = new btCollisionObject();
  o->setCollisionShape(s.shape);
  o->setUserPointer(p);
  int flags = owner ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
  if (p->isTrigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  o->setCollisionFlags(flags);
  // A static proxy sleeps: Bullet then leaves its box alone and tests it only against movers.
  o->setActivationState(owner ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
  p->object = o;
  s.proxy = p;
  s.child = -1;
  PlaceSingle(*p);
  AddProxyToWorld(*p);
}

void PhysicsWorld::TakeOut(ColliderSlot& s) {
  Proxy* p = s.proxy;
  if (!p) return;
  followersStale_ = true;
  ForgetPairs(s.collider);
  s.proxy = nullptr;
  if (p->body) {
    std::erase(p->children, &s);
    s.child = -1;
    RebuildCompound(*p);
  } else {
    DeleteProxy(p);
  }
}

void PhysicsWorld::PlaceSingle(Proxy& p) {
  const Transform& t = p.single->collider->transform();
  const btTransform wt = ToBt(t.TransformPoint(p.single->applied.center), t.rotation());
  p.object->setWorldTransform(wt);
  p.object->setInterpolationWorldTransform(wt);
  if (p.inWorld) world_->updateSingleAabb(p.object);
  p.seenVersion = t.version();
}

// Moves every collider under `root` to the body (or static proxy) it now belongs to.
void PhysicsWorld::RehomeColliders(Transform& root) {
  std::vector<Collider*> found;
  root.gameObject().GetComponentsInChildren(found);
  for (Collider* c : found) {
    ColliderSlot* s = c->slot_;
    if (!s || !s->proxy) continue;
    const Proxy* nearest = NearestBodyProxy(*c);
    const Rigidbody* want = nearest ? nearest->body->rb : nullptr;
    if (s->proxy->rigidbody() == want) continue;
    TakeOut(*s);
    PlaceCollider(*s);
  }
}

bool PhysicsWorld::ColliderBounds(const ColliderSlot& s, glm::vec3& min, glm::vec3& max) const {
  if (!s.proxy) return false;
  btTransform wt = s.proxy->object->getWorldTransform();
  if (s.proxy->body && s.child >= 0) wt = wt * s.proxy->compound->getChildTransform(s.child);
  btVector3 lo, hi;
  s.shape->getAabb(wt, lo, hi);
  min = ToGlm(lo);
  max = ToGlm(hi);
  return true;
}

Collider* PhysicsWorld::ColliderOf(const btCollisionObject* object, int childIndex) {
  const Proxy* p = ProxyOf(object);
  if (!p) return nullptr;
  if (p->single) return p->single->collider;
  if (childIndex < 0 || childIndex >= static_cast<int>(p->children.size())) return nullptr;
  return p->children[childIndex]->collider;
}

// ---- bodies ----------------------------------------------------------------------------------

void PhysicsWorld::AddBody(Rigidbody& rb) {
  if (rb.slot_) return;
  auto* b = new BodySlot();
  b->rb = &rb;
  b->index = bodies_.size();
  bodies_.push_back(b);
  rb.slot_ = b;
  b->applied = ReadSettings(rb);
  Proxy* p = NewProxy();
  p->body = b;
  p->isStatic = false;
  b->proxy = p;
  p->compound = new btCompoundShape(true, 1);
  btRigidBody::btRigidBodyConstructionInfo info(b->applied.mass, nullptr, p->compound);
  auto* body = new btRigidBody(info);
  body->setUserPointer(p);
  p->object = body;
  RehomeColliders(rb.transform());
  ApplyBodySettings(*b);  // ends with the compound built and the body placed
  AddProxyToWorld(*p);
  RehomeWheels(rb.transform());
}

void PhysicsWorld::RemoveBody(Rigidbody& rb) {
  BodySlot* b = rb.slot_;
  if (!b) return;
  Proxy* p = b->proxy;
  // What rode on this body: its compound children, its own-proxy followers, its wheels.
  std::vector<ColliderSlot*> orphans = p->children;
  for (ColliderSlot* s : orphans) {
    ForgetPairs(s->collider);
    s->proxy = nullptr;
    s->child = -1;
  }
  p->children.clear();
  std::vector<ColliderSlot*> followers;
  for (Proxy* q : proxies_)
    if (q->single && q->follows == &rb) followers.push_back(q->single);
  for (ColliderSlot* s : followers) TakeOut(*s);
  orphans.insert(orphans.end(), followers.begin(), followers.end());
  std::vector<WheelSlot*> wheels = p->wheels;
  for (WheelSlot* w : wheels) {
    w->body = nullptr;
    w->index = -1;
  }
  p->wheels.clear();
  rb.slot_ = nullptr;
  DeleteProxy(p);
  bodies_[b->index] = bodies_.back();
  bodies_[b->index]->index = b->index;
  bodies_.pop_back();
  delete b;
  // They go to the next body up, or become static; those being switched off are left out (their
  // own OnDisable follows).
  for (ColliderSlot* s : orphans)
    if (Live(*s->collider)) PlaceCollider(*s);
  for (WheelSlot* w : wheels)
    if (Live(*w->wheel)) AttachWheel(*w);
}

void PhysicsWorld::BodyChanged(Rigidbody& rb) {
  if (rb.slot_) ApplyBodySettings(*rb.slot_);
}

btRigidBody* PhysicsWorld::BodyOf(const Rigidbody& rb) const {
  return rb.slot_ ? static_cast<btRigidBody*>(rb.slot_->proxy->object) : nullptr;
}

void PhysicsWorld::ApplyBodySettings(BodySlot& b) {
  Proxy& p = *b.proxy;
  auto* body = static_cast<btRigidBody*>(p.object);
  const bool kinematicChanged = b.applied.isKinematic != b.rb->isKinematic;
  b.applied = ReadSettings(*b.rb);
  const BodySettings& s = b.applied;
  // Kinematic and dynamic bodies pair up differently (PairFilter): re-insert to re-sort pairs.
  const bool reinsert = kinematicChanged && p.inWorld;
  if (reinsert) RemoveProxyFromWorld(p);
  int flags = body->getCollisionFlags();
  if (s.isKinematic) {
    body->setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
    body->setActivationState(DISABLE_DEACTIVATION);
    body->setLinearVelocity(btVector3(0, 0, 0));
    body->setAngularVelocity(btVector3(0, 0, 0));
  } else {
    body->setCollisionFlags(flags & ~btCollisionObject::CF_KINEMATIC_OBJECT);
    body->forceActivationState(p.vehicle ? DISABLE_DEACTIVATION : ACTIVE_TAG);
  }
  body->setLinearFactor(
      btVector3(s.freezePos[0] ? 0 : 1, s.freezePos[1] ? 0 : 1, s.freezePos[2] ? 0 : 1));
  body->setAngularFactor(
      btVector3(s.freezeRot[0] ? 0 : 1, s.freezeRot[1] ? 0 : 1, s.freezeRot[2] ? 0 : 1));
  body->setDamping(s.drag, s.angularDrag);
  if (s.useGravity) {
    body->setFlags(body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    body->setGravity(world_->getGravity());
  } else {
    body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body->setGravity(btVector3(0, 0, 0));
  }
  RebuildCompound(p);
  if (reinsert) {
    AddProxyToWorld(p);
    for (Proxy* q : proxies_)
      if (q->follows == b.rb && q->inWorld) {
        RemoveProxyFromWorld(*q);
        AddProxyToWorld(*q);
      }
  }
}

// Lays the body's colliders out around its centre of mass (Bullet's body origin), then sets
// mass, inertia and the body's pose from its object's transform.
void PhysicsWorld::RebuildCompound(Proxy& p) {
  BodySlot& b = *p.body;
  const Transform& t = b.rb->transform();
  const glm::vec3 P = t.position();
  const glm::quat Q = t.rotation();
  const glm::quat invQ = glm::inverse(Q);

  glm::vec3 weighted(0.0f);
  float volume = 0;
  for (ColliderSlot* c : p.children) {
    const Transform& ct = c->collider->transform();
    c->localPos = invQ * (ct.TransformPoint(c->applied.center) - P);
    c->localRot = glm::normalize(invQ * ct.rotation());
    c->seenVersion = ct.version();
    weighted += c->localPos * c->volume;
    volume += c->volume;
  }
  if (b.applied.customCenterOfMass)
    b.comOffset = invQ * (t.TransformPoint(b.applied.centerOfMass) - P);
  else
    b.comOffset = volume > 0 ? weighted / volume : glm::vec3(0.0f);

  CleanPairs(p);
  while (p.compound->getNumChildShapes() > 0)
    p.compound->removeChildShapeByIndex(p.compound->getNumChildShapes() - 1);
  for (size_t i = 0; i < p.children.size(); ++i) {
    ColliderSlot* c = p.children[i];
    c->child = static_cast<int>(i);
    p.compound->addChildShape(ToBt(c->localPos - b.comOffset, c->localRot), c->shape);
  }
  UpdateMassProperties(p);
  TeleportBody(b);
}

void PhysicsWorld::UpdateMassProperties(Proxy& p) {
  auto* body = static_cast<btRigidBody*>(p.object);
  const BodySettings& s = p.body->applied;
  if (s.isKinematic) {
    body->setMassProps(0, btVector3(0, 0, 0));
  } else {
    btVector3 inertia(0, 0, 0);
    if (p.compound->getNumChildShapes() > 0)
      p.compound->calculateLocalInertia(s.mass, inertia);
    else
      inertia.setValue(kBareInertiaPerKg * s.mass, kBareInertiaPerKg * s.mass,
                       kBareInertiaPerKg * s.mass);
    body->setMassProps(s.mass, inertia);
  }
  body->updateInertiaTensor();
}

void PhysicsWorld::TeleportBody(BodySlot& b, bool bounds) {
  Proxy& p = *b.proxy;
  auto* body = static_cast<btRigidBody*>(p.object);
  const Transform& t = b.rb->transform();
  const glm::quat Q = t.rotation();
  const btTransform wt = ToBt(t.position() + Q * b.comOffset, Q);
  body->setWorldTransform(wt);
  // A kinematic body keeps its previous pose as the interpolation pose: Bullet derives its
  // velocity from the two, so it pushes what it moves into.
  if (!b.applied.isKinematic) {
    body->setInterpolationWorldTransform(wt);
    body->activate(true);
  }
  if (p.inWorld && (bounds || !body->isActive())) world_->updateSingleAabb(body);
  p.seenVersion = t.version();
  ++poseEpoch_;
}


}  // namespace iron::detail
