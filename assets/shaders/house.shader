// Walls, roofs, fences and voxel pieces: colour from the baked atlas, sun, shadow and occlusion,
// outlines from the outline byte, lit windows, the shading styles and the dim.
#keywords _PIXELSHADOWS
#include "globals.glsl"
#include "lighting.glsl"
#include "outline.glsl"

#pass SRPDefaultUnlit
#state Cull Back
#state ZTest LEqual
#state ZWrite On
#vertex
in vec3 aPosition;
in vec3 aNormal;
in vec2 aUV0;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec2 vOutline;
out float vShadow;
void main() {
    vec3 world = ApplyPress((aModel * vec4(aPosition, 1.0)).xyz);
    float outlineByte;
    DecodeHouseUv(aUV0, vUv, outlineByte);
    vOutline = OutlineDirection(outlineByte);
    vNormal = normalize(mat3(aModel) * aNormal + vec3(0.0, 1e-6, 0.0));
    vWorld = world;
#ifndef _PIXELSHADOWS
    vShadow = SunShadow(world + vNormal * 0.02);
#else
    vShadow = 1.0;
#endif
    gl_Position = uProj * uView * vec4(world, 1.0);
}
#fragment
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec2 vOutline;
in float vShadow;
out vec4 fragColor;
void main() {
    StackFade();
    vec3 n = normalize(vNormal);
    vec4 albedo = texture(_BakedTex, vec2(vUv.x, fract(vUv.y)));
#ifdef _PIXELSHADOWS
    float shadow = SunShadow(vWorld + n * 0.02);
#else
    float shadow = vShadow;
#endif
    vec3 light = SurfaceLight(n, shadow, Occlusion(vWorld, n));
    vec3 c = ApplyShadingStyle(albedo.rgb, light);
    // Windows: the type texture's alpha inside the atlas cell.
    float window = textureLod(_TypeTex, fract(vUv * 4.0), 0.0).a;
    c = mix(c, vec3(1.0, 0.83, 0.5), window * LampOn(vWorld));
    c = mix(c, c * 0.42, OutlineAmount(vOutline));
    fragColor = vec4(ApplyDim(c), 1.0);
}

#pass ShadowBaker
#state Cull Off
#vertex
#include "shadowcaster.glsl"
#fragment
#include "shadowcaster.glsl"
