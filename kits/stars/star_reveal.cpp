// kits/stars/star_reveal.cpp — see star_reveal.h.
#include "kits/stars/star_reveal.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"

namespace stars {

// A routine hides all marks and switches them on one by one, while OnUpdate eases each shown mark
// back to its own size. The two meet in pops_: the routine appends an entry per mark, and OnUpdate
// advances and erases it. OnCreate has to run before the first reveal, because the rest scales it
// records are looked up by a mark's index in stars.
IRON_REGISTER(StarReveal) {
  t.Field<&StarReveal::stars>("stars");
  t.Field<&StarReveal::firstDelay>("firstDelay");
  t.Field<&StarReveal::interval>("interval");
  t.Field<&StarReveal::popScale>("popScale");
  t.Field<&StarReveal::popTime>("popTime");
  t.Field<&StarReveal::starCount>("starCount");
  t.Op<&StarReveal::SetStars>("SetStars");
  t.Op<&StarReveal::Play>("Play");
}

void StarReveal::OnCreate() {
  if (stars.empty())
    for (iron::Transform* child : transform().children()) stars.push_back(&child->gameObject());
  restScales_.clear();
  // An empty reference still gets an entry, which keeps restScales_ index for index in step with
  // stars.
  for (auto& s : stars) restScales_.push_back(s ? s->transform().localScale() : glm::vec3(1.0f));
}

void StarReveal::OnEnable() {
  Play();
}

void StarReveal::SetStars(int32_t count) {
  starCount = count;
  // While inactive only the count is stored; OnEnable plays it later.
  if (isActiveAndEnabled()) Play();
}

void StarReveal::Play() {
  if (!isActiveAndEnabled()) return;
  // Two reveals running together would both switch marks and append to pops_, so the old one ends
  // first.
  if (reveal_) StopRoutine(reveal_);
  reveal_ = StartRoutine(Reveal(std::clamp(starCount, 0, MarkCount())));
}

void StarReveal::HideAll() {
  for (size_t i = 0; i < stars.size(); ++i)
    if (stars[i]) {
      // A reveal cut off in mid-pop leaves a mark at an in-between size, so its own size is put
      // back before it is hidden.
      stars[i]->transform().SetLocalScale(restScales_[i]);
      stars[i]->SetActive(false);
    }
  pops_.clear();
  revealed_ = 0;
}

iron::Routine StarReveal::Reveal(int32_t count) {
  playing_ = true;
  HideAll();
  if (count > 0) co_await iron::Wait(firstDelay);
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) co_await iron::Wait(interval);
    if (iron::GameObject* mark = stars[i].get()) {
      mark->SetActive(true);
      if (popTime > 0) {
        mark->transform().SetLocalScale(restScales_[i] * popScale);
        pops_.push_back(Pop{&mark->transform(), restScales_[i], 0});
      }
    }
    // An empty mark still takes its turn: it counts as revealed and raises the event, so the
    // rhythm stays the same.
    revealed_ = i + 1;
    StarShown.Raise(i);
  }
  playing_ = false;
}

void StarReveal::OnUpdate() {
  if (pops_.empty()) return;
  const float dt = iron::Time::deltaTime();
  for (Pop& p : pops_) {
    p.elapsed += dt;
    if (!p.mark) continue;
    // Capped at 1 so the last step lands on the rest scale before the entry is erased. With
    // popScale 1.6, halfway through gives 1.6 - 0.6 * 0.5 = 1.3.
    const float k = std::min(p.elapsed / popTime, 1.0f);
    p.mark->SetLocalScale(p.restScale * (popScale + (1.0f - popScale) * k));
  }
  std::erase_if(pops_, [&](const Pop& p) { return !p.mark || p.elapsed >= popTime; });
}

}  // namespace stars
