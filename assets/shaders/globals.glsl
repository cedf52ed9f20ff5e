// Every global shader value of the game, declared once; each is written by the code named beside
// it. Values nobody has written yet start from the presentation's neutral defaults.

// Interface and styles.
uniform vec4 _AaLineBoth;            // boot, capture cameras: (softness, scale, line pixels, line pixels)
uniform vec4 _Dim;                   // dim layer, capture cameras: (blur b, 1 - b, 0, 0)
uniform vec4 _ShadingTexLightStack;  // materials, shading styles: (texture, light, stack, fourth)
uniform vec4 _ShowGrid;              // grid toggles: (g0, g1, max(g0, g1), 0)
uniform vec4 _GridViewMin;           // graph: view bounds, cube hex coordinates
uniform vec4 _GridViewMax;
uniform vec4 _GridBorderMin;         // graph: build border, cube hex coordinates
uniform vec4 _GridBorderMax;

// Materials and palette.
uniform vec4 _GrassColor;            // material master
uniform vec4 _RoofColor;             // material master
uniform vec4 _GroundColor;           // material master: background x 0.6
uniform vec4 _SandUv;                // sand banks: region of the sand colours (x, y, w, h) x 0.25
uniform sampler2D _HouseTex;         // texture publisher
uniform sampler2D _TypeTex;          // texture publisher: r colour, g roof, b grass, a window masks
uniform sampler2D _PaletteTex;       // texture publisher: 16 x 2, row 0 the voxel colours
uniform sampler2D _BakedTex;         // texture publisher: the 4 x 4 colour atlas

// Occlusion.
uniform sampler2D _VoxelTex;         // occlusion baker
uniform sampler2D _AoTex;            // occlusion baker: rgb bounce colour, a how open (1 unoccluded)
uniform vec4 _Tex3dUvSize;           // occlusion baker: (tile w, tile h, 1 / side, columns)
uniform vec4 _Tex3dUvInvSize;        // occlusion baker: (1 / tile w, 1 / tile h, side, 1 / columns)
uniform vec4 _Tex3dWorldBounds;      // occlusion baker: (min x, min z, size x, size z)

// Sun and shadow.
uniform sampler2D _LampTex;          // shadow baker: blue is each row's lamp threshold
uniform sampler2D _ShadowTex;        // shadow baker: depth 0..1 from the sun
uniform sampler2D _ShadowNoiseTex;   // shadow baker
uniform vec4 _ShadowTex_TexelSize;   // shadow baker
uniform mat4 _WorldToShadow;         // shadow baker: world to 0..1 shadow space
uniform mat4 _ShadowToWorld;         // shadow baker
uniform vec4 _ShadowRange;           // shadow baker: (depth range, 1 / depth range, 0, 0)
uniform vec4 _SunDir;                // shadow baker: the sun camera's forward
uniform vec4 _SunColor;              // shadow baker
uniform vec4 _ShadowColor;           // shadow baker
uniform vec4 _BgColor;               // shadow baker
uniform vec4 _Lamp;                  // shadow baker: (fade -1..1, night, 1 - night, 0)

// Edit feedback.
uniform vec4 _HoverPos;              // cursor highlight: (plane x, plane y, 0, 0)
uniform vec4 _PressPosAmount;        // voxel bob: (x, y, z, amount)
uniform sampler2D _VoxelBounceTex;   // voxel bounce
uniform float _VoxelBounceTime;      // voxel bounce: start time, -100 before one

// Per draw, from the renderer; the model matrix per instance.
#ifdef VERTEX
in mat4 aModel;
#endif
uniform mat4 uView;
uniform mat4 uProj;
uniform vec3 uCameraPos;
uniform float uTime;
uniform vec4 uTargetSize;            // (width, height, 1 / width, 1 / height)

float Luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
