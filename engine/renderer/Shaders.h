#pragma once

namespace mica {

// The GLSL texts of the built-in programs (see GLProgramCache). The precision header and the
// built-in uniform block are prepended by GLProgram; the lit 3D sources also expect the light
// count macros of GLProgramCache::getShaderMacrosForLight in front of them.

extern const char* const mcPositionTextureColor_vert;
extern const char* const mcPositionTextureColor_frag;
extern const char* const mcPositionTextureColor_noMVP_vert;
extern const char* const mcPositionTextureColor_noMVP_frag;
extern const char* const mcPositionTextureColorAlphaTest_frag;
extern const char* const mcPositionColor_vert;
extern const char* const mcPositionColor_frag;
extern const char* const mcPositionTexture_vert;
extern const char* const mcPositionTexture_frag;
extern const char* const mcPositionTextureColor_uColor_vert;
extern const char* const mcPositionTextureColor_uColor_frag;
extern const char* const mcPositionTexture_uColor_vert;
extern const char* const mcPositionTexture_uColor_frag;
extern const char* const mcPositionTextureA8Color_vert;
extern const char* const mcPositionTextureA8Color_frag;
extern const char* const mcPosition_uColor_vert;
extern const char* const mcPosition_uColor_frag;
extern const char* const mcPositionColorLengthTexture_vert;
extern const char* const mcPositionColorLengthTexture_frag;
extern const char* const mcLabel_vert;
extern const char* const mcLabelNormal_frag;
extern const char* const mcLabelDistanceFieldNormal_frag;
extern const char* const mcLabelDistanceFieldGlow_frag;
extern const char* const mcLabelOutline_frag;
extern const char* const mc3D_PositionTex_vert;
extern const char* const mc3D_SkinPositionTex_vert;
extern const char* const mc3D_Color_frag;
extern const char* const mc3D_ColorTex_frag;
extern const char* const mc3D_PositionNormalTex_vert;
extern const char* const mc3D_SkinPositionNormalTex_vert;
extern const char* const mc3D_ColorNormal_frag;
extern const char* const mc3D_ColorNormalTex_frag;

} // namespace mica
