#pragma once
// Objects the valley takes out of a scene's registry stay in its hierarchy and are no longer the scene's to delete.
class Object;

// Unhooks the object from its parent, hands its children to that parent and deletes it; nothing for null.
void DeleteDetachedObject(Object* object);
