// Doors cut into walls: the door's face marks the stencil where it is seen, the hole inside is
// drawn there whatever lies in front within the wall, then the door itself is drawn.
#include "globals.glsl"
#include "lighting.glsl"

#pass DoorStencil
#state Cull Back
#state ZTest LEqual
#state ZWrite Off
#state ColorMask 0
#state Offset -1 -1
#state Stencil Ref 1 Comp Always Pass Replace
#vertex
in vec3 aPosition;
void main() { gl_Position = uProj * uView * aModel * vec4(aPosition, 1.0); }
#fragment
out vec4 fragColor;
void main() { fragColor = vec4(0.0); }

#pass DoorHole
#state Cull Front
#state ZTest Always
#state ZWrite On
#state Stencil Ref 1 Comp Equal Pass Keep
#vertex
in vec3 aPosition;
out vec3 vWorld;
void main() {
    vWorld = (aModel * vec4(aPosition, 1.0)).xyz;
    gl_Position = uProj * uView * vec4(vWorld, 1.0);
}
#fragment
in vec3 vWorld;
out vec4 fragColor;
void main() {
    vec3 c = _ShadowColor.rgb * 0.25;
    fragColor = vec4(ApplyDim(c), 1.0);
}

#pass DoorColor
#state Cull Back
#state ZTest LEqual
#vertex
in vec3 aPosition;
in vec3 aNormal;
in vec2 aUV0;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
void main() {
    vWorld = (aModel * vec4(aPosition, 1.0)).xyz;
    vNormal = normalize(mat3(aModel) * aNormal + vec3(0.0, 1e-6, 0.0));
    vUv = vec2(aUV0.x, aUV0.y - 2.0 * floor(aUV0.y * 0.5));
    gl_Position = uProj * uView * vec4(vWorld, 1.0);
}
#fragment
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
out vec4 fragColor;
void main() {
    vec3 albedo = texture(_BakedTex, vec2(vUv.x, fract(vUv.y))).rgb;
    vec3 n = normalize(vNormal);
    vec3 c = ApplyShadingStyle(albedo, SurfaceLight(n, SunShadow(vWorld + n * 0.02), Occlusion(vWorld, n)));
    fragColor = vec4(ApplyDim(c), 1.0);
}
