#include "Engine/MusicBackEndSeam.h"

#include <memory>
#include <mutex>

namespace
{
std::mutex s_SeamLock;
std::shared_ptr<const MusicStepSeam> s_pSeam;
} // namespace

MusicStepSeam SetMusicStepSeam(MusicStepSeam seam)
{
    std::shared_ptr<const MusicStepSeam> next;
    if (seam)
        next = std::make_shared<const MusicStepSeam>(std::move(seam));
    std::lock_guard<std::mutex> guard(s_SeamLock);
    MusicStepSeam previous = s_pSeam ? *s_pSeam : MusicStepSeam();
    s_pSeam = std::move(next);
    return previous;
}

void BeforeMusicStep(MusicStep step)
{
    std::shared_ptr<const MusicStepSeam> seam;
    {
        std::lock_guard<std::mutex> guard(s_SeamLock);
        seam = s_pSeam;
    }
    // Called outside the lock: a seam that holds its step must not hold up the others.
    if (seam)
        (*seam)(step);
}
