// The grid overlay on the ground plane: cell edges from the cell-local corner coordinates (uv1,
// +-1 at the corners), faded by _ShowGrid, and a tint where the point lies outside the view bounds
// or the build border (cube hex coordinates: the plane position turned to hex axes, times 8.22).
#include "globals.glsl"

#pass LateOpaque
#state Cull Off
#state ZTest LEqual
#state ZWrite Off
#state Blend SrcAlpha OneMinusSrcAlpha
#state Offset -1 -1
#vertex
in vec3 aPosition;
in vec2 aUV1;
out vec3 vWorld;
out vec2 vCell;
void main() {
    vWorld = (aModel * vec4(aPosition, 1.0)).xyz;
    vCell = aUV1;
    gl_Position = uProj * uView * vec4(vWorld, 1.0);
}
#fragment
in vec3 vWorld;
in vec2 vCell;
out vec4 fragColor;
vec3 PlaneToHex(vec2 p) {
    const float L = 0.57735027;
    vec2 X = vec2(L, 0.0);
    vec2 Y = vec2(-0.5 * L, 0.8660254 * L);
    vec2 Z = vec2(-0.5 * L, -0.8660254 * L);
    return 2.0 * vec3(dot(p, X), dot(p, Y), dot(p, Z)) * 8.22;
}
bool Outside(vec3 h, vec4 lo, vec4 hi) { return any(lessThan(h, lo.xyz)) || any(greaterThan(h, hi.xyz)); }
void main() {
    vec2 a = abs(vCell);
    vec2 w = max(fwidth(vCell), vec2(1e-6));
    vec2 px = (1.0 - a) / w;
    float d = min(px.x, px.y);
    float line = 1.0 - smoothstep(0.5, 1.5 * max(_AaLineBoth.y, 1.0), d);
    vec3 hex = PlaneToHex(vWorld.xz);
    float outside = (Outside(hex, _GridViewMin, _GridViewMax) || Outside(hex, _GridBorderMin, _GridBorderMax)) ? 1.0 : 0.0;
    vec3 c = mix(vec3(1.0), vec3(0.95, 0.45, 0.35), outside);
    float alpha = line * 0.55 * _ShowGrid.x + outside * 0.18 * _ShowGrid.y;
    if (alpha <= 0.001) discard;
    fragColor = vec4(mix(c, vec3(Luma(c) * 0.6), clamp(_Dim.x, 0.0, 1.0)), clamp(alpha, 0.0, 1.0));
}
