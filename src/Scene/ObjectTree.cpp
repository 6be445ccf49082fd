/*
 * Flattens a tree of scene objects by giving the general walk GetChildren, whose lists are passed
 * by reference.
 */
#include "Engine/ObjectTree.h"

#include "Engine/Object.h"

int FlattenObjectTree(Object* root, std::vector<Object*>& objects)
{
    return FlattenObjectTree(root, objects,
                             [](Object* object) -> const std::vector<Object*>& { return object->GetChildren(); });
}
