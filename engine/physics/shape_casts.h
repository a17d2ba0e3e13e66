// engine/physics/shape_casts.h — private to engine/physics, included only by its .cpp files (it
// names Bullet's types): the world's ray tests and sphere sweeps with exact tests for the shapes
// the colliders make (boxes, spheres, capsules, alone or as the parts of a body), and Bullet's own
// for the others (meshes).
//
// Why: Bullet casts a ray or a sphere against any convex shape by an iterative GJK advance. That
// costs about a microsecond per shape and stops up to centimetres short on the large boxes of the
// city (its tolerance grows with the shape's size); the wheels' ground rays and the sensing casts
// of cars and soldiers pay it dozens of times a step. A box, a sphere and a capsule have closed
// forms, exact and several times cheaper.
//
// Results go to Bullet's callbacks exactly as btCollisionWorld::rayTest and convexSweepTest give
// them: needsCollision() on every object whose bounds the ray (or the swept sphere) crosses,
// addSingleResult() with the hit fraction along from→to, the normal in world space, and for a
// body's part its index in the compound (LocalShapeInfo::m_triangleIndex, m_shapePart -1). What a
// ray starts inside (or a sphere starts overlapping, touching included) is not hit.
#pragma once

#include <btBulletCollisionCommon.h>

namespace iron::detail {

// A ray from → to [m, world].
void RayTest(btCollisionWorld& world, const btVector3& from, const btVector3& to,
             btCollisionWorld::RayResultCallback& cb);

// The same ray tested only against `candidates`, the objects an aabbTest over a box holding the
// whole ray found (Gather): what RayTest would give, for a fraction of the walk over the tree
// when several short rays share one neighbourhood (a car's four wheels).
void Gather(btCollisionWorld& world, const btVector3& min, const btVector3& max,
            btAlignedObjectArray<btBroadphaseProxy*>& candidates);
void RayTestAmong(const btAlignedObjectArray<btBroadphaseProxy*>& candidates, const btVector3& from,
                  const btVector3& to, btCollisionWorld::RayResultCallback& cb);

// A sphere of `radius` [m, > 0] moved from → to [m, world]; the hit point is on the shape hit.
void SphereSweep(btCollisionWorld& world, float radius, const btVector3& from,
                 const btVector3& to, btCollisionWorld::ConvexResultCallback& cb);

// The exact tests one at a time, in the shape's own frame: the ray is from + t·d, t in [0, 1].
// True on a hit entering the shape at t; `normal` [unit] points out of the shape there. A ray that
// starts inside, or a sphere that starts touching, gets false.
bool RayBox(const btVector3& from, const btVector3& d, const btVector3& half, btScalar& t,
            btVector3& normal);
bool RaySphere(const btVector3& from, const btVector3& d, const btVector3& centre, btScalar radius,
               btScalar& t, btVector3& normal);
// Capsule round the segment a–b.
bool RayCapsule(const btVector3& from, const btVector3& d, const btVector3& a, const btVector3& b,
                btScalar radius, btScalar& t, btVector3& normal);
// A sphere of `radius` moving by d against the box of half extents `half`.
bool SweepSphereBox(const btVector3& from, const btVector3& d, btScalar radius,
                    const btVector3& half, btScalar& t, btVector3& normal);

}  // namespace iron::detail
