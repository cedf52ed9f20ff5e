// The reflection of low house geometry in the sea: the same surfaces mirrored in the sea level,
// darkened toward the water; the translucent sea is drawn over them.
#include "globals.glsl"
#include "lighting.glsl"

#pass SRPDefaultUnlit
#state Cull Front
#state ZTest LEqual
#state ZWrite On
#vertex
in vec3 aPosition;
in vec3 aNormal;
in vec2 aUV0;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
void main() {
    vec3 world = (aModel * vec4(aPosition, 1.0)).xyz;
    world.y = -world.y - 0.04;
    vec3 n = mat3(aModel) * aNormal;
    n.y = -n.y;
    vNormal = normalize(n + vec3(0.0, 1e-6, 0.0));
    vUv = vec2(aUV0.x, aUV0.y - 2.0 * floor(aUV0.y * 0.5));
    vWorld = world;
    gl_Position = uProj * uView * vec4(world, 1.0);
}
#fragment
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
out vec4 fragColor;
void main() {
    vec3 albedo = texture(_BakedTex, vec2(vUv.x, fract(vUv.y))).rgb;
    vec3 n = normalize(vNormal);
    n.y = -n.y;
    vec3 light = SurfaceLight(n, 1.0, vec4(1.0));
    vec3 c = ApplyShadingStyle(albedo, light);
    float depth = clamp(-vWorld.y * 0.35, 0.0, 1.0);
    c = mix(c, _GroundColor.rgb, 0.35 + 0.5 * depth);
    fragColor = vec4(ApplyDim(c), 1.0);
}
