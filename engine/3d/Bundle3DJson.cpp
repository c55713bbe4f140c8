#include "3d/Bundle3D.h"

namespace mica {

bool Bundle3D::loadMeshDatasJson(MeshDatas&) { return false; }
bool Bundle3D::loadMeshDataJsonSingle(MeshDatas&) { return false; }
bool Bundle3D::loadMaterialsJson(MaterialDatas&) { return false; }
bool Bundle3D::loadMaterialDataJsonBaseTexture(MaterialDatas&) { return false; }
bool Bundle3D::loadMaterialDataJsonTextureList(MaterialDatas&) { return false; }
bool Bundle3D::loadNodesJson(NodeDatas&) { return false; }
NodeData* Bundle3D::parseNodesRecursivelyJson(const rapidjson::Value&, int) { return nullptr; }
bool Bundle3D::loadSkinDataJson(SkinData*) { return false; }
void Bundle3D::getChildMap(std::map<int, std::vector<int>>&, SkinData*, const rapidjson::Value&, int) {}
bool Bundle3D::loadAnimationDataJson(const std::string&, Animation3DData*) { return false; }
bool Bundle3D::loadObj(MeshDatas&, MaterialDatas&, NodeDatas&, const std::string&, const char*) { return false; }

} // namespace mica
