#include "engine/ui/ui_system.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/render/overlay.h"
#include "engine/ui/event_system.h"
#include "engine/ui/layout.h"

namespace iron::ui {
namespace {

UiSystem* gCurrent = nullptr;

// Screen convention of drag deltas: +y up.
glm::vec2 DeltaUp(glm::vec2 from, glm::vec2 to) {
  return {to.x - from.x, from.y - to.y};
}

}  // namespace

UiSystem::UiSystem() {
  gCurrent = this;
  EventSystem::Reset();
}

UiSystem::~UiSystem() {
  if (gCurrent == this) gCurrent = nullptr;
}

UiSystem* UiSystem::current() {
  return gCurrent;
}

// ---- layout ----------------------------------------------------------------------------------

void UiSystem::Layout() {
  ++layouts_;
  const glm::vec2 screen = Input::screenSize();
  safe_ = SafeRect(screen);
  Canvas::Roots(roots_);
  const World* world = World::HasCurrent() ? &World::Current() : nullptr;
  if (world && world == walkedWorld_ && world->hierarchySerial() == walkedSerial_ &&
      roots_ == walkedRoots_) {
    Replay(screen);
    dirty_ = false;
    return;
  }
  ++walks_;
  nodes_.clear();
  elems_.clear();
  for (Canvas* c : roots_)
    Walk(c->transform(), Rect{0, 0, screen.x, screen.y}, c->ScaleFor(screen), -1, glm::vec4(1),
         c);
  controls_.clear();
  for (Element* e : elems_)
    if (Control* c = e->AsControl()) controls_.emplace_back(c);
  // Hooks run by the walk (none today) would have changed the serial: read it after.
  walkedWorld_ = world;
  walkedSerial_ = world ? world->hierarchySerial() : 0;
  walkedRoots_ = roots_;
  dirty_ = false;
}

// The same objects, elements and controls as the last walk, in the same order: only what game
// code may change without touching the hierarchy is read again (rect fields, canvas scale,
// tints, raycast flags).
void UiSystem::Replay(glm::vec2 screen) {
  for (Node& n : nodes_) {
    if (n.parent < 0) {
      n.rect = Rect{0, 0, screen.x, screen.y};
      n.scale = n.canvas->ScaleFor(screen);
      n.tint = glm::vec4(1);
    } else {
      const Node& p = nodes_[size_t(n.parent)];
      n.rect = n.rt ? Place(*n.rt, p.rect, p.scale) : p.rect;
      n.scale = p.scale;
      n.tint = p.tint;
    }
    Settle(n);
  }
}

Rect UiSystem::Place(const RectTransform& rt, const Rect& parent, float scale) const {
  return rt.Compute(rt.safeArea ? Intersect(parent, safe_) : parent, scale);
}

// A node's rect and scale go to its elements and its rect transform; its tint takes its control's.
void UiSystem::Settle(Node& n) {
  n.raycast = false;
  for (uint32_t i = n.first; i < n.first + n.count; ++i) {
    Element* e = elems_[i];
    e->rect_ = n.rect;
    e->scale_ = n.scale;
    n.raycast = n.raycast || e->IsRaycastTarget();
  }
  if (n.rt) {
    n.rt->rect_ = n.rect;
    n.rt->scale_ = n.scale;
  }
  if (n.control) n.tint *= n.control->SubtreeTint();
}

// Whether a component is a UI element is the same for every component of its type: asked of the
// language once per type, not once per component and frame.
Element* UiSystem::AsElement(Component& c) {
  const TypeInfo* type = &c.Type();
  if (type == &Component::StaticType()) return dynamic_cast<Element*>(&c);  // unregistered class
  auto [it, added] = elementTypes_.try_emplace(type, false);
  if (added) it->second = dynamic_cast<Element*>(&c) != nullptr;
  return it->second ? static_cast<Element*>(&c) : nullptr;
}

// Parents before children, children in order: the drawing order, and (backwards) the order in
// which pointers find what is on top.
void UiSystem::Walk(Transform& t, const Rect& parentRect, float scale, int parent, glm::vec4 tint,
                    Canvas* root) {
  const bool isCanvas = root != nullptr;
  GameObject& o = t.gameObject();
  if (!o.activeInHierarchy()) return;
  Node n{&o, parentRect, scale, tint, parent, uint32_t(elems_.size()), 0, nullptr, false, nullptr, root};
  for (const auto& c : o.components()) {
    if (!c->isActiveAndEnabled()) continue;
    Element* e = AsElement(*c);
    if (!e) continue;
    if (&e->Type() == &RectTransform::StaticType()) {
      n.rt = static_cast<RectTransform*>(e);
    } else {
      elems_.push_back(e);
      if (!n.control) n.control = e->AsControl();
    }
  }
  if (n.rt && !isCanvas) n.rect = Place(*n.rt, parentRect, scale);
  n.count = uint32_t(elems_.size()) - n.first;
  Settle(n);
  const int index = int(nodes_.size());
  nodes_.push_back(n);
  for (Transform* child : t.children()) Walk(*child, n.rect, scale, index, n.tint, nullptr);
}

UiSystem::Hit UiSystem::Raycast(glm::vec2 p) const {
  for (size_t i = nodes_.size(); i-- > 0;) {
    const Node& n = nodes_[i];
    if (!n.raycast || !n.rect.Contains(p) || !n.object->activeInHierarchy()) continue;
    Hit h;
    h.object = n.object;
    for (int k = int(i); k >= 0; k = nodes_[k].parent) {
      Control* c = nodes_[k].control;
      if (c && c->isActiveAndEnabled()) {
        h.control = c;
        break;
      }
    }
    return h;
  }
  return {};
}

bool UiSystem::RectOf(const GameObject& object, Rect* out) const {
  for (const Node& n : nodes_)
    if (n.object == &object) {
      *out = n.rect;
      return true;
    }
  return false;
}

// ---- pointers --------------------------------------------------------------------------------

UiSystem::Track* UiSystem::FindTrack(int id) {
  for (Track& t : tracks_)
    if (t.id == id) return &t;
  return nullptr;
}

// One pointer event: a pointer that goes down is given to the control under it for as long as it
// stays down; moves and the release go to that control only.
void UiSystem::Dispatch(const PointerEvent& e) {
  if (dirty_) Layout();
  Track* track = FindTrack(e.id);
  if (e.type == PointerEventType::Down) {
    if (track) {  // a down with no up before it: end the old press first
      Dispatch(PointerEvent{PointerEventType::Cancel, e.id, track->last});
      track = nullptr;
    }
    const Hit hit = Raycast(e.position);
    EventSystem::SetPointerOverUI(e.id, hit.object != nullptr);
    Track t{e.id, nullptr, e.position, e.position};
    if (hit.control && hit.control->pointerId_ < 0) {
      t.control = hit.control;
      PointerEventData ev{e.id, e.position, e.position, glm::vec2(0)};
      hit.control->pointerId_ = e.id;
      hit.control->last_ = ev;
      hit.control->PointerDown(ev);
      dirty_ = true;
    }
    tracks_.push_back(t);
    return;
  }
  if (!track) return;
  const PointerEventData ev{e.id, e.position, track->press, DeltaUp(track->last, e.position)};
  track->last = e.position;
  Control* c = track->control.get();
  const bool owns = c && c->pointerId_ == e.id;
  if (e.type == PointerEventType::Move) {
    if (owns) {
      c->last_ = ev;
      c->PointerMove(ev);
    }
    return;
  }
  // Up or Cancel.
  if (owns) {
    const bool over = e.type == PointerEventType::Up && Raycast(e.position).control == c;
    c->last_ = ev;
    c->pointerId_ = -1;
    c->PointerUp(ev, over);
    dirty_ = true;
  }
  EventSystem::SetPointerOverUI(e.id, false);
  std::erase_if(tracks_, [&](const Track& t) { return t.id == e.id; });
}

bool UiSystem::BuildsOverlay() const {
  return drawList == DrawList::Always || (drawList == DrawList::WhenDrawn && OverlayDrawn());
}

// The layout Render made at the end of the last frame still holds unless pointer events need
// rects as the tree stands now; headless, this is the frame's one layout.
void UiSystem::FrameStart() {
  const std::vector<PointerEvent>& events = Input::pointerEvents();
  if (!laidOut_ || !events.empty() || !BuildsOverlay()) Layout();
  laidOut_ = false;
  for (const PointerEvent& e : events) Dispatch(e);
  if (dirty_) Layout();
  // A control's step may hide others (a drag that opens a panel): check each as it comes. The
  // handles turn to none for controls destroyed since the layout.
  for (const Ref<Control>& r : controls_)
    if (Control* c = r.get(); c && c->isActiveAndEnabled()) c->EndOfPointerEvents();
}

// ---- drawing ---------------------------------------------------------------------------------

void UiSystem::Render() {
  if (!BuildsOverlay()) {
    if (dirty_) Layout();  // a listener changed the tree: rects stay current for queries
    return;
  }
  Layout();
  laidOut_ = true;
  OverlayDrawList& list = CurrentOverlay();
  list.Clear();
  for (const Node& n : nodes_) {
    DrawContext ctx{list, n.scale, n.tint};
    for (uint32_t i = n.first; i < n.first + n.count; ++i) elems_[i]->Draw(ctx);
  }
}

// ---- runtime ---------------------------------------------------------------------------------

UiRuntime::UiRuntime(World& world, glm::ivec2 headlessScreen) : world_(world) {
  Input::Reset();
  Input::SetScreenSize(headlessScreen);
  ui_.drawList = UiSystem::DrawList::WhenDrawn;
  world_.AddSystem(&input_, InputSystem::kOrder);
  world_.AddSystem(&ui_, UiSystem::kOrder);
}

UiRuntime::~UiRuntime() {
  world_.RemoveSystem(&ui_);
  world_.RemoveSystem(&input_);
}

}  // namespace iron::ui
