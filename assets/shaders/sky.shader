// The sky. Drawn between the opaque passes and the late pass over whatever is still empty: the
// vertex shader puts the screen-covering triangle at the far plane (z = w), so it never clips
// however far the camera is, and each pixel's direction comes from the inverse of the sky's own
// view and projection. Pass 0: horizon to zenith with the sun's glow. Pass 1: the sun disc by day,
// stars by night.
#include "globals.glsl"

uniform mat4 uInvViewProj;

// The view ray through a point of the screen, from the inverse of the sky's view and projection.
// It is affine across the screen, so the vertices work it out and the pixels interpolate it.
vec3 SkyRay(vec2 ndc) {
    vec4 a = uInvViewProj * vec4(ndc, -1.0, 1.0);
    vec4 b = uInvViewProj * vec4(ndc, 1.0, 1.0);
    return b.xyz / b.w - a.xyz / a.w;
}

#pass Sky
#state Cull Off
#state ZTest LEqual
#state ZWrite Off
#vertex
in vec3 aPosition;
out vec3 vRay;
void main() {
    vRay = SkyRay(aPosition.xy);
    gl_Position = vec4(aPosition.xy, 1.0, 1.0);
}
#fragment
in vec3 vRay;
out vec4 fragColor;
void main() {
    vec3 dir = normalize(vRay);
    float up = clamp(dir.y, 0.0, 1.0);
    vec3 horizon = mix(_BgColor.rgb, vec3(1.0), 0.25);
    vec3 zenith = _BgColor.rgb * vec3(0.62, 0.72, 0.95);
    vec3 c = mix(horizon, zenith, pow(up, 0.6));
    c = mix(c, _GroundColor.rgb, smoothstep(0.0, -0.25, dir.y));
    float sun = max(dot(dir, -_SunDir.xyz), 0.0);
    c += _SunColor.rgb * (pow(sun, 12.0) * 0.35 + pow(sun, 80.0) * 0.4) * _Lamp.z;
    c = mix(c, c * vec3(0.25, 0.3, 0.5), _Lamp.y);
    fragColor = vec4(mix(c, vec3(Luma(c) * 0.6), clamp(_Dim.x, 0.0, 1.0)), 1.0);
}

#pass SkyStars
#state Cull Off
#state ZTest LEqual
#state ZWrite Off
#state Blend One One
#vertex
in vec3 aPosition;
out vec3 vRay;
void main() {
    vRay = SkyRay(aPosition.xy);
    gl_Position = vec4(aPosition.xy, 1.0, 1.0);
}
#fragment
in vec3 vRay;
out vec4 fragColor;
float Hash(vec3 p) { return fract(sin(dot(p, vec3(12.9898, 78.233, 37.719))) * 43758.5453); }
void main() {
    vec3 dir = normalize(vRay);
    vec3 c = vec3(0.0);
    if (_Lamp.y > 0.5) {
        vec3 cell = floor(dir * 120.0);
        float h = Hash(cell);
        c = vec3(step(0.996, h)) * smoothstep(0.0, 0.3, dir.y) * 0.8;
    } else {
        float sun = max(dot(dir, -_SunDir.xyz), 0.0);
        c = _SunColor.rgb * smoothstep(0.9994, 0.9997, sun) * 0.6;
    }
    fragColor = vec4(c * (1.0 - clamp(_Dim.x, 0.0, 1.0)), 1.0);
}
