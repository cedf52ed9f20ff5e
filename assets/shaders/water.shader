// Water: the sea plane ("_Sea" 1) and the shore strip in front of the sand banks. The shore's u
// holds a noise value and, in its whole part, 1 on the sand side; v grows across the band. Deep
// water takes the ground colour, the shore a lighter one with foam, both reflect the background
// colour, take shadows, show a ring round the hovered point and ripple. The water is translucent,
// so mirrored low buildings show through it.
#include "globals.glsl"
#include "lighting.glsl"

uniform float _Sea;

#pass LateOpaque
#state Cull Off
#state ZTest LEqual
#state ZWrite On
#state Blend SrcAlpha OneMinusSrcAlpha
#vertex
in vec3 aPosition;
in vec2 aUV0;
out vec3 vWorld;
out float vShore;
out float vNoise;
out float vAcross;
void main() {
    vec3 world = (aModel * vec4(aPosition, 1.0)).xyz;
    float side = floor(aUV0.x);
    vShore = _Sea > 0.5 ? 0.0 : clamp(side, 0.0, 1.0);
    vNoise = aUV0.x - side;
    vAcross = aUV0.y;
    vWorld = world;
    gl_Position = uProj * uView * vec4(world, 1.0);
}
#fragment
in vec3 vWorld;
in float vShore;
in float vNoise;
in float vAcross;
out vec4 fragColor;
void main() {
    vec3 deep = _GroundColor.rgb;
    vec3 shallow = mix(deep, vec3(0.55, 0.85, 0.82), 0.55);
    float shore = smoothstep(0.0, 1.0, vShore);
    vec3 water = mix(deep, shallow, shore);
    float t = uTime;
    float ripple = sin(vWorld.x * 2.1 + t * 1.3) * sin(vWorld.z * 1.7 - t * 1.1) +
                   0.5 * sin((vWorld.x + vWorld.z) * 3.3 + t * 2.0);
    water *= 1.0 + 0.035 * ripple;
    vec3 view = normalize(uCameraPos - vWorld);
    float fresnel = pow(1.0 - clamp(view.y, 0.0, 1.0), 3.0);
    water = mix(water, _BgColor.rgb, 0.15 + 0.45 * fresnel);
    float wave = sin(vWorld.x * 3.1 + vWorld.z * 2.3 + t * 1.5 + vNoise * 2.0);
    float foam = smoothstep(0.8, 0.97, vShore + 0.06 * wave);
    water = mix(water, vec3(0.96, 0.98, 1.0), foam * 0.8);
    float shadow = SunShadow(vWorld + vec3(0.0, 0.02, 0.0));
    water *= mix(_ShadowColor.rgb * 1.3, vec3(1.0), shadow);
    float d = length(vWorld.xz - _HoverPos.xy);
    float ring = smoothstep(0.05, 0.0, abs(d - 0.45)) * (1.0 - smoothstep(0.3, 0.6, abs(vWorld.y)));
    water = mix(water, vec3(1.0), ring * 0.6);
    vec3 c = ApplyShadingStyle(water, vec3(1.0));
    // The shore fades in from its sea edge, so it meets the sea plane beneath without a seam.
    float alpha = _Sea > 0.5 ? 0.86 : 0.96 * smoothstep(0.0, 1.0, vShore);
    fragColor = vec4(ApplyDim(c), alpha);
}
