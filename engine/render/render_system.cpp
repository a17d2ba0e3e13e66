// engine/render/render_system.cpp — the stages of a frame: gather the renderers, cull and group
// them, the sun's shadow map, the camera passes; and the RenderSystem the program adds.
#include "engine/render/render_system.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/render/debug_lines.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particles.h"
#include "engine/render/render_internal.h"
#include "engine/render/screenshot.h"
#include "engine/render/shaders.h"
#include "engine/render/window.h"

namespace iron {

using namespace gfx;

namespace {
// The renderer made last with a window open, or null. It is a plain pointer that owns nothing; the
// destructor clears it.
RenderSystem* g_active = nullptr;
}  // namespace


// Stage: gather every live renderer and cube particle with its world matrix and box.
void RenderSystem::Impl::Gather() {
  // Everything later in the frame works on this list by index, so it must be complete before the
  // first BuildGroups.
  items.clear();
  floorY = 0;
  for (MeshRenderer* r : MeshRenderer::All()) {
    const std::shared_ptr<const Mesh>& mesh = r->mesh();
    if (!mesh || mesh->indices.empty()) continue;
    const glm::mat4 m = r->drawMatrix();
    const Color& c = r->color;
    const uint32_t version = r->transform().version();
    // A renderer counts as still once its transform version has stayed the same for kStillFrames
    // frames in a row; any change starts the count again. This decides which of the two shadow
    // maps it is drawn into.
    if (version != r->seenVersion_) {
      r->seenVersion_ = version;
      r->stillFrames_ = 0;
    } else if (r->stillFrames_ < kStillFrames) {
      ++r->stillFrames_;
    }
    // Changes whenever the renderer, its transform or its mesh does. ShadowPass adds these stamps
    // up to learn whether the kept map of still casters is out of date.
    const uint64_t stamp = Mix(Mix(Mix(reinterpret_cast<uintptr_t>(r), version), mesh->id()),
                               mesh->version());
    // A negative determinant means the matrix mirrors the mesh, which reverses its triangles'
    // winding; DrawGroups flips the front face for such items. The layer is masked to 0..31 so
    // that the shift stays defined.
    items.push_back(Item{mesh.get(),
                         Upload(mesh),
                         r->sharedMaterial(),
                         m,
                         {c.r, c.g, c.b, c.a},
                         mesh->bounds().Transformed(m),
                         1u << (r->gameObject().layer() & 31),
                         r->castShadows,
                         glm::determinant(glm::mat3(m)) < 0.0f,
                         r->stillFrames_ >= kStillFrames,
                         stamp});
  }
  // Taken before the particles are added, so they do not lower it. Starting from 0, the floor is 0
  // or below; ShadowPass uses it to judge where moving shadows land.
  for (const Item& it : items) floorY = std::min(floorY, it.bounds.min.y);
  GpuMesh* cube = Upload(particleCube);
  for (ParticleSystem* s : ParticleSystem::All()) {
    if (s->renderMode != ParticleRender::Cube || s->particles().empty()) continue;
    // World-space particles already hold world positions; the others are placed through their
    // system's transform and follow it.
    const glm::mat4 space = s->worldSpace ? glm::mat4(1.0f) : s->transform().localToWorld();
    const uint32_t layer = 1u << (s->gameObject().layer() & 31);
    for (const Particle& p : s->particles()) {
      const float size = s->SizeOf(p);
      glm::mat4 m = glm::translate(space, p.position);
      m = glm::rotate(m, glm::radians(p.spin), p.axis);
      m = glm::scale(m, glm::vec3(size));
      // The box reaches `size` from the centre along each axis and ignores the spin. A unit cube's
      // corner lies 0.87 of `size` away at any spin, so the box need not be worked out again per
      // angle.
      Bounds b{glm::vec3(m[3]) - glm::vec3(size), glm::vec3(m[3]) + glm::vec3(size)};
      // Cube particles cast no shadow and do not count as still, so their zero stamp does not
      // enter the sum in ShadowPass.
      items.push_back(Item{particleCube.get(), cube, particleMaterial, m, s->ColorOf(p), b, layer,
                           false, false, false, 0});
    }
  }
}

// Stage: cull and group. Camera passes group by (transparent, material, mesh, mirrored); the
// shadow pass by mesh alone. Fills `groups` and the instance buffer.
void RenderSystem::Impl::BuildGroups(const Frustum& frustum, uint32_t layerMask, PassKind pass,
                                     const glm::vec3& eye, float pixelsPerRadian) {
  // visible, groups, instances and the instance buffer are shared by all passes and overwritten
  // here, so a pass has to draw its groups before the next call.
  const bool shadowPass = pass != PassKind::Camera;
  visible.clear();
  // The smallest angle worth drawing, in radians. Zero turns the size test off, which is what
  // DrawCamera asks for with an orthographic camera, where distance does not shrink things.
  const float minAngle = pixelsPerRadian > 0.0f ? kSmallFeaturePixels / pixelsPerRadian : 0.0f;
  for (uint32_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    if (!(it.layerBit & layerMask)) continue;
    if (shadowPass && (!it.castShadows || it.material->transparent)) continue;
    if ((pass == PassKind::ShadowStill && !it.still) || (pass == PassKind::ShadowMoving && it.still))
      continue;
    // CastsIntoView reads shadowReceivers, which ShadowPass must set before it asks for the moving
    // casters. The still map skips this test because it is kept while the view turns.
    bool keep = frustum.Intersects(it.bounds) &&
                (pass != PassKind::ShadowMoving || CastsIntoView(it.bounds, shadowReceivers));
    if (keep && minAngle > 0.0f) {
      // Sub-pixel at this distance: a distant robot's finger, a far lamp's bulb.
      const float radius = glm::length(it.bounds.extents());
      // An eye inside the bounding sphere always keeps the item. Otherwise the radius must exceed
      // distance * minAngle: with 0.001, a bulb of radius 0.04 disappears from 40 units on.
      const float distance = glm::distance(it.bounds.center(), eye);
      keep = distance <= radius || radius > distance * minAngle;
    }
    if (!keep) {
      // Counts camera culling only; items left out by the layer mask were skipped earlier and are
      // not counted.
      if (!shadowPass) ++stats.culled;
      continue;
    }
    visible.push_back(i);
  }
  // Opaque: by (material, mesh, mirrored) for batching, near to far inside a batch, and batches by
  // their nearest member, so that the depth test throws away hidden pixels before shading them
  // (that is most of llvmpipe's frame). Transparent: far to near, so that blending reads right.
  distances.resize(items.size());
  // Indexed by item, not by place in `visible`, so the values stay right while `visible` is
  // sorted. Entries of items that are not visible may be left from an earlier pass.
  for (uint32_t idx : visible) distances[idx] = glm::distance(items[idx].bounds.center(), eye);
  // Shadow passes ignore material and winding, since depth needs no material and culling is off
  // there, so a mesh in five materials is still one batch.
  auto sameBatch = [&](const Item& x, const Item& y) {
    return x.gpu == y.gpu && (shadowPass || (x.material == y.material && x.mirrored == y.mirrored));
  };
  std::sort(visible.begin(), visible.end(), [&](uint32_t a, uint32_t b) {
    const Item &x = items[a], &y = items[b];
    const bool tx = !shadowPass && x.material->transparent,
               ty = !shadowPass && y.material->transparent;
    // When just one of the two is transparent, the opaque one goes first.
    if (tx != ty) return ty;
    if (tx) return distances[a] > distances[b];
    if (!sameBatch(x, y))
      return std::make_tuple(shadowPass ? nullptr : x.material, x.mesh->id(), x.mirrored) <
             std::make_tuple(shadowPass ? nullptr : y.material, y.mesh->id(), y.mirrored);
    return distances[a] < distances[b];
  });
  groups.clear();
  instances.clear();
  for (uint32_t v = 0; v < visible.size(); ++v) {
    const uint32_t idx = visible[v];
    const Item& it = items[idx];
    // After the sort a batch is one unbroken run, so comparing with the group's first member is
    // enough, and that member is its nearest. Each transparent item gets a group of its own, as
    // merging would break the far-to-near order.
    if (groups.empty() || !sameBatch(items[visible[groups.back().firstVisible]], it) ||
        (!shadowPass && it.material->transparent))
      groups.push_back(Group{it.gpu, it.material, it.mirrored, uint32_t(instances.size()), 0, 0, v,
                             distances[idx]});
    Group& g = groups.back();
    ++g.count;
    // Three visible crates of 36 indices each end up as one group with count 3 and 36 triangles,
    // drawn in a single call.
    g.triangles += it.gpu->indexCount / 3;
    // Appended in the same order as `visible`, so a group's instances are the `count` entries from
    // its `first`. Sorting the groups later does not touch them.
    instances.push_back(Instance{it.model, it.color});
  }
  // Transparent groups compare equal to each other, so only a stable sort keeps them far to near.
  // Opaque groups are put in order of their nearest member.
  if (!shadowPass)
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
      if (a.material->transparent != b.material->transparent) return b.material->transparent;
      return !a.material->transparent && a.nearest < b.nearest;
    });
  // Fresh storage on each pass lets the driver keep the old contents for draws still waiting on
  // them, rather than stall the upload.
  glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instances.size() * sizeof(Instance)), instances.data(),
               GL_STREAM_DRAW);
}

// Stage: the sun's depth map, fitted around the part of `cam`'s view within shadowDistance. The
// casters that stand still are kept in a map of their own, drawn again only when one of them
// changes or the map's place moves; the moving ones are drawn over a copy of it each frame (and
// nothing is drawn at all while nothing moves).
void RenderSystem::Impl::ShadowPass(const Light& sun, const Camera& cam, glm::ivec2 screen) {
  // Fills two separate depth maps, which DrawCamera binds on units 3 and 4, along with the matrix,
  // texel sizes and fade range that SetLitFrame hands to the shaders. BindSceneTarget must have
  // run first, as frameFbo is restored at the end.
  const int size = std::clamp(int(sun.shadowResolution), 256, 4096);
  EnsureShadowTargets(size);
  // The slice of the view that gets shadows, as a sphere (its size does not change as the
  // camera turns, so the map does not swim).
  const float nearZ = std::max(0.01f, cam.nearClipPlane);
  // Shadows end at the nearer of the far plane and shadowDistance, but the slice is kept at least
  // 1 unit deep so that the projection stays valid.
  const float farZ = std::max(nearZ + 1.0f, std::min(cam.farClipPlane, sun.shadowDistance));
  const float aspect = cam.Aspect(screen);
  glm::mat4 sliceProj;
  if (cam.orthographic) {
    const float h = cam.orthographicSize;
    sliceProj = glm::ortho(-h * aspect, h * aspect, -h, h, nearZ, farZ);
  } else {
    sliceProj = glm::perspective(glm::radians(cam.fieldOfView), aspect, nearZ, farZ);
  }
  const glm::mat4 invSlice = glm::inverse(sliceProj * cam.ViewMatrix());
  std::array<glm::vec3, 8> corners;
  glm::vec3 centre(0.0f);
  // The three low bits of i pick the sign on each axis: i = 5 is (1, -1, 1). Undoing a perspective
  // projection needs the division by w.
  for (int i = 0; i < 8; ++i) {
    glm::vec4 p = invSlice * glm::vec4((i & 1) ? 1 : -1, (i & 2) ? 1 : -1, (i & 4) ? 1 : -1, 1);
    corners[size_t(i)] = glm::vec3(p) / p.w;
    centre += corners[size_t(i)];
  }
  centre /= 8.0f;
  float radius = 0.0f;
  for (const auto& c : corners) radius = std::max(radius, glm::distance(c, centre));
  // Rounded up to a whole unit so that tiny float differences between frames do not change the
  // map's size: 41.3 and 41.4 both give 42.
  radius = std::ceil(radius);
  // The map's centre moves in coarse steps, so that it stays put (and the still casters need not
  // be drawn again) while the camera moves inside a step; the map is that much larger.
  const float snap = std::max(1.0f, std::floor(radius * kShadowSnapFraction));
  radius += std::ceil(snap * 0.75f);
  const glm::vec3 dir = glm::normalize(sun.direction());
  // lookAt breaks down when the up vector is parallel to the view direction, so a nearly vertical
  // sun uses the z axis.
  const glm::vec3 up = std::abs(dir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
  // Snap the centre to whole steps (whole shadow texels too) in the light's frame.
  const glm::mat4 lightRot = glm::lookAt(glm::vec3(0.0f), dir, up);
  const float texel = 2.0f * radius / float(size);
  // The step is a whole number of texels, at least one, so a moved map samples still edges at the
  // same places and they do not shimmer. With a texel of 0.1 and a snap of 5.04, the step is 50
  // texels, or 5.0.
  const float step = std::max(texel, std::round(snap / texel) * texel);
  glm::vec3 ls = glm::vec3(lightRot * glm::vec4(centre, 1.0f));
  // floor keeps the steps even across zero: with a step of 5, 12.3 goes to 10 and -0.1 to -5.
  // Depth along the light is snapped as well, otherwise the matrix would change with each small
  // camera move.
  ls.x = std::floor(ls.x / step) * step;
  ls.y = std::floor(ls.y / step) * step;
  ls.z = std::floor(ls.z / step) * step;
  centre = glm::vec3(glm::inverse(lightRot) * glm::vec4(ls, 1.0f));
  // The light's viewpoint is set back beyond the sphere by kShadowCasterReach, so that casters
  // outside the view but towards the sun still enter the map.
  const float back = radius + kShadowCasterReach;
  const glm::mat4 lightView = glm::lookAt(centre - dir * back, centre, up);
  const glm::mat4 lightProj = glm::ortho(-radius, radius, -radius, radius, 0.1f, back + radius);
  const glm::mat4 lightVP = lightProj * lightView;
  // Moves clip space, -1 to 1, into the 0 to 1 range of texture coordinates and depth: -1 becomes
  // 0 and 1 becomes 1.
  const glm::mat4 bias = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f)) *
                         glm::scale(glm::mat4(1.0f), glm::vec3(0.5f));
  shadowMatrix = bias * lightVP;
  shadowTexelWorld = texel;
  // One texel's width as a fraction of the map's depth range, which runs from 0.1 to back +
  // radius.
  shadowDepthTexel = texel / (back + radius - 0.1f);
  shadowFadeEnd = farZ;
  // Fading covers the last fifth: with a shadow distance of 100 it starts at 80.
  shadowFadeStart = farZ * 0.8f;

  const Frustum lightFrustum = Frustum::FromMatrix(lightVP);
  // A sum does not depend on the order in which the renderers are listed. A still caster that
  // appears, leaves, starts to move or changes its mesh alters it; overflow merely wraps.
  uint64_t still = 0;
  for (const Item& it : items)
    if (it.still && it.castShadows && !it.material->transparent && lightFrustum.Intersects(it.bounds))
      still += Mix(it.stamp, 1);
  // The cameras of the last frame leave their scissor box and depth state behind. A scissor would
  // cut the clear short, and with depth writes off the clear would do nothing.
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDisable(GL_CULL_FACE);  // thin and open shapes must shadow from both sides
  glEnable(GL_POLYGON_OFFSET_FILL);
  // Pushes the stored depth slightly away from the light, more on steep slopes, so that a lit
  // surface does not shadow itself.
  glPolygonOffset(1.5f, 2.0f);
  glViewport(0, 0, size, size);
  glDepthMask(GL_TRUE);
  // Exact comparison works because the radius and centre were rounded above: a camera moving
  // inside one step gives the same matrix. Both values are recorded only after the map has been
  // drawn.
  if (lightVP != stillLightVP || still != stillStamp) {
    BuildGroups(lightFrustum, 0xFFFFFFFFu, PassKind::ShadowStill, centre);
    glBindFramebuffer(GL_FRAMEBUFFER, stillFbo);
    glClear(GL_DEPTH_BUFFER_BIT);
    DrawDepth(lightVP, true);
    stillLightVP = lightVP;
    stillStamp = still;
    stats.stillShadowRedrawn = true;
  }
  // The moving casters whose shadow can land in the view, in the part of the map they cover.
  shadowReceivers = ShadowReceivers{Frustum::FromMatrix(sliceProj * cam.ViewMatrix()), dir, floorY,
                                    kShadowCasterReach, texel};
  // This overwrites the groups of the still pass, which have been drawn by now.
  BuildGroups(lightFrustum, 0xFFFFFFFFu, PassKind::ShadowMoving, centre);
  // An empty rectangle, its minimum above its maximum, stands for this frame unless moving casters
  // are drawn.
  movingRect = glm::vec4(1, 1, 0, 0);
  if (!groups.empty()) {
    Bounds covered;
    // shadowMatrix takes each box into the map's 0 to 1 space, so the union is the part of the map
    // the moving casters cover.
    for (uint32_t idx : visible) covered.Encapsulate(items[idx].bounds.Transformed(shadowMatrix));
    const glm::ivec4 px = TexelRect(covered, size, kMovingRectMargin);
    if (px.z > px.x && px.w > px.y) {
      glBindFramebuffer(GL_FRAMEBUFFER, movingFbo);
      // Only the covered rectangle is cleared and drawn; the rest of the moving map holds old
      // depths, so lookups must stay within movingRect. For texels 100 to 300 of 1024, its x range
      // becomes 100.5/1024 to 299.5/1024, or 0.098 to 0.292.
      glEnable(GL_SCISSOR_TEST);
      glScissor(px.x, px.y, px.z - px.x, px.w - px.y);
      glClear(GL_DEPTH_BUFFER_BIT);
      DrawDepth(lightVP, true);
      glDisable(GL_SCISSOR_TEST);
      stats.shadowMovingCasters = int(visible.size());
      // Inset by half a texel, so that no tap reads outside the cleared part.
      movingRect = (glm::vec4(px) + glm::vec4(0.5f, 0.5f, -0.5f, -0.5f)) / float(size);
    }
  }
  // Left on, the offset would also shift the cameras' depths.
  glDisable(GL_POLYGON_OFFSET_FILL);
  glBindFramebuffer(GL_FRAMEBUFFER, frameFbo);
  shadowsOn = true;
}

// Depth only, for every group: the shadow maps and the camera's depth pre-pass.
void RenderSystem::Impl::DrawDepth(const glm::mat4& viewProj, bool shadowStats) {
  // Uses the bound framebuffer, viewport and depth state, and the groups of the latest
  // BuildGroups. shadowStats is false for the camera's pre-pass, which must skip transparent
  // groups so that they do not hide what lies behind them.
  warmup.Claim(WarmStep::Shadow);
  shadow.Use();
  shadow.Set("uLightViewProj", viewProj);
  for (const Group& g : groups) {
    if (!shadowStats && g.material->transparent) continue;
    glBindVertexArray(g.gpu->vao);
    // Has to follow the VAO binding, because the pointers are stored in whichever VAO is bound.
    SetInstanceAttributes(instanceBuffer, g.first);
    glDrawElementsInstanced(GL_TRIANGLES, g.gpu->indexCount, GL_UNSIGNED_INT, nullptr,
                            GLsizei(g.count));
    ++stats.drawCalls;
    if (shadowStats) ++stats.shadowDrawCalls;
  }
}

namespace gfx {
// True if the lit shader would sample no material map. A detail map at strength 0 has no effect
// and does not count. Unlit materials are left to the full program, the only one SetMaterial gives
// uUnlit to.
bool PlainSurface(const Material& m) {
  const TexturePtr detail = m.GetTexture(kDetailAlbedoMap);
  return !m.unlit && !m.GetTexture(kMainTex) && !m.GetTexture(kEmissionMap) &&
         !(detail && m.detailStrength > 0.0f);
}
}  // namespace gfx

// The facade flag matters only for a plain surface; a facade material with a main texture is drawn
// with the full program.
Program& RenderSystem::Impl::LitFor(const Material& m) {
  if (!PlainSurface(m)) return lit;
  return m.facade ? litFacade : litPlain;
}

// The caller must have made p the current program. Culling is set for each material and stays as
// the last one left it.
void RenderSystem::Impl::SetMaterial(Program& p, Material& m) {
  p.Set("uColor", Rgba(m.color));
  p.Set("uEmission", Rgb(m.emissionColor));
  p.Set("uTiling", m.tiling);
  p.Set("uSmoothness", m.smoothness);
  // The plain variants have no material maps, so only the full program gets the extra values and
  // texture bindings.
  if (&p == &lit) {
    p.Set("uDetailTiling", m.detailTiling);
    p.Set("uDetailStrength", m.detailStrength);
    p.Set("uUnlit", m.unlit ? 1.0f : 0.0f);
    const TexturePtr main = m.GetTexture(kMainTex), emission = m.GetTexture(kEmissionMap),
                     detail = m.GetTexture(kDetailAlbedoMap);
    // The unit is selected before TextureFor because a first upload binds the texture to the
    // active unit and would otherwise replace another map.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, TextureFor(main ? main : white));
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, TextureFor(emission ? emission : white));
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, TextureFor(detail ? detail : grey));
  }
  if (m.doubleSided)
    glDisable(GL_CULL_FACE);
  else
    glEnable(GL_CULL_FACE);
}

// Draws either the opaque or the transparent groups in their sorted order. Material and program
// are set only when they differ from the group before, and both start unset, so nothing is assumed
// from an earlier call.
void RenderSystem::Impl::DrawGroups(bool transparent) {
  Material* current = nullptr;
  Program* program = nullptr;
  for (const Group& g : groups) {
    if (g.material->transparent != transparent) continue;
    if (g.material != current) {
      Program& p = LitFor(*g.material);
      if (&p != program) {
        p.Use();
        program = &p;
      }
      // Uniforms live in the program, and a change of program comes only with a change of
      // material, so the values are set again each time the material differs.
      SetMaterial(p, *g.material);
      current = g.material;
    }
    // Clockwise triangles face the viewer here; a mirroring matrix reverses them, and without the
    // flip culling would remove the wrong side.
    glFrontFace(g.mirrored ? GL_CCW : GL_CW);
    glBindVertexArray(g.gpu->vao);
    SetInstanceAttributes(instanceBuffer, g.first);
    glDrawElementsInstanced(GL_TRIANGLES, g.gpu->indexCount, GL_UNSIGNED_INT, nullptr,
                            GLsizei(g.count));
    ++stats.drawCalls;
    stats.instances += int(g.count);
    stats.triangles += g.triangles;
  }
  glFrontFace(GL_CW);
}

// Called for each of the three lit programs, as uniforms are not shared between them and a group
// may use any one.
void RenderSystem::Impl::SetLitFrame(Program& p, const glm::mat4& viewProj, const glm::vec3& eye,
                                     const Light* sun) {
  const SkyParams& sky = SkySettings::current();
  p.Use();
  p.Set("uViewProj", viewProj);
  p.Set("uCameraPos", eye);
  p.Set("uShadowMatrix", shadowMatrix);
  // The offset grows with the texel, so coarser maps get more: a texel of 0.05 units gives 0.075.
  p.Set("uNormalBias", shadowTexelWorld * 1.5f);
  p.Set("uShadowTexel", shadowSize ? 1.0f / float(shadowSize) : 0.0f);
  p.Set("uShadowDepthTexel", shadowDepthTexel);
  // Packs strength, an on/off flag, and the fade's start and end. The end is kept at least 0.01
  // past the start so that the fade has a width.
  p.Set("uShadowInfo",
        glm::vec4(sun ? sun->shadowStrength : 0.0f, shadowsOn ? 1.0f : 0.0f, shadowFadeStart,
                  std::max(shadowFadeEnd, shadowFadeStart + 0.01f)));
  // Points towards the sun, opposite to the way its light travels. With no sun the direction is
  // straight up and the colour black, which adds no light.
  p.Set("uSunDir", sun ? -glm::normalize(sun->direction()) : glm::vec3(0, 1, 0));
  p.Set("uSunColor", sun ? Rgb(sun->color) * sun->intensity : glm::vec3(0.0f));
  p.Set("uAmbientSky", Rgb(sky.ambientSkyColor) * sky.ambientIntensity);
  p.Set("uAmbientGround", Rgb(sky.ambientGroundColor) * sky.ambientIntensity);
  // Fog takes the horizon's colour, so that distant things fade into the sky behind them.
  p.Set("uFogColor", Rgb(sky.skyHorizonColor));
  p.Set("uFog", glm::vec3(sky.fogStart, sky.fogEnd, sky.fog ? 1.0f : 0.0f));
  p.Set("uMovingRect", movingRect);
}

// One camera from clear to particles: opaque groups, then sky and debug lines, then transparent
// groups. Shadows must already be in place, as ShadowPass would overwrite the groups.
void RenderSystem::Impl::DrawCamera(Camera& cam, glm::ivec2 screen, const Light* sun) {
  const glm::ivec4 vp = cam.PixelRect(screen);
  glViewport(vp.x, vp.y, vp.z, vp.w);
  glScissor(vp.x, vp.y, vp.z, vp.w);
  // glClear ignores the viewport but obeys the scissor, so a camera covering part of the screen
  // clears only its own part.
  glEnable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  const SkyParams& sky = SkySettings::current();
  switch (cam.clearFlags) {
    case CameraClear::Skybox:
      glClearColor(sky.skyHorizonColor.r, sky.skyHorizonColor.g, sky.skyHorizonColor.b, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      break;
    case CameraClear::SolidColor:
      glClearColor(cam.backgroundColor.r, cam.backgroundColor.g, cam.backgroundColor.b, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      break;
    // Keeps the colours drawn so far and lets this camera's scene cover them whatever its depth.
    case CameraClear::DepthOnly:
      glClear(GL_DEPTH_BUFFER_BIT);
      break;
    case CameraClear::Nothing:
      break;
  }
  const glm::mat4 view = cam.ViewMatrix();
  const glm::mat4 viewProj = cam.ProjectionMatrix(cam.Aspect(screen)) * view;
  const glm::vec3 eye = cam.transform().position();
  // A view 1080 pixels high with a 60 degree field gives about 1031 pixels per radian. The clamp
  // keeps the angle above zero for the division.
  const float pixelsPerRadian =
      cam.orthographic ? 0.0f
                       : float(vp.w) / glm::radians(std::clamp(cam.fieldOfView, 1.0f, 179.0f));
  BuildGroups(Frustum::FromMatrix(viewProj), cam.cullingMask.bits, PassKind::Camera, eye,
              pixelsPerRadian);

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glFrontFace(GL_CW);
  glCullFace(GL_BACK);
  if (depthPrepass) {
    // Both sides: the colour pass culls by material, and a culled face must not hide anything.
    glDisable(GL_CULL_FACE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    DrawDepth(viewProj, false);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The pre-pass has already stored the nearest depths, so GL_LESS would reject the very
    // surfaces to be shaded. Both programs must compute the same positions for the equal test to
    // pass.
    glDepthFunc(GL_LEQUAL);
  }
  warmup.Claim(WarmStep::Lit);
  warmup.Claim(WarmStep::LitPlain);
  warmup.Claim(WarmStep::LitFacade);
  for (Program* p : {&lit, &litPlain, &litFacade}) SetLitFrame(*p, viewProj, eye, sun);
  // The units must agree with uShadowMap and uMovingShadowMap in SetLitTextureUnits.
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, stillTexture);
  glActiveTexture(GL_TEXTURE4);
  glBindTexture(GL_TEXTURE_2D, movingTexture);
  DrawGroups(false);
  glDepthFunc(GL_LESS);
  // Sky and lines come before the blended groups, which need the finished background beneath them.
  if (cam.clearFlags == CameraClear::Skybox) DrawSky(viewProj, eye, sun);
  DrawDebugLines(viewProj);
  if (std::any_of(groups.begin(), groups.end(),
                  [](const Group& g) { return g.material->transparent; })) {
    warmup.Claim(WarmStep::LitBlended);
    warmup.Claim(WarmStep::LitPlainBlended);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Transparent surfaces are still hidden by nearer opaque ones, but do not write depth, so one
    // cannot cut out another.
    glDepthMask(GL_FALSE);
    DrawGroups(true);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  DrawParticles(viewProj, cam);
  ++stats.cameras;
}

// ---- RenderSystem ------------------------------------------------------------------------------

RenderSystem::RenderSystem() : impl_(std::make_unique<Impl>()) {
  // Without a window there is no GL context, so `initialized` stays false and the destructor knows
  // there is nothing to free.
  if (!Window::IsOpen()) {
    Log::Error("render: RenderSystem made with no open window; it will draw nothing");
    return;
  }
  impl_->Init();
  impl_->initialized = true;
  g_active = this;
  SetOverlayDrawn(true);
}

// Leaves the world first, so that it is not left with a pointer to a dead system; the world must
// therefore still exist. GL objects are freed only while the window, and with it the context, is
// open.
RenderSystem::~RenderSystem() {
  if (impl_->attachedTo) impl_->attachedTo->RemoveSystem(this);
  if (Window::IsOpen() && impl_->initialized) impl_->Shutdown();
  // A newer renderer may have taken over as the active one, and then its registration is left
  // alone.
  if (g_active == this) {
    g_active = nullptr;
    SetOverlayDrawn(false);
  }
}

RenderSystem* RenderSystem::Active() {
  return g_active;
}
// Holds the figures of the latest frame; DrawFrame resets them at its start, so read them between
// frames.
const RenderStats& RenderSystem::stats() const {
  return impl_->stats;
}

// Waits until the GPU has completed all the work given to it so far.
void RenderSystem::Finish() {
  if (Window::IsOpen()) glFinish();
}

void RenderSystem::Render() {
  DrawFrame(swapBuffers);
}

// Runs a frame's stages in a fixed order: choose the target, gather, draw the shadows, draw the
// cameras, stretch the view, draw the overlay, capture, swap. With no open window it does nothing.
void RenderSystem::DrawFrame(bool swap) {
  if (!Window::IsOpen()) return;
  Impl& r = *impl_;
  r.stats = RenderStats{};
  if (++r.frame % kSweepEveryFrames == 0) r.Sweep();
  const glm::ivec2 window = Window::Size();
  const double now = World::HasCurrent() ? World::Current().clock().time : 0.0;
  r.depthPrepass = depthPrepass;

  // The 3D view at the frame's scale; the overlay and screenshots at the window's size.
  const float scale = r.ChooseScale(resolution);
  const glm::ivec2 screen =
      scale < 1.0f ? glm::max(glm::ivec2(1), glm::ivec2(glm::round(glm::vec2(window) * scale)))
                   : window;
  // The scale after rounding to whole pixels: 0.7 of 1919 is 1343, so 0.6998 is reported. The max
  // avoids dividing by a zero width.
  r.stats.resolutionScale = float(screen.x) / float(std::max(window.x, 1));
  // Has to come before ShadowPass, which returns to frameFbo when it is done.
  r.BindSceneTarget(screen, window);

  r.Gather();
  r.cameras = Camera::allCameras();
  // Lower depth is drawn first, so higher cameras land on top; equal depths keep the order they
  // were listed in.
  std::stable_sort(r.cameras.begin(), r.cameras.end(),
                   [](Camera* a, Camera* b) { return a->depth < b->depth; });

  // The sun's shadow map follows the main camera (or the first drawn); other cameras reuse it.
  const Light* sun = Light::sun();
  // Reset each frame, since ShadowPass sets it only when it runs and old maps must not be used
  // without it.
  r.shadowsOn = false;
  if (sun && sun->shadows && !r.cameras.empty()) {
    Camera* focus = Camera::main() ? Camera::main() : r.cameras.front();
    r.ShadowPass(*sun, *focus, screen);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, r.frameFbo);
  // No camera means nothing else would clear the picture, so it is made black.
  if (r.cameras.empty()) {
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, screen.x, screen.y);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  for (Camera* cam : r.cameras) r.DrawCamera(*cam, screen, sun);
  // The last camera's scissor box would otherwise clip the copy in PresentScene.
  glDisable(GL_SCISSOR_TEST);
  r.PresentScene(window);
  r.DrawOverlay(window);
  glBindVertexArray(0);
  // Captured before the swap, because the back buffer's contents are undefined after it.
  if (ScreenshotWanted(now)) r.Capture(window, now);
  // Dropped only after drawing, so a line added for an instant still appears in one frame.
  DebugLines::Current().DropExpired(now);
  if (swap) Window::SwapBuffers();
}

// The caller owns the renderer while the world holds only a raw pointer. attachedTo lets the
// destructor take it out again, so destroy the renderer before the world. Null means no window is
// open.
std::unique_ptr<RenderSystem> AttachRenderer(World& world) {
  if (!Window::IsOpen()) return nullptr;
  auto r = std::make_unique<RenderSystem>();
  world.AddSystem(r.get(), kRenderOrder);
  r->impl_->attachedTo = &world;
  return r;
}

namespace {
// Holds the program's one renderer. StopRenderer empties it explicitly, since waiting for the end
// of the program would destroy it after the window has closed.
std::unique_ptr<RenderSystem>& ProgramRenderer() {
  static std::unique_ptr<RenderSystem> renderer;
  return renderer;
}
}  // namespace

// False means the program should not go on: a screenshot was asked for without a window, or the
// window did not open. Running headless without a screenshot succeeds and makes no renderer.
bool StartRenderer(World& world, const RendererStart& start) {
  if (start.headless) {
    if (!start.screenshot.empty()) {
      Log::Error(
          "--screenshot needs a window: leave out --headless (SDL_VIDEODRIVER=offscreen draws with "
          "no display)");
      return false;
    }
    return true;
  }
  // The window must be open first, or AttachRenderer returns null.
  if (!Window::Open(start.window)) return false;
  ProgramRenderer() = AttachRenderer(world);
  // A player's frame rate is kept by the 3D view's resolution; a screenshot is taken at full
  // resolution, whatever the machine's load.
  if (ProgramRenderer() && start.screenshot.empty()) ProgramRenderer()->resolution.automatic = true;
  if (!start.screenshot.empty()) ScheduleScreenshot(start.screenshot, start.screenshotAt);
  return true;
}

// Tells the main loop to go on until the scheduled screenshot has been taken.
bool RendererKeepRunning() {
  return !ScheduledScreenshotDone();
}

// The order matters: the renderer frees its GL objects only while the window is open. The world
// has to be alive as well, as the renderer removes itself from it.
void StopRenderer() {
  ProgramRenderer().reset();
  Window::Close();
}

}  // namespace iron

