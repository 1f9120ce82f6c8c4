#include "PercentText.h"

#include <cmath>

float DoneFraction(qint64 received, qint64 total)
{
    if (total <= 0)
        return 0.0f;
    const qint64 done = qBound<qint64>(0, received, total);
    return static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
}

int WholePercent(float fraction)
{
    // Widened exactly, then scaled in double: the float's own value decides the rounding (in
    // float arithmetic 0.17499999f * 100 would come out as 17.5 and round up).
    return static_cast<int>(std::lround(double(fraction) * 100.0));
}

QString PercentText(float fraction)
{
    return QString::number(WholePercent(fraction)) + QLatin1Char('%');
}
