// Colours the corner-code lookup once: a texel's grey (d + 0.5) / 16 names a voxel code, the
// palette column d (15, ground, is the stone colour); alpha marks an empty corner. Out: the colour
// times the occupancy in rgb and the occupancy in alpha, so that sampling across a case's 2 x 2
// block blends the colours of the occupied corners only.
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
void main() {
    vec4 code = texelFetch(_MainTex, ivec2(gl_FragCoord.xy), 0);
    float occupied = code.a < 0.5 ? 1.0 : 0.0;
    float digit = clamp(floor(code.r * 16.0), 0.0, 15.0);
    vec3 colour = textureLod(_PaletteTex, vec2((digit + 0.5) / 16.0, 0.25), 0.0).rgb;
    fragColor = vec4(colour * occupied, occupied);
}
