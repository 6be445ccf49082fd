#pragma once
// Object trees as flat lists.
#include <cstddef>
#include <vector>

class Object;

// Appends `root` and then its descendants breadth-first to `objects`, after whatever it held; returns the final
// number of entries. `children(object)` gives an object's ordered child list (of object pointers).
template <class TObject, class TChildren>
int FlattenObjectTree(TObject* root, std::vector<TObject*>& objects, TChildren&& children)
{
    objects.push_back(root);
    // Indexes, not iterators: the list grows while it is walked.
    for (std::size_t i = objects.size() - 1; i < objects.size(); ++i)
    {
        if (!objects[i])
            continue;
        for (TObject* child : children(objects[i]))
            objects.push_back(child);
    }
    return static_cast<int>(objects.size());
}

// The scene objects' own form: each object's children are its child list.
int FlattenObjectTree(Object* root, std::vector<Object*>& objects);
