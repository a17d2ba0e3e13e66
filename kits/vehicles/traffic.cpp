// kits/vehicles/traffic.cpp — see traffic.h.
#include "kits/vehicles/traffic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/camera.h"
#include "engine/render/model.h"

namespace vehicles {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kStillSpeed = 0.5f;  // [m/s] slower than this a car counts as standing still
constexpr int kSpawnTries = 16;
constexpr float kShiftBack = 1.0f;     // [m/s] a swerving car eases back into its lane
constexpr float kJunctionStop = 1.5f;  // [m] between a waiting car's nose and the junction
constexpr float kRearRoom = 1.0f;      // [m] a car backing off keeps behind its tail
constexpr float kObstacleBackOff = 3.0f;  // backing off from an obstacle: at most this many backOffTimes
constexpr float kObstacleReverse = 0.5f;  // [0..1] of the reverse drive, backing off from an obstacle

glm::vec3 Flat(const glm::vec3& v) { return {v.x, 0.0f, v.z}; }
glm::vec3 RightOf(const glm::vec3& d) { return {d.z, 0.0f, -d.x}; }
glm::vec3 FlatUnit(const glm::vec3& v, const glm::vec3& fallback) {
  const glm::vec3 f = Flat(v);
  const float l = glm::length(f);
  return l > 1e-4f ? f / l : fallback;
}

// Two car footprints (centre, forward) overlap by more than `slop` on every axis.
bool Overlap(const glm::vec3& pa, const glm::vec3& fa, const glm::vec3& pb, const glm::vec3& fb, glm::vec2 half,
             float slop) {
  const glm::vec2 ca(pa.x, pa.z), cb(pb.x, pb.z);
  const glm::vec2 axes[4] = {{fa.x, fa.z}, {fa.z, -fa.x}, {fb.x, fb.z}, {fb.z, -fb.x}};
  const glm::vec2 ua[2] = {axes[0], axes[1]}, ub[2] = {axes[2], axes[3]};
  for (const glm::vec2& axis : axes) {
    const float ra = half.y * std::abs(glm::dot(ua[0], axis)) + half.x * std::abs(glm::dot(ua[1], axis));
    const float rb = half.y * std::abs(glm::dot(ub[0], axis)) + half.x * std::abs(glm::dot(ub[1], axis));
    if (std::abs(glm::dot(cb - ca, axis)) >= ra + rb - 2.0f * slop) return false;
  }
  return true;
}

}  // namespace

IRON_REGISTER(TrafficSystem) {
  t.Field<&TrafficSystem::carTemplate>("carTemplate");
  t.Field<&TrafficSystem::carCount>("carCount");
  t.Field<&TrafficSystem::player>("player");
  t.Field<&TrafficSystem::paints>("paints");
  t.Field<&TrafficSystem::carLayer>("carLayer");
  t.Field<&TrafficSystem::seed>("seed");
  t.Field<&TrafficSystem::cruiseSpeed>("cruiseSpeed");
  t.Field<&TrafficSystem::cruiseSpread>("cruiseSpread");
  t.Field<&TrafficSystem::lateralAccel>("lateralAccel");
  t.Field<&TrafficSystem::comfortDecel>("comfortDecel");
  t.Field<&TrafficSystem::wheelbase>("wheelbase");
  t.Field<&TrafficSystem::lookAhead>("lookAhead");
  t.Field<&TrafficSystem::lookAheadPerSpeed>("lookAheadPerSpeed");
  t.Field<&TrafficSystem::throttleGain>("throttleGain");
  t.Field<&TrafficSystem::brakeGain>("brakeGain");
  t.Field<&TrafficSystem::sensorRadius>("sensorRadius");
  t.Field<&TrafficSystem::sensorHeight>("sensorHeight");
  t.Field<&TrafficSystem::sensorStart>("sensorStart");
  t.Field<&TrafficSystem::noseLength>("noseLength");
  t.Field<&TrafficSystem::minGap>("minGap");
  t.Field<&TrafficSystem::obstacleGap>("obstacleGap");
  t.Field<&TrafficSystem::timeGap>("timeGap");
  t.Field<&TrafficSystem::obstacleLayers>("obstacleLayers");
  t.Field<&TrafficSystem::swerveDelay>("swerveDelay");
  t.Field<&TrafficSystem::swerveLeft>("swerveLeft");
  t.Field<&TrafficSystem::swerveRight>("swerveRight");
  t.Field<&TrafficSystem::overtakeLeft>("overtakeLeft");
  t.Field<&TrafficSystem::swerveSpeed>("swerveSpeed");
  t.Field<&TrafficSystem::swerveLength>("swerveLength");
  t.Field<&TrafficSystem::rerouteDelay>("rerouteDelay");
  t.Field<&TrafficSystem::backOffDelay>("backOffDelay");
  t.Field<&TrafficSystem::backOffTime>("backOffTime");
  t.Field<&TrafficSystem::jamDelay>("jamDelay");
  t.Field<&TrafficSystem::recycleDistance>("recycleDistance");
  t.Field<&TrafficSystem::spawnMinDistance>("spawnMinDistance");
  t.Field<&TrafficSystem::spawnMaxDistance>("spawnMaxDistance");
  t.Field<&TrafficSystem::startMinDistance>("startMinDistance");
  t.Field<&TrafficSystem::sightDistance>("sightDistance");
  t.Field<&TrafficSystem::spawnClearance>("spawnClearance");
  t.Field<&TrafficSystem::stuckRecycleTime>("stuckRecycleTime");
  t.Field<&TrafficSystem::glideFarCars>("glideFarCars");
  t.Field<&TrafficSystem::glideDistance>("glideDistance");
  t.Field<&TrafficSystem::wakeDistance>("wakeDistance");
  t.Field<&TrafficSystem::glideLookSteps>("glideLookSteps");
  t.Field<&TrafficSystem::glideAccel>("glideAccel");
  t.Field<&TrafficSystem::glideDecel>("glideDecel");
  t.Field<&TrafficSystem::glideNeighbour>("glideNeighbour");
  t.Field<&TrafficSystem::glideRestTime>("glideRestTime");
  t.Field<&TrafficSystem::monitor>("monitor");
  t.Field<&TrafficSystem::carHalfWidth>("carHalfWidth");
  t.Field<&TrafficSystem::carHalfLength>("carHalfLength");
  t.Field<&TrafficSystem::overlapTolerance>("overlapTolerance");
  t.Field<&TrafficSystem::cars>("cars");
  t.Field<&TrafficSystem::offRoadEvents>("offRoadEvents");
  t.Field<&TrafficSystem::offRoadSeconds>("offRoadSeconds");
  t.Field<&TrafficSystem::overlapEvents>("overlapEvents");
  t.Field<&TrafficSystem::longestStuck>("longestStuck");
  t.Field<&TrafficSystem::recycles>("recycles");
  t.Field<&TrafficSystem::stuckRecycles>("stuckRecycles");
  t.Field<&TrafficSystem::swerves>("swerves");
  t.Field<&TrafficSystem::reroutes>("reroutes");
  t.Field<&TrafficSystem::backOffs>("backOffs");
  t.Field<&TrafficSystem::relocations>("relocations");
  t.Field<&TrafficSystem::distanceDriven>("distanceDriven");
  t.Field<&TrafficSystem::gliding>("gliding");
  t.Field<&TrafficSystem::glides>("glides");
}

// ---- set-up ---------------------------------------------------------------------------------

void TrafficSystem::RoadsChanged() {
  graph_.Build();
  junctions_.assign(graph_.nodes().size(), Junction{});
  laneHead_.assign(graph_.lanes().size(), -1);
  roadsReady_ = !graph_.empty();
  for (Car& car : cars_) {
    car.holding = -1;
    if (CarDriver* d = car.driver.get()) {
      float along = 0;
      const int lane = graph_.NearestLane(d->transform().position(), d->transform().forward(), &along);
      if (lane >= 0) car.path.Start(graph_, lane, along, rng_);
    }
  }
}

CarDriver* TrafficSystem::car(int i) const {
  return i >= 0 && i < static_cast<int>(cars_.size()) ? cars_[i].driver.get() : nullptr;
}

bool TrafficSystem::Adopt(CarDriver* driver) {
  if (!driver || !driver->ready() || !roadsReady_) return false;
  for (const Car& c : cars_)
    if (c.driver.get() == driver) return true;
  Car car;
  car.driver = driver;
  car.adopted = true;
  car.cruise = cruiseSpeed;
  car.last = driver->transform().position();
  float along = 0;
  const int lane = graph_.NearestLane(car.last, driver->transform().forward(), &along);
  car.path.Start(graph_, lane, along, rng_);
  cars_.push_back(std::move(car));
  return true;
}

CarDriver* TrafficSystem::MakeCar() {
  if (!carTemplate) return nullptr;
  iron::GameObject* o = iron::Instantiate(*carTemplate.get(), &transform());
  if (!o) return nullptr;
  o->SetActive(false);
  o->SetName("Traffic Car " + std::to_string(cars_.size() + 1));
  o->SetLayer(std::clamp(carLayer, 0, 31));
  if (!paints.empty())
    if (auto* model = o->GetComponent<iron::Model>()) model->paint = paints[rng_.Index(static_cast<int>(paints.size()))];
  return o->GetComponent<CarDriver>();
}

glm::vec3 TrafficSystem::PlayerPosition() const {
  if (player) return player->position();
  if (iron::Camera* cam = iron::Camera::main()) return cam->transform().position();
  return glm::vec3(0.0f);
}

// Near the main camera, or ahead of it with nothing solid in between.
bool TrafficSystem::InSight(const glm::vec3& p) const {
  iron::Camera* cam = iron::Camera::main();
  const glm::vec3 eye = cam ? cam->transform().position() : PlayerPosition();
  const glm::vec3 to = p + glm::vec3(0, 1, 0) - eye;
  const float distance = glm::length(to);
  if (distance < sightDistance) return true;
  if (!cam) return false;
  if (glm::dot(to / distance, cam->transform().forward()) < 0.3f) return false;
  iron::RaycastHit hit;
  const bool blocked = iron::Physics::Raycast(eye, to, &hit, distance - 3.0f, iron::kDefaultRaycastLayers,
                                              iron::QueryTriggers::Ignore) &&
                       !hit.rigidbody;
  return !blocked;
}

// No car within spawnClearance, and nothing solid (the player, a wreck) where the car would
// stand: three spheres along its length, clear of the street below them.
bool TrafficSystem::Clear(const glm::vec3& p, const glm::vec3& direction, const Car* except) {
  for (const Car& c : cars_) {
    if (&c == except || !c.driver) continue;
    if (glm::length(Flat(c.driver->transform().position() - p)) < spawnClearance) return false;
  }
  constexpr float kRadius = 1.0f, kHeight = 1.1f;
  for (const float along : {-carHalfLength + kRadius, 0.0f, carHalfLength - kRadius})
    if (iron::Physics::OverlapSphere(p + direction * along + glm::vec3(0, kHeight, 0), kRadius, overlap_,
                                     iron::kDefaultRaycastLayers, iron::QueryTriggers::Ignore) > 0)
      return false;
  return true;
}

bool TrafficSystem::PlaceOnLane(Car& car, bool start) {
  CarDriver* d = car.driver.get();
  if (!d || graph_.empty()) return false;
  const glm::vec3 centre = PlayerPosition();
  const float nearest = start ? startMinDistance : spawnMinDistance;
  const int laneCount = static_cast<int>(graph_.lanes().size());
  for (int attempt = 0; attempt < kSpawnTries; ++attempt) {
    const int lane = rng_.Index(laneCount);
    const Lane& l = graph_.lanes()[lane];
    const float along = rng_.Range(0.0f, l.length);
    const glm::vec3 p = graph_.LanePoint(lane, along);
    const float distance = glm::length(Flat(p - centre));
    if (distance < nearest || distance > spawnMaxDistance) continue;
    if (!start && InSight(p)) continue;
    if (!Clear(p, l.direction, &car)) continue;
    ReleaseJunction(car);
    StopGlide(car);
    d->PlaceAt(p + glm::vec3(0, 0.05f, 0), iron::LookRotation(l.direction));
    car.path.Start(graph_, lane, along, rng_);
    car.obstacleBackOffs = 0;
    car.stuck = car.standing = car.blocked = car.heldUp = car.pushing = car.backing = car.shift = car.shiftTarget = car.shiftLeft = 0;
    car.offRoad = false;
    car.last = p;
    return true;
  }
  return false;
}

void TrafficSystem::SpawnMissing() {
  int civilians = 0;
  for (const Car& c : cars_) civilians += c.adopted ? 0 : 1;
  const int wanted = std::clamp(carCount, 0, 500);
  const bool start = civilians == 0;
  // A few at a time once the level runs; all of them at the start.
  for (int budget = start ? wanted : 2; civilians < wanted && budget > 0; --budget) {
    CarDriver* d = MakeCar();
    if (!d) {
      iron::Log::Warning("TrafficSystem on '", gameObject().name(),
                         "': carTemplate is unset or has no CarDriver; no civilian traffic");
      carCount = 0;
      return;
    }
    Car car;
    car.driver = d;
    car.cruise = cruiseSpeed + rng_.Range(-cruiseSpread, cruiseSpread);
    cars_.push_back(std::move(car));
    if (!PlaceOnLane(cars_.back(), start)) {
      iron::Destroy(&d->gameObject());
      cars_.pop_back();
      return;  // no free place now; try again at the next step
    }
    d->gameObject().SetActive(true);
    ++civilians;
  }
}

void TrafficSystem::DropGone() {
  for (size_t i = 0; i < cars_.size();) {
    if (cars_[i].driver) {
      ++i;
      continue;
    }
    ReleaseJunction(cars_[i]);
    cars_[i] = std::move(cars_.back());
    cars_.pop_back();
  }
}

void TrafficSystem::OnDestroy() { cars_.clear(); }

// ---- the fixed step -------------------------------------------------------------------------

void TrafficSystem::OnFixedUpdate() {
  if (!roadsReady_) return;
  if (!seeded_) {
    rng_ = TrafficRandom(static_cast<uint32_t>(seed));
    seeded_ = true;
  }
  const float dt = iron::Time::deltaTime();
  if (dt <= 0) return;
  ++step_;
  DropGone();
  SpawnMissing();
  BucketLanes();
  const glm::vec3 playerPos = PlayerPosition();
  const int look = std::clamp(glideLookSteps, 1, 60);
  gliding = 0;
  for (int i = 0; i < static_cast<int>(cars_.size()); ++i) {
    Car& car = cars_[i];
    car.glideRest = std::max(car.glideRest - dt, 0.0f);
    // Far cars change between wheels and gliding on their turn, a few each step.
    if (!glideFarCars) StopGlide(car);
    if (glideFarCars && !car.gliding && (step_ + i) % look == 0 && MayGlide(car, i, playerPos)) StartGlide(car);
    if (car.gliding)
      Glide(car, i, dt);
    else
      DriveCar(car, dt);
    gliding += car.gliding ? 1 : 0;
  }
  Recycle();
  if (monitor) Watch(dt);
  cars = static_cast<int32_t>(cars_.size());
}

void TrafficSystem::ReleaseJunction(Car& car) {
  if (car.holding < 0) return;
  Junction& j = junctions_[car.holding];
  if (j.holders > 0 && --j.holders == 0) j.lane = -1;
  car.holding = -1;
}

// The speed that stops the car at the edge of a junction it may not enter yet.
float TrafficSystem::JunctionLimit(Car& car, float speed) {
  const int node = car.path.junction();
  if (node < 0 || node >= static_cast<int>(junctions_.size()) || car.holding == node) return kInf;
  Junction& j = junctions_[node];
  const float distance = car.path.DistanceToJunction();
  const bool inside = car.path.inJunction();
  const float decide = std::max(speed, 0.0f) * std::max(speed, 0.0f) / (2.0f * comfortDecel) + noseLength + 6.0f;
  if (!inside && distance > decide) return kInf;
  const int from = car.path.lane();
  // A lane that asked in the last few steps is served first.
  const bool queue = j.waiting >= 0 && j.waiting != from && step_ - j.waitingSeen < 5;
  if (!queue && (j.holders == 0 || j.lane == from)) {
    for (int tries = 0; !inside && tries < 3 && !TurnClear(car); ++tries)
      if (car.path.Reroute(graph_, rng_)) ++reroutes;
    ReleaseJunction(car);
    if (j.holders == 0) j.lane = from;
    if (j.waiting == from) j.waiting = -1;
    ++j.holders;
    car.holding = node;
    return kInf;
  }
  if (!queue) {
    j.waiting = from;
    j.waitingSeen = step_;
  } else if (j.waiting == from) {
    j.waitingSeen = step_;
  }
  // Held by cars from another lane: wait at its edge (or, if already over it, where it is).
  return inside ? 0.0f : std::sqrt(2.0f * comfortDecel * std::max(distance - noseLength - kJunctionStop, 0.0f));
}

// [m] from the car's tail to the first thing behind it; infinity if nothing within a few metres.
float TrafficSystem::RearGap(const Car& car) {
  const iron::Transform& t = car.driver->transform();
  const glm::vec3 back = -FlatUnit(t.forward(), -car.path.Heading());
  const glm::vec3 origin = t.position() + back * SensorStart() + glm::vec3(0, sensorHeight, 0);
  const iron::RaycastHit sensed = hit_;  // the swerve works from the forward cast's hit
  const float gap = ObstacleGap(car, back, noseLength + 3.0f, origin, sensorRadius);
  hit_ = sensed;
  return gap;
}

// Room to back into: nothing close behind the car, and the road (not a kerb) under the corners
// of its tail a little way back.
bool TrafficSystem::RoomBehind(const Car& car) {
  if (RearGap(car) < kRearRoom) return false;
  const iron::Transform& t = car.driver->transform();
  const glm::vec3 forward = FlatUnit(t.forward(), car.path.Heading()), right = RightOf(forward);
  const int road = car.path.lane() >= 0 ? graph_.lanes()[car.path.lane()].road : -1;
  const glm::vec3 tail = t.position() - forward * (carHalfLength + kRearRoom);
  for (const float side : {-1.0f, 1.0f})
    if (!graph_.OnRoad(tail + right * (side * carHalfWidth), 0.2f, road)) return false;
  return true;
}

float TrafficSystem::SensorStart() const {
  return std::max(std::min(sensorStart, noseLength - sensorRadius - 0.05f), 0.0f);
}

// Nothing but traffic on the turn the car plans across the junction ahead.
bool TrafficSystem::TurnClear(const Car& car) {
  constexpr float kStep = 2.5f;  // [m] between the sweep's points along the turn
  const glm::vec3 up(0, sensorHeight, 0);
  const float from = car.path.DistanceToJunction(), length = car.path.TurnLength();
  glm::vec3 a = car.path.PointAhead(from) + up;
  for (float d = kStep; d < length + kStep; d += kStep) {
    const glm::vec3 b = car.path.PointAhead(from + std::min(d, length)) + up;
    const glm::vec3 way = b - a;
    const float reach = glm::length(way);
    if (reach > 1e-3f && iron::Physics::SphereCast(a, sensorRadius, way, &hit_, reach, obstacleLayers,
                                                   iron::QueryTriggers::Ignore, car.driver->body())) {
      const bool traffic = hit_.gameObject->layer() == carLayer || CarOf(hit_.rigidbody);
      if (!traffic) return false;
    }
    a = b;
  }
  return true;
}

// Distance [m] from the car's nose to the first thing the sensor sphere meets; infinity if none.
// The hit is kept in hit_ for the swerve.
float TrafficSystem::ObstacleGap(const Car& car, const glm::vec3& toward, float reach, const glm::vec3& origin,
                                 float radius) {
  // The cast starts inside the car's own body: skip that body outright (Bullet would otherwise
  // work out how deep the sphere starts in it, the dearest part of the cast).
  if (!iron::Physics::SphereCast(origin, radius, toward, &hit_, reach, obstacleLayers, iron::QueryTriggers::Ignore,
                                 car.driver->body()))
    return kInf;
  if (hit_.rigidbody && hit_.rigidbody == car.driver->body()) return kInf;
  return hit_.distance + radius - (noseLength - SensorStart());
}

// The traffic car whose body `rb` is, if any.
const TrafficSystem::Car* TrafficSystem::CarOf(const iron::Rigidbody* rb) const {
  if (!rb) return nullptr;
  for (const Car& c : cars_)
    if (c.driver && c.driver->body() == rb) return &c;
  return nullptr;
}

// Held up by something that is not moving traffic: shift the path to pass it on the side that
// needs the smaller shift (from the obstacle's bounds), if that way is clear.
void TrafficSystem::Swerve(Car& car, const glm::vec3& origin, float gap, bool jam) {
  car.blocked = 0;
  if (!hit_.collider) return;
  // Queueing traffic: wait behind it, unless it heads a jam.
  if (!jam && (hit_.gameObject->layer() == carLayer || CarOf(hit_.rigidbody))) return;
  glm::vec3 lo, hi;
  if (!hit_.collider->GetWorldBounds(lo, hi)) lo = hi = hit_.point;
  // The obstacle's extent across the path, from the car's sensing line; a car already off its
  // path (swerving, or pushed aside) shifts it from where it is, not from the lane.
  const glm::vec3 right = RightOf(car.path.Heading());
  const float offset = glm::dot(Flat(origin - car.path.PointAhead(0)), right);
  float near = kInf, far = -kInf;
  for (int corner = 0; corner < 4; ++corner) {
    const glm::vec3 c((corner & 1) ? hi.x : lo.x, origin.y, (corner & 2) ? hi.z : lo.z);
    const float across = glm::dot(c - origin, right);
    near = std::min(near, across);
    far = std::max(far, across);
  }
  constexpr float kMargin = 0.7f;  // [m] between the car's side and the obstacle
  const float passLeft = std::min(near - carHalfWidth - kMargin, 0.0f);   // < 0
  const float passRight = std::max(far + carHalfWidth + kMargin, 0.0f);   // > 0
  float options[2] = {passLeft, passRight};
  if (std::abs(passRight) < std::abs(passLeft)) std::swap(options[0], options[1]);
  const float ahead = std::max(gap, 0.0f) + noseLength + 4.0f;
  // Still held up after looking twice, and far enough from the next junction to be back in lane
  // before it: it may overtake in the lane of the oncoming cars (they wait for it).
  const bool overtake = car.failedSwerves >= 2 && !car.path.inJunction() &&
                        car.path.DistanceToJunction() > ahead + swerveLength;
  const float left = overtake ? std::max(overtakeLeft, swerveLeft) : swerveLeft;
  for (const float shift : options) {
    if (std::abs(shift) < 1e-3f) continue;
    // Room to the side, then a clear run past the obstacle from there, along the path (the way
    // toward the pursuit point may still be turned toward what it passes).
    if (ObstacleGap(car, right * (shift > 0 ? 1.0f : -1.0f), std::abs(shift), origin, sensorRadius) < kInf) continue;
    if (ObstacleGap(car, car.path.Heading(), ahead, origin + right * shift, sensorRadius) < kInf) continue;
    const float total = offset + shift;
    if (total < -left || total > swerveRight) continue;
    car.shiftTarget = total;
    car.shiftLeft = std::max(gap, 0.0f) + swerveLength;
    car.failedSwerves = 0;
    ++swerves;
    return;
  }
  ++car.failedSwerves;
}

void TrafficSystem::DriveCar(Car& car, float dt) {
  CarDriver* d = car.driver.get();
  if (!d || !d->ready() || !d->gameObject().activeInHierarchy()) return;
  const iron::Transform& t = d->transform();
  const glm::vec3 pos = t.position();
  const float moved = glm::length(Flat(pos - car.last));
  car.last = pos;
  distanceDriven += moved;

  // 1. follow
  if (!car.path.Advance(graph_, pos, rng_)) {
    float along = 0;
    const int lane = graph_.NearestLane(pos, t.forward(), &along);
    ReleaseJunction(car);
    car.path.Start(graph_, lane, along, rng_);
    car.shift = car.shiftTarget = car.shiftLeft = 0;
    ++relocations;
  }
  if (car.holding >= 0 && !car.path.inJunction() && car.path.junction() != car.holding) ReleaseJunction(car);
  const float speed = d->speed;
  const glm::vec3 heading = car.path.Heading();
  // Out to the side at once (the pursuit makes it a smooth swerve), back into the lane gently.
  if (std::abs(car.shiftTarget) > std::abs(car.shift))
    car.shift = car.shiftTarget;
  else
    car.shift += std::clamp(car.shiftTarget - car.shift, -kShiftBack * dt, kShiftBack * dt);
  if (car.shiftLeft > 0 && speed > 0 && (car.shiftLeft -= moved) <= 0) car.shiftTarget = 0;
  const glm::vec3 target =
      car.path.PointAhead(lookAhead + lookAheadPerSpeed * std::max(speed, 0.0f)) + RightOf(heading) * car.shift;

  // 2. sense
  const glm::vec3 origin = pos + FlatUnit(t.forward(), heading) * SensorStart() + glm::vec3(0, sensorHeight, 0);
  const glm::vec3 toward = FlatUnit(target - origin, heading);
  const float v = std::max(speed, 0.0f);
  const float reach = noseLength + obstacleGap + v * timeGap + v * v / (2.0f * comfortDecel) + 3.0f;
  const float gap = ObstacleGap(car, toward, reach, origin, sensorRadius);

  // 3. plan
  float want = car.path.SpeedLimit(car.cruise, lateralAccel, comfortDecel);
  const Car* front = gap < kInf ? CarOf(hit_.rigidbody) : nullptr;
  const bool traffic = gap < kInf && hit_.gameObject && (hit_.gameObject->layer() == carLayer || front);
  // A car ahead that has stood this long before something that is not traffic heads a jam: the
  // cars behind it go round it (or back off, or take another way) as they would round a wreck.
  const bool jam = front && front != &car && front->standing > jamDelay;
  const bool queueing = gap < kInf && hit_.gameObject && hit_.gameObject->layer() == carLayer && !jam;
  const float keep = queueing ? minGap : obstacleGap;
  if (gap < kInf) {
    const float room = std::max(gap - keep, 0.0f);
    want = std::min({want, std::sqrt(2.0f * comfortDecel * room), room / std::max(timeGap, 0.1f)});
  }
  want = std::min(want, JunctionLimit(car, speed));
  if (car.shiftLeft > 0 || std::abs(car.shift) > 0.3f) want = std::min(want, swerveSpeed);

  // 4. swerve
  const bool heldUp = gap < keep + 3.0f && std::abs(speed) < 1.0f;
  car.blocked = heldUp ? car.blocked + dt : 0.0f;
  if (speed > 1.0f) car.failedSwerves = 0;
  if (speed > 1.0f && car.shiftLeft <= 0) car.obstacleBackOffs = 0;
  car.heldUp = heldUp ? car.heldUp + dt : 0.0f;
  if (heldUp && !traffic)
    car.standing += dt;
  else if (speed > 1.0f || gap == kInf)
    car.standing = 0;
  if (car.heldUp > rerouteDelay) {
    car.heldUp = 0;
    if ((!front || jam) && car.path.Reroute(graph_, rng_)) ++reroutes;
  }
  if (car.blocked > swerveDelay) {
    ObstacleGap(car, toward, reach, origin, sensorRadius);  // hit_ of the sensing cast again
    const glm::vec3 met = hit_.point;
    Swerve(car, origin, gap, jam);
    // Nose to nose with what it must go round (a soldier stepped out in front of it, the head of a
    // jam): no car turns aside from there, so it backs off first, keeping the way round it chose.
    if (gap < obstacleGap - 1.0f && (!traffic || jam) && car.backing <= 0 && RoomBehind(car)) {
      car.backing = kObstacleBackOff * backOffTime;
      car.backFrom = met;
      car.backFromSet = true;
      ++backOffs;
      // Backed off twice and still not past it (it stands on the turn): another way across.
      if (++car.obstacleBackOffs >= 2) {
        car.obstacleBackOffs = 0;
        car.shiftTarget = car.shiftLeft = 0;
        if (car.path.Reroute(graph_, rng_)) ++reroutes;
      }
    }
  }

  // 5. drive
  const float steerDeg = LaneFollower::PursuitSteer(pos, t.rotation(), target, wheelbase);
  const float steer = std::clamp(steerDeg / std::max(d->SteerLimit(speed), 1.0f), -1.0f, 1.0f);
  // Pushing against something its sensor cannot see (a soldier pressed against its flank): back
  // off a little, wheels turned the other way, and try again.
  car.pushing = want > 1.0f && std::abs(speed) < kStillSpeed ? car.pushing + dt : 0.0f;
  if (car.pushing > backOffDelay) {
    car.pushing = 0;
    car.backing = backOffTime;
    car.backFromSet = false;
    ++backOffs;
  }
  // Backing off ends early with the room a stopped car keeps to what it backs from, or with
  // something close behind it or the kerb.
  if (car.backing > 0 &&
      ((car.backFromSet && glm::length(Flat(car.backFrom - origin)) + sensorRadius - (noseLength - SensorStart()) >=
                               obstacleGap) ||
       !RoomBehind(car)))
    car.backing = 0;
  if (car.backing > 0) {
    car.backing -= dt;
    // The foot brake at a standstill drives backward. From an obstacle it backs straight and
    // slowly, along the way it came: wheels turned in a crossing would swing its tail off the road.
    if (car.backFromSet)
      d->Move(0, 0, -kObstacleReverse, 0);
    else
      d->Move(-steer, 0, -1, 0);
    return;
  }
  const bool slow = speed < d->standstillSpeed;
  if (want < 0.3f && slow)
    d->Move(steer, 0, 0, 1);  // hold still on the hand brake: the foot brake would reverse
  else if (speed < want)
    d->Move(steer, std::clamp((want - speed) * throttleGain, 0.0f, 1.0f), 0, 0);
  else if (speed > want + 0.3f)
    d->Move(steer, 0, slow ? 0.0f : -std::clamp((speed - want) * brakeGain, 0.0f, 1.0f), slow ? 1.0f : 0.0f);
  else
    d->Move(steer, 0, 0, 0);
}

// ---- far cars: gliding along their lanes -----------------------------------------------------
//
// A civilian car far from the player and out of sight needs no wheels: it glides, its body
// kinematic and its wheels out of the physics step, along its path at the speed the bends, the
// junction ahead and the car ahead on its lanes allow. It is back on its wheels before it comes
// near the player or into sight, when its sensor (every few steps) meets something that is not
// traffic, or when it loses its path.

// Cars by the lane they are on (or came from, in a turn): a linked list through Car::nextOnLane.
void TrafficSystem::BucketLanes() {
  if (laneHead_.size() != graph_.lanes().size())
    laneHead_.assign(graph_.lanes().size(), -1);
  else
    std::fill(laneHead_.begin(), laneHead_.end(), -1);
  for (int i = 0; i < static_cast<int>(cars_.size()); ++i) {
    Car& c = cars_[i];
    c.nextOnLane = -1;
    const int lane = c.path.lane();
    if (!c.driver || lane < 0 || lane >= static_cast<int>(laneHead_.size())) continue;
    c.nextOnLane = laneHead_[lane];
    laneHead_[lane] = i;
  }
}

// [m] from the car's nose to the tail of the nearest car ahead on its lane or the lane after the
// junction; infinity if none. `wheelsNear` (optional) tells whether a car on wheels is within
// glideNeighbour of it on those lanes, ahead or behind.
float TrafficSystem::LaneGap(const Car& car, int self, bool* wheelsNear) const {
  const glm::vec3 pos = car.driver->transform().position();
  const glm::vec3 heading = car.path.Heading();
  const int lanes[2] = {car.path.lane(), car.path.nextLane()};
  float gap = kInf;
  for (int k = 0; k < 2; ++k) {
    const int lane = lanes[k];
    if (lane < 0 || lane >= static_cast<int>(laneHead_.size()) || (k == 1 && lane == lanes[0])) continue;
    for (int j = laneHead_[lane]; j >= 0; j = cars_[j].nextOnLane) {
      if (j == self || !cars_[j].driver) continue;
      const glm::vec3 to = Flat(cars_[j].driver->transform().position() - pos);
      const float distance = glm::length(to);
      if (wheelsNear && !cars_[j].gliding && distance < glideNeighbour) *wheelsNear = true;
      if (glm::dot(to, heading) <= 0.5f * distance) continue;  // behind, or well off to the side
      gap = std::min(gap, distance - 2.0f * carHalfLength);
    }
  }
  return gap;
}

bool TrafficSystem::MayGlide(const Car& car, int self, const glm::vec3& playerPos) const {
  const CarDriver* d = car.driver.get();
  if (car.adopted || car.gliding || car.glideRest > 0 || !d || !d->ready() || !d->body() || !d->grounded ||
      !d->gameObject().activeInHierarchy() || !car.path.started())
    return false;
  if (car.shift != 0 || car.shiftTarget != 0 || car.shiftLeft > 0 || car.backing > 0) return false;
  if (std::abs(car.path.lateralError()) > 0.5f || d->transform().up().y < 0.95f) return false;
  const glm::vec3 pos = d->transform().position();
  if (glm::length(Flat(pos - playerPos)) < std::max(glideDistance, wakeDistance)) return false;
  bool wheelsNear = false;
  LaneGap(car, self, &wheelsNear);
  return !wheelsNear && !InSight(pos);
}

void TrafficSystem::StartGlide(Car& car) {
  CarDriver* d = car.driver.get();
  car.gliding = true;
  car.glideSpeed = std::max(d->speed, 0.0f);
  car.glideHeight = d->transform().position().y - car.path.PointAhead(0).y;
  d->Move(0, 0, 0, 1);
  d->body()->SetKinematic(true);
  ++glides;
}

void TrafficSystem::StopGlide(Car& car) {
  if (!car.gliding) return;
  car.gliding = false;
  car.blocked = car.heldUp = car.pushing = 0;
  CarDriver* d = car.driver.get();
  if (!d || !d->body()) return;
  d->body()->SetKinematic(false);
  d->body()->SetVelocity(FlatUnit(d->transform().forward(), car.path.Heading()) * car.glideSpeed);
}

void TrafficSystem::Glide(Car& car, int index, float dt) {
  CarDriver* d = car.driver.get();
  if (!d || !d->ready() || !d->gameObject().activeInHierarchy()) return;
  iron::Transform& t = d->transform();
  const glm::vec3 pos = t.position();
  const bool looking = (step_ + index) % std::clamp(glideLookSteps, 1, 60) == 0;
  if (glm::length(Flat(pos - PlayerPosition())) < wakeDistance || (looking && InSight(pos)) ||
      !car.path.Advance(graph_, pos, rng_)) {
    StopGlide(car);  // on its wheels from the next step
    return;
  }
  if (car.holding >= 0 && !car.path.inJunction() && car.path.junction() != car.holding) ReleaseJunction(car);
  const float v = car.glideSpeed;
  float want = car.path.SpeedLimit(car.cruise, lateralAccel, comfortDecel);
  // A car on wheels close by could touch it: both on wheels then, as physics decides.
  bool wheelsNear = false;
  float gap = LaneGap(car, index, &wheelsNear);
  if (wheelsNear) {
    StopGlide(car);
    return;
  }
  if (looking) {
    const glm::vec3 heading = car.path.Heading();
    const glm::vec3 origin = pos + heading * SensorStart() + glm::vec3(0, sensorHeight, 0);
    const float steps = static_cast<float>(std::clamp(glideLookSteps, 1, 60));
    const float reach = noseLength + obstacleGap + v * (timeGap + steps * dt) + v * v / (2.0f * comfortDecel) + 3.0f;
    const float seen = ObstacleGap(car, heading, reach, origin, sensorRadius);
    // The town itself (a building beyond a bend) never stands on the path; something that moves
    // and is not traffic (a soldier, a wreck) is left to the wheels and the swerve.
    const bool traffic = seen < kInf && hit_.gameObject && (hit_.gameObject->layer() == carLayer || CarOf(hit_.rigidbody));
    if (seen < kInf && !traffic && hit_.rigidbody) {
      StopGlide(car);
      car.glideRest = glideRestTime;
      return;
    }
    if (traffic) gap = std::min(gap, seen);
  }
  if (gap < kInf) {
    const float room = std::max(gap - minGap, 0.0f);
    want = std::min({want, std::sqrt(2.0f * comfortDecel * room), room / std::max(timeGap, 0.1f)});
  }
  want = std::min(want, JunctionLimit(car, v));
  // No sharper changes of speed than wheels could make: the car behind may be on wheels.
  car.glideSpeed = std::clamp(want, std::max(v - glideDecel * dt, 0.0f), v + glideAccel * dt);
  const float step = car.glideSpeed * dt;
  const glm::vec3 p = car.path.PointAhead(step);
  const glm::vec3 forward = FlatUnit(car.path.PointAhead(step + 1.0f) - p, car.path.Heading());
  t.SetPositionAndRotation(p + glm::vec3(0, car.glideHeight, 0), iron::LookRotation(forward));
  car.last = t.position();
  distanceDriven += step;
}

// ---- recycling and the watch ----------------------------------------------------------------

void TrafficSystem::Recycle() {
  if (cars_.empty()) return;
  recycleCursor_ = (recycleCursor_ + 1) % static_cast<int>(cars_.size());
  Car& car = cars_[recycleCursor_];
  CarDriver* d = car.driver.get();
  if (car.adopted || !d) return;
  const glm::vec3 p = d->transform().position();
  const bool far = glm::length(Flat(p - PlayerPosition())) > recycleDistance;
  const bool stuck = car.stuck > stuckRecycleTime;
  if (!far && !stuck) return;
  if (InSight(p) || !PlaceOnLane(car, false)) return;
  if (far)
    ++recycles;
  else
    ++stuckRecycles;
}

void TrafficSystem::Watch(float dt) {
  const glm::vec2 half(carHalfWidth, carHalfLength);
  for (size_t i = 0; i < cars_.size(); ++i) {
    Car& car = cars_[i];
    CarDriver* d = car.driver.get();
    if (!d || !d->ready() || !d->gameObject().activeInHierarchy()) continue;
    const float speed = car.gliding ? car.glideSpeed : d->speed;
    car.stuck = std::abs(speed) < kStillSpeed ? car.stuck + dt : 0.0f;
    longestStuck = std::max(longestStuck, car.stuck);
    const int road = car.path.lane() >= 0 ? graph_.lanes()[car.path.lane()].road : -1;
    bool off = false;
    glm::vec3 wp;
    glm::quat wq;
    for (int w = 0; w < CarDriver::kWheelCount && !off; ++w)
      if (d->wheel(w)->GetWorldPose(wp, wq)) off = !graph_.OnRoad(wp, 0.0f, road);
    if (off && !car.offRoad) ++offRoadEvents;
    if (off) offRoadSeconds += dt;
    car.offRoad = off;
    // Footprints of the cars after this one.
    const glm::vec3 pa = d->transform().position(), fa = FlatUnit(d->transform().forward(), {0, 0, 1});
    for (size_t j = i + 1; j < cars_.size(); ++j) {
      CarDriver* e = cars_[j].driver.get();
      if (!e || !e->gameObject().activeInHierarchy()) continue;
      const glm::vec3 pb = e->transform().position();
      const glm::vec3 gap = Flat(pb - pa);
      if (glm::dot(gap, gap) > 4.0f * (half.x * half.x + half.y * half.y)) continue;
      if (Overlap(pa, fa, pb, FlatUnit(e->transform().forward(), {0, 0, 1}), half, overlapTolerance)) ++overlapEvents;
    }
  }
}

}  // namespace vehicles
