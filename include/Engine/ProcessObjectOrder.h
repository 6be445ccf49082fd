#pragma once
// The fixed order in which the process-wide objects are built before the entry point; they are destroyed in
// the reverse order at exit. Every such object's definition carries its step:
//   1 vertex buffer pool, 2 index buffer pool, 3 debug overlay, 4 language table, 5 product registry key name,
//   6 start-with-Windows value name, 7 on-screen messages, 8 tuning grammar error text, 9 device state cache,
//   10 external log, 11 main log, 12 DirectInput, 13 system mouse, 14 render-queue buffer numbering, 15 shared
//   record list, 16 fast square-root table, 17 controlled camera, 18 object information list, 19 cube texture
//   registry, 20 resource manager, 21 map-kind switches, 22 depth-surface list, 23 live sound objects, 24 effect
//   manager, 25 main storage, 27 missing effect variables, 28 current effect name, 29 require patterns, 30 loaded
//   Lua modules, 31 meta-text output.
// Objects without a step are built after all of these and so destroyed before them.
#define TARNWICK_PROCESS_OBJECT(step) __attribute__((init_priority(1000 + 10 * (step))))
// Just after the given step: runs its exit clean-up before that step's.
#define TARNWICK_PROCESS_OBJECT_AFTER(step) __attribute__((init_priority(1000 + 10 * (step) + 1)))

#include <cstdlib>

// Registers an exit clean-up when built, so that a singleton held by a plain pointer is deleted at its step.
struct ProcessExitCleanup
{
    explicit ProcessExitCleanup(void (*cleanup)()) { std::atexit(cleanup); }
};
