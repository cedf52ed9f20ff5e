// Outlines from the outline byte of the vertex stream: the whole part of v / 2 holds the byte,
// bits 0-1 an x direction (1: -1, 2: +1) and bits 2-3 a y direction (4: -1, 8: +1). Interpolated,
// a direction reaches +-1 at the outlined edge, where a line of _AaLineBoth.z pixels is drawn.

vec2 OutlineDirection(float outlineByte) {
    float b = mod(outlineByte, 16.0);
    float lx = mod(b, 4.0);
    float ly = floor(b / 4.0);
    float x = lx == 1.0 ? -1.0 : (lx == 2.0 ? 1.0 : 0.0);
    float y = ly == 1.0 ? -1.0 : (ly == 2.0 ? 1.0 : 0.0);
    return vec2(x, y);
}

// Splits a packed texture coordinate into the atlas coordinate and the outline byte.
void DecodeHouseUv(vec2 uv, out vec2 atlasUv, out float outlineByte) {
    outlineByte = floor(uv.y * 0.5);
    atlasUv = vec2(uv.x, uv.y - 2.0 * outlineByte);
}

#ifdef FRAGMENT
// 0 away from an outline, 1 on it.
float OutlineAmount(vec2 dir) {
    vec2 a = abs(dir);
    vec2 w = max(fwidth(dir), vec2(1e-6));
    vec2 px = (1.0 - a) / w;
    float d = min(px.x, px.y);
    float width = max(_AaLineBoth.z, 0.0);
    float soft = max(_AaLineBoth.x, 0.5) * 0.5;
    return 1.0 - smoothstep(width - soft, width + soft, d);
}
#endif
