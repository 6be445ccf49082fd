#pragma once
// The system's raw answers on whose the screen is, for each state a wallpaper test puts the screen in.
#include "Engine/CScreensaverApp.h"

#include <shellapi.h>
#include <wtsapi32.h>

enum class Hold
{
    None,
    Locked,
    SecureDesktop,
    Disconnected,
    FullScreen,
};

// The system's raw answers for each state of the screen.
inline CScreensaverApp::ScreenHoldAnswers AnswersFor(Hold hold)
{
    CScreensaverApp::ScreenHoldAnswers answers;
    answers.connectStateRead = true;
    answers.connectState = WTSActive;
    answers.inputDesktopOpened = true;
    answers.inputDesktopName = "Default";
    answers.threadDesktopName = "Default";
    answers.notificationResult = S_OK;
    answers.notificationState = QUNS_ACCEPTS_NOTIFICATIONS;
    switch (hold)
    {
    case Hold::None:
        break;
    case Hold::Locked:
        answers.inputDesktopOpened = false;
        answers.inputDesktopName.clear();
        answers.inputDesktopError = ERROR_ACCESS_DENIED;
        answers.notificationState = QUNS_NOT_PRESENT;
        break;
    case Hold::SecureDesktop:
        answers.inputDesktopName = "Winlogon";
        break;
    case Hold::Disconnected:
        answers.connectState = WTSDisconnected;
        break;
    case Hold::FullScreen:
        answers.notificationState = QUNS_RUNNING_D3D_FULL_SCREEN;
        break;
    }
    return answers;
}
