// The cursor highlight: the house surfaces (or the sea quads) around the hovered grid vertex, laid
// over the world mesh they copy. aUV0 is the point's distance from the hovered edge's axis in
// cell units, on the frame's two cross axes; aUV1.x runs along the axis. The part of the surfaces
// within half a cell of the axis, which is what an edit there adds or takes away, gets a soft
// fill and a line at its rim; both pulse, the line as a band that runs along the axis.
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
    vec3 world = ApplyPress((uModel * vec4(aPosition, 1.0)).xyz);
    vFrame = aUV0;
    vAlong = aUV1.x;
    gl_Position = uProj * uView * vec4(world, 1.0);
}
#fragment
in vec2 vFrame;
in float vAlong;
out vec4 fragColor;
void main() {
    float d = max(abs(vFrame.x), abs(vFrame.y));
    float w = max(fwidth(d), 1e-4);
    float lineWidth = 1.6 * max(_AaLineBoth.y, 1.0);
    float line = 1.0 - smoothstep(0.5 * lineWidth, 1.5 * lineWidth, abs(d - 0.5) / w);
    float inside = 1.0 - smoothstep(0.5 - w, 0.5 + w, d);
    float pulse = 0.5 + 0.5 * sin(uTime * 4.5);
    float band = 0.5 + 0.5 * sin((vAlong - uTime * 0.6) * 18.0);
    float alpha = line * (0.7 + 0.3 * mix(pulse, band, 0.5)) + inside * (0.10 + 0.08 * pulse);
    if (alpha <= 0.003) discard;
    vec3 c = mix(vec3(1.0, 0.97, 0.88), vec3(1.0), line);
    fragColor = vec4(ApplyDim(c), clamp(alpha, 0.0, 1.0));
}
