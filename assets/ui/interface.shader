// The interface: vertices arrive in screen pixels with the graphic's colour (alpha already
// multiplied by the canvas groups above it). Plain graphics multiply their texture by the colour.
// With _DISTANCE_FIELD the texture's alpha is a signed distance (0.5 on the edge, rising inwards)
// and four per-vertex offsets shape it: uv1 = (outline - 1, shadow - 1), uv2 = (cutoff - 0.5,
// fill - 1), so zeros draw the shape as it was made. The cutoff moves the edge, the outline is a
// band just inside it, the fill is the inside beyond the band (0 leaves a ring), the shadow a soft
// dark halo outside. With _PALETTE the whole part of u picks the colour's column of the world's
// palette texture (the global _PaletteTex), so a swatch shows exactly the colour voxels get.
#keywords _DISTANCE_FIELD _PALETTE

#pass Interface
#state Cull Off
#state ZTest Always
#state ZWrite Off
#state Blend SrcAlpha OneMinusSrcAlpha
#vertex
uniform mat4 uViewProj;
in vec3 aPosition;
in vec2 aUV0;
in vec2 aUV1;
in vec2 aUV2;
in vec4 aColor;
out vec2 vUv;
out vec2 vShape0;
out vec2 vShape1;
out vec4 vColor;
void main() {
    vUv = aUV0;
    vShape0 = aUV1;
    vShape1 = aUV2;
    vColor = aColor;
    gl_Position = uViewProj * vec4(aPosition, 1.0);
}
#fragment
uniform sampler2D _MainTex;
uniform sampler2D _PaletteTex;
in vec2 vUv;
in vec2 vShape0;
in vec2 vShape1;
in vec4 vColor;
out vec4 fragColor;
void main() {
    vec2 uv = vUv;
    vec4 tint = vColor;
#ifdef _PALETTE
    float column = floor(uv.x);
    uv.x -= column;
    tint.rgb *= texelFetch(_PaletteTex, ivec2(int(column), 0), 0).rgb;
#endif
    vec4 tex = texture(_MainTex, uv);
#ifdef _DISTANCE_FIELD
    float d = tex.a;
    float outline = 1.0 + vShape0.x;
    float shadow = 1.0 + vShape0.y;
    float cutoff = 0.5 + vShape1.x;
    float fill = 1.0 + vShape1.y;
    // Half a screen pixel of distance either side of the edge: crisp at any scale.
    float w = max(fwidth(d) * 0.6, 1e-4);
    float shape = smoothstep(cutoff - w, cutoff + w, d);
    float inner = smoothstep(cutoff + 0.1 - w, cutoff + 0.1 + w, d);
    float body = shape * mix(clamp(outline, 0.0, 1.0), clamp(fill, 0.0, 1.0), inner);
    float halo = clamp(shadow, 0.0, 1.0) * 0.3 * smoothstep(cutoff - 0.3, cutoff, d) * (1.0 - shape);
    float alpha = body + halo * (1.0 - body);
    vec3 rgb = alpha > 0.0 ? tint.rgb * body / alpha : tint.rgb;
    fragColor = vec4(rgb, alpha * tint.a);
#else
    fragColor = tex * tint;
#endif
}
