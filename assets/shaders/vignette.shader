// Darkens the edges of the screenshot window: _Rect maps the target's coordinates to 0..1 over the
// window, and the vignette texture multiplies what is there.
#pass Blit
#state Cull Off
#state ZTest Always
#state ZWrite Off
#state Blend DstColor Zero
#vertex
in vec3 aPosition;
in vec2 aUV0;
out vec2 vUv;
void main() {
    vUv = aUV0;
    gl_Position = vec4(aPosition.xy, 0.0, 1.0);
}
#fragment
uniform sampler2D _MainTex;
uniform vec4 _Rect;
in vec2 vUv;
out vec4 fragColor;
void main() {
    vec2 w = _Rect.xy + vUv * _Rect.zw;
    fragColor = vec4(texture(_MainTex, clamp(w, 0.0, 1.0)).rgb, 1.0);
}
