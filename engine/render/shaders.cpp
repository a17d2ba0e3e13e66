// The renderer's shaders. Kept to `#version 300 es` on purpose: Mesa accepts newer versions even
// on an ES 3.0 context, and phones would not.
#include "engine/render/shaders.h"

namespace iron::shaders {

// Instanced, lit: vertex colour x instance colour x material colour x _MainTex (x detail), sun with
// a shadow map, hemisphere ambient, a little highlight, emission, distance fog.
const char* const kLitVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUV;
layout(location = 3) in vec4 aColor;
layout(location = 4) in vec4 iModel0;
layout(location = 5) in vec4 iModel1;
layout(location = 6) in vec4 iModel2;
layout(location = 7) in vec4 iModel3;
layout(location = 8) in vec4 iColor;
uniform mat4 uViewProj;
uniform mat4 uShadowMatrix;
uniform vec2 uTiling;
uniform float uNormalBias;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUV;
out vec4 vColor;
out vec4 vShadow;
void main() {
  mat4 model = mat4(iModel0, iModel1, iModel2, iModel3);
  vec4 world = model * vec4(aPosition, 1.0);
  // Normals under non-uniform scale: M * S^-2 equals the inverse transpose for rotate-scale.
  vec3 s2 = vec3(dot(iModel0.xyz, iModel0.xyz), dot(iModel1.xyz, iModel1.xyz), dot(iModel2.xyz, iModel2.xyz));
  vec3 n = normalize(mat3(model) * (aNormal / s2));
  vWorld = world.xyz;
  vNormal = n;
  // UVs are in metres of the mesh; scale them by the object's size along the face, so textures
  // keep their density on unit meshes drawn at any size.
  vec3 s = sqrt(s2);
  vec3 an = abs(aNormal);
  vec2 k = an.y >= max(an.x, an.z) ? s.xz : (an.x >= an.z ? s.zy : s.xy);
  vUV = aUV * k * uTiling;
  vColor = aColor * iColor;
  vShadow = uShadowMatrix * vec4(world.xyz + n * uNormalBias, 1.0);
  gl_Position = uViewProj * world;
}
)";

// The source compiles in three forms, chosen by defines that must go after the #version line,
// which GLSL ES wants first. FACADE needs PLAIN_SURFACE as well: facadeGlow is declared inside
// that branch and used again in the fog. A facade's alpha is data: byte 44 gives style
// floor(44/32) = 1 and ground floor 4 + 12/8 = 5.5 m, so alpha is reset to 1 before output. Points
// outside the sun's map count as lit, and an empty uMovingRect skips the second map. The shoulder
// maps 1.8 to 0.8 + 1/6 = 0.97 and stays below 1.
const char* const kLitFragment = R"(#version 300 es
precision highp float;
precision highp sampler2DShadow;
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUV;
in vec4 vColor;
in vec4 vShadow;
uniform sampler2D uMainTex;
uniform sampler2D uEmissionMap;
uniform sampler2D uDetailMap;
uniform sampler2DShadow uShadowMap;        // the casters that stand still
uniform sampler2DShadow uMovingShadowMap;  // the moving ones, inside uMovingRect
uniform vec4 uMovingRect;                  // min xy, max xy in map coordinates
uniform vec4 uColor;
uniform vec3 uEmission;
uniform float uDetailTiling;
uniform float uDetailStrength;
uniform float uSmoothness;
uniform float uUnlit;
uniform vec3 uSunDir;      // toward the sun
uniform vec3 uSunColor;
uniform vec3 uAmbientSky;
uniform vec3 uAmbientGround;
uniform vec3 uFogColor;
uniform vec3 uFog;         // start, end, on
uniform vec3 uCameraPos;
uniform vec4 uShadowInfo;  // strength, on, fade start, fade end
uniform float uShadowTexel;
uniform float uShadowDepthTexel;  // a texel's width as map depth
out vec4 oColor;

float ShadowTap(vec3 tap) {
  float lit = texture(uShadowMap, tap);
  if (all(greaterThan(tap.xy, uMovingRect.xy)) && all(lessThan(tap.xy, uMovingRect.zw)))
    lit = min(lit, texture(uMovingShadowMap, tap));
  return lit;
}

// `slope`: how fast the surface's depth from the sun changes across the map (tan of the sun's
// angle to the normal). The filtered tap reads texels up to one away; on a wall the sun grazes
// their depth lies nearer the sun than the wall's own there, so the reference depth is pulled
// toward the sun by the slope over that reach, or the wall would shade itself.
float SunVisibility(float slope) {
  vec3 p = vShadow.xyz / vShadow.w;
  if (uShadowInfo.y < 0.5 || p.x <= 0.0 || p.y <= 0.0 || p.x >= 1.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
  p.z -= uShadowDepthTexel * min(slope, 8.0);
  // One bilinear compare tap: the driver blends the four nearest texels' tests, an edge a texel
  // wide, the same at every pixel. (A screen pattern of nudged taps showed as stipple on walls,
  // and each further tap costs as much as the rest of the pixel on a software rasterizer.)
  return ShadowTap(p);
}

#ifdef FACADE
float Hash(vec3 p) {
  p = fract(p * vec3(0.1031, 0.1030, 0.0973));
  p += dot(p, p.yzx + 33.33);
  return fract((p.x + p.y) * p.z);
}

// 1 inside the rectangle lo..hi of a cell, 0 outside, with an edge a pixel wide (`w`: a pixel in
// cell units), so the pattern neither crawls nor shimmers when the camera moves.
float Rect(vec2 f, vec2 lo, vec2 hi, vec2 w) {
  vec2 a = clamp(min(f - lo, hi - f) / w + 0.5, 0.0, 1.0);
  return a.x * a.y;
}

// A building's face from the city plan: vUV.x counts window columns from the face's edge,
// vUV.y metres above its foot; the vertex alpha holds the style (top three bits) and the ground
// floor's extra height over 4 m in eighths, which makes the upper floors end at the roof line.
void Facade(vec3 n, inout vec3 albedo, inout vec3 glow, inout float shine) {
  float code = floor(vColor.a * 255.0 + 0.5);
  float style = floor(code / 32.0);
  if (abs(n.y) > 0.5) {  // the roof: tar and gravel, darker than the walls
    albedo = albedo * 0.35 + vec3(0.09, 0.09, 0.1);
    return;
  }
  if (style > 6.5) return;  // trim: plain
  float ground = 4.0 + mod(code, 32.0) / 8.0;
  // office (1) and tower (2) floors are taller, their windows wider bands of glass
  float storey = style > 0.5 ? 3.6 : 3.1;
  vec2 lo = style > 1.5 ? vec2(0.04, 0.16) : (style > 0.5 ? vec2(0.1, 0.22) : vec2(0.24, 0.3));
  vec2 hi = style > 1.5 ? vec2(0.96, 0.94) : (style > 0.5 ? vec2(0.9, 0.88) : vec2(0.76, 0.86));
  float up = vUV.y - ground;
  vec2 cell = vec2(vUV.x, up < 0.0 ? up / ground : up / storey);
  vec2 id = floor(cell), f = cell - id;
  vec2 w = max(fwidth(cell), vec2(1e-4));
  float faceId = floor(dot(vWorld, abs(n)) * 2.0);
  float h = Hash(vec3(id, faceId));
  // the street floor: shop windows, and a door in some columns
  bool street = up < 0.0;
  float win = Rect(f, street ? vec2(0.08) : lo, street ? vec2(0.92, 0.78) : hi, w);
  float door = street && h < 0.3 ? Rect(f, vec2(0.34, -0.1), vec2(0.66, 0.62), w) : 0.0;
  // Cells under a few pixels show their average instead of aliasing into moire.
  float far = clamp(max(w.x, w.y) * 2.5 - 0.6, 0.0, 1.0);
  float share = (hi.x - lo.x) * (hi.y - lo.y);
  win = mix(win, share, far);
  // a darker slab line between floors
  float slab = street ? 0.0 : clamp(1.0 - f.y / (0.07 + w.y), 0.0, 1.0) * (1.0 - far);
  vec3 wall = albedo * (1.0 - 0.25 * slab);
  float lit = street ? 0.0 : step(h, style > 1.5 ? 0.22 : 0.16);
  vec3 glass = mix(vec3(0.07, 0.1, 0.15), vec3(0.2, 0.27, 0.36), fract(h * 7.0) * 0.5);
  albedo = mix(wall, glass, win);
  albedo = mix(albedo, vec3(0.22, 0.15, 0.1), door);
  glow = vec3(1.0, 0.78, 0.45) * 0.55 * lit * mix(win, share, far);
  shine = mix(shine, 0.75, win);
}
#endif

void main() {
#ifdef PLAIN_SURFACE
  // Lit, with no maps: most of the city. The fetches are left out rather than branched around,
  // since a software rasterizer runs both sides of a branch for every pixel.
  vec4 albedo = vColor * uColor;
  vec3 emission = uEmission;
  float shine = uSmoothness;
#ifdef FACADE
  vec3 facadeGlow = vec3(0.0);
  Facade(normalize(vNormal), albedo.rgb, facadeGlow, shine);
  albedo.a = 1.0;
  emission += facadeGlow;
#endif
#else
  float shine = uSmoothness;
  vec4 albedo = vColor * uColor * texture(uMainTex, vUV);
  if (uDetailStrength > 0.0)
    albedo.rgb *= mix(vec3(1.0), texture(uDetailMap, vUV * uDetailTiling).rgb * 2.0, uDetailStrength);
  vec3 emission = uEmission;
  if (dot(uEmission, uEmission) > 0.0) emission *= texture(uEmissionMap, vUV).rgb;
#endif
  float distance = length(vWorld - uCameraPos);
  vec3 color;
#ifndef PLAIN_SURFACE
  if (uUnlit > 0.5) {
    color = albedo.rgb + emission;
  } else
#endif
  {
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    float ndl = max(dot(n, uSunDir), 0.0);
    float sun = ndl > 0.0 ? SunVisibility(sqrt(max(1.0 - ndl * ndl, 0.0)) / max(ndl, 0.05)) : 1.0;
    float fade = smoothstep(uShadowInfo.z, uShadowInfo.w, distance);
    sun = mix(1.0, mix(sun, 1.0, fade), uShadowInfo.x);
    vec3 ambient = mix(uAmbientGround, uAmbientSky, n.y * 0.5 + 0.5);
    vec3 v = normalize(uCameraPos - vWorld);
    vec3 h = normalize(v + uSunDir);
    float specular = pow(max(dot(n, h), 0.0), mix(8.0, 96.0, shine)) * shine * ndl * sun;
    color = albedo.rgb * (ambient + uSunColor * ndl * sun) + uSunColor * specular * 0.6 + emission;
    // A soft shoulder instead of a hard clip, so bright sunlit colours keep their hue.
    vec3 over = max(color - 0.8, 0.0);
    color = min(color, 0.8) + over / (1.0 + over * 5.0);
  }
  if (uFog.z > 0.5) {
    float f = clamp((distance - uFog.x) / max(uFog.y - uFog.x, 0.001), 0.0, 1.0);
    color = mix(color, uFogColor, f * (2.0 - f));
#ifdef FACADE
    // Lit windows read through the haze, so the far city still shows its lights.
    color += facadeGlow * f * 0.6;
#endif
  }
  oColor = vec4(color, albedo.a);
}
)";

// The instance matrix sits at locations 4 to 7 as in kLitVertex, so the same instance layout feeds
// both, and the world position must be built the same way or shadows would part from their
// casters. The normal bias is left out here because the lit shader applies it when it looks the
// map up. uLightViewProj gives clip space, -1 to 1, while uShadowMatrix has to land in map
// coordinates, 0 to 1: a caster at clip x -0.5 is found at 0.25 when the viewport covers the whole
// map.
const char* const kShadowVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 4) in vec4 iModel0;
layout(location = 5) in vec4 iModel1;
layout(location = 6) in vec4 iModel2;
layout(location = 7) in vec4 iModel3;
uniform mat4 uLightViewProj;
void main() {
  gl_Position = uLightViewProj * (mat4(iModel0, iModel1, iModel2, iModel3) * vec4(aPosition, 1.0));
}
)";

// Nothing is written because the pass only needs depth, which the rasterizer stores by itself; the
// stage still has to exist, since an ES 3.0 program does not link without a fragment shader. No
// texture or alpha is read, so a caster throws the shadow of its full triangles, even where its
// texture is see-through.
const char* const kShadowFragment = R"(#version 300 es
precision mediump float;
void main() {}
)";

// A triangle over the whole viewport at the far plane; the view ray is rebuilt per pixel.
const char* const kSkyVertex = R"(#version 300 es
uniform mat4 uInvViewProj;
out vec3 vFar;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
  vec4 far = uInvViewProj * vec4(p, 1.0, 1.0);
  vFar = far.xyz / far.w;
  gl_Position = vec4(p, 1.0, 1.0);
}
)";

// The layers go on in order, each over the last: gradient, sun, clouds, hills. Clouds therefore
// dim the disc by up to 80 percent and hills hide both. Below the horizon the ground colour is
// reached at d.y = -1/3. uSunDir must be of unit length, because the disc's edge is a cosine:
// 0.9997 is about 1.4 degrees from the centre and 0.9994 about 2. With uSunDisc at 0 the wide glow
// remains. The floor of 0.04 under d.y keeps the cloud layer's division finite at the horizon,
// where the second smoothstep has already faded the clouds out. The ridge stays between 0.018 and
// 0.048 in d.y.
const char* const kSkyFragment = R"(#version 300 es
precision highp float;
in vec3 vFar;
uniform vec3 uCameraPos;
uniform vec3 uTop;
uniform vec3 uHorizon;
uniform vec3 uGround;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform float uSunDisc;
out vec4 oColor;
float SkyNoise(vec2 p) {
  vec2 i = floor(p), f = p - i;
  f = f * f * (3.0 - 2.0 * f);
  vec4 h = fract(sin(vec4(dot(i, vec2(127.1, 311.7)), dot(i + vec2(1, 0), vec2(127.1, 311.7)),
                          dot(i + vec2(0, 1), vec2(127.1, 311.7)), dot(i + 1.0, vec2(127.1, 311.7)))) * 43758.55);
  return mix(mix(h.x, h.y, f.x), mix(h.z, h.w, f.x), f.y);
}

void main() {
  vec3 d = normalize(vFar - uCameraPos);
  vec3 c;
  if (d.y >= 0.0) c = mix(uHorizon, uTop, pow(d.y, 0.55));
  else c = mix(uHorizon, uGround, pow(min(-d.y * 3.0, 1.0), 0.6));
  float s = max(dot(d, uSunDir), 0.0);
  c += uSunColor * (pow(s, 12.0) * 0.18 + smoothstep(0.9994, 0.9997, s) * 0.9 * uSunDisc);
  // Clouds: two octaves of noise on a flat layer overhead, thinning toward the horizon.
  vec2 layer = d.xz / max(d.y, 0.04) * 1.6;
  float cloud = SkyNoise(layer) * 0.65 + SkyNoise(layer * 2.7 + 3.1) * 0.35;
  cloud = smoothstep(0.55, 0.8, cloud) * smoothstep(0.02, 0.2, d.y);
  c = mix(c, mix(vec3(0.97), uHorizon, 0.25) + uSunColor * pow(s, 6.0) * 0.15, cloud * 0.8);
  // Far hills round the horizon, past the city's edge, hazed into the sky's colour.
  float az = atan(d.z, d.x);
  float ridge = 0.018 + 0.02 * SkyNoise(vec2(az * 5.0, 0.5)) + 0.01 * SkyNoise(vec2(az * 17.0, 2.5));
  float hill = 1.0 - smoothstep(ridge - 0.002, ridge + 0.002, d.y);
  c = mix(c, mix(vec3(0.36, 0.46, 0.42), uHorizon, 0.55), hill * step(-0.02, d.y));
  oColor = vec4(c, 1.0);
}
)";

// There is no model matrix, so positions must arrive in world space with each quad's corners
// already turned to the camera; the shader cannot do it, as it knows neither the particle's centre
// nor the camera's axes. Location 1 is the UV and 2 the colour, unlike the mesh layout, where 1 is
// the normal and 2 the UV, so the two need separate vertex arrays.
const char* const kParticleVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProj;
out vec2 vUV;
out vec4 vColor;
void main() {
  vUV = aUV;
  vColor = aColor;
  gl_Position = uViewProj * vec4(aPosition, 1.0);
}
)";

// Colour and alpha are multiplied separately and not premultiplied: a vertex alpha of 0.5 on a
// texel alpha of 0.5 gives 0.25, and the blend function has to expect that. Sun and fog play no
// part, so a far particle keeps its full colour in haze. Nothing is discarded, so even clear
// texels would write depth if depth writes were on. A uniform added to both stages needs the same
// precision in each, since floats default to highp in the vertex stage and are mediump here.
const char* const kParticleFragment = R"(#version 300 es
precision mediump float;
in vec2 vUV;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 oColor;
void main() { oColor = vColor * texture(uTexture, vUV); }
)";

// Both ends of a line are given in world space and go through the camera's matrix, so lines can be
// depth tested against the meshes. They get no offset toward the eye, so a line lying exactly in a
// surface competes with it for depth. Colour is at location 1, where particles have their UV, so
// the vertex layouts cannot be swapped. Ends of different colours give a gradient along the line.
const char* const kLineVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec4 aColor;
uniform mat4 uViewProj;
out vec4 vColor;
void main() {
  vColor = aColor;
  gl_Position = uViewProj * vec4(aPosition, 1.0);
}
)";

// The colour goes out as interpolated, with no sun, fog or tone shoulder, so a debug line shows
// the colour it was given at any distance. Its alpha has an effect only while blending is on.
const char* const kLineFragment = R"(#version 300 es
precision mediump float;
in vec4 vColor;
out vec4 oColor;
void main() { oColor = vColor; }
)";

// Overlay: pixels with origin top-left to clip space.
const char* const kOverlayVertex = R"(#version 300 es
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUV;
out vec4 vColor;
void main() {
  vUV = aUV;
  vColor = aColor;
  gl_Position = vec4(aPosition.x / uScreen.x * 2.0 - 1.0, 1.0 - aPosition.y / uScreen.y * 2.0, 0.0, 1.0);
}
)";

// All four channels of the sample count, so a plain shape needs a white texel, which leaves the
// vertex colour as it is. A red-only mask would not work as it stands: GL reads it as (r, 0, 0,
// 1), tinting red with full alpha. Where mediump is really 16 bits, UVs between 0.5 and 1 move in
// steps of 1/2048, half a texel of a 1024 atlas, so a larger one may need highp. kOverlayVertex
// puts everything at one depth, so overlapping elements rely on draw order.
const char* const kOverlayFragment = R"(#version 300 es
precision mediump float;
in vec2 vUV;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 oColor;
void main() { oColor = vColor * texture(uTexture, vUV); }
)";

}  // namespace iron::shaders
