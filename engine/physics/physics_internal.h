// engine/physics/physics_internal.h — private to engine/physics: the world behind PhysicsSystem
// and the slots that tie components to Bullet objects. Bullet's types are only named here; the
// module's .cpp files include Bullet itself.
//
// Model: a Proxy is one Bullet collision object. A Rigidbody's proxy is a btRigidBody whose
// compound shape holds every solid, non-mesh collider on its object and below it (up to another
// body). Every other collider (static ones, triggers, meshes) has a proxy of its own; when it
// sits under a body it follows that body's transform.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <vector>

#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/wheel_collider.h"

class btBroadphaseInterface;
class btCollisionConfiguration;
class btCollisionDispatcher;
class btCollisionObject;
class btCollisionShape;
class btCompoundShape;
class btConstraintSolver;
class btDiscreteDynamicsWorld;
struct btOverlapFilterCallback;
class btQuaternion;
class btRaycastVehicle;
class btRigidBody;
class btStridingMeshInterface;
class btTransform;
class btVector3;
struct btVehicleRaycaster;
struct btBroadphaseProxy;

namespace iron {
class World;
}

namespace iron::detail {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kMinHalfSize = 1e-3f;  // [m] no shape (or wheel) is thinner than this

btVector3 ToBt(const glm::vec3& v);
btQuaternion ToBt(const glm::quat& q);
glm::vec3 ToGlm(const btVector3& v);
glm::quat ToGlm(const btQuaternion& q);
btTransform ToBt(const glm::vec3& p, const glm::quat& q);

struct Proxy;
class PhysicsWorld;

// Settings that outlive any one physics world.
struct PhysicsGlobals {
  glm::vec3 gravity{0.0f, -9.81f, 0.0f};
  bool queriesHitTriggers = true;
  Physics::DebugLineSink sink;
};
PhysicsGlobals& Globals();

struct Proxy;
struct BodySettings;
// The proxy behind a Bullet object, or null (not ours).
const Proxy* ProxyOf(const btCollisionObject* o);
const Proxy* ProxyOf(const btBroadphaseProxy* bp);
// Two local poses equal within kPoseSlack.
bool SamePose(const glm::vec3& p0, const glm::quat& q0, const glm::vec3& p1, const glm::quat& q1);

// The current system's world when `c` lives in that system's World; otherwise null.
PhysicsWorld* WorldOf(const Component& c);

struct ColliderSlot {
  Collider* collider = nullptr;
  const Transform* xform = nullptr;  // the collider's transform, for the step's moved check
  Proxy* proxy = nullptr;
  int child = -1;                     // index in the body's compound; -1 for a proxy of its own
  btCollisionShape* shape = nullptr;  // owned
  btStridingMeshInterface* meshData = nullptr;  // owned, meshes only
  std::vector<glm::vec3> meshVerts;             // scaled copy that meshData points into
  std::vector<int32_t> meshTris;                // checked copy that meshData points into
  glm::vec3 localPos{0.0f};  // compound child: shape pose relative to the body's object
  glm::quat localRot{1, 0, 0, 0};
  ShapeDesc applied;
  glm::vec3 appliedScale{1.0f};
  uint32_t scaleVersion = 0;  // transform version at which appliedScale was checked
  uint32_t seenVersion = 0;
  uint32_t syncedVersion = 0;  // transform version the sync stage last refreshed this at
  bool queued = false;         // in PhysicsWorld::changed_
  float volume = 0;  // [m³] for the computed centre of mass
  size_t index = 0;  // in PhysicsWorld::colliders_
};

// The body settings last given to Bullet.
struct BodySettings {
  float mass = 1, drag = 0, angularDrag = 0;
  bool useGravity = true, isKinematic = false;
  bool freezePos[3] = {false, false, false};
  bool freezeRot[3] = {false, false, false};
  bool customCenterOfMass = false;
  glm::vec3 centerOfMass{0.0f};
  friend bool operator==(const BodySettings&, const BodySettings&) = default;
};
// A body's fields as given to Bullet (clamped to what Bullet takes).
BodySettings ReadSettings(const Rigidbody& rb);

struct WheelSlot {
  WheelCollider* wheel = nullptr;
  Proxy* body = nullptr;  // the vehicle's body proxy; null while no body is live above it
  int index = -1;         // in the body's raycast vehicle
  size_t slotIndex = 0;   // in PhysicsWorld::wheels_
  // The last pose read, valid while PhysicsWorld::poseEpoch_ is still `poseEpoch`: a wheel's pose
  // changes only with a step, a body moved by code or a new vehicle.
  uint64_t poseEpoch = 0;
  glm::vec3 pose{0.0f};
  glm::quat poseRotation{1, 0, 0, 0};
};

struct BodySlot {
  Rigidbody* rb = nullptr;
  Proxy* proxy = nullptr;
  BodySettings applied;
  glm::vec3 comOffset{0.0f};  // [m] centre of mass from the object's origin, in its rotated frame
  bool hasMove = false;       // MovePosition/MoveRotation pending
  glm::vec3 movePosition{0.0f};
  glm::quat moveRotation{1, 0, 0, 0};
  size_t index = 0;  // in PhysicsWorld::bodies_
};

struct Proxy {
  btCollisionObject* object = nullptr;      // owned; a btRigidBody for a body
  btCompoundShape* compound = nullptr;      // owned; bodies only
  BodySlot* body = nullptr;                 // set for a body's proxy
  ColliderSlot* single = nullptr;           // set for a collider's own proxy
  Rigidbody* follows = nullptr;             // own proxy under a body: moves with that body
  std::vector<ColliderSlot*> children;      // body: compound children in child order
  std::vector<WheelSlot*> wheels;           // body: in vehicle wheel order
  btRaycastVehicle* vehicle = nullptr;      // owned
  btVehicleRaycaster* raycaster = nullptr;  // owned
  uint32_t seenVersion = 0;
  bool isStatic = true;  // no body above it
  bool isTrigger = false;
  size_t index = 0;  // in PhysicsWorld::proxies_
  bool inWorld = false;

  Rigidbody* rigidbody() const { return body ? body->rb : follows; }
};

// A vehicle takes part in the step (its wheels cast their ground rays) only while its chassis is
// dynamic: a kinematic chassis is moved by code, wheels and all.
inline bool VehicleSteps(const Proxy& p) { return !(p.body && p.body->applied.isKinematic); }

// Makes the collision configuration the next PhysicsWorld takes over (PhysicsSystem::PrepareAhead).
void PrepareCollisionConfiguration();

class PhysicsWorld {
 public:
  explicit PhysicsWorld(World& world);
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // ---- membership (from the components' OnEnable / OnDisable and setters) ----
  void AddCollider(Collider& c);
  void RemoveCollider(Collider& c);
  void ColliderChanged(Collider& c);
  // Fields written directly: the collider is refreshed at the next step's sync.
  void QueueCollider(Collider& c);
  void AddBody(Rigidbody& rb);
  void RemoveBody(Rigidbody& rb);
  void BodyChanged(Rigidbody& rb);
  void AddWheel(WheelCollider& w);
  void RemoveWheel(WheelCollider& w);
  // Adopts every live physics component of the world (when the system comes after them).
  void AdoptLive();

  // ---- the fixed step ----
  void Step(float dt);

  // ---- queries (physics_queries.cpp) ----
  bool Raycast(const glm::vec3& origin, const glm::vec3& dir, RaycastHit* hit, float maxDistance,
               LayerMask mask, bool triggers);
  int RaycastAll(const glm::vec3& origin, const glm::vec3& dir, std::vector<RaycastHit>& hits,
                 float maxDistance, LayerMask mask, bool triggers);
  int OverlapSphere(const glm::vec3& center, float radius, std::vector<Collider*>& out,
                    LayerMask mask, bool triggers);
  bool SphereCast(const glm::vec3& origin, float radius, const glm::vec3& dir, RaycastHit* hit,
                  float maxDistance, LayerMask mask, bool triggers, const Rigidbody* ignore = nullptr);
  void DrawColliders();

  // ---- for the components ----
  btRigidBody* BodyOf(const Rigidbody& rb) const;
  // The collider a Bullet hit names: `childIndex` is the compound child for a body's proxy.
  static Collider* ColliderOf(const btCollisionObject* object, int childIndex);
  void SetGravity(const glm::vec3& g);
  bool WheelPose(WheelSlot& w, glm::vec3& pos, glm::quat& rot) const;
  bool WheelGrounded(const WheelSlot& w) const;
  float WheelRpm(const WheelSlot& w) const;
  bool ColliderBounds(const ColliderSlot& s, glm::vec3& min, glm::vec3& max) const;
  float lastStep() const { return lastDt_; }

  btDiscreteDynamicsWorld* dynamicsWorld() { return world_; }

 private:
  // Two colliders touching or overlapping; a < b.
  struct Pair {
    Collider* a;
    Collider* b;
    bool trigger;
    friend bool operator<(const Pair& x, const Pair& y) {
      return x.a != y.a ? x.a < y.a : x.b < y.b;
    }
    friend bool operator==(const Pair& x, const Pair& y) { return x.a == y.a && x.b == y.b; }
  };

  Proxy* NewProxy();
  void DeleteProxy(Proxy* p);
  void AddProxyToWorld(Proxy& p);
  void RemoveProxyFromWorld(Proxy& p);
  void CleanPairs(Proxy& p);
  Proxy* NearestBodyProxy(const Component& c) const;

  void BuildShape(ColliderSlot& s);
  void RefreshCollider(ColliderSlot& s);
  void PlaceCollider(ColliderSlot& s);  // into a body's compound or a proxy of its own
  void TakeOut(ColliderSlot& s);        // out of its proxy; the shape stays
  void PlaceSingle(Proxy& p);
  void RehomeColliders(Transform& root);

  void RebuildCompound(Proxy& body);
  void UpdateMassProperties(Proxy& body);
  void ApplyBodySettings(BodySlot& b);
  // Puts the Bullet body where its object is. `bounds`: refresh its broadphase box now; the sync
  // stage leaves that to the step that follows at once when the body is awake (Bullet refreshes
  // every awake body's box before anything looks at it).
  void TeleportBody(BodySlot& b, bool bounds = true);

  void AttachWheel(WheelSlot& w);
  void DetachWheel(WheelSlot& w);
  void RehomeWheels(Transform& root);
  void RebuildVehicle(Proxy& body);
  btVector3 ConnectionPoint(const Proxy& body, const WheelCollider& w) const;

  // The fixed step's stages (physics_system.h).
  void SyncStage();
  void DriveWheels(float dt);
  void WriteBackStage();
  void EventStage();
  void Deliver(const std::vector<Pair>& entered);
  void ForgetPairs(const Collider* c);
  bool WasTouching(const Collider* a, const Collider* b) const;

  World& owner_;
  btCollisionConfiguration* config_ = nullptr;
  btCollisionDispatcher* dispatcher_ = nullptr;
  btBroadphaseInterface* broadphase_ = nullptr;
  btConstraintSolver* solver_ = nullptr;
  btDiscreteDynamicsWorld* world_ = nullptr;
  btOverlapFilterCallback* filter_ = nullptr;
  std::vector<Proxy*> proxies_;
  std::vector<ColliderSlot*> colliders_;
  std::vector<ColliderSlot*> changed_;  // fields written directly since the last sync
  std::vector<BodySlot*> bodies_;
  std::vector<Component*> notifyScratch_;  // Deliver's list of components to tell
  // Colliders with proxies of their own that ride on a body, in colliders_ order; made again
  // after any proxy or collider came or went.
  std::vector<ColliderSlot*> followers_;
  bool followersStale_ = true;
  std::vector<WheelSlot*> wheels_;
  std::vector<Pair> touching_, touchingNext_;
  float lastDt_ = 0.02f;
  // Grows whenever a wheel's pose may change (a step, a body moved by code, a vehicle made);
  // mutable so that a pose read can fill the wheel's cache.
  uint64_t poseEpoch_ = 1;
};

}  // namespace iron::detail
