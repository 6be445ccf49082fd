/*
 * Queues music commands in order; an interrupting command also discards the ordinary ones at the
 * front of the queue.
 */
#include "Engine/CMusicCommandQueue.h"

void CMusicCommandQueue::Push(int command, int interrupting)
{
    m_Commands.emplace_back(command, interrupting);
    if (interrupting == 1)
    {
        while (!m_Commands.empty() && m_Commands.front().second == 0)
            m_Commands.erase(m_Commands.begin());
        m_bInterruptPending = true;
    }
}

int CMusicCommandQueue::Pop()
{
    if (m_Commands.empty())
        return 0;
    const int command = m_Commands.front().first;
    m_Commands.erase(m_Commands.begin());
    // The flag stays up only if the next command interrupts too.
    m_bInterruptPending = !m_Commands.empty() && m_Commands.front().second == 1;
    return command;
}
