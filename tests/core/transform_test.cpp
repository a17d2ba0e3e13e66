// Poses and hierarchy, with the world conventions: Y up, +Z forward, positive yaw turns +Z to +X.
#include <gtest/gtest.h>

#include "engine/core/world.h"

namespace iron::test {
namespace {

// Checks rotations, parent and child poses, sibling order, version counters and layer limits,
// mostly against values worked out by hand. Vectors are compared component by component within a
// tolerance, because the poses pass through floating-point quaternion maths. The longest test
// keeps a small model of its own next to the real hierarchy and compares the two after random
// writes and reads. Each test, or each case of the first one, starts from an empty World.
void ExpectNear(const glm::vec3& a, const glm::vec3& b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST(TransformTest, EulerAnglesFollowTheConventions) {
  struct Case {
    glm::vec3 euler;
    glm::vec3 forward;
    glm::vec3 up;
  };
  // Up is checked as well as forward because a roll leaves forward unchanged: with (0, 0, 90) only
  // the move of up to (-1, 0, 0) shows the turn.
  for (const Case& c : {Case{{0, 90, 0}, {1, 0, 0}, {0, 1, 0}},     // yaw right
                        Case{{0, -90, 0}, {-1, 0, 0}, {0, 1, 0}},
                        Case{{90, 0, 0}, {0, -1, 0}, {0, 0, 1}},     // pitch down
                        Case{{0, 0, 90}, {0, 0, 1}, {-1, 0, 0}},     // roll
                        Case{{0, 180, 0}, {0, 0, -1}, {0, 1, 0}}}) {
    World w;
    Transform& t = w.CreateObject("T")->transform();
    t.SetEulerAngles(c.euler);
    ExpectNear(t.forward(), c.forward);
    ExpectNear(t.up(), c.up);
  }
}

TEST(TransformTest, EulerRoundTripsThroughQuaternions) {
  for (glm::vec3 e : {glm::vec3(10, 20, 30), glm::vec3(350, 45, 5), glm::vec3(0, 270, 0), glm::vec3(30, 0, 200)}) {
    const glm::quat q = EulerToQuat(e);
    const glm::quat back = EulerToQuat(QuatToEuler(q));
    // Different angle triples can describe the same rotation, so the check measures the angle
    // between the two quaternions and does not compare the triples.
    EXPECT_LT(AngleBetween(q, back), 0.01f) << e.x << "," << e.y << "," << e.z;
  }
  ExpectNear(QuatToEuler(EulerToQuat({10, 20, 30})), {10, 20, 30}, 1e-3f);
}

TEST(TransformTest, LookRotationPointsForwardAlongTheDirection) {
  // (0, 1, 0) runs along the world's up axis, where up gives no sideways direction to build the
  // rotation from. (1, 1, 1) is not of unit length, hence the normalised expectation.
  for (glm::vec3 d : {glm::vec3(1, 0, 0), glm::vec3(0, 0, -1), glm::vec3(1, 1, 1), glm::vec3(0, 1, 0)}) {
    ExpectNear(LookRotation(d) * glm::vec3(0, 0, 1), glm::normalize(d));
  }
}

TEST(TransformTest, ChildFollowsParentAndSetParentKeepsOrNotTheWorldPose) {
  World w;
  Transform& parent = w.CreateObject("P")->transform();
  Transform& child = w.CreateObject("C")->transform();
  parent.SetPosition({10, 0, 0});
  parent.SetEulerAngles({0, 90, 0});
  child.SetPosition({0, 0, 5});

  child.SetParent(&parent, true);
  ExpectNear(child.position(), {0, 0, 5});
  // The child lies at (-10, 0, 5) from the parent. The parent's yaw of 90 turns its local +Z to
  // world +X and its local +X to world -Z, so -10 along X becomes local z = -10, and 5 along Z
  // becomes local x = -5.
  ExpectNear(child.localPosition(), {-5, 0, -10});

  parent.SetPosition({20, 0, 0});
  ExpectNear(child.position(), {10, 0, 5});  // moves with its parent

  child.SetParent(nullptr, false);
  ExpectNear(child.position(), {-5, 0, -10});  // keeps its local values

  child.SetParent(&parent, false);
  ExpectNear(child.position(), parent.TransformPoint({-5, 0, -10}));
  ExpectNear(child.InverseTransformPoint(child.position()), {0, 0, 0});
  // The child has been attached, detached and attached again, and must still be listed only once.
  EXPECT_EQ(parent.childCount(), 1);
  EXPECT_EQ(parent.GetChild(0), &child);
  EXPECT_EQ(parent.GetChild(1), nullptr);
}

TEST(TransformTest, HierarchyKeepsChildOrderAndRefusesCycles) {
  World w;
  GameObject* root = w.CreateObject("Root");
  for (const char* n : {"a", "b", "c"}) w.CreateObject(n, &root->transform());
  EXPECT_EQ(w.FindByPath("Root/b")->transform().GetSiblingIndex(), 1);
  // Moving c to the front makes the order c, a, b.
  w.FindByPath("Root/c")->transform().SetSiblingIndex(0);
  EXPECT_EQ(root->transform().GetChild(0)->gameObject().name(), "c");
  Transform& a = w.FindByPath("Root/a")->transform();
  // a is a child of root, so this request would close a loop; it is refused and root stays without
  // a parent.
  root->transform().SetParent(&a);
  EXPECT_EQ(root->transform().parent(), nullptr) << "an object cannot become its own descendant";
  EXPECT_EQ(w.FindByPath("Root/a/x"), nullptr);
  EXPECT_EQ(w.FindByPath("Nope"), nullptr);
}

TEST(TransformTest, ReparentingUnderAnInactiveParentDeactivates) {
  World w;
  GameObject* off = w.CreateObject("Off");
  off->SetActive(false);
  GameObject* o = w.CreateObject("O");
  EXPECT_TRUE(o->activeInHierarchy());
  o->transform().SetParent(&off->transform());
  EXPECT_FALSE(o->activeInHierarchy());
  // The object's own flag is untouched; only the inactive parent takes it out of play.
  EXPECT_TRUE(o->activeSelf());
}

TEST(TransformTest, VersionGrowsWhenAnAncestorMoves) {
  World w;
  Transform& p = w.CreateObject("P")->transform();
  Transform& c = w.CreateObject("C", &p)->transform();
  const uint32_t before = c.version();
  p.SetPosition({1, 2, 3});
  EXPECT_GT(c.version(), before);
}

// Writes and reads interleaved over a small body (a root, a chain and branches): every read of
// a node sees a new version exactly when it or a node above it was written since that node was
// last read, and its world position is the sum of the local ones up its chain.
TEST(TransformTest, RepeatedWritesBetweenReadsKeepVersionsAndPosesRight) {
  World w;
  constexpr int kNodes = 7;
  // Each parent has a smaller index than its child, so the loop below finds the parent already
  // made, and a walk upwards always ends at -1.
  const int parentOf[kNodes] = {-1, 0, 1, 2, 1, 4, 0};  // root, hips, torso, arm, leg, shin, gun
  Transform* node[kNodes];
  glm::vec3 local[kNodes];
  for (int i = 0; i < kNodes; ++i) {
    node[i] = &w.CreateObject("N" + std::to_string(i), parentOf[i] < 0 ? nullptr : node[parentOf[i]])
                   ->transform();
    local[i] = glm::vec3(0.0f);
  }
  uint32_t seen[kNodes];
  bool moved[kNodes] = {};
  // Reads each version once to set the starting point for "changed since last read".
  for (int i = 0; i < kNodes; ++i) seen[i] = node[i]->version();
  uint32_t r = 12345;
  auto next = [&r](uint32_t n) {
    // A small generator with a fixed start makes each run repeat the same steps, so a failure can
    // be traced by its step number. Unsigned overflow wraps by definition, and the shift drops the
    // lowest bits, which vary least in this kind of generator.
    r = r * 1664525u + 1013904223u;
    return (r >> 8) % n;
  };
  for (int step = 0; step < 2000; ++step) {
    const int i = int(next(kNodes));
    switch (next(3)) {
      case 0: {  // a write (sometimes the value it has: nothing moves)
        const glm::vec3 p = next(4) == 0 ? local[i] : glm::vec3(float(next(9)), float(step % 5), 1.0f);
        // Marks the written node and its descendants: k is marked when i lies on its way up to the
        // root. Writing node 4 marks 4 and 5, for example. Marks stay until that node's version is
        // read, so several writes count as one change.
        if (p != local[i])
          for (int k = 0; k < kNodes; ++k)
            for (int a = k; a >= 0; a = parentOf[a])
              if (a == i) moved[k] = true;
        local[i] = p;
        node[i]->SetLocalPosition(p);
        break;
      }
      case 1: {  // a version read
        const uint32_t v = node[i]->version();
        // Checks both directions: a missed change and a new version without a real move each fail.
        EXPECT_EQ(v != seen[i], moved[i]) << "step " << step << " node " << i;
        seen[i] = v;
        moved[i] = false;
        break;
      }
      default: {  // a world read
        // The nodes are never rotated or scaled, so plain addition up the chain gives the world
        // position. The marks stay as they are, because reading a position must not hide a change
        // from the next version read.
        glm::vec3 expected(0.0f);
        for (int a = i; a >= 0; a = parentOf[a]) expected += local[a];
        ExpectNear(node[i]->position(), expected);
      }
    }
  }
}

TEST(TransformTest, LayersOutsideTheRangeAreRefused) {
  World w;
  GameObject* o = w.CreateObject("O");
  LogCapture log;
  o->SetLayer(31);
  o->SetLayer(32);
  o->SetLayer(-1);
  // Layer 31 is the highest accepted. The refused 32 and -1 leave it in place and log one message
  // each.
  EXPECT_EQ(o->layer(), 31);
  EXPECT_EQ(log.Count("refused"), 2);
}

}  // namespace
}  // namespace iron::test
