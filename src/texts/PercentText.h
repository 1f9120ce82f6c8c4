#pragma once

#include <QString>

// The part of a download done, as the download component reports it: received / total in
// single precision (from the 64-bit counts, so that it stays right beyond 2 GiB), received
// taken as at most total; 0 when the total is unknown (0 or less).
float DoneFraction(qint64 received, qint64 total);

// That fraction as a whole percentage, a half rounded away from zero. The fraction is rounded as
// the single-precision number it is: 7 of 40 is 0.17499999f and gives 17, in the window's status
// line, for assistive technology and on the command line alike.
int WholePercent(float fraction);

// WholePercent with "%": "17%".
QString PercentText(float fraction);
