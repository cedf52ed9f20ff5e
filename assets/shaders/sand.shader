// Sand banks. The mesh has no normals and no texture coordinates: the tangent carries the smoothed
// surface direction in xyz and a noise value in w, positive on the bank itself and negative on its
// second copy, which is drawn as a darker wet rim pushed out and down from the bank.
#keywords _PIXELSHADOWS
#include "globals.glsl"
#include "lighting.glsl"

#pass SRPDefaultUnlit
#state Cull Off
#vertex
in vec3 aPosition;
in vec4 aTangent;
out vec3 vWorld;
out vec3 vNormal;
out float vNoise;
out float vWet;
out float vShadow;
void main() {
    vec3 world = (aModel * vec4(aPosition, 1.0)).xyz;
    vec3 dir = mat3(aModel) * aTangent.xyz;
    float wet = aTangent.w < 0.0 ? 1.0 : 0.0;
    if (wet > 0.5) world += vec3(dir.x, 0.0, dir.z) * 0.08 + vec3(0.0, -0.015, 0.0);
    vNormal = normalize(dir + vec3(0.0, 1.0, 0.0) * 0.3);
    vNoise = abs(aTangent.w);
    vWet = wet;
    vWorld = world;
#ifndef _PIXELSHADOWS
    vShadow = SunShadow(world + vec3(0.0, 0.02, 0.0));
#else
    vShadow = 1.0;
#endif
    gl_Position = uProj * uView * vec4(world, 1.0);
}
#fragment
in vec3 vWorld;
in vec3 vNormal;
in float vNoise;
in float vWet;
in float vShadow;
out vec4 fragColor;
void main() {
    StackFade();
    vec3 sand = vec3(0.93, 0.85, 0.64);
    if (_SandUv.z > 0.0 && _SandUv.w > 0.0) {
        vec2 uv = _SandUv.xy + vec2(fract(vNoise * 3.7), 0.5) * _SandUv.zw;
        sand = texture(_BakedTex, uv).rgb;
    }
    sand *= 0.95 + 0.08 * clamp(vNoise - 0.5, 0.0, 1.0);
    sand = mix(sand, sand * 0.72, vWet);
#ifdef _PIXELSHADOWS
    float shadow = SunShadow(vWorld + vec3(0.0, 0.02, 0.0));
#else
    float shadow = vShadow;
#endif
    vec3 c = ApplyShadingStyle(sand, SurfaceLight(normalize(vNormal), shadow, Occlusion(vWorld, normalize(vNormal))));
    fragColor = vec4(ApplyDim(c), 1.0);
}
