// kits/weapons/projectile.cpp — see projectile.h.
#include "kits/weapons/projectile.h"

#include <glm/geometric.hpp>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "kits/weapons/damage.h"
#include "kits/weapons/object_pool.h"

namespace weapons {

// Runs each shot on one flag: Launch stamps the start time and clears ended_, OnUpdate moves the
// shot until a hit or its age leads to End, and End raises the flag again, so the same object can
// be launched repeatedly. SweepHit picks the collider and the virtual OnHit decides what the hit
// does. The Missile replaces only that step, and both kinds of damage pass through Report.
IRON_REGISTER(Projectile) {
  t.Field<&Projectile::speed>("speed");
  t.Field<&Projectile::damage>("damage");
  t.Field<&Projectile::lifeTime>("lifeTime");
  t.Field<&Projectile::hitMask>("hitMask");
  t.Field<&Projectile::impactEffect>("impactEffect");
  t.Field<&Projectile::owner>("owner");
}

IRON_REGISTER(Missile) {
  t.Base<Projectile>();
  t.Field<&Missile::blastRadius>("blastRadius");
  t.Field<&Missile::blastMask>("blastMask");
}

namespace {
// An empty root gives false, so a shot with no owner passes through nobody.
bool IsUnder(const iron::GameObject& o, const iron::Ref<iron::GameObject>& root) {
  return root && o.transform().IsChildOf(root->transform());
}
}  // namespace

void Projectile::OnEnable() {
  Launch();
}

void Projectile::Launch() {
  launchedAt_ = iron::Time::time();
  ended_ = false;
}

void Projectile::OnUpdate() {
  if (ended_) return;
  // Age is tested before the move, so an expired shot makes no last sweep. At the defaults, 80 m/s
  // for 3 s, a miss ends after roughly 240 m.
  if (iron::Time::time() - launchedAt_ >= lifeTime) return End();
  iron::Transform& t = transform();
  const glm::vec3 from = t.position();
  const glm::vec3 to = from + t.forward() * (speed * iron::Time::deltaTime());
  iron::RaycastHit hit;
  if (SweepHit(from, to, &hit)) {
    t.SetPosition(hit.point);
    OnHit(hit);
    return End();
  }
  t.SetPosition(to);
}

bool Projectile::SweepHit(const glm::vec3& from, const glm::vec3& to, iron::RaycastHit* out) {
  const glm::vec3 step = to - from;
  const float length = glm::length(step);
  // A zero step, from a zero speed or frame time, gives the ray no direction. The negated test
  // also turns away a NaN length.
  if (!(length > 0)) return false;
  iron::Physics::RaycastAll(from, step, hits_, length, hitMask, iron::QueryTriggers::Ignore);
  const iron::RaycastHit* best = nullptr;
  for (const iron::RaycastHit& h : hits_) {
    // The shot's own colliders are skipped too, or it could hit itself.
    if (IsUnder(*h.gameObject, owner) || h.gameObject->transform().IsChildOf(transform())) continue;
    if (!best || h.distance < best->distance) best = &h;
  }
  if (best && out) *out = *best;
  return best != nullptr;
}

void Projectile::OnHit(const iron::RaycastHit& hit) {
  Report(SendDamage(*hit.gameObject, damage));
  SpawnImpact(hit);
}

void Projectile::Report(iron::GameObject* receiver) {
  if (!receiver || Struck.Count() == 0) return;
  // Read after the damage was sent, so isDead() includes this strike. A receiver without a Damage
  // component is reported as not killed.
  const Damage* d = receiver->GetComponent<Damage>();
  Struck.Raise(Strike{owner.get(), receiver, d && d->isDead()});
}

void Projectile::SpawnImpact(const iron::RaycastHit& hit) {
  if (!impactEffect) return;
  const glm::quat facing =
      glm::length(hit.normal) > 0 ? iron::LookRotation(hit.normal) : transform().rotation();
  iron::Instantiate(*impactEffect, hit.point, facing);
}

void Projectile::End() {
  // Raised before the object is handed over, so a further OnUpdate does nothing until Launch
  // clears it.
  ended_ = true;
  if (!PooledObject::ReturnToPool(gameObject())) iron::Destroy(&gameObject());
}

void Missile::OnHit(const iron::RaycastHit& hit) {
  Explode(hit.point);
  SpawnImpact(hit);
}

int Missile::Explode(const glm::vec3& center) {
  iron::Physics::OverlapSphere(center, blastRadius, overlap_, blastMask,
                               iron::QueryTriggers::Ignore);
  // One enemy is often several colliders: find each one's receiver first, then hit each once.
  struck_.clear();
  for (iron::Collider* c : overlap_) {
    iron::GameObject& o = c->gameObject();
    if (IsUnder(o, owner)) continue;
    iron::GameObject* receiver = FindDamageReceiver(o);
    if (!receiver) continue;
    bool seen = false;
    for (iron::GameObject* s : struck_) seen = seen || s == receiver;
    if (!seen) struck_.push_back(receiver);
  }
  // Receivers may die (and deactivate) as they are hit; each is still a live object this frame.
  for (iron::GameObject* r : struck_) {
    // Each receiver takes the full damage, at the centre or at the edge alike.
    r->SendMessage("ApplyDamage", damage);
    Report(r);
  }
  return static_cast<int>(struck_.size());
}

}  // namespace weapons
