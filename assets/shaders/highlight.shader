// The cursor highlight: the house surfaces (or the sea quads) around the hovered grid vertex, laid
// over the world mesh they copy. aUV0 is the point's distance from the hovered edge's axis in
// cell units, on the frame's two cross axes; aUV1.x runs along the axis. The part of the surfaces
// within half a cell of the axis, which is what an edit there adds or takes away, gets a soft
// pulsing fill, and the rim of that part a line.
#include "globals.glsl"
#include "lighting.glsl"

#pass LateOpaque
#state Cull Back
#state ZTest LEqual
#state ZWrite Off
#state Blend SrcAlpha OneMinusSrcAlpha
#state Offset -1 -1
#vertex
in vec3 aPosition;
in vec2 aUV0;
in vec2 aUV1;
out vec2 vFrame;
out float vAlong;
void main() {
    // The world mesh bobs with the pressed voxel; the highlight must stay on it.
    vec3 world = ApplyPress((aModel * vec4(aPosition, 1.0)).xyz);
    vFrame = aUV0;
    vAlong = aUV1.x;
    gl_Position = uProj * uView * vec4(world, 1.0);
}
#fragment
in vec2 vFrame;
in float vAlong;
out vec4 fragColor;
// Anti-aliased closeness of x to the value, in lines of the given width in pixels.
float Near(float x, float value, float pixels) {
    float w = fwidth(x);
    if (w < 1e-5) return 0.0;  // x is constant over the surface: no line crosses it
    return 1.0 - smoothstep(0.5 * pixels, 1.5 * pixels, abs(x - value) / w);
}
void main() {
    // The region an edit touches lies within half a cell of the axis on both cross axes. Walls of
    // the voxel lie on its rim (one cross coordinate at 0.5 all over): they get the fill, and a
    // line where the other coordinate reaches the rim too (the voxel's vertical edges). Surfaces
    // that cross the rim (roofs, floors, the sea) get the line where they cross it.
    float r = max(abs(vFrame.x), abs(vFrame.y));
    float s = min(abs(vFrame.x), abs(vFrame.y));
    float inside = 1.0 - smoothstep(0.5, 0.52, r);
    float pixels = 1.5 * max(_AaLineBoth.y, 1.0);
    float rim = Near(r, 0.5, pixels);
    float wall = 1.0 - step(1e-5, fwidth(r));
    float edge = wall * Near(s, 0.5, pixels);
    float line = max(rim, edge) * inside + rim * (1.0 - inside);
    float pulse = 0.5 + 0.5 * sin(uTime * 4.5);
    // A faint band runs up and down the axis, so the target reads even where no line shows.
    float band = 0.5 + 0.5 * sin((vAlong - uTime * 0.5) * 12.0);
    float fill = inside * (0.10 + 0.06 * pulse + 0.05 * band * (1.0 - r));
    float alpha = line * (0.65 + 0.25 * pulse) + fill;
    if (alpha <= 0.003) discard;
    vec3 c = mix(vec3(1.0, 0.96, 0.84), vec3(1.0), line);
    fragColor = vec4(ApplyDim(c), clamp(alpha, 0.0, 1.0));
}
