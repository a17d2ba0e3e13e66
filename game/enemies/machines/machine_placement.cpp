// game/enemies/machines/machine_placement.cpp — see machine_placement.h.
#include "game/enemies/machines/machine_placement.h"

#include <algorithm>
#include <limits>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "game/progress/utils.h"
#include "kits/vehicles/car_driver.h"
#include "kits/vehicles/traffic.h"

namespace Robot {

IRON_REGISTER(MachinePlacement) {
  t.Field<&MachinePlacement::vehicles>("vehicles");
  t.Field<&MachinePlacement::flyingRobots>("flyingRobots");
  t.Field<&MachinePlacement::drones>("drones");
  t.Field<&MachinePlacement::levels>("levels");
  t.Field<&MachinePlacement::traffic>("traffic");
  t.Field<&MachinePlacement::vehiclesInTraffic>("vehiclesInTraffic");
  t.Field<&MachinePlacement::vehiclesPerFlyingRobot>("vehiclesPerFlyingRobot");
}

namespace {

int ChildCount(const iron::Ref<iron::Transform>& t) { return t ? t->childCount() : 0; }

}  // namespace

// With a quota of 10, a ratio of 3 and ample pools, this gives 3 flying robots and 7 vehicles.
// With only 5 vehicles in the pool, the flying robots rise to 5 if their pool allows. When both
// pools are short, the total falls below the quota.
MachinePlacement::Split MachinePlacement::SplitCarQuota(int32_t carQuota) const {
  Split s;
  carQuota = std::max(carQuota, 0);
  const int32_t flyingPool = ChildCount(flyingRobots);
  const int32_t vehiclePool = ChildCount(vehicles);
  // A ratio of zero or less reserves no flying robots here, though they can still take what the
  // vehicles cannot fill.
  s.flyingRobots = std::min(vehiclesPerFlyingRobot > 0 ? carQuota / vehiclesPerFlyingRobot : 0,
                            flyingPool);
  s.vehicles = std::min(carQuota - s.flyingRobots, vehiclePool);
  // A short vehicle pool hands the rest of the quota to the flying robots.
  s.flyingRobots = std::min(carQuota - s.vehicles, flyingPool);
  return s;
}

// For posts at x = 10, 50 and 60, a start at 0 and a count of 2, the first pick is 60. The other
// two are then both 10 m from their nearest reference, and the tie goes to the post at 10.
std::vector<int> MachinePlacement::SpreadPosts(const std::vector<glm::vec3>& posts,
                                               const glm::vec3& start, int count) {
  std::vector<int> chosen;
  // The clamp guarantees an untaken post on each pass of the loop below, so best never stays at
  // -1.
  count = std::clamp(count, 0, int(posts.size()));
  // Distance of every post to the nearest of {start, chosen so far}, on the ground plane.
  std::vector<float> nearest(posts.size());
  // Squared distances suffice, since they are only compared with each other.
  auto flat = [](glm::vec3 a, glm::vec3 b) {
    const glm::vec2 d{a.x - b.x, a.z - b.z};
    return glm::dot(d, d);
  };
  for (size_t i = 0; i < posts.size(); ++i) nearest[i] = flat(posts[i], start);
  std::vector<bool> taken(posts.size(), false);
  while (int(chosen.size()) < count) {
    int best = -1;
    for (size_t i = 0; i < posts.size(); ++i)
      if (!taken[i] && (best < 0 || nearest[i] > nearest[size_t(best)])) best = int(i);
    // Without this mark a post could be picked twice when several share one position and all
    // distances are 0.
    taken[size_t(best)] = true;
    chosen.push_back(best);
    // Only the newest pick can bring a post's nearest distance down, so earlier picks need no
    // second look.
    for (size_t i = 0; i < posts.size(); ++i)
      nearest[i] = std::min(nearest[i], flat(posts[i], posts[size_t(best)]));
  }
  return chosen;
}

void MachinePlacement::Place(iron::Transform* pool, int keep, const glm::vec3& start) {
  if (!pool) return;
  std::vector<iron::Transform*> machines = pool->children();  // a copy: removal changes the list
  std::vector<glm::vec3> posts;
  std::vector<glm::quat> headings;
  // All poses are saved before any machine moves, because a chosen post may belong to a machine
  // that has already been moved.
  for (iron::Transform* m : machines) {
    posts.push_back(m->position());
    headings.push_back(m->rotation());
  }
  const std::vector<int> chosen = SpreadPosts(posts, start, keep);
  for (size_t i = 0; i < machines.size(); ++i) {
    // Machine i takes the i-th chosen post, not its own. A keep larger than the pool is clamped in
    // SpreadPosts, so then no machine is removed.
    if (i < chosen.size()) {
      machines[i]->SetPositionAndRotation(posts[size_t(chosen[i])], headings[size_t(chosen[i])]);
    } else {
      machines[i]->gameObject().SetActive(false);
      world().Destroy(&machines[i]->gameObject());
    }
  }
}

void MachinePlacement::OnCreate() {
  const int32_t level = Utils::selectedlevel;
  // Levels count from 1 and the tables from 0. An unknown level gets quotas of 0, which makes
  // Place remove every machine in the pools.
  const bool known = level >= 1 && level <= Utils::kLevelCount;
  const int32_t carQuota = known ? Utils::carkillcount[size_t(level - 1)] : 0;
  const int32_t droneQuota = known ? Utils::Dronekillcount[size_t(level - 1)] : 0;
  glm::vec3 start{0.0f};
  if (levels)
    if (iron::Transform* pos = levels->Find("Level " + std::to_string(level) + "/PlayerPos"))
      start = pos->position();
  // The split reads the pool sizes, so it is worked out before Place starts removing children.
  const Split split = SplitCarQuota(carQuota);
  Place(vehicles.get(), split.vehicles, start);
  Place(flyingRobots.get(), split.flyingRobots, start);
  Place(drones.get(), droneQuota, start);
}

}  // namespace Robot

namespace Robot {

// The traffic learns its roads at its own start step; the vehicles join on the first frame after
// that. A scene without traffic (or without roads) leaves them standing where they were put.
void MachinePlacement::OnUpdate() {
  constexpr int32_t kMaxTries = 10;  // frames to wait for the traffic's roads
  // Tries are counted only while both references are set; the eleventh such frame gives up and
  // switches the component off.
  if (!traffic || !vehicles || ++adoptTries_ > kMaxTries) {
    SetEnabled(false);
    return;
  }
  // Both counts restart each frame and every eligible driver is offered again, so the work ends
  // only when a single pass has them all accepted.
  int32_t adopted = 0, drivers = 0;
  for (iron::Transform* v : vehicles->children()) {
    auto* driver = v->gameObject().GetComponent<vehicles::CarDriver>();
    if (!driver || !v->gameObject().activeInHierarchy() || v->gameObject().destroyRequested()) continue;
    ++drivers;
    if (traffic->Adopt(driver)) ++adopted;
  }
  vehiclesInTraffic = adopted;
  // With no eligible drivers this compares 0 with 0 and finishes at once.
  if (adopted == drivers) SetEnabled(false);
}

}  // namespace Robot
