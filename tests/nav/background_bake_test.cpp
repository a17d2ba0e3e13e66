// A scene's mesh baked on a thread of its own (windowed play): nothing half-made is ever queried,
// the mesh and its cache file are those of a bake done at once, agents attach when it comes, and
// a scene left (or a game closed) while it runs loses nothing and touches nothing freed.
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "engine/core/log.h"
#include "engine/nav/nav_mesh_surface.h"
#include "tests/nav/nav_fixture.h"

namespace iron::test {
namespace {

using Source = NavSystem::BuildReport::Source;

std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path OnlyCacheFile(const fs::path& dir) {
  fs::path found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".navmesh") found = e.path();
  return found;
}

class BackgroundBakeTest : public NavTest {
 protected:
  // A street grid big enough that its bake outlasts a few frames: a 120 m yard with a row of
  // blocks, on one bake thread.
  void BuildTown() {
    Box("ground", {0, -0.5f, 0}, {120, 1, 120});
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) Box("block", {-40.0f + 20 * i, 5, -40.0f + 20 * j}, {10, 10, 10});
  }
  static NavBakeSettings OneThread() {
    NavBakeSettings s;
    s.threads = 1;
    return s;
  }
  // Frames until the bake's mesh is in place (a few seconds at most), then one more.
  void FramesUntilBaked() {
    for (int i = 0; i < 5000 && nav.baking(); ++i) {
      world.Frame(kFrame);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(nav.baking()) << "the bake never ended";
  }
};

TEST_F(BackgroundBakeTest, TheMeshComesWholeAFewFramesLaterAndIsTheOneABakeAtOnceMakes) {
  BuildTown();
  nav.bakeInBackground = true;
  NavMeshAgent* early = Agent("early", {0, 0, -50});
  const NavSystem::BuildReport started = nav.Build(OneThread());
  ASSERT_EQ(started.source, Source::Baking);
  EXPECT_TRUE(started.ok());
  // While it bakes: no mesh at all, nothing found, the agent waits unattached.
  EXPECT_TRUE(NavMesh::baking());
  EXPECT_FALSE(NavMesh::hasMesh());
  NavMeshHit hit;
  EXPECT_FALSE(NavMesh::SamplePosition({0, 0, -50}, 2.0f, &hit));
  NavMeshPath path;
  EXPECT_FALSE(NavMesh::CalculatePath({0, 0, -50}, {0, 0, 50}, path));
  EXPECT_FALSE(early->isOnNavMesh());
  EXPECT_FALSE(early->SetDestination({0, 0, 50}));
  // The same build asked again (a surface enabled twice) joins the bake in progress.
  EXPECT_EQ(nav.Build(OneThread()).source, Source::Baking);

  FramesUntilBaked();
  const NavSystem::BuildReport background = nav.lastBuild();
  ASSERT_EQ(background.source, Source::Baked);
  EXPECT_EQ(background.key, started.key);
  ASSERT_TRUE(NavMesh::hasMesh());
  ASSERT_TRUE(early->isOnNavMesh()) << "agents attach when the mesh comes";
  ASSERT_TRUE(early->SetDestination({0, 0, 50}));
  const glm::vec3 from = early->transform().position();
  for (int i = 0; i < 60; ++i) world.Frame(kFrame);
  EXPECT_GT(glm::distance(early->transform().position(), from), 2.0f) << "and walk";
  const fs::path backgroundFile = OnlyCacheFile(cacheDir);
  ASSERT_FALSE(backgroundFile.empty()) << "the background bake writes the cache";

  // A bake at once, into a cache of its own: the same mesh, the same file, byte for byte.
  const fs::path otherDir = cacheDir / "at-once";
  NavMesh::SetCacheDirectory(otherDir);
  nav.Clear();
  nav.bakeInBackground = false;
  const NavSystem::BuildReport atOnce = nav.Build(OneThread());
  ASSERT_EQ(atOnce.source, Source::Baked);
  EXPECT_EQ(atOnce.key, background.key);
  EXPECT_EQ(atOnce.tiles, background.tiles);
  EXPECT_EQ(atOnce.polygons, background.polygons);
  const fs::path atOnceFile = OnlyCacheFile(otherDir);
  EXPECT_EQ(atOnceFile.filename(), backgroundFile.filename());
  EXPECT_EQ(FileBytes(atOnceFile), FileBytes(backgroundFile));
}

TEST_F(BackgroundBakeTest, ACachedSceneNeedsNoBakeAndAnotherBuildReplacesTheBakeInProgress) {
  BuildTown();
  ASSERT_EQ(nav.Build(OneThread()).source, Source::Baked);  // fills the cache
  nav.Clear();
  nav.bakeInBackground = true;
  // Warm: read from the cache at once, as before.
  EXPECT_EQ(nav.Build(OneThread()).source, Source::Cache);
  EXPECT_FALSE(nav.baking());
  EXPECT_TRUE(NavMesh::hasMesh());

  // Changed geometry bakes in the background; the old mesh is gone meanwhile (it is of other
  // ground). A build from given triangles while it runs drops that bake and decides.
  wall = Box("wall", {0, 1.5f, -55}, {20, 3, 1});
  ASSERT_EQ(nav.Build(OneThread()).source, Source::Baking);
  EXPECT_FALSE(NavMesh::hasMesh());
  const std::vector<glm::vec3> verts = {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}};
  const std::vector<int> tris = {0, 2, 1, 0, 3, 2};
  ASSERT_EQ(nav.Build(verts, tris, OneThread()).source, Source::Baked);
  EXPECT_FALSE(nav.baking());
  for (int i = 0; i < 10; ++i) world.Frame(kFrame);
  NavMeshHit hit;
  EXPECT_TRUE(NavMesh::SamplePosition({0, 0, 0}, 1.0f, &hit));
  EXPECT_FALSE(NavMesh::SamplePosition({30, 0, 30}, 1.0f, &hit)) << "the town's bake never landed";
}

TEST_F(BackgroundBakeTest, ASceneLeftWhileItsMeshBakesCancelsTheBakeAndWritesNoFile) {
  BuildTown();
  nav.bakeInBackground = true;
  Agent("waiting", {0, 0, -50});
  ASSERT_EQ(nav.Build(OneThread()).source, Source::Baking);
  world.Frame(kFrame);
  world.UnloadScene();  // its objects, the agent among them, are destroyed
  EXPECT_FALSE(nav.baking());
  EXPECT_FALSE(NavMesh::hasMesh());
  for (int i = 0; i < 5; ++i) world.Frame(kFrame);
  EXPECT_FALSE(NavMesh::hasMesh());
  EXPECT_EQ(CacheFiles(), 0) << "a cancelled bake may lack tiles: it leaves no file";
  for (const auto& e : fs::directory_iterator(cacheDir))
    ADD_FAILURE() << "left behind: " << e.path();
}

// The game closed while the mesh bakes: the bake ends and writes its file, and the next start
// reads it instead of baking.
TEST_F(BackgroundBakeTest, AGameClosedWhileItsMeshBakesLeavesTheCacheTheNextStartReads) {
  uint64_t key = 0;
  {
    World first;
    auto firstNav = std::make_unique<NavSystem>(first);
    firstNav->bakeInBackground = true;
    GameObject* ground = first.CreateObject("ground");
    ground->transform().SetPosition({0, -0.5f, 0});
    ground->AddComponent<BoxCollider>()->SetSize({120, 1, 120});
    NavBakeSettings fine = OneThread();
    fine.cellSize = 0.2f;  // a bake that outlasts the frame below
    const NavSystem::BuildReport r = firstNav->Build(fine);
    ASSERT_EQ(r.source, Source::Baking);
    key = r.key;
    first.Frame(kFrame);
    firstNav.reset();  // closes while the bake may still run
  }
  ASSERT_EQ(CacheFiles(), 1);
  Box("ground", {0, -0.5f, 0}, {120, 1, 120});
  nav.bakeInBackground = true;
  NavBakeSettings fine = OneThread();
  fine.cellSize = 0.2f;
  const NavSystem::BuildReport next = nav.Build(fine);
  EXPECT_EQ(next.source, Source::Cache);
  EXPECT_EQ(next.key, key);
  EXPECT_TRUE(NavMesh::hasMesh());
}

TEST_F(BackgroundBakeTest, ABakeThatFailsSaysWhyOnTheGameThreadAndLeavesNoMesh) {
  BuildTown();
  nav.bakeInBackground = true;
  NavBakeSettings bad = OneThread();
  bad.tileSize = 8;
  bad.cellSize = 0.01f;  // 120 m in 8-cell tiles of 1 cm: far more tiles than Detour takes
  LogCapture log;
  ASSERT_EQ(nav.Build(bad).source, Source::Baking);
  FramesUntilBaked();
  EXPECT_EQ(nav.lastBuild().source, Source::None);
  EXPECT_FALSE(nav.lastBuild().ok());
  EXPECT_FALSE(NavMesh::hasMesh());
  EXPECT_EQ(log.Count("navigation bake refused"), 1);
  EXPECT_EQ(CacheFiles(), 0);
}

}  // namespace
}  // namespace iron::test
