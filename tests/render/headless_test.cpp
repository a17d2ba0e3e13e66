// With no window and no GL at all, the render components exist, keep their fields and state, and
// do their CPU work: cameras and the main-camera look-up, culling maths, particles, models.
#include <gtest/gtest.h>

#include <limits>

#include <filesystem>
#include <fstream>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/data/scene_loader.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/model.h"
#include "engine/render/particles.h"
#include "engine/render/window.h"

namespace iron::test {
namespace {

// One step of a 60 Hz game; the frame counts below turn into seconds through it, so 60 frames are
// one second.
constexpr float kFrame = 1.0f / 60.0f;

TEST(HeadlessRenderTest, ComponentsKeepTheirFieldsWithNoWindow) {
  // The rest means nothing if an earlier test left a window open, so stop at once.
  ASSERT_FALSE(Window::IsOpen());
  World w;
  GameObject* o = w.CreateObject("Crate");
  auto* r = o->AddComponent<MeshRenderer>();
  r->primitive = Primitive::BevelBox;
  r->size = {2, 1, 1};
  r->color = {1, 0, 0, 1};
  r->material = "crate";
  auto* sun = w.CreateObject("Sun")->AddComponent<Light>();
  sun->shadowDistance = 33;
  // A few whole frames run first, so that the fields are checked after the components have been
  // updated and not just after they were assigned.
  for (int i = 0; i < 3; ++i) w.Frame(kFrame);
  EXPECT_EQ(r->primitive, Primitive::BevelBox);
  // The box is 2 wide and centred on its origin, so its right side is at x = 1.
  EXPECT_EQ(r->mesh()->bounds().max.x, 1.0f) << "the mesh is built on the CPU";
  EXPECT_EQ(r->sharedMaterial()->name(), "crate");
  EXPECT_EQ(Light::sun(), sun);
  EXPECT_EQ(sun->shadowDistance, 33);
  // Reflection sees the fields that scene files set.
  const TypeInfo* t = TypeRegistry::Find("MeshRenderer");
  // Fatal, because t is dereferenced in the loop below.
  ASSERT_NE(t, nullptr);
  for (const char* f : {"primitive", "size", "center", "color", "material", "castShadows"})
    EXPECT_NE(t->FindField(f), nullptr) << f;
  // With no window there is still a fixed size, and the screen point checks in the culling test
  // count on it.
  EXPECT_EQ(Window::Size(), glm::ivec2(1280, 720)) << "headless screen for layout";
}

TEST(HeadlessRenderTest, MainCameraIsTheActiveOneTaggedMainCamera) {
  World w;
  GameObject* robotRig = w.CreateObject("RobotCam");
  robotRig->SetTag("MainCamera");
  auto* robotCam = robotRig->AddComponent<Camera>();
  GameObject* carRig = w.CreateObject("CarCam");
  carRig->SetTag("MainCamera");
  auto* carCam = carRig->AddComponent<Camera>();
  // The car rig has the tag too, so only its inactive state keeps its camera from being the main
  // one.
  carRig->SetActive(false);
  auto* minimap = w.CreateObject("Minimap")->AddComponent<Camera>();
  // A higher depth must not make an untagged camera the main one.
  minimap->depth = 5;
  EXPECT_EQ(Camera::main(), robotCam);
  // The robot and minimap cameras; the one on the inactive rig is not listed.
  EXPECT_EQ(Camera::allCameras().size(), 2u);
  // The form manager switches rigs in pairs.
  carRig->SetActive(true);
  // The new rig goes on before the old one goes off, so for a moment two tagged cameras are
  // active. The answer must be right once the pair is done.
  robotRig->SetActive(false);
  EXPECT_EQ(Camera::main(), carCam);
  // Disabling the component counts as much as deactivating its object. The minimap is still active
  // but has no tag, so there is no main camera and callers must expect null.
  carCam->SetEnabled(false);
  EXPECT_EQ(Camera::main(), nullptr);
  EXPECT_EQ(Camera::allCameras().size(), 1u);
}

TEST(HeadlessRenderTest, FrustumCullingDropsWhatIsBehindTheCamera) {
  World w;
  GameObject* eye = w.CreateObject("Eye");
  // The eye has no rotation and looks along +z. It shares its height of 2 with the boxes, so they
  // differ only in depth.
  eye->transform().SetPosition({0, 2, 0});
  auto* cam = eye->AddComponent<Camera>();
  auto* ahead = w.CreateObject("Ahead")->AddComponent<MeshRenderer>();
  ahead->transform().SetPosition({0, 2, 10});
  auto* behind = w.CreateObject("Behind")->AddComponent<MeshRenderer>();
  behind->transform().SetPosition({0, 2, -10});
  auto* far = w.CreateObject("TooFar")->AddComponent<MeshRenderer>();
  // Beyond the far plane, though straight ahead: this tests the depth limit and not the sides.
  far->transform().SetPosition({0, 2, 2000});
  // The planes come from the combined view and projection matrix, so the world bounds can be
  // tested without being moved into camera space.
  const Frustum f = Frustum::FromMatrix(cam->ViewProjection(Window::Size()));
  EXPECT_TRUE(f.Intersects(ahead->worldBounds()));
  EXPECT_FALSE(f.Intersects(behind->worldBounds()));
  EXPECT_FALSE(f.Intersects(far->worldBounds()));
  // Straight ahead is the middle of the screen, 10 m away.
  const glm::vec3 p = cam->WorldToScreenPoint({0, 2, 10});
  // Half of the 1280 by 720 headless screen; z holds the distance in front of the camera, not a
  // depth buffer value.
  EXPECT_NEAR(p.x, 640.0f, 0.5f);
  EXPECT_NEAR(p.y, 360.0f, 0.5f);
  EXPECT_NEAR(p.z, 10.0f, 1e-4f);
  // The way back: the middle pixel must give a ray along the camera's view direction.
  const Ray ray = cam->ScreenPointToRay({640, 360});
  EXPECT_NEAR(ray.direction.z, 1.0f, 1e-4f);
}

TEST(HeadlessRenderTest, ParticlesBurstMoveAndDieTheSameWayEveryRun) {
  World w;
  // Builds two systems with equal settings and an equal seed, so any difference between them would
  // come from hidden shared state.
  auto make = [&](const char* name) {
    auto* s = w.CreateObject(name)->AddComponent<ParticleSystem>();
    // Stopped before the fields are set, so nothing runs with the default settings in between.
    s->Stop(true);
    s->burstCount = 30;
    // Equal ends leave nothing to chance: each particle lives exactly 0.5 s, which makes the time
    // of the last death known.
    s->lifetime = {0.5f, 0.5f};
    s->duration = 0.5f;
    s->gravity = 9.81f;
    s->seed = 7;
    return s;
  };
  ParticleSystem* a = make("A");
  ParticleSystem* b = make("B");
  a->Play();
  b->Play();
  EXPECT_TRUE(a->isPlaying());
  EXPECT_EQ(a->particleCount(), 30) << "the burst comes at Play";
  // 12 frames are 0.2 s, well inside the half second, so there are still live particles to
  // compare.
  for (int i = 0; i < 12; ++i) w.Frame(kFrame);
  // Fatal, since the loop indexes both lists with one count.
  ASSERT_EQ(a->particleCount(), b->particleCount());
  for (int i = 0; i < a->particleCount(); ++i)
    EXPECT_EQ(a->particles()[size_t(i)].position, b->particles()[size_t(i)].position)
        << "same seed, same particles";
  EXPECT_LT(a->particles()[0].velocity.y, b->particles()[0].velocity.y + 1e-6f);
  // 42 frames in all, or 0.7 s, which is past both the lifetime and the duration of 0.5 s.
  for (int i = 0; i < 30; ++i) w.Frame(kFrame);
  EXPECT_EQ(a->particleCount(), 0) << "all dead after their half second";
  EXPECT_FALSE(a->isPlaying()) << "a one-shot stops after its duration";
}

TEST(HeadlessRenderTest, ContinuousEmitterRunsUntilStoppedAndSpawnedEffectsClearUp) {
  World w;
  auto* smoke = w.CreateObject("Chimney")->AddComponent<ParticleSystem>();
  ASSERT_TRUE(ApplyParticlePreset(*smoke, "smoke"));
  smoke->Play();
  for (int i = 0; i < 60; ++i) w.Frame(kFrame);
  EXPECT_TRUE(smoke->isPlaying());
  // The tolerance of one allows for rounding in the sum of sixty frame times at the edge of an
  // emission.
  EXPECT_NEAR(smoke->particleCount(), 12, 1) << "12 per second for one second, none dead yet";
  // Without the true argument used in the burst test, Stop only ends emission and leaves the live
  // particles.
  smoke->Stop();
  EXPECT_FALSE(smoke->isPlaying());
  EXPECT_GT(smoke->particleCount(), 0) << "stopping lets the live ones finish";

  ParticleSystem* hit = SpawnEffect("hit", {1, 2, 3});
  ASSERT_NE(hit, nullptr);
  // The pointer is good only until the effect removes itself, so after the frames below the object
  // is looked up by name instead of through it.
  GameObject* effect = &hit->gameObject();
  EXPECT_EQ(effect->transform().position(), glm::vec3(1, 2, 3));
  EXPECT_EQ(hit->particleCount(), hit->burstCount);
  const std::string name = effect->name();  // the effect goes away during the frames below
  // Ends as soon as the object is gone and gives up after one second, so an effect that never
  // finishes fails the check below instead of hanging the test.
  for (int i = 0; i < 60 && w.Find(name); ++i) w.Frame(kFrame);
  EXPECT_EQ(w.Find("Effect hit"), nullptr) << "the spawned effect removed itself when done";
  EXPECT_EQ(SpawnEffect("no such effect", {0, 0, 0}), nullptr);
}

TEST(HeadlessRenderTest, AHugeFrameTimeAdvancesAnEffectByABoundedStep) {
  World w;
  auto* s = w.CreateObject("Sparks")->AddComponent<ParticleSystem>();
  // Looping keeps the system playing however much time passes, so the count and the ages can still
  // be checked at the end.
  s->looping = true;
  s->duration = 0.001f;  // the shortest cycle: a thousand a second
  s->emissionRate = 1000;
  // So long a life that no particle dies here, which lets the ages show how much time was really
  // simulated.
  s->lifetime = {100, 100};
  s->maxParticles = 10000;
  s->Play();
  // A frame of a time scale of 1e9: emission walks it cycle by cycle, so it must be bounded.
  s->Simulate(1e9f);
  // Infinity must be cut to the same step, and NaN must not reach the ages: once in a sum it would
  // never leave it.
  s->Simulate(std::numeric_limits<float>::infinity());
  s->Simulate(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(s->isPlaying());
  EXPECT_LE(s->particleCount(), 10000);
  // Three calls but only two steps, as the NaN call may add no time. An age of NaN would fail here
  // as well, since it compares false with everything.
  for (const Particle& p : s->particles()) EXPECT_LE(p.age, 0.5f + 1e-4f) << "two steps of at most 0.25 s";
}

TEST(ParticlePresetTest, EveryShippedEffectReadsAndLooksAsNamed) {
  struct Case {
    const char* name;
    bool looping;
    ParticleRender render;
  } cases[] = {{"hit", false, ParticleRender::Billboard},       {"explosion", false, ParticleRender::Billboard},
               {"smoke", true, ParticleRender::Billboard},      {"dust", false, ParticleRender::Billboard},
               {"win", false, ParticleRender::Cube},            {"muzzle", false, ParticleRender::Billboard}};
  World w;
  LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* s = w.CreateObject(c.name)->AddComponent<ParticleSystem>();
    // Start from the opposite of what is expected, so the check passes only if the preset really
    // set the field.
    s->looping = !c.looping;
    s->drag = 99;
    ASSERT_TRUE(ApplyParticlePreset(*s, c.name));
    EXPECT_EQ(s->looping, c.looping);
    EXPECT_EQ(s->renderMode, c.render);
    EXPECT_LT(s->drag, 99.0f) << "a preset starts from no drag unless it sets one";
    // A burst effect may have no rate and a steady one no burst, so only the sum must be above
    // zero.
    EXPECT_GT(s->burstCount + s->emissionRate, 0.0f);
  }
  EXPECT_TRUE(log.entries().empty());
}

TEST(ParticlePresetTest, AMalformedOrMissingEffectIsOneLineNamingTheFileAndLeavesTheSystemAlone) {
  // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters in
  // place.
  char tmpl[] = "/tmp/ironshift-particles-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  std::filesystem::create_directories(dir / "particles");
  // The content folder is global to the process; it is put back at the end so that later tests
  // find the shipped files again.
  SetContentDir(dir.string());
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"typo", R"({"durration": 1})", "typo.json: durration: unknown field"},
      {"range", R"({"lifetime": [2, 1]})", "range.json: lifetime: expected [min, max]"},
      {"colour", R"({"startColor": "#12345"})", "colour.json: startColor: expected a colour"},
      {"shape", R"({"shape": "Torus"})", "shape.json: shape: expected one of"},
      {"huge", R"({"burstCount": 1e999})", "huge.json: line 1: not valid JSON"},
      {"deep", std::string(200, '[') + std::string(200, ']'), "deep.json: line 1: nested deeper"},
      {"absent", "", "no effect 'absent'"},
      {"../scenes/x", "", "bad effect name"},
  };
  World w;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No text means no file, which is how "absent" and the bad name are set up. The temporary
    // stream closes at the end of the statement, so the text is on disk before it is read.
    if (!c.text.empty()) std::ofstream(dir / "particles" / (std::string(c.name) + ".json")) << c.text;
    auto* s = w.CreateObject(c.name)->AddComponent<ParticleSystem>();
    // A value to recognise afterwards: a failed preset must leave it at 7 and not half apply the
    // file.
    s->duration = 7;
    LogCapture log;
    EXPECT_FALSE(ApplyParticlePreset(*s, c.name));
    // The same failure again, on purpose: effects are asked for during play, and a bad file must
    // not fill the log with one line per request.
    EXPECT_FALSE(ApplyParticlePreset(*s, c.name));
    EXPECT_EQ(s->duration, 7.0f);
    ASSERT_EQ(log.entries().size(), 1u) << "said once";
    EXPECT_NE(log.entries()[0].text.find(c.message), std::string::npos) << log.entries()[0].text;
    EXPECT_EQ(SpawnEffect(c.name, {0, 0, 0}), nullptr);
  }
  SetContentDir("");
  std::filesystem::remove_all(dir);
}

struct ModelFixture : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/ironshift-models-XXXXXX";
    dir = mkdtemp(tmpl);
    std::filesystem::create_directories(dir / "models");
    SetContentDir(dir.string());
  }
  // The content folder is reset before the directory is deleted, so the global setting never
  // points at a folder that is gone.
  void TearDown() override {
    SetContentDir("");
    std::filesystem::remove_all(dir);
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir / "models" / name) << text;
  }
};

TEST_F(ModelFixture, ModelPartsBecomeANamedHierarchyThatAnimationCanMove) {
  Write("walker.json", R"({"parts": [
    {"name": "Hips", "position": [0, 1, 0]},
    {"name": "Torso", "parent": "Hips", "primitive": "bevelbox", "size": [0.8, 0.7, 0.4], "center": [0, 0.35, 0],
     "color": "#3366cc", "material": "walker_paint"},
    {"name": "LegL", "parent": "Hips", "primitive": "box", "size": [0.2, 0.9, 0.2], "center": [0, -0.45, 0],
     "position": [-0.2, 0, 0], "rotation": [0, 10, 5], "mirror": "LegR"},
    {"name": "FootL", "parent": "LegL", "primitive": "wedge", "size": [0.25, 0.15, 0.4], "position": [0, -0.9, 0.05],
     "mirror": "FootR"}
  ]})");
  World w;
  GameObject* holder = w.CreateObject("Robot");
  auto* model = holder->AddComponent<Model>();
  model->model = "walker";
  // Built by hand here, so the hierarchy can be checked without running a frame.
  ASSERT_TRUE(model->Build());
  Transform& root = holder->transform();
  ASSERT_NE(root.Find("Hips/Torso"), nullptr);
  ASSERT_NE(root.Find("Hips/LegR/FootR"), nullptr)
      << "mirrored parts keep their own mirrored children";
  Transform* legL = root.Find("Hips/LegL");
  Transform* legR = root.Find("Hips/LegR");
  // Mirroring negates x, so the left leg at -0.2 puts the right one at 0.2.
  EXPECT_EQ(legR->localPosition(), glm::vec3(0.2f, 0, 0));
  // Mirroring also turns the yaw around: 10 degrees becomes -10, which reads back as 350.
  EXPECT_NEAR(legR->localEulerAngles().y, 350.0f, 1e-3f);
  auto* torso = root.Find("Hips/Torso")->gameObject().GetComponent<MeshRenderer>();
  ASSERT_NE(torso, nullptr);
  EXPECT_EQ(torso->primitive, Primitive::BevelBox);
  EXPECT_EQ(torso->material, "walker_paint");
  // Hips names no primitive, so it gets a transform but no renderer.
  EXPECT_EQ(root.Find("Hips")->gameObject().GetComponent<MeshRenderer>(), nullptr)
      << "an empty pivot node";
  // Moving a part moves its children: what an animation clip does.
  const glm::vec3 footBefore = root.Find("Hips/LegL/FootL")->position();
  // The foot hangs 0.9 below the leg's pivot, so a tilt of 30 degrees about x has to move it.
  legL->SetLocalEulerAngles({30, 0, 0});
  EXPECT_NE(root.Find("Hips/LegL/FootL")->position(), footBefore);
  // A copy of the built model keeps its parts and does not build a second set.
  GameObject* copy = w.Instantiate(*holder);
  // The one child is Hips. A second build on the copy would add another Hips beside it.
  EXPECT_EQ(copy->transform().childCount(), 1);
}

TEST_F(ModelFixture, ABadModelFileIsOneMessageNamingThePartAndField) {
  // Two numbers are neither a uniform size nor a full one, so the part is refused instead of
  // guessing the third.
  Write("broken.json", R"({"parts": [{"name": "Body", "primitive": "box", "size": [1, 2]}]})");
  Write("orphan.json", R"({"parts": [{"name": "Arm", "parent": "Torso"}]})");
  World w;
  LogCapture log;
  EXPECT_EQ(LoadModel("broken"), nullptr);
  EXPECT_TRUE(log.Contains(
      "broken.json: part \"Body\", field \"size\": expected a number or three numbers"));
  EXPECT_EQ(LoadModel("orphan"), nullptr);
  EXPECT_TRUE(log.Contains("part \"Arm\", field \"parent\": no earlier part is named \"Torso\""));
  EXPECT_EQ(LoadModel("missing"), nullptr);
  EXPECT_TRUE(log.Contains("no such model \"missing\""));
  // The failed loads must leave no object in the world, not even an empty root.
  EXPECT_EQ(w.roots().size(), 0u) << "nothing half built";
}

TEST(ContentModelsTest, EveryShippedModelReads) {
  const std::vector<std::string> names = ModelNames();
  // Without a lower bound, an empty or wrong content folder would skip the loop and pass.
  EXPECT_GE(names.size(), 7u);
  World w;
  for (const std::string& n : names) {
    std::string error;
    EXPECT_TRUE(CheckModel(n, &error)) << error;
    GameObject* o = LoadModel(n);
    ASSERT_NE(o, nullptr) << n;
    std::vector<MeshRenderer*> parts;
    o->GetComponentsInChildren(parts);
    EXPECT_GE(parts.size(), 3u) << n << " is chunky, not a single box";
  }
}

}  // namespace
}  // namespace iron::test

namespace iron::test {
namespace {

TEST(ModelPaintTest, PaintRecoloursOnlyThePaintedPartsAndCopiesKeepIt) {
  World world;
  GameObject* o = world.CreateObject("Car");
  auto* model = o->AddComponent<Model>();
  model->model = "car";
  model->paint = Color{0.1f, 0.4f, 0.9f, 1};
  ASSERT_TRUE(model->Build());
  std::vector<MeshRenderer*> parts;
  o->GetComponentsInChildren<MeshRenderer>(parts, true);
  // A part that has the paint's colour but another material counts in neither total, because it
  // can't show whether it was recoloured.
  int painted = 0, others = 0;
  for (MeshRenderer* r : parts) {
    if (r->material == "car_paint") {
      EXPECT_EQ(r->color, model->paint) << r->gameObject().Path();
      ++painted;
    } else if (r->color != model->paint) {
      ++others;
    }
  }
  // Guards the loop above, which would pass without a single check if no part used car_paint.
  EXPECT_GT(painted, 0);
  EXPECT_GT(others, 0) << "trim, glass and tyres keep their own colours";
  GameObject* copy = world.Instantiate(*o);
  std::vector<MeshRenderer*> copied;
  copy->GetComponentsInChildren<MeshRenderer>(copied, true);
  // The copy takes its colours from the painted parts, so it needs no Build of its own.
  for (MeshRenderer* r : copied)
    if (r->material == "car_paint") { EXPECT_EQ(r->color, model->paint); }
}

}  // namespace
}  // namespace iron::test
