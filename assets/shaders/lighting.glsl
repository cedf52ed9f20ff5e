// Sun, shadow, occlusion, lamps, dim and the shading styles, as every lit world surface uses them.
// Needs globals.glsl.

// One filtered comparison: the four shadow-map texels round the point, each compared with the
// point's depth and blended bilinearly, so a shadow edge fades over one texel.
float ShadowCompare(vec2 uv, float depth) {
    vec2 st = uv * _ShadowTex_TexelSize.zw - 0.5;
    vec2 base = floor(st);
    vec2 f = st - base;
    // Gather order: (0, 1), (1, 1), (1, 0), (0, 0).
    vec4 lit = step(vec4(depth), textureGather(_ShadowTex, (base + 1.0) * _ShadowTex_TexelSize.xy, 0));
    return mix(mix(lit.w, lit.z, f.x), mix(lit.x, lit.y, f.x), f.y);
}

// 1 in sunlight, 0 in shadow: four filtered comparisons around the point, turned by the noise.
float SunShadow(vec3 worldPos) {
    vec4 ps = _WorldToShadow * vec4(worldPos, 1.0);
    vec3 p = ps.xyz / max(ps.w, 1e-6);
    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z > 1.0) return 1.0;
    float depth = p.z - 0.03 * _ShadowRange.y;
    float angle = textureLod(_ShadowNoiseTex, worldPos.xz * 0.37, 0.0).r * 6.2831853;
    vec2 r = vec2(cos(angle), sin(angle)) * _ShadowTex_TexelSize.xy * 0.75;
    vec2 q = vec2(-r.y, r.x);
    float lit = ShadowCompare(p.xy + r, depth) + ShadowCompare(p.xy - r, depth) + ShadowCompare(p.xy + q, depth) +
                ShadowCompare(p.xy - q, depth);
    return lit * 0.25;
}

// Occlusion atlas: one tile per height layer, tile k at column k mod columns, row k / columns;
// tile k holds voxel level k - 1, whose solid spans about y = k - 1.6 .. k - 0.6. Tiles that do
// not exist are open.
vec4 AoTile(float k, vec3 p) {
    float columns = max(_Tex3dUvSize.w, 1.0);
    vec2 cell = vec2(mod(k, columns), floor(k / columns));
    if (k < 0.0 || (cell.y + 1.0) * _Tex3dUvSize.y > 1.0001) return vec4(1.0);
    vec2 local = clamp((p.xz - _Tex3dWorldBounds.xy) / max(_Tex3dWorldBounds.zw, vec2(1e-6)), 0.0, 1.0);
    return texture(_AoTex, (cell + local) * _Tex3dUvSize.xy);
}

// rgb: bounce colour, a: how open the point is (1 unoccluded). Looked up a little off the surface,
// in the air it faces, between the two nearest layers: t = 1.1 + y puts each layer's weight at
// the middle of its solid.
vec4 Occlusion(vec3 worldPos, vec3 normal) {
    vec3 q = worldPos + normal * 0.45;
    float t = max(q.y + 1.1, 0.0);
    float k = floor(t);
    return mix(AoTile(k, q), AoTile(k + 1.0, q), t - k);
}

vec4 Occlusion(vec3 worldPos) { return Occlusion(worldPos, vec3(0.0, 1.0, 0.0)); }

// The grass stands at 0.8, the top of a ground voxel's collider, where a voxel's own top would be
// at about 0.45. Looked up from there it faces level 1's air alone, as a voxel's top faces the
// level above it; from 0.8 it would take a third of level 2's, which is open beside a one-storey
// house, and come out lighter than the grass round taller ones.
vec4 GroundOcclusion(vec3 worldPos, vec3 normal) {
    return Occlusion(vec3(worldPos.x, min(worldPos.y, 0.45), worldPos.z), normal);
}

// Sun and sky light on a surface; shadow 0..1 from SunShadow.
vec3 SurfaceLight(vec3 normal, float shadow, vec4 ao) {
    float sun = max(dot(normal, -_SunDir.xyz), 0.0) * shadow;
    vec3 ambient = _BgColor.rgb * 0.5 + _ShadowColor.rgb * 0.5 * (1.0 - sun);
    vec3 light = ambient + _SunColor.rgb * sun;
    light *= mix(vec3(1.0), ao.rgb, 0.25) * ao.a;
    return light;
}

// The shading styles: S.x how much texture, S.y how much light; S.z thins the surface out with a
// screen dither so the occlusion stack shows through it (never wholly: the world stays readable).
vec3 ApplyShadingStyle(vec3 albedo, vec3 light) {
    vec4 S = _ShadingTexLightStack;
    vec3 a = mix(vec3(1.0), albedo, S.x);
    vec3 l = mix(vec3(1.0), light, S.y);
    return a * l;
}

#ifdef FRAGMENT
void StackFade() {
    float fade = clamp(_ShadingTexLightStack.z, 0.0, 1.0) * 0.6;
    if (fade <= 0.0) return;
    vec2 p = floor(mod(gl_FragCoord.xy, 4.0));
    float threshold = (mod(p.x * 2.0 + p.y * 3.0, 4.0) * 4.0 + mod(p.x + p.y * 2.0, 4.0) + 0.5) / 16.0;
    if (fade > threshold) discard;
}
#endif

// The dim layer's blur darkening.
vec3 ApplyDim(vec3 c) { return mix(c, vec3(Luma(c) * 0.6), clamp(_Dim.x, 0.0, 1.0)); }

// Window lamps: the row's threshold from the lamp texture against the lamp fade.
float LampOn(vec3 worldPos) {
    float row = mod(floor(worldPos.x * 1.7) + floor(worldPos.z * 2.3) * 7.0 + floor(worldPos.y) * 13.0, 32.0);
    float threshold = texture(_LampTex, vec2(0.5, (row + 0.5) / 32.0)).b;
    return step(threshold, _Lamp.x) * step(0.0, _Lamp.x);
}

// The pressed voxel bobs: points near it move by the amount, fading with distance.
vec3 ApplyPress(vec3 worldPos) {
    vec3 d = worldPos - _PressPosAmount.xyz;
    float near = 1.0 - smoothstep(0.55, 1.1, length(d));
    return worldPos + d * (_PressPosAmount.w * near);
}
