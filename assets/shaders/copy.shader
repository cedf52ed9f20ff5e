// Copies a texture; with FLIP the rows are turned over. Sampled bilinearly at the destination's
// pixel centres, a source of twice the size is averaged 2 x 2 (the screenshot's downsample).
#keywords FLIP

#pass Blit
#state Cull Off
#state ZTest Always
#state ZWrite Off
#vertex
in vec3 aPosition;
in vec2 aUV0;
out vec2 vUv;
void main() {
    vUv = aUV0;
#ifdef FLIP
    vUv.y = 1.0 - vUv.y;
#endif
    gl_Position = vec4(aPosition.xy, 0.0, 1.0);
}
#fragment
uniform sampler2D _MainTex;
in vec2 vUv;
out vec4 fragColor;
void main() { fragColor = vec4(texture(_MainTex, vUv).rgb, 1.0); }
