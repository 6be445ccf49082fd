#pragma once
// While one of these lives, every block its thread frees through the global operator delete is filled with a
// pattern and kept from reuse until it ends: code that still reads such a block meets the pattern (and crashes on
// its pointers) instead of quietly finding the old contents. Linking this replaces the program's global operator
// new and delete with plain malloc and free otherwise.
class PoisonedFrees
{
  public:
    static constexpr unsigned char kPattern = 0xDD;

    PoisonedFrees();
    ~PoisonedFrees();
    PoisonedFrees(const PoisonedFrees&) = delete;
    PoisonedFrees& operator=(const PoisonedFrees&) = delete;

    // Whether every kept block still holds the pattern: nothing wrote into memory after it was freed.
    static bool Untouched();
};
