/*
 * Turns the parameters and a seed into a city plan, then answers position queries on it.
 * MakeCityLayout lays the road lines first, picks the open squares next, and then places each
 * block from the roads and cuts lots on those that are not squares. One generator feeds every
 * random choice, so adding or reordering a draw changes what is planned after it.
 */
#include "game/city/city_layout.h"

#include <algorithm>
#include <cmath>

namespace Robot {

CityLayout MakeCityLayout(const CityParams& in) {
  CityLayout c;
  CityParams p = in;
  p.blocksX = std::clamp(p.blocksX, 1, 32);
  p.blocksZ = std::clamp(p.blocksZ, 1, 32);
  c.params = p;
  CityRandom rng(p.seed);
  const float pitch = p.blockSize + p.roadWidth;
  const float width = p.blocksX * pitch + p.roadWidth;
  const float depth = p.blocksZ * pitch + p.roadWidth;
  c.extentMin = {-width / 2, -depth / 2};
  c.extentMax = {width / 2, depth / 2};
  // One more road than blocks, so every block has a road on both sides. With the defaults the
  // pitch is 50 and the width 412, which puts the centre lines at -200, -150 and so on up to 200.
  for (int i = 0; i <= p.blocksX; ++i) c.roadsX.push_back(c.extentMin.x + p.roadWidth / 2 + i * pitch);
  for (int j = 0; j <= p.blocksZ; ++j) c.roadsZ.push_back(c.extentMin.y + p.roadWidth / 2 + j * pitch);

  // Squares: spread over the grid, never two side by side, never the centre block (the first
  // level starts near it and wants streets around it).
  std::vector<bool> square(p.blocksX * p.blocksZ, false);
  // The cap on tries ends the search when no block qualifies: a 1 by 1 grid has only its centre
  // block and gets no square.
  for (int s = 0, tries = 0; s < p.squares && tries < 200; ++tries) {
    const int bx = rng.Range(0, p.blocksX), bz = rng.Range(0, p.blocksZ);
    bool clear = !(bx == p.blocksX / 2 && bz == p.blocksZ / 2);
    for (int dx = -1; dx <= 1 && clear; ++dx)
      for (int dz = -1; dz <= 1 && clear; ++dz) {
        const int x = bx + dx, z = bz + dz;
        if (x >= 0 && z >= 0 && x < p.blocksX && z < p.blocksZ && square[z * p.blocksX + x]) clear = false;
      }
    if (!clear) continue;
    square[bz * p.blocksX + bx] = true;
    ++s;
  }

  for (int bz = 0; bz < p.blocksZ; ++bz)
    for (int bx = 0; bx < p.blocksX; ++bx) {
      Block b;
      b.min = {c.roadsX[bx] + p.roadWidth / 2, c.roadsZ[bz] + p.roadWidth / 2};
      b.max = b.min + glm::vec2(p.blockSize);
      b.square = square[bz * p.blocksX + bx];
      c.blocks.push_back(b);
      if (b.square) continue;
      // Lots: the block inside its sidewalk, cut in 2 or 3 along each side.
      const glm::vec2 lotMin = b.min + glm::vec2(p.sidewalk), lotMax = b.max - glm::vec2(p.sidewalk);
      const int nx = rng.Range(2, 4), nz = rng.Range(2, 4);
      const glm::vec2 lot = (lotMax - lotMin) / glm::vec2(nx, nz);
      // Taller towers near the middle of the city, like a downtown.
      const glm::vec2 mid = (b.min + b.max) * 0.5f;
      const float centrality = 1.0f - std::min(1.0f, glm::length(mid) / (0.5f * std::max(width, depth)));
      for (int iz = 0; iz < nz; ++iz)
        for (int ix = 0; ix < nx; ++ix) {
          const float gap = 1.2f;
          const glm::vec2 a = lotMin + lot * glm::vec2(ix, iz) + glm::vec2(gap * 0.5f);
          const glm::vec2 s = lot - glm::vec2(gap);
          // At centrality 1 the exponent is 0.6 and the factor 1, so the defaults allow heights up
          // to 64. At centrality 0 they are 1.6 and 0.45, which favours low values and tops out at
          // 8 + 56 * 0.45 = 33.2.
          const float h = p.minHeight + (p.maxHeight - p.minHeight) *
                                            std::pow(rng.Value(), 1.6f - centrality) * (0.45f + 0.55f * centrality);
          c.buildings.push_back({glm::vec3(a.x + s.x / 2, 0, a.y + s.y / 2), glm::vec3(s.x, std::max(h, p.minHeight), s.y),
                                 rng.Range(0, 6)});
        }
    }
  return c;
}

// Indices beyond the grid land on the outermost road, so LevelLayout can add a random offset
// without checking it.
glm::vec3 CityLayout::Intersection(int i, int j) const {
  i = std::clamp(i, 0, static_cast<int>(roadsX.size()) - 1);
  j = std::clamp(j, 0, static_cast<int>(roadsZ.size()) - 1);
  return {roadsX[i], 0, roadsZ[j]};
}

glm::vec3 CityLayout::RoadPoint(float u, float v, int* roadIndex, bool* alongX) const {
  // Half of the picks go along X roads, half along Z roads.
  const bool ax = u < 0.5f;
  const float t = ax ? u * 2 : (u - 0.5f) * 2;
  if (ax) {
    // With 9 roads, u = 0.3 gives t = 0.6 and picks row 5 (5.4 cut down). The min holds the index
    // to the last road should the product reach the count.
    const int j = std::min(static_cast<int>(t * roadsZ.size()), static_cast<int>(roadsZ.size()) - 1);
    if (roadIndex) *roadIndex = j;
    if (alongX) *alongX = true;
    return {extentMin.x + params.roadWidth + v * (extentMax.x - extentMin.x - 2 * params.roadWidth), 0, roadsZ[j]};
  }
  const int i = std::min(static_cast<int>(t * roadsX.size()), static_cast<int>(roadsX.size()) - 1);
  if (roadIndex) *roadIndex = i;
  if (alongX) *alongX = false;
  return {roadsX[i], 0, extentMin.y + params.roadWidth + v * (extentMax.y - extentMin.y - 2 * params.roadWidth)};
}

// The block test is strict, so a point exactly on a block's edge counts as road. Points outside
// the city do not.
bool CityLayout::OnRoad(float x, float z) const {
  for (const Block& b : blocks)
    if (x > b.min.x && x < b.max.x && z > b.min.y && z < b.max.y) return false;
  return x >= extentMin.x && x <= extentMax.x && z >= extentMin.y && z <= extentMax.y;
}

}  // namespace Robot
