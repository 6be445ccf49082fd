#include "DetachedObjects.h"

#include "Engine/Object.h"

#include <vector>

void DeleteDetachedObject(Object* object)
{
    if (!object)
        return;
    Object* parent = object->GetParent();
    if (parent)
        parent->RemoveChild(object);
    // Children still registered in the scene keep a place in the hierarchy, where the next update finds them.
    const std::vector<Object*> children = object->GetChildren();
    for (Object* child : children)
    {
        if (parent)
            parent->AddChild(child);
        else
            object->RemoveChild(child);
    }
    delete object;
}
