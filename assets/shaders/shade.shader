// The soft shade under a perched bird: a dark blob laid on its perch, darkest in the middle and
// gone at its rim, with the shadow colour of the sun's side. aUV0 runs -1..1 across the disc.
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
out vec2 vDisc;
void main() {
    vec3 world = (aModel * vec4(aPosition, 1.0)).xyz;
    vDisc = aUV0;
    gl_Position = uProj * uView * vec4(world, 1.0);
}
#fragment
in vec2 vDisc;
out vec4 fragColor;
void main() {
    float r = length(vDisc);
    float alpha = 0.42 * (1.0 - smoothstep(0.25, 1.0, r));
    if (alpha <= 0.004) discard;
    vec3 c = _ShadowColor.rgb * 0.35;
    fragColor = vec4(ApplyDim(c), alpha);
}
