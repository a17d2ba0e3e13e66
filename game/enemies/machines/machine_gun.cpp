// game/enemies/machines/machine_gun.cpp — see machine_gun.h.
#include "game/enemies/machines/machine_gun.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "game/player/controller_switch_manager.h"
#include "kits/weapons/hold_fire.h"
#include "kits/weapons/incoming_fire.h"

namespace Robot {

namespace machines {

// Holds the range test, aiming point and firing rule that the gun machines share, along with the
// feedback of a shot. Callers check range and turn the gun first; FireStep then has Shoot cast
// along the muzzle and decide, and plays flash and effects only if a shot went. The cooldown lives
// in the caller's nextfire, passed by reference, so each machine keeps its own rhythm. Range is
// compared in squares, with a negative radius refused, since squaring would hide its sign.
bool InRange(const glm::vec3& self, const glm::vec3& target, float radius) {
  const glm::vec3 d = target - self;
  return glm::dot(d, d) <= radius * radius && radius >= 0.0f;
}

namespace {
// Searches depth first: the object's own components, then each child's whole subtree in order.
// Triggers and disabled colliders are passed over, and null means nothing solid was found.
const iron::Collider* SolidCollider(const iron::GameObject& o) {
  for (const auto& c : o.components())
    if (const auto* collider = dynamic_cast<const iron::Collider*>(c.get()))
      if (collider->enabled() && !collider->isTrigger) return collider;
  for (const iron::Transform* child : o.transform().children())
    if (const iron::Collider* collider = SolidCollider(child->gameObject())) return collider;
  return nullptr;
}
}  // namespace

glm::vec3 AimPoint(const iron::Transform& body) {
  const iron::Collider* collider = SolidCollider(body.gameObject());
  if (!collider) return body.position();
  // The middle of a box, sphere or capsule is its centre, wherever the body is turned.
  return collider->transform().TransformPoint(collider->center);
}

FireTest Shoot(const iron::Transform& muzzle, float radius, float fireRate, float& nextfire,
               double clock, iron::GameObject* receiver) {
  FireTest out;
  const glm::vec3 origin = muzzle.position();
  const glm::vec3 dir = muzzle.forward();
  // Default end for a miss: the full reach of the ray. A hit replaces it with the contact point.
  out.end = origin + dir * radius;
  if (!(radius > 0.0f)) return out;  // no reach: nothing to cast
  iron::RaycastHit hit;
  if (!iron::Physics::Raycast(origin, dir, &hit, radius)) return out;
  out.end = hit.point;
  out.hit = hit.gameObject;
  if (!hit.gameObject || hit.gameObject->tag() != "Player") return out;
  // Set before the cooldown test, so a caller can tell a gun that has the player in its line but
  // is waiting from one that is blocked.
  out.rayHitPlayer = true;
  // The comparison is strict: with nextfire 0.25, a clock of 0.25 does not fire. At 0.5 it does,
  // and a fireRate of 0.25 moves nextfire to 0.75.
  if (!(clock > double(nextfire)) || !receiver) return out;
  if (weapons::IncomingFire.Count() > 0) weapons::IncomingFire.Raise(origin);
  receiver->SendMessage("Onhit");
  // Counted from the present clock, not from the old nextfire, so time spent without a target
  // never builds up into a burst.
  nextfire = float(clock + double(fireRate));
  out.fired = true;
  return out;
}

iron::GameObject* HitReceiver(const iron::Ref<ControllerSwitchManager>& manager) {
  return manager ? &manager->gameObject() : nullptr;
}

bool FireStep(const iron::Transform& muzzle, float radius, float fireRate, float& nextfire,
              const iron::Ref<ControllerSwitchManager>& manager, iron::ParticleSystem* firing,
              MachineGunFx* fx) {
  // Leaves before Shoot, so no ray is cast, no hit is sent and nextfire stays as it was.
  if (weapons::HoldFire::active()) return false;  // the level is over
  const FireTest shot =
      Shoot(muzzle, radius, fireRate, nextfire, iron::Time::time(), HitReceiver(manager));
  if (!shot.fired) return false;
  if (firing) firing->Play();
  if (fx) fx->Play(muzzle.position(), shot.end);
  return true;
}

}  // namespace machines

IRON_REGISTER(MachineGunFx) {
  t.Field<&MachineGunFx::tracer>("tracer");
  t.Field<&MachineGunFx::impact>("impact");
  t.Field<&MachineGunFx::gunfire>("gunfire");
  t.Field<&MachineGunFx::gunfireClip>("gunfireClip");
  t.Field<&MachineGunFx::tracerSeconds>("tracerSeconds");
  t.Field<&MachineGunFx::impactSparks>("impactSparks");
}

void MachineGunFx::Play(const glm::vec3& from, const glm::vec3& to) {
  const glm::vec3 d = to - from;
  const float length = glm::length(d);
  if (tracer && length > 1e-3f) {
    // Centred halfway along the shot, so stretching the mesh both ways reaches the muzzle and the
    // impact.
    tracer->SetPositionAndRotation(from + d * 0.5f, iron::LookRotation(d / length));
    // The mesh is one unit long: stretch it to the shot, whatever scale the machine has.
    const float parentScale = tracer->parent() ? tracer->parent()->lossyScale().z : 1.0f;
    const glm::vec3 s = tracer->localScale();
    // Dividing by the parent's scale cancels it: a 10 m shot under a parent scale of 2 needs a
    // local z of 5. A near-zero scale counts as 1 to avoid a huge quotient.
    tracer->SetLocalScale({s.x, s.y, length / (parentScale > 1e-6f ? parentScale : 1.0f)});
    tracer->gameObject().SetActive(true);
    hideAt_ = iron::Time::time() + double(tracerSeconds);
  }
  if (impact) {
    // The rotation is built from the reversed shot direction plus a quarter turn about x. A shot
    // too short to have a direction gets the identity rotation.
    impact->transform().SetPositionAndRotation(
        to, length > 1e-3f ? iron::LookRotation(-d / length) * iron::EulerToQuat({90, 0, 0})
                           : glm::quat(1, 0, 0, 0));
    impact->Emit(std::max(impactSparks, 0));
  }
  if (gunfire && !gunfireClip.empty()) gunfire->PlayOneShot(gunfireClip);
}

void MachineGunFx::OnUpdate() {
  // The negative mark makes hiding happen once per shot. A new shot before the deadline moves
  // hideAt_ forward, so the tracer stays for its full time again.
  if (hideAt_ >= 0 && iron::Time::time() >= hideAt_) {
    hideAt_ = -1;
    if (tracer) tracer->gameObject().SetActive(false);
  }
}

}  // namespace Robot
