// engine/physics/physics_queries.cpp — ray casts, sphere overlap and sphere casts over the Bullet
// world, the Physics front door, and the debug-line hook.
//
// Every query filters per collider (layer of its object, trigger rule) inside Bullet's result
// callbacks, so a body whose parts sit in different layers is filtered part by part.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/physics/physics_internal.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/shape_casts.h"

namespace iron {

using detail::Globals;
using detail::PhysicsWorld;
using detail::Proxy;
using detail::ToBt;
using detail::ToGlm;

namespace {
// An infinite length can't be cast as it stands: for direction (0, 0, 1), 0 * infinity would make
// the end point's x and y NaN. Longer finite distances are clamped too.
constexpr float kMaxQueryLength = 10000.0f;  // [m] what an infinite ray or sweep is clamped to
const Color kMissColor{0, 1, 0, 1};
const Color kHitColor{1, 0, 0, 1};

// The cast is unchecked, so a collision object's user pointer must be either a Proxy or null.
const Proxy* ProxyOf(const btCollisionObject* o) {
  return static_cast<const Proxy*>(o->getUserPointer());
}

// The collider a Bullet result names, when the query's layers and trigger rule accept it.
Collider* Accepted(const btCollisionObject* o, int child, LayerMask mask, bool triggers) {
  const Proxy* p = ProxyOf(o);
  // The trigger flag belongs to the whole proxy, so it can be tested before the collider is looked
  // up. The layer can't, because a body's compound may mix colliders from several layers.
  if (!p || (p->isTrigger && !triggers)) return nullptr;
  Collider* c = PhysicsWorld::ColliderOf(o, child);
  return c && mask.Contains(c->gameObject().layer()) ? c : nullptr;
}

// A cheap first look at a whole Bullet object: bodies are looked at part by part later.
bool MayAccept(const btBroadphaseProxy* bp, LayerMask mask, bool triggers) {
  const Proxy* p = ProxyOf(static_cast<const btCollisionObject*>(bp->m_clientObject));
  if (!p) return false;
  // A body's parts may sit in different layers, so refusing the body by one layer here could lose
  // a part that the mask does accept. Only a body without parts is dropped; Accepted or
  // SphereOverlap filters the rest.
  if (!p->single) return !p->children.empty();
  return (triggers || !p->isTrigger) && mask.Contains(p->single->collider->gameObject().layer());
}

// Bullet reports a compound's child in m_triangleIndex, the same field in which a mesh reports its
// triangle, so the number is a child index only for a body's proxy. Without shape info the answer
// is -1.
int ChildOf(const btCollisionWorld::LocalShapeInfo* info) {
  return info ? info->m_triangleIndex : -1;
}

// The global setting is read at the time of the query, so a change applies from the next call.
// Collide sees triggers even when the global setting is off, and Ignore fails both tests.
bool HitTriggers(QueryTriggers q) {
  return q == QueryTriggers::Collide ||
         (q == QueryTriggers::UseGlobal && Globals().queriesHitTriggers);
}

void EmitLine(const glm::vec3& from, const glm::vec3& to, const Color& color) {
  // The sink runs synchronously inside the query, so a slow one slows down the ray casts
  // themselves.
  if (Globals().sink) Globals().sink(DebugLine{from, to, color});
}

// A query's ray: unit direction and a finite length; false when there is nothing to cast.
bool MakeRay(const glm::vec3& direction, float maxDistance, glm::vec3& unit, float& length) {
  const float len2 = glm::dot(direction, direction);
  // Written as negated comparisons so that NaN is refused along with zero and negative values: NaN
  // > 0 is false.
  if (!(len2 > 0) || !(maxDistance > 0)) return false;
  // Direction (0, 3, 4) has len2 = 25 and becomes (0, 0.6, 0.8). Callers rely on the unit length
  // when they turn a hit fraction into metres.
  unit = direction / std::sqrt(len2);
  length = std::min(maxDistance, kMaxQueryLength);
  return true;
}

// Expects `dir` to be unit length, as MakeRay leaves it, because it may become the normal.
RaycastHit MakeHit(Collider* c, const glm::vec3& point, glm::vec3 normal, float distance,
                   const glm::vec3& dir) {
  RaycastHit h;
  h.collider = c;
  h.gameObject = &c->gameObject();
  h.rigidbody = c->attachedRigidbody();
  h.point = point;
  const float n2 = glm::dot(normal, normal);
  // A zero normal can't be normalised; the hit then gets one that points straight back along the
  // ray.
  normal = n2 > 0 ? normal / std::sqrt(n2) : -dir;
  // Example: a ray going down, (0, -1, 0), that meets a triangle with normal (0, -1, 0) gives a
  // dot product of 1, so the hit reports (0, 1, 0).
  h.normal = glm::dot(normal, dir) > 0 ? -normal : normal;  // both-sided meshes: face the ray
  h.distance = distance;
  return h;
}

// Only the basis is applied to a local normal: it is a direction, and the object's position must
// not shift it.
glm::vec3 WorldNormal(const btCollisionObject* o, const btVector3& n, bool inWorld) {
  return ToGlm(inWorld ? n : o->getWorldTransform().getBasis() * n);
}

// Keeps the nearest accepted hit. Bullet starts m_closestHitFraction at 1, the end of the ray, and
// uses it to pass over whatever lies farther away, so it may shrink only for a hit that counts.
struct FirstRayHit final : btCollisionWorld::RayResultCallback {
  FirstRayHit(LayerMask m, bool t) : mask(m), triggers(t) {}
  bool needsCollision(btBroadphaseProxy* bp) const override {
    // Replaces Bullet's own group and mask test, so the query's layers alone decide here.
    return MayAccept(bp, mask, triggers);
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    Collider* c = Accepted(r.m_collisionObject, ChildOf(r.m_localShapeInfo), mask, triggers);
    // A refused hit returns the old fraction and leaves the ray at its length. With a masked-out
    // collider at 0.2 and an accepted one at 0.6, returning 0.2 would hide the second. On a tie
    // the first one reported stays.
    if (!c || r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    // The base class's hasHit() looks at this pointer.
    m_collisionObject = r.m_collisionObject;
    collider = c;
    normal = WorldNormal(r.m_collisionObject, r.m_hitNormalLocal, normalInWorldSpace);
    return r.m_hitFraction;
  }
  LayerMask mask;
  bool triggers;
  Collider* collider = nullptr;
  glm::vec3 normal{0.0f};
};

// Collects into the caller's vector, which must be empty at the start, since its entries are
// searched for colliders already met. The closest fraction is never lowered, so the ray goes on to
// its full length behind each hit.
struct EveryRayHit final : btCollisionWorld::RayResultCallback {
  EveryRayHit(LayerMask m, bool t, const glm::vec3& o, const glm::vec3& d, float len,
              std::vector<RaycastHit>& out)
      : mask(m), triggers(t), origin(o), dir(d), length(len), hits(out) {}
  bool needsCollision(btBroadphaseProxy* bp) const override {
    return MayAccept(bp, mask, triggers);
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    Collider* c = Accepted(r.m_collisionObject, ChildOf(r.m_localShapeInfo), mask, triggers);
    if (!c) return m_closestHitFraction;
    m_collisionObject = r.m_collisionObject;
    const float distance = r.m_hitFraction * length;
    const RaycastHit h = MakeHit(
        c, origin + dir * distance,
        WorldNormal(r.m_collisionObject, r.m_hitNormalLocal, normalInWorldSpace), distance, dir);
    // A mesh reports every triangle it crosses: keep one hit per collider, the nearest.
    for (RaycastHit& seen : hits)
      if (seen.collider == c) {
        // Triangles may be reported in any order: if a mesh is met at 6 m and then at 4 m, the 4 m
        // hit takes over the same entry.
        if (distance < seen.distance) seen = h;
        return m_closestHitFraction;
      }
    hits.push_back(h);
    return m_closestHitFraction;
  }
  LayerMask mask;
  bool triggers;
  glm::vec3 origin, dir;
  float length;
  std::vector<RaycastHit>& hits;
};

// The sweep's counterpart of FirstRayHit. It also stores the contact point, which can't be worked
// out from the distance because that measures the path of the sphere's centre.
struct FirstSweepHit final : btCollisionWorld::ConvexResultCallback {
  FirstSweepHit(LayerMask m, bool t, const Rigidbody* i) : mask(m), triggers(t), ignore(i) {}
  bool needsCollision(btBroadphaseProxy* bp) const override {
    if (!MayAccept(bp, mask, triggers)) return false;
    if (!ignore) return true;
    const Proxy* p = ProxyOf(static_cast<const btCollisionObject*>(bp->m_clientObject));
    // rigidbody() names the body for its compound and also for the triggers and meshes that follow
    // it with proxies of their own, so the ignored body is skipped with everything attached to it.
    return !p || p->rigidbody() != ignore;
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r,
                           bool normalInWorldSpace) override {
    // A shape the sphere already overlaps at its start comes back at fraction 0: not a hit.
    if (r.m_hitFraction <= 0) return m_closestHitFraction;
    Collider* c = Accepted(r.m_hitCollisionObject, ChildOf(r.m_localShapeInfo), mask, triggers);
    if (!c || r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    collider = c;
    normal = WorldNormal(r.m_hitCollisionObject, r.m_hitNormalLocal, normalInWorldSpace);
    point = ToGlm(r.m_hitPointLocal);  // world space for sweeps
    return r.m_hitFraction;
  }
  LayerMask mask;
  bool triggers;
  const Rigidbody* ignore;
  Collider* collider = nullptr;
  glm::vec3 normal{0.0f}, point{0.0f};
};

// ---- sphere against one shape (exact, no GJK: radius 50 over a city must stay cheap) ----

float SqDistanceToTriangle(const btVector3& p, const btVector3& a, const btVector3& b,
                           const btVector3& c) {
  // Closest point on a triangle (Ericson, Real-Time Collision Detection 5.1.5).
  const btVector3 ab = b - a, ac = c - a, ap = p - a;
  // The dot products tell which region p lies in: a corner, an edge or the face. The tests below
  // rely on their order, with the corners at an edge's ends ruled out before that edge or the face
  // is chosen.
  const float d1 = ab.dot(ap), d2 = ac.dot(ap);
  if (d1 <= 0 && d2 <= 0) return ap.length2();
  const btVector3 bp = p - b;
  const float d3 = ab.dot(bp), d4 = ac.dot(bp);
  if (d3 >= 0 && d4 <= d3) return bp.length2();
  const float vc = d1 * d4 - d3 * d2;
  // Edge ab. d1 - d3 equals the squared length of ab, so the quotient is the position along the
  // edge, from 0 to 1. With a (0,0,0), b (2,0,0), c (0,2,0) and p (1,-1,0), d1 = 2 and d3 = -2
  // give 0.5, the point (1,0,0) and a squared distance of 1.
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return (p - (a + ab * (d1 / (d1 - d3)))).length2();
  const btVector3 cp = p - c;
  const float d5 = ab.dot(cp), d6 = ac.dot(cp);
  if (d6 >= 0 && d5 <= d6) return cp.length2();
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return (p - (a + ac * (d2 / (d2 - d6)))).length2();
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return (p - (b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6))))).length2();
  // Above the face, va, vb and vc are the unscaled weights of a, b and c. In the same triangle, p
  // (0.5, 0.5, 3) gives 8, 4 and 4, so the closest point is a + ab / 4 + ac / 4 = (0.5, 0.5, 0)
  // and the squared distance is 9.
  const float denom = 1.0f / (va + vb + vc);
  return (p - (a + ab * (vb * denom) + ac * (vc * denom))).length2();
}

struct TriangleNear final : btTriangleCallback {
  TriangleNear(const btVector3& c, float r) : center(c), r2(r * r) {}
  void processTriangle(btVector3* t, int, int) override {
    // Bullet's triangle callback has no way to stop the walk, so after the first match the
    // remaining triangles just skip the distance work.
    if (!found && SqDistanceToTriangle(center, t[0], t[1], t[2]) <= r2) found = true;
  }
  btVector3 center;
  float r2;
  bool found = false;
};

bool SphereTouches(const btCollisionShape& shape, const btTransform& wt, const btVector3& center,
                   float r) {
  // Works in the shape's own frame, where a box is aligned with the axes and a capsule is centred
  // on one. The transform holds only rotation and translation, so distances stay the same.
  const btVector3 local = wt.invXform(center);
  switch (shape.getShapeType()) {
    case BOX_SHAPE_PROXYTYPE: {
      // The box's full half size, including the collision margin. With half (1, 1, 1), a centre at
      // (2, 2, 0) has its closest point at (1, 1, 0): the squared distance 2 is within a radius of
      // 1.5 (2.25). Exact contact counts as touching.
      const btVector3 half = static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin();
      btVector3 closest(std::clamp(local.x(), -half.x(), half.x()),
                        std::clamp(local.y(), -half.y(), half.y()),
                        std::clamp(local.z(), -half.z(), half.z()));
      return (local - closest).length2() <= r * r;
    }
    case SPHERE_SHAPE_PROXYTYPE: {
      const float reach = r + static_cast<const btSphereShape&>(shape).getRadius();
      return local.length2() <= reach * reach;
    }
    case CAPSULE_SHAPE_PROXYTYPE: {
      const auto& cap = static_cast<const btCapsuleShape&>(shape);
      const int axis = cap.getUpAxis();
      btVector3 closest(0, 0, 0);
      // The half height leaves out the round caps, so this clamps to the segment between the cap
      // centres. For half height 0.5 and radius 0.5, a centre 2 m up the axis is 1.5 m from the
      // segment, just reached by a sphere of radius 1.
      closest[axis] = std::clamp(local[axis], -cap.getHalfHeight(), cap.getHalfHeight());
      const float reach = r + cap.getRadius();
      return (local - closest).length2() <= reach * reach;
    }
    case TRIANGLE_MESH_SHAPE_PROXYTYPE: {
      TriangleNear near(local, r);
      const btVector3 extent(r, r, r);
      // The box picks the candidate triangles; TriangleNear then measures each one, since a
      // triangle may enter a corner of the box without reaching the sphere.
      static_cast<const btConcaveShape&>(shape).processAllTriangles(&near, local - extent,
                                                                    local + extent);
      return near.found;
    }
    default:
      // A shape type without a case above is never reported by OverlapSphere, so a new kind of
      // collider shape needs a case here.
      return false;
  }
}

struct SphereOverlap final : btBroadphaseAabbCallback {
  SphereOverlap(const btVector3& c, float radius, LayerMask m, bool t, std::vector<Collider*>& o)
      : center(c), r(radius), mask(m), triggers(t), out(o) {}
  bool process(const btBroadphaseProxy* bp) override {
    const auto* o = static_cast<const btCollisionObject*>(bp->m_clientObject);
    const Proxy* p = ProxyOf(o);
    // Returning true lets the broadphase walk continue; false could end it before other colliders
    // are seen.
    if (!p) return true;
    if (p->single) {
      Consider(*p, *p->single, o->getWorldTransform());
    } else {
      // The broadphase box spans the whole body, so a part far from the sphere can arrive here
      // too. Each part is tested with its own pose, the child transform applied within the body's,
      // and this needs s->child to match the compound's child order.
      for (const detail::ColliderSlot* s : p->children)
        Consider(*p, *s, o->getWorldTransform() * p->compound->getChildTransform(s->child));
    }
    return true;
  }
  void Consider(const Proxy& p, const detail::ColliderSlot& s, const btTransform& wt) {
    // The trigger and layer checks come before the geometry because they cost far less, above all
    // for meshes.
    if (p.isTrigger && !triggers) return;
    if (!mask.Contains(s.collider->gameObject().layer())) return;
    if (SphereTouches(*s.shape, wt, center, r)) out.push_back(s.collider);
  }
  btVector3 center;
  float r;
  LayerMask mask;
  bool triggers;
  std::vector<Collider*>& out;
};

// Hands Bullet's debug drawing to the sink.
class LineForwarder final : public btIDebugDraw {
 public:
  void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override {
    // Bullet's colours have no alpha, so lines are made opaque.
    EmitLine(ToGlm(from), ToGlm(to), Color{color.x(), color.y(), color.z(), 1});
  }
  // Contact points, warnings and text are dropped; the sink takes only segments.
  void drawContactPoint(const btVector3&, const btVector3&, btScalar, int,
                        const btVector3&) override {}
  void reportErrorWarning(const char*) override {}
  void draw3dText(const btVector3&, const char*) override {}
  void setDebugMode(int mode) override { mode_ = mode; }
  int getDebugMode() const override { return mode_; }

 private:
  // Bullet asks for this mode before drawing; with no mode bits set it would draw no shapes.
  int mode_ = DBG_DrawWireframe;
};
}  // namespace

namespace detail {

bool PhysicsWorld::Raycast(const glm::vec3& origin, const glm::vec3& direction, RaycastHit* hit,
                           float maxDistance, LayerMask mask, bool triggers) {
  glm::vec3 dir;
  float length;
  // A ray that can't be cast returns before any debug line is sent.
  if (!MakeRay(direction, maxDistance, dir, length)) return false;
  const glm::vec3 end = origin + dir * length;
  FirstRayHit cb(mask, triggers);
  RayTest(*world_, ToBt(origin), ToBt(end), cb);
  if (!cb.collider) {
    EmitLine(origin, end, kMissColor);
    return false;
  }
  // The fraction refers to the clamped length, not to maxDistance: for an infinite ray, 0.0025
  // means 25 m.
  const float distance = cb.m_closestHitFraction * length;
  const glm::vec3 point = origin + dir * distance;
  EmitLine(origin, point, kHitColor);
  // On a miss *hit keeps its old contents, so callers must check the return value first.
  if (hit) *hit = MakeHit(cb.collider, point, cb.normal, distance, dir);
  return true;
}

int PhysicsWorld::RaycastAll(const glm::vec3& origin, const glm::vec3& direction,
                             std::vector<RaycastHit>& hits, float maxDistance, LayerMask mask,
                             bool triggers) {
  // Cleared before the ray is checked, so a zero direction also leaves an empty list and no hit
  // from an earlier query is taken for one of this ray's.
  hits.clear();
  glm::vec3 dir;
  float length;
  if (!MakeRay(direction, maxDistance, dir, length)) return 0;
  const glm::vec3 end = origin + dir * length;
  EveryRayHit cb(mask, triggers, origin, dir, length, hits);
  RayTest(*world_, ToBt(origin), ToBt(end), cb);
  // Drawn to the full length even in the hit colour, because this ray does not stop at a collider.
  EmitLine(origin, end, hits.empty() ? kMissColor : kHitColor);
  return static_cast<int>(hits.size());
}

int PhysicsWorld::OverlapSphere(const glm::vec3& center, float radius, std::vector<Collider*>& out,
                                LayerMask mask, bool triggers) {
  out.clear();
  // Zero is allowed and tests a single point; negative and NaN radii find nothing.
  if (!(radius >= 0)) return 0;
  const btVector3 c = ToBt(center);
  const btVector3 extent(radius, radius, radius);
  SphereOverlap cb(c, radius, mask, triggers, out);
  // The broadphase compares boxes only; SphereOverlap then does the exact test for each candidate.
  broadphase_->aabbTest(c - extent, c + extent, cb);
  return static_cast<int>(out.size());
}

bool PhysicsWorld::SphereCast(const glm::vec3& origin, float radius, const glm::vec3& direction,
                              RaycastHit* hit, float maxDistance, LayerMask mask, bool triggers,
                              const Rigidbody* ignore) {
  glm::vec3 dir;
  float length;
  if (!(radius > 0) || !MakeRay(direction, maxDistance, dir, length)) return false;
  const glm::vec3 end = origin + dir * length;
  FirstSweepHit cb(mask, triggers, ignore);
  SphereSweep(*world_, radius, ToBt(origin), ToBt(end), cb);
  if (!cb.collider) {
    EmitLine(origin, end, kMissColor);
    return false;
  }
  // This is how far the sphere's centre travels, not the distance to the contact point. A sphere
  // of radius 0.5 sent straight at a wall 10 m away reports 9.5, while hit->point lies on the wall
  // at 10.
  const float distance = cb.m_closestHitFraction * length;
  EmitLine(origin, origin + dir * distance, kHitColor);
  if (hit) *hit = MakeHit(cb.collider, cb.point, cb.normal, distance, dir);
  return true;
}

void PhysicsWorld::DrawColliders() {
  if (!Globals().sink) return;
  LineForwarder lines;
  world_->setDebugDrawer(&lines);
  world_->debugDrawWorld();
  // The drawer lives on this function's stack, so the world must let go of it before returning or
  // it would keep a dangling pointer.
  world_->setDebugDrawer(nullptr);
}

}  // namespace detail

// ---- Physics ---------------------------------------------------------------------------------

namespace {
// Looked up anew for each call, because the current system can change or be absent.
PhysicsWorld* Current() {
  PhysicsSystem* s = PhysicsSystem::Current();
  return s ? &s->impl() : nullptr;
}
}  // namespace

bool Physics::Raycast(const glm::vec3& origin, const glm::vec3& direction, RaycastHit* hit,
                      float maxDistance, LayerMask mask, QueryTriggers triggers) {
  PhysicsWorld* w = Current();
  return w && w->Raycast(origin, direction, hit, maxDistance, mask, HitTriggers(triggers));
}

int Physics::RaycastAll(const glm::vec3& origin, const glm::vec3& direction,
                        std::vector<RaycastHit>& hits, float maxDistance, LayerMask mask,
                        QueryTriggers triggers) {
  PhysicsWorld* w = Current();
  if (!w) {
    // Without a world the list is still emptied, so a caller that reuses its vector doesn't read
    // the previous answer.
    hits.clear();
    return 0;
  }
  return w->RaycastAll(origin, direction, hits, maxDistance, mask, HitTriggers(triggers));
}

int Physics::OverlapSphere(const glm::vec3& center, float radius, std::vector<Collider*>& out,
                           LayerMask mask, QueryTriggers triggers) {
  PhysicsWorld* w = Current();
  if (!w) {
    out.clear();
    return 0;
  }
  return w->OverlapSphere(center, radius, out, mask, HitTriggers(triggers));
}

bool Physics::SphereCast(const glm::vec3& origin, float radius, const glm::vec3& direction,
                         RaycastHit* hit, float maxDistance, LayerMask mask,
                         QueryTriggers triggers, const Rigidbody* ignore) {
  PhysicsWorld* w = Current();
  return w && w->SphereCast(origin, radius, direction, hit, maxDistance, mask, HitTriggers(triggers),
                            ignore);
}

glm::vec3 Physics::gravity() {
  return Globals().gravity;
}

void Physics::SetGravity(const glm::vec3& g) {
  // Stored even when there is no world, so gravity() returns the new value either way; a current
  // world is told at once.
  Globals().gravity = g;
  if (PhysicsWorld* w = Current()) w->SetGravity(g);
}

bool Physics::queriesHitTriggers() {
  return Globals().queriesHitTriggers;
}
void Physics::SetQueriesHitTriggers(bool on) {
  Globals().queriesHitTriggers = on;
}

void Physics::SetDebugLineSink(DebugLineSink sink) {
  // Replaces the previous sink. Passing nullptr leaves an empty function, which EmitLine and
  // DrawColliders take to mean that nobody is listening.
  Globals().sink = std::move(sink);
}

void Physics::DrawColliders() {
  if (PhysicsWorld* w = Current()) w->DrawColliders();
}

}  // namespace iron
