#include "bkDLControl.h"

#include "DevicePixels.h"
#include "controller/SequenceFile.h"
#include "save/SaveSink.h"
#include "texts/PercentText.h"
#include "transfer/Download.h"

#include <QPainter>
#include <limits>

namespace {

// Byte counts are 64-bit inside; the events carry the 32-bit values the callers expect.
qint32 clamped(qint64 bytes)
{
    return static_cast<qint32>(
        qBound<qint64>(0, bytes, qint64{std::numeric_limits<qint32>::max()}));
}

} // namespace

bkDLControl::bkDLControl(QWidget *parent) : QWidget(parent), m_download(new Download(this))
{
    resize(sizeHint());

    connect(m_download, &Download::started, this, &bkDLControl::Started);
    connect(m_download, &Download::mimeType, this, &bkDLControl::MimeType);
    connect(m_download, &Download::fileSize, this, [this](qint64 bytes) {
        emit FileSize(clamped(bytes));
        emit FileSize64(bytes);
    });
    connect(m_download, &Download::progress, this, [this](qint64 received, qint64 total) {
        setFraction(DoneFraction(received, total));
        emit Progress(m_fraction, clamped(total));
        emit Progress64(m_fraction, total);
    });
    connect(m_download, &Download::completed, this, [this](qint64 bytes) {
        setSavedFile(m_download->savedFile());
        setFraction(0);
        emit Completed(clamped(bytes));
        emit Completed64(bytes);
    });
    connect(m_download, &Download::failed, this, [this](qint32 code, qint32 httpStatus) {
        setFraction(0);
        emit Failed(code, httpStatus);
    });
    connect(m_download, &Download::retrying, this, [this](qint64 from) {
        emit Retrying(clamped(from));
        emit Retrying64(from);
    });
    connect(m_download, &Download::canceled, this, [this] {
        setFraction(0);
        emit Canceled();
    });
}

bkDLControl::~bkDLControl()
{
    // Gone before the widget part is, so that nothing reaches a half-destroyed widget.
    delete m_download;
}

QString bkDLControl::FailureCause() const
{
    return m_download->failureCause();
}

bool bkDLControl::isRunning() const
{
    return m_startWaiting || m_download->isRunning();
}

void bkDLControl::StartDownload()
{
    // The sinks are the command line's, but a package keeps the time of its writing, unlike the
    // command line's: the window never asks the server whether an earlier file is current.
    if (m_held) {
        // A second start while one waits is refused, as it would be while one runs.
        if (m_startWaiting || m_download->isRunning())
            return;
        m_startWaiting = true;
        m_heldUrl = m_sourceUrl;
        m_heldSink = makeSink();
    } else if (!m_download->start(m_sourceUrl, makeSink())) {
        return;
    }
    setFraction(0);
}

std::unique_ptr<SaveSink> bkDLControl::makeSink()
{
    m_signerKeeping.clear();
    return SequenceSink(
        m_saveFolder, m_saveName, m_signing, [this](const PackageSigning::Placed &placed) {
            m_signerKeeping = placed.keeping.isEmpty() ? QString() : SignerText(placed);
        });
}

void bkDLControl::setFraction(float fraction)
{
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    update();
    // No accessibility event: readers read the value when asked for it; an event would make
    // them speak the percentage at every step.
}

void bkDLControl::CancelDownload()
{
    if (m_startWaiting) {
        m_startWaiting = false;
        m_download->start(m_heldUrl, std::move(m_heldSink));
    }
    m_download->cancel();
}

void bkDLControl::holdStart()
{
    m_held = true;
}

void bkDLControl::releaseStart()
{
    m_held = false;
    if (!m_startWaiting)
        return;
    m_startWaiting = false;
    m_download->start(m_heldUrl, std::move(m_heldSink));
}

void bkDLControl::setStallTimeout(int milliseconds)
{
    m_download->setStallTimeout(milliseconds);
}

void bkDLControl::setMaxBodySize(qint64 bytes)
{
    m_download->setMaxBodySize(bytes);
}

QSize bkDLControl::sizeHint() const
{
    return {313, 7};
}

void bkDLControl::paintEvent(QPaintEvent *)
{
    // A bar from the left edge, as long as the part done; nothing at all when idle. Measured in
    // whole device pixels, so that the bar keeps one even height at any screen scale.
    if (m_fraction <= 0)
        return;
    QPainter painter(this);
    const DevicePixels device(painter, size());
    const int done = qRound(m_fraction * static_cast<float>(device.size().width()));
    if (done <= 0)
        return;
    device.begin();
    painter.fillRect(0, 0, qMin(done, device.size().width()), device.size().height(),
                     palette().highlight());
    device.end();
}
