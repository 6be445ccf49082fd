#pragma once
// Picks items at random among those used least, never the last one twice while another is left: the cars take
// turns on the road this way.
#include <cstdlib>
#include <vector>

template <typename T> class LeastUsedPicker
{
  public:
    // Which form of PickNext: counting the pick and returning nothing, or counting it and returning the item.
    struct Count
    {
    };
    struct CountItem
    {
    };

    void Add(T item)
    {
        m_Items.push_back(item);
        m_UseCounts.push_back(0);
        m_Current = -1;
    }

    // Picks and makes the pick current without counting it; returns its index (the current one when there are
    // no items).
    int PickNext()
    {
        if (m_Items.empty())
            return m_Current;
        // One candidate list for every picker, reused between picks (main thread only).
        static std::vector<int> candidates;
        candidates.clear();
        int smallest = -1;
        for (int i = 0; i < static_cast<int>(m_Items.size()); ++i)
        {
            if (IsExcluded(i))
                continue;
            if (smallest < 0 || m_UseCounts[i] < smallest)
                smallest = m_UseCounts[i];
        }
        for (int i = 0; i < static_cast<int>(m_Items.size()); ++i)
        {
            if (!IsExcluded(i) && m_UseCounts[i] == smallest)
                candidates.push_back(i);
        }
        if (candidates.empty() && IsValid(m_Current))
            candidates.push_back(m_Current);
        if (candidates.empty())
            m_Current = std::rand() % static_cast<int>(m_Items.size());
        else
            m_Current = candidates[static_cast<size_t>(std::rand()) % candidates.size()];
        return m_Current;
    }

    // Picks, makes the pick current and counts it.
    void PickNext(Count)
    {
        PickNext();
        if (IsValid(m_Current))
            ++m_UseCounts[m_Current];
    }

    // Picks, counts and returns the item; a null item when there is none.
    T PickNext(CountItem)
    {
        PickNext(Count());
        return IsValid(m_Current) ? m_Items[m_Current] : T();
    }

    void Exclude(int index) { m_Exclusions.push_back(index); }
    int GetCurrent() const { return m_Current; }
    size_t GetCount() const { return m_Items.size(); }
    T GetItem(size_t index) const { return m_Items[index]; }
    int GetUseCount(size_t index) const { return m_UseCounts[index]; }
    void Clear()
    {
        m_Items.clear();
        m_UseCounts.clear();
        m_Exclusions.clear();
        m_Current = -1;
    }

  private:
    bool IsValid(int index) const { return index >= 0 && index < static_cast<int>(m_Items.size()); }
    // The current index is left out of every pick, besides the exclusions.
    bool IsExcluded(int index) const
    {
        if (index == m_Current)
            return true;
        for (int excluded : m_Exclusions)
        {
            if (excluded == index)
                return true;
        }
        return false;
    }

    std::vector<T> m_Items;
    std::vector<int> m_UseCounts;
    int m_Current = -1;
    std::vector<int> m_Exclusions;
};
