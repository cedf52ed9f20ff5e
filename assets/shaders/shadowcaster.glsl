// The "ShadowBaker" pass: depth from the sun into an R32F map, with a slope bias. The sun camera's
// orthographic depth runs over the whole box, so the window depth is the shadow-space z.
#ifdef VERTEX
in vec3 aPosition;
void main() {
    vec3 world = (aModel * vec4(aPosition, 1.0)).xyz;
    gl_Position = uProj * uView * vec4(world, 1.0);
}
#endif
#ifdef FRAGMENT
out vec4 fragColor;
void main() {
    float z = gl_FragCoord.z;
    fragColor = vec4(z + fwidth(z) * 1.5 + 0.0005, 0.0, 0.0, 1.0);
}
#endif
