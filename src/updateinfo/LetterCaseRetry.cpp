#include "LetterCaseRetry.h"

QString LetterCaseRetry(const QString &failedAddress, qint32 httpStatus,
                        const QString &pageCaseAddress)
{
    // Only "not found" says that the spelling may be what is wrong; any other failure would
    // be the same at either address.
    if (httpStatus != 404 || pageCaseAddress.isEmpty() || pageCaseAddress == failedAddress)
        return {};
    return pageCaseAddress;
}
