// Sun, shadow, occlusion, lamps, dim and the shading styles, as every lit world surface uses them.
// Needs globals.glsl.

// 1 in sunlight, 0 in shadow: four taps of the shadow map around the point, turned by the noise.
float SunShadow(vec3 worldPos) {
    vec4 ps = _WorldToShadow * vec4(worldPos, 1.0);
    vec3 p = ps.xyz / max(ps.w, 1e-6);
    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z > 1.0) return 1.0;
    float bias = 0.03 * _ShadowRange.y;
    float angle = texture(_ShadowNoiseTex, worldPos.xz * 0.37).r * 6.2831853;
    vec2 r = vec2(cos(angle), sin(angle)) * _ShadowTex_TexelSize.xy * 0.9;
    vec2 q = vec2(-r.y, r.x);
    float lit = 0.0;
    lit += step(p.z - bias, texture(_ShadowTex, p.xy + r).r);
    lit += step(p.z - bias, texture(_ShadowTex, p.xy - r).r);
    lit += step(p.z - bias, texture(_ShadowTex, p.xy + q).r);
    lit += step(p.z - bias, texture(_ShadowTex, p.xy - q).r);
    return lit * 0.25;
}

// Occlusion atlas: one tile per height layer, tile k at column k mod columns, row k / columns.
vec2 AoTileUv(float k, vec3 worldPos) {
    float columns = max(_Tex3dUvSize.w, 1.0);
    vec2 origin = vec2(mod(k, columns), floor(k / columns));
    vec2 local = (worldPos.xz - _Tex3dWorldBounds.xy) / max(_Tex3dWorldBounds.zw, vec2(1e-6));
    return (origin + clamp(local, 0.0, 1.0)) * _Tex3dUvSize.xy;
}

// rgb: bounce colour, a: how open the point is (1 unoccluded).
vec4 Occlusion(vec3 worldPos) {
    float t = max(worldPos.y + 0.5, 0.0);
    float k = floor(t);
    vec4 a = texture(_AoTex, AoTileUv(k, worldPos));
    vec4 b = texture(_AoTex, AoTileUv(k + 1.0, worldPos));
    return mix(a, b, t - k);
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
