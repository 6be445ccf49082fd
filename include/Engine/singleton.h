#pragma once
// One process-wide instance of T, created on first use and owned by the pointer held here.
#include <utility>

template <class T> class singleton
{
  public:
    // Builds the instance on first use. A re-entrant first use during T's construction may install an instance of
    // its own; ours replaces it, so exactly one survives.
    template <class... Args> static T* GetInstance(Args&&... args)
    {
        if (!s_pInstance)
        {
            T* created = new T(std::forward<Args>(args)...);
            T* previous = s_pInstance;
            s_pInstance = created;
            delete previous;
        }
        return s_pInstance;
    }

    static T* PeekInstance() { return s_pInstance; }

    // Installs the given instance (or none) and deletes the one it replaces.
    static void SetInstance(T* instance)
    {
        T* previous = s_pInstance;
        s_pInstance = instance;
        if (previous != instance)
            delete previous;
    }

    // Installs the given instance and hands the previous one to the caller, who now owns it.
    static T* ExchangeInstance(T* instance)
    {
        T* previous = s_pInstance;
        s_pInstance = instance;
        return previous;
    }

    // The pointer is cleared before the destructor runs, so nothing reaches a half-destroyed instance and the exit
    // clean-up (this same call) finds nothing left to delete.
    static void DeleteInstance()
    {
        T* previous = s_pInstance;
        s_pInstance = nullptr;
        delete previous;
    }

  private:
    static inline T* s_pInstance = nullptr;
};
