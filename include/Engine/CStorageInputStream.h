#pragma once
// Lets the protobuf parser read a storage file in chunks of its own choosing.
#include "Engine/IStorageFile.h"

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

class CStorageInputStream : public google::protobuf::io::CopyingInputStream
{
  public:
    explicit CStorageInputStream(Storage::IStorageFile* file) : m_pFile(file) {}

    int Read(void* buffer, int size) override;
    int Skip(int count) override;

  private:
    Storage::IStorageFile* m_pFile;
};
