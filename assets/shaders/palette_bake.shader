// Bakes the colour atlas: the target is 4 x 4 copies of the house texture; cell c (column c mod 4,
// row c / 4) takes palette column c where the type texture's red marks voxel colour, the roof
// colour where its green does and the grass colour where its blue does. Texels are fetched, not
// filtered, so every cell is an exact copy.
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
    ivec2 size = textureSize(_MainTex, 0);
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 cell = clamp(p / size, ivec2(0), ivec2(3));
    int c = cell.x + 4 * cell.y;
    ivec2 local = p - cell * size;
    vec4 house = texelFetch(_MainTex, local, 0);
    vec2 uv = (vec2(local) + 0.5) / vec2(size);
    vec4 type = textureLod(_TypeTex, uv, 0.0);
    vec4 palette = texelFetch(_PaletteTex, ivec2(c, 0), 0);
    vec3 col = house.rgb;
    col = mix(col, col * palette.rgb, type.r);
    col = mix(col, col * _RoofColor.rgb, type.g);
    col = mix(col, col * _GrassColor.rgb, type.b);
    fragColor = vec4(col, house.a);
}
