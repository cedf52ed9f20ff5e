// Turns the voxel atlas into occlusion. For a texel of tile k: the coverage of its own layer
// within about a unit (walls beside it) and, wider, of the layer above (what hangs over it), each
// as the mean of a disc of taps kept inside its tile (the 2-unit margin round the build leaves
// room). Out: rgb the colour bounced from what is near (white in the open), a how open the point
// is (1 unoccluded). Texels outside every tile are open.
#include "globals.glsl"

#pass Blit
#state Cull Off
#state ZTest Always
#state ZWrite Off
#vertex
in vec3 aPosition;
void main() { gl_Position = vec4(aPosition.xy, 0.0, 1.0); }
#fragment
uniform sampler2D _MainTex;
out vec4 fragColor;

// The lower-left corner of tile k; false when the tile lies beyond the atlas.
bool TileOrigin(float k, out vec2 origin) {
    float columns = max(_Tex3dUvSize.w, 1.0);
    vec2 cell = vec2(mod(k, columns), floor(k / columns));
    origin = cell * _Tex3dUvSize.xy;
    return (cell.y + 1.0) * _Tex3dUvSize.y <= 1.0001;
}

// Mean colour (premultiplied) and coverage over a disc of the given radius in world units.
vec4 Disc(vec2 origin, vec2 local, float radius, vec2 halfTexel) {
    vec2 lo = origin + halfTexel;
    vec2 hi = origin + _Tex3dUvSize.xy - halfTexel;
    float r = radius * _Tex3dUvSize.z;
    vec4 sum = texture(_MainTex, clamp(origin + local, lo, hi));
    for (int i = 0; i < 6; i++) {
        float a = float(i) * 1.0471976;
        vec2 d = vec2(cos(a), sin(a));
        vec2 e = vec2(cos(a + 0.5235988), sin(a + 0.5235988));
        sum += texture(_MainTex, clamp(origin + local + d * r * 0.45, lo, hi));
        sum += texture(_MainTex, clamp(origin + local + e * r, lo, hi));
    }
    return sum / 13.0;
}

void main() {
    vec2 texel = 1.0 / vec2(textureSize(_MainTex, 0));
    vec2 uv = gl_FragCoord.xy * texel;
    float columns = max(_Tex3dUvSize.w, 1.0);
    vec2 cell = floor(uv / max(_Tex3dUvSize.xy, vec2(1e-6)));
    if (cell.x >= columns) {
        fragColor = vec4(1.0);
        return;
    }
    float k = cell.y * columns + cell.x;
    vec2 origin;
    if (!TileOrigin(k, origin)) {
        fragColor = vec4(1.0);
        return;
    }
    vec2 local = uv - origin;
    vec4 near = Disc(origin, local, 1.0, texel * 0.5);
    vec4 above = vec4(0.0);
    vec2 originAbove;
    if (TileOrigin(k + 1.0, originAbove)) above = Disc(originAbove, local, 1.6, texel * 0.5);
    // A point beside a flat wall already sees about a fifth of its disc covered: that much is the
    // open state, not occlusion.
    float occlusion = clamp(1.25 * max(near.a - 0.16, 0.0) + 0.9 * above.a, 0.0, 1.0);
    float total = near.a + above.a;
    vec3 bounce = (near.rgb + above.rgb) / max(total, 1e-3);
    bounce = mix(vec3(1.0), bounce, clamp(total * 1.2, 0.0, 1.0));
    fragColor = vec4(bounce, 1.0 - 0.8 * occlusion);
}
