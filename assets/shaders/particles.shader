// Particles: one camera-facing quad per particle, from the particle system's mesh. Each vertex has
// the particle's centre (aPosition), its corner -1..1 (aUV0), its width and turn (aUV1) and its
// colour (aColor):
//   r  the palette column over 16; read as floor(r * 16 + 0.5), the nearest column, so a value
//      that went through 8 bits (14/16 -> 223/255) still finds its own column and not the one left
//   g  how much of the material's _TintColor replaces the palette colour (spray is all tint)
//   b  how much the particle glows instead of taking the sun and the shade
//   a  opacity
// Chips are crisp squares with a darker rim, like the houses' outlines; with _SOFT they are round
// puffs that fade out toward their edge. Particles are lit at their centre, shadows included.
#keywords _SOFT
#include "globals.glsl"
#include "lighting.glsl"

uniform vec4 _TintColor;

#pass LateOpaque
#state Cull Off
#state ZTest LEqual
#state ZWrite Off
#state Blend SrcAlpha OneMinusSrcAlpha
#vertex
in vec3 aPosition;
in vec2 aUV0;
in vec2 aUV1;
in vec4 aColor;
out vec2 vCorner;
out vec4 vColor;
out vec3 vLight;
void main() {
    vec3 world = (aModel * vec4(aPosition, 1.0)).xyz;
    vec4 view = uView * vec4(world, 1.0);
    float c = cos(aUV1.y), s = sin(aUV1.y);
    vec2 corner = vec2(c * aUV0.x - s * aUV0.y, s * aUV0.x + c * aUV0.y);
    view.xy += corner * (0.5 * aUV1.x);
    gl_Position = uProj * view;
    vCorner = aUV0;

    float column = clamp(floor(aColor.r * 16.0 + 0.5), 0.0, 15.0);
    vec3 palette = texture(_PaletteTex, vec2((column + 0.5) / 16.0, 0.25)).rgb;
    vec3 tint = _TintColor.a > 0.0 ? _TintColor.rgb : vec3(1.0);
    vColor = vec4(mix(palette, tint, clamp(aColor.g, 0.0, 1.0)), aColor.a);

    // A particle faces the camera; light it as a surface tilted up toward the sky.
    vec3 toCamera = normalize(uCameraPos - world);
    vec3 n = normalize(toCamera + vec3(0.0, 1.2, 0.0));
    float shadow = SunShadow(world + vec3(0.0, 0.05, 0.0));
    vec3 lit = SurfaceLight(n, shadow, vec4(1.0));
    vLight = mix(lit, vec3(1.25), clamp(aColor.b, 0.0, 1.0));
}
#fragment
in vec2 vCorner;
in vec4 vColor;
in vec3 vLight;
out vec4 fragColor;
void main() {
#ifdef _SOFT
    float r = length(vCorner);
    float alpha = vColor.a * (1.0 - smoothstep(0.35, 1.0, r));
    if (alpha <= 0.004) discard;
    vec3 c = ApplyShadingStyle(vColor.rgb, vLight) * (1.0 - 0.12 * r);
#else
    vec2 a = abs(vCorner);
    float edge = max(a.x, a.y);
    float rim = smoothstep(0.55, 0.8, edge);
    vec3 c = ApplyShadingStyle(vColor.rgb, vLight) * (1.0 - 0.35 * rim);
    float alpha = vColor.a;
#endif
    fragColor = vec4(ApplyDim(c), alpha);
}
