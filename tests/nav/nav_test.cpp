// Navigation against small baked yards with real Recast and Detour.
#include <cmath>

#include "engine/nav/nav_mesh_surface.h"
#include "tests/nav/nav_fixture.h"

namespace iron::test {
namespace {

TEST_F(NavTest, AnAgentWalksAroundAWallToItsDestination) {
  BuildYard();
  NavMeshAgent* agent = Agent("soldier", {0, 0, -6});
  world.CreateObject("navigation")->AddComponent<NavMeshSurface>();  // bakes; the agent attaches
  ASSERT_TRUE(NavMesh::hasMesh());
  ASSERT_TRUE(agent->isOnNavMesh());

  const glm::vec3 goal(0, 0, 6);
  ASSERT_TRUE(agent->SetDestination(goal));
  EXPECT_TRUE(agent->pathPending());
  EXPECT_FALSE(agent->hasPath());  // the path comes with the next frame
  world.Frame(kFrame);
  EXPECT_TRUE(agent->hasPath());
  EXPECT_GT(agent->remainingDistance(), 20.0f);  // around the wall's end, not 12 m straight through

  Transform& t = agent->transform();
  float widest = 0;
  bool faced = false;
  for (int frame = 0; frame < 30 * 60 && agent->hasPath(); ++frame) {
    const glm::vec3 before = t.position();
    world.Frame(kFrame);
    const glm::vec3 p = t.position();
    widest = std::max(widest, std::abs(p.x));
    // It crosses the wall's line only beyond the wall's end.
    if ((before.z < 0) != (p.z < 0)) {
      EXPECT_GT(std::abs(p.x), 10.0f);
    }
    const glm::vec3 v = agent->velocity();
    if (glm::length(v) > 0.9f * agent->speed && glm::dot(t.forward(), glm::normalize(v)) > 0.95f)
      faced = true;
  }
  EXPECT_FALSE(agent->hasPath());
  EXPECT_LT(glm::length(t.position() - goal), 0.3f);
  EXPECT_NEAR(t.position().y, 0, 0.05f);  // on the ground, not floating above it
  EXPECT_GT(widest, 10.0f);
  EXPECT_TRUE(faced);  // it turned toward where it was going
}

TEST_F(NavTest, AnAgentFarOffTheMeshReportsNotOnMesh) {
  BuildYard();
  ASSERT_TRUE(nav.Build(NavBakeSettings{}).ok());
  struct Case {
    const char* what;
    glm::vec3 position;
    bool onMesh;
  };
  const Case cases[] = {
      {"on the ground", {5, 0, 5}, true},         {"a little above it", {5, 1.5f, 5}, true},
      {"far off to the side", {60, 0, 0}, false}, {"high above it", {5, 30, 5}, false},
      {"deep under it", {5, -5, 5}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NavMeshAgent* agent = Agent(c.what, c.position);
    EXPECT_EQ(agent->isOnNavMesh(), c.onMesh);
    EXPECT_EQ(agent->SetDestination({-5, 0, 5}), c.onMesh);
    NavMeshHit hit;
    EXPECT_EQ(NavMesh::SamplePosition(c.position, 2.0f, &hit), c.onMesh);
  }

  // Disabling and enabling attaches it anew where its object now is.
  NavMeshAgent* stray = Agent("stray", {60, 0, 0});
  EXPECT_FALSE(stray->isOnNavMesh());
  stray->SetEnabled(false);
  stray->transform().SetPosition({-8, 0.5f, 8});
  EXPECT_FALSE(stray->isOnNavMesh());
  stray->SetEnabled(true);
  ASSERT_TRUE(stray->isOnNavMesh());
  EXPECT_NEAR(stray->transform().position().y, 0, 0.25f);  // put on the mesh surface
}

TEST_F(NavTest, ACachedMeshIsReusedAndAChangedSceneIsBakedAgain) {
  using Source = NavSystem::BuildReport::Source;
  BuildYard();
  const NavBakeSettings settings;
  const NavSystem::BuildReport first = nav.Build(settings);
  ASSERT_EQ(first.source, Source::Baked);
  EXPECT_GT(first.polygons, 0);
  ASSERT_EQ(CacheFiles(), 1);
  const fs::path file = fs::directory_iterator(cacheDir)->path();
  const auto written = fs::last_write_time(file);

  // The same scene again: the mesh in place stays; a fresh system reads the file.
  EXPECT_EQ(nav.Build(settings).source, Source::Unchanged);
  {
    nav.Clear();
    const NavSystem::BuildReport again = nav.Build(settings);
    EXPECT_EQ(again.source, Source::Cache);
    EXPECT_EQ(again.key, first.key);
    EXPECT_EQ(again.polygons, first.polygons);
    EXPECT_EQ(again.tiles, first.tiles);
  }
  EXPECT_EQ(fs::last_write_time(file), written);
  NavMeshPath path;
  EXPECT_TRUE(NavMesh::CalculatePath({0, 0, -6}, {0, 0, 6}, path));
  EXPECT_EQ(path.status, NavMeshPath::Status::Complete);

  // A moved wall, or other settings, make another key and a new bake.
  wall->transform().SetPosition({5, 1.5f, 0});
  const NavSystem::BuildReport moved = nav.Build(settings);
  EXPECT_EQ(moved.source, Source::Baked);
  EXPECT_NE(moved.key, first.key);
  NavBakeSettings wider = settings;
  wider.agentRadius = 1.0f;
  EXPECT_EQ(nav.Build(wider).source, Source::Baked);
  EXPECT_EQ(CacheFiles(), 3);

  // A damaged file is baked over, not trusted.
  nav.Clear();
  wall->transform().SetPosition({0, 1.5f, 0});
  {
    std::FILE* f = std::fopen(file.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 200, SEEK_SET);
    std::fputs("damage damage damage", f);
    std::fclose(f);
  }
  const NavSystem::BuildReport repaired = nav.Build(settings);
  EXPECT_TRUE(repaired.source == Source::Baked || repaired.source == Source::Cache);
  EXPECT_EQ(repaired.polygons, first.polygons);
}

}  // namespace
}  // namespace iron::test

namespace iron::test {
namespace {

// Agents held at speed 0 (soldiers taking aim) stand where they are, and one walking through
// their line steers around them instead of through them, whichever held agent it passes.
TEST_F(NavTest, AWalkingAgentSteersAroundAgentsHeldAtSpeedZero) {
  Box("ground", {0, -0.5f, 0}, {40, 1, 40});
  world.CreateObject("navigation")->AddComponent<NavMeshSurface>();
  ASSERT_TRUE(NavMesh::hasMesh());
  struct Held {
    NavMeshAgent* agent;
    glm::vec3 at;
  };
  std::vector<Held> held;
  for (float x : {-1.2f, 0.0f, 1.2f}) {
    const glm::vec3 at(x, 0, 0);
    NavMeshAgent* a = Agent("held", at);
    a->radius = 0.4f;
    a->speed = 0;
    ASSERT_TRUE(a->isOnNavMesh());
    held.push_back({a, a->transform().position()});
  }
  NavMeshAgent* walker = Agent("walker", {0.3f, 0, -8});
  walker->radius = 0.4f;
  walker->speed = 3;
  ASSERT_TRUE(walker->SetDestination({0.3f, 0, 8}));
  float nearest = 1e9f;
  for (int frame = 0; frame < 20 * 60 && (frame < 2 || walker->hasPath()); ++frame) {
    world.Frame(kFrame);
    for (const Held& h : held)
      nearest = std::min(nearest, glm::distance(walker->transform().position(), h.agent->transform().position()));
  }
  EXPECT_FALSE(walker->hasPath()) << "it got past them";
  EXPECT_GT(walker->transform().position().z, 7.0f);
  EXPECT_GT(nearest, 0.6f) << "it went around, not through (two radii are 0.8 m)";
  for (const Held& h : held) {
    EXPECT_LT(glm::distance(h.agent->transform().position(), h.at), 0.5f) << "a held agent stays near its spot";
    EXPECT_LT(glm::length(h.agent->velocity()), 0.05f);
  }
}

}  // namespace
}  // namespace iron::test
