// The soldier's debug view: what lines it draws for a soldier with and without a target.
#include <cmath>

#include "engine/render/debug_lines.h"
#include "tests/enemies/soldier/soldier_fixture.h"

namespace soldier_testing {
namespace {

class DebugViewTest : public SoldierTest {
 protected:
  DebugViewTest() {
    AI::debugDrawAll = true;
    DebugLines::Current().SetEnabled(true);
  }
  ~DebugViewTest() override {
    AI::debugDrawAll = false;
    DebugLines::Current().SetEnabled(false);
  }
  // The lines of one frame (nothing draws here, so nothing else drops them).
  const std::vector<DebugLine>& OneFrame() {
    DebugLines::Current().Clear();
    Frames(1);
    return DebugLines::Current().lines();
  }
};

bool Near(const glm::vec3& a, const glm::vec3& b, float tol) { return glm::length(a - b) <= tol; }

// Soldier at (0, 0, -20) facing +Z; the robot somewhere; maybe a wall in between.
struct ViewCase {
  const char* name;
  glm::vec3 robotAt;
  bool wallBetween;
  bool tracked;      // a line from the eye to where it tracks its target
  glm::vec4 colour;  // of that line: green clear, red something in between
};

TEST_F(DebugViewTest, TheTrackedLineIsDrawnOnlyForATargetAndIsRedWhenSomethingIsInBetween) {
  const glm::vec4 green{0.2f, 1, 0.3f, 1}, red{1, 0.15f, 0.1f, 1};
  const ViewCase cases[] = {
      // Far out of hearing and sight: no target, so no line at all to the world's origin or
      // anywhere else (the tracked point has never been set).
      {"no target", {0, 0, 45}, false, false, {}},
      {"in the open, 15 ahead", {0, 0, -5}, false, true, green},
      {"heard behind a wall", {0, 0, -5}, true, true, red},
  };
  MakePlayer({0, 0, 45});
  Bake();
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* wall = c.wallBetween ? Box("wall", {0, 2, -12}, {20, 4, 1}) : nullptr;
    AI* ai = Soldier({0, 0, -20}, 0, [](AI& a) { a.standWatch = true; a.runSpeed = 0; });
    robot->transform().SetPosition(c.robotAt);
    Seconds(AI::kSpawnDelay + AI::kWarmUp + 1.0f);
    const glm::vec3 eye = ai->transform().position() + glm::vec3(0, ai->eyeHeight, 0);
    int tracked = 0, toOrigin = 0, aim = 0;
    for (const DebugLine& l : OneFrame()) {
      if (Near(l.to, glm::vec3(0), 0.01f) || Near(l.from, glm::vec3(0), 0.01f)) ++toOrigin;
      if (!Near(l.from, eye, 0.05f) || glm::length(l.to - eye) < 2) continue;  // marks round the soldier
      if (Near(l.to, c.robotAt + glm::vec3(0, kRobotEye, 0), 0.05f) && l.color == glm::vec4(1, 0.9f, 0.2f, 1)) {
        ++aim;
        continue;
      }
      ++tracked;
      EXPECT_EQ(l.color, c.colour);
      EXPECT_LT(Flat(l.to, c.robotAt), 0.5f);
    }
    EXPECT_EQ(toOrigin, 0);
    EXPECT_EQ(tracked, c.tracked ? 1 : 0);
    EXPECT_EQ(aim, c.tracked ? 1 : 0);  // the aim line goes with the target
    Destroy(&ai->gameObject());
    if (wall) Destroy(wall);
    Frames(1);
  }
}

}  // namespace
}  // namespace soldier_testing
