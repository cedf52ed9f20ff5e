// Turns the voxel atlas into occlusion. A texel of tile k stands for a point of the air at that
// layer. It looks at discs round it: in its own layer (walls beside it: a tight one for creases and
// inner corners, a wide one for courtyards and narrow streets) and in the three layers above (what
// hangs over it, wider the higher it is), each disc's taps kept inside their tile (the 2-unit
// margin round the build leaves room). A receiver looks it up half a unit off its surface, where a
// flat wall of its own covers a known part of each disc; only coverage beyond that part occludes,
// so open walls and floors stay unoccluded. Out: rgb the colour bounced from what is near (white in
// the open), a how open the point is (1 unoccluded). Texels outside every tile are open.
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
    return k >= 0.0 && (cell.y + 1.0) * _Tex3dUvSize.y <= 1.0001;
}

// Mean colour (premultiplied) and coverage over a disc of the given radius in world units: 16
// taps spread evenly over its area.
vec4 Disc(float k, vec2 local, float radius, vec2 halfTexel) {
    vec2 origin;
    if (!TileOrigin(k, origin)) return vec4(0.0);
    vec2 lo = origin + halfTexel;
    vec2 hi = origin + _Tex3dUvSize.xy - halfTexel;
    float r = radius * _Tex3dUvSize.z;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 16; i++) {
        float a = float(i) * 2.3999632;
        vec2 d = vec2(cos(a), sin(a)) * (r * sqrt((float(i) + 0.5) / 16.0));
        sum += texture(_MainTex, clamp(origin + local + d, lo, hi));
    }
    return sum / 16.0;
}

// The part of a disc of radius r that a flat wall 0.45 from its centre covers.
float FlatWall(float r) {
    float x = 0.45 / r;
    return (acos(x) - x * sqrt(1.0 - x * x)) / 3.14159265;
}

float Beyond(float coverage, float r) {
    float wall = FlatWall(r);
    return clamp((coverage - wall) / (1.0 - wall), 0.0, 1.0);
}

void main() {
    vec2 texel = 1.0 / vec2(textureSize(_MainTex, 0));
    vec2 uv = gl_FragCoord.xy * texel;
    float columns = max(_Tex3dUvSize.w, 1.0);
    vec2 cell = floor(uv / max(_Tex3dUvSize.xy, vec2(1e-6)));
    vec2 origin;
    float k = cell.y * columns + cell.x;
    if (cell.x >= columns || !TileOrigin(k, origin)) {
        fragColor = vec4(1.0);
        return;
    }
    vec2 local = uv - origin;
    vec2 h = texel * 0.5;
    vec4 crease = Disc(k, local, 1.0, h);
    vec4 street = Disc(k, local, 2.4, h);
    vec4 above1 = Disc(k + 1.0, local, 1.6, h);
    vec4 above2 = Disc(k + 2.0, local, 2.4, h);
    vec4 above3 = Disc(k + 3.0, local, 3.0, h);
    float occlusion = 0.9 * Beyond(crease.a, 1.0) + 0.5 * Beyond(street.a, 2.4) + 0.8 * Beyond(above1.a, 1.6) +
                      0.6 * Beyond(above2.a, 2.4) + 0.45 * Beyond(above3.a, 3.0);
    occlusion = clamp(occlusion, 0.0, 1.0);
    vec4 all = crease + street + above1 + above2 + above3;
    vec3 bounce = all.rgb / max(all.a, 1e-3);
    bounce = mix(vec3(1.0), bounce, occlusion);
    fragColor = vec4(bounce, 1.0 - 0.75 * occlusion);
}
