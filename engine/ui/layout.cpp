/*
 * Turns anchored UI rects into window pixels and decides which canvases act as roots, and in what
 * order. A canvas adds itself to a shared registry when enabled and leaves it when disabled;
 * Canvas::Roots filters and sorts that registry. The scale from Canvas::ScaleFor is what
 * RectTransform::Compute expects for turning reference units into pixels. The registry and the
 * safe-area insets are process-wide state with no locking.
 */
#include "engine/ui/layout.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"

namespace iron::ui {
namespace {

struct CanvasRegistry {
  std::vector<Ref<Canvas>> enabled;
  uint64_t serial = 0;
};

CanvasRegistry& Registry() {
  static CanvasRegistry r;
  return r;
}

// The search starts at the parent, so a canvas never counts itself. A disabled canvas above is
// passed over, which lets a nested canvas become a root while its outer one is off.
bool HasCanvasAbove(const Canvas& c) {
  for (Transform* t = c.transform().parent(); t; t = t->parent())
    if (Canvas* above = t->gameObject().GetComponent<Canvas>();
        above && above->isActiveAndEnabled())
      return true;
  return false;
}

Insets& SafeInsets() {
  static Insets insets;
  return insets;
}

}  // namespace

// ---- safe area -------------------------------------------------------------------------------

void SetSafeAreaInsets(Insets insets) { SafeInsets() = insets; }
Insets SafeAreaInsets() { return SafeInsets(); }

Rect SafeRect(glm::vec2 screen) {
  const Insets& i = SafeInsets();
  // Insets wider than the screen give a zero size, not a negative one.
  return Rect{i.left, i.top, std::max(screen.x - i.left - i.right, 0.0f),
              std::max(screen.y - i.top - i.bottom, 0.0f)};
}

Rect Intersect(const Rect& a, const Rect& b) {
  const glm::vec2 lo = glm::max(a.min(), b.min());
  // Raising hi to at least lo keeps the size from going negative: spans 0..10 and 20..30 give lo
  // 20 and hi 20, so width 0.
  const glm::vec2 hi = glm::max(glm::min(a.max(), b.max()), lo);
  return Rect{lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

// ---- RectTransform ---------------------------------------------------------------------------

Rect RectTransform::Compute(const Rect& parent, float scale) const {
  // `safeArea` is not read here, so the caller has to pass a parent rect already reduced to it.
  // Example on one axis: parent 0..1000, anchors and pivot 0.5, sizeDelta 100, anchoredPosition
  // 20, scale 2 give size 200, pivot at 540 and left edge 440.
  const glm::vec2 a0 = parent.min() + anchorMin * parent.size();
  const glm::vec2 a1 = parent.min() + anchorMax * parent.size();
  const glm::vec2 size = glm::max(a1 - a0 + sizeDelta * scale, glm::vec2(0));
  const glm::vec2 pivotAt = a0 + (a1 - a0) * pivot + anchoredPosition * scale;
  const glm::vec2 topLeft = pivotAt - size * pivot;
  return Rect{topLeft.x, topLeft.y, size.x, size.y};
}

void RectTransform::SetAnchored(glm::vec2 anchor, glm::vec2 position, glm::vec2 size) {
  // The pivot is kept, so `position` places whichever pivot was set before.
  anchorMin = anchorMax = anchor;
  anchoredPosition = position;
  sizeDelta = size;
}

void RectTransform::SetStretched(float left, float top, float right, float bottom) {
  anchorMin = {0, 0};
  anchorMax = {1, 1};
  pivot = {0.5f, 0.5f};
  sizeDelta = {-(left + right), -(top + bottom)};
  // With a centred pivot, unequal margins shift the centre by half their difference: left 10 and
  // right 30 in a 200 wide parent give width 160, centre 90, edges 10 and 170.
  anchoredPosition = {(left - right) * 0.5f, (top - bottom) * 0.5f};
}

IRON_REGISTER(RectTransform) {
  t.Field<&RectTransform::anchorMin>("anchorMin");
  t.Field<&RectTransform::anchorMax>("anchorMax");
  t.Field<&RectTransform::pivot>("pivot");
  t.Field<&RectTransform::anchoredPosition>("anchoredPosition");
  t.Field<&RectTransform::sizeDelta>("sizeDelta");
  t.Field<&RectTransform::safeArea>("safeArea");
}

// ---- Canvas ----------------------------------------------------------------------------------

float Canvas::ScaleFor(glm::vec2 screen) const {
  if (!scaleWithScreenSize || referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1.0f;
  if (scaleMode == ScaleMode::ShorterSide)
    return std::min(screen.x / referenceResolution.x, screen.y / referenceResolution.y);
  const float logW = std::log2(screen.x / referenceResolution.x);
  const float logH = std::log2(screen.y / referenceResolution.y);
  const float match = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
  // Blending logarithms makes opposite ratios cancel: twice the width and half the height at match
  // 0.5 give scale 1.
  return std::exp2(logW + (logH - logW) * match);
}

void Canvas::OnEnable() {
  CanvasRegistry& r = Registry();
  // A fresh serial on each enable moves a re-enabled canvas behind its equals in `sortOrder`, so
  // it draws on top of them.
  enableSerial_ = ++r.serial;
  r.enabled.emplace_back(this);
}

void Canvas::OnDisable() {
  std::erase_if(Registry().enabled, [this](const Ref<Canvas>& c) { return !c || c.get() == this; });
}

void Canvas::Roots(std::vector<Canvas*>& out) {
  out.clear();
  CanvasRegistry& r = Registry();
  // Dead references must go first, since the loop below dereferences each entry unchecked.
  std::erase_if(r.enabled, [](const Ref<Canvas>& c) { return !c; });
  for (const Ref<Canvas>& c : r.enabled)
    if (c->isActiveAndEnabled() && !HasCanvasAbove(*c)) out.push_back(c.get());
  // The order is total (enable serials are unique), so a plain sort gives the stable result
  // without stable_sort's scratch buffer, which would allocate every frame.
  std::sort(out.begin(), out.end(), [](const Canvas* a, const Canvas* b) {
    return a->sortOrder != b->sortOrder ? a->sortOrder < b->sortOrder
                                        : a->enableSerial_ < b->enableSerial_;
  });
}

IRON_REGISTER(Canvas) {
  t.Field<&Canvas::referenceResolution>("referenceResolution");
  t.Field<&Canvas::matchWidthOrHeight>("matchWidthOrHeight");
  t.Field<&Canvas::scaleMode>("scaleMode");
  t.Field<&Canvas::scaleWithScreenSize>("scaleWithScreenSize");
  t.Field<&Canvas::sortOrder>("sortOrder");
}

}  // namespace iron::ui
