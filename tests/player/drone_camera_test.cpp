// DroneCamera: the chosen car decides which flying car the camera follows.
#include "game/player/drone_camera.h"

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/store/store.h"
#include "game/progress/utils.h"
#include "kits/droneflight/drone.h"

namespace player_testing {
namespace {

struct Pick {
  int selectedCar;
  int followed;       // index of the flying car the camera follows
  bool warns;         // an index with no flying car is logged
};

class DroneCameraPick : public ::testing::TestWithParam<Pick> {
 protected:
  DroneCameraPick() {
    char pattern[] = "/tmp/drone_camera_test_XXXXXX";
    dir_ = mkdtemp(pattern);
    iron::Store::Default().Open(dir_);
  }
  ~DroneCameraPick() override {
    world.Frame(1.0f / 60);
    iron::Store::Default().Close();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  iron::World world;
  std::string dir_;
};

TEST_P(DroneCameraPick, FollowsTheFlyingCarOfTheSelectedCarIndex) {
  const Pick p = GetParam();
  Robot::Utils::SetSelectedCar(p.selectedCar);
  iron::GameObject* cars[4];
  iron::GameObject* rig = world.CreateObject("FlyingCam");
  rig->SetActive(false);
  auto* cam = rig->AddComponent<Robot::DroneCamera>();
  for (int j = 0; j < 4; ++j) {
    cars[j] = world.CreateObject("Flying Car " + std::to_string(j));
    cars[j]->SetActive(false);
    cars[j]->AddComponent<droneflight::Drone>();
    cam->flyingCars.emplace_back(&cars[j]->transform());
  }
  iron::LogCapture log;
  // As the form manager does it: the rig first, then the form.
  rig->SetActive(true);
  cars[p.followed]->SetActive(true);
  world.Frame(1.0f / 60);
  ASSERT_TRUE(cam->drone);
  EXPECT_EQ(&cam->drone->gameObject(), cars[p.followed]);
  EXPECT_EQ(log.Contains("has no flying car"), p.warns);
}

INSTANTIATE_TEST_SUITE_P(CarIndices, DroneCameraPick,
                         ::testing::Values(Pick{0, 0, false}, Pick{2, 2, false}, Pick{3, 3, false},
                                           Pick{7, 0, true}, Pick{-1, 0, true}));

}  // namespace
}  // namespace player_testing
