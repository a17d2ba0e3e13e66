// game/enemies/machines/machine_placement.h — MachinePlacement, which sets out a level's machines
// to match its quotas.
//
// The scene holds a pool of each kind (`vehicles`, `flyingRobots`, `drones`: containers whose
// children, in order, are the machines; their starting poses are the posts a level may use). At
// creation, for the level being played, it keeps as many as the level counts: the vehicle quota
// is met by armed vehicles and flying robots together (one flying robot for every three), the
// drone quota by drones. The kept machines are the first children of each container; they are
// moved to posts chosen far from the player's start and from each other, so the player has to
// travel the city to find them. The machines it does not keep are removed before they start.
//
// Once the level runs, the kept armed vehicles join the city's traffic (`traffic`): its lanes and
// rules drive them through their car drivers while their own guns aim and fire.
//
// Goes in: the level number (Utils::selectedlevel), the quota tables, the level's start pose.
// Comes out: the machines left in the scene and their poses; the vehicles handed to the traffic.
#pragma once

#include <vector>

#include <glm/glm.hpp>

#include "engine/core/component.h"

namespace vehicles {
class TrafficSystem;
}

namespace Robot {

class MachinePlacement : public iron::Component {
  IRON_COMPONENT(MachinePlacement)

 public:
  iron::Ref<iron::Transform> vehicles;      // armed vehicles, counted as "car"
  iron::Ref<iron::Transform> flyingRobots;  // flying robots, counted as "car"
  iron::Ref<iron::Transform> drones;        // drones, counted as "drone"
  iron::Ref<iron::Transform> levels;        // "Levels": child "Level N" holds "PlayerPos"
  iron::Ref<vehicles::TrafficSystem> traffic;  // drives the armed vehicles; none: they stand
  int32_t vehiclesPerFlyingRobot = 3;       // of a level's car quota, one in this many flies

  // How a car quota splits between vehicles and flying robots (each capped by its pool).
  struct Split {
    int32_t vehicles = 0;
    int32_t flyingRobots = 0;
  };
  Split SplitCarQuota(int32_t carQuota) const;

  // `count` posts out of `posts`, each as far as possible from `start` and from those chosen
  // before it (greedy farthest point; ties go to the earlier post). Indices into `posts`.
  static std::vector<int> SpreadPosts(const std::vector<glm::vec3>& posts, const glm::vec3& start,
                                      int count);

  int32_t vehiclesInTraffic = 0;            // read-out: vehicles the traffic drives

  void OnCreate() override;
  void OnUpdate() override;  // hands the vehicles to the traffic once it has its roads

 private:
  int32_t adoptTries_ = 0;
  void Place(iron::Transform* pool, int keep, const glm::vec3& start);
};

}  // namespace Robot
