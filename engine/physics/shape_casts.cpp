// engine/physics/shape_casts.cpp — see shape_casts.h.
#include "engine/physics/shape_casts.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>

#include <algorithm>
#include <cmath>

namespace iron::detail {

namespace {
constexpr btScalar kParallel = btScalar(1e-12);  // |d| components below this run parallel to a slab

btScalar Dist2ToBox(const btVector3& p, const btVector3& half) {
  const btVector3 q(std::clamp(p.x(), -half.x(), half.x()), std::clamp(p.y(), -half.y(), half.y()),
                    std::clamp(p.z(), -half.z(), half.z()));
  return (p - q).length2();
}

// The ray from + t·d against the slabs of a box: the entry t (clamped up to 0 when it starts
// between them) and the axis it enters by (-1 when it starts inside). False when it misses within
// t <= 1.
bool Slabs(const btVector3& from, const btVector3& d, const btVector3& half, btScalar& tEnter,
           int& axis) {
  btScalar near = 0, far = 1;
  axis = -1;
  for (int i = 0; i < 3; ++i) {
    if (std::abs(d[i]) < kParallel) {
      if (std::abs(from[i]) > half[i]) return false;
      continue;
    }
    const btScalar inv = 1 / d[i];
    btScalar t0 = (-half[i] - from[i]) * inv, t1 = (half[i] - from[i]) * inv;
    if (t0 > t1) std::swap(t0, t1);
    if (t0 > near) {
      near = t0;
      axis = i;
    }
    far = std::min(far, t1);
    if (near > far) return false;
  }
  tEnter = near;
  return true;
}

btVector3 Axis(int i, btScalar sign) {
  btVector3 v(0, 0, 0);
  v[i] = sign;
  return v;
}

// ---- shapes in their own frame -------------------------------------------------------------

enum class Cast { Unsupported, Miss, Hit };

bool Primitive(int type) {
  return type == BOX_SHAPE_PROXYTYPE || type == SPHERE_SHAPE_PROXYTYPE ||
         type == CAPSULE_SHAPE_PROXYTYPE;
}

void CapsuleEnds(const btCapsuleShape& c, btVector3& a, btVector3& b) {
  a = Axis(c.getUpAxis(), -c.getHalfHeight());
  b = Axis(c.getUpAxis(), c.getHalfHeight());
}

// A ray (radius 0) or a swept sphere against one shape placed at `wt`; the normal comes back in
// world space.
Cast CastShape(const btCollisionShape& shape, const btTransform& wt, const btVector3& from,
               const btVector3& delta, btScalar radius, btScalar& t, btVector3& normal) {
  const int type = shape.getShapeType();
  if (!Primitive(type)) return Cast::Unsupported;
  const btVector3 o = wt.invXform(from);
  const btVector3 d = wt.getBasis().transpose() * delta;
  bool hit = false;
  btVector3 n;
  switch (type) {
    case BOX_SHAPE_PROXYTYPE: {
      const btVector3 half = static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin();
      hit = radius > 0 ? SweepSphereBox(o, d, radius, half, t, n) : RayBox(o, d, half, t, n);
      break;
    }
    case SPHERE_SHAPE_PROXYTYPE:
      hit = RaySphere(o, d, btVector3(0, 0, 0),
                      static_cast<const btSphereShape&>(shape).getRadius() + radius, t, n);
      break;
    default: {
      const auto& capsule = static_cast<const btCapsuleShape&>(shape);
      btVector3 a, b;
      CapsuleEnds(capsule, a, b);
      hit = RayCapsule(o, d, a, b, capsule.getRadius() + radius, t, n);
      break;
    }
  }
  if (!hit) return Cast::Miss;
  normal = wt.getBasis() * n;
  return Cast::Hit;
}

bool AllPrimitive(const btCompoundShape& c) {
  for (int i = 0; i < c.getNumChildShapes(); ++i)
    if (!Primitive(c.getChildShape(i)->getShapeType())) return false;
  return true;
}

// The broadphase's ray data, as Bullet's own ray and sweep callbacks set it.
void SetRay(btBroadphaseRayCallback& cb, const btVector3& from, const btVector3& to) {
  const btVector3 delta = to - from;
  const btVector3 dir = delta.fuzzyZero() ? btVector3(0, 0, 0) : delta.normalized();
  for (int i = 0; i < 3; ++i) {
    cb.m_rayDirectionInverse[i] = dir[i] == 0 ? btScalar(BT_LARGE_FLOAT) : 1 / dir[i];
    cb.m_signs[i] = cb.m_rayDirectionInverse[i] < 0;
  }
  cb.m_lambda_max = dir.dot(delta);
}

// What a ray and a sweep do alike with an object the walk over the broadphase reaches: nothing
// when the query does not want it; its parts one by one when it is a body of boxes, spheres and
// capsules; the shape itself when it is one of those; else Bullet's own test (Self::Fallback).
// Self::Consider tests one shape and reports its hit.
template <class Self, class Result>
struct ExactWalk : btBroadphaseRayCallback {
  ExactWalk(const btVector3& f, const btVector3& t, Result& r)
      : from(f), to(t), delta(t - f), result(r) {
    SetRay(*this, from, to);
  }
  bool process(const btBroadphaseProxy* proxy) override {
    if (result.m_closestHitFraction == 0) return false;
    auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
    if (!result.needsCollision(o->getBroadphaseHandle())) return true;
    Self& self = static_cast<Self&>(*this);
    const btCollisionShape* shape = o->getCollisionShape();
    const btTransform& wt = o->getWorldTransform();
    if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE &&
        AllPrimitive(*static_cast<const btCompoundShape*>(shape))) {
      const auto* compound = static_cast<const btCompoundShape*>(shape);
      for (int i = 0; i < compound->getNumChildShapes(); ++i)
        self.Consider(o, compound->getChildShape(i), wt * compound->getChildTransform(i), i);
    } else if (Primitive(shape->getShapeType())) {
      self.Consider(o, shape, wt, -1);
    } else {
      self.Fallback(o, shape, wt, btTransform(btQuaternion::getIdentity(), from),
                    btTransform(btQuaternion::getIdentity(), to));
    }
    return true;
  }
  // A body's part is named by its index in the compound, as Bullet's own tests name it.
  static btCollisionWorld::LocalShapeInfo Part(int child) {
    btCollisionWorld::LocalShapeInfo info;
    info.m_shapePart = -1;
    info.m_triangleIndex = child;
    return info;
  }
  btVector3 from, to, delta;
  Result& result;
};

// Every object whose bounds the ray crosses; exact tests where the shape has one.
struct ExactRay final : ExactWalk<ExactRay, btCollisionWorld::RayResultCallback> {
  using ExactWalk::ExactWalk;
  void Consider(const btCollisionObject* o, const btCollisionShape* shape, const btTransform& wt,
                int child) {
    btScalar t;
    btVector3 n;
    if (CastShape(*shape, wt, from, delta, 0, t, n) != Cast::Hit) return;
    if (t >= result.m_closestHitFraction) return;
    btCollisionWorld::LocalShapeInfo info = Part(child);
    btCollisionWorld::LocalRayResult r(o, child >= 0 ? &info : nullptr, n, t);
    result.addSingleResult(r, true);
  }
  void Fallback(btCollisionObject* o, const btCollisionShape* shape, const btTransform& wt,
                const btTransform& fromT, const btTransform& toT) {
    btCollisionWorld::rayTestSingle(fromT, toT, o, shape, wt, result);
  }
};

struct ExactSweep final : ExactWalk<ExactSweep, btCollisionWorld::ConvexResultCallback> {
  ExactSweep(btScalar r, const btVector3& f, const btVector3& t,
             btCollisionWorld::ConvexResultCallback& cb)
      : ExactWalk(f, t, cb), radius(r), probe(r) {}
  void Consider(const btCollisionObject* o, const btCollisionShape* shape, const btTransform& wt,
                int child) {
    btScalar t;
    btVector3 n;
    if (CastShape(*shape, wt, from, delta, radius, t, n) != Cast::Hit) return;
    if (t >= result.m_closestHitFraction) return;
    btCollisionWorld::LocalShapeInfo info = Part(child);
    const btVector3 point = from + delta * t - n * radius;  // on the shape's surface
    btCollisionWorld::LocalConvexResult r(o, child >= 0 ? &info : nullptr, n, point, t);
    result.addSingleResult(r, true);
  }
  void Fallback(btCollisionObject* o, const btCollisionShape* shape, const btTransform& wt,
                const btTransform& fromT, const btTransform& toT) {
    btCollisionWorld::objectQuerySingle(&probe, fromT, toT, o, shape, wt, result, 0);
  }
  btScalar radius;
  btSphereShape probe;  // for the shapes without an exact test
};

}  // namespace

// ---- the closed forms ------------------------------------------------------------------------

bool RayBox(const btVector3& from, const btVector3& d, const btVector3& half, btScalar& t,
            btVector3& normal) {
  btScalar enter;
  int axis;
  if (!Slabs(from, d, half, enter, axis) || axis < 0) return false;  // missed, or starts inside
  t = enter;
  normal = Axis(axis, d[axis] > 0 ? -1 : 1);
  return true;
}

bool RaySphere(const btVector3& from, const btVector3& d, const btVector3& centre, btScalar radius,
               btScalar& t, btVector3& normal) {
  const btVector3 m = from - centre;
  const btScalar c = m.length2() - radius * radius;
  const btScalar b = m.dot(d);
  if (c <= 0 || b >= 0) return false;  // starts inside (or touching), or moves away
  const btScalar a = d.length2();
  const btScalar disc = b * b - a * c;
  if (disc < 0) return false;
  const btScalar hit = (-b - std::sqrt(disc)) / a;
  if (hit > 1) return false;
  t = std::max(hit, btScalar(0));
  normal = (m + d * t) / radius;
  return true;
}

bool RayCapsule(const btVector3& from, const btVector3& d, const btVector3& a, const btVector3& b,
                btScalar radius, btScalar& t, btVector3& normal) {
  const btVector3 axis = b - a;
  const btScalar length2 = axis.length2();
  if (length2 <= kParallel) return RaySphere(from, d, a, radius, t, normal);
  const btVector3 m = from - a;
  const btScalar s0 = std::clamp(m.dot(axis) / length2, btScalar(0), btScalar(1));
  if ((m - axis * s0).length2() <= radius * radius) return false;  // starts inside or touching
  bool hit = false;
  // The side: the infinite cylinder, where the entry lies between the ends.
  const btVector3 u = axis / std::sqrt(length2);
  const btVector3 mp = m - u * m.dot(u), dp = d - u * d.dot(u);
  const btScalar A = dp.length2(), B = mp.dot(dp), C = mp.length2() - radius * radius;
  if (A > kParallel && C > 0 && B < 0) {
    const btScalar disc = B * B - A * C;
    if (disc >= 0) {
      const btScalar side = (-B - std::sqrt(disc)) / A;
      const btScalar along = (m + d * side).dot(u);
      if (side <= 1 && along >= 0 && along * along <= length2) {
        t = side;
        normal = (mp + dp * side) / radius;
        hit = true;
      }
    }
  }
  // The round ends.
  for (const btVector3* end : {&a, &b}) {
    btScalar te;
    btVector3 ne;
    if (RaySphere(from, d, *end, radius, te, ne) && (!hit || te < t)) {
      t = te;
      normal = ne;
      hit = true;
    }
  }
  return hit;
}

// The box grown by the radius, then the rounded edges and corners as capsules (Ericson,
// Real-Time Collision Detection 5.5.7).
bool SweepSphereBox(const btVector3& from, const btVector3& d, btScalar radius,
                    const btVector3& half, btScalar& t, btVector3& normal) {
  if (Dist2ToBox(from, half) <= radius * radius) return false;  // starts touching
  const btVector3 grown = half + btVector3(radius, radius, radius);
  btScalar enter;
  int axis;
  if (!Slabs(from, d, grown, enter, axis)) return false;
  const btVector3 p = from + d * enter;
  int outside = 0;  // the axes along which p lies beyond the box itself
  btVector3 corner;
  for (int i = 0; i < 3; ++i) {
    corner[i] = p[i] < 0 ? -half[i] : half[i];
    if (std::abs(p[i]) > half[i]) outside |= 1 << i;
  }
  const int count = (outside & 1) + (outside >> 1 & 1) + (outside >> 2 & 1);
  if (count == 1 && axis >= 0) {  // a face
    t = enter;
    normal = Axis(axis, d[axis] > 0 ? -1 : 1);
    return true;
  }
  bool hit = false;
  for (int free = 0; free < 3; ++free) {  // the edges out of the corner that p's region touches
    if (count == 2 && (outside & 1 << free)) continue;
    if (count == 1) continue;  // starts in a face region: it would be touching, handled above
    btVector3 other = corner;
    other[free] = -other[free];
    btScalar te;
    btVector3 ne;
    if (RayCapsule(from, d, corner, other, radius, te, ne) && (!hit || te < t)) {
      t = te;
      normal = ne;
      hit = true;
    }
  }
  return hit;
}

// ---- the world's queries ---------------------------------------------------------------------

void RayTest(btCollisionWorld& world, const btVector3& from, const btVector3& to,
             btCollisionWorld::RayResultCallback& cb) {
  ExactRay ray(from, to, cb);
  world.getBroadphase()->rayTest(from, to, ray);
}

void Gather(btCollisionWorld& world, const btVector3& min, const btVector3& max,
            btAlignedObjectArray<btBroadphaseProxy*>& candidates) {
  struct Collect final : btBroadphaseAabbCallback {
    explicit Collect(btAlignedObjectArray<btBroadphaseProxy*>& o) : out(o) {}
    bool process(const btBroadphaseProxy* proxy) override {
      out.push_back(const_cast<btBroadphaseProxy*>(proxy));
      return true;
    }
    btAlignedObjectArray<btBroadphaseProxy*>& out;
  } collect(candidates);
  candidates.resize(0);
  world.getBroadphase()->aabbTest(min, max, collect);
}

// The tree walk of btDbvtBroadphase::rayTest reaches an object when the ray crosses its leaf's
// box; the same test on each candidate keeps exactly the objects that walk would reach.
void RayTestAmong(const btAlignedObjectArray<btBroadphaseProxy*>& candidates, const btVector3& from,
                  const btVector3& to, btCollisionWorld::RayResultCallback& cb) {
  ExactRay ray(from, to, cb);
  for (int i = 0; i < candidates.size(); ++i) {
    const auto* proxy = static_cast<const btDbvtProxy*>(candidates[i]);
    const btVector3 bounds[2] = {proxy->leaf->volume.Mins(), proxy->leaf->volume.Maxs()};
    btScalar tmin = 1;
    if (!btRayAabb2(from, ray.m_rayDirectionInverse, ray.m_signs, bounds, tmin, 0, ray.m_lambda_max))
      continue;
    if (!ray.process(proxy)) return;
  }
}

void SphereSweep(btCollisionWorld& world, float radius, const btVector3& from, const btVector3& to,
                 btCollisionWorld::ConvexResultCallback& cb) {
  ExactSweep sweep(radius, from, to, cb);
  const btVector3 extent(radius, radius, radius);
  world.getBroadphase()->rayTest(from, to, sweep, -extent, extent);
}

}  // namespace iron::detail
