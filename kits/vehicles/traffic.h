// kits/vehicles/traffic.h — TrafficSystem, the cars that drive the streets on their own: every
// one a CarDriver (car_driver.h) steered along the lanes of a RoadGraph (road_graph.h).
//
// Set-up: the game fills graph() with its streets and calls RoadsChanged(); at the next fixed
// step the system keeps `carCount` civilian cars, copies of `carTemplate` (an object with a
// Rigidbody, four WheelColliders and a CarDriver), painted from `paints`, put on lanes around the
// player (`player`, else the main camera) on layer `carLayer`.
//
// Each fixed step, for every car (DriveCar):
//   1. follow: its LaneFollower advances to the car's position; a car knocked more than
//      lostDistance off its path starts again from the nearest lane;
//   2. sense: one sphere cast ahead along where it is steering, from inside its own body, finds
//      the nearest thing in the way (another car, the player, a wreck, a wall) on obstacleLayers;
//   3. plan: its wanted speed is the least of its own cruise speed, what the bends ahead allow,
//      what stops it `minGap` short of the obstacle, and, before a junction it may not enter
//      yet, what stops it at the junction's edge. A junction is held by the cars coming from one
//      lane at a time; the others wait at its edge until it is free, and the first lane to wait
//      is served next (later cars of the holding lane do not jump the queue). Entering, a car
//      sweeps its sensor along the turn it planned; if something that is not traffic stands
//      on it (the player in the middle of the crossing), it takes another way;
//   4. swerve: a car held up for swerveDelay seconds by something other than traffic (the
//      civilians' layer)
//      works out from the obstacle's bounds how far left (over the centre line, at most
//      swerveLeft) or right (toward the kerb, at most swerveRight) its path must shift to pass
//      it, tries the smaller shift first, and if a cast that way is clear drives round at
//      swerveSpeed, shifted until swerveLength metres past it; otherwise it stays stopped and
//      looks again later (after two such looks it may shift up to overtakeLeft, into the
//      oncoming lane, when the next junction is far enough ahead). Held up for rerouteDelay, it
//      takes another way across the next junction (a robot standing in the middle of a crossing
//      blocks the left turns, not the others). Nose to nose with what it goes round (a soldier
//      stepped out in front of it), it first backs off, straight and slowly, until it keeps
//      obstacleGap to it again, nothing close behind and its tail on the road; backed off twice
//      without getting past, it takes another way. A car standing jamDelay seconds before
//      something that is not traffic heads a jam: the cars behind it go round it, back off from it
//      or take another way as they would round a wreck, so the junction they hold is freed. It
//      never drives into what its cast sees;
//   5. drive: pure pursuit of a point lookAhead metres ahead gives the steering; throttle and
//      brake follow the wanted speed; a stopped car holds the hand brake (so braking never turns
//      into reversing). A car that wants to go but has not moved for backOffDelay, with nothing
//      in its sensor (something pressed against its flank), backs off for backOffTime with its
//      wheels turned the other way.
// Far cars glide (`glideFarCars`): a civilian car further than glideDistance from the player, out
// of sight, on its lane, upright and with no car on wheels within glideNeighbour on its lanes has
// its body made kinematic; its wheels sit the physics step out (no ground rays) and it makes no
// sphere cast but every glideLookSteps steps. The traffic moves it along its path at the least of
// its cruise speed, the bends' limit, the junction's turn (the same queue as the others) and what
// keeps minGap to the nearest car ahead on its lane or the lane after the junction (the lane
// occupancy, not a cast), changing speed no faster than glideAccel / glideDecel. It is back on its
// wheels, at its speed, before it can be seen or reached: nearer than wakeDistance, in sight (looked
// at every glideLookSteps steps), next to a car on wheels, off its path, or when its occasional
// sweep meets something that moves and is not traffic (it then stays on wheels glideRestTime).
// Adopted cars never glide.
// Then recycling: a civilian car further than recycleDistance from the player, or stuck for
// stuckRecycleTime seconds, is moved, out of the player's sight, to a free lane spawnMin..spawnMax
// metres from the player. One car is looked at per step.
// Then the watch (when `monitor`): how often a car's wheel left the road or two cars' footprints
// overlapped, and the longest time any car stood still — the read-outs scenarios check.
//
// Armed vehicles join the traffic through Adopt(): see car_driver.h, "How an armed vehicle joins
// traffic". Adopted cars are driven like the others but never recycled; a destroyed one simply
// leaves the traffic.
//
// Cost (bench/vehicles, one core, Release): a car on wheels costs one sphere cast (its own body
// skipped), a few dozen vector operations and its share of the physics step (four wheel rays, the
// dearest part): about 7 µs a step. A gliding car costs its path, a walk over two lanes'
// occupancy and a transform write, with a cast and a sight ray every glideLookSteps steps: about
// 3..5 µs. So the cost grows with the cars near the player (on wheels) and only gently with the
// far ones: BM_Traffic 10 / 40 / 160 cars about 46 / 133 / 830 µs against 294 / 1,070 µs for 40 /
// 160 with every car on wheels (BM_TrafficAllOnWheels). Switching a car between the two re-inserts its
// body into the physics world (a few allocations, a few times a second); none otherwise.
// Depends on engine/core, engine/physics, engine/render (the main camera, paints).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/physics/physics.h"
#include "kits/vehicles/car_driver.h"
#include "kits/vehicles/lane_follower.h"
#include "kits/vehicles/road_graph.h"

namespace vehicles {

class TrafficSystem : public iron::Component {
  IRON_COMPONENT(TrafficSystem)

 public:
  // ---- the cars ----
  iron::Template carTemplate;         // required for civilian cars
  int32_t carCount = 20;              // [0..500] civilian cars kept on the streets
  iron::Ref<iron::Transform> player;  // the player's body; the main camera when unset
  std::vector<iron::Color> paints;    // drawn at random for each civilian car (none: the model's own)
  int32_t carLayer = 12;              // [0..31] layer of the civilian cars' objects
  int32_t seed = 1;                   // random source of lanes, turns, speeds and paints

  // ---- driving ----
  float cruiseSpeed = 10.0f;         // [m/s] mean wanted speed on a clear straight road
  float cruiseSpread = 2.0f;         // [m/s] each car's cruise speed is within ± this
  float lateralAccel = 3.5f;         // [m/s²] in bends
  float comfortDecel = 4.0f;         // [m/s²] planned braking
  float wheelbase = 2.65f;           // [m] for the steering geometry
  float lookAhead = 2.5f;            // [m] pursuit point ahead at rest ...
  float lookAheadPerSpeed = 0.45f;   // [s] ... plus this times the speed
  float throttleGain = 0.4f;         // [1/(m/s)] throttle per m/s below the wanted speed
  float brakeGain = 0.35f;           // [1/(m/s)] brake per m/s above it

  // ---- sensing and swerving ----
  float sensorRadius = 0.95f;    // [m] of the cast sphere: half the car's width
  float sensorHeight = 1.25f;    // [m] above the car's origin: clear of kerbs, through other cars
  float sensorStart = 1.0f;      // [m] ahead of the origin. The starting sphere must end inside
                                 // the car's body (a cast does not see what it starts in): at
                                 // most noseLength - sensorRadius - 0.05 is used
  float noseLength = 2.1f;       // [m] origin to front bumper
  float minGap = 2.5f;           // [m] kept to the car ahead when stopped
  float obstacleGap = 5.0f;      // [m] kept to anything else ahead when stopped: room to go round
  float timeGap = 0.8f;          // [s] kept to what is ahead when moving
  iron::LayerMask obstacleLayers = iron::kDefaultRaycastLayers;
  float swerveDelay = 1.0f;      // [s] held up this long before it looks for a way round
  float swerveLeft = 3.0f;       // [m] furthest shift to the left: up to the centre line, so
                                 // the cars coming the other way still pass
  float swerveRight = 1.2f;      // [m] furthest shift to the right (toward the kerb)
  float overtakeLeft = 5.5f;     // [m] furthest shift to the left after two looks found no way:
                                 // into the oncoming lane, well before a junction
  float swerveSpeed = 4.0f;      // [m/s] while going round
  float swerveLength = 14.0f;    // [m] driven shifted past where it started going round
  float rerouteDelay = 3.0f;     // [s] held up this long, it takes another way at the junction
  float backOffDelay = 2.0f;     // [s] pushing against something unseen this long, it backs off
  float backOffTime = 1.0f;      // [s] of backing off
  float jamDelay = 4.0f;         // [s] a car standing this long before something that is not
                                 // traffic heads a jam: the cars behind it go round it

  // ---- recycling ----
  float recycleDistance = 160.0f;  // [m] from the player
  float spawnMinDistance = 70.0f;  // [m]
  float spawnMaxDistance = 150.0f; // [m]
  float startMinDistance = 18.0f;  // [m] nearest the first cars are put to the player
  float sightDistance = 60.0f;     // [m] nearer than this counts as in sight
  float spawnClearance = 12.0f;    // [m] from any other car
  float stuckRecycleTime = 12.0f;  // [s] standing still this long, out of sight, it is moved

  // ---- far cars ----
  bool glideFarCars = true;        // civilian cars far away and out of sight glide along their lanes
  float glideDistance = 90.0f;     // [m] from the player: further than this, out of sight, a car glides
  float wakeDistance = 75.0f;      // [m] nearer than this (or in sight) it is back on its wheels
                                   // [sightDistance < wakeDistance < glideDistance]
  int32_t glideLookSteps = 8;      // [1..60] a gliding car looks ahead with its sensor and checks
                                   // whether it is in sight every this many steps
  float glideAccel = 2.5f;         // [m/s²] a gliding car speeds up at most this fast ...
  float glideDecel = 8.0f;         // [m/s²] ... and slows at most this fast (as brakes would)
  float glideNeighbour = 14.0f;    // [m] a car on wheels this near on its lanes puts it on its wheels
  float glideRestTime = 4.0f;      // [s] on its wheels at least this long after its sensor met
                                   // something that is not traffic

  // ---- the watch ----
  bool monitor = true;
  float carHalfWidth = 0.95f;   // [m] footprint for the overlap watch
  float carHalfLength = 2.1f;   // [m]
  float overlapTolerance = 0.1f;// [m] contact slop the watch forgives on each side

  // ---- read-outs ----
  int32_t cars = 0;              // driven now (civilian and adopted)
  int32_t offRoadEvents = 0;     // times a car put a wheel off the road
  float offRoadSeconds = 0;      // [s] car-seconds with a wheel off the road
  int32_t overlapEvents = 0;     // steps × pairs of cars whose footprints overlapped
  float longestStuck = 0;        // [s] longest time any car stood still
  int32_t recycles = 0;          // far cars moved near the player again
  int32_t stuckRecycles = 0;     // cars moved because they stood still too long
  int32_t swerves = 0;           // times a car went round an obstacle
  int32_t reroutes = 0;          // times a held-up car took another way
  int32_t backOffs = 0;          // times a car backed off something it pushed against
  int32_t relocations = 0;       // cars knocked off their path that found a lane again
  float distanceDriven = 0;      // [m] by all cars together
  int32_t gliding = 0;           // cars gliding now (kinematic, on their lanes)
  int32_t glides = 0;            // times a car began to glide

  // The streets. Fill, then call RoadsChanged(); cars appear at the next fixed step.
  RoadGraph& graph() { return graph_; }
  const RoadGraph& graph() const { return graph_; }
  void RoadsChanged();
  // Takes a car that is not one of the civilians (an armed vehicle) into the traffic. False when
  // it has no ready driver or there are no roads; it then stays where it is.
  bool Adopt(CarDriver* car);
  int carsDriven() const { return static_cast<int>(cars_.size()); }
  CarDriver* car(int i) const;  // null when out of range or gone

  void OnFixedUpdate() override;
  void OnDestroy() override;

 private:
  struct Car {
    iron::Ref<CarDriver> driver;
    LaneFollower path;
    float cruise = 10;      // [m/s]
    float stuck = 0;        // [s] standing still
    float blocked = 0;      // [s] held up by an obstacle (since the last look for a way round)
    float heldUp = 0;       // [s] held up by an obstacle, all told
    float standing = 0;     // [s] held up by something that is not traffic, since it last got going
    float pushing = 0;      // [s] wanting to go but not moving, nothing seen
    float backing = 0;      // [s] of backing off still to go
    glm::vec3 backFrom{0.0f};  // where it met what it backs off from ...
    bool backFromSet = false;  // ... if it backs off from an obstacle it saw
    int obstacleBackOffs = 0;  // backed off from obstacles since it last drove on in its lane
    int failedSwerves = 0;  // looks for a way round that found none since it last moved
    float shift = 0;        // [m] path shift now (> 0 right)
    float shiftTarget = 0;  // [m]
    float shiftLeft = 0;    // [m] still to drive shifted
    int holding = -1;       // junction node held
    bool adopted = false;
    bool offRoad = false;
    bool gliding = false;   // kinematic, moved along its path by the traffic
    float glideSpeed = 0;   // [m/s] while gliding
    float glideHeight = 0;  // [m] of its origin above its path while gliding
    float glideRest = 0;    // [s] before it may glide again
    int nextOnLane = -1;    // the next car in its lane's bucket (this step)
    glm::vec3 last{0.0f};
  };
  struct Junction {
    int lane = -1;  // the lane its holders came from
    int holders = 0;
    int waiting = -1;          // a lane whose cars wait for it: served next
    uint32_t waitingSeen = 0;  // step at which a car of that lane last asked
  };

  void SpawnMissing();
  CarDriver* MakeCar();
  bool PlaceOnLane(Car& car, bool start);
  glm::vec3 PlayerPosition() const;
  bool InSight(const glm::vec3& p) const;
  bool Clear(const glm::vec3& p, const glm::vec3& direction, const Car* except);
  void DriveCar(Car& car, float dt);
  float SensorStart() const;
  float RearGap(const Car& car);
  bool RoomBehind(const Car& car);
  float ObstacleGap(const Car& car, const glm::vec3& toward, float reach, const glm::vec3& origin, float radius);
  const Car* CarOf(const iron::Rigidbody* rb) const;
  float JunctionLimit(Car& car, float speed);
  bool TurnClear(const Car& car);
  void Swerve(Car& car, const glm::vec3& origin, float gap, bool jam);
  void ReleaseJunction(Car& car);
  void BucketLanes();
  float LaneGap(const Car& car, int self, bool* wheelsNear = nullptr) const;
  bool MayGlide(const Car& car, int self, const glm::vec3& playerPos) const;
  void StartGlide(Car& car);
  void StopGlide(Car& car);
  void Glide(Car& car, int index, float dt);
  void Recycle();
  void Watch(float dt);
  void DropGone();

  RoadGraph graph_;
  std::vector<Car> cars_;
  std::vector<Junction> junctions_;
  std::vector<int> laneHead_;             // per lane: the first car of its bucket, -1 none
  std::vector<iron::Collider*> overlap_;  // scratch for the spawn clearance test
  iron::RaycastHit hit_;                  // the last sensing cast's hit
  TrafficRandom rng_;
  int recycleCursor_ = 0;
  uint32_t step_ = 0;
  bool roadsReady_ = false;
  bool seeded_ = false;
};

}  // namespace vehicles
