// The occlusion bake: every shadow quad drawn into its height layer's tile of the voxel atlas. The
// quad of a cell of level k lies at y = k - 0.5, through the centres of the voxels of level k - 1,
// and goes to tile k. Its texture coordinates carry, in their whole part, the vertex's corner of
// the quad and, in the rest, the centre of that corner's texel in the cell's lookup block, so the
// interpolated lookup is the bilinear blend of the four corners; the cut at one half is the
// marching-squares outline of the voxels at that height. Out: colour and coverage, premultiplied.
#include "globals.glsl"

#pass SRPDefaultUnlit
#state Cull Off
#state ZTest Always
#state ZWrite Off
#vertex
in vec3 aPosition;
in vec2 aUV0;
out vec2 vTexel;
void main() {
    vec3 world = (aModel * vec4(aPosition, 1.0)).xyz;
    float k = floor(world.y + 1.0);
    float columns = max(_Tex3dUvSize.w, 1.0);
    vec2 origin = vec2(mod(k, columns), floor(k / columns)) * _Tex3dUvSize.xy;
    vec2 uv = origin + (world.xz - _Tex3dWorldBounds.xy) * _Tex3dUvSize.z;
    // Split per vertex: the fraction of an interpolated coordinate would be meaningless.
    vTexel = fract(aUV0);
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
#fragment
uniform sampler2D _MainTex;
in vec2 vTexel;
out vec4 fragColor;
void main() {
    vec4 c = texture(_MainTex, vTexel);
    float coverage = smoothstep(0.45, 0.55, c.a);
    vec3 colour = c.rgb / max(c.a, 1e-4);
    fragColor = vec4(colour * coverage, coverage);
}
