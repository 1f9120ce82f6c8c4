#include "Console.h"

#include "TerminalText.h"

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

Console::Console(std::FILE *out, std::FILE *err, bool quiet, bool errIsTerminal)
    : m_out(out), m_err(err), m_quiet(quiet), m_errIsTerminal(errIsTerminal)
{}

bool Console::isTerminal(std::FILE *file)
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(file)) != 0;
#else
    return isatty(fileno(file)) != 0;
#endif
}

void Console::result(const QString &line)
{
    if (m_quiet)
        return;
    write(m_out, TerminalText(line) + QLatin1Char('\n'));
}

void Console::status(const QString &line)
{
    if (m_quiet)
        return;
    endProgress();
    write(m_err, TerminalText(line) + QLatin1Char('\n'));
}

void Console::error(const QString &line)
{
    endProgress();
    write(m_err, TerminalText(line) + QLatin1Char('\n'));
}

void Console::progress(const QString &line)
{
    if (m_quiet || !m_errIsTerminal)
        return;
    // Back to the start of the line and over the old text; spaces rather than an escape
    // sequence, so that any console clears what a longer earlier line left.
    QString text = QLatin1Char('\r') + TerminalText(line);
    if (line.size() < m_progressWidth)
        text += QString(m_progressWidth - line.size(), QLatin1Char(' '));
    m_progressWidth = line.size();
    write(m_err, text);
}

void Console::endProgress()
{
    if (m_progressWidth == 0)
        return;
    // The final line takes the progress line's place.
    write(m_err,
          QLatin1Char('\r') + QString(m_progressWidth, QLatin1Char(' ')) + QLatin1Char('\r'));
    m_progressWidth = 0;
}

void Console::write(std::FILE *file, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), file);
    std::fflush(file);
}
