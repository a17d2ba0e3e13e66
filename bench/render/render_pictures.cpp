// render_pictures OUT_DIR — writes pictures for looking at the renderer's output by eye:
// models.png (every model of content/models in a row), city.png (the city benchmark) and
// showroom.png (content/scenes/showroom.json), all at 1280x720 under the offscreen driver.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/render/scenes.h"
#include "engine/data/scene_loader.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/model.h"
#include "engine/render/render_system.h"
#include "engine/render/screenshot.h"
#include "engine/render/window.h"

using namespace iron;

namespace {

// The screenshot is asked for between two frames: the first ones warm the world up, the one after
// the call is drawn before the stats are read, so the printed counts belong to that last frame.
bool Shoot(World& world, const std::string& path, int frames = 3) {
  auto renderer = AttachRenderer(world);
  for (int i = 0; i < frames; ++i) world.Frame(1.0f / 60.0f);
  TakeScreenshot(path);
  world.Frame(1.0f / 60.0f);
  const RenderStats& s = renderer->stats();
  std::printf("%s: %d draw calls (%d shadow), %lld triangles, %d instances\n", path.c_str(),
              s.drawCalls, s.shadowDrawCalls, static_cast<long long>(s.triangles), s.instances);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string out = argc > 1 ? argv[1] : ".";
  // The final 0 keeps a driver already set in the environment. SDL reads the variable when video
  // starts, so it has to be set before the window opens.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  WindowSettings ws;
  ws.vsync = false;
  ws.hidden = true;
  if (!Window::Open(ws)) return 1;
  {
    // Each picture has its own block, so its world is gone before the next is built and before the
    // window closes.
    World world;
    auto* ground = world.CreateObject("Ground")->AddComponent<MeshRenderer>();
    ground->primitive = Primitive::Plane;
    ground->size = {200, 0, 200};
    ground->material = "concrete";
    float x = 0;
    std::vector<std::string> names;
    // rfind with position 0 matches only at the start of the name, so this leaves out the building
    // models, which get a wider row of their own below.
    for (const std::string& n : ModelNames())
      if (n.rfind("building", 0) != 0) names.push_back(n);
    const float spacing = 5.5f;
    for (const std::string& n : names) {
      GameObject* m = LoadModel(n);
      m->transform().SetPosition({x, n == "drone" ? 1.5f : 0.0f, 0});
      m->transform().SetEulerAngles({0, 200, 0});
      x += spacing;
    }
    // The loop leaves x one spacing past the last model: three models at 0, 5.5 and 11 end with x
    // = 16.5, and mid comes to 5.5.
    const float mid = (x - spacing) * 0.5f;
    bench::AddSunSkyAndCamera(world, {mid, 9, -30}, {mid, 1.2f, 0});
    world.FindWithTag("MainCamera")->GetComponent<Camera>()->fieldOfView = 50;
    Shoot(world, out + "/models.png");
  }
  {
    World world;
    float x = 0;
    for (const std::string& n : ModelNames())
      if (n.rfind("building", 0) == 0) {
        LoadModel(n)->transform().SetPosition({x, 0, 0});
        x += 20;
      }
    auto* ground = world.CreateObject("Ground")->AddComponent<MeshRenderer>();
    ground->primitive = Primitive::Plane;
    ground->size = {300, 0, 300};
    ground->material = "grass";
    // The aim is fixed at x = 30, the centre of a row of four buildings at 0, 20, 40 and 60;
    // another count shifts the row off centre.
    bench::AddSunSkyAndCamera(world, {30, 12, -45}, {30, 10, 0});
    Shoot(world, out + "/buildings.png");
  }
  {
    World world;
    bench::BuildCity(world, 400, 50);
    Shoot(world, out + "/city.png");
  }
  {
    World world;
    LoadError error;
    // Forty frames instead of three give the scene about two thirds of a second of running time
    // before the shot.
    if (LoadSceneNow(world, "showroom", &error))
      Shoot(world, out + "/showroom.png", 40);
    else
      std::fprintf(stderr, "showroom: %s\n", error.message.c_str());
  }
  Window::Close();
  return 0;
}
