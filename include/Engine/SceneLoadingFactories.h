#pragma once
// The small things scene loading makes: the disk storage of a package's texture folder, the environment record and
// the input stream over the package file.
#include "Engine/CDiskStorage.h"
#include "Engine/SceneEnvironment.h"
#include "Engine/StorageFileInputStream.h"

#include <memory>

std::shared_ptr<Storage::CDiskStorage> MakeDiskStorage();
std::unique_ptr<SceneEnvironment> MakeSceneEnvironment(const ScenePack::Environment& record);
std::unique_ptr<StorageFileInputStream> MakeStorageFileInputStream(Storage::IStorageFile* file);
