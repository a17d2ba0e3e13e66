// Navigation against small baked yards with real Recast and Detour.
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "engine/nav/nav_internal.h"
#include "engine/nav/nav_mesh_surface.h"
#include "tests/core/pipe_watch.h"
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

// The cache file's first tile: its bytes start after the file header (48 bytes), the tile's
// size (4) and its checksum (8).
constexpr size_t kFirstTile = 48 + 4 + 8;
// Fields of Detour's tile header (dtMeshHeader), by byte offset.
constexpr size_t kPolyCount = 24, kVertCount = 28, kMaxLinkCount = 32, kDetailTriCount = 44,
                 kBvNodeCount = 48;

std::vector<unsigned char> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& p, const std::vector<unsigned char>& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

int TileInt(const std::vector<unsigned char>& tile, size_t at) {
  int v = 0;
  std::memcpy(&v, tile.data() + at, 4);
  return v;
}
int TileLinks(const std::vector<unsigned char>& tile) { return TileInt(tile, kMaxLinkCount); }

void AddToInt(std::vector<unsigned char>& tile, size_t at, int by) {
  int v = 0;
  std::memcpy(&v, tile.data() + at, 4);
  v += by;
  std::memcpy(tile.data() + at, &v, 4);
}

// A file of the right key whose first tile lies about itself is refused before Detour reads it,
// and the mesh is baked again over it: a link count one too high used to free past the tile at
// every start. `sealed`: the tile's checksum is made to match, so only its own checks stand.
TEST_F(NavTest, ACachedTileWhoseCountsDoNotFitItsBytesIsBakedAgain) {
  using Source = NavSystem::BuildReport::Source;
  BuildYard();
  const NavBakeSettings settings;
  const NavSystem::BuildReport first = nav.Build(settings);
  ASSERT_EQ(first.source, Source::Baked);
  const fs::path file = fs::directory_iterator(cacheDir)->path();
  const std::vector<unsigned char> good = ReadFile(file);
  uint32_t tileSize = 0;
  std::memcpy(&tileSize, good.data() + 48, 4);

  struct Case {
    const char* what;
    std::function<void(std::vector<unsigned char>& tile)> damage;
    bool sealed;
  };
  const Case cases[] = {
      {"one link more", [](auto& t) { AddToInt(t, kMaxLinkCount, 1); }, true},
      {"one link more, checksum left", [](auto& t) { AddToInt(t, kMaxLinkCount, 1); }, false},
      {"no links", [](auto& t) { AddToInt(t, kMaxLinkCount, -TileLinks(t)); }, true},
      {"one polygon more", [](auto& t) { AddToInt(t, kPolyCount, 1); }, true},
      {"twice the vertices", [](auto& t) { AddToInt(t, kVertCount, TileInt(t, kVertCount)); }, true},
      {"a detail triangle less", [](auto& t) { AddToInt(t, kDetailTriCount, -1); }, true},
      {"a negative tree", [](auto& t) { AddToInt(t, kBvNodeCount, -1000); }, true},
      {"a polygon's corner past the vertices", [](auto& t) {
         // The first polygon follows the header (100 bytes) and the vertices; its corners after
         // its first link (4 bytes).
         const size_t at = 100 + 12 * size_t(TileInt(t, kVertCount)) + 4;
         t[at] = t[at + 1] = 0xff;
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> bytes = good;
    std::vector<unsigned char> tile(bytes.begin() + kFirstTile, bytes.begin() + kFirstTile + tileSize);
    c.damage(tile);
    std::copy(tile.begin(), tile.end(), bytes.begin() + kFirstTile);
    if (c.sealed) {
      const uint64_t sum = detail::NavTileChecksum(tile.data(), tile.size());
      std::memcpy(bytes.data() + kFirstTile - 8, &sum, 8);
    }
    WriteFile(file, bytes);
    nav.Clear();
    const NavSystem::BuildReport again = nav.Build(settings);
    EXPECT_EQ(again.source, Source::Baked);
    EXPECT_EQ(again.polygons, first.polygons);
    EXPECT_EQ(ReadFile(file), good) << "the bake wrote the file again";
  }
}

// A pipe or a link where a cache file should be is never opened (a pipe used to hang the game in
// open()); the mesh is baked again and a plain file takes its place.
TEST_F(NavTest, ACacheEntryThatIsNotAPlainFileIsNeverOpenedAndIsBakedAgain) {
  using Source = NavSystem::BuildReport::Source;
  BuildYard();
  const NavBakeSettings settings;
  const NavSystem::BuildReport first = nav.Build(settings);
  ASSERT_EQ(first.source, Source::Baked);
  const fs::path file = fs::directory_iterator(cacheDir)->path();
  const fs::path elsewhere = cacheDir / "elsewhere";
  fs::copy_file(file, elsewhere);  // a good mesh: following the link would load it

  struct Case {
    const char* what;
    std::function<bool()> put;
  };
  const Case cases[] = {
      {"a named pipe", [&] { return MakePipe(file); }},
      {"a link", [&] {
         fs::remove(file);
         fs::create_symlink(elsewhere, file);
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.put());
    nav.Clear();
    NavSystem::BuildReport again;
    EXPECT_FALSE(WaitedOnPipe(file, [&] { again = nav.Build(settings); }));
    EXPECT_EQ(again.source, Source::Baked);
    EXPECT_EQ(again.polygons, first.polygons);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
  }
}

// Cache files whose writing an ended run cut short are cleared at the first bake of the next.
TEST_F(NavTest, PartsLeftByAnEndedRunAreCleared) {
  const fs::path part = cacheDir / "0123456789abcdef.navmesh.2147483646-0.part";  // no such process
  std::ofstream(part) << "half a mesh";
  BuildYard();
  nav.Build(NavBakeSettings{});
  EXPECT_FALSE(fs::exists(part));
}

// The cache is the player's own: its file 0600 and the folders it makes 0700, whatever the umask.
TEST_F(NavTest, CacheFilesAreThePlayersOwn) {
  const fs::path made = cacheDir / "made" / "navmesh";
  NavMesh::SetCacheDirectory(made);
  BuildYard();
  const mode_t umask = ::umask(022);
  nav.Build(NavBakeSettings{});
  ::umask(umask);
  auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  ASSERT_EQ(std::distance(fs::directory_iterator(made), fs::directory_iterator()), 1);
  EXPECT_EQ(mode(fs::directory_iterator(made)->path()), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode(made), fs::perms::owner_all);
  EXPECT_EQ(mode(cacheDir / "made"), fs::perms::owner_all);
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

// Idle agents rest through the crowd's step only while it would not move them: a world with
// resting on moves every agent exactly as one with it off, frame by frame, through the ways an
// idle agent gets moved (pushed by a walker, pushed apart from one it stands in, sent off while
// others rest, resting after arriving, sent off after a quiet long enough for the crowd's step to
// be left out), and some agent did rest along the way.
TEST_F(NavTest, RestingIdleAgentsMoveExactlyAsAgentsThatNeverRest) {
  struct Walk {
    glm::vec3 from;
    bool sent = false;  // given a destination at `when`; otherwise idle throughout
    glm::vec3 to{0.0f};
    int when = 0;          // frame
    bool avoids = true;    // obstacleAvoidance: a walker without it pushes through the others
    float speed = 4;       // [m/s] 0: held where it stands, on its path
    int freed = -1;        // frame its speed goes back to 4 (held ones)
  };
  struct Case {
    const char* name;
    std::vector<Walk> agents;
    bool pushed = false;  // an idle agent gets moved
    bool walled = false;  // a wall across z = 5: paths to the far side go round its ends
  };
  const std::vector<Case> cases = {
      {"a walker passes through a row of idle agents",
       {{{-1.2f, 0, 0}}, {{0, 0, 0}}, {{1.2f, 0, 0}}, {{0.3f, 0, -8}, true, {0.3f, 0, 8}, 30}, {{-0.2f, 0, 9}, true, {-0.2f, 0, -9}, 60, false}},
       true},
      {"idle agents standing in each other push apart, one far off rests at once",
       {{{0, 0, 0}}, {{0.5f, 0, 0.1f}}, {{0.2f, 0, 0.6f}}, {{12, 0, 12}}},
       true},
      {"one sent off walks into a resting group",
       {{{5, 0, 5}}, {{5.9f, 0, 5}}, {{5, 0, 5.9f}}, {{-8, 0, -8}, true, {5.4f, 0, 5.4f}, 90}}},
      {"after a long quiet, with the crowd's step left out, one is sent through the others",
       {{{0, 0, 0}}, {{1.2f, 0, 0.3f}}, {{-10, 0, 0}, true, {10, 0, 0.2f}, 640, false}},
       true},
      {"agents held at speed 0 on their paths rest, a walker passes, then one of them walks",
       {{{0, 0, 0}, true, {0, 0, 9}, 0, true, 0, 400},
        {{1, 0, 0.4f}, true, {-9, 0, -9}, 0, true, 0},
        {{-8, 0, -8}, true, {-8, 0, 8}, 0, true, 0},
        {{0.3f, 0, -10}, true, {0.3f, 0, 10}, 120}},
       false, true},
      {"an agent arrives and rests, then a walker brushes past it",
       {{{-6, 0, 0}, true, {0, 0, 0}, 0}, {{0.3f, 0, -12}, true, {0.3f, 0, 12}, 200}}},
  };
  constexpr int kFrames = 14 * 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<glm::vec3>> paths[2];  // [rest off, rest on][agent][frame]
    int restedFrames[2] = {0, 0};
    for (int rest = 0; rest < 2; ++rest) {
      World w;
      NavSystem n(w);
      n.restIdleAgents = rest == 1;
      GameObject* ground = w.CreateObject("ground");
      ground->transform().SetPosition({0, -0.5f, 0});
      ground->AddComponent<BoxCollider>()->SetSize({40, 1, 40});
      if (c.walled) {
        GameObject* wall = w.CreateObject("wall");
        wall->transform().SetPosition({0, 1.5f, 5});
        wall->AddComponent<BoxCollider>()->SetSize({20, 3, 1});
      }
      std::vector<NavMeshAgent*> agents;
      for (const Walk& walk : c.agents) {
        GameObject* o = w.CreateObject("agent");
        o->transform().SetPosition(walk.from);
        o->AddComponent<CapsuleCollider>()->SetCenter({0, 1, 0});
        NavMeshAgent* a = o->AddComponent<NavMeshAgent>();
        a->radius = 0.4f;
        a->speed = walk.speed;
        a->obstacleAvoidance = walk.avoids;
        agents.push_back(a);
      }
      w.CreateObject("navigation")->AddComponent<NavMeshSurface>();
      ASSERT_TRUE(NavMesh::hasMesh());
      paths[rest].resize(agents.size());
      for (size_t i = 0; i < agents.size(); ++i) paths[rest][i].push_back(agents[i]->transform().position());
      for (int frame = 0; frame < kFrames; ++frame) {
        for (size_t i = 0; i < agents.size(); ++i) {
          if (c.agents[i].sent && c.agents[i].when == frame) {
            ASSERT_TRUE(agents[i]->SetDestination(c.agents[i].to));
          }
          if (c.agents[i].freed == frame) agents[i]->speed = 4;
          // A guard's behaviour repeats its order every pass; the same destination changes nothing.
          const bool held = c.agents[i].speed == 0 && (c.agents[i].freed < 0 || frame < c.agents[i].freed);
          if (held && frame > c.agents[i].when) agents[i]->SetDestination(c.agents[i].to);
        }
        w.Frame(kFrame);
        restedFrames[rest] += n.restingAgents() > 0;
        for (size_t i = 0; i < agents.size(); ++i) paths[rest][i].push_back(agents[i]->transform().position());
      }
    }
    EXPECT_EQ(restedFrames[0], 0);
    EXPECT_GT(restedFrames[1], kFrames / 4) << "agents rested";
    for (size_t i = 0; i < c.agents.size(); ++i)
      for (size_t frame = 0; frame < paths[0][i].size(); ++frame) {
        const float apart = glm::distance(paths[0][i][frame], paths[1][i][frame]);
        ASSERT_LT(apart, 1e-5f) << "agent " << i << " frame " << frame;
      }
    // The idle ones did get moved along the way (else the case shows nothing).
    float moved = 0;
    for (size_t i = 0; i < c.agents.size(); ++i)
      for (const glm::vec3& p : paths[1][i])
        if (!c.agents[i].sent) moved = std::max(moved, glm::distance(paths[1][i].front(), p));
    if (c.pushed) { EXPECT_GT(moved, 0.1f); }
  }
}

}  // namespace
}  // namespace iron::test

namespace iron::test {
namespace {

// Bare ground bakes once per stack of flat faces and is copied to every tile like it; the mesh is
// the one Recast makes tile by tile. The same yard with its ground laid in strips (no tile wholly
// on one face, so every tile is baked) is the reference.
TEST_F(NavTest, BareGroundTilesMakeTheMeshThatBakingEveryTileMakes) {
  struct Baked {
    NavSystem::BuildReport report;
    std::vector<NavMeshHit> hits;
    std::vector<NavMeshPath> paths;
  };
  const std::vector<glm::vec3> probes = {
      {0, 0, 0}, {-55, 0, -55}, {55, 0.5f, -20}, {-20, 0, 55}, {31.7f, 0, -44.2f}, {-9.6f, 0, 9.6f}};
  auto bake = [&](bool strips) {
    World w;
    NavSystem n(w);
    auto box = [&](const glm::vec3& at, const glm::vec3& size) {
      GameObject* o = w.CreateObject("box");
      o->transform().SetPosition(at);
      o->AddComponent<BoxCollider>()->SetSize(size);
    };
    if (strips)
      for (int i = 0; i < 12; ++i) box({-55.0f + 10 * i, -0.5f, 0}, {10, 1, 120});
    else
      box({0, -0.5f, 0}, {120, 1, 120});
    box({0, 1.5f, 0}, {20, 3, 1});    // a wall across the middle
    box({30, 5, 30}, {12, 10, 12});   // a block
    box({-40, 0.2f, 20}, {30, 0.4f, 30});  // a raised square, wider than a tile
    NavMesh::SetCacheDirectory({});
    Baked b;
    b.report = n.Build(NavBakeSettings{});
    for (const glm::vec3& p : probes) {
      NavMeshHit hit;
      EXPECT_TRUE(NavMesh::SamplePosition(p, 2.0f, &hit));
      b.hits.push_back(hit);
      for (const glm::vec3& q : probes) {
        NavMeshPath path;
        NavMesh::CalculatePath(p, q, path);
        b.paths.push_back(path);
      }
    }
    return b;
  };
  const Baked one = bake(false), reference = bake(true);
  ASSERT_EQ(one.report.source, NavSystem::BuildReport::Source::Baked);
  ASSERT_EQ(reference.report.source, NavSystem::BuildReport::Source::Baked);
  EXPECT_EQ(one.report.tiles, reference.report.tiles);
  EXPECT_EQ(one.report.polygons, reference.report.polygons);
  for (size_t i = 0; i < probes.size(); ++i)
    EXPECT_LT(glm::distance(one.hits[i].position, reference.hits[i].position), 1e-3f) << i;
  for (size_t i = 0; i < one.paths.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(one.paths[i].status, reference.paths[i].status);
    ASSERT_EQ(one.paths[i].corners.size(), reference.paths[i].corners.size());
    for (size_t k = 0; k < one.paths[i].corners.size(); ++k)
      EXPECT_LT(glm::distance(one.paths[i].corners[k], reference.paths[i].corners[k]), 1e-3f);
  }
}

}  // namespace
}  // namespace iron::test
