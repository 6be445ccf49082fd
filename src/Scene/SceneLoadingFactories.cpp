/*
 * Wraps construction of the disk storage, the scene environment and the file stream, handing the
 * first out shared and the others with sole ownership.
 */
#include "Engine/SceneLoadingFactories.h"

std::shared_ptr<Storage::CDiskStorage> MakeDiskStorage()
{
    return std::make_shared<Storage::CDiskStorage>();
}

std::unique_ptr<SceneEnvironment> MakeSceneEnvironment(const ScenePack::Environment& record)
{
    return std::make_unique<SceneEnvironment>(record);
}

std::unique_ptr<StorageFileInputStream> MakeStorageFileInputStream(Storage::IStorageFile* file)
{
    return std::make_unique<StorageFileInputStream>(file);
}
