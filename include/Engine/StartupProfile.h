#pragma once
// Where the time from the process's start to the first frame goes, by phase. A phase begun inside another one stops
// the outer phase's clock until it ends, so the phases add up to the time they cover and nothing counts twice.
// Main thread only, like the loading it measures.
class StartupProfile
{
  public:
    enum Phase
    {
        SettingsAndAdapters,
        Device,
        Resources,
        PackageParse,
        Textures,
        Effects,
        Tangents,
        SceneSetup,
        Grass,
        Sound,
        LoadingScreen,
        PhaseCount
    };

    static void Begin(Phase phase);
    static void End();
    // Time measured elsewhere (before anything could begin a phase, for example).
    static void Add(Phase phase, double milliseconds);
    static double GetMilliseconds(Phase phase);
    static const char* GetName(Phase phase);
    static void Reset();

    class Scope
    {
      public:
        explicit Scope(Phase phase) { Begin(phase); }
        ~Scope() { End(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
};
