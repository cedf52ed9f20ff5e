// Props: lit like the houses, with the atlas alpha as a cut-out.
#keywords _PIXELSHADOWS
#include "globals.glsl"
#include "lighting.glsl"
#include "outline.glsl"

#pass SRPDefaultUnlit
#state Cull Back
#vertex
in vec3 aPosition;
in vec3 aNormal;
in vec2 aUV0;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec2 vOutline;
void main() {
    vec3 world = ApplyPress((aModel * vec4(aPosition, 1.0)).xyz);
    float outlineByte;
    DecodeHouseUv(aUV0, vUv, outlineByte);
    vOutline = OutlineDirection(outlineByte);
    vNormal = normalize(mat3(aModel) * aNormal + vec3(0.0, 1e-6, 0.0));
    vWorld = world;
    gl_Position = uProj * uView * vec4(world, 1.0);
}
#fragment
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec2 vOutline;
out vec4 fragColor;
void main() {
    StackFade();
    vec4 albedo = texture(_BakedTex, vec2(vUv.x, fract(vUv.y)));
    if (albedo.a < 0.5) discard;
    vec3 n = normalize(vNormal);
    vec3 c = ApplyShadingStyle(albedo.rgb, SurfaceLight(n, SunShadow(vWorld + n * 0.02), Occlusion(vWorld, n)));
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
