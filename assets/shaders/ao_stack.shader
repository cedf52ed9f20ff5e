// The occlusion stack: the shadow quads drawn where they lie, each cut at the marching-squares
// outline of its cell's bottom corners and coloured by their voxels, so the build shows as a pile
// of slices through its voxel centres. The stack style shows it through the thinned-out world.
#include "globals.glsl"
#include "lighting.glsl"

#pass SRPDefaultUnlit
#state Cull Off
#vertex
in vec3 aPosition;
in vec2 aUV0;
out vec2 vTexel;
void main() {
    vec3 world = ApplyPress((aModel * vec4(aPosition, 1.0)).xyz);
    vTexel = fract(aUV0);
    gl_Position = uProj * uView * vec4(world, 1.0);
}
#fragment
uniform sampler2D _MainTex;
in vec2 vTexel;
out vec4 fragColor;
void main() {
    vec4 c = texture(_MainTex, vTexel);
    if (c.a < 0.5) discard;
    vec3 albedo = c.rgb / c.a;
    vec3 light = SurfaceLight(vec3(0.0, 1.0, 0.0), 1.0, vec4(1.0));
    // The colours are what the stack shows, so only the light weight of the style applies.
    vec3 col = albedo * mix(vec3(1.0), light, _ShadingTexLightStack.y);
    fragColor = vec4(ApplyDim(col), 1.0);
}
