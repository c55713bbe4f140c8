/*
 * Keeps a node's components in a map by name and drives their lifetime: attaching sets the owner
 * and then calls onEnter, detaching calls onExit and then clears the owner. The map is made on the
 * first add. Callbacks may come back into the container, so removal and update both finish with
 * the map before they call out.
 */
#include "scene/ComponentContainer.h"

#include <vector>

#include "scene/Component.h"
#include "scene/Node.h"

namespace mica {

ComponentContainer::~ComponentContainer()
{
    delete m_components;
}

Component* ComponentContainer::get(const std::string& name) const
{
    return m_components ? m_components->at(name) : nullptr;
}

bool ComponentContainer::add(Component* component)
{
    if (component == nullptr)
        return false;
    if (m_components == nullptr) {
        m_components = new Map<std::string, Component*>();
        m_components->reserve(4);
    }
    const std::string name = component->getName();
    if (m_components->at(name) != nullptr)
        return false;
    // Set before onEnter, which can then reach the node through getOwner.
    component->setOwner(m_owner);
    m_components->insert(name, component);
    component->onEnter();
    return true;
}

bool ComponentContainer::remove(const std::string& name)
{
    if (m_components == nullptr)
        return false;
    auto it = m_components->find(name);
    if (it == m_components->end())
        return false;
    Component* component = it->second;
    // Kept alive through onExit, which may look at the container again.
    component->retain();
    m_components->erase(it);
    component->onExit();
    // Cleared only after onExit, so that the callback still sees its owner.
    component->setOwner(nullptr);
    component->release();
    return true;
}

bool ComponentContainer::remove(Component* component)
{
    if (m_components == nullptr)
        return false;
    // Searched by pointer, not by name: the component may have been renamed since it was added,
    // and the key is the old name.
    for (auto it = m_components->begin(); it != m_components->end(); ++it) {
        if (it->second == component) {
            component->retain();
            m_components->erase(it);
            component->onExit();
            component->setOwner(nullptr);
            component->release();
            break;
        }
    }
    return true;
}

void ComponentContainer::removeAll()
{
    if (m_components == nullptr)
        return;
    // Detached from the container first, so that onExit callbacks see a consistent state.
    Map<std::string, Component*>* components = m_components;
    // A component added from an onExit goes into a new map and is not touched by the loop below.
    m_components = nullptr;
    for (const auto& entry : *components) {
        entry.second->onExit();
        entry.second->setOwner(nullptr);
    }
    delete components;
    if (m_owner)
        m_owner->unscheduleUpdate();
}

void ComponentContainer::visit(float delta)
{
    if (m_components == nullptr)
        return;
    Node* owner = m_owner;
    if (owner)
        owner->retain();
    // An update may add or remove components: walk a retained snapshot, on the stack when it is
    // small, so that a frame allocates nothing.
    constexpr std::size_t kOnStack = 8;
    Component* onStack[kOnStack];
    std::vector<Component*> onHeap;
    const auto count = static_cast<std::size_t>(m_components->size());
    Component** components = onStack;
    if (count > kOnStack) {
        onHeap.resize(count);
        components = onHeap.data();
    }
    std::size_t taken = 0;
    for (const auto& entry : *m_components) {
        entry.second->retain();
        components[taken++] = entry.second;
    }
    // A component removed by an earlier update in this pass still gets its own; one added
    // meanwhile waits for the next pass.
    for (std::size_t i = 0; i < taken; ++i) {
        components[i]->update(delta);
        components[i]->release();
    }
    if (owner)
        owner->release();
}

bool ComponentContainer::isEmpty() const
{
    return m_components == nullptr || m_components->empty();
}

} // namespace mica
