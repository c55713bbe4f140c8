#include "3d/Bundle3D.h"

namespace mica {

bool Bundle3D::loadMeshDatasBinary(MeshDatas&) { return false; }
bool Bundle3D::loadMeshDatasBinarySingle(MeshDatas&) { return false; }
bool Bundle3D::loadMaterialsBinary(MaterialDatas&) { return false; }
bool Bundle3D::loadMaterialsBinarySingleTexture(MaterialDatas&) { return false; }
bool Bundle3D::loadMaterialsBinaryTextureList(MaterialDatas&) { return false; }
bool Bundle3D::loadNodesBinary(NodeDatas&) { return false; }
NodeData* Bundle3D::parseNodesRecursivelyBinary(bool&, int) { return nullptr; }
bool Bundle3D::loadSkinDataBinary(SkinData*) { return false; }
bool Bundle3D::loadAnimationDataBinary(const std::string&, Animation3DData*) { return false; }

} // namespace mica
