// game/enemies/machines/wreck.cpp — see wreck.h.
#include "game/enemies/machines/wreck.h"

#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/render/particles.h"

namespace Robot {

IRON_REGISTER(Wreck) {
  t.Field<&Wreck::burnSeconds>("burnSeconds");
  t.Field<&Wreck::fadeSeconds>("fadeSeconds");
}

void Wreck::OnStart() { startedAt_ = iron::Time::time(); }

void Wreck::OnUpdate() {
  const double age = iron::Time::time() - startedAt_;
  // The out_ flag lets PutOut run only once. With the defaults it runs at 8 s and the object is
  // destroyed at 10.5 s; with a fade of 0 both happen in the same update, because this check comes
  // first.
  if (!out_ && age >= double(burnSeconds)) PutOut();
  if (out_ && age >= double(burnSeconds) + double(fadeSeconds)) world().Destroy(&gameObject());
}

void Wreck::PutOut() {
  out_ = true;
  std::vector<iron::ParticleSystem*> fires;
  // The search covers the whole hierarchy under the wreck, so fires and colliders on child objects
  // are included.
  gameObject().GetComponentsInChildren(fires);
  for (iron::ParticleSystem* f : fires) f->Stop();
  std::vector<iron::Collider*> colliders;
  gameObject().GetComponentsInChildren(colliders);
  for (iron::Collider* c : colliders) c->SetEnabled(false);
}

}  // namespace Robot
