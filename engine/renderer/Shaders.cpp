/*
 * Supplies the GLSL text of the built-in 2D, label and 3D programs as C strings. The 2D and label
 * sources are joined from macros and raw literals at compile time, while the skinned and lit 3D
 * ones are std::string objects built during static initialisation and exposed through their
 * c_str() pointers. Matrices, MC_Texture0 and the light-count macros are used but not declared in
 * these texts, so they must be put in front before compiling. A vertex and a fragment source fit
 * together only when the varyings the fragment reads are declared alike by the vertex stage, which
 * is why both stages take them from the same pieces.
 */
#include "renderer/Shaders.h"

#include <string>

namespace mica {

// Shared pieces of the texts below, as literals so that they concatenate at compile time.

// Colour at low, texture coordinates at medium precision under GL ES.
#define MC_COLOR_TEXCOORD_VARYINGS \
    "#ifdef GL_ES\n" \
    "varying lowp vec4 v_fragmentColor;\n" \
    "varying mediump vec2 v_texCoord;\n" \
    "#else\n" \
    "varying vec4 v_fragmentColor;\n" \
    "varying vec2 v_texCoord;\n" \
    "#endif\n"

// For sources without texture coordinates. Each line of the literal ends in \n because a GLSL
// preprocessor directive must stand on a line of its own; without it the next piece would run into
// #endif.
#define MC_COLOR_VARYING \
    "#ifdef GL_ES\n" \
    "varying lowp vec4 v_fragmentColor;\n" \
    "#else\n" \
    "varying vec4 v_fragmentColor;\n" \
    "#endif\n"

// For sources without a vertex colour. The coordinate is mediump because lowp guarantees only
// steps of 1/256, too coarse to address the texels of a texture wider than 256.
#define MC_TEXCOORD_VARYING \
    "#ifdef GL_ES\n" \
    "varying mediump vec2 v_texCoord;\n" \
    "#else\n" \
    "varying vec2 v_texCoord;\n" \
    "#endif\n"

// GLSL ES gives fragment shaders no default precision for float, so this has to precede the first
// unqualified float or vec. Whatever a source using it leaves unqualified is then lowp, including
// its uniforms and local variables.
#define MC_LOW_PRECISION "#ifdef GL_ES\nprecision lowp float;\n#endif\n"

namespace {

// The colour is handed on as it comes, to be interpolated across the triangle. An array with only
// x and y still works for a_position, since GL fills the absent components with z = 0 and w = 1.
const char* const kPositionTextureColorVertex = MC_COLOR_TEXCOORD_VARYINGS R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;

void main()
{
    gl_Position = MC_MVPMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

// Multiplies component by component: a texel alpha of 0.5 under a vertex alpha of 0.5 gives 0.25.
// Nothing is premultiplied here, so texture, vertex colour and blend function must already agree
// on that.
const char* const kPositionTextureColorFragment = MC_LOW_PRECISION MC_COLOR_TEXCOORD_VARYINGS R"(
void main()
{
    gl_FragColor = v_fragmentColor * texture2D(MC_Texture0, v_texCoord);
}
)";

// Does not care whether the colour came from an attribute or a uniform: any vertex stage that
// writes v_fragmentColor can feed it, so two programs share it below.
const char* const kPositionColorFragment = MC_LOW_PRECISION MC_COLOR_VARYING R"(
void main()
{
    gl_FragColor = v_fragmentColor;
}
)";

// Declares no v_fragmentColor, so a fragment source that reads that varying would not link with
// it.
const char* const kPositionTextureVertex = MC_TEXCOORD_VARYING R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;

void main()
{
    gl_Position = MC_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
}
)";

} // namespace

// These three names point at one text, so an edit to it changes the vertex stage of each program
// built from them; a change meant for one needs a separate literal.
const char* const mcPositionTextureColor_vert = kPositionTextureColorVertex;
const char* const mcPositionTextureA8Color_vert = kPositionTextureColorVertex;
const char* const mcLabel_vert = kPositionTextureColorVertex;

// The model-view matrix has no effect here. That suits vertices of several nodes drawn in one
// call, which no single model-view matrix could place.
const char* const mcPositionTextureColor_noMVP_vert = MC_COLOR_TEXCOORD_VARYINGS R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;

// Positions arrive in eye space: the projection alone places them.
void main()
{
    gl_Position = MC_PMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

// The two programs differ only in how their vertex stages place a_position; the varyings are the
// same, so one fragment text serves both.
const char* const mcPositionTextureColor_frag = kPositionTextureColorFragment;
const char* const mcPositionTextureColor_noMVP_frag = kPositionTextureColorFragment;

// The test looks at the texture's alpha alone, before the vertex colour is applied, so fading a
// node does not change its cut-out shape. With a threshold of 0.5 a texel of 0.5 is dropped and
// one of 0.6 is kept even under a vertex alpha of 0.1. A threshold of 1 drops everything.
const char* const mcPositionTextureColorAlphaTest_frag = MC_LOW_PRECISION MC_COLOR_TEXCOORD_VARYINGS R"(
uniform float MC_alpha_value;

void main()
{
    vec4 texColor = texture2D(MC_Texture0, v_texCoord);
    // Fragments at or below the threshold leave the colour and the stencil untouched.
    if (texColor.a <= MC_alpha_value)
        discard;
    gl_FragColor = texColor * v_fragmentColor;
}
)";

const char* const mcPositionColor_vert = MC_COLOR_VARYING R"(
attribute vec4 a_position;
attribute vec4 a_color;

void main()
{
    gl_Position = MC_MVPMatrix * a_position;
    v_fragmentColor = a_color;
}
)";

const char* const mcPositionColor_frag = kPositionColorFragment;
const char* const mcPosition_uColor_frag = kPositionColorFragment;

// One colour for the whole draw, written to the same varying as a per-vertex colour so that the
// plain colour fragment text can follow. Uniforms are 0 after linking, so u_color must be set or
// the result is transparent black; u_pointSize matters only when points are drawn.
const char* const mcPosition_uColor_vert = MC_COLOR_VARYING R"(
attribute vec4 a_position;
uniform vec4 u_color;
uniform float u_pointSize;

void main()
{
    gl_Position = MC_MVPMatrix * a_position;
    gl_PointSize = u_pointSize;
    v_fragmentColor = u_color;
}
)";

// A vertex alpha of 0.8 under a u_color alpha of 0.5 arrives as 0.4, and a u_color of all ones
// changes nothing. Multiplying per vertex gives the same result as per fragment, because a
// constant factor survives interpolation.
const char* const mcPositionTextureColor_uColor_vert = MC_COLOR_TEXCOORD_VARYINGS R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
uniform vec4 u_color;

// The vertices' colours times one colour for the whole draw: a batch fades without a rewrite.
void main()
{
    gl_Position = MC_MVPMatrix * a_position;
    v_fragmentColor = a_color * u_color;
    v_texCoord = a_texCoord;
}
)";
const char* const mcPositionTextureColor_uColor_frag = kPositionTextureColorFragment;

// The tinted and the untinted program share this vertex text, because the tint is applied in the
// fragment stage.
const char* const mcPositionTexture_vert = kPositionTextureVertex;
const char* const mcPositionTexture_uColor_vert = kPositionTextureVertex;

const char* const mcPositionTexture_frag = MC_LOW_PRECISION MC_TEXCOORD_VARYING R"(
void main()
{
    gl_FragColor = texture2D(MC_Texture0, v_texCoord);
}
)";

// u_color takes the place of the vertex colour, so a change of tint needs a new uniform value and
// thus a separate draw.
const char* const mcPositionTexture_uColor_frag = MC_LOW_PRECISION MC_TEXCOORD_VARYING R"(
uniform vec4 u_color;

void main()
{
    gl_FragColor = texture2D(MC_Texture0, v_texCoord) * u_color;
}
)";

// Takes only alpha from the texture. An alpha-only texture samples as (0, 0, 0, a), so multiplying
// by the whole texel, as the ordinary colour source does, would turn everything black.
const char* const mcPositionTextureA8Color_frag = MC_LOW_PRECISION MC_COLOR_TEXCOORD_VARYINGS R"(
void main()
{
    gl_FragColor = vec4(v_fragmentColor.rgb, v_fragmentColor.a * texture2D(MC_Texture0, v_texCoord).a);
}
)";

// "a_texcoord" is not the shared texture-coordinate name: the program cache binds it to the
// texture-coordinate location before linking.
const char* const mcPositionColorLengthTexture_vert = R"(
#ifdef GL_ES
attribute mediump vec4 a_position;
attribute mediump vec2 a_texcoord;
attribute mediump vec4 a_color;
varying mediump vec4 v_color;
varying mediump vec2 v_texcoord;
#else
attribute vec4 a_position;
attribute vec2 a_texcoord;
attribute vec4 a_color;
varying vec4 v_color;
varying vec2 v_texcoord;
#endif

void main()
{
    v_color = vec4(a_color.rgb * a_color.a, a_color.a);
    v_texcoord = a_texcoord;
    gl_Position = MC_MVPMatrix * a_position;
}
)";

// The circle's edge is hard and belongs to the shape: (0.8, 0.6) has length 1 and is drawn, (0.9,
// 0.6) has about 1.08 and gives 0. The vertex stage has already multiplied the colour by its
// alpha, so the factor 0 clears both together. Such fragments are not discarded and still reach
// the depth and stencil stages.
const char* const mcPositionColorLengthTexture_frag = R"(
#ifdef GL_ES
varying mediump vec4 v_color;
varying mediump vec2 v_texcoord;
#else
varying vec4 v_color;
varying vec2 v_texcoord;
#endif

// Outside the unit circle of the texture coordinates the fragment is transparent: round dots
// and segment caps.
void main()
{
    gl_FragColor = v_color * step(0.0, 1.0 - length(v_texcoord));
}
)";

// Text colour and vertex colour both apply: a coverage of 0.5 with a text alpha of 0.8 and a
// vertex alpha of 0.5 ends at 0.2.
const char* const mcLabelNormal_frag = MC_LOW_PRECISION MC_COLOR_TEXCOORD_VARYINGS R"(
uniform vec4 u_textColor;

void main()
{
    gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb, u_textColor.a * texture2D(MC_Texture0, v_texCoord).a);
}
)";

// Alpha is 0 up to a distance of 0.46, one half at 0.5 and full from 0.54 on. The band is fixed in
// distance units, not pixels, so the edge looks softer on screen the more the glyph is enlarged.
const char* const mcLabelDistanceFieldNormal_frag = MC_LOW_PRECISION MC_COLOR_TEXCOORD_VARYINGS R"(
uniform vec4 u_textColor;

void main()
{
    float dist = texture2D(MC_Texture0, v_texCoord).a;
    // The glyph edge is the distance 0.5, smoothed over 0.04 on either side.
    float width = 0.04;
    float alpha = smoothstep(0.5 - width, 0.5 + width, dist) * u_textColor.a;
    gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb, alpha);
}
)";

// The glow mu starts at a distance of 0.25, whose root is 0.5, and is full only at 1. At 0.36 the
// root is 0.6, which gives mu of about 0.1 while alpha is still 0: a faint fragment in the effect
// colour. The max keeps the glyph's inside solid where mu has not reached 1 yet.
const char* const mcLabelDistanceFieldGlow_frag = MC_LOW_PRECISION MC_COLOR_TEXCOORD_VARYINGS R"(
uniform vec4 u_effectColor;
uniform vec4 u_textColor;

void main()
{
    float dist = texture2D(MC_Texture0, v_texCoord).a;
    float width = 0.04;
    float alpha = smoothstep(0.5 - width, 0.5 + width, dist);
    float mu = smoothstep(0.5, 1.0, sqrt(dist));
    vec4 color = u_effectColor * (1.0 - alpha) + u_textColor * alpha;
    gl_FragColor = v_fragmentColor * vec4(color.rgb, max(alpha, mu) * color.a);
}
)";

// Red has to cover the glyph as well as its rim, since a texel with red 0 is discarded whatever
// its alpha. A coverage of 0.25 with red 1 mixes a quarter of the text colour with three quarters
// of the effect colour, at the mix's full alpha.
const char* const mcLabelOutline_frag = MC_LOW_PRECISION MC_COLOR_TEXCOORD_VARYINGS R"(
uniform vec4 u_effectColor;
uniform vec4 u_textColor;

// Alpha holds the glyph's coverage, red the outline's.
void main()
{
    vec4 texel = texture2D(MC_Texture0, v_texCoord);
    float fontAlpha = texel.a;
    float outlineAlpha = texel.r;
    if (outlineAlpha == 0.0)
        discard;
    vec4 color = u_textColor * fontAlpha + u_effectColor * (1.0 - fontAlpha);
    gl_FragColor = v_fragmentColor * vec4(color.rgb, max(fontAlpha, outlineAlpha) * color.a);
}
)";

// Model files store texture rows top down: every 3D source flips v.
const char* const mc3D_PositionTex_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;

varying vec2 TextureCoordOut;

void main()
{
    gl_Position = MC_MVPMatrix * a_position;
    TextureCoordOut = a_texCoord;
    TextureCoordOut.y = 1.0 - TextureCoordOut.y;
}
)";

// Three rows of a 3x4 joint matrix per joint; the palette rows of each used joint are summed,
// weighted. A weight of 0 ends the list.
constexpr const char* kSkinningPalette = R"(
const int SKINNING_JOINT_COUNT = 60;

attribute vec3 a_position;
attribute vec4 a_blendWeight;
attribute vec4 a_blendIndex;
attribute vec2 a_texCoord;

uniform vec4 u_matrixPalette[SKINNING_JOINT_COUNT * 3];

varying vec2 TextureCoordOut;

vec4 matrixPalette1;
vec4 matrixPalette2;
vec4 matrixPalette3;

void addJoint(float blendWeight, float blendIndex)
{
    int matrixIndex = int(blendIndex) * 3;
    matrixPalette1 += u_matrixPalette[matrixIndex] * blendWeight;
    matrixPalette2 += u_matrixPalette[matrixIndex + 1] * blendWeight;
    matrixPalette3 += u_matrixPalette[matrixIndex + 2] * blendWeight;
}

void computePalette()
{
    matrixPalette1 = vec4(0.0);
    matrixPalette2 = vec4(0.0);
    matrixPalette3 = vec4(0.0);
    addJoint(a_blendWeight[0], a_blendIndex[0]);
    if (a_blendWeight[1] > 0.0) {
        addJoint(a_blendWeight[1], a_blendIndex[1]);
        if (a_blendWeight[2] > 0.0) {
            addJoint(a_blendWeight[2], a_blendIndex[2]);
            if (a_blendWeight[3] > 0.0)
                addJoint(a_blendWeight[3], a_blendIndex[3]);
        }
    }
}

vec4 skinnedPosition()
{
    vec4 position = vec4(a_position, 1.0);
    return vec4(dot(position, matrixPalette1), dot(position, matrixPalette2), dot(position, matrixPalette3), 1.0);
}
)";

// computePalette must run first, because skinnedPosition reads the rows it sums. Joint 2 uses
// palette entries 6, 7 and 8. The weights are not normalised and w is set to 1, so they must add
// up to 1 or the vertex is scaled towards the origin.
const std::string kSkinPositionTexVertex = std::string(kSkinningPalette) + R"(
void main()
{
    computePalette();
    gl_Position = MC_MVPMatrix * skinnedPosition();
    TextureCoordOut = a_texCoord;
    TextureCoordOut.y = 1.0 - TextureCoordOut.y;
}
)";

// Sets no float precision itself, unlike the 2D fragment sources, so under GL ES the text put in
// front has to. It reads no varying and so puts no demand on the vertex stage's outputs.
const char* const mc3D_Color_frag = R"(
uniform vec4 u_color;

void main()
{
    gl_FragColor = u_color;
}
)";

// The 3D vertex stages have already flipped v; flipping it here too would turn the texture upside
// down again.
const char* const mc3D_ColorTex_frag = R"(
#ifdef GL_ES
varying mediump vec2 TextureCoordOut;
#else
varying vec2 TextureCoordOut;
#endif
uniform vec4 u_color;

void main()
{
    gl_FragColor = texture2D(MC_Texture0, TextureCoordOut) * u_color;
}
)";

// The lit sources: the light counts come from the macros put in front of them.
constexpr const char* kLightVertexDeclarations = R"(
#define MC_ANY_LIGHT ((MAX_DIRECTIONAL_LIGHT_NUM > 0) || (MAX_POINT_LIGHT_NUM > 0) || (MAX_SPOT_LIGHT_NUM > 0))
#if (MAX_POINT_LIGHT_NUM > 0)
uniform vec3 u_PointLightSourcePosition[MAX_POINT_LIGHT_NUM];
varying vec3 v_vertexToPointLightDirection[MAX_POINT_LIGHT_NUM];
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
uniform vec3 u_SpotLightSourcePosition[MAX_SPOT_LIGHT_NUM];
varying vec3 v_vertexToSpotLightDirection[MAX_SPOT_LIGHT_NUM];
#endif
#if MC_ANY_LIGHT
varying vec3 v_normal;
#endif

// Light vectors in eye space, from the vertex's eye position.
void passLighting(vec4 ePosition, vec3 normal)
{
#if (MAX_POINT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_POINT_LIGHT_NUM; ++i)
        v_vertexToPointLightDirection[i] = u_PointLightSourcePosition[i] - ePosition.xyz;
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_SPOT_LIGHT_NUM; ++i)
        v_vertexToSpotLightDirection[i] = u_SpotLightSourcePosition[i] - ePosition.xyz;
#endif
#if MC_ANY_LIGHT
    v_normal = MC_NormalMatrix * normal;
#endif
}
)";

// The eye-space position serves both the light vectors and the projection, so light positions must
// be given in eye space too. The light-count macros must be defined ahead of this text, as its #if
// lines test them. With every count at 0, passLighting has an empty body.
const std::string kPositionNormalTexVertex = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec3 a_normal;

varying vec2 TextureCoordOut;
)" + std::string(kLightVertexDeclarations) + R"(
void main()
{
    vec4 ePosition = MC_MVMatrix * a_position;
    passLighting(ePosition, a_normal);
    TextureCoordOut = a_texCoord;
    TextureCoordOut.y = 1.0 - TextureCoordOut.y;
    gl_Position = MC_PMatrix * ePosition;
}
)";

// The normal goes through the same summed rows as the position, but with w = 0, so the joints'
// translation in the fourth column drops out. Its length need not be 1, since the fragment stage
// normalises it; its direction stays right as long as the joints scale evenly.
const std::string kSkinPositionNormalTexVertex = std::string(kSkinningPalette) + R"(
attribute vec3 a_normal;
)" + kLightVertexDeclarations + R"(
void main()
{
    computePalette();
    vec4 ePosition = MC_MVMatrix * skinnedPosition();
    vec3 normal = vec3(0.0);
#if MC_ANY_LIGHT
    vec4 n = vec4(a_normal, 0.0);
    normal = vec3(dot(n, matrixPalette1), dot(n, matrixPalette2), dot(n, matrixPalette3));
#endif
    passLighting(ePosition, normal);
    TextureCoordOut = a_texCoord;
    TextureCoordOut.y = 1.0 - TextureCoordOut.y;
    gl_Position = MC_PMatrix * ePosition;
}
)";

// Point and spot light fades with the squared distance over the range: with an inverse range of
// 0.1, a distance of 5 leaves 0.75 and 10 leaves 0. The spot's outer cosine comes first in
// smoothstep because it is the smaller one: outer 0.8, inner 0.9 and a corner cosine of 0.85 give
// one half. Light directions point away from the light, hence the negations, and must be in eye
// space like v_normal. The sum is not clamped, and its alpha stays 1, so lighting never alters
// opacity.
constexpr const char* kLightFragmentDeclarations = R"(
#define MC_ANY_LIGHT ((MAX_DIRECTIONAL_LIGHT_NUM > 0) || (MAX_POINT_LIGHT_NUM > 0) || (MAX_SPOT_LIGHT_NUM > 0))
#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
uniform vec3 u_DirLightSourceColor[MAX_DIRECTIONAL_LIGHT_NUM];
uniform vec3 u_DirLightSourceDirection[MAX_DIRECTIONAL_LIGHT_NUM];
#endif
#if (MAX_POINT_LIGHT_NUM > 0)
uniform vec3 u_PointLightSourceColor[MAX_POINT_LIGHT_NUM];
uniform float u_PointLightSourceRangeInverse[MAX_POINT_LIGHT_NUM];
varying vec3 v_vertexToPointLightDirection[MAX_POINT_LIGHT_NUM];
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
uniform vec3 u_SpotLightSourceColor[MAX_SPOT_LIGHT_NUM];
uniform vec3 u_SpotLightSourceDirection[MAX_SPOT_LIGHT_NUM];
uniform float u_SpotLightSourceInnerAngleCos[MAX_SPOT_LIGHT_NUM];
uniform float u_SpotLightSourceOuterAngleCos[MAX_SPOT_LIGHT_NUM];
uniform float u_SpotLightSourceRangeInverse[MAX_SPOT_LIGHT_NUM];
varying vec3 v_vertexToSpotLightDirection[MAX_SPOT_LIGHT_NUM];
#endif
uniform vec3 u_AmbientLightSourceColor;
uniform vec4 u_color;
#if MC_ANY_LIGHT
varying vec3 v_normal;
#endif

vec3 diffuse(vec3 normal, vec3 lightDirection, vec3 lightColor, float attenuation)
{
    return lightColor * max(dot(normal, lightDirection), 0.0) * attenuation;
}

// Ambient plus every light's diffuse term.
vec4 lighting()
{
    vec4 combined = vec4(u_AmbientLightSourceColor, 1.0);
#if MC_ANY_LIGHT
    vec3 normal = normalize(v_normal);
#endif
#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_DIRECTIONAL_LIGHT_NUM; ++i) {
        vec3 lightDirection = normalize(u_DirLightSourceDirection[i] * 2.0);
        combined.xyz += diffuse(normal, -lightDirection, u_DirLightSourceColor[i], 1.0);
    }
#endif
#if (MAX_POINT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_POINT_LIGHT_NUM; ++i) {
        vec3 scaled = v_vertexToPointLightDirection[i] * u_PointLightSourceRangeInverse[i];
        float attenuation = clamp(1.0 - dot(scaled, scaled), 0.0, 1.0);
        combined.xyz += diffuse(normal, normalize(v_vertexToPointLightDirection[i]), u_PointLightSourceColor[i],
                                attenuation);
    }
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_SPOT_LIGHT_NUM; ++i) {
        vec3 scaled = v_vertexToSpotLightDirection[i] * u_SpotLightSourceRangeInverse[i];
        float attenuation = clamp(1.0 - dot(scaled, scaled), 0.0, 1.0);
        vec3 toLight = normalize(v_vertexToSpotLightDirection[i]);
        vec3 spotDirection = normalize(u_SpotLightSourceDirection[i] * 2.0);
        float cornerCos = dot(spotDirection, -toLight);
        attenuation *= smoothstep(u_SpotLightSourceOuterAngleCos[i], u_SpotLightSourceInnerAngleCos[i], cornerCos);
        combined.xyz += diffuse(normal, toLight, u_SpotLightSourceColor[i], attenuation);
    }
#endif
    return combined;
}
)";

// With all light counts at 0 the ambient colour is left out too, and u_color appears at full
// strength rather than darkened.
const std::string kColorNormalFragment = std::string(kLightFragmentDeclarations) + R"(
void main()
{
#if MC_ANY_LIGHT
    gl_FragColor = u_color * lighting();
#else
    gl_FragColor = u_color;
#endif
}
)";

// Light scales the product of texel and u_color, while the alpha is just those two multiplied,
// because lighting() returns an alpha of 1.
const std::string kColorNormalTexFragment = std::string(kLightFragmentDeclarations) + R"(
#ifdef GL_ES
varying mediump vec2 TextureCoordOut;
#else
varying vec2 TextureCoordOut;
#endif

void main()
{
#if MC_ANY_LIGHT
    gl_FragColor = texture2D(MC_Texture0, TextureCoordOut) * u_color * lighting();
#else
    gl_FragColor = texture2D(MC_Texture0, TextureCoordOut) * u_color;
#endif
}
)";

// Composed at start-up; read only at run time (GLProgramCache reads them through their addresses).
const char* const mc3D_SkinPositionTex_vert = kSkinPositionTexVertex.c_str();
// Objects in one source file are initialised in order of definition, so these pointers must stay
// below the strings they point into. Static initialisers of another file may run earlier and would
// then read null here. The strings are const, so the pointers hold until the strings are destroyed
// at exit.
const char* const mc3D_PositionNormalTex_vert = kPositionNormalTexVertex.c_str();
const char* const mc3D_SkinPositionNormalTex_vert = kSkinPositionNormalTexVertex.c_str();
const char* const mc3D_ColorNormal_frag = kColorNormalFragment.c_str();
const char* const mc3D_ColorNormalTex_frag = kColorNormalTexFragment.c_str();

} // namespace mica
