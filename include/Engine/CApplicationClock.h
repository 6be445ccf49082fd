#pragma once
// A stoppable stopwatch in seconds; AppTimer drives the one process-wide instance.

class CApplicationClock
{
  public:
    // Command 1 starts, 2 stops, 5 reads in seconds; anything else returns -1.
    float Command(int command);

  private:
    double Now();

    bool m_bProbed = false;
    // Counter ticks per second; 0 when there is no performance counter and the clock runs in seconds instead.
    double m_Frequency = 0.0;
    double m_Base = 0.0;
    // 0 while running.
    double m_StopTime = 0.0;
};
