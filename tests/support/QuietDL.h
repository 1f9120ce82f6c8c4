#pragma once

#include "download/bkDLControl.h"

// A download component that starts and cancels nothing, so that a test can raise the
// component's events itself (emit window->DL->Failed(1, 0)) and watch the window react.
class QuietDL : public bkDLControl
{
public:
    void StartDownload() override {}
    void CancelDownload() override {}
};
