#pragma once
// Tests of the buffer pools on the suite's device: every test starts from empty pools, and reads back what the
// device holds for a range.
#include "Engine/CBufferManager.h"
#include "Support/SuiteDeviceTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

const DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

class BufferPoolTest : public SuiteDeviceTest<64, 64>
{
  protected:
    static void TearDownTestSuite()
    {
        CIndexBufferManager::DeleteInstance();
        CVertexBufferManager::DeleteInstance();
        SuiteDeviceTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        SuiteDeviceTest::SetUp();
        // Every test starts from empty pools.
        CIndexBufferManager::DeleteInstance();
        CVertexBufferManager::DeleteInstance();
    }

    static void Fill(uint8_t* data, uint32_t size, uint8_t seed)
    {
        for (uint32_t i = 0; i < size; ++i)
            data[i] = static_cast<uint8_t>(seed + i * 7);
    }

    template <class TRange> static std::vector<uint8_t> ReadBack(TRange& range)
    {
        std::vector<uint8_t> bytes(range.GetSize());
        auto* buffer = range.GetBuffer();
        void* p = nullptr;
        if (!buffer || FAILED(buffer->Lock(range.GetOffset(), range.GetSize(), &p, D3DLOCK_READONLY)))
            return {};
        std::memcpy(bytes.data(), p, bytes.size());
        buffer->Unlock();
        return bytes;
    }

    template <class TRange> static std::vector<uint8_t> Copy(TRange& range)
    {
        const uint8_t* data = range.GetData(false);
        return std::vector<uint8_t>(data, data + range.GetSize());
    }

    // Overwrites a range's bytes in the Direct3D buffer behind the pool's back.
    template <class TRange> static void Scribble(TRange& range)
    {
        void* p = nullptr;
        ASSERT_TRUE(SUCCEEDED(range.GetBuffer()->Lock(range.GetOffset(), range.GetSize(), &p, 0)));
        std::memset(p, 0xEE, range.GetSize());
        range.GetBuffer()->Unlock();
    }
};
